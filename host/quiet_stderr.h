// Standard error sent to /dev/null for a while. SDL probes every sound and
// video back end it knows, and the libraries behind the ones that are not
// there (ALSA without a card, Wayland without a socket) print their own
// chatter on standard error; what failed is told by SDL_GetError in the
// program's own line instead.
#pragma once

namespace korvalith {

struct QuietStderr {
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

    int saved = -1; // the real standard error while quiet; -1: nothing to restore
};

} // namespace korvalith
