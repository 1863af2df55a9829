// A FILE* whose output a test can read back.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvalith {

class ConsoleCapture {
public:
    ConsoleCapture() : file_(open_memstream(&data_, &size_)) {}
    ~ConsoleCapture() {
        // Closing flushes into data_ and may still move the buffer, so the free has to follow it.
        std::fclose(file_);
        std::free(data_);
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    FILE* file() { return file_; }
    std::string text() {
        // data_ and size_ are sure to match what was written only after a flush or close.
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    FILE* file_;
};

} // namespace korvalith
