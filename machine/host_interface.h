// What the machine needs from the program that hosts it: a plain record of
// shared input state and of calls, filled by the host. The same frame loop
// runs under a window and under the headless runner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "machine/host_keys.h"
#include "machine/io_page.h"

namespace korvalith {

struct MouseState {
    bool mouseTrapArmed = false; // the machine has shown its window
    bool mouseTrapped = false;
    int32_t mouseSumX = 0;   // raw relative motion since the trap; x to the right
    int32_t mouseSumY = 0;   // y downwards
    int32_t mouseTakenX = 0; // the parts the mouse reports have accounted for
    int32_t mouseTakenY = 0;
    uint8_t mouseButtons = 0;       // bit 0 left, bit 2 right, bit 4 middle
    uint8_t lastRawButtonFlags = 0; // bit 4: middle button went down
};

constexpr uint8_t mouseLeftButton = 01;
constexpr uint8_t mouseRightButton = 04;
constexpr uint8_t rawMiddleButtonDown = 020;

struct DroppedFile {
    bool droppedFilePending = false;
    std::string droppedFileName;
};

// The input state the host writes and the machine reads.
struct HostState {
    KeySnapshots keys;
    MouseState mouse;
    DroppedFile dropped;
};

struct MachineHost {
    // The shared input state; the machine uses a private one when this is null.
    HostState* state = nullptr;

    // Every call may be left empty; an empty call does nothing (or, for the
    // queries, answers "no").
    // Called once the machine's memory block exists: the picture is drawn
    // from it.
    std::function<void(const uint8_t* memory, size_t size)> attachMemory;
    std::function<void(int width, int height)> setClientSize;
    std::function<void()> showWindow;
    std::function<void(const std::string& title)> setWindowTitle; // UTF-8
    std::function<void()> untrapMouse;
    std::function<void()> presentFrame; // render, present, pace, pump messages
    std::function<void(HostHotKeyAction action)> hostHotKey;
    std::function<void()> cyclePresentationMode;
    std::function<bool()> ctrlHeld; // the host's Ctrl key state right now
    std::function<LocalTime()> localTime;
    // Asked after every frame: false ends machineMain normally.
    std::function<bool()> keepRunning;
    // A fatal condition: the text to show; machineMain returns after it.
    std::function<void(const std::string& text)> fatalError;
};

} // namespace korvalith
