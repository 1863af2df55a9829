/*
 * Holds the help as one fixed table and lays it out as text for the overlay. The rows keep their
 * order from the table to the lines, and the width of the key column is measured from the table,
 * so a new row needs no change to the layout code.
 */
#include "host/help_overlay.h"

#include <algorithm>
#include <cstring>

namespace korvalith {

namespace {

using A = HostHotKeyAction;

// A row has room for one chord and one action, so a row that names two, such as S / L, leaves both
// unset, as do the held keys and the mouse rows. Two rows may share an action: Ctrl + Pause and
// LWin + D both break in.
const HelpEntry entries[] = {
    {"Ctrl L + Ctrl R", "Reset the machine", "Left Ctrl + Right Ctrl", {}, A::none},
    {"PgUp / PgDn", "Frame delay up / down", "Page Up / Page Down", {}, A::none},
    {"Delete", "Next presentation mode", "Delete", {}, A::none},
    {"LShift + PrtScr",
     "Save a screenshot",
     "Left Shift + Print Screen",
     {leftShiftKey, printScreenKey},
     A::takeScreenshot},
    {"LWin + F", "Full screen on / off", "Left Windows + F", {leftWindowsKey, fKey}, A::toggleFullScreen},
    {"LWin + Z", "Whole multiples / fill", "Left Windows + Z", {leftWindowsKey, zKey}, A::nextScaleRule},
    {"LWin + C", "Next CPU mode", "Left Windows + C", {leftWindowsKey, cKey}, A::nextCpuMode},
    {"LWin + B", "Timing bar on / off", "Left Windows + B", {leftWindowsKey, bKey}, A::toggleTimingBar},
    {"LWin + V", "Type the clipboard", "Left Windows + V", {leftWindowsKey, vKey}, A::paste},
    {"LWin + P", "Pause / resume", "Left Windows + P", {leftWindowsKey, pKey}, A::togglePause},
    {"LWin + Tab", "Fast forward on / off", "Left Windows + Tab", {leftWindowsKey, tabKey}, A::toggleFastForward},
    {"` held", "Fast forward while held", "` (the key left of 1), held", {}, A::none},
    {"LWin + Bksp held", "Rewind while held", "Left Windows + Backspace, held", {}, A::none},
    {"LWin + S / L", "Save / load quick state", "Left Windows + S / Left Windows + L", {}, A::none},
    {"Ctrl + Pause", "Stop at the monitor", "Ctrl + Pause (Break)", {leftCtrlKey, pauseKey}, A::breakIn},
    {"LWin + D", "Stop at the monitor", "Left Windows + D", {leftWindowsKey, dKey}, A::breakIn},
    {"LWin + H", "This help on / off", "Left Windows + H", {leftWindowsKey, hKey}, A::toggleHelp},
    {"Left click", "Trap the mouse", "left click", {}, A::none},
    {"Middle / LWin+M", "Free the mouse", "middle button, or Left Windows + M", {}, A::none},
    {"Drop a file", "Disk image in drive 0", "a file dropped on the window", {}, A::none},
    {"Ctrl + drop", "Disk image in drive 1", "a file dropped with Ctrl held", {}, A::none},
};

} // namespace

// The span points into the table itself, so nothing is copied and the caller owns nothing.
std::span<const HelpEntry> helpEntries() { return entries; }

std::vector<std::string> helpLines() {
    std::size_t keyWidth = 0;
    for (const HelpEntry& e : entries)
        keyWidth = std::max(keyWidth, std::strlen(e.keys));
    std::vector<std::string> lines{"Hot-keys and the mouse", ""};
    for (const HelpEntry& e : entries) {
        std::string line = e.keys;
        // Pads with spaces and never cuts, since keyWidth is the longest key text. That is "LWin +
        // Bksp held" with 16 characters, so "Delete" gets 12 spaces and its action starts after 18
        // characters.
        line.resize(keyWidth + 2, ' ');
        lines.push_back(line + e.action);
    }
    return lines;
}

} // namespace korvalith
