/*
 * Records keyboard and pointer settings and passes them to the desktop from one background thread.
 * A setter checks its range, stores the value in state under stateMutex, releases that lock and
 * then submits the change to the worker. The worker picks a backend at its first change, keeps it,
 * and calls it without holding its own lock. Double-click time and positive wheel line counts also
 * go to Qt's style hints on the GUI thread. With no backend the worker discards the change, and
 * the recorded state is all that remains.
 */
#include "platform/win/desktop_input.h"

// GIO before Qt (whose keywords clash with its field names), X11 last (its macros clash with Qt's names).
#ifdef PYR_HAVE_GIO
#include <gio/gio.h>
#endif

#include <QGuiApplication>
#include <QMetaObject>
#include <QStyleHints>
#include <QThread>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/log/log.h"

namespace desktop {

int RepeatIntervalMs(int rate) {
    // 0 to 31 stand for about 2.5 to 30 repeats a second.
    const double perSecond = 2.5 + std::clamp(rate, 0, 31) * (27.5 / 31.0);
    // Rate 0 gives 1000 / 2.5 = 400 ms, rate 10 about 88 ms and rate 31 gives 33 ms.
    return static_cast<int>(std::lround(1000.0 / perSecond));
}

// Index 1 gives (1 + 1) * 250 = 500 ms; an index of 7 is held to 3 and gives 1000 ms.
int RepeatDelayMs(int index) { return (std::clamp(index, 0, 3) + 1) * 250; }

namespace {

// The X server's repeat and pointer control, on a display of the worker's own.
class X11Backend final : public Backend {
public:
    // Takes over the display and closes it in the destructor. XKB sets delay and interval in one
    // request, so the current pair is read first: changing one must send the other back unchanged.
    // If the read fails, the member defaults stand in.
    explicit X11Backend(Display* display) : display_(display) {
        unsigned delay = 0, interval = 0;
        if (XkbGetAutoRepeatRate(display_, XkbUseCoreKbd, &delay, &interval)) {
            delayMs_ = static_cast<int>(delay);
            intervalMs_ = static_cast<int>(interval);
        }
    }
    ~X11Backend() override { XCloseDisplay(display_); }
    void SetRepeatRate(int rate) override {
        intervalMs_ = RepeatIntervalMs(rate);
        ApplyRepeat();
    }
    void SetRepeatDelay(int index) override {
        delayMs_ = RepeatDelayMs(index);
        ApplyRepeat();
    }
    void SetPointer(int speed, int acceleration) override {
        // Speed 10 moves the pointer as the device reports it; with acceleration, fast movement (beyond the
        // threshold) goes twice as far again.
        const int numerator = acceleration ? speed * 2 : speed;
        XChangePointerControl(display_, True, True, numerator, 10, acceleration ? 4 : 0);
        // Xlib buffers requests and no event loop runs on this display, so without the sync the
        // change could sit unsent.
        XSync(display_, False);
    }
    void SetWheelLines(int) override {}        // the X server has no such setting
    void SetDoubleClickTime(int) override {}   // nor this one

private:
    void ApplyRepeat() {
        XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, static_cast<unsigned>(delayMs_),
                             static_cast<unsigned>(intervalMs_));
        XSync(display_, False);
    }
    Display* display_;
    int delayMs_ = 500;
    int intervalMs_ = 33;
};

#ifdef PYR_HAVE_GIO
// The desktop's own settings of keyboards and mice, where its schemas are installed.
class GSettingsBackend final : public Backend {
public:
    GSettingsBackend() {
        keyboard_ = Open("org.gnome.desktop.peripherals.keyboard");
        mouse_ = Open("org.gnome.desktop.peripherals.mouse");
    }
    ~GSettingsBackend() override {
        if (keyboard_) g_object_unref(keyboard_);
        if (mouse_) g_object_unref(mouse_);
    }
    // One schema is enough; the setters skip whatever the other would have held.
    bool Usable() const { return keyboard_ || mouse_; }
    void SetRepeatRate(int rate) override {
        if (Has(keyboard_, "repeat-interval"))
            g_settings_set_uint(keyboard_, "repeat-interval", static_cast<guint>(RepeatIntervalMs(rate)));
        // GSettings writes are asynchronous; this blocks the worker until they have been handed
        // over.
        g_settings_sync();
    }
    void SetRepeatDelay(int index) override {
        if (Has(keyboard_, "delay")) g_settings_set_uint(keyboard_, "delay", static_cast<guint>(RepeatDelayMs(index)));
        g_settings_sync();
    }
    void SetPointer(int speed, int acceleration) override {
        // Maps speed 10 to 0.0, 20 to 1.0 and 1 to -0.9.
        if (Has(mouse_, "speed")) g_settings_set_double(mouse_, "speed", std::clamp((speed - 10) / 10.0, -1.0, 1.0));
        if (Has(mouse_, "accel-profile")) g_settings_set_string(mouse_, "accel-profile", acceleration ? "adaptive" : "flat");
        g_settings_sync();
    }
    void SetWheelLines(int) override {}  // no installed schema keeps it
    void SetDoubleClickTime(int ms) override {
        if (Has(mouse_, "double-click")) g_settings_set_int(mouse_, "double-click", ms);
        g_settings_sync();
    }

private:
    static GSettings* Open(const char* id) {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source) return nullptr;
        // g_settings_new aborts the process on a schema that is not installed, so the schema is
        // looked up first and a missing one becomes nullptr.
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
        if (!schema) return nullptr;
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        g_settings_schema_unref(schema);
        return settings;
    }
    // Setting a key the schema lacks is a fatal error in GLib, so each write asks here first. A
    // null settings object answers false, which covers a schema that is not installed.
    static bool Has(GSettings* settings, const char* key) {
        if (!settings) return false;
        GSettingsSchema* schema = nullptr;
        // g_object_get hands out a reference of its own, which has to be released below.
        g_object_get(settings, "settings-schema", &schema, nullptr);
        const bool has = schema && g_settings_schema_has_key(schema, key);
        if (schema) g_settings_schema_unref(schema);
        return has;
    }
    GSettings* keyboard_ = nullptr;
    GSettings* mouse_ = nullptr;
};
#endif

// Passes each value to every part in the order they were added, and owns the parts.
class CompositeBackend final : public Backend {
public:
    void Add(std::unique_ptr<Backend> b) { parts_.push_back(std::move(b)); }
    bool Empty() const { return parts_.empty(); }
    void SetRepeatRate(int v) override { for (auto& b : parts_) b->SetRepeatRate(v); }
    void SetRepeatDelay(int v) override { for (auto& b : parts_) b->SetRepeatDelay(v); }
    void SetPointer(int s, int a) override { for (auto& b : parts_) b->SetPointer(s, a); }
    void SetWheelLines(int v) override { for (auto& b : parts_) b->SetWheelLines(v); }
    void SetDoubleClickTime(int v) override { for (auto& b : parts_) b->SetDoubleClickTime(v); }

private:
    std::vector<std::unique_ptr<Backend>> parts_;
};

// A variable set to an empty string counts as not set.
bool HasEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Speed and acceleration share the Pointer kind, so a newer change replaces both and each
// submission must carry both.
enum class Kind { RepeatRate, RepeatDelay, Pointer, WheelLines, DoubleClick };

// The one worker that runs the changes in order, the newest value of each kind only.
class Worker {
public:
    // Stopping goes ahead of queued work: a backend call already running is finished, but changes
    // still waiting are dropped.
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void Submit(Kind kind, int a, int b = 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The thread starts with the first change, so a process that never makes one has no worker
        // thread.
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        auto [it, inserted] = pending_.insert_or_assign(kind, std::pair<int, int>(a, b));
        (void)it;
        // A kind already waiting keeps its place and only its value changes. Rate 5, pointer, rate
        // 9 submitted in a row run as rate 9, then pointer.
        if (inserted) order_.push_back(kind);
        cv_.notify_all();
    }

    void WaitUntilIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The queue alone is not enough: Run takes a kind off it before calling the backend, and
        // running_ covers that call.
        idleCv_.wait(lock, [&] { return order_.empty() && !running_; });
    }

    void SetBackendForTesting(Backend* backend) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits for idle so that the backend being replaced is not in the middle of a call. The
        // new one is not owned and must outlive its use here.
        idleCv_.wait(lock, [&] { return order_.empty() && !running_; });
        testBackend_ = backend;
    }

private:
    // Called with mutex_ held. desktopChosen_ is kept apart from the pointer because nullptr is a
    // valid outcome, and the search for a desktop must not be repeated for it.
    Backend* CurrentBackend() {
        if (testBackend_) return testBackend_;
        if (!desktopChosen_) {
            desktopChosen_ = true;
            desktopBackend_ = MakeDesktopBackend();
        }
        return desktopBackend_.get();
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            cv_.wait(lock, [&] { return stopping_ || !order_.empty(); });
            if (stopping_) return;
            const Kind kind = order_.front();
            order_.pop_front();
            // The value is taken out before the lock is released, so a change of the same kind
            // arriving during the backend call is queued anew instead of being lost.
            const auto values = pending_[kind];
            pending_.erase(kind);
            running_ = true;
            Backend* backend = CurrentBackend();
            // Backend calls can block on the X server or the settings service; Submit must not
            // wait for them.
            lock.unlock();
            if (backend) {
                switch (kind) {
                case Kind::RepeatRate: backend->SetRepeatRate(values.first); break;
                case Kind::RepeatDelay: backend->SetRepeatDelay(values.first); break;
                case Kind::Pointer: backend->SetPointer(values.first, values.second); break;
                case Kind::WheelLines: backend->SetWheelLines(values.first); break;
                case Kind::DoubleClick: backend->SetDoubleClickTime(values.first); break;
                }
            }
            lock.lock();
            running_ = false;
            if (order_.empty()) idleCv_.notify_all();
        }
    }

    // Guards the queue, the flags and the choice of backend.
    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idleCv_;
    std::deque<Kind> order_;
    // Whenever mutex_ is free, this holds exactly the kinds listed in order_, each once.
    std::map<Kind, std::pair<int, int>> pending_;
    bool running_ = false;
    bool stopping_ = false;
    Backend* testBackend_ = nullptr;
    bool desktopChosen_ = false;
    std::unique_ptr<Backend> desktopBackend_;
    std::thread thread_;
};

Worker& TheWorker() {
    // Built on first use; its destructor joins the thread at process exit.
    static Worker worker;
    return worker;
}

std::mutex stateMutex;
InputState state;

// Our own windows follow at once, on the thread that owns them.
void OnGuiThread(std::function<void(QStyleHints*)> change) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    if (QThread::currentThread() == app->thread()) {
        change(QGuiApplication::styleHints());
        return;
    }
    QMetaObject::invokeMethod(app, [change] { change(QGuiApplication::styleHints()); }, Qt::QueuedConnection);
}

}  // namespace

std::unique_ptr<Backend> MakeDesktopBackend() {
    auto composite = std::make_unique<CompositeBackend>();
    if (HasEnv("DISPLAY")) {
        // DISPLAY may name a server that cannot be reached; the X11 part is then left out.
        if (Display* display = XOpenDisplay(nullptr)) composite->Add(std::make_unique<X11Backend>(display));
    }
#ifdef PYR_HAVE_GIO
    if (HasEnv("DBUS_SESSION_BUS_ADDRESS") && (HasEnv("DISPLAY") || HasEnv("WAYLAND_DISPLAY"))) {
        auto gsettings = std::make_unique<GSettingsBackend>();
        if (gsettings->Usable()) composite->Add(std::move(gsettings));
    }
#endif
    if (composite->Empty()) {
        PYR_LOG_DEBUG("desktop input: no desktop; values are only recorded");
        return nullptr;
    }
    return composite;
}

void SetBackendForTesting(Backend* backend) { TheWorker().SetBackendForTesting(backend); }

bool SetKeyboardRepeatRate(int rate) {
    if (rate < 0 || rate > 31) return false;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        state.repeatRate = rate;
    }
    TheWorker().Submit(Kind::RepeatRate, rate);
    return true;
}

bool SetKeyboardRepeatDelay(int index) {
    if (index < 0 || index > 3) return false;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        state.repeatDelay = index;
    }
    TheWorker().Submit(Kind::RepeatDelay, index);
    return true;
}

bool SetDoubleClickTime(int ms) {
    if (ms <= 0) return false;
    // The system call holds a longer time to its limit: so does the layer, rather than losing the change.
    ms = std::min(ms, kDoubleClickMaxMs);
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        state.doubleClickMs = ms;
    }
    OnGuiThread([ms](QStyleHints* hints) { hints->setMouseDoubleClickInterval(ms); });
    TheWorker().Submit(Kind::DoubleClick, ms);
    return true;
}

bool SetPointerSpeed(int speed) {
    if (speed < 1 || speed > 20) return false;
    int acceleration;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        state.pointerSpeed = speed;
        // A backend sets speed and acceleration together, so the recorded acceleration goes along.
        // It can be 0, 1 or 2 here, while SetMouseParameters sends 0 or 1; the X11 and GSettings
        // backends test only for nonzero.
        acceleration = state.acceleration;
    }
    TheWorker().Submit(Kind::Pointer, speed, acceleration);
    return true;
}

bool GetMouseParameters(int out[3]) {
    // Answers from the recorded values, which start as 6, 10 and 1; the desktop is not asked.
    std::lock_guard<std::mutex> lock(stateMutex);
    out[0] = state.threshold1;
    out[1] = state.threshold2;
    out[2] = state.acceleration;
    return true;
}

bool SetMouseParameters(const int values[3]) {
    if (values[2] < 0 || values[2] > 2 || values[0] < 0 || values[1] < 0) return false;
    int speed;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        state.threshold1 = values[0];
        state.threshold2 = values[1];
        state.acceleration = values[2];
        // A speed never set is recorded as -1, which no backend could use, so the neutral 10 is
        // sent instead; the record stays at -1. The two thresholds are recorded but not passed on.
        speed = state.pointerSpeed < 0 ? 10 : state.pointerSpeed;
    }
    TheWorker().Submit(Kind::Pointer, speed, values[2] ? 1 : 0);
    return true;
}

bool SetWheelLines(int lines) {
    // Accepts -1 and 1 to 100. Unlike a long double-click time, 101 is refused rather than
    // lowered.
    if (lines == 0 || lines < -1 || lines > 100) return false;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        state.wheelLines = lines;
    }
    // A page per notch has no line count in Qt; our windows keep what they had.
    if (lines > 0) OnGuiThread([lines](QStyleHints* hints) { hints->setWheelScrollLines(lines); });
    TheWorker().Submit(Kind::WheelLines, lines);
    return true;
}

InputState State() {
    // The copy is made under the lock, so its fields belong to one moment.
    std::lock_guard<std::mutex> lock(stateMutex);
    return state;
}

void WaitUntilIdle() { TheWorker().WaitUntilIdle(); }

void ResetForTesting() {
    // Waits before taking stateMutex. Only the record is reset: the desktop keeps its settings and
    // a test backend stays in place.
    WaitUntilIdle();
    std::lock_guard<std::mutex> lock(stateMutex);
    state = InputState{};
}

}  // namespace desktop
