// A FIFO for the tests of readers that must refuse one without waiting on
// it. Should a reader wrongly wait, the test fails and the FIFO's writing end
// is opened, so that the reader sees the end of the file and the run goes on
// instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <utility>

namespace korvalith {

class TestFifo {
public:
    explicit TestFifo(std::filesystem::path path);
    ~TestFifo();
    TestFifo(const TestFifo&) = delete;
    TestFifo& operator=(const TestFifo&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string name() const { return path_.string(); }

    // Runs `reading` on a thread of its own and gives back its result. The
    // limit is a guard against a hang only; a refusal takes microseconds.
    template <class Reading>
    auto readWithin(Reading reading, std::chrono::seconds limit = std::chrono::seconds(20)) {
        auto result = std::async(std::launch::async, std::move(reading));
        if (result.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "reading " << path_ << " waited on the FIFO";
            do
                release();
            while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
        }
        return result.get();
    }

private:
    void release();

    std::filesystem::path path_;
};

} // namespace korvalith
