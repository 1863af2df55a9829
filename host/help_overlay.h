// The window's help: every hot-key and mouse action in one table, shown
// over the picture by Left Windows + H and kept in step with the manual
// page's HOT KEYS section (a test holds them to each other and to the
// hot-key decisions).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "host/hot_keys.h"

namespace korvalith {

struct HelpEntry {
    const char* keys;   // short, as the overlay shows it
    const char* action; // what it does
    // The entry's term in the manual page, as it reads there.
    const char* manualTerm;
    // For the host's own chords: the keys that make it, last key last, and
    // what the hot-key decision makes of them; none for the rest.
    std::vector<KeyIndex> chord;
    HostHotKeyAction hotKey = HostHotKeyAction::none;
};

std::span<const HelpEntry> helpEntries();

// The overlay's lines: a heading, then a key column and an action column.
std::vector<std::string> helpLines();

} // namespace korvalith
