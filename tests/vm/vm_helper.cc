// A small static helper for the virtual PC's /init, which has nothing but
// a shell:
//   vm-helper run UID GID PROGRAM ARGS...   runs PROGRAM in a new session
//       (no controlling terminal) as UID:GID with no supplementary groups
//   vm-helper grant FILE                    gives FILE the file capabilities
//       cap_sys_rawio and cap_dac_override, effective and permitted
//   vm-helper no-rawio PROGRAM ARGS...      runs PROGRAM in a new session as
//       root that cannot have cap_sys_rawio, as root in a container
#include <grp.h>
#include <sys/prctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t FILE_CAPS_REVISION_2 = 0x02000000;
constexpr uint32_t FILE_CAPS_EFFECTIVE = 0x000001;
constexpr int CAP_DAC_OVERRIDE_BIT = 1;
constexpr int CAP_SYS_RAWIO_BIT = 17;

int run_as(char** argv) {
    const uid_t uid = static_cast<uid_t>(std::strtoul(argv[0], nullptr, 10));
    const gid_t gid = static_cast<gid_t>(std::strtoul(argv[1], nullptr, 10));
    setsid();
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
        setresuid(uid, uid, uid) != 0) {
        std::perror("vm-helper: cannot change user");
        return 126;
    }
    execv(argv[2], argv + 2);
    std::perror("vm-helper: cannot run");
    return 127;
}

int grant(const char* path) {
    // The kernel's on-disk form, little-endian: magic, then permitted and
    // inheritable words for capabilities 0-31 and 32-63.
    const uint32_t permitted = (1u << CAP_SYS_RAWIO_BIT) | (1u << CAP_DAC_OVERRIDE_BIT);
    const uint32_t value[5] = {FILE_CAPS_REVISION_2 | FILE_CAPS_EFFECTIVE, permitted, 0, 0, 0};
    if (setxattr(path, "security.capability", value, sizeof value, 0) != 0) {
        std::perror("vm-helper: cannot set file capabilities");
        return 1;
    }
    return 0;
}

int run_without_raw_io(char** argv) {
    setsid();
    // Out of the bounding set, the capability is in no set after the exec.
    if (prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO_BIT, 0, 0, 0) != 0) {
        std::perror("vm-helper: cannot drop cap_sys_rawio");
        return 126;
    }
    execv(argv[0], argv);
    std::perror("vm-helper: cannot run");
    return 127;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "run") == 0) {
        return run_as(argv + 2);
    }
    if (argc == 3 && std::strcmp(argv[1], "grant") == 0) {
        return grant(argv[2]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "no-rawio") == 0) {
        return run_without_raw_io(argv + 2);
    }
    std::fprintf(stderr,
                 "usage: vm-helper run UID GID PROGRAM ARGS... | grant FILE | no-rawio PROGRAM "
                 "ARGS...\n");
    return 2;
}
