// A console whose output a test can read back, all of it since the start.
#pragma once

#include <string>

#include "base/console.h"

namespace korvalith {

class ConsoleCapture {
public:
    Console& sink() { return console_; }
    std::string text() {
        seen_ += console_.take();
        return seen_;
    }

private:
    Console console_;
    std::string seen_;
};

} // namespace korvalith
