// Reading an image file whole, and the parts of ruvo-pak's commands that
// pick a pak of it and write a new file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mempak/judge.h"

struct ImageFile {
    std::string path;
    std::vector<uint8_t> bytes;
    off_t size = 0;  // larger than `bytes` only for a file too large to be any image
    ImageReport report;
};

// Reads and judges `path`, standard input for "-". False, with the cause
// in `error`, when it cannot be read.
bool load_image(const std::string& path, ImageFile& image, std::string& error);

// Reads IN for a command that writes OUT from pak `number` (0: all) of
// it. Returns 0 when all is ready; else it has said why (IN unreadable, no
// image, no such pak, OUT the same file as IN) and returns the status.
int load_for_writing(const std::string& in, const std::string& out, int number, ImageFile& image);

// Parses the N of --pak N (1 or more). False when it is no such number.
bool parse_pak_number(const char* text, int& number);

// Checks that `number` (0: every pak) names a pak of the image; otherwise
// says so on standard error and returns false.
bool pak_exists(const ImageFile& image, int number);

// The verdict of the paks chosen by `number` (0: all).
Verdict chosen_verdict(const ImageFile& image, int number);

// Writes `bytes` to `path` through a temporary file and a rename; an
// existing file is replaced only with `force`. "-" is standard output
// (refused when it is a terminal); claim_stdout_for("-") must come first. `check`, when given, must
// accept the bytes read back before they take OUT's name. On a failure
// says why on standard error and returns false.
bool write_out(const std::string& path, const std::vector<uint8_t>& bytes, bool force,
               bool (*check)(const void* bytes, size_t count, void* context) = nullptr,
               void* context = nullptr);

// What a file written by ruvo-pak must hold: exactly `bytes`, in which pak
// `number` (1-based; 0 every pak) checks ok, unless `must_be_ok` is false
// (an extract --as-is).
struct ExpectedImage {
    const std::vector<uint8_t>* bytes;
    int number;
    bool must_be_ok = true;
};
// The check for write_out: `context` is an ExpectedImage.
bool holds_expected_image(const void* bytes, size_t count, void* context);

// Whether write_out could give `path` the new bytes: it is absent, or a
// regular file and `force` is given. Otherwise says why, as write_out
// would, and returns false. For a command that writes several files and
// must find every refusal before it writes the first.
bool may_write(const std::string& path, bool force);

// Whether `a` and `b` name the same existing file.
bool same_file(const std::string& a, const std::string& b);
