// ruvo-pak convert: a pak moved from one container to another, its bytes
// kept.
#include <getopt.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mempak/container.h"
#include "mempak/mpkmeta.h"
#include "mempak/notes.h"
#include "pak/change.h"
#include "pak/commands/table.h"
#include "pak/names.h"
#include "pak/output.h"
#include "pak/report.h"
#include "pak/write_image.h"

namespace {

// `to` and `into` exclude each other, which run_convert checks. `number` counts the paks of IN
// with --to but those of FILE with --into.
struct ConvertOptions {
    std::string to;
    std::string into;
    std::string dir;
    int number = 0;  // --pak N, 0 when not given
    bool force = false;
    ContainerHint hint;
};

// The kinds --to takes, for the completion: "raw dexdrive four-pak srm".
std::string to_words() {
    return container_to_words(" ", " ");
}

// to_words is handed over as a function, not called here, so the row holds no copy of the kinds.
const Option CONVERT_ROWS[] = {
    value_option<&ConvertOptions::to>("to", "KIND", "the container to write", to_words),
    value_option<&ConvertOptions::into>("into", "FILE",
                                        "the four-pak file or RetroArch save to put IN's pak into"),
    value_option<&ConvertOptions::dir>("dir", "DIR",
                                       "the directory to write into, for several INs"),
    pak_option<&ConvertOptions::number>("which pak of IN (with --to) or of FILE (with --into)"),
    flag_option<&ConvertOptions::force>(
        "force", "replace OUT if it is a regular file; with --into, see below"),
    HELP_OPTION,
};

// A kind's paragraph: what the file is and what it holds, from its row.
std::string kind_paragraph(const ContainerType& kind, size_t column) {
    // Builds the text first, then the padded token it stands beside. The caller must pass a column
    // wider than the token and its two leading spaces, since resize would cut a longer one.
    std::string text;
    if (kind.about != nullptr) {
        text = std::string(kind.about) +
               (kind.laid_out_by_hint ? " (or the one --srm-layout names)" : "") + ": ";
    }
    text += kind.holds;
    // A null comment_cut marks a kind that keeps no comments; convert_to goes by the same mark.
    if (kind.comment_cut == nullptr) {
        text += " (it keeps no comments)";
    }
    std::string line = std::string("  ") + kind.token;
    line.resize(column, ' ');
    return line + help_paragraph(text, column, column);
}

// The usage, each kind --to writes in it from its row.
std::string convert_usage() {
    // The usage is put together from the container table, so a new written kind shows up in the
    // usage line, the paragraphs and the list of extensions without a change here.
    const std::vector<const ContainerType*> kinds = written_kinds();
    std::string text = "usage: ruvo-pak convert [--force] [--pak N] --to " +
                       container_to_words("|", "|") +
                       " IN OUT\n"
                       "       ruvo-pak convert [--force] [--pak N] --to KIND --dir DIR IN...\n"
                       "       ruvo-pak convert [--force] --into FILE --pak N IN\n"
                       "\n"
                       "Writes the pak of IN (pak N of a file that holds several) to OUT in "
                       "another\n"
                       "container, every byte of the pak kept:\n"
                       "\n";
    size_t widest = 0;
    for (const ContainerType* kind : kinds) {
        widest = std::max(widest, std::strlen(kind->token));
    }
    for (const ContainerType* kind : kinds) {
        // Two spaces before the longest token and two after it: with "dexdrive", 8 characters, the
        // texts start at column 12, and "  raw" is padded with 7 spaces to reach it.
        text += kind_paragraph(*kind, 2 + widest + 2);
    }
    // Each kind's extension, where it is not the pak's own.
    const char* pak_extension = kinds.empty() ? ".mpk" : kinds.front()->extension;
    std::string others;
    for (const ContainerType* kind : kinds) {
        // The first kind's extension stands as the general one, and only kinds that differ from it
        // are listed. The first of these is joined with ", or ", later ones with a plain comma.
        if (std::strcmp(kind->extension, pak_extension) != 0) {
            others += std::string(others.empty() ? ", or " : ", ") + kind->extension + " for a " +
                      kind->name;
        }
    }
    text += "\n" +
            help_paragraph(std::string("With --dir, each IN is written into DIR (made when it does "
                                       "not exist) as STEM") +
                               pak_extension + others +
                               ", STEM its file name without extension; two INs of one STEM are "
                               "refused. Every file is written and synced before any takes its "
                               "name; an IN refused is said and left out.",
                           0, 0);
    return text +
           "\n"
           "With --into, IN's pak takes the place of pak N of the existing four-pak file\n"
           "or RetroArch save FILE, and every other byte of FILE stays as it is (in a\n"
           "RetroArch save, the cartridge's saves too).\n"
           "\n";
}

}  // namespace

// The usage is given as the function convert_usage, since its text is built from the container
// table.
const OptionTable CONVERT_OPTIONS = {
    "convert",
    convert_usage,
    CONVERT_ROWS,
    sizeof CONVERT_ROWS / sizeof CONVERT_ROWS[0],
    15,
    "\n"
    "A damaged pak is converted as it stands, every byte kept, with its verdict\n"
    "and the advice to repair it; with --into it is refused (repair it first).\n"
    "Only a file that is no image is refused. What is written is checked before\n"
    "it takes its name: it holds the bytes, and (but for a damaged pak) is ok.\n"
    "With --into, FILE is locked and changed in place as import does; --force\n"
    "changes one that is write-protected, another user's or hard-linked.\n"
    "IN '-' is standard input, OUT '-' standard output.\n"
    "\n"
    "Exit status: 0 written; 1 refused; 2 a usage, read or write error.\n",
};

namespace {

// Checks the new file in memory, then writes it as `how` says (to its
// path, in `batch` when there is one); says what was written, `what` and
// the verdict of pak `how.number`, once it has its name.
int write_converted(const std::vector<uint8_t>& bytes, ImageWrite& how, const std::string& what,
                    SaidBatch* batch) {
    // The caller fills in the path, the pak number and what the result must satisfy; this function
    // adds the batch and the wording of a refusal. Without a batch the file is written on its own.
    how.batch = batch != nullptr ? &batch->files : nullptr;
    how.refused_by = how.path;
    how.refusal = "the converted image would be ";
    how.nothing = "; nothing written";
    ImageFile result;
    // A status other than GO_ON means that nothing is to be announced: it goes straight back as
    // the exit status. On success `result` holds the judged new image, from which the verdict
    // below is taken.
    if (const int status = check_and_write(bytes, how, result); status != GO_ON) {
        return status;
    }
    // Inside a batch the file does not have its name yet, so the message is left with the batch;
    // the path alone does not prove that the file exists.
    say_after(batch, how.path, what + ": " + verdict_text(result, how.number));
    return 0;
}

// Says what of `source` has no place in a `to_name`: the notes' comments,
// where it keeps none, and the bytes after a sound MPKMeta block (none of
// the block's, which a change in place keeps after its new block).
void say_not_kept(const std::string& in, const ImageChange& source, const char* to_name,
                  bool keeps_comments) {
    // Silent when the source has no comments, so the user hears only of a real loss.
    if (!keeps_comments && has_comments(source.comments)) {
        say(in, std::string("the notes' comments are not kept: a ") + to_name +
                    " has no place for them");
    }
    const Container& from = source.image.report.container;
    if (from.meta_bytes == 0) {
        return;
    }
    const size_t block =
        mpkmeta_sound_bytes(source.image.bytes.data() + from.meta_offset, from.meta_bytes);
    // Zero means no sound block, and a block as long as the whole area leaves nothing behind it;
    // neither has anything to report.
    if (block == 0 || block == from.meta_bytes) {
        return;
    }
    // With 300 bytes after the pak and a sound block of 256, 44 bytes are reported as not kept.
    const size_t after = from.meta_bytes - block;
    say(in, bytes_after_block_text(after) + (after == 1 ? " is" : " are") + " not kept: a " +
                to_name + " has no place for them");
}

// Opens IN, makes all refusals that need no output, says what will be lost or altered, then builds
// the new container in memory and writes it. Returns 0 when written, or handed to `batch`, 1 for a
// refusal and 2 for an error.
int convert_to(const ContainerType& to, const std::string& in, const std::string& out_path,
               int number, bool force, const ContainerHint& hint, SaidBatch* batch = nullptr) {
    ImageChange change;
    // Set before open_image, because the hint says where the paks of a RetroArch save lie while
    // the file is being read.
    change.image.hint = hint;
    // Lets a damaged pak through; convert_into leaves this unset and so does not take one.
    change.damaged_ok = true;
    const int status = open_image("convert", in, number, change);
    if (status != GO_ON) {
        return status;
    }
    const bool sound = change.report().verdict == VERDICT_OK;
    // Checked before anything is written, so that OUT cannot replace the very file being
    // converted.
    if (same_file(in, out_path)) {
        complain_about("write", out_path, "it is IN itself; name another file");
        return 2;
    }
    const Container& from = change.image.report.container;
    const int banks = change.slice().banks;
    if (written_as(container_type(from.kind), to)) {
        say(in, "cannot convert: it is already a " + container_text(from) + "; nothing written");
        return 1;
    }
    // A pak of several banks would not fit a place made for one, and cutting it would break the
    // promise that every byte is kept.
    if (to.one_bank_paks && banks != 1) {
        say(in, "cannot convert: a " + std::string(to.name) + " holds 1-bank paks, and this is a " +
                    std::to_string(banks) + "-bank pak; nothing written");
        return 1;
    }
    // Points into change.bytes, so that buffer must not be resized or replaced before to.build has
    // used it.
    const uint8_t* pak = change.bytes.data() + change.slice().offset;
    // The index counts from 0 and pak numbers from 1: index 0 is shown as pak 1.
    const std::string source =
        pak_source(change.image, static_cast<int>(change.index) + 1) + " " + shown_path(in);
    // Says which comments the new container will alter. The loop does not run at all for a kind
    // without comment_cut, whose lost comments say_not_kept reports, and slots without a note are
    // passed over.
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS && to.comment_cut != nullptr; ++slot) {
        if (slot_holds_note(change.pak(), slot) && to.comment_cut(change.comments[slot])) {
            say(in, "the comment of slot " + std::to_string(slot) + " " +
                        to.comment_change(change.comments[slot]));
        }
    }
    if (!sound) {
        say(in, "damaged: " + shown_text(first_problem(change.report())) +
                    "; converted as it stands, every byte kept: " +
                    (change.report().repairable ? "'ruvo-pak repair' mends it"
                                                : "ruvo-pak repair cannot mend it"));
    }
    std::vector<std::vector<uint8_t>> fresh;
    // A container with room for more paks than the one converted gets blank ones for the rest:
    // fresh_paks of 3 makes three 1-bank paks. Each draws its own random id, so no two are copies
    // of each other.
    for (int i = 0; i < to.fresh_paks; ++i) {
        IdRandom random;
        if (!random_id(random)) {
            // Without random bytes no blank pak can be made, so the conversion ends here with
            // nothing written.
            return 2;
        }
        fresh.push_back(format_pak(1, random));
    }
    say_not_kept(in, change, to.name, to.comment_cut != nullptr);
    // A damaged pak is moved as it stands: the verdict goes with it.
    ImageWrite how;
    how.path = out_path;
    how.force = force;
    // The verdict reported is that of pak 1 of the new file.
    how.number = 1;
    // A sound pak must still be ok in its new container, or the write is refused. A damaged one
    // cannot pass that test and is exempt from it.
    how.must_be_ok = sound;
    return write_converted(to.build(pak, banks, change.comments, fresh, hint), how,
                           built_text(to, hint) + " from " + source, batch);
}

// convert --to KIND --dir DIR IN...: each IN to DIR/STEM.EXT, all in one
// batch, named together once every one is on the disk. An IN refused or
// unreadable is said and left out; a write error names none.
int convert_many(const ContainerType& to, const std::vector<std::string>& ins,
                 const std::string& dir, int number, bool force, const ContainerHint& hint) {
    // The lambda handles one IN and passes the shared batch on, so that convert_to leaves the
    // naming to it. For a kind whose extension is .mpk, an IN of saves/race.n64 becomes race.mpk
    // in DIR.
    return write_each_into(dir, ins, [&](const std::string& in, SaidBatch& batch) {
        return convert_to(to, in, path_in(dir, file_stem(in) + to.extension), number, force, hint,
                          &batch);
    });
}

// Overwrites one pak inside an existing file. IN is opened and judged first and FILE is locked
// after that, so a bad IN is refused without touching FILE.
int convert_into(const std::string& file, int number, const std::string& in, bool force,
                 const ContainerHint& hint) {
    ImageChange source;
    source.image.hint = hint;
    // Passes 0 because `number` names a pak of FILE, not of IN; IN must hold just one, which the
    // next test checks.
    const int status = open_image("convert", in, 0, source);
    if (status != GO_ON) {
        return status;
    }
    // The copy below moves exactly MEMPAK_BYTES, so the source has to be a single pak of a single
    // bank.
    if (source.image.report.paks.size() != 1 || source.slice().banks != 1) {
        say(in, "cannot convert: --into takes one 1-bank pak, and this is a " +
                    container_text(source.image.report.container) +
                    "; extract the pak first ('ruvo-pak extract')");
        return 1;
    }
    ImageFile target;
    target.hint = hint;
    // Has to live until write_converted returns, since the writer gets a pointer to it; leaving
    // the function by any path ends its life.
    ImageLock lock;
    if (const int read = load_image_locked(file, target, lock); read != GO_ON) {
        return read;
    }
    const ContainerType& into = container_type(target.report.container.kind);
    // The right kind of file, but with no pak in it: the verdict explains more than the list of
    // accepted kinds would, so this case comes before the general one.
    if (into.takes_pak_into && target.report.paks.empty()) {
        say(file, "cannot convert: " + verdict_text(target, 0) + "; nothing changed");
        return 1;
    }
    if (!into.takes_pak_into) {
        say(file,
            "cannot convert: --into takes a four-pak file or a RetroArch save, and this is " +
                (target.report.paks.empty() ? verdict_text(target, 0)
                                            : "a " + container_text(target.report.container)) +
                "; nothing changed");
        return 1;
    }
    // Guards the index into container.paks below.
    if (!pak_exists(target, number)) {
        return 2;
    }
    // Asked before the new bytes are built; --force widens what may be changed here.
    if (const int refused = may_change_in_place(file, lock, force); refused != GO_ON) {
        return refused;
    }
    // The change is made in a copy, because the writer also needs the bytes as they were read,
    // through how.read.
    std::vector<uint8_t> bytes = target.bytes;
    // run_convert has refused 0, so the subtraction cannot wrap: pak 1 is entry 0.
    const size_t offset = target.report.container.paks[static_cast<size_t>(number - 1)].offset;
    // Only this range differs between the copy and FILE as read, which is how everything else, the
    // cartridge's saves included, stays as it is.
    std::memcpy(bytes.data() + offset, source.bytes.data() + source.slice().offset, MEMPAK_BYTES);
    // Passes false whatever the kind of FILE: only the pak's bytes are copied, so comments of IN
    // are lost in any case.
    say_not_kept(in, source, into.name, false);
    ImageWrite how;
    how.path = file;
    how.number = number;
    how.lock = &lock;
    how.read = &target.bytes;
    // Taken from FILE as it was recognised and not from the command line, so that the changed
    // bytes are judged under the same layout.
    how.hint = hint_of(target.report.container);
    how.kept_as = &target.report.container;
    return write_converted(bytes, how,
                           "pak " + std::to_string(number) + " is now the pak of " + shown_path(in),
                           nullptr);
}

}  // namespace

// Sorts the command line into its three forms and settles each form's rules before any image is
// opened. --into is looked at first, because it makes --to and --dir errors.
int run_convert(int argc, char** argv) {
    ConvertOptions options;
    if (const int status = parse_command_options(CONVERT_OPTIONS, argc, argv, options);
        status != GO_ON) {
        return status;
    }
    const int number = options.number;
    const bool force = options.force;
    const std::string& to = options.to;
    const std::string& into = options.into;
    if (!into.empty()) {
        if (!to.empty()) {
            return usage_error("convert: --into takes no --to");
        }
        if (!options.dir.empty()) {
            return usage_error("convert: --into takes no --dir");
        }
        // 0 means that --pak was not given. There is no default, since the pak named here is
        // overwritten.
        if (number == 0) {
            return usage_error("convert: --into needs --pak N, the pak of FILE to replace");
        }
        if (argc - optind != 1) {
            return usage_error("convert: --into FILE --pak N takes one IN");
        }
        return convert_into(into, number, argv[optind], force, options.hint);
    }
    const ContainerType* kind = container_to(to);
    // An empty --to also ends up here, and the message then asks for one of the two forms instead
    // of listing the kinds.
    if (kind == nullptr) {
        return usage_error(to.empty() ? "convert: give --to " + container_to_words("|", "|") +
                                            ", or --into FILE"
                                      : "convert: --to is " + container_to_words(", ", " or "));
    }
    if (!options.dir.empty()) {
        // After parsing, the operands run from optind to the end of argv.
        const std::vector<std::string> ins(argv + optind, argv + argc);
        if (ins.empty()) {
            return usage_error("convert: give IN... with --dir DIR");
        }
        // Refuses INs whose outputs would share a name, such as a/race.n64 and b/race.n64, both
        // race in DIR, before any of them is converted.
        if (const int status = outputs_apart("convert", ins, options.dir, kind->extension);
            status != GO_ON) {
            return status;
        }
        return convert_many(*kind, ins, options.dir, number, force, options.hint);
    }
    if (argc - optind != 2) {
        return usage_error("convert: give IN and OUT, or --dir DIR and IN...");
    }
    // Only this form takes an OUT operand, which may be '-'; standard output is claimed for it
    // before convert_to says its first message.
    claim_stdout_for(argv[optind + 1]);
    return convert_to(*kind, argv[optind], argv[optind + 1], number, force, options.hint);
}
