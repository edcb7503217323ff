/*
 * Follows the active window of an X display and reports the executable behind it.
 * WatchForegroundProgram runs on the caller's thread: it opens a Connection, reports the program
 * in front, then sleeps in poll until the X socket or the stop descriptor is ready. A report goes
 * from window to pid to the process's exe link, and for Wine on to its memory map. After a failure
 * the Connection is destroyed and another is made after a pause, so atoms and root window are
 * looked up again.
 */
#include "platform/win/foreground_program.h"

#include <poll.h>
#include <cerrno>
#include <unistd.h>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/log/log.h"

namespace foreground {

namespace {

bool EndsWithNoCase(const std::string& text, const std::string& end) {
    // Without this check the subtraction below would step before the start of text.
    if (text.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

bool IsWineLoader(const std::string& exe) {
    // With no slash, rfind gives npos and adding 1 wraps to 0, so the whole string is the name.
    const std::string name = exe.substr(exe.rfind('/') + 1);
    return name == "wine" || name == "wine64" || name == "wine-preloader" || name == "wine64-preloader";
}

// The first mapped file whose name ends in ".exe": the image Wine runs.
std::string MappedExe(const std::string& mapsPath) {
    std::ifstream maps(mapsPath);
    std::string line;
    while (std::getline(maps, line)) {
        // The columns before the path hold no slash, so the first one starts the path, and spaces
        // inside the path survive. Anonymous memory and entries such as [heap] have none and are
        // skipped.
        const std::size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        std::string file = line.substr(slash);
        // The suffix is 10 characters long and must go first, or it would hide the ".exe" ending.
        if (EndsWithNoCase(file, " (deleted)")) file.resize(file.size() - 10);
        if (EndsWithNoCase(file, ".exe")) return file;
    }
    return {};
}

struct Atoms {
    xcb_atom_t activeWindow = XCB_ATOM_NONE, wmPid = XCB_ATOM_NONE;
};

// The 0 asks the server to create the atom when it does not exist yet, so the property can be
// watched before anyone has set it. This waits for a round trip; the reply is malloc'ed by xcb and
// freed here.
xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// One CARDINAL or WINDOW value of a property, 0 when there is none.
uint32_t Property32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom, xcb_atom_t type) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom, type, 0, 1), nullptr), &std::free);
    // A property of another type comes back with its real format but no value, which the length
    // test catches.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return 0;
    uint32_t v;
    std::memcpy(&v, xcb_get_property_value(reply.get()), sizeof v);
    return v;
}

// The server's record of the client's pid (local clients), which a program cannot misstate.
pid_t ResourcePid(xcb_connection_t* c, xcb_window_t w) {
    // The window id is enough: the server resolves it to the client that owns it.
    xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    std::unique_ptr<xcb_res_query_client_ids_reply_t, decltype(&std::free)> reply(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr), &std::free);
    if (!reply) return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it))
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && xcb_res_client_id_value_value_length(it.data) == 1)
            return static_cast<pid_t>(*xcb_res_client_id_value_value(it.data));
    return 0;
}

// Owns one X connection and what was looked up on it. Check Ok() after construction, since a
// failed set-up leaves the object in place with m_ok false.
class Connection {
public:
    explicit Connection(const char* display) {
        int screenNumber = 0;
        // xcb_connect returns an object even on failure, and that too must be released, so the
        // destructor disconnects without a test.
        m_c = xcb_connect(display, &screenNumber);
        if (xcb_connection_has_error(m_c)) return;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        // Steps to the screen named by the display: ":0.1" gives screenNumber 1, so one step.
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) return;
        m_root = it.data->root;
        m_atoms.activeWindow = Intern(m_c, "_NET_ACTIVE_WINDOW");
        m_atoms.wmPid = Intern(m_c, "_NET_WM_PID");
        const xcb_query_extension_reply_t* res = xcb_get_extension_data(m_c, &xcb_res_id);
        m_hasRes = res && res->present;
        // Changes are selected before the first ActiveProgram call, so a switch that happens in
        // between is queued and not lost.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
        // Only the active window atom is required; the pid sources may be missing, and then
        // windows simply give no program.
        m_ok = m_atoms.activeWindow != XCB_ATOM_NONE;
    }
    ~Connection() { xcb_disconnect(m_c); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Ok() const { return m_ok && !xcb_connection_has_error(m_c); }
    int Fd() const { return xcb_get_file_descriptor(m_c); }

    // Drains the queued events; true when the active window property changed among them.
    bool ActiveWindowChanged() {
        bool changed = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            // The mask drops the top bit, which marks events sent by another client.
            if ((e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                // Several changes in one drain collapse into a single true, so the caller looks up
                // only the latest window.
                changed |= p->window == m_root && p->atom == m_atoms.activeWindow;
            }
            std::free(e);
        }
        return changed;
    }

    // The program of the active window; empty when there is none or it cannot be read.
    std::string ActiveProgram() {
        const xcb_window_t w = Property32(m_c, m_root, m_atoms.activeWindow, XCB_ATOM_WINDOW);
        if (w == XCB_WINDOW_NONE) return {};
        pid_t pid = m_hasRes ? ResourcePid(m_c, w) : 0;
        // Taken when the extension is absent or gave no pid; this value is set by the program
        // itself.
        if (pid <= 0 && m_atoms.wmPid != XCB_ATOM_NONE) pid = static_cast<pid_t>(Property32(m_c, w, m_atoms.wmPid, XCB_ATOM_CARDINAL));
        return pid > 0 ? ProgramOfProcess(pid) : std::string();
    }

private:
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    Atoms m_atoms;
    bool m_hasRes = false;
    bool m_ok = false;
};

// Waits for the stop (true) or for fd to become readable; fd -1 waits for the stop alone.
bool WaitStopOr(int stopFd, int fd, int ms) {
    pollfd p[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
    for (;;) {
        const int n = poll(p, fd >= 0 ? 2 : 1, ms);
        // A signal restarts the wait with the full timeout.
        if (n < 0 && errno == EINTR) continue;
        // A failed poll, or an error on the stop descriptor, counts as a stop, so the caller's
        // loop ends and does not spin. A timeout gives false.
        return n < 0 || (p[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL));
    }
}

}  // namespace

std::string ProgramOfProcess(pid_t pid, const std::string& procRoot) {
    const std::string dir = procRoot + "/" + std::to_string(pid);
    char buf[4096];
    const ssize_t n = readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string exe(buf, static_cast<std::size_t>(n));
    if (EndsWithNoCase(exe, " (deleted)")) exe.resize(exe.size() - 10);
    if (IsWineLoader(exe)) {
        // When the map lists no .exe, the loader's own path is returned below.
        std::string image = MappedExe(dir + "/maps");
        if (!image.empty()) return image;
    }
    return exe;
}

int WatchForegroundProgram(int stopFd, const char* display, const std::function<void(const std::string&)>& onProgram,
                           const WatchTiming& timing) {
    if (!display && !std::getenv("DISPLAY")) {
        PYR_LOG_INFO("foreground: no X display; game modes do not follow the program in front");
        WaitStopOr(stopFd, -1, -1);
        return 0;
    }
    // Keeps a run of failed attempts to one log line; a good connection resets it. It is also set
    // after a lost connection, so that the failed retries that follow add no second warning.
    bool warned = false;
    for (;;) {
        Connection x(display);
        if (!x.Ok()) {
            if (!warned) PYR_LOG_WARNING("foreground: the X display cannot be reached; trying again");
            warned = true;
            if (WaitStopOr(stopFd, -1, timing.reconnectMs)) return 0;
            continue;
        }
        warned = false;
        // Programs are not compared with the last one reported, so onProgram can get the same path
        // twice in a row, for instance after a reconnect.
        if (const std::string first = x.ActiveProgram(); !first.empty()) onProgram(first);
        while (x.Ok()) {
            // Events that arrived with a reply wait in xcb's queue, not on the socket: drain before waiting.
            if (!x.ActiveWindowChanged()) {
                if (WaitStopOr(stopFd, x.Fd(), -1)) return 0;
                continue;
            }
            const std::string program = x.ActiveProgram();
            if (!program.empty()) onProgram(program);
        }
        PYR_LOG_WARNING("foreground: the X connection was lost; trying again");
        warned = true;
        if (WaitStopOr(stopFd, -1, timing.reconnectMs)) return 0;
    }
}

}  // namespace foreground
