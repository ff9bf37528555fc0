// mirel-run-driver: drives the client that ./run started on an X display
// through XTest, stage by stage, for scripts/run-check.sh:
//
//     mirel-run-driver --standin-log FILE --client-log FILE --steps FILE --out DIR [--standin-url URL]
//                      [--client-exe FILE] [--server-pid PID] [--goals] [--clock-offset SECONDS]
//
// Stages: the first menu drawn (not all black); each step of the step file;
// the client's CPU over 10 s on the menu the steps end on (or where an "idle"
// step stands), once its requests are over, and its resident memory after the
// steps (the process whose program is FILE, from /proc; --goals fails above
// 5 % of one core and 230 MB); the CPU where "idle" and "cpu" steps with a
// name stand, each with its own goal, the X server's share (the process PID)
// printed beside it; F5 draws
// again; closing the window (asked by WM_DELETE_WINDOW, or destroyed as a
// window manager's kill does after a "close destroy" line). A failing stage prints its name, keeps
// its capture (DIR/<stage>.ppm) and the driver exits with 1. The step file has
// one step a line ('#' starts a comment):
//
//     <keysym name> <request text or -> <x> <y> <w> <h>
//         <#rrggbb | !#rrggbb | ~#rrggbb | =#rrggbb | ^#rrggbb@Y | v#rrggbb@Y | varied | changing> [play | open]
//
// The key is pressed ("Down*30": thirty times, then the checks; Shift_L
// presses nothing and only looks again; "Click@X,Y" moves the pointer to the
// screen point and clicks the left button there; "Type:TEXT" types the
// printable ASCII text, one key a character), each press at a viewer's pace: at
// least 250 ms after the previous one, as the client warns of presses closer
// than 150 ms; the stand-in's request log must then gain a line holding
// the request text; the region (screen pixels) must show the marker colour in
// its centre (with '!': any other colour there; with '~': at least half the
// region within 40 of it in each channel, as a moving video's; with '=': that
// colour in every pixel, nothing drawn over it; with '^' and "@Y": the colour
// fills the region's rows from its top down to an edge whose first row below
// lies within 3 of screen row Y, a row holding the colour when at least half
// its pixels lie within 40 of it in each channel; with 'v': the same run from
// the region's bottom up, its top row within 3 of Y: where a known row of a
// video lands), not be one colour, or change (a capture differs from the first).
// A "play" step starts a channel: the time from the key to the first capture
// of the region that differs from the one before the key and is not one colour
// (a player screen still without its picture shows one colour there) is the
// channel switch time (the region should be the video's own area). An "open" step
// opens a screen: the time from the key to its region check holding is its
// opening time (--goals fails above 300 ms).
//
// Lines of other kinds press no key:
//
//     standin <control route> [name=value ...]   POST to the stand-in's "standin/<route>" (--standin-url);
//                                                it must answer 200
//     refusals on | off                          the steps' own requests are refused from
//                                                here (a fault window, as a "standin" switch)
//     wait <ms>                                  waits that long
//     clock <HH:MM:SS>                           waits until the client's clock (the real one
//                                                moved by --clock-offset) reads that UTC time,
//                                                at most 10 minutes; fails when it passed it
//     window <w> <h>                             moves the client's window to the screen's
//                                                top-left corner and makes it w x h pixels
//                                                (a 4:3 window on the 16:9 screen), then
//                                                waits until its render window fits in and
//                                                1 s more for the frame drawn there
//     workarea <x> <y> <w> <h> | none            sets (removes) the desktop's work area on the root
//                                                window (_NET_WORKAREA), as a window manager with
//                                                a panel does
//     log <text>                                 the client log has gained a line holding the text
//     request <text>                             the stand-in's request log has gained a line holding it
//     log !<text>, request !<text>               no such line was written (checked at once: a wait goes first)
//                                                (in these texts "{%d.%m.%Y}" and the like stand for the
//                                                client's clock now in the local zone, as strftime writes it)
//     mark                                       "log" and "request" look from here on
//     never <ms> <x> <y> <w> <h> <check>          over the next ms the region check (one of those
//                                                a single capture decides: #, !#, ~#, =#, varied)
//                                                never holds, looked at every 50 ms: what must not show
//     idle                                       measures the idle CPU here (not after the steps)
//     close destroy | delete                     how the closing stage closes the window: X
//                                                DestroyWindow (as xdotool windowclose does) or
//                                                WM_DELETE_WINDOW (the default)
//     idle <name> <goal %>                       the CPU here once the stand-in is quiet, named, with its goal
//     cpu <name> <goal %>                        the CPU over the next 10 s at once (a playing channel)
//                                                (a goal "<name>+<points>" is an earlier measure's figure
//                                                plus the points: "films+1")
//     saved <text>                               nothing here: scripts/run-check.sh looks for the text
//                                                in the settings written at the close
//
// "log" and "request" look at what was written since the last key was pressed
// (a click or typed text; a Shift_L look presses nothing and moves nothing)
// or the last "mark" line, waiting up to 30 s; the text runs to the end of the
// line. So does a step's own request text. Each step's wall time, the byte
// offsets of the stand-in's request log and of the client log as it began, its
// line number and its line go to DIR/step-times.txt, a step that failed last.
//
// The stretches of the client log written while the steps had a stand-in
// fault on go to DIR/fault-windows.txt, one "<first byte> <end byte>" a line,
// for the script's log stage: a stretch runs from a "standin" step that switches
// a fault on until the end of the first step that presses a key (or clicks or
// types) after every fault is off again, or until the steps end: a request
// refused just before the switch is told of on the client's next turns, which a
// look at once after the switch may come before. The refusal of connections
// ("connections/refuse" until "connections/accept") and the other faults (any
// other route until "faults/clear") are on and off apart. The line
// "refusals on" (and "refusals off") marks the same way the stretch in which
// the steps themselves ask for what the back end refuses (a wrong password).
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits.h>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Capture {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<unsigned long> pixels;
};

Display* g_Display = nullptr;
std::string g_Out = ".";

Capture Grab(int x, int y, int w, int h) {
    Capture capture{x, y, w, h, {}};
    XImage* image = XGetImage(g_Display, DefaultRootWindow(g_Display), x, y, unsigned(w), unsigned(h), AllPlanes,
                              ZPixmap);
    if (!image) return capture;
    capture.pixels.reserve(size_t(w) * size_t(h));
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
        // The common 24-bit TrueColor layout: read the rows directly.
        for (int j = 0; j < h; ++j) {
            const auto* row = reinterpret_cast<const unsigned char*>(image->data + size_t(j) * size_t(image->bytes_per_line));
            for (int i = 0; i < w; ++i, row += 4)
                capture.pixels.push_back(static_cast<unsigned long>(row[0]) | static_cast<unsigned long>(row[1]) << 8 |
                                         static_cast<unsigned long>(row[2]) << 16);
        }
    } else {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) capture.pixels.push_back(XGetPixel(image, i, j) & 0xffffff);
    }
    XDestroyImage(image);
    return capture;
}

Capture GrabScreen() {
    const int screen = DefaultScreen(g_Display);
    return Grab(0, 0, DisplayWidth(g_Display, screen), DisplayHeight(g_Display, screen));
}

void Save(const Capture& capture, const std::string& stage) {
    std::ofstream out(g_Out + "/" + stage + ".ppm", std::ios::binary);
    out << "P6\n" << capture.w << " " << capture.h << "\n255\n";
    for (unsigned long p : capture.pixels) out << char((p >> 16) & 0xff) << char((p >> 8) & 0xff) << char(p & 0xff);
}

bool OneColour(const Capture& capture) {
    for (unsigned long p : capture.pixels)
        if (p != capture.pixels.front()) return false;
    return true;
}

// Each channel of the two 0xrrggbb colours within `tolerance`.
bool NearColour(unsigned long a, unsigned long b, long tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::labs(long((a >> shift) & 0xff) - long((b >> shift) & 0xff)) > tolerance) return false;
    return true;
}

// The share of the capture's pixels near the colour.
double NearShare(const Capture& capture, unsigned long colour, long tolerance) {
    if (capture.pixels.empty()) return 0.0;
    const auto near = std::count_if(capture.pixels.begin(), capture.pixels.end(),
                                    [&](unsigned long p) { return NearColour(p, colour, tolerance); });
    return double(near) / double(capture.pixels.size());
}

// The screen row of the edge that ends the colour's run of rows from the
// region's top (down) or bottom (up): the first row below the run, or the
// run's top row; -1 when the region's first row does not hold the colour. A
// row holds it when at least half its pixels lie within 40 of it.
int EdgeRow(const Capture& capture, unsigned long colour, bool down) {
    const auto holds = [&](int j) {
        int near = 0;
        for (int i = 0; i < capture.w; ++i)
            if (NearColour(capture.pixels[size_t(j) * size_t(capture.w) + size_t(i)], colour, 40)) ++near;
        return near * 2 >= capture.w;
    };
    if (capture.pixels.size() != size_t(capture.w) * size_t(capture.h) || capture.h < 1) return -1;
    if (down) {
        int j = 0;
        while (j < capture.h && holds(j)) ++j;
        return j == 0 ? -1 : capture.y + j;
    }
    int j = capture.h - 1;
    while (j >= 0 && holds(j)) --j;
    return j == capture.h - 1 ? -1 : capture.y + j + 1;
}

// The checks one capture decides: "#rrggbb" (the colour in the region's
// centre), "!#rrggbb" (another colour there), "~#rrggbb" (at least half the
// region near it), "=#rrggbb" (every pixel that colour) and "varied" (not one
// colour).
bool DecidedAtOnce(const std::string& check) {
    return check == "varied" || (check.size() == 7 && check[0] == '#') ||
           (check.size() == 8 && (check.starts_with("!#") || check.starts_with("~#") || check.starts_with("=#")));
}

// One look at the region for such a check.
bool HoldsNow(const std::string& check, int x, int y, int w, int h) {
    if (check == "varied") return !OneColour(Grab(x, y, w, h));
    const unsigned long marker = std::strtoul(check.c_str() + (check[0] == '#' ? 1 : 2), nullptr, 16);
    if (check[0] == '~') return NearShare(Grab(x, y, w, h), marker, 40) >= 0.5;
    if (check[0] == '=') {
        const Capture region = Grab(x, y, w, h);
        return OneColour(region) && region.pixels.front() == marker;
    }
    return (Grab(x + w / 2, y + h / 2, 1, 1).pixels.front() == marker) != (check[0] == '!');
}

bool OnScreen(int x, int y, int w, int h) {
    const int screen = DefaultScreen(g_Display);
    return w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= DisplayWidth(g_Display, screen) &&
           y + h <= DisplayHeight(g_Display, screen);
}

bool AllBlack(const Capture& capture) {
    for (unsigned long p : capture.pixels)
        if (p != 0) return false;
    return true;
}

// "3 %", "3.4 %": a per-cent figure with that many decimals.
std::string FormatPercent(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f %%", decimals, value);
    return text;
}

bool Wait(double seconds, const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::milliseconds(long(seconds * 1000));
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's bytes from `offset` on: the logs grow to megabytes, and the
// checks poll them every 50 ms beside a client that shares the machine.
std::string ReadFrom(const std::string& path, size_t offset) {
    std::ifstream in(path, std::ios::binary);
    if (!in.seekg(std::streamoff(offset))) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t FileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? size_t(info.st_size) : 0;
}

// The file gained the text past `offset`.
bool GainedText(const std::string& path, size_t offset, const std::string& text) {
    return ReadFrom(path, offset).find(text) != std::string::npos;
}

Window FindClient() {
    const Atom name = XInternAtom(g_Display, "WM_NAME", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(g_Display, DefaultRootWindow(g_Display), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XTextProperty text{};
        if (XGetTextProperty(g_Display, children[i], &text, name) && text.value) {
            if (std::string(reinterpret_cast<char*>(text.value)) == "Mirel") found = children[i];
            XFree(text.value);
        }
    }
    if (children) XFree(children);
    return found;
}

// The client window's children (its render window) lie within w x h.
bool ChildrenFit(Window client, int w, int h) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(g_Display, client, &root, &parent, &children, &count)) return false;
    bool fit = true;
    for (unsigned i = 0; i < count && fit; ++i) {
        XWindowAttributes attributes{};
        fit = XGetWindowAttributes(g_Display, children[i], &attributes) && attributes.x + attributes.width <= w &&
              attributes.y + attributes.height <= h;
    }
    if (children) XFree(children);
    return fit;
}

// A remote control's pace. The client warns of presses closer than 150 ms as it
// reads them, which may be later than they were sent while it draws a frame.
constexpr auto kKeyPace = std::chrono::milliseconds(250);
Clock::time_point g_LastKey;

// Waits until a key may follow the previous one.
void KeepKeyPace() {
    const Clock::time_point next = g_LastKey + kKeyPace;
    if (Clock::now() < next) std::this_thread::sleep_until(next);
}

void PressKey(const std::string& keysymName) {
    g_LastKey = Clock::now();
    const KeySym keysym = XStringToKeysym(keysymName.c_str());
    const KeyCode code = XKeysymToKeycode(g_Display, keysym);
    XTestFakeKeyEvent(g_Display, code, True, 0);
    XTestFakeKeyEvent(g_Display, code, False, 20);
    XFlush(g_Display);
}

// One character of printable ASCII on the keyboard map: its key, with Shift
// when the key's first level is another symbol. False when no key has it.
bool TypeCharacter(char c) {
    const KeySym keysym = KeySym(static_cast<unsigned char>(c));  // Latin-1 keysyms are their codes
    const KeyCode code = XKeysymToKeycode(g_Display, keysym);
    if (code == 0) return false;
    const bool shift = XkbKeycodeToKeysym(g_Display, code, 0, 0) != keysym;
    const KeyCode shiftCode = XKeysymToKeycode(g_Display, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(g_Display, shiftCode, True, 0);
    XTestFakeKeyEvent(g_Display, code, True, 0);
    XTestFakeKeyEvent(g_Display, code, False, 20);
    if (shift) XTestFakeKeyEvent(g_Display, shiftCode, False, 0);
    XFlush(g_Display);
    return true;
}

// The client takes its first pointer event after a key as the switch to the
// pointer: a move beside the point comes first.
void Click(int x, int y) {
    g_LastKey = Clock::now();
    const int screen = DefaultScreen(g_Display);
    XTestFakeMotionEvent(g_Display, screen, x > 0 ? x - 1 : x + 1, y, 0);
    XTestFakeMotionEvent(g_Display, screen, x, y, 60);
    XTestFakeButtonEvent(g_Display, 1, True, 60);
    XTestFakeButtonEvent(g_Display, 1, False, 60);
    XFlush(g_Display);
}

int Fail(const std::string& stage, const std::string& why) {
    Save(GrabScreen(), stage);
    std::fprintf(stderr, "run-check: stage \"%s\" failed: %s (capture %s/%s.ppm)\n", stage.c_str(), why.c_str(),
                 g_Out.c_str(), stage.c_str());
    return 1;
}

// The process running the program at `exe` (the client), or 0.
long FindProcess(const std::string& exe) {
    char wanted[PATH_MAX];
    if (!realpath(exe.c_str(), wanted)) return 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    long found = 0;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end) continue;
        char link[PATH_MAX];
        const ssize_t n = readlink(("/proc/" + std::string(entry->d_name) + "/exe").c_str(), link, sizeof link - 1);
        if (n <= 0) continue;
        link[n] = 0;
        if (std::string(link) == wanted) {
            found = pid;
            break;
        }
    }
    closedir(proc);
    return found;
}

// User and system clock ticks the process has used, from /proc/PID/stat; -1 when gone.
long long CpuTicks(long pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');  // the program name may hold spaces
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {  // fields 14 and 15: utime, stime
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

// The process's resident memory in MB (VmRSS of /proc/PID/status); -1 when gone.
long ResidentMb(long pid) {
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    if (at == std::string::npos) return -1;
    return std::strtol(status.c_str() + at + 6, nullptr, 10) / 1024;  // the line is in kB
}

// The number in the last client log line holding `text` ("... N ms"), or -1.
long LoggedMs(const std::string& log, const std::string& text) {
    const size_t at = log.rfind(text);
    if (at == std::string::npos) return -1;
    return std::strtol(log.c_str() + at + text.size(), nullptr, 10);
}

// POSTs the form to http://127.0.0.1:<port>/<path> (the stand-in's control
// routes answer only this machine); the HTTP status, or 0 without an answer.
int PostForm(const std::string& baseUrl, const std::string& path, const std::string& form) {
    const std::string prefix = "http://127.0.0.1:";
    if (!baseUrl.starts_with(prefix)) return 0;
    const int port = std::atoi(baseUrl.c_str() + prefix.size());
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int status = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "POST /" + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                    std::to_string(form.size()) + "\r\n\r\n" + form;
        std::string answer;
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char buffer[512];
            ssize_t got;
            while (answer.size() < 4096 && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, size_t(got));
        }
        if (answer.starts_with("HTTP/1.")) status = std::atoi(answer.c_str() + 9);
    }
    ::close(fd);
    return status;
}

// The client log's stretches written while a stand-in fault was on. The
// stand-in's refusal of connections, its other faults and the steps' own
// refusals switch on and off apart: a stretch lasts while any one is on.
class FaultWindows {
public:
    explicit FaultWindows(const std::string& clientLog) : m_ClientLog(clientLog) {}

    // A "standin" step: "connections/refuse" and "connections/accept" switch the
    // refusal of connections, "faults/clear" every other fault off, and any other
    // route a fault on.
    void Switched(const std::string& route) {
        if (route.starts_with("connections/"))
            Set(kConnections, route == "connections/refuse");
        else
            Set(kFaults, route != "faults/clear");
    }
    // A "refusals on|off" line.
    void Refusals(bool on) { Set(kRefusals, on); }
    // A step that pressed a key has ended.
    void KeyDone() {
        if (m_Closing) Close();
    }
    // Writes the windows, the one still open ending where the log ends.
    bool Write(const std::string& path) {
        if (m_From != kNone) Close();
        std::ofstream out(path);
        for (const auto& [from, to] : m_Windows) out << from << " " << to << "\n";
        return bool(out);
    }

private:
    static constexpr size_t kNone = size_t(-1);
    enum Switch : unsigned { kConnections = 1, kFaults = 2, kRefusals = 4 };
    void Set(Switch which, bool on) {
        m_On = on ? m_On | which : m_On & ~unsigned(which);
        if (m_On != 0 && m_From == kNone) m_From = FileSize(m_ClientLog);
        // All off: what was refused just before is told on the client's next
        // turns, so the stretch ends with the next step that presses a key.
        m_Closing = m_On == 0 && m_From != kNone;
    }
    void Close() {
        m_Windows.emplace_back(m_From, FileSize(m_ClientLog));
        m_From = kNone;
        m_Closing = false;
    }
    std::string m_ClientLog;
    unsigned m_On = 0;
    size_t m_From = kNone;
    bool m_Closing = false;
    std::vector<std::pair<size_t, size_t>> m_Windows;
};

// The rest of the stream after one blank, to the end of the line.
std::string RestOfLine(std::istringstream& in) {
    std::string rest;
    std::getline(in >> std::ws, rest);
    return rest;
}

// The text with each "{<strftime format>}" ("{%d.%m.%Y}") written out for the
// client's clock now (the real one moved by the offset) in the local zone (TZ).
std::string WithClock(const std::string& text, long long clockOffset) {
    std::string out;
    size_t from = 0;
    for (size_t open; (open = text.find("{%", from)) != std::string::npos;) {
        const size_t close = text.find('}', open);
        if (close == std::string::npos) break;
        const time_t now = time_t(time(nullptr) + clockOffset);
        std::tm local{};
        char written[128] = {};
        if (localtime_r(&now, &local))
            strftime(written, sizeof written, text.substr(open + 1, close - open - 1).c_str(), &local);
        out += text.substr(from, open - from) + written;
        from = close + 1;
    }
    return out + text.substr(from);
}

}  // namespace

int main(int argc, char** argv) {
    std::string standinLog, clientLog, steps, clientExe, standinUrl;
    bool goals = false;
    long serverPid = 0;
    long long clockOffset = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--standin-log" && i + 1 < argc) standinLog = argv[++i];
        else if (arg == "--client-log" && i + 1 < argc) clientLog = argv[++i];
        else if (arg == "--steps" && i + 1 < argc) steps = argv[++i];
        else if (arg == "--out" && i + 1 < argc) g_Out = argv[++i];
        else if (arg == "--client-exe" && i + 1 < argc) clientExe = argv[++i];
        else if (arg == "--standin-url" && i + 1 < argc) standinUrl = argv[++i];
        else if (arg == "--server-pid" && i + 1 < argc) serverPid = std::atol(argv[++i]);
        else if (arg == "--goals") goals = true;
        else if (arg == "--clock-offset" && i + 1 < argc) clockOffset = std::atoll(argv[++i]);
        else {
            std::fprintf(stderr, "usage: mirel-run-driver --standin-log F --client-log F --steps F --out DIR "
                                 "[--standin-url URL] [--client-exe F] [--server-pid PID] [--goals] "
                                 "[--clock-offset SECONDS]\n");
            return 2;
        }
    }
    g_Display = XOpenDisplay(nullptr);
    if (!g_Display) return Fail("display", "cannot open the X display");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(g_Display, &event, &error, &major, &minor)) return Fail("display", "no XTest extension");

    // Stage: the first menu (./run builds first: a generous wait).
    Window client = 0;
    if (!Wait(1800, [&] { return (client = FindClient()) != 0; })) return Fail("first-menu", "no client window");
    // The client's log tells of its first frame; the screen is grabbed only then
    // (a whole-screen grab every 50 ms would slow the start being measured).
    Wait(120, [&] { return LoggedMs(ReadFile(clientLog), "first frame drawn ") >= 0; });
    if (!Wait(120, [] { return !AllBlack(GrabScreen()); })) return Fail("first-menu", "the screen stays black");
    const long startup = LoggedMs(ReadFile(clientLog), "first frame drawn ");
    std::printf("run-check: start-up %ld ms\n", startup);
    std::fflush(stdout);

    // The client's CPU (and the X server's) over 10 s, in % of one core; -1
    // for the client when it ended, the server's -1 when unknown.
    const auto MeasureCpu = [&](long pid, double& server) {
        const long long before = CpuTicks(pid), serverBefore = serverPid > 0 ? CpuTicks(serverPid) : -1;
        const Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const long long after = CpuTicks(pid), serverAfter = serverPid > 0 ? CpuTicks(serverPid) : -1;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto Percent = [&](long long a, long long b) {
            return 100.0 * double(b - a) / double(sysconf(_SC_CLK_TCK)) / seconds;
        };
        server = serverBefore < 0 || serverAfter < 0 ? -1.0 : Percent(serverBefore, serverAfter);
        return before < 0 || after < 0 ? -1.0 : Percent(before, after);
    };
    // Until the stand-in has had no request for 2 s (the last step's answers drawn).
    const auto WaitQuiet = [&] {
        size_t heard = FileSize(standinLog);
        Wait(30, [&] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const size_t now = FileSize(standinLog);
            const bool quiet = now == heard;
            heard = now;
            return quiet;
        });
    };
    // An idle screen costs little: the client's CPU over 10 s once the
    // stand-in is quiet; -1 when the process ended.
    const auto IdleCpu = [&](long pid) {
        WaitQuiet();
        double server = -1.0;
        const double cpu = MeasureCpu(pid, server);
        if (cpu >= 0) std::printf("run-check: idle CPU %.1f %% of one core\n", cpu);
        std::fflush(stdout);
        return cpu;
    };
    // Named measures and their goals (% of one core).
    struct Measure {
        std::string name;
        double cpu, goal;
    };
    std::vector<Measure> measures;

    // Stages: the skin's steps.
    std::ifstream stepFile(steps);
    if (!stepFile) return Fail("steps", "cannot read the step file " + steps);
    std::string line;
    int number = 0;
    long channelSwitch = -1;
    long slowestOpen = -1;
    double idleCpu = -1.0;
    long residentMb = -1;
    bool destroyOnClose = false;
    // Where the logs stood when the last key was pressed (or at a "mark" line).
    size_t standinMark = FileSize(standinLog), clientMark = FileSize(clientLog);
    FaultWindows faults(clientLog);
    // Each step's wall time, the logs' offsets and its line, for DIR/step-times.txt.
    std::ofstream times(g_Out + "/step-times.txt");
    int lineNumber = 0;
    Clock::time_point stepStart = Clock::now();
    std::string timedStep;
    const auto StepDone = [&] {
        if (timedStep.empty()) return;
        times << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stepStart).count() << " "
              << timedStep << "\n";
        timedStep.clear();
    };
    // A step that fails is written too, as the file's last line.
    struct WriteLastStep {
        decltype(StepDone)& done;
        ~WriteLastStep() { done(); }
    } writeLastStep{StepDone};
    while (std::getline(stepFile, line)) {
        ++lineNumber;
        if (line.empty() || line[0] == '#') continue;
        const std::string stage = "step-" + std::to_string(++number);
        std::istringstream in(line);
        std::string key, request, check, kind;
        if (!(in >> key)) continue;
        StepDone();
        stepStart = Clock::now();
        // Where both logs stood as the step began: the requests and log lines
        // that came during each step, read from the copies the script keeps.
        timedStep = std::to_string(FileSize(standinLog)) + " " + std::to_string(FileSize(clientLog)) + " " +
                    std::to_string(lineNumber) + ": " + line;
        if (key == "mark") {
            standinMark = FileSize(standinLog);
            clientMark = FileSize(clientLog);
            continue;
        }
        if (key == "standin") {
            std::string route, argument, form;
            if (!(in >> route)) return Fail(stage, "bad step line: " + line);
            while (in >> argument) form += (form.empty() ? "" : "&") + argument;
            const int status = PostForm(standinUrl, "standin/" + route, form);
            if (status != 200)
                return Fail(stage, "the stand-in's control route " + route + " answered " + std::to_string(status) +
                                       (standinUrl.empty() ? " (no --standin-url)" : ""));
            faults.Switched(route);
            continue;
        }
        if (key == "saved") continue;
        if (key == "refusals") {
            std::string state;
            if (!(in >> state) || (state != "on" && state != "off")) return Fail(stage, "bad step line: " + line);
            faults.Refusals(state == "on");
            continue;
        }
        if (key == "clock") {
            std::string text;
            int h = -1, m = -1, s = -1;
            char c1 = 0, c2 = 0;
            in >> text;
            std::istringstream parts(text);
            if (!(parts >> h >> c1 >> m >> c2 >> s) || c1 != ':' || c2 != ':' || h < 0 || h > 23 || m < 0 ||
                m > 59 || s < 0 || s > 59)
                return Fail(stage, "bad step line: " + line);
            const long long now = (long long)time(nullptr) + clockOffset;
            const long long ahead = ((h * 3600LL + m * 60LL + s - now % 86400) % 86400 + 86400) % 86400;
            if (ahead > 43200)
                return Fail(stage, "the clock passed " + text + " " + std::to_string(86400 - ahead) + " s ago");
            if (ahead > 600) return Fail(stage, "the clock reaches " + text + " only in " + std::to_string(ahead) + " s");
            std::this_thread::sleep_for(std::chrono::seconds(ahead));
            continue;
        }
        if (key == "wait") {
            long ms = -1;
            if (!(in >> ms) || ms < 0) return Fail(stage, "bad step line: " + line);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            continue;
        }
        if (key == "workarea") {
            const Atom workArea = XInternAtom(g_Display, "_NET_WORKAREA", False);
            long area[4] = {};
            std::string first;
            in >> first;
            if (first == "none") {
                XDeleteProperty(g_Display, DefaultRootWindow(g_Display), workArea);
            } else {
                std::istringstream numbers(first + " " + RestOfLine(in));
                if (!(numbers >> area[0] >> area[1] >> area[2] >> area[3]) || area[2] < 1 || area[3] < 1)
                    return Fail(stage, "bad step line: " + line);
                XChangeProperty(g_Display, DefaultRootWindow(g_Display), workArea, XA_CARDINAL, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(area), 4);
            }
            XSync(g_Display, False);
            continue;
        }
        if (key == "window") {
            int w = 0, h = 0;
            const int screen = DefaultScreen(g_Display);
            if (!(in >> w >> h) || w < 1 || h < 1 || w > DisplayWidth(g_Display, screen) ||
                h > DisplayHeight(g_Display, screen))
                return Fail(stage, "bad step line: " + line);
            XMoveResizeWindow(g_Display, client, 0, 0, unsigned(w), unsigned(h));
            XSync(g_Display, False);
            // The client fits its render window into the new size, then draws
            // a frame there: the checks after this look at that frame.
            if (!Wait(10, [&] { return ChildrenFit(client, w, h); }))
                return Fail(stage, "the client's render window did not follow the window's size");
            std::this_thread::sleep_for(std::chrono::seconds(1));
            continue;
        }
        if (key == "close") {
            std::string how;
            if (!(in >> how) || (how != "destroy" && how != "delete")) return Fail(stage, "bad step line: " + line);
            destroyOnClose = how == "destroy";
            continue;
        }
        if (key == "idle" || key == "cpu") {
            const long pid = clientExe.empty() ? 0 : FindProcess(clientExe);
            if (pid <= 0) return Fail(stage, "no client process running " + clientExe);
            std::string name, goalText;
            if (!(in >> name)) {
                if (key == "cpu") return Fail(stage, "bad step line: " + line);
                if ((idleCpu = IdleCpu(pid)) < 0) return Fail(stage, "the client process ended");
                continue;
            }
            // A number, or an earlier measure's figure and the points above it ("films+1").
            double goal = -1.0;
            std::string goalSaid;
            const size_t plus = (in >> goalText) ? goalText.find('+') : std::string::npos;
            if (plus == std::string::npos) {
                goal = std::strtod(goalText.c_str(), nullptr);
                goalSaid = FormatPercent(goal, 0);
            } else {
                const std::string base = goalText.substr(0, plus);
                const double points = std::strtod(goalText.c_str() + plus + 1, nullptr);
                const auto earlier =
                    std::find_if(measures.begin(), measures.end(), [&](const Measure& m) { return m.name == base; });
                if (earlier == measures.end()) return Fail(stage, "no earlier measure " + base + ": " + line);
                goal = earlier->cpu + points;
                goalSaid = FormatPercent(goal, 1) + ": " + base + " + " + FormatPercent(points, 0);
            }
            if (goal <= 0) return Fail(stage, "bad step line: " + line);
            if (key == "idle") WaitQuiet();
            double server = -1.0;
            const double cpu = MeasureCpu(pid, server);
            if (cpu < 0) return Fail(stage, "the client process ended");
            std::printf("run-check: CPU on %s %.1f %% of one core (goal %s), X server %.1f %%\n", name.c_str(), cpu,
                        goalSaid.c_str(), server);
            std::fflush(stdout);
            measures.push_back({name, cpu, goal});
            continue;
        }
        if (key == "never") {
            long ms = -1;
            int x = 0, y = 0, w = 0, h = 0;
            std::string never;
            if (!(in >> ms >> x >> y >> w >> h >> never) || ms < 0) return Fail(stage, "bad step line: " + line);
            if (!OnScreen(x, y, w, h)) return Fail(stage, "the region is not on the screen: " + line);
            if (!DecidedAtOnce(never)) return Fail(stage, "unknown check " + never);
            const auto end = Clock::now() + std::chrono::milliseconds(ms);
            do {
                if (HoldsNow(never, x, y, w, h))
                    return Fail(stage, "the region check \"" + never + "\" held, which must not");
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            } while (Clock::now() < end);
            continue;
        }
        if (key == "log" || key == "request") {
            const std::string text = WithClock(RestOfLine(in), clockOffset);
            if (text.empty()) return Fail(stage, "bad step line: " + line);
            const bool client = key == "log";
            const std::string& file = client ? clientLog : standinLog;
            const size_t mark = client ? clientMark : standinMark;
            if (text[0] == '!') {
                if (text.size() == 1) return Fail(stage, "bad step line: " + line);
                if (GainedText(file, mark, text.substr(1)))
                    return Fail(stage, std::string(client ? "a client log line" : "a stand-in request") + " holding \"" +
                                           text.substr(1) + "\"");
                continue;
            }
            if (!Wait(30, [&] { return GainedText(file, mark, text); }))
                return Fail(stage, std::string(client ? "no client log line" : "no stand-in request") + " holding \"" +
                                       text + "\"");
            continue;
        }
        int x = 0, y = 0, w = 0, h = 0;
        if (!(in >> request >> x >> y >> w >> h >> check)) return Fail(stage, "bad step line: " + line);
        in >> kind;
        if (!kind.empty() && kind != "play" && kind != "open") return Fail(stage, "unknown step kind " + kind);
        int presses = 1;
        int clickX = -1, clickY = -1;
        std::string typed;
        if (key.starts_with("Type:")) {
            typed = key.substr(5);
            if (typed.empty() || typed.find_first_not_of(" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                         "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~") != std::string::npos)
                return Fail(stage, "bad text to type: " + line);
        } else if (key.starts_with("Click@")) {
            if (std::sscanf(key.c_str() + 6, "%d,%d", &clickX, &clickY) != 2 || clickX < 0 || clickY < 0)
                return Fail(stage, "bad click point: " + line);
        } else if (const size_t star = key.find('*'); star != std::string::npos) {
            const std::string count = key.substr(star + 1);
            presses = count.empty() || count.size() > 3 || count.find_first_not_of("0123456789") != std::string::npos
                          ? 0
                          : std::stoi(count);
            if (presses < 1 || presses > 100) return Fail(stage, "bad key count: " + line);
            key.resize(star);
        }
        if (typed.empty() && clickX < 0 && XStringToKeysym(key.c_str()) == NoSymbol)
            return Fail(stage, "unknown key " + key);
        if (!OnScreen(x, y, w, h)) return Fail(stage, "the region is not on the screen: " + line);
        const bool play = kind == "play";
        const bool look = key == "Shift_L";
        // The marks stand before the key that causes what "log" and "request"
        // look for: a look (Shift_L) keeps them, however late it comes.
        if (!look) {
            KeepKeyPace();
            standinMark = FileSize(standinLog);
            clientMark = FileSize(clientLog);
        }
        const Capture beforeKey = play ? Grab(x, y, w, h) : Capture{};
        const size_t seen = standinMark;
        const Clock::time_point pressed = Clock::now();
        if (clickX >= 0) {
            Click(clickX, clickY);
        } else if (!typed.empty()) {
            for (size_t i = 0; i < typed.size(); ++i) {
                if (i > 0) KeepKeyPace();
                g_LastKey = Clock::now();
                if (!TypeCharacter(typed[i])) return Fail(stage, std::string("no key types ") + typed[i]);
            }
        } else if (!look) {
            for (int press = 0; press < presses; ++press) {
                if (press > 0) KeepKeyPace();
                PressKey(key);
            }
        }
        if (play) {
            // Polled without sleeping: the switch time is the first capture that differs.
            const auto end = pressed + std::chrono::seconds(30);
            bool changed = false;
            while (!changed && Clock::now() < end) {
                const Capture now = Grab(x, y, w, h);
                changed = now.pixels != beforeKey.pixels && !OneColour(now);
            }
            if (!changed) return Fail(stage, "the video region did not change");
            channelSwitch = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressed).count();
            std::printf("run-check: channel switch %ld ms\n", channelSwitch);
            std::fflush(stdout);
        }
        if (request != "-" &&
            !Wait(30, [&] { return GainedText(standinLog, seen, request); }))
            return Fail(stage, "no stand-in request holding \"" + request + "\"");
        bool ok = false;
        if (DecidedAtOnce(check)) {
            ok = Wait(30, [&] { return HoldsNow(check, x, y, w, h); });
        } else if (check == "changing") {
            // Polled: a moving picture differs within a frame or two.
            const Capture first = Grab(x, y, w, h);
            ok = Wait(30, [&] { return Grab(x, y, w, h).pixels != first.pixels; });
        } else if (check.size() > 9 && check.size() < 15 && (check[0] == '^' || check[0] == 'v') && check[1] == '#' &&
                   check[8] == '@' &&
                   check.find_first_not_of("0123456789", 9) == std::string::npos) {
            const unsigned long colour = std::strtoul(check.substr(2, 6).c_str(), nullptr, 16);
            const int wanted = std::atoi(check.c_str() + 9);
            int nearest = -1;  // of the edges found, the one nearest to the wanted row
            ok = Wait(30, [&] {
                const int edge = EdgeRow(Grab(x, y, w, h), colour, check[0] == '^');
                if (edge >= 0 && (nearest < 0 || std::abs(edge - wanted) < std::abs(nearest - wanted))) nearest = edge;
                return edge >= 0 && std::abs(edge - wanted) <= 3;
            });
            if (!ok)
                return Fail(stage, "the region check \"" + check + "\" did not hold: " +
                                       (nearest < 0 ? "the colour was never at the region's " +
                                                          std::string(check[0] == '^' ? "top" : "bottom")
                                                    : "the nearest edge was at row " + std::to_string(nearest)));
        } else {
            return Fail(stage, "unknown check " + check);
        }
        if (!ok) return Fail(stage, "the region check \"" + check + "\" did not hold");
        if (!look) faults.KeyDone();
        if (kind == "open") {
            const long opened = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressed).count();
            slowestOpen = std::max(slowestOpen, opened);
            std::printf("run-check: %s opened in %ld ms\n", key.c_str(), opened);
            std::fflush(stdout);
        }
    }

    StepDone();
    if (!faults.Write(g_Out + "/fault-windows.txt")) return Fail("steps", "cannot write " + g_Out + "/fault-windows.txt");

    // Stage: the resident memory after the steps, and the idle CPU unless an
    // "idle" or "cpu" step measured one.
    if (!clientExe.empty()) {
        const long pid = FindProcess(clientExe);
        if (pid <= 0) return Fail("idle", "no client process running " + clientExe);
        if (idleCpu < 0 && measures.empty() && (idleCpu = IdleCpu(pid)) < 0)
            return Fail("idle", "the client process ended");
        residentMb = ResidentMb(pid);
        std::printf("run-check: resident memory %ld MB\n", residentMb);
        std::fflush(stdout);
    }

    // Stage: F5 draws again.
    const size_t before = FileSize(clientLog);
    KeepKeyPace();
    PressKey("F5");
    if (!Wait(60, [&] { return GainedText(clientLog, before, "reload drawn in "); }))
        return Fail("reload", "F5 drew no frame");
    if (!Wait(30, [] { return !AllBlack(GrabScreen()); })) return Fail("reload", "the screen stays black");
    const long reload = LoggedMs(ReadFrom(clientLog, before), "reload drawn in ");
    std::printf("run-check: F5 %ld ms\n", reload);
    std::fflush(stdout);

    // Stage: closing (the script checks ./run's exit code, the terminal, the
    // settings and the port).
    if (destroyOnClose) {
        XDestroyWindow(g_Display, client);
        std::printf("run-check: the window destroyed\n");
        std::fflush(stdout);
    } else {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = client;
        close.xclient.message_type = XInternAtom(g_Display, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = long(XInternAtom(g_Display, "WM_DELETE_WINDOW", False));
        XSendEvent(g_Display, client, False, NoEventMask, &close);
    }
    XSync(g_Display, False);
    XCloseDisplay(g_Display);
    std::string over;
    for (const Measure& measure : measures)
        if (measure.cpu > measure.goal) over += " " + measure.name;
    if (goals && (startup < 0 || startup > 1000 || reload < 0 || reload > 300 || channelSwitch > 2000 ||
                  slowestOpen > 300 || idleCpu > 5.0 || residentMb > 230 || !over.empty())) {
        std::fprintf(stderr, "run-check: stage \"goals\" failed: over the goals (start-up 1000 ms, F5 300 ms, "
                             "channel switch 2000 ms, screen opening 300 ms, idle CPU 5 %%, resident memory "
                             "230 MB, each named CPU measure its own)%s%s\n",
                     over.empty() ? "" : "; CPU over its goal on:", over.c_str());
        return 1;
    }
    return 0;
}
