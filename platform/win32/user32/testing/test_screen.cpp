/*
 * Starts a private Xvfb for the test process, puts the window manager's display on it, then drives
 * and inspects X windows from outside. TestScreen::Open comes first: Start sets DISPLAY, which
 * RunTool's children inherit and XOpenDisplay(nullptr) reads. Input helpers chain xdotool commands
 * behind MoveTo and hand them to RunTool; screenshots pass xwd's bytes from RunTool to ReadXwd.
 * Input reaches the windows once their thread handles its messages, so that thread waits with
 * PumpUntil. PopupHand works from a second thread, where the OpenPopup and XScreenshotShowing
 * polls sleep instead of pumping.
 */
#include "platform/win32/user32/testing/test_screen.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "platform/win32/user32/display.h"
#include "platform/win32/user32/display_reset.h"
#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/window.h"

// Given to posix_spawn as it stands at that moment, so tools spawned after Start see the DISPLAY
// it set.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kXvfb = "/usr/bin/Xvfb";
// The window manager's screen, so that windows centre as they do without a display.
constexpr const char* kScreenGeometry = "1920x1080x24";

// args[0] must be a full path, since posix_spawn does not search PATH. The argv pointers borrow
// the strings of args, which outlive the call, and the list must end with a null pointer.
bool Spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions, pid_t* pid)
{
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return posix_spawn(pid, argv[0], actions, nullptr, argv.data(), environ) == 0;
}

// Reads what the pipes give until they close or the deadline passes; false on the deadline.
bool ReadUntilClosed(int out, int err, std::string* output, std::string* error, Clock::time_point deadline)
{
    // Both pipes are watched together: a tool that fills one while this waits on the other would
    // stall.
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        if (poll(fds, 2, static_cast<int>(left)) < 0) return false;
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read too, because bytes may still be in the pipe; the end is taken from
            // read giving 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                // poll skips negative descriptors, so a closed pipe no longer wakes the loop.
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? output : error)->append(buffer, static_cast<size_t>(got));
        }
    }
    return true;
}

std::string Number(long value) { return std::to_string(value); }

// xdotool's pointer moves are relative to the window's place on the screen.
std::vector<std::string> MoveTo(XWindowId window, int x, int y)
{
    // Returned as the head of an xdotool command line: callers append further commands, and one
    // xdotool process then runs them in order after the move.
    return {"mousemove", "--window", Number(static_cast<long>(window)), Number(x), Number(y)};
}

bool Xdotool(std::vector<std::string> args)
{
    args.insert(args.begin(), "/usr/bin/xdotool");
    return RunTool(args).status == 0;
}

// Reads a big-endian value: bytes 00 00 00 64 (hex) give 100. The caller must have checked that
// offset + 4 lies within data. The unsigned view keeps bytes of 0x80 and above from being
// sign-extended.
std::uint32_t Big32(const std::string& data, size_t offset)
{
    const auto* b = reinterpret_cast<const unsigned char*>(data.data() + offset);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

// How far the mask's lowest set bit is from bit 0: 0x00FF0000 gives 16. A zero mask gives 0
// instead of looping for ever.
int ShiftOf(std::uint32_t mask)
{
    int shift = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// The mask's value scaled to 8 bits.
std::uint32_t Channel(std::uint32_t pixel, std::uint32_t mask)
{
    if (!mask) return 0;
    const std::uint32_t field = mask >> ShiftOf(mask);
    const std::uint32_t value = (pixel >> ShiftOf(mask)) & field;
    // A narrower field is stretched so that its maximum becomes 255: with mask 0xF800 the field is
    // 0x1F, so 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
    return field == 0xFF ? value : value * 255 / field;
}

}  // namespace

// The first call starts the server, and a failure there is remembered: later calls give the same
// reason at once instead of waiting for Xvfb again. Once a screen exists it is returned as is if
// the display is on this thread, otherwise Show puts the display up again. A failure of that later
// Show is not remembered, so the next call tries again.
TestScreen* TestScreen::Open(std::string* error)
{
    static std::unique_ptr<TestScreen> screen;
    static std::string failure;
    if (screen) return DisplayOnThisThread() || screen->Show(error) ? screen.get() : nullptr;
    if (!failure.empty()) {
        *error = failure;
        return nullptr;
    }
    // Kept apart until Start succeeds, so that after a failure its destructor stops whatever
    // server was already running.
    auto fresh = std::unique_ptr<TestScreen>(new TestScreen);
    if (!fresh->Start(&failure)) {
        *error = failure;
        return nullptr;
    }
    screen = std::move(fresh);
    return screen.get();
}

bool TestScreen::Start(std::string* error)
{
    if (access(kXvfb, X_OK) != 0) {
        *error = std::string(kXvfb) + " is missing: the screen tests need Xvfb (scripts/setup installs the xvfb package)";
        return false;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        *error = "no pipe for Xvfb's display number";
        return false;
    }
    // Just the read end is closed on exec. The write end must stay open in Xvfb under the same
    // number, since that number is what -displayfd is given.
    fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Xvfb takes the first display number that is free and writes it to the descriptor: tests running side
    // by side never share a screen.
    pid_t pid = -1;
    const bool spawned = Spawn({kXvfb, "-displayfd", Number(pipeFds[1]), "-screen", "0", kScreenGeometry, "-nolisten", "tcp", "-noreset"},
                               &actions, &pid);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, an Xvfb that dies early ends the pipe and the read below
    // fails at once, instead of waiting out the 20 seconds.
    close(pipeFds[1]);
    if (!spawned) {
        close(pipeFds[0]);
        *error = "Xvfb did not start";
        return false;
    }
    // Stored before the first wait, so the destructor ends the server whichever later step fails.
    pid_ = pid;
    // Xvfb writes the number and a new line once it listens, and keeps the descriptor open.
    std::string number;
    const auto deadline = Clock::now() + 20s;
    pollfd fd{pipeFds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        char c = 0;
        // One byte at a time, each after a poll, so that read does not block past the deadline.
        // The floor of 1 ms matters because a negative timeout would make poll wait without limit.
        if (poll(&fd, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0 || read(pipeFds[0], &c, 1) != 1) break;
        number += c;
    }
    close(pipeFds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    // Digits alone are accepted, and an early end of the pipe or a timeout with nothing read lands
    // here as well. The text "99" and a new line becomes display ":99".
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        *error = "Xvfb gave no display number within 20 seconds";
        return false;
    }
    display_ = ":" + number;
    // Set before Show, because the display is started from this environment. SDL is held to X11,
    // so a desktop session the tests run in is not used.
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    return Show(error);
}

// The order matters: the earlier choice is dropped, SDL is chosen, then the display starts. The
// first step to fail ends the chain.
bool TestScreen::Show(std::string* error)
{
    // The process may have gone headless in a test before this one.
    return ResetDisplay(error) && ChooseDisplay("sdl", error) && StartDisplay(error);
}

void TestScreen::Close()
{
    // The display goes down before the reset to headless. The reset's error text is dropped, as
    // this has no way to return it.
    ShutDownDisplay();
    std::string ignored;
    ResetDisplay(&ignored);
}

TestScreen::~TestScreen()
{
    // The display's connection must close while the server still runs: by default Xlib ends the
    // whole process when its server goes away.
    ShutDownDisplay();
    // pid_ is -1 until a server was spawned, and kill with -1 would signal every process this user
    // may signal. The waitpid afterwards keeps the ended server from staying behind as a zombie.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

// Spawns the tool with its output and error on two pipes, reads both until they close, then
// collects the exit status. A status of 0 thus means that the output was also read to its end. If
// a pipe or the spawn fails, the returned run keeps its status of -1.
ToolRun RunTool(const std::vector<std::string>& args, std::chrono::milliseconds limit)
{
    ToolRun run;
    int out[2];
    int err[2];
    if (pipe(out) != 0) return run;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    fcntl(out[0], F_SETFD, FD_CLOEXEC);
    fcntl(err[0], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order: the pipe ends are first copied onto 1 and 2,
    // then the originals are closed. Input comes from /dev/null, so a tool that reads it gets the
    // end of file.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addclose(&actions, err[1]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const bool spawned = Spawn(args, &actions, &pid);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go before the reading starts, or the pipes would never report
    // their end.
    close(out[1]);
    close(err[1]);
    // Read before waitpid: a picture is larger than a pipe holds, so the tool would block in its
    // write and not exit.
    const bool finished = spawned && ReadUntilClosed(out[0], err[0], &run.output, &run.error, Clock::now() + limit);
    close(out[0]);
    close(err[0]);
    // Without a child pid is still -1, and waitpid would then wait for any child, the long-running
    // Xvfb among them.
    if (!spawned) return run;
    if (!finished) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (finished && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

// Searches, and after each miss handles this thread's messages for 50 ms before looking at the
// deadline. A limit of 0 therefore still makes one search. The title "Save (1)" becomes the
// pattern "^Save \(1\)$", whose anchors keep out longer names that contain it.
std::optional<XWindowId> FindXWindow(const std::string& title, std::chrono::milliseconds limit)
{
    // xdotool matches a pattern: the title's own characters are escaped.
    std::string pattern = "^";
    for (char c : title) {
        if (std::strchr(".[]()*+?{}|^$\\", c)) pattern += '\\';
        pattern += c;
    }
    pattern += "$";
    const auto deadline = Clock::now() + limit;
    do {
        const ToolRun run = RunTool({"/usr/bin/xdotool", "search", "--name", pattern});
        std::istringstream lines(run.output);
        unsigned long id = 0;
        // xdotool prints one decimal id a line; reading one number takes the first match.
        if (run.status == 0 && lines >> id) return id;
    } while (PumpUntil([] { return false; }, 50ms), Clock::now() < deadline);
    return std::nullopt;
}

bool XWindowGone(const std::string& title, std::chrono::milliseconds limit)
{
    // A limit of 0 makes each look a single search, leaving the overall time to the outer
    // PumpUntil.
    return PumpUntil([&] { return !FindXWindow(title, 0ms); }, limit);
}

std::optional<XWindowPlace> XWindowGeometry(XWindowId window)
{
    const ToolRun run = RunTool({"/usr/bin/xdotool", "getwindowgeometry", "--shell", Number(static_cast<long>(window))});
    if (run.status != 0) return std::nullopt;
    XWindowPlace g;
    int found = 0;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        // Lines have the form KEY=value, such as "X=12". Other keys are skipped, and a place
        // counts only when the four wanted values were found.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") g.x = value, ++found;
        else if (key == "Y") g.y = value, ++found;
        else if (key == "WIDTH") g.width = value, ++found;
        else if (key == "HEIGHT") g.height = value, ++found;
    }
    if (found != 4) return std::nullopt;
    return g;
}

std::optional<std::string> XWindowName(XWindowId window)
{
    const ToolRun run = RunTool({"/usr/bin/xdotool", "getwindowname", Number(static_cast<long>(window))});
    if (run.status != 0) return std::nullopt;
    std::string name = run.output;
    // Takes off the one new line that xdotool adds, and leaves the rest of the name alone.
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

bool XClick(XWindowId window, int x, int y, int button)
{
    auto args = MoveTo(window, x, y);
    args.insert(args.end(), {"click", Number(button)});
    return Xdotool(args);
}

bool XDoubleClick(XWindowId window, int x, int y)
{
    auto args = MoveTo(window, x, y);
    args.insert(args.end(), {"click", "--repeat", "2", "--delay", "40", "1"});
    return Xdotool(args);
}

// Presses at from, moves in equal steps and releases at to, in one xdotool run. From x 10 to 50 in
// 4 steps gives 20, 30, 40, 50. Multiplying before dividing makes the last step land exactly on
// to. With steps 0 the button is pressed and released at from.
bool XDrag(XWindowId window, POINT from, POINT to, int steps)
{
    auto args = MoveTo(window, from.x, from.y);
    args.insert(args.end(), {"mousedown", "1"});
    for (int i = 1; i <= steps; ++i) {
        const auto step = MoveTo(window, from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
        args.insert(args.end(), step.begin(), step.end());
    }
    args.insert(args.end(), {"mouseup", "1"});
    return Xdotool(args);
}

bool XWheel(XWindowId window, int x, int y, int notches)
{
    // No notches is a success with nothing sent. A value of -3 clicks button 5 three times.
    if (notches == 0) return true;
    auto args = MoveTo(window, x, y);
    // X gives the wheel as buttons: 4 away from the user, 5 towards.
    args.insert(args.end(), {"click", "--repeat", Number(std::abs(notches)), "--delay", "20", notches > 0 ? "4" : "5"});
    return Xdotool(args);
}

bool XKey(XWindowId window, const std::string& key)
{
    // The focus change is a run of its own and --sync waits for it, so the key is not sent if it
    // failed or before it took hold.
    return Xdotool({"windowfocus", "--sync", Number(static_cast<long>(window))}) && Xdotool({"key", key});
}

namespace {

// An X error (a window that is gone) fails the request instead of ending the test program.
int g_xErrors = 0;
int CountXError(Display*, XErrorEvent*)
{
    ++g_xErrors;
    return 0;
}

}  // namespace

// Sends the message over a connection of its own, apart from the one the display uses. True means
// that the server accepted the event, not that the window has closed; XWindowGone waits for that.
bool XCloseButton(XWindowId window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    // The handler is shared by the whole process, so the former one is put back before returning.
    const auto previous = XSetErrorHandler(CountXError);
    g_xErrors = 0;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    // Errors come back later than the request. This round trip brings in one such as BadWindow
    // before g_xErrors is read.
    XSync(display, False);
    XCloseDisplay(display);
    XSetErrorHandler(previous);
    return sent != 0 && g_xErrors == 0;
}

// Checks the header, finds the rows behind the header and the colour table, and turns each pixel
// into 0x00RRGGBB. The header's numbers are big-endian whatever the pixels' byte order is, which
// byteOrder gives separately.
std::optional<XPicture> ReadXwd(const std::string& file)
{
    constexpr size_t kHeaderFields = 25;
    // 25 fields of 4 bytes make 100 bytes, which covers the fixed offsets read below.
    if (file.size() < kHeaderFields * 4) return std::nullopt;
    const std::uint32_t headerSize = Big32(file, 0);
    const std::uint32_t version = Big32(file, 4);
    const std::uint32_t format = Big32(file, 8);
    const std::uint32_t width = Big32(file, 16);
    const std::uint32_t height = Big32(file, 20);
    const std::uint32_t byteOrder = Big32(file, 28);
    const std::uint32_t bitsPerPixel = Big32(file, 44);
    const std::uint32_t bytesPerLine = Big32(file, 48);
    const std::uint32_t visualClass = Big32(file, 52);
    const std::uint32_t masks[3] = {Big32(file, 56), Big32(file, 60), Big32(file, 64)};
    const std::uint32_t colours = Big32(file, 76);
    constexpr std::uint32_t kZPixmap = 2;
    constexpr std::uint32_t kTrueColor = 4;
    constexpr std::uint32_t kDirectColor = 5;
    if (version != 7 || format != kZPixmap || (visualClass != kTrueColor && visualClass != kDirectColor) ||
        (bitsPerPixel != 32 && bitsPerPixel != 24) ||
        width == 0 || height == 0 || width > 16384 || height > 16384 || bytesPerLine < width * (bitsPerPixel / 8))
        return std::nullopt;
    // Each colour entry takes 12 bytes. A header of 104 bytes with 256 colours puts the rows at
    // 104 + 3072 = 3176; two lines of 40 bytes then need a file of at least 3256. The sums are
    // made in size_t so that they do not wrap at 32 bits.
    const size_t data = static_cast<size_t>(headerSize) + static_cast<size_t>(colours) * 12;
    if (headerSize < kHeaderFields * 4 || data + static_cast<size_t>(bytesPerLine) * height > file.size()) return std::nullopt;
    // A direct-colour window's channels index the colour table, one table a channel.
    std::vector<std::uint32_t> tables[3];
    if (visualClass == kDirectColor) {
        // One slot for each value the channel's field can take, 256 for an 8-bit mask. Slots that
        // no entry names stay 0.
        for (int c = 0; c < 3; ++c) tables[c].assign((masks[c] >> ShiftOf(masks[c])) + 1, 0);
        for (std::uint32_t i = 0; i < colours; ++i) {
            const size_t entry = headerSize + static_cast<size_t>(i) * 12;
            const std::uint32_t pixel = Big32(file, entry);
            // An entry holds the 4-byte pixel value, then red, green and blue of 16 bits each, so
            // the high bytes wanted here are 4, 6 and 8 of the entry.
            const auto* rgb = reinterpret_cast<const unsigned char*>(file.data() + entry + 4);
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t index = (pixel & masks[c]) >> ShiftOf(masks[c]);
                if (index < tables[c].size()) tables[c][index] = rgb[c * 2];  // the high byte of the 16-bit value
            }
        }
    }
    XPicture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels.resize(static_cast<size_t>(width) * height);
    // A 24-bit picture whose lines hold four bytes a pixel is padded to 32 bits (xwd writes the root so).
    const size_t bytes = bitsPerPixel == 24 && bytesPerLine >= width * 4 ? 4 : bitsPerPixel / 8;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(file.data() + data + static_cast<size_t>(y) * bytesPerLine + x * bytes);
            std::uint32_t pixel = 0;
            // The padding byte is left out. With the most significant byte first, 00 12 34 56 is
            // read from its end and gives 0x123456; with the least significant first, the fourth
            // byte is the one skipped.
            for (size_t i = 0; i < std::min<size_t>(bytes, bitsPerPixel / 8); ++i)
                pixel |= std::uint32_t{p[byteOrder == 0 ? i : bytes - 1 - i]} << (8 * i);  // 0: least significant byte first
            std::uint32_t rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = visualClass == kDirectColor ? tables[c][(pixel & masks[c]) >> ShiftOf(masks[c])] : Channel(pixel, masks[c]);
            picture.pixels[static_cast<size_t>(y) * width + x] = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
        }
    return picture;
}

std::optional<XPicture> XScreenshot(XWindowId window, std::string* error)
{
    // Without an output file named, xwd writes the picture to its standard output, which RunTool
    // keeps with its zero bytes.
    const ToolRun run = RunTool({"/usr/bin/xwd", "-silent", "-id", Number(static_cast<long>(window))});
    if (run.status != 0) {
        if (error) *error = "xwd failed: " + run.error;
        return std::nullopt;
    }
    auto picture = ReadXwd(run.output);
    if (!picture && error) {
        *error = "xwd wrote nothing this reads (" + std::to_string(run.output.size()) + " bytes)";
    }
    return picture;
}

// done() is asked after the messages are handled, and at least once even with a limit of 0. Each
// wait is cut to 20 ms, so a condition that wakes no queue, such as a window found by an outside
// tool, is still looked at regularly.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        PumpPendingMessages();
        if (done()) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        MsgWaitForInput(static_cast<DWORD>(std::min<long long>(left, 20)));
    }
}

// The lambda uses done_ and worked_, which are declared before thread_ and so exist when the
// thread starts. After the work it waits up to 1500 * 20 ms = 30 seconds for Done, and only then
// posts the keys that end the popup.
PopupHand::PopupHand(HWND owner, std::function<bool()> work)
    : thread_([this, owner, work = std::move(work)] {
          worked_ = work();
          for (int i = 0; i < 1500 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          if (done_) return;
          for (UINT key : {VK_ESCAPE, VK_RETURN}) PostMessageW(owner, WM_KEYDOWN, key, 1);
      })
{
}

PopupHand::~PopupHand() { Done(); }

// Waits for the work to return, so the result is final. It may be called again, as the destructor
// does: the second call finds nothing to join and gives the same answer. A thread still joinable
// at its destruction would end the program.
bool PopupHand::Done()
{
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return worked_;
}

namespace {

// Looks up to 1000 times, 20 ms apart, thus about 20 seconds. Just the last record counts: while
// it is not open the search goes on, even if an earlier one is. It handles no messages, so the
// popup's thread must be another one.
template <typename Record>
std::optional<Record> OpenPopup(ULONGLONG since, std::vector<Record> (*take)(ULONGLONG))
{
    for (int i = 0; i < 1000; ++i) {
        const auto records = take(since);
        if (!records.empty() && records.back().open) return records.back();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

}  // namespace

std::optional<TrackedMenuRecord> OpenMenu(ULONGLONG since) { return OpenPopup(since, RecentTrackedMenus); }
std::optional<MessageBoxRecord> OpenMessageBox(ULONGLONG since) { return OpenPopup(since, RecentMessageBoxes); }

// Tries at least once, and treats a failed screenshot like a wrong colour, since the window may
// not be drawn yet. The point is checked against the picture first because At does no range check.
// A colour with bits above 0xFFFFFF would not match.
std::optional<XPicture> XScreenshotShowing(XWindowId window, POINT at, std::uint32_t colour, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        std::string why;
        auto shot = XScreenshot(window, &why);
        if (shot && at.x >= 0 && at.y >= 0 && at.x < shot->width && at.y < shot->height && (shot->At(at.x, at.y) & 0xFFFFFF) == colour)
            return shot;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

POINT CentreInWindow(HWND window, const RECT& screen)
{
    RECT place{};
    GetWindowRect(window, &place);
    // The result suits XClick and XDrag, whose points are relative to the window. A rectangle from
    // 100 to 140 in a window whose left edge is at 50 gives x = 120 - 50 = 70.
    return POINT{(screen.left + screen.right) / 2 - place.left, (screen.top + screen.bottom) / 2 - place.top};
}
