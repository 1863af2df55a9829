// The help overlay's table against the hot-key decisions and the manual
// page's HOT KEYS section.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/help_overlay.h"
#include "host/overlay_text.h"

namespace korvalith {

namespace {

// A .B or .BR line's words as the page shows them: .B's rest is one
// piece; .BR's quoted pieces are joined.
std::string termOf(const std::string& line) {
    const std::string rest = line.substr(line.find(' ') + 1);
    if (line.rfind(".BR ", 0) != 0)
        return rest;
    std::string term;
    bool quoted = false;
    for (char c : rest) {
        if (c == '"')
            quoted = !quoted;
        else if (quoted || c != ' ')
            term += c;
    }
    return term;
}

// The terms of the HOT KEYS section, in order: each .TP's next line.
std::vector<std::string> manualTerms() {
    std::ifstream page(MANUAL_PAGE);
    std::vector<std::string> terms;
    std::string line;
    bool inSection = false, afterTp = false;
    while (std::getline(page, line)) {
        if (line.rfind(".SH ", 0) == 0) {
            inSection = line == ".SH HOT KEYS";
            continue;
        }
        if (!inSection)
            continue;
        if (afterTp)
            terms.push_back(termOf(line));
        afterTp = line == ".TP";
    }
    return terms;
}

} // namespace

TEST(HelpOverlay, TheManualPageListsTheSameKeysInTheSameOrder) {
    std::vector<std::string> help;
    for (const HelpEntry& e : helpEntries())
        help.push_back(e.manualTerm);
    const std::vector<std::string> manual = manualTerms();
    ASSERT_FALSE(manual.empty()) << "no HOT KEYS section in " << MANUAL_PAGE;
    EXPECT_EQ(help, manual);
}

TEST(HelpOverlay, EachChordIsTheHotKeyItSays) {
    std::set<HostHotKeyAction> listed;
    for (const HelpEntry& e : helpEntries()) {
        if (e.hotKey == HostHotKeyAction::none)
            continue;
        SCOPED_TRACE(e.keys);
        ASSERT_FALSE(e.chord.empty());
        KeySnapshots keys;
        for (KeyIndex k : e.chord)
            keys.currentKeys[k] = keyDown;
        keys.previousKeys = keys.currentKeys;
        keys.previousKeys[e.chord.back()] = 0;
        EXPECT_EQ(handleHostHotKeys(keys).action, e.hotKey);
        listed.insert(e.hotKey);
    }
    // The quick slot's two keys share a line; every other action has its own.
    for (HostHotKeyAction a :
         {HostHotKeyAction::takeScreenshot, HostHotKeyAction::toggleFullScreen, HostHotKeyAction::nextCpuMode,
          HostHotKeyAction::toggleTimingBar, HostHotKeyAction::paste, HostHotKeyAction::togglePause,
          HostHotKeyAction::toggleFastForward, HostHotKeyAction::breakIn, HostHotKeyAction::nextScaleRule,
          HostHotKeyAction::toggleHelp})
        EXPECT_TRUE(listed.count(a)) << "action " << int(a) << " is not in the help";
}

TEST(HelpOverlay, EveryLineFitsTheMachinesOwnClient) {
    const int columns = columnsFitting(832 - 2 * textBoxPadding, textScale(832));
    for (const std::string& line : helpLines())
        EXPECT_LE(int(line.size()), columns) << line;
    EXPECT_EQ(helpLines().size(), helpEntries().size() + 2);
}

} // namespace korvalith
