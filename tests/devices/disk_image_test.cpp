// Loading disk image files of every kind a user can name or drop.
#include "devices/floppy.h"
#include "tests/base/console_capture.h"
#include "tests/support/fifo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvalith {

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class ImageFolder {
public:
    ImageFolder() {
        std::string pattern = (fs::temp_directory_path() / "korvalith-images-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ImageFolder() { fs::remove_all(path_); }
    std::string path(const char* name) const { return (fs::path(path_) / name).string(); }

private:
    std::string path_;
};

uint8_t fileByte(std::size_t o) { return (o * 13 + o / 509) & 0377; }

void writeFile(const std::string& name, std::size_t size) {
    std::vector<uint8_t> bytes(size);
    for (std::size_t o = 0; o < size; ++o)
        bytes[o] = fileByte(o);
    FILE* file = std::fopen(name.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    if (size > 0) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, size, file), size);
    }
    std::fclose(file);
}

enum class Kind { File, Missing, Directory, Fifo };

constexpr uint8_t earlierContents = 0132;

struct LoadCase {
    const char* name;
    Kind kind;
    std::size_t fileSize;
    bool opened;          // "Open" rather than "Can't open"
    std::size_t fromFile; // buffer bytes that come from the file; the rest read 0377
    const char* after;    // the line after the system's, with NAME for the name; "" for none
};

// A file that cannot be opened or read leaves the buffer exactly as it was;
// a short file fills the rest with 0377; a long one is read only as far as an
// image goes. A size other than an image's is told, and so is why a file
// that is there could not be read.
const LoadCase loadCases[] = {
    {"good.dsk", Kind::File, diskImageSize, true, diskImageSize, ""},
    {"short.dsk", Kind::File, 400000, true, 400000, "Disk Image NAME is 400000 bytes, not 819200\n"},
    {"one-byte.dsk", Kind::File, 1, true, 1, "Disk Image NAME is 1 bytes, not 819200\n"},
    {"empty.dsk", Kind::File, 0, true, 0, "Disk Image NAME is 0 bytes, not 819200\n"},
    {"long.dsk", Kind::File, diskImageSize + 4096, true, diskImageSize,
     "Disk Image NAME is 823296 bytes, not 819200\n"},
    {"missing.dsk", Kind::Missing, 0, false, 0, ""},
    {"folder.dsk", Kind::Directory, 0, false, 0, "Disk Image NAME: Is a directory\n"},
    {"fifo.dsk", Kind::Fifo, 0, false, 0, "Disk Image NAME: a FIFO, not a regular file\n"},
};

std::string withName(std::string text, const std::string& name) {
    if (std::size_t at = text.find("NAME"); at != std::string::npos)
        text.replace(at, 4, name);
    return text;
}

TEST(LoadDiskImage, MessageAndBufferForEveryKindOfFile) {
    for (const LoadCase& row : loadCases) {
        SCOPED_TRACE(row.name);
        ImageFolder folder;
        std::string name = folder.path(row.name);
        if (row.kind == Kind::File)
            writeFile(name, row.fileSize);
        if (row.kind == Kind::Directory)
            fs::create_directory(name);
        std::optional<TestFifo> fifo;
        if (row.kind == Kind::Fifo)
            fifo.emplace(name);

        auto buffer = std::make_unique<DiskImage>();
        buffer->fill(earlierContents);
        ConsoleCapture console;
        auto load = [&] { loadDiskImage(*buffer, name.c_str(), console.sink()); };
        if (fifo)
            fifo->readWithin(load);
        else
            load();

        EXPECT_EQ(console.text(), (row.opened ? "Open Disk Image: " : "Can't open Disk Image: ") + name + "\n" +
                                      withName(row.after, name));
        for (std::size_t o = 0; o < diskImageSize; ++o) {
            uint8_t expected = !row.opened ? earlierContents : o < row.fromFile ? fileByte(o) : 0377;
            ASSERT_EQ((*buffer)[o], expected) << "byte " << o;
        }
    }
}

// Loading into a drive's image replaces that drive's data in place; the
// other drive keeps its own.
TEST(LoadDiskImage, ReplacesOneDriveOnlyAndTheControllerReadsIt) {
    ImageFolder folder;
    std::string name = folder.path("Work.dsk");
    writeFile(name, diskImageSize);
    auto fdc = std::make_unique<FloppyController>();
    fdc->diskImages[0].fill(earlierContents);
    ConsoleCapture console;

    loadDiskImage(fdc->diskImages[1], name.c_str(), console.sink());

    EXPECT_EQ(console.text(), "Open Disk Image: " + name + "\n");
    for (std::size_t o = 0; o < diskImageSize; ++o)
        ASSERT_EQ(fdc->diskImages[0][o], earlierContents) << "drive 0 byte " << o;
    // Drive 1, track 3, head 1, sector 7: ((3 * 2 + 1) * 10 + 6) * 512.
    writeFddCr(*fdc, 3);
    for (uint8_t b : std::initializer_list<uint8_t>{fdcReadData, 05, 3, 1, 7, 2, 10, 033, 0377})
        (void)writeFddDr(*fdc, b);
    readFddBcr(*fdc);
    for (std::size_t i = 0; i < sectorSize; ++i)
        ASSERT_EQ(readFddBr(*fdc), fileByte(38912 + i)) << "byte " << i;
}

} // namespace

} // namespace korvalith
