// Things other than a regular file, made at a name in a test's own folder
// for the tests of every output that must refuse to replace one. A device
// node is made by mknod with /dev/null's numbers (1, 3), which needs root's
// rights: where they are missing the case says why and is passed over. The
// system's /dev is never touched.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>

namespace korvalith {

enum class NonRegularFile { folder, fifo, socket, device, symbolicLink };

struct NonRegularFileCase {
    const char* name;
    NonRegularFile kind;
    const char* reason; // as an output refuses it
};

extern const std::array<NonRegularFileCase, 5> nonRegularFileCases;

// Makes one at `path`: empty when it was made, else why not.
std::string makeNonRegularFile(const std::filesystem::path& path, NonRegularFile kind);

// What stands at `path` now, in the words of the cases' names ("a regular
// file", "nothing" when the name is free).
std::string kindAt(const std::filesystem::path& path);

// Each case this machine can make, in turn, under a trace of its name: made
// at `path` (anything there before removed first), handed to `test`, and
// removed again afterwards. A case it cannot make is noted on the test's
// output and passed over.
void forEachNonRegularFile(const std::filesystem::path& path,
                           const std::function<void(const NonRegularFileCase&)>& test);

} // namespace korvalith
