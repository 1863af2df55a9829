// The program in a real window on a private Xvfb server: a ROM that shows
// the keyboard matrix as blocks of pixels, keys pressed through XTEST, the
// picture read back from the window and from the screenshots it saves, the
// hot-keys, the presentation modes and their window sizes, the mouse trap,
// the lock keys, the close box, the monitor's prompt that keeps the window
// alive, and the fatal errors that must end the program instead of waiting
// for a click.
#include <gtest/gtest.h>

// Ours first: the X11 headers define macros (None, Bool, Status) freely.
#include "host/hot_keys.h"
#include "machine/keyboard.h"
#include "video/colour_table.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace korvalith {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string title = "Korvalith v0.15d - \"\xD0\xA1\xD0\xBE\xD1\x8E\xD0\xB7-\xD0\x9D\xD0\xB5\xD0\xBE\xD0\xBD "
                          "\xD0\x9F\xD0\x9A-11/16\"";
const std::string trappedTitle = title + " - [MMB or LWin+M to untrap mouse]";

// Polls every 10 ms until `done` or the limit.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int ignoreXError(Display*, XErrorEvent*) { return 0; }

// An Xvfb of our own on the first free display number, which it reports
// through -displayfd.
struct VirtualDisplay {
    pid_t pid = -1;
    int number = -1;
    Display* x = nullptr;
    std::string error;

    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) {
            error = "pipe failed";
            return;
        }
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execl(XVFB_PROGRAM, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                  "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string digits;
        const Clock::time_point end = Clock::now() + 10s;
        while (Clock::now() < end && digits.find('\n') == std::string::npos) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c[16];
            const ssize_t n = read(fds[0], c, sizeof c);
            if (n <= 0)
                break;
            digits.append(c, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        if (digits.find('\n') == std::string::npos) {
            error = "Xvfb did not report a display number within 10 s";
            return;
        }
        number = std::stoi(digits);
        x = XOpenDisplay(name().c_str());
        if (!x)
            error = "cannot connect to Xvfb on " + name();
        XSetErrorHandler(ignoreXError); // a window may vanish between two requests
    }
    ~VirtualDisplay() {
        if (x)
            XCloseDisplay(x);
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            if (!waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 3s)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
        }
    }
    std::string name() const { return ":" + std::to_string(number); }
};

// A copy of the program in a private directory, started from another one
// (`start`, inside it) where the files it writes must land.
struct Program {
    fs::path directory;
    fs::path startDirectory;
    pid_t pid = -1;
    int status = -1;
    int input = -1; // the write end of a piped standard input

    explicit Program(bool withRom) {
        char pattern[] = "/tmp/korvalith_window_XXXXXX";
        directory = mkdtemp(pattern);
        fs::copy_file(KORVALITH_BINARY, directory / "korvalith");
        startDirectory = directory / "start";
        fs::create_directory(startDirectory);
        if (withRom)
            fs::copy_file(KEY_ROWS_ROM, directory / "PK11.rom");
    }
    ~Program() {
        if (input >= 0)
            close(input);
        if (running()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }

    // `display` empty: no DISPLAY at all. CI and the box switch are taken
    // away, so the program decides about its boxes as on a user's machine.
    // `pipedInput`: standard input is a pipe the test writes to (`type`),
    // else /dev/null.
    void start(const std::string& display, const std::vector<std::string>& arguments = {}, bool pipedInput = false) {
        const std::string program = (directory / "korvalith").string();
        const std::string out = (directory / "out.txt").string(), err = (directory / "err.txt").string();
        int ends[2] = {-1, -1};
        if (pipedInput && pipe(ends) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            if (chdir(startDirectory.c_str()) != 0)
                _exit(126);
            display.empty() ? unsetenv("DISPLAY") : setenv("DISPLAY", display.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("CI");
            unsetenv("KORVALITH_NO_MESSAGEBOX");
            unsetenv("SDL_VIDEODRIVER");
            // Under the sanitizers: the GL driver, D-Bus and the X libraries
            // keep allocations until the process ends, which the leak check
            // would count against the program. The headless runs check our
            // own code for leaks; address and UB checks stay on here.
            const char* asan = std::getenv("ASAN_OPTIONS");
            setenv("ASAN_OPTIONS",
                   (asan ? std::string(asan) + ":detect_leaks=0" : std::string("detect_leaks=0")).c_str(), 1);
            const int in = pipedInput ? ends[0] : open("/dev/null", O_RDONLY);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, STDIN_FILENO);
            dup2(o, STDOUT_FILENO);
            dup2(e, STDERR_FILENO);
            if (pipedInput)
                close(ends[1]);
            std::vector<char*> words{const_cast<char*>("korvalith")};
            for (const std::string& a : arguments)
                words.push_back(const_cast<char*>(a.c_str()));
            words.push_back(nullptr);
            execv(program.c_str(), words.data());
            _exit(127);
        }
        if (pipedInput) {
            close(ends[0]);
            input = ends[1];
        }
    }
    void type(const std::string& text) { ASSERT_EQ(write(input, text.data(), text.size()), ssize_t(text.size())); }
    bool running() {
        if (pid <= 0)
            return false;
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) != pid)
            return true;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        pid = -1;
        return false;
    }
    bool exitsWithin(std::chrono::milliseconds limit) {
        return waitFor([&] { return !running(); }, limit);
    }
    std::string out() const { return readAll(directory / "out.txt"); }
    std::string err() const { return readAll(directory / "err.txt"); }
};

std::string windowTitle(Display* x, Window w) {
    const Atom name = XInternAtom(x, "_NET_WM_NAME", False), utf8 = XInternAtom(x, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(x, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<char*>(data), count);
    if (data)
        XFree(data);
    return text;
}

Window findWindow(Display* x, const std::string& prefix) {
    Window root = DefaultRootWindow(x), parent = None, *children = nullptr, found = None;
    unsigned int count = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &count))
        return None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable &&
            windowTitle(x, children[i]).rfind(prefix, 0) == 0)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

std::pair<int, int> windowSize(Display* x, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x, w, &a))
        return {0, 0};
    return {a.width, a.height};
}

// The window's client area as 0xRRGGBB pixels, row by row; `onScreen`:
// what the screen shows there, whatever window it belongs to.
std::vector<std::uint32_t> windowPixels(Display* x, Window w, int width, int height, bool onScreen = false) {
    int left = 0, top = 0;
    if (onScreen) {
        Window child = None;
        XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &left, &top, &child);
        w = DefaultRootWindow(x);
    }
    XImage* image =
        XGetImage(x, w, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int px = 0; px < width; ++px)
            pixels[static_cast<std::size_t>(y) * width + px] = XGetPixel(image, px, y) & 0xFFFFFF;
    XDestroyImage(image);
    return pixels;
}

std::vector<std::uint32_t> readPng(const fs::path& path, std::uint32_t& width, std::uint32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        return {};
    width = image.width;
    height = image.height;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint32_t(rgb[3 * i]) << 16 | std::uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return pixels;
}

using Rows = std::array<std::uint8_t, keyMatrixRows>;

// The rows the machine's keyboard matrix holds with these keys down.
Rows matrixRows(const std::vector<KeyIndex>& keys) {
    std::array<std::uint8_t, 256> current{};
    for (KeyIndex k : keys)
        current[k] = keyDown;
    KeyboardMatrix keyboard;
    scanKeyMatrix(keyboard, std::span<const std::uint8_t, 256>(current));
    Rows rows{};
    for (int r = 0; r < keyMatrixRows; ++r)
        rows[r] = static_cast<std::uint8_t>(keyboard.keyMatrix[r]);
    return rows;
}

// What the key-rows ROM shows in the black-scanline mode, 832 x 600: picture
// line l on row 2l, black rows between; band r = lines 32r..32r+31; after the
// 16-pixel lead-in, bit b of the row fills 96 pixels from 16 + 96b.
std::vector<std::uint32_t> keyRowsPicture(const Rows& rows) {
    const std::uint32_t white = colourOfCode(0177777), black = colourOfCode(0);
    std::vector<std::uint32_t> pixels(832 * 600, black);
    for (int y = 0; y < 600; y += 2) {
        const int band = y / 2 / 32;
        if (band >= keyMatrixRows)
            continue;
        for (int bit = 0; bit < 8; ++bit)
            if (rows[band] >> bit & 1)
                for (int px = 16 + 96 * bit; px < 16 + 96 * (bit + 1); ++px)
                    pixels[y * 832 + px] = white;
    }
    return pixels;
}

std::size_t countDifferences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        wrong += a[i] != b[i];
    return wrong;
}

class Window832 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.error.empty()) << server.error;
        x = server.x;
    }

    void key(KeySym sym, bool down) {
        const KeyCode code = XKeysymToKeycode(x, sym);
        ASSERT_NE(code, 0) << "no keycode for " << XKeysymToString(sym);
        XTestFakeKeyEvent(x, code, down ? True : False, CurrentTime);
        XSync(x, False);
    }
    void button(unsigned int which) {
        XTestFakeButtonEvent(x, which, True, CurrentTime);
        XTestFakeButtonEvent(x, which, False, CurrentTime);
        XSync(x, False);
    }
    bool capsLockOn() {
        XkbStateRec state{};
        XkbGetState(x, XkbUseCoreKbd, &state);
        return state.locked_mods & LockMask;
    }
    void setCapsLock(bool on) {
        XkbLockModifiers(x, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
        XSync(x, False);
    }
    // The picture rows of the client area (row 0 is the extra row above).
    bool windowShows(Window w, const std::vector<std::uint32_t>& picture, std::size_t* wrong = nullptr,
                     bool onScreen = false) {
        std::vector<std::uint32_t> pixels = windowPixels(x, w, 832, 601, onScreen);
        if (pixels.size() != 832u * 601u)
            return false;
        std::size_t bad = 0;
        for (int px = 0; px < 832; ++px)
            bad += pixels[px] != 0;
        bad += countDifferences(std::vector<std::uint32_t>(pixels.begin() + 832, pixels.end()), picture);
        if (wrong)
            *wrong = bad;
        return bad == 0;
    }
    // The window manager's close request, as the close box sends it.
    void closeBox(Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, w, False, NoEventMask, &e);
        XSync(x, False);
    }
    // Waits until the program's output has grown by `text`.
    bool printed(Program& program, const std::string& before, const std::string& text) {
        return waitFor([&] { return program.out() == before + text; }, 3s);
    }

    VirtualDisplay server;
    Display* x = nullptr;
};

TEST_F(Window832, KeysHotKeysModesTrapAndClose) {
    setCapsLock(true);
    Program program(true);
    program.start(server.name());

    Window w = None;
    ASSERT_TRUE(waitFor([&] { return (w = findWindow(x, "Korvalith v0.15d - ")) != None || !program.running(); }, 10s))
        << "no window titled \"Korvalith v0.15d - ...\" within 10 s; stderr: " << program.err();
    ASSERT_NE(w, None) << "the program ended with status " << program.status << "; stderr: " << program.err();
    EXPECT_EQ(windowTitle(x, w), title);
    EXPECT_EQ(windowSize(x, w), std::make_pair(832, 601));

    // The window gets the focus as a window manager would give it on a
    // click; the host's Caps Lock goes off while the machine has the keys.
    XSetInputFocus(x, w, RevertToPointerRoot, CurrentTime);
    XSync(x, False);
    ASSERT_TRUE(waitFor([&] { return !capsLockOn(); }, 5s)) << "Caps Lock still on: the keyboard was not captured";

    // Each chord: the window shows its rows; with Left Shift added too; then
    // Print Screen saves exactly that picture beside the program.
    struct Chord {
        const char* name;
        std::vector<KeySym> syms;
        std::vector<KeyIndex> keys;
    };
    const Chord chords[] = {
        {"nothing but Left Shift", {}, {}},
        {"A", {XK_a}, {0x1E}},
        {"Space and Return", {XK_space, XK_Return}, {0x39, 0x1C}},
        {"1, 0 and Q", {XK_1, XK_0, XK_q}, {0x02, 0x0B, 0x10}},
        {"F1, Escape and Tab", {XK_F1, XK_Escape, XK_Tab}, {0x3B, 0x01, 0x0F}},
        {"Left and Up arrows", {XK_Left, XK_Up}, {0xCB, 0xC8}},
        {"Left Ctrl", {XK_Control_L}, {0x1D}},
        {"Z and Right Shift", {XK_z, XK_Shift_R}, {0x2C, 0x36}},
    };
    const std::vector<std::uint32_t> idle = keyRowsPicture(matrixRows({}));
    int shot = 0;
    for (const Chord& chord : chords) {
        SCOPED_TRACE(chord.name);
        std::vector<KeyIndex> withShift = chord.keys;
        withShift.push_back(0x2A);
        const Rows rows = matrixRows(chord.keys), shiftedRows = matrixRows(withShift);
        if (!chord.keys.empty()) {
            ASSERT_NE(rows, matrixRows({})) << "a chord that shows nothing proves nothing";
        }
        const std::vector<std::uint32_t> picture = keyRowsPicture(rows), shifted = keyRowsPicture(shiftedRows);

        for (KeySym s : chord.syms)
            key(s, true);
        std::size_t wrong = 0;
        EXPECT_TRUE(waitFor([&] { return windowShows(w, picture, &wrong); }, 3s)) << wrong << " pixels differ";
        key(XK_Shift_L, true);
        EXPECT_TRUE(waitFor([&] { return windowShows(w, shifted, &wrong); }, 3s)) << wrong << " pixels differ";
        const std::string before = program.out();
        key(XK_Print, true);
        char name[32];
        std::snprintf(name, sizeof name, "ScreenShot_%03d.png", shot++);
        EXPECT_TRUE(printed(program, before, std::string("Saving ") + name + "\n")) << program.out();
        std::uint32_t width = 0, height = 0;
        const std::vector<std::uint32_t> saved = readPng(program.startDirectory / name, width, height);
        EXPECT_EQ(width, 832u);
        EXPECT_EQ(height, 600u);
        EXPECT_EQ(countDifferences(saved, shifted), 0u) << name << " differs from the rows on screen";
        key(XK_Print, false);
        key(XK_Shift_L, false);
        for (KeySym s : chord.syms)
            key(s, false);
        EXPECT_TRUE(waitFor([&] { return windowShows(w, idle, &wrong); }, 3s))
            << wrong << " pixels differ after the keys went up";
    }

    // Hot-keys that print. A key is pressed again only after another
    // hot-key was seen, so its release has reached the machine by then.
    struct HotKey {
        std::vector<KeySym> syms;
        const char* text;
    };
    const HotKey hotKeys[] = {
        {{XK_Prior}, "Frame Delay = 1\n"},
        {{XK_Next}, "Frame Delay = 0\n"},
        {{XK_Control_L, XK_Control_R}, "System Reset...\n"},
        {{XK_Next}, "Frame Delay = 0\n"},
        {{XK_Prior}, "Frame Delay = 1\n"},
        {{XK_Next}, "Frame Delay = 0\n"},
    };
    for (const HotKey& h : hotKeys) {
        SCOPED_TRACE(h.text);
        const std::string before = program.out();
        for (KeySym s : h.syms)
            key(s, true);
        EXPECT_TRUE(printed(program, before, h.text)) << program.out().substr(before.size());
        for (KeySym s : h.syms)
            key(s, false);
    }
    // After the reset the ROM starts again and still shows the keys.
    key(XK_a, true);
    EXPECT_TRUE(waitFor([&] { return windowShows(w, keyRowsPicture(matrixRows({0x1E}))); }, 3s));
    key(XK_a, false);

    // Delete cycles the modes and their sizes; a screenshot after each has
    // the requested size and proves the Delete release was taken.
    struct Mode {
        const char* name;
        int width, height;
    };
    const Mode modes[] = {
        {"Smooth scanlines\n", 832, 601},
        {"Double lines\n", 832, 601},
        {"Zoom 1.5 x 1.5 & scanlines\n", 1248, 901},
        {"Black scanlines\n", 832, 601},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        std::string before = program.out();
        key(XK_Delete, true);
        EXPECT_TRUE(printed(program, before, m.name)) << program.out().substr(before.size());
        key(XK_Delete, false);
        EXPECT_TRUE(waitFor([&] { return windowSize(x, w) == std::make_pair(m.width, m.height); }, 3s))
            << "window " << windowSize(x, w).first << " x " << windowSize(x, w).second;
        before = program.out();
        key(XK_Shift_L, true);
        key(XK_Print, true);
        char name[32];
        std::snprintf(name, sizeof name, "ScreenShot_%03d.png", shot++);
        EXPECT_TRUE(printed(program, before, std::string("Saving ") + name + "\n")) << program.out();
        std::uint32_t width = 0, height = 0;
        readPng(program.startDirectory / name, width, height);
        EXPECT_EQ(width, static_cast<std::uint32_t>(m.width));
        EXPECT_EQ(height, static_cast<std::uint32_t>(m.height - 1));
        key(XK_Print, false);
        key(XK_Shift_L, false);
    }
    EXPECT_TRUE(waitFor([&] { return windowShows(w, idle); }, 3s)) << "mode 0 again shows the rows";

    // The mouse: a left click traps it, the close box is refused while it
    // is trapped, the middle button and Left Windows + M give it back.
    int cx = 0, cy = 0;
    Window child = None;
    XTranslateCoordinates(x, w, DefaultRootWindow(x), 416, 300, &cx, &cy, &child);
    XTestFakeMotionEvent(x, -1, cx, cy, CurrentTime);
    XSync(x, False);
    // The releasing button or chord is held until the title shows the
    // release: the machine looks at the last mouse packet and the keys once
    // a frame, so a press and release within one frame would go unseen, as
    // they would on the machine's own host.
    struct Untrap {
        const char* name;
        std::function<void(bool down)> hold;
    };
    const Untrap untraps[] = {
        {"middle button",
         [&](bool down) {
             XTestFakeButtonEvent(x, 2, down ? True : False, CurrentTime);
             XSync(x, False);
         }},
        {"Left Windows + M",
         [&](bool down) {
             key(down ? XK_Super_L : XK_m, down);
             key(down ? XK_m : XK_Super_L, down);
         }},
    };
    for (const Untrap& u : untraps) {
        SCOPED_TRACE(u.name);
        button(1);
        ASSERT_TRUE(waitFor([&] { return windowTitle(x, w) == trappedTitle; }, 3s)) << windowTitle(x, w);
        closeBox(w);
        EXPECT_FALSE(program.exitsWithin(300ms)) << "the close box ended a trapped program";
        EXPECT_EQ(windowTitle(x, w), trappedTitle);
        u.hold(true);
        EXPECT_TRUE(waitFor([&] { return windowTitle(x, w) == title; }, 3s)) << windowTitle(x, w);
        u.hold(false);
    }

    closeBox(w);
    ASSERT_TRUE(program.exitsWithin(5s)) << "the close box did not end the program";
    EXPECT_EQ(program.status, 0) << program.err();
    EXPECT_TRUE(capsLockOn()) << "the host's Caps Lock was not given back";
    EXPECT_EQ(program.err(), "");
}

// At the monitor's prompt the machine does not run, but the window does:
// its picture stays the machine's and is painted again when it was
// covered, and the close box ends the program at once.
TEST_F(Window832, ThePromptKeepsTheWindowAlive) {
    Program program(true);
    program.start(server.name(), {"--monitor"}, true);
    Window w = None;
    ASSERT_TRUE(waitFor([&] { return (w = findWindow(x, "Korvalith v0.15d - ")) != None || !program.running(); }, 10s))
        << "no window within 10 s; stderr: " << program.err();
    ASSERT_NE(w, None) << "the program ended with status " << program.status << "; stderr: " << program.err();
    ASSERT_TRUE(
        waitFor([&] { return program.out().find("\n\nMonitor: ? lists the commands") != std::string::npos; }, 5s))
        << "no prompt before the first instruction: " << program.out();
    program.type("g\n");
    XSetInputFocus(x, w, RevertToPointerRoot, CurrentTime);
    XSync(x, False);
    const std::vector<std::uint32_t> idle = keyRowsPicture(matrixRows({}));
    std::size_t wrong = 0;
    ASSERT_TRUE(waitFor([&] { return windowShows(w, idle, &wrong); }, 5s)) << wrong << " pixels differ";

    // The hot-key breaks in.
    key(XK_Super_L, true);
    key(XK_d, true);
    ASSERT_TRUE(
        waitFor([&] { return program.out().find("Stopped by Left Windows + D\nHALT MMU: ") != std::string::npos; }, 3s))
        << program.out();
    key(XK_d, false);
    key(XK_Super_L, false);
    EXPECT_TRUE(windowShows(w, idle, &wrong)) << wrong << " pixels differ at the prompt";

    // A window over it, white, then gone: the prompt paints the machine's
    // picture again where it was.
    int cx = 0, cy = 0;
    Window child = None;
    XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &cx, &cy, &child);
    const Window cover = XCreateSimpleWindow(x, DefaultRootWindow(x), cx, cy, 832, 601, 0, 0, 0xFFFFFF);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(x, cover, CWOverrideRedirect, &attributes);
    XMapRaised(x, cover);
    XSync(x, False);
    EXPECT_TRUE(waitFor([&] { return !windowShows(w, idle, nullptr, true); }, 2s)) << "the cover never showed";
    XDestroyWindow(x, cover);
    XSync(x, False);
    EXPECT_TRUE(waitFor([&] { return windowShows(w, idle, &wrong, true); }, 1s))
        << wrong << " pixels differ after the cover";

    const Clock::time_point asked = Clock::now();
    closeBox(w);
    ASSERT_TRUE(program.exitsWithin(1s)) << "the close box did not end the program at the prompt";
    EXPECT_LT(Clock::now() - asked, 1s);
    EXPECT_EQ(program.status, 0) << program.err();
    EXPECT_EQ(program.err(), "");
}

// Without a terminal or --monitor, SIGTERM and Ctrl-C end the run in
// order: the window released, so the lock keys come back.
TEST_F(Window832, SignalsEndTheRunInOrder) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        setCapsLock(true);
        Program program(true);
        program.start(server.name());
        Window w = None;
        ASSERT_TRUE(
            waitFor([&] { return (w = findWindow(x, "Korvalith v0.15d - ")) != None || !program.running(); }, 10s))
            << program.err();
        ASSERT_NE(w, None) << program.err();
        XSetInputFocus(x, w, RevertToPointerRoot, CurrentTime);
        XSync(x, False);
        ASSERT_TRUE(waitFor([&] { return !capsLockOn(); }, 5s)) << "the keyboard was not captured";
        kill(program.pid, signal);
        ASSERT_TRUE(program.exitsWithin(5s));
        EXPECT_EQ(program.status, 128 + signal) << program.err();
        EXPECT_TRUE(capsLockOn()) << "the host's Caps Lock was not given back";
    }
}

TEST_F(Window832, FatalErrorsEndWithStatusOneAndNoBox) {
    struct Case {
        const char* name;
        bool display;
        bool rom;
        const char* error;
    };
    const Case cases[] = {
        {"no display", false, true, "Can't open a display! (set DISPLAY, or WAYLAND_DISPLAY)"},
        {"no ROM, on a bare X server", true, false, "File PK11.rom not found!"}, // beside the program
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program(c.rom);
        program.start(c.display ? server.name() : "");
        ASSERT_TRUE(program.exitsWithin(10s)) << "still running after 10 s (waiting on a message box?)";
        EXPECT_EQ(program.status, 1);
        std::string error = c.error;
        if (!c.rom)
            error = "File " + (program.directory / "PK11.rom").string() + " not found!";
        EXPECT_EQ(program.err(), std::string("System Error!\n") + error + "\n");
        EXPECT_EQ(program.out().rfind("Korvalith 0.15d (PK-11/16)\n", 0), 0u) << program.out();
    }
}

} // namespace

} // namespace korvalith
