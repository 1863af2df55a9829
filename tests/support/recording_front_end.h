// A host front end for tests: it presents nothing and records what the
// host's frame asked of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/host_frame.h"

namespace korvalith {

struct RecordingFrontEnd final : FrontEnd {
    void present() override { ++presents; }
    void setTitle(const std::string& title) override { titles.push_back(title); }
    void releaseMouse() override { ++mouseReleases; }
    void hostHotKey(HostHotKeyAction action) override { hotKeys.push_back(action); }
    void cyclePresentationMode() override { ++modeCycles; }
    bool ctrlHeld() override { return ctrl; }
    bool quitRequested() override { return quit; }
    // Each wait at the prompt counts as a refresh; `onIdle` may act in it
    // (as the window's events would).
    bool idleAtPrompt() override {
        ++idles;
        if (onIdle)
            onIdle(idles);
        return true;
    }

    void showMessage(const MessageText& message) override { messages.push_back(message.text); }

    int presents = 0;
    std::vector<std::string> messages;
    std::vector<std::string> titles;
    int mouseReleases = 0;
    std::vector<HostHotKeyAction> hotKeys;
    int modeCycles = 0;
    bool ctrl = false;
    bool quit = false;
    int idles = 0;
    std::function<void(int)> onIdle;
};

} // namespace korvalith
