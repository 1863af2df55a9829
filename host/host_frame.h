// The host's side of a frame, the same for the window and the headless
// runner: the key snapshot, the title, the mouse trap, a dropped disk image,
// the owed delay presentations, the hot-keys and the frame delay, then the
// machine's frame, and the console monitor's prompt when the machine stops at
// it. What differs between the two hosts is behind `FrontEnd`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/host_clock.h"
#include "host/host_input.h"
#include "host/monitor_console.h"
#include "host/on_screen_messages.h"
#include "host/session_recorder.h"
#include "history/history.h"
#include "machine/machine.h"
#include "storage/disk_drives.h"

namespace korvalith {

// What a host does that the frame cannot do for it.
class FrontEnd {
public:
    // Draws the machine's picture, shows it in step with the display and
    // serves the host's events; a headless host may do nothing.
    virtual void present() = 0;
    virtual void setTitle(const std::string& title) = 0;
    // The mouse trap ended: give the cursor back.
    virtual void releaseMouse() = 0;
    virtual void hostHotKey(HostHotKeyAction action) = 0;
    virtual void cyclePresentationMode() = 0;
    // The host's Ctrl key state right now (a drop with Ctrl goes to drive 1).
    virtual bool ctrlHeld() = 0;
    // A close request the host has accepted: the run ends.
    virtual bool quitRequested() = 0;
    // The monitor's prompt waits for a line: keep the window alive for about
    // one display refresh (the machine's picture repainted, the events
    // served). False when there is no window: the console is waited on.
    virtual bool idleAtPrompt() { return false; }
    // A line for the user's eyes beside the console's, for a host that draws
    // one over its picture; the console has its own line already.
    virtual void showMessage(const MessageText&) {}
    // The machine waits at the monitor's prompt, or runs again: a window
    // says so in its title and over its picture.
    virtual void stoppedAtPrompt(bool) {}

protected:
    FrontEnd() = default;
    ~FrontEnd() = default;
    FrontEnd(const FrontEnd&) = default;
    FrontEnd& operator=(const FrontEnd&) = default;
};

// The host's own frame state.
struct HostFrameState {
    uint32_t frameDelay = 0;           // extra presentations of each picture (Page Up / Page Down)
    uint32_t pendingDelayPresents = 0; // owed at the start of the next frame
    bool titleShowsTrap = false;       // the trap state the title last showed
    uint64_t framesRun = 0;            // frames that ran to their end (a reset counts)
    uint32_t dropsFailed = 0;          // dropped files that could not be read
    // The emulated clock (--clock, or a loaded state's): the frame count of
    // the next frame's time. None: each frame takes the host's local time.
    std::optional<uint64_t> clockFrame;
};

struct HostLoop {
    Machine& machine;
    HostState& input;
    FrontEnd& frontEnd;
    MonitorConsole& monitor; // where the monitor's replies come from
    HostFrameState frame = {};
    // The local time each frame hands the machine's clock.
    std::function<LocalTime()> localTime = hostLocalTime;
    // The file of the quick slot's hot-keys (Left Windows + S and L); none:
    // they do nothing.
    std::optional<std::string> quickSlot = std::nullopt;
    // The drives' image files; none: the images live in memory only.
    DiskDrives* drives = nullptr;
    // The session's history (history/history.h): every frame is recorded
    // in it, the rewind hot-key and the monitor's p, a and h go back on it;
    // none: nothing is kept.
    History* history = nullptr;
    // --record: the host's input of every frame goes into it.
    SessionRecorder* recorder = nullptr;
};

enum class HostFrameEnd {
    frameDone,         // the frame ended; the next may follow
    quit,              // the host accepted a close request, or the monitor's 'q'
    monitorInputEnded, // the monitor's input ran out at a prompt: the run ends normally
    consoleFailed,     // the console's stream took no more (a closed pipe, a full disk): the run ends
    terminated,        // a signal ends the run (host/signals.h)
};

// The text a stop by the window's break-in hot-key is told with.
constexpr char breakInHotKeyName[] = "Left Windows + D";
constexpr char breakKeyName[] = "Ctrl + Pause";
constexpr char breakInSignalName[] = "Ctrl-C";

// A break-in from the host (Ctrl-C, the hot-key): the machine stops at the
// prompt at its next instruction boundary, where the monitor can take
// replies; elsewhere a line says why it cannot.
void requestBreakIn(HostLoop& loop, const char* reason);

// The window's title for a mouse trapped or not.
std::string windowTitle(bool mouseTrapped);

// One whole frame, prompts included. While the rewind hot-key is held the
// frame goes back instead: the machine as it was at the end of the frame
// before, its picture presented; it counts as a frame of the host, so that
// a script's frame numbers stay those of the window.
HostFrameEnd runHostFrame(HostLoop& loop);

// The host changed the machine between frames (a drop, a loaded state): the
// history takes note.
void noteMachineChanged(HostLoop& loop);

// The history went back `frames` frames: the emulated clock goes back too.
void clockWentBack(HostLoop& loop, uint64_t frames);

// At the run's end, after the drives' files are closed: each image whose
// writes were not all kept, on standard error ("korvalith: Drive 0
// (System): writes were not kept in FILE: REASON"). True when any was: the
// run then ends with status 1.
bool reportLostDiskWrites(const DiskDrives& drives);

// While the window is paused: the key snapshots and the host's hot-keys
// (the one that resumes among them), and no frame of the machine.
void serveHostHotKeys(HostLoop& loop);

} // namespace korvalith
