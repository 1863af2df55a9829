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
#include "host/on_screen_messages.h"
#include "host/overlay_text.h"
#include "devices/keyboard.h"
#include "tests/support/full_disk.h"
#include "tests/support/png_file.h"
#include "video/colour_table.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace korvalith {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Speeds are checked in the build users run; under the sanitizers, a debug
// build many times slower, only what fast-forward does is.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool optimisedBuild = false;
#else
constexpr bool optimisedBuild = true;
#endif

const std::string title =
    "Korvalith v" KORVALITH_VERSION_TEXT " - \"\xD0\xA1\xD0\xBE\xD1\x8E\xD0\xB7-\xD0\x9D\xD0\xB5\xD0\xBE\xD0\xBD "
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
    int outputReader = -1;
    int input = -1;                                               // the write end of a piped standard input
    std::vector<std::pair<std::string, std::string>> environment; // set for the program only

    // `rom`: the ROM put beside the program; null: none.
    explicit Program(const char* rom) {
        char pattern[] = "/tmp/korvalith_window_XXXXXX";
        directory = mkdtemp(pattern);
        fs::copy_file(KORVALITH_BINARY, directory / "korvalith");
        startDirectory = directory / "start";
        fs::create_directory(startDirectory);
        if (rom)
            fs::copy_file(rom, directory / "PK11.rom");
    }
    ~Program() {
        closeOutput();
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
    // `outputPipe`: standard output is a pipe the test holds (and may
    // close) instead of out.txt. `pipedInput`: standard input is a pipe the
    // test writes to (`type`), else /dev/null.
    void start(const std::string& display, bool outputPipe = false, const std::vector<std::string>& arguments = {},
               bool pipedInput = false) {
        const std::string program = (directory / "korvalith").string();
        const std::string out = (directory / "out.txt").string(), err = (directory / "err.txt").string();
        int pipeEnds[2] = {-1, -1};
        if (outputPipe && pipe(pipeEnds) != 0)
            return;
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
            // The user's data folder of the test's own, so a ROM kept in the
            // real one is not found.
            setenv("XDG_DATA_HOME", (directory / "data").c_str(), 1);
            for (const auto& [name, value] : environment)
                setenv(name.c_str(), value.c_str(), 1);
            // Under the sanitizers: the GL driver, D-Bus and the X libraries
            // keep allocations until the process ends, which the leak check
            // would count against the program. The headless runs check our
            // own code for leaks; address and UB checks stay on here.
            const char* asan = std::getenv("ASAN_OPTIONS");
            setenv("ASAN_OPTIONS",
                   (asan ? std::string(asan) + ":detect_leaks=0" : std::string("detect_leaks=0")).c_str(), 1);
            const int in = pipedInput ? ends[0] : open("/dev/null", O_RDONLY);
            const int o = outputPipe ? pipeEnds[1] : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, STDIN_FILENO);
            dup2(o, STDOUT_FILENO);
            dup2(e, STDERR_FILENO);
            if (outputPipe)
                close(pipeEnds[0]);
            if (pipedInput)
                close(ends[1]);
            std::vector<char*> words{const_cast<char*>("korvalith")};
            for (const std::string& a : arguments)
                words.push_back(const_cast<char*>(a.c_str()));
            words.push_back(nullptr);
            execv(program.c_str(), words.data());
            _exit(127);
        }
        if (outputPipe) {
            close(pipeEnds[1]);
            outputReader = pipeEnds[0];
        }
        if (pipedInput) {
            close(ends[0]);
            input = ends[1];
        }
    }
    void type(const std::string& text) { ASSERT_EQ(write(input, text.data(), text.size()), ssize_t(text.size())); }
    // The test's end of the output pipe: closed, the program's next write
    // finds nobody reading.
    void closeOutput() {
        if (outputReader >= 0)
            close(outputReader);
        outputReader = -1;
    }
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
    // Once the program is reaped its pid is -1, and kill(-1) would signal
    // every process the tests may signal.
    void signal(int number) const {
        if (pid > 0)
            kill(pid, number);
    }
    bool exitsWithin(std::chrono::milliseconds limit) {
        return waitFor([&] { return !running(); }, limit);
    }
    // The processor time the program has used so far, user and system.
    double processorSeconds() const {
        std::istringstream stat(readAll("/proc/" + std::to_string(pid) + "/stat"));
        std::string field;
        for (int i = 1; i <= 13 && stat >> field; ++i) {
        }
        unsigned long long user = 0, system = 0;
        stat >> user >> system;
        return double(user + system) / double(sysconf(_SC_CLK_TCK));
    }
    std::string out() const { return readAll(directory / "out.txt"); }
    std::string err() const { return readAll(directory / "err.txt"); }
};

// An X client of the test's own (xdotool, xclip) on the private server,
// with `input` on its standard input; its exit status, or -1.
int runClient(const std::string& display, const std::vector<std::string>& arguments, const std::string& input = "") {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        close(fds[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[0]);
    // A short write shows in the client's work and status.
    [[maybe_unused]] const ssize_t written = input.empty() ? 0 : write(fds[1], input.data(), input.size());
    close(fds[1]);
    int raw = 0;
    if (!waitFor([&] { return waitpid(pid, &raw, WNOHANG) == pid; }, 30s)) {
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
        return -1;
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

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

// What a window manager sends when the close box is clicked.
void clickCloseBox(Display* x, Window w) {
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

std::pair<int, int> windowSize(Display* x, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x, w, &a))
        return {0, 0};
    return {a.width, a.height};
}

// A rectangle of the window's client area as 0xRRGGBB pixels, row by row;
// it must lie on the screen.
std::vector<std::uint32_t> windowRegion(Display* x, Window w, int left, int top, int width, int height) {
    XImage* image = XGetImage(x, w, left, top, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int px = 0; px < width; ++px)
            pixels[std::size_t(y) * width + px] = XGetPixel(image, px, y) & 0xFFFFFF;
    XDestroyImage(image);
    return pixels;
}

// The same rectangle of a picture `width` pixels wide.
std::vector<std::uint32_t> regionOf(const std::vector<std::uint32_t>& picture, int width, int left, int top,
                                    int regionWidth, int regionHeight) {
    std::vector<std::uint32_t> region;
    for (int y = top; y < top + regionHeight; ++y)
        region.insert(region.end(), picture.begin() + std::ptrdiff_t(y) * width + left,
                      picture.begin() + std::ptrdiff_t(y) * width + left + regionWidth);
    return region;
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

// The top rows where the window's messages may lie over the picture.
constexpr int messageAreaRows = 160;

// A pixel of the picture as a message box shows it: under the box's
// translucent colour, or a lit pixel of its text.
bool underMessageBox(std::uint32_t shown, std::uint32_t expected) {
    if (shown == 0xFFFFFF)
        return true;
    const std::uint32_t alpha = textBoxColour >> 24;
    for (int shift : {0, 8, 16}) {
        const int box = int(textBoxColour >> shift & 0xFF), under = int(expected >> shift & 0xFF);
        const int blended = (box * int(alpha) + under * int(255 - alpha)) / 255;
        if (std::abs(int(shown >> shift & 0xFF) - blended) > 3)
            return false;
    }
    return true;
}

// Differences between the window's pixels and the picture expected there;
// in the rows above `messageRows` a pixel under a message box counts as
// right.
std::size_t countDifferencesBesideMessages(const std::vector<std::uint32_t>& shown,
                                           const std::vector<std::uint32_t>& expected, int width, int messageRows) {
    if (shown.size() != expected.size())
        return std::max(shown.size(), expected.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i] != expected[i])
            wrong += !(int(i / std::size_t(width)) < messageRows && underMessageBox(shown[i], expected[i]));
    return wrong;
}

// The 832 x 601 client the picture of the black-scanline modes makes: row 0
// black, then the picture.
std::vector<std::uint32_t> clientOf(const std::vector<std::uint32_t>& picture) {
    std::vector<std::uint32_t> client(832, 0);
    client.insert(client.end(), picture.begin(), picture.end());
    return client;
}

// Every pixel `factor` x `factor` times.
std::vector<std::uint32_t> scaledBy(const std::vector<std::uint32_t>& pixels, int width, int height, int factor) {
    std::vector<std::uint32_t> scaled(pixels.size() * std::size_t(factor * factor));
    for (int y = 0; y < height * factor; ++y)
        for (int px = 0; px < width * factor; ++px)
            scaled[std::size_t(y) * width * factor + px] = pixels[std::size_t(y / factor) * width + px / factor];
    return scaled;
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
    // The picture rows of the client area (row 0 is the extra row above),
    // seen through any message box at the top; `exactly`: no box either.
    bool windowShows(Window w, const std::vector<std::uint32_t>& picture, std::size_t* wrong = nullptr,
                     bool onScreen = false, bool exactly = false) {
        std::vector<std::uint32_t> pixels = windowPixels(x, w, 832, 601, onScreen);
        if (pixels.size() != 832u * 601u)
            return false;
        const std::size_t bad =
            countDifferencesBesideMessages(pixels, clientOf(picture), 832, exactly ? 0 : messageAreaRows);
        if (wrong)
            *wrong = bad;
        return bad == 0;
    }
    // Starts the program and gives its window the focus; None (with a
    // failure) when the window did not come or did not take the keyboard.
    Window startWithTheKeyboard(Program& program, bool outputPipe = false,
                                const std::vector<std::string>& arguments = {}) {
        setCapsLock(true);
        program.start(server.name(), outputPipe, arguments);
        const Window w = programWindow(program);
        if (w == None)
            return None;
        XSetInputFocus(x, w, RevertToPointerRoot, CurrentTime);
        XSync(x, False);
        if (!waitFor([&] { return !capsLockOn(); }, 5s)) {
            ADD_FAILURE() << "Caps Lock still on: the keyboard was not captured";
            return None;
        }
        return w;
    }
    // The window of a program started; None (with a failure) when it did
    // not come within 10 s.
    Window programWindow(Program& program) {
        Window w = None;
        if (!waitFor(
                [&] {
                    return (w = findWindow(x, "Korvalith v" KORVALITH_VERSION_TEXT " - ")) != None ||
                           !program.running();
                },
                10s) ||
            w == None) {
            ADD_FAILURE() << "no window within 10 s (status " << program.status << "); stderr: " << program.err();
            return None;
        }
        return w;
    }
    // A message's box lies over the top left corner of the picture.
    bool messageShows(Window w, int width, int height) {
        const std::vector<std::uint32_t> pixels = windowPixels(x, w, width, height);
        std::size_t covered = 0;
        for (int y = 0; y < 40 && !pixels.empty(); ++y)
            for (int px = 0; px < 200; ++px)
                covered += pixels[std::size_t(y) * width + px] != 0;
        return covered > 1000;
    }
    // The close box, and the program ends as it should.
    void closeNormally(Program& program, Window w) {
        clickCloseBox(x, w);
        ASSERT_TRUE(program.exitsWithin(5s)) << "the close box did not end the program";
        EXPECT_EQ(program.status, 0) << program.err();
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
    Program program(KEY_ROWS_ROM);
    program.start(server.name());

    Window w = None;
    ASSERT_TRUE(waitFor(
        [&] { return (w = findWindow(x, "Korvalith v" KORVALITH_VERSION_TEXT " - ")) != None || !program.running(); },
        10s))
        << "no window titled \"Korvalith v" KORVALITH_VERSION_TEXT " - ...\" within 10 s; stderr: " << program.err();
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
        const PngPicture saved = readPng(program.startDirectory / name);
        EXPECT_EQ(saved.width, 832u) << saved.problem;
        EXPECT_EQ(saved.height, 600u);
        EXPECT_EQ(countDifferences(rgbPixels(saved), shifted), 0u) << name << " differs from the rows on screen";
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
        const PngPicture saved = readPng(program.startDirectory / name);
        EXPECT_EQ(saved.width, static_cast<std::uint32_t>(m.width)) << saved.problem;
        EXPECT_EQ(saved.height, static_cast<std::uint32_t>(m.height - 1));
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
    auto closeBox = [&] { clickCloseBox(x, w); };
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
        closeBox();
        EXPECT_FALSE(program.exitsWithin(300ms)) << "the close box ended a trapped program";
        EXPECT_EQ(windowTitle(x, w), trappedTitle);
        u.hold(true);
        EXPECT_TRUE(waitFor([&] { return windowTitle(x, w) == title; }, 3s)) << windowTitle(x, w);
        u.hold(false);
    }

    closeBox();
    ASSERT_TRUE(program.exitsWithin(5s)) << "the close box did not end the program";
    EXPECT_EQ(program.status, 0) << program.err();
    EXPECT_TRUE(capsLockOn()) << "the host's Caps Lock was not given back";
    EXPECT_EQ(program.err(), "");
}

// Typed by a program at xdotool's own pace (12 ms a key, press and release
// inside one frame) the machine sees every key, in order, and twice where
// it was typed twice: the same line as typed slowly, a key a few frames.
// (Much faster, SDL takes a release and the next press of the same key
// within 2 ms for the host's auto-repeat, and the second press is gone
// before it reaches the program.)
TEST_F(Window832, FastTypingGivesTheSameLineAsSlowTyping) {
    Program program(TYPING_ROM);
    const Window w = startWithTheKeyboard(program);
    ASSERT_NE(w, None);

    const std::string text = "quick brown fox 1234567890 bookkeeper";
    const std::string typed = "QUICK BROWN FOX 1234567890 BOOKKEEPER";
    struct Row {
        const char* name;
        std::vector<std::string> delay;
    };
    const Row rows[] = {
        {"slowly, 80 ms a key", {"--delay", "80"}},
        {"at xdotool's default pace", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string before = program.out();
        std::vector<std::string> command = {XDOTOOL_PROGRAM, "type"};
        command.insert(command.end(), row.delay.begin(), row.delay.end());
        command.push_back(text);
        ASSERT_EQ(runClient(server.name(), command), 0);
        EXPECT_TRUE(waitFor([&] { return program.out().size() >= before.size() + typed.size(); }, 5s));
        // Anything typed late or twice would show after the line.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(program.out().substr(before.size()), typed);
    }
    closeNormally(program, w);
}

// Host hot-keys tapped quicker than a frame, each press and release sent at
// once and the taps 5 ms apart, all act: every tap reaches a snapshot of
// its own. (Closer than 2 ms SDL would take a release and the next press
// for the host's auto-repeat.)
TEST_F(Window832, QuickTapsOfTheHotKeysAreSeen) {
    Program program(KEY_ROWS_ROM);
    const Window w = startWithTheKeyboard(program);
    ASSERT_NE(w, None);
    const std::string before = program.out();
    for (KeySym sym : {XK_Prior, XK_Prior, XK_Prior, XK_Next}) {
        key(sym, true);
        key(sym, false);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(printed(program, before, "Frame Delay = 1\nFrame Delay = 2\nFrame Delay = 3\nFrame Delay = 2\n"))
        << program.out().substr(before.size());
    closeNormally(program, w);
}

// Left Windows + V types the clipboard's text; pressed again while it
// types, it stops.
TEST_F(Window832, PasteTypesTheClipboard) {
    Program program(TYPING_ROM);
    const Window w = startWithTheKeyboard(program);
    ASSERT_NE(w, None);
    auto pasteKey = [&] {
        key(XK_Super_L, true);
        key(XK_v, true);
        key(XK_v, false);
        key(XK_Super_L, false);
    };
    struct Row {
        const char* name;
        std::string clipboard;
        std::string printed;
    };
    const Row rows[] = {
        {"letters, digits, Shift and Enter", "Hello World 42\nagain", "Paste: 20 characters\nHELLO WORLD 42AGAIN"},
        {"what no key types is left out", "caf\xC3\xA9 `ok`",
         "Paste: 6 characters\nPaste: 3 characters the keyboard cannot type are left out\nCAF OK"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(runClient(server.name(), {XCLIP_PROGRAM, "-selection", "clipboard"}, row.clipboard), 0);
        const std::string before = program.out();
        pasteKey();
        EXPECT_TRUE(waitFor([&] { return program.out().size() >= before.size() + row.printed.size(); }, 5s));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(program.out().substr(before.size()), row.printed);
    }

    // A long paste, stopped by the hot-key after some of it was typed.
    ASSERT_EQ(runClient(server.name(), {XCLIP_PROGRAM, "-selection", "clipboard"}, std::string(300, 'q')), 0);
    const std::string before = program.out();
    pasteKey();
    EXPECT_TRUE(waitFor([&] { return program.out().size() >= before.size() + 30; }, 5s));
    pasteKey();
    EXPECT_TRUE(waitFor([&] { return program.out().find("Paste stopped: ", before.size()) != std::string::npos; }, 5s))
        << program.out().substr(before.size());
    std::this_thread::sleep_for(300ms);
    const std::string after = program.out().substr(before.size());
    EXPECT_EQ(after.rfind("Paste: 300 characters\n", 0), 0u) << after;
    const size_t typed = std::count(after.begin(), after.end(), 'Q');
    EXPECT_LT(typed, 300u);
    EXPECT_NE(after.find("Paste stopped: " + std::to_string(300 - typed) + " characters were not typed\n"),
              std::string::npos)
        << after;

    closeNormally(program, w);
}

// The screenshot hot-key in a start directory that takes no file (a full
// or read-only tmpfs of the test's own, which needs root's rights): the
// console names the file and the reason instead of "Saving", and nothing
// is left there.
TEST_F(Window832, AScreenshotThatCannotBeWrittenSaysWhy) {
    for (const WriteFailureCase& row : writeFailureCases) {
        if (row.failure == WriteFailure::fileSizeLimit)
            continue; // it would cut the program's own output files too
        SCOPED_TRACE(row.name);
        Program program(KEY_ROWS_ROM);
        FailingFolder failing(program.startDirectory, row.failure, {});
        if (!failing.ready()) {
            std::cout << "[   NOTE   ] " << row.name << " not tried: " << failing.whyNot() << "\n";
            continue;
        }
        ASSERT_TRUE(failing.prepared());
        const Window w = startWithTheKeyboard(program);
        ASSERT_NE(w, None);
        const std::string before = program.out();
        key(XK_Shift_L, true);
        key(XK_Print, true);
        const std::string line = "Can't save the screenshot " +
                                 (program.startDirectory / "ScreenShot_000.png").string() + ": " + row.reason + "\n";
        EXPECT_TRUE(printed(program, before, line)) << program.out().substr(before.size());
        key(XK_Print, false);
        key(XK_Shift_L, false);
        EXPECT_TRUE(failing.names().empty());
        closeNormally(program, w);
    }
}

// The ways out other than the close box give the host's lock keys back
// too: a standard output nobody reads any more (the run ends at the next
// line the console writes, here the frame delay's), and a connection to the
// X server that is gone (Xlib ends the program from inside, after our
// handler gave the locks back through a connection of its own).
TEST_F(Window832, EveryWayOutGivesTheLockKeysBack) {
    struct Row {
        const char* name;
        bool outputPipe;
        std::function<void(Program&, Window)> end;
        int status;
        const char* err; // what standard error starts with
    };
    const Row rows[] = {
        {"standard output closed by its reader", true,
         [&](Program& program, Window) {
             program.closeOutput();
             key(XK_Prior, true);
             key(XK_Prior, false);
         },
         1, "korvalith: can't write to standard output: Broken pipe\n"},
        {"the X connection killed", false,
         [&](Program&, Window w) {
             XKillClient(x, w);
             XSync(x, False);
         },
         1, "X"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Program program(KEY_ROWS_ROM);
        const Window w = startWithTheKeyboard(program, row.outputPipe);
        ASSERT_NE(w, None);
        row.end(program, w);
        ASSERT_TRUE(program.exitsWithin(5s)) << "the program did not end";
        EXPECT_EQ(program.status, row.status);
        EXPECT_EQ(program.err().rfind(row.err, 0), 0u) << program.err();
        EXPECT_TRUE(capsLockOn()) << "the host's Caps Lock was not given back";
    }
}

// A standard output nobody reads (a reader that stopped reading) does not
// hold the window open: the console's write gives up at the close box, and
// the run ends as a close ends it. A ROM of zeros floods the console with
// "Warning HALT!", which fills the pipe at once.
TEST_F(Window832, TheCloseBoxEndsARunWhoseReaderStoppedReading) {
    Program program(nullptr);
    std::ofstream(program.directory / "PK11.rom", std::ios::binary) << std::string(16384, '\0');
    const Window w = startWithTheKeyboard(program, true);
    ASSERT_NE(w, None);
    std::this_thread::sleep_for(500ms); // the pipe is full and the console waits on it
    ASSERT_TRUE(program.running());
    clickCloseBox(x, w);
    ASSERT_TRUE(program.exitsWithin(5s)) << "the close box did not end a run whose reader stopped reading";
    EXPECT_EQ(program.status, 0) << program.err();
    EXPECT_TRUE(capsLockOn()) << "the host's Caps Lock was not given back";
}

// Pause, fast-forward and the quick slot. Fast-forward must run well above
// the display's rate (Xvfb reports none: the window paces at 60 Hz); a
// pause must take next to no processor time and keep the picture, and the
// keys pressed while paused reach the machine only when it goes on.
TEST_F(Window832, PauseFastForwardAndTheQuickSlot) {
    Program program(KEY_ROWS_ROM);
    const fs::path data = program.directory / "data";
    program.environment = {{"XDG_DATA_HOME", data.string()}};
    program.start(server.name());
    Window w = None;
    ASSERT_TRUE(waitFor(
        [&] { return (w = findWindow(x, "Korvalith v" KORVALITH_VERSION_TEXT " - ")) != None || !program.running(); },
        10s))
        << program.err();
    ASSERT_NE(w, None) << program.err();
    XSetInputFocus(x, w, RevertToPointerRoot, CurrentTime);
    XSync(x, False);
    const std::vector<std::uint32_t> idle = keyRowsPicture(matrixRows({}));
    ASSERT_TRUE(waitFor([&] { return windowShows(w, idle); }, 5s));
    // A chord held for some frames, as a hand holds it: the keys are looked
    // at once a frame.
    auto chord = [&](KeySym last) {
        key(XK_Super_L, true);
        key(last, true);
        std::this_thread::sleep_for(150ms);
        key(last, false);
        key(XK_Super_L, false);
        std::this_thread::sleep_for(50ms);
    };
    // The speed in the title, "... - [Fast forward N%]"; -1 while none shows.
    auto titleSpeed = [&] {
        const std::string t = windowTitle(x, w), mark = " - [Fast forward ";
        const size_t at = t.find(mark);
        return at == std::string::npos ? -1 : std::atoi(t.c_str() + at + mark.size());
    };

    // Fast-forward toggled on: the title shows a speed well above 100 %,
    // and toggled off, the closing note tells the frames a second.
    std::string before = program.out();
    chord(XK_Tab);
    ASSERT_TRUE(waitFor([&] { return titleSpeed() > 0; }, 5s)) << windowTitle(x, w);
    std::this_thread::sleep_for(1500ms);
    const int percent = titleSpeed();
    chord(XK_Tab);
    ASSERT_TRUE(waitFor([&] { return program.out().find("Fast forward: ", before.size()) != std::string::npos; }, 5s));
    EXPECT_TRUE(waitFor([&] { return windowTitle(x, w) == title; }, 3s)) << windowTitle(x, w);
    const std::string note = program.out().substr(program.out().find("Fast forward: ", before.size()));
    unsigned long long frames = 0;
    double seconds = 0, perSecond = 0;
    int notePercent = 0;
    ASSERT_EQ(std::sscanf(note.c_str(), "Fast forward: %llu frames in %lf s, %lf frames a second (%d%% of real time)",
                          &frames, &seconds, &perSecond, &notePercent),
              4)
        << note;
    std::printf("fast-forward: %.0f frames a second (%d%% of the 60 Hz display), the title's last second %d%%\n",
                perSecond, notePercent, percent);
    EXPECT_NEAR(notePercent, perSecond * 100 / 60, 2) << "the note's percentage is of the 60 Hz display";
    if (optimisedBuild) {
        // The machine alone runs some 2,000 frames a second here: a bound
        // far below that holds however busy the host is.
        EXPECT_GT(perSecond, 2 * 60.0) << note;
        EXPECT_GT(percent, 200) << "the title's speed";
    }
    EXPECT_TRUE(waitFor([&] { return windowShows(w, idle); }, 3s)) << "the picture after fast-forward";

    // Held, the key left of 1 fast-forwards as long as it is down.
    before = program.out();
    key(XK_grave, true);
    EXPECT_TRUE(waitFor([&] { return titleSpeed() > 0; }, 5s)) << windowTitle(x, w);
    key(XK_grave, false);
    EXPECT_TRUE(waitFor([&] { return program.out().find("Fast forward: ", before.size()) != std::string::npos; }, 5s));

    // Paused: the title says so, the picture stays, the process sleeps.
    chord(XK_p);
    ASSERT_TRUE(waitFor([&] { return windowTitle(x, w) == title + " - [Paused: LWin+P resumes]"; }, 3s))
        << windowTitle(x, w);
    const double startCpu = program.processorSeconds();
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(2s);
    const double used = program.processorSeconds() - startCpu;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("paused: %.3f s of processor time in %.1f s\n", used, wall);
    EXPECT_LT(used, 0.05 * wall) << "paused, the program still used " << used << " s of processor time";
    std::size_t wrong = 0;
    EXPECT_TRUE(windowShows(w, idle, &wrong)) << wrong << " pixels differ while paused";
    key(XK_a, true); // the machine does not run: A shows only after the pause
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(windowShows(w, idle, &wrong)) << "a key reached the paused machine";

    // The quick slot works while paused too.
    before = program.out();
    chord(XK_s);
    const std::string slot = (data / "korvalith" / "quick.state").string();
    EXPECT_TRUE(printed(program, before, "State saved to " + slot + "\n")) << program.out().substr(before.size());
    EXPECT_TRUE(fs::exists(slot));
    chord(XK_p);
    EXPECT_TRUE(waitFor([&] { return windowShows(w, keyRowsPicture(matrixRows({0x1E}))); }, 3s))
        << "after the pause the machine sees A";
    EXPECT_EQ(windowTitle(x, w), title);
    key(XK_a, false);
    before = program.out();
    chord(XK_l);
    EXPECT_TRUE(printed(program, before, "State loaded from " + slot + "\n")) << program.out().substr(before.size());

    // Paused again, the window still answers: its close box ends the run.
    chord(XK_p);
    ASSERT_TRUE(waitFor([&] { return windowTitle(x, w) == title + " - [Paused: LWin+P resumes]"; }, 3s));
    clickCloseBox(x, w);
    ASSERT_TRUE(program.exitsWithin(5s)) << "the close box did not end the paused program";
    EXPECT_EQ(program.status, 0);
    EXPECT_EQ(program.err(), "");
}

// --frames and --screenshot do in the window what they say: the run ends by
// itself after N frames, in the window, and the last picture shown is saved,
// the same picture a run without a window saves. The first line in the
// window names the help key, and so does the console.
TEST_F(Window832, FramesAndScreenshotInTheWindow) {
    Program program(KEY_ROWS_ROM);
    program.start(server.name(), false, {"--frames=40", "--screenshot", "window.png"});
    Window w = None;
    ASSERT_TRUE(waitFor(
        [&] { return (w = findWindow(x, "Korvalith v" KORVALITH_VERSION_TEXT " - ")) != None || !program.running(); },
        10s));
    EXPECT_NE(w, None) << "the run did not open its window: " << program.out();
    ASSERT_TRUE(program.exitsWithin(20s)) << "still running after its 40 frames";
    EXPECT_EQ(program.status, 0) << program.err();
    EXPECT_EQ(program.err(), "");
    EXPECT_NE(program.out().find("Display pacing: "), std::string::npos) << "not a window run: " << program.out();
    EXPECT_EQ(program.out().rfind("Korvalith " KORVALITH_VERSION_TEXT
                                  " (PK-11/16)\nIn the window Left Windows + H shows the hot-keys",
                                  0),
              0u)
        << program.out();
    const PngPicture shot = readPng(program.startDirectory / "window.png");
    ASSERT_EQ(shot.problem, "");
    EXPECT_EQ(shot.width, 832u);
    EXPECT_EQ(shot.height, 600u);
    EXPECT_EQ(countDifferences(rgbPixels(shot), keyRowsPicture(matrixRows({}))), 0u)
        << "the window's picture, without the welcome message over it";

    // A screenshot that cannot be written: said, and the run fails.
    Program failing(KEY_ROWS_ROM);
    failing.start(server.name(), false, {"--frames", "5", "--screenshot=no/such/dir/shot.png"});
    ASSERT_TRUE(failing.exitsWithin(20s));
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(failing.err().rfind("korvalith: can't save the screenshot " +
                                      (failing.startDirectory / "no/such/dir/shot.png").string() + ": ",
                                  0),
              0u)
        << failing.err();
}

// At the monitor's prompt the machine does not run, but the window does:
// its picture stays the machine's and is painted again when it was
// covered, and the close box ends the program at once.
TEST_F(Window832, ThePromptKeepsTheWindowAlive) {
    Program program(KEY_ROWS_ROM);
    program.start(server.name(), false, {"--monitor"}, true);
    const Window w = programWindow(program);
    ASSERT_NE(w, None);
    ASSERT_TRUE(
        waitFor([&] { return program.out().find("\n\nMonitor: ? lists the commands") != std::string::npos; }, 5s))
        << "no prompt before the first instruction: " << program.out();
    program.type("g\n");
    XSetInputFocus(x, w, RevertToPointerRoot, CurrentTime);
    XSync(x, False);
    const std::vector<std::uint32_t> idle = keyRowsPicture(matrixRows({}));
    std::size_t wrong = 0;
    ASSERT_TRUE(waitFor([&] { return windowShows(w, idle, &wrong); }, 5s)) << wrong << " pixels differ";

    // Break (Ctrl + Pause), the key no desktop takes, breaks in; so does
    // Left Windows + D.
    key(XK_Control_L, true);
    key(XK_Pause, true);
    ASSERT_TRUE(
        waitFor([&] { return program.out().find("Stopped by Ctrl + Pause\nHALT MMU: ") != std::string::npos; }, 3s))
        << program.out();
    key(XK_Pause, false);
    key(XK_Control_L, false);
    program.type("g\n");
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

    // The bound is a hang guard: a loaded machine (the sanitizers' build under
    // a parallel suite) can take over a second to tear the window down.
    clickCloseBox(x, w);
    ASSERT_TRUE(program.exitsWithin(5s)) << "the close box did not end the program at the prompt";
    EXPECT_EQ(program.status, 0) << program.err();
    EXPECT_EQ(program.err(), "");
}

// While the machine waits at the prompt the window says so, in its title
// and over its picture, and both go as soon as it runs again.
TEST_F(Window832, ThePromptIsShownInTheWindow) {
    Program program(KEY_ROWS_ROM);
    program.start(server.name(), false, {"--monitor"}, true);
    const Window w = programWindow(program);
    ASSERT_NE(w, None);
    const std::string stoppedTitle = title + " - [Stopped at the monitor: see the terminal]";
    ASSERT_TRUE(waitFor([&] { return windowTitle(x, w) == stoppedTitle; }, 5s)) << windowTitle(x, w);
    // The window's first line goes after its few seconds, the prompt's stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(welcomeMessageMs + 500));
    EXPECT_TRUE(messageShows(w, 832, 601)) << "no message at the prompt";
    EXPECT_EQ(windowTitle(x, w), stoppedTitle);

    program.type("g\n");
    EXPECT_TRUE(waitFor([&] { return windowTitle(x, w) == title; }, 3s)) << windowTitle(x, w);
    const std::vector<std::uint32_t> idle = keyRowsPicture(matrixRows({}));
    std::size_t wrong = 0;
    EXPECT_TRUE(waitFor([&] { return windowShows(w, idle, &wrong, false, true); }, 3s))
        << "the prompt's message stayed: " << wrong << " pixels differ";
    clickCloseBox(x, w);
    ASSERT_TRUE(program.exitsWithin(5s));
    EXPECT_EQ(program.status, 0) << program.err();
}

// Without a terminal or --monitor, SIGTERM, Ctrl-C and every other signal
// that ends a process by default (closing the terminal the desktop entry
// opened sends SIGHUP) end the run in order: the window released, so the
// lock keys come back.
TEST_F(Window832, SignalsEndTheRunInOrder) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(signal);
        setCapsLock(true);
        Program program(KEY_ROWS_ROM);
        program.start(server.name());
        Window w = None;
        ASSERT_TRUE(waitFor(
            [&] {
                return (w = findWindow(x, "Korvalith v" KORVALITH_VERSION_TEXT " - ")) != None || !program.running();
            },
            10s))
            << program.err();
        ASSERT_NE(w, None) << program.err();
        XSetInputFocus(x, w, RevertToPointerRoot, CurrentTime);
        XSync(x, False);
        ASSERT_TRUE(waitFor([&] { return !capsLockOn(); }, 5s)) << "the keyboard was not captured";
        program.signal(signal);
        ASSERT_TRUE(program.exitsWithin(5s));
        EXPECT_EQ(program.status, 128 + signal) << program.err();
        EXPECT_TRUE(capsLockOn()) << "the host's Caps Lock was not given back";
    }
}

// A message over the picture is the window's only: the screenshot taken
// while it shows is the bare picture, and it goes after its time. The help
// comes and goes with its hot-key. At twice the client size the window
// shows the 1x client doubled, pixel for pixel, and the screenshot stays the
// picture at 1x.
TEST_F(Window832, MessagesHelpAndTwiceTheSize) {
    Program program(KEY_ROWS_ROM);
    const Window w = startWithTheKeyboard(program);
    ASSERT_NE(w, None);
    const std::vector<std::uint32_t> idle = keyRowsPicture(matrixRows({}));
    std::size_t wrong = 0;
    ASSERT_TRUE(waitFor([&] { return windowShows(w, idle, &wrong, false, true); }, 5s)) << wrong << " pixels differ";
    auto chord = [&](KeySym first, KeySym last) {
        key(first, true);
        key(last, true);
        key(last, false);
        key(first, false);
    };

    // The machine sees Left Shift, held for the screenshot.
    std::string before = program.out();
    chord(XK_Shift_L, XK_Print);
    ASSERT_TRUE(printed(program, before, "Saving ScreenShot_000.png\n")) << program.out().substr(before.size());
    EXPECT_TRUE(waitFor([&] { return messageShows(w, 832, 601); }, 3s)) << "no message in the window";
    const PngPicture shot = readPng(program.startDirectory / "ScreenShot_000.png");
    EXPECT_EQ(countDifferences(rgbPixels(shot), keyRowsPicture(matrixRows({0x2A}))), 0u)
        << "the message is in the screenshot";
    EXPECT_TRUE(waitFor([&] { return windowShows(w, idle, &wrong, false, true); }, 10s))
        << "the message did not go: " << wrong << " pixels differ";

    // The help, in the middle of the picture, and gone again.
    auto helpShows = [&] {
        const std::vector<std::uint32_t> pixels = windowPixels(x, w, 832, 601);
        std::size_t lit = 0;
        for (int y = 200; y < 400 && !pixels.empty(); ++y)
            for (int px = 200; px < 600; ++px)
                lit += pixels[std::size_t(y) * 832 + px] == 0xFFFFFF;
        return lit > 500;
    };
    chord(XK_Super_L, XK_h);
    EXPECT_TRUE(waitFor(helpShows, 3s)) << "no help in the window";
    chord(XK_Super_L, XK_h);
    EXPECT_TRUE(waitFor([&] { return windowShows(w, idle, &wrong, false, true); }, 3s))
        << "the help stayed: " << wrong << " pixels differ";

    // Twice the client: every pixel of the 1x client as a 2 x 2 square.
    key(XK_a, true);
    const std::vector<std::uint32_t> withA = keyRowsPicture(matrixRows({0x1E}));
    ASSERT_TRUE(waitFor([&] { return windowShows(w, withA, &wrong, false, true); }, 3s)) << wrong;
    XResizeWindow(x, w, 1664, 1202);
    XSync(x, False);
    ASSERT_TRUE(waitFor([&] { return windowSize(x, w) == std::make_pair(1664, 1202); }, 3s))
        << windowSize(x, w).first << " x " << windowSize(x, w).second;
    // The window is larger than the screen: its two halves are read with the
    // window moved so that each lies on it.
    const std::vector<std::uint32_t> doubled = scaledBy(clientOf(withA), 832, 601, 2);
    auto doubledShown = [&](int messageRows) {
        std::size_t bad = 0;
        struct Part {
            int windowX, windowY, left, top;
        };
        for (const Part part : {Part{0, 0, 0, 0}, Part{-384, -178, 384, 178}}) {
            XMoveWindow(x, w, part.windowX, part.windowY);
            XSync(x, False);
            std::this_thread::sleep_for(100ms); // a paint or two after the exposure
            bad += countDifferencesBesideMessages(windowRegion(x, w, part.left, part.top, 1280, 1024),
                                                  regionOf(doubled, 1664, part.left, part.top, 1280, 1024), 1280,
                                                  messageRows - part.top);
        }
        return bad;
    };
    EXPECT_TRUE(waitFor([&] { return (wrong = doubledShown(0)) == 0; }, 5s))
        << wrong << " pixels differ from the 1x client doubled";
    XMoveWindow(x, w, 0, 0);
    XSync(x, False);
    before = program.out();
    key(XK_Shift_L, true);
    key(XK_Print, true);
    ASSERT_TRUE(printed(program, before, "Saving ScreenShot_001.png\n")) << program.out().substr(before.size());
    key(XK_Print, false);
    key(XK_Shift_L, false);
    const PngPicture shot2x = readPng(program.startDirectory / "ScreenShot_001.png");
    EXPECT_EQ(shot2x.width, 832u) << "the screenshot is the picture at 1x";
    EXPECT_EQ(countDifferences(rgbPixels(shot2x), keyRowsPicture(matrixRows({0x1E, 0x2A}))), 0u);
    EXPECT_TRUE(waitFor([&] { return messageShows(w, 1280, 1024); }, 3s)) << "no message at 2x";
    EXPECT_EQ(doubledShown(messageAreaRows), 0u) << "the doubled picture beside the message";
    key(XK_a, false);
    closeNormally(program, w);
}

// A file dropped on the window as a file manager drops it (XDND, version
// 5): enter and position from a source window of the test's own, the drop,
// the selection answered with the file's URI, until the window says it has
// finished.
bool dropFile(Display* x, Window target, const std::string& path) {
    const auto atom = [&](const char* name) { return XInternAtom(x, name, False); };
    const Atom enter = atom("XdndEnter"), position = atom("XdndPosition"), status = atom("XdndStatus"),
               drop = atom("XdndDrop"), finished = atom("XdndFinished"), selection = atom("XdndSelection"),
               uriList = atom("text/uri-list"), copy = atom("XdndActionCopy");
    const Window source = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x, selection, source, CurrentTime);
    const auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.display = x;
        e.xclient.window = target;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(source);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(x, target, False, NoEventMask, &e);
        XFlush(x);
    };
    int rootX = 0, rootY = 0;
    Window child = None;
    XTranslateCoordinates(x, target, DefaultRootWindow(x), 400, 300, &rootX, &rootY, &child);
    send(enter, 5L << 24, long(uriList), 0, 0);
    send(position, 0, (long(rootX) << 16) | rootY, CurrentTime, long(copy));
    const std::string uris = "file://" + path + "\r\n";
    bool accepted = false, done = false, dropped = false;
    const Clock::time_point end = Clock::now() + 5s;
    while (!done && Clock::now() < end) {
        if (!XPending(x)) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        XEvent e;
        XNextEvent(x, &e);
        if (e.type == ClientMessage && Atom(e.xclient.message_type) == status && !dropped) {
            accepted = e.xclient.data.l[1] & 1;
            if (!accepted)
                break;
            send(drop, 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (e.type == SelectionRequest) {
            const XSelectionRequestEvent& request = e.xselectionrequest;
            XChangeProperty(x, request.requestor, request.property, uriList, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uris.data()), int(uris.size()));
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.property = request.property;
            reply.xselection.time = request.time;
            XSendEvent(x, request.requestor, False, NoEventMask, &reply);
            XFlush(x);
        } else if (e.type == ClientMessage && Atom(e.xclient.message_type) == finished) {
            done = true;
        }
    }
    XDestroyWindow(x, source);
    XSync(x, False);
    return done;
}

// The number after `prefix` in the text, or -1.
long numberAfter(const std::string& text, const std::string& prefix) {
    const size_t at = text.find(prefix);
    return at == std::string::npos ? -1 : std::stol(text.substr(at + prefix.size()));
}

// A session in the window on the demo firmware and disks, recorded: keys,
// the mouse trapped, moved and clicked and freed, a paste, a dropped disk,
// the rewind held, a screenshot. Replayed headless, the screenshot's frame
// gives the same picture, pixel for pixel, and the last frame the same
// state file, byte for byte.
TEST_F(Window832, ARecordedSessionReplaysHeadlessAsItRan) {
    Program program((std::string(DEMO_FILES_DIR) + "/PK11.rom").c_str());
    for (const char* disk : {"System.dsk", "Work.dsk"})
        fs::copy_file(std::string(DEMO_FILES_DIR) + "/" + disk, program.directory / disk);
    const fs::path other = program.startDirectory / "other disk.dsk";
    fs::copy_file(std::string(DEMO_FILES_DIR) + "/Work.dsk", other);
    const fs::path script = program.startDirectory / "session.txt";
    const fs::path windowState = program.startDirectory / "window.state";
    const Window w = startWithTheKeyboard(program, false, {"--record", "session.txt", "--save-state", "window.state"});
    ASSERT_NE(w, None);
    const auto tap = [&](KeySym sym) {
        key(sym, true);
        std::this_thread::sleep_for(60ms);
        key(sym, false);
        std::this_thread::sleep_for(60ms);
    };
    std::this_thread::sleep_for(500ms);
    tap(XK_a);
    key(XK_Shift_L, true);
    tap(XK_1);
    key(XK_Shift_L, false);
    // The mouse: a click in the window traps it; moved, clicked, freed by
    // the middle button.
    int left = 0, top = 0;
    Window child = None;
    XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &left, &top, &child);
    XTestFakeMotionEvent(x, -1, left + 400, top + 300, CurrentTime);
    XSync(x, False);
    std::this_thread::sleep_for(100ms);
    button(1);
    ASSERT_TRUE(waitFor([&] { return windowTitle(x, w) == trappedTitle; }, 3s)) << windowTitle(x, w);
    for (int i = 0; i < 6; ++i) {
        XTestFakeRelativeMotionEvent(x, 7, -3, CurrentTime);
        XSync(x, False);
        std::this_thread::sleep_for(40ms);
    }
    // Held for some frames, as a hand holds them: the frames look at the
    // last packet.
    const auto hold = [&](unsigned which, bool down) {
        XTestFakeButtonEvent(x, which, down ? True : False, CurrentTime);
        XSync(x, False);
    };
    hold(1, true);
    std::this_thread::sleep_for(100ms);
    hold(1, false);
    std::this_thread::sleep_for(100ms);
    hold(2, true);
    ASSERT_TRUE(waitFor([&] { return windowTitle(x, w) == title; }, 3s)) << windowTitle(x, w);
    hold(2, false);
    // A paste, a drop, the rewind, a key, a screenshot.
    ASSERT_EQ(runClient(server.name(), {XCLIP_PROGRAM, "-selection", "clipboard"}, "HI\n"), 0);
    key(XK_Super_L, true);
    tap(XK_v);
    key(XK_Super_L, false);
    ASSERT_TRUE(waitFor([&] { return program.out().find("Paste: 3 characters") != std::string::npos; }, 3s));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(dropFile(x, w, fs::absolute(other).string()));
    ASSERT_TRUE(waitFor([&] { return program.out().find("other disk.dsk") != std::string::npos; }, 3s))
        << program.out();
    std::this_thread::sleep_for(200ms);
    key(XK_Super_L, true);
    key(XK_BackSpace, true);
    std::this_thread::sleep_for(400ms);
    key(XK_BackSpace, false);
    key(XK_Super_L, false);
    std::this_thread::sleep_for(200ms);
    tap(XK_b);
    key(XK_Shift_L, true);
    tap(XK_Print);
    key(XK_Shift_L, false);
    ASSERT_TRUE(waitFor([&] { return fs::exists(program.startDirectory / "ScreenShot_000.png"); }, 3s))
        << program.out();
    std::this_thread::sleep_for(300ms);
    closeNormally(program, w);

    const std::string recorded = readAll(script);
    for (const char* line : {" key down 0x1E", " key down 0x2A", " mouse trap", " mouse move ", " mouse down left",
                             " mouse down middle", " type \"HI\\n\"", " drop ", " key down 0x0E"})
        EXPECT_NE(recorded.find(line), std::string::npos) << line << " is not in\n" << recorded;
    const long frames = numberAfter(recorded, "# The session ended after frame ");
    const long pictureFrame = numberAfter(recorded, "shows the picture of frame ");
    ASSERT_GT(frames, 0) << recorded;
    ASSERT_GT(pictureFrame, 0) << recorded;

    const std::string binary = (program.directory / "korvalith").string();
    const fs::path replayShot = program.startDirectory / "replay.png";
    const fs::path replayState = program.startDirectory / "replay.state";
    ASSERT_EQ(runClient(server.name(), {binary, "--headless", "--input", script.string(), "--frames",
                                        std::to_string(pictureFrame), "--screenshot", replayShot.string()}),
              0);
    EXPECT_EQ(pictureDifference(readPng(replayShot), readPng(program.startDirectory / "ScreenShot_000.png")), "");
    ASSERT_EQ(runClient(server.name(), {binary, "--headless", "--input", script.string(), "--frames",
                                        std::to_string(frames), "--save-state", replayState.string()}),
              0);
    const std::string windowBytes = readAll(windowState), replayBytes = readAll(replayState);
    EXPECT_GT(windowBytes.size(), 64u);
    EXPECT_TRUE(windowBytes == replayBytes) << "the replay's state differs from the window's";
}

// A window manager of the test's own on the private server (openbox),
// running until the test ends.
struct WindowManager {
    pid_t pid = -1;
    explicit WindowManager(const std::string& display, Display* x) {
        pid = fork();
        if (pid == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execl(OPENBOX_PROGRAM, "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
        waitFor(
            [&] {
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                const bool found = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type,
                                                      &format, &count, &after, &data) == Success &&
                                   count == 1;
                if (data)
                    XFree(data);
                return found;
            },
            10s);
    }
    ~WindowManager() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The window's client below a window manager's frame: found by its title
// among the frames' children.
Window findManagedWindow(Display* x, const std::string& prefix) {
    std::function<Window(Window, int)> search = [&](Window parent, int depth) -> Window {
        Window root = None, up = None, *children = nullptr, found = None;
        unsigned int count = 0;
        if (!XQueryTree(x, parent, &root, &up, &children, &count))
            return None;
        for (unsigned int i = 0; i < count && found == None; ++i) {
            if (windowTitle(x, children[i]).rfind(prefix, 0) == 0)
                found = children[i];
            else if (depth > 0)
                found = search(children[i], depth - 1);
        }
        if (children)
            XFree(children);
        return found;
    };
    return search(DefaultRootWindow(x), 3);
}

// Under a window manager: full screen covers the 1280 x 1024 screen with the
// picture at 1x in the middle, then, by the fill rule, as wide as the
// screen with its scanlines kept; leaving it, the window is back where it
// was, at its size.
TEST_F(Window832, FullScreenByEachRuleAndBack) {
    const WindowManager manager(server.name(), x);
    setCapsLock(false);
    Program program(KEY_ROWS_ROM);
    program.start(server.name());
    Window w = None;
    ASSERT_TRUE(waitFor(
        [&] {
            w = findManagedWindow(x, "Korvalith v" KORVALITH_VERSION_TEXT " - ");
            return (w != None && windowSize(x, w) == std::make_pair(832, 601)) || !program.running();
        },
        10s))
        << "no window; stderr: " << program.err();
    XSetInputFocus(x, w, RevertToPointerRoot, CurrentTime);
    XSync(x, False);
    auto placeOf = [&] {
        int left = 0, top = 0;
        Window child = None;
        XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &left, &top, &child);
        return std::make_pair(left, top);
    };
    // Some keys held, so that the picture has lit blocks to find.
    const std::vector<KeySym> held = {XK_a, XK_1, XK_space, XK_F1};
    const Rows rows = matrixRows({0x1E, 0x02, 0x39, 0x3B});
    for (KeySym s : held)
        key(s, true);
    const std::vector<std::uint32_t> picture = keyRowsPicture(rows);
    std::size_t wrong = 0;
    ASSERT_TRUE(waitFor([&] { return windowShows(w, picture, &wrong, false, true); }, 5s)) << wrong;
    std::this_thread::sleep_for(300ms); // the manager's placing settles
    const std::pair<int, int> place = placeOf();

    auto chord = [&](KeySym last) {
        key(XK_Super_L, true);
        key(last, true);
        key(last, false);
        key(XK_Super_L, false);
    };
    chord(XK_f);
    ASSERT_TRUE(waitFor([&] { return windowSize(x, w) == std::make_pair(1280, 1024); }, 5s))
        << windowSize(x, w).first << " x " << windowSize(x, w).second;
    std::vector<std::uint32_t> screen(1280 * 1024, 0);
    for (int y = 0; y < 600; ++y)
        std::copy_n(picture.begin() + std::ptrdiff_t(y) * 832, 832,
                    screen.begin() + std::ptrdiff_t(y + 213) * 1280 + 224);
    EXPECT_TRUE(waitFor([&] { return (wrong = countDifferences(windowPixels(x, w, 1280, 1024), screen)) == 0; }, 3s))
        << wrong << " pixels differ from the picture at 1x in the middle of the screen";

    // Fill: 1280 x 923 from row 52 (the centre one row low, as at 1x). Each
    // block of a lit bit holds lit rows and black rows between them; an
    // unlit one is black; the rows above and below are black.
    chord(XK_z);
    const int top = 52, height = 923;
    const std::uint32_t white = colourOfCode(0177777);
    auto filled = [&](std::string& why) {
        const std::vector<std::uint32_t> pixels = windowPixels(x, w, 1280, 1024);
        if (pixels.empty())
            return false;
        for (int y = top + height; y < 1024; ++y)
            for (int px = 0; px < 1280; ++px)
                if (pixels[std::size_t(y) * 1280 + px] != 0) {
                    why = "row " + std::to_string(y) + " below the picture is not black";
                    return false;
                }
        for (int band = 0; band < keyMatrixRows; ++band)
            for (int bit = 0; bit < 8; ++bit) {
                const int column = (16 + 96 * bit + 48) * 1280 / 832;
                int lit = 0, dark = 0;
                for (int sy = 64 * band + 4; sy < 64 * band + 60; ++sy) {
                    const int y = top + sy * height / 600;
                    (pixels[std::size_t(y) * 1280 + column] == white ? lit : dark) += 1;
                }
                const bool on = rows[std::size_t(band)] >> bit & 1;
                if (on ? (lit == 0 || dark == 0) : lit != 0) {
                    why = "band " + std::to_string(band) + ", bit " + std::to_string(bit) + ": " + std::to_string(lit) +
                          " lit rows, " + std::to_string(dark) + " dark";
                    return false;
                }
            }
        return true;
    };
    std::string why;
    EXPECT_TRUE(waitFor([&] { return filled(why); }, 3s)) << why;

    chord(XK_f);
    EXPECT_TRUE(waitFor([&] { return windowSize(x, w) == std::make_pair(832, 601); }, 5s))
        << windowSize(x, w).first << " x " << windowSize(x, w).second;
    EXPECT_TRUE(waitFor([&] { return placeOf() == place; }, 3s))
        << "the window is at " << placeOf().first << ", " << placeOf().second << ", not at " << place.first << ", "
        << place.second;
    for (KeySym s : held)
        key(s, false);
    program.environment.clear();
    program.signal(SIGTERM);
    EXPECT_TRUE(program.exitsWithin(5s));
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
        {"no ROM, on a bare X server", true, false, "File PK11.rom not found!"}, // and the folders looked in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program(c.rom ? KEY_ROWS_ROM : nullptr);
        program.start(c.display ? server.name() : "");
        ASSERT_TRUE(program.exitsWithin(10s)) << "still running after 10 s (waiting on a message box?)";
        EXPECT_EQ(program.status, 1);
        std::string error = c.error;
        if (!c.rom)
            error += "\nLooked for it in these folders, in this order:\n  " + program.directory.string() + "\n  " +
                     (program.directory / "data" / "korvalith").string() + "\n  " +
                     (program.directory.parent_path() / "share" / "korvalith").string() + "\n" +
                     "Where a real PK11.rom goes:\n"
                     "  in a build tree, beside the program in place of the demo ROM (the build keeps it):\n    " +
                     (program.directory / "PK11.rom").string() +
                     "\n  for an installed copy, in the user's data folder:\n    " +
                     (program.directory / "data" / "korvalith").string() + "\n--rom FILE names another.";
        EXPECT_EQ(program.err(), std::string("System Error!\n") + error + "\n");
        EXPECT_EQ(program.out().rfind("Korvalith " KORVALITH_VERSION_TEXT " (PK-11/16)\n", 0), 0u) << program.out();
    }
}

} // namespace

} // namespace korvalith
