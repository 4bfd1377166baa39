// The real tool on real x86 port instructions, in a virtual PC whose ports
// 0x300-0x303 record every byte written to them. One boot runs every case
// in turn (tests/vm/init.sh); the host then checks what each port got.
#include <dirent.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "tests/harness.h"
#include "tests/port_sequences.h"

namespace {

// missing_tools checks this same absolute path before boot_virtual_pc starts it, so no PATH lookup
// can pick another binary in between.
const std::string QEMU = "/usr/bin/qemu-system-x86_64";
const std::string BUSYBOX = "/bin/busybox";
const std::string CPIO = "/usr/bin/cpio";
constexpr uint8_t READBACK = 0xA5;  // what a read of port 0x303 gives
// Both hints end up in the expected output files, so they must match the tool's text byte for
// byte.
const char* const HINT_NO_RIGHT =
    "run it with sudo, join the group ruvo, or grant it CAP_SYS_RAWIO";
const char* const HINT_KERNEL =
    "the kernel forbids port access here: lockdown, Secure Boot or a container";

// The newest kernel in /boot, or "" when there is none.
std::string find_kernel() {
    std::string newest;
    if (DIR* boot = opendir("/boot")) {
        while (const dirent* entry = readdir(boot)) {
            const std::string name = entry->d_name;
            // The candidate is compared as text with the bare name already held. While newest is
            // empty, rfind gives npos and npos + 1 wraps to 0, so substr yields an empty string
            // and the first match wins.
            if (name.rfind("vmlinuz-", 0) == 0 && name > newest.substr(newest.rfind('/') + 1)) {
                newest = "/boot/" + name;
            }
        }
        closedir(boot);
    }
    return newest;
}

// A statically linked ELF has no interpreter segment.
bool is_static_executable(const std::string& path) {
    const Bytes image = read_file(path);
    // The size check comes first because the whole header is copied out of the image below.
    if (image.size() < sizeof(Elf64_Ehdr) ||
        bytes_at(image, 0, 4) != Bytes(ELFMAG, ELFMAG + SELFMAG)) {
        return false;
    }
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        // Entries are e_phentsize bytes apart, as the file itself states. With e_phoff 64 and
        // e_phentsize 56, entry 2 starts at 64 + 2 * 56 = 176.
        const size_t offset = header.e_phoff + static_cast<size_t>(i) * header.e_phentsize;
        if (offset + sizeof segment > image.size()) {
            return false;
        }
        std::memcpy(&segment, image.data() + offset, sizeof segment);
        if (segment.p_type == PT_INTERP) {
            return false;
        }
    }
    return true;
}

// Collects everything that is missing instead of stopping at the first. Each item starts with a
// space because SetUp prints the list right after "needs:"; an empty result means the boot can go
// ahead.
std::string missing_tools() {
    std::string missing;
    if (access(QEMU.c_str(), X_OK) != 0) {
        missing += " qemu-system-x86_64 (qemu-system-x86)";
    }
    if (find_kernel().empty()) {
        // QEMU opens the kernel as the user running the test, and some distributions let only root
        // read it, so its presence is not enough.
        missing += " a kernel in /boot (linux-image-amd64)";
    } else if (access(find_kernel().c_str(), R_OK) != 0) {
        missing += " read access to " + find_kernel();
    }
    // The initrd gets no dynamic loader or shared libraries, so a dynamically linked busybox could
    // not start there.
    if (!is_static_executable(BUSYBOX)) {
        missing += " a static /bin/busybox (busybox-static)";
    }
    if (access(CPIO.c_str(), X_OK) != 0) {
        missing += " cpio";
    }
    return missing;
}

// The key=value words of one RESULT line. The tests read them with at(), which throws on a missing
// field and so fails the test instead of passing over it.
struct CaseResult {
    std::map<std::string, std::string> fields;  // status, out, file, owner, err
};

// What one boot of the virtual PC produced.
struct Boot {
    bool ran = false;
    // Empty once the virtual PC has been started; otherwise it says why there was no boot, and
    // SetUp skips or fails on it.
    std::string skip_reason;
    std::string console;
    // Also holds bare markers that are not cases, such as "done", "grant" and "no-lockdown"; for
    // these only the presence of the key counts.
    std::map<std::string, CaseResult> cases;
    Bytes control;  // port 0x300
    Bytes address;  // ports 0x301 and 0x302, interleaved as written
    Bytes data;     // port 0x303
    Bytes upload;   // the file the upload case sent
};

// chmod sets the mode exactly, whereas the mode given at a file's creation is cut down by the
// umask.
void install(const std::string& from, const std::string& to, mode_t mode) {
    write_file(to, read_file(from));
    chmod(to.c_str(), mode);
}

std::string dump_out() {
    return banner_rows(14) + DUMP_TAIL;
}

std::string refusal_out(const char* hint) {
    return banner_rows(14) + "Error: cant access I/O ports 0x300-0x303: Operation not permitted (" +
           hint + ")\n";
}

// Builds an initrd from the tools and the expected outputs, boots it under QEMU, then gathers the
// port recordings and the RESULT lines from the console. An early return leaves skip_reason set
// and the recordings empty.
Boot boot_virtual_pc() {
    Boot boot;
    boot.skip_reason = missing_tools();
    if (!boot.skip_reason.empty()) {
        return boot;
    }
    static TempDir tmp;  // kept for the whole suite, for a look after a failure
    const std::string root = tmp.path("root");
    // The empty name comes first because it makes root itself, and mkdir creates no missing
    // parents.
    for (const char* dir : {"", "/bin", "/dev", "/proc", "/tmp", "/data", "/expect"}) {
        mkdir((root + dir).c_str(), 0755);
    }
    // The kernel runs /init from an initramfs as its first process, so the script needs exactly
    // this name and execute permission.
    install(VM_INIT_SCRIPT, root + "/init", 0755);
    install(BUSYBOX, root + "/bin/busybox", 0755);
    install(RUVO_STATIC_BIN, root + "/bin/ruvo", 0755);
    install(VM_HELPER_BIN, root + "/bin/vm-helper", 0755);

    // A longer file than a pak: only its first 32768 bytes may be sent.
    boot.upload = damaged_patterned_pak(9) + Bytes(7232, 0x5A);
    write_file(root + "/data/upload.bin", boot.upload);
    // Each read of the data port gives the same byte, so a complete dump is 32768 copies of it.
    const Bytes dumped(32768, READBACK);
    // These travel inside the initrd under /expect, so the outputs are compared in the virtual PC
    // and the host gets back only words such as same or differ. The part before the dot is the
    // case's name.
    const std::map<std::string, Bytes> expected = {
        {"dump.out", bytes_of(dump_out())},
        {"dump.file", dumped},
        {"upload.out", bytes_of(banner_rows(14) + UPLOAD_TAIL)},
        {"unknown-mode.out", bytes_of(banner_rows(14) + "Error: Invalid option used.\n")},
        {"no-right.out", bytes_of(refusal_out(HINT_NO_RIGHT))},
        {"root-no-rawio.out", bytes_of(refusal_out(HINT_KERNEL))},
        {"root-locked-down.out", bytes_of(refusal_out(HINT_KERNEL))},
        {"setuid-dump.out", bytes_of(dump_out())},
        {"setuid-dump.file", dumped},
        {"setuid-root-path.out",
         bytes_of(banner_rows(14) + "Error: cant find file: '/root/setuid.mpk'\n")},
        {"cap-dump.out", bytes_of(dump_out())},
        {"cap-dump.file", dumped},
        {"cap-root-path.out",
         bytes_of(banner_rows(14) + "Error: cant find file: '/root/cap.mpk'\n")},
    };
    for (const auto& file : expected) {
        write_file(root + "/expect/" + file.first, file.second);
    }

    const std::string initrd = tmp.path("initrd");
    // root and initrd are passed as $0 and $1, so the script needs no quoting of their characters.
    // The cd makes the archived names relative to root, newc is the format the kernel unpacks, and
    // initrd lies outside root, so the archive does not take in itself.
    const RunResult packed = run_program(
        "/bin/sh", {"-c", "cd \"$0\" && find . | cpio -o -H newc --quiet > \"$1\"", root, initrd});
    if (packed.status != 0) {
        boot.skip_reason = "cpio failed: " + packed.err;
        return boot;
    }

    // The index is the port's offset from 0x300. Index 2 is not used, since 0x302 records into the
    // same file as 0x301.
    const std::string port[4] = {tmp.path("port300"), tmp.path("port301-302"), "",
                                 tmp.path("port303")};
    char readback[16];
    std::snprintf(readback, sizeof readback, "0x%02x", READBACK);
    // With -nographic the guest's serial console becomes QEMU's standard output. panic=-1 makes
    // the kernel reboot at once on a panic and -no-reboot turns that into an exit, so a crashed
    // guest does not sit out the 600 seconds that timeout allows.
    const RunResult qemu = run_program(
        "/usr/bin/timeout",
        {"600", QEMU, "-m", "256", "-nographic", "-no-reboot", "-kernel", find_kernel(), "-initrd",
         initrd, "-append", "console=ttyS0 quiet panic=-1", "-chardev",
         "file,id=control,path=" + port[0], "-device", "isa-debugcon,iobase=0x300,chardev=control",
         "-chardev",
         // one recording for both address ports keeps the order of their bytes
         "file,id=address,mux=on,path=" + port[1], "-device",
         "isa-debugcon,iobase=0x301,chardev=address", "-device",
         "isa-debugcon,iobase=0x302,chardev=address", "-chardev", "file,id=data,path=" + port[3],
         "-device", std::string("isa-debugcon,iobase=0x303,chardev=data,readback=") + readback});
    // QEMU's exit status is not consulted: a boot that was cut short shows by the missing "done"
    // marker, which SetUp looks for.
    boot.ran = true;
    boot.console = qemu.out + qemu.err;
    boot.control = read_file(port[0]);
    boot.address = read_file(port[1]);
    boot.data = read_file(port[3]);
    std::istringstream lines(qemu.out);
    for (std::string line; std::getline(lines, line);) {
        // The serial console ends its lines with \r\n, and getline takes off only the \n.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t marker_at = line.find("RESULT ");  // may follow the firmware's output
        if (marker_at == std::string::npos) {
            continue;
        }
        // For example, "RESULT dump status=0 out=same" gives the name dump and the fields status
        // "0" and out "same".
        std::istringstream words(line.substr(marker_at));
        std::string marker, name;
        if (!(words >> marker >> name) || marker != "RESULT") {
            continue;
        }
        // The lookup creates the entry even when no fields follow, which is what makes a bare
        // marker count as present. A repeated name adds to the same entry, later values replacing
        // earlier ones.
        CaseResult& result = boot.cases[name];
        for (std::string field; words >> field;) {
            const size_t equals = field.find('=');
            if (equals != std::string::npos) {
                result.fields[field.substr(0, equals)] = field.substr(equals + 1);
            }
        }
    }
    return boot;
}

// The first call boots the virtual PC and later calls in the same process return that result, so
// all the tests look at one boot.
const Boot& the_boot() {
    static const Boot boot = boot_virtual_pc();
    return boot;
}

struct VirtualPc : ::testing::Test {
    // A fatal failure or a skip here keeps the test's body from running, so the bodies may rely on
    // a finished boot.
    void SetUp() override {
        if (!the_boot().skip_reason.empty()) {
            // In CI (CI set) the virtual PC must run: a missing tool fails.
            if (std::getenv("CI") != nullptr && *std::getenv("CI") != '\0') {
                FAIL() << "the virtual PC needs:" << the_boot().skip_reason;
            }
            GTEST_SKIP() << "the virtual PC needs:" << the_boot().skip_reason;
        }
        ASSERT_TRUE(the_boot().cases.count("done")) << "the virtual PC did not finish:\n"
                                                    << the_boot().console;
    }
};

// One row of the table below. The values stay text because they are compared with the words from
// the RESULT line as they stand.
struct Expectation {
    const char* name;
    const char* status;
    const char* file;    // same, differ or absent
    const char* owner;   // uid of the file, or none
    bool warns = false;  // one line on standard error
};

TEST_F(VirtualPc, EachCaseEndsAsItShould) {
    // The dumps made through setuid and the file capability must belong to uid 1000, the calling
    // user, and not to root. root-locked-down has its own test, since not every kernel can be
    // locked down.
    const Expectation expectations[] = {
        {"dump", "0", "same", "0"},
        // The patterned image has no valid ID: it is sent after the
        // warning that it is damaged.
        {"upload", "0", "absent", "none", true},
        {"unknown-mode", "0", "absent", "none"},
        {"no-right", "1", "absent", "none"},
        {"setuid-dump", "0", "same", "1000"},
        {"setuid-root-path", "1", "absent", "none"},
        {"cap-dump", "0", "same", "1000"},
        {"cap-root-path", "1", "absent", "none"},
        // Root refused: told that the kernel forbids it, not to use sudo.
        {"root-no-rawio", "1", "absent", "none"},
    };
    // Checked ahead of the table because without the capability the cap- cases would fail as well,
    // and this names the cause.
    EXPECT_EQ(the_boot().cases.count("grant"), 0u) << "the file capability could not be set";
    for (const Expectation& want : expectations) {
        SCOPED_TRACE(want.name);
        const auto found = the_boot().cases.find(want.name);
        // This ends the whole test at the first case that is absent, while the EXPECT checks below
        // let the remaining cases run on.
        ASSERT_NE(found, the_boot().cases.end()) << the_boot().console;
        const auto& fields = found->second.fields;
        EXPECT_EQ(fields.at("status"), want.status);
        EXPECT_EQ(fields.at("out"), "same") << "standard output differs";
        EXPECT_EQ(fields.at("file"), want.file);
        EXPECT_EQ(fields.at("owner"), want.owner);
        if (want.warns) {
            EXPECT_NE(fields.at("err"), "0") << "no warning on standard error";
        } else {
            EXPECT_EQ(fields.at("err"), "0") << "the tool wrote to standard error";
        }
    }
}

// Root refused: the kernel's lockdown forbids port access to everybody.
TEST_F(VirtualPc, RootRefusedByTheKernelGetsTheKernelsHint) {
    if (the_boot().cases.count("no-lockdown") != 0) {
        GTEST_SKIP() << "the virtual PC's kernel cannot be locked down";
    }
    const auto found = the_boot().cases.find("root-locked-down");
    ASSERT_NE(found, the_boot().cases.end()) << the_boot().console;
    const auto& fields = found->second.fields;
    EXPECT_EQ(fields.at("status"), "1");
    EXPECT_EQ(fields.at("out"), "same") << "standard output differs";
    EXPECT_EQ(fields.at("file"), "absent");
    EXPECT_EQ(fields.at("err"), "0");
}

TEST_F(VirtualPc, ControlPortGetsEachCasesSequenceInTurn) {
    const Bytes release = RELEASE_CONTROL;
    const Bytes dump = DUMP_CONTROL;
    const Bytes upload = UPLOAD_CONTROL;
    // The recording has no marks between cases, so the rows must stand in the order the cases run.
    // Refused cases write nothing and hold an empty sequence, so root-locked-down fits here even
    // if that case did not run.
    const std::pair<const char*, Bytes> cases[] = {
        {"dump", dump},           {"upload", upload},         {"unknown-mode", release},
        {"no-right", {}},         {"setuid-dump", dump},      {"setuid-root-path", release},
        {"cap-dump", dump},       {"cap-root-path", release}, {"root-no-rawio", {}},
        {"root-locked-down", {}},
    };
    const Bytes& seen = the_boot().control;
    size_t offset = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(bytes_at(seen, offset, c.second.size()), c.second);
        // Moves on by the expected length, so a case that writes too few or too many bytes makes
        // later ones mismatch too; the first failure is the one to look at.
        offset += c.second.size();
    }
    EXPECT_EQ(seen.size(), offset) << "more control writes than the cases make";
}

TEST_F(VirtualPc, AddressPortsGetEveryAddressLowByteFirst) {
    Bytes one_dump;
    // Address 0x1234 gives 0x34, then 0x12. One dump makes 2 * 32768 = 65536 bytes, so the three
    // together make 196608.
    for (unsigned address = 0; address < 32768; ++address) {
        one_dump.push_back(static_cast<uint8_t>(address & 0xFF));
        one_dump.push_back(static_cast<uint8_t>(address >> 8));
    }
    // Three dumps finish: as root, setuid and with the file capability.
    EXPECT_TRUE(the_boot().address == one_dump + one_dump + one_dump)
        << "got " << the_boot().address.size() << " address bytes";
}

// The whole recording is compared, so it also fails if the tail beyond 32768 bytes is sent or if
// another case writes to the data port.
TEST_F(VirtualPc, DataPortGetsExactlyTheUploadedPak) {
    EXPECT_TRUE(the_boot().data == bytes_at(the_boot().upload, 0, 32768))
        << "got " << the_boot().data.size() << " data bytes";
}

}  // namespace
