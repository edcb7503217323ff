#include "app/run_application.h"

#include <signal.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>

#include "device_io/main_messages.h"
#include "app/main_wnd.h"
#include "app/daemon_launch.h"
#include "app/private_font.h"
#include "app/program_values.h"
#include "device_io/hook_messages.h"
#include "platform/log/log.h"
#include "platform/log/qt_log.h"
#include "platform/win/crash_dump.h"
#include "platform/win/folders.h"
#include "platform/win/single_instance.h"
#include "platform/win/sync.h"

namespace {

struct PrivateFonts {
    CPrivateFont fonts[kPrivateFontCount];
    void LoadAll() {
        for (int i = 0; i < kPrivateFontCount; ++i) {
            fonts[i].SetBaseFolder();
            fonts[i].Load(kPrivateFontFiles[i]);  // a missing font is skipped
        }
    }
    void UnloadAll() {
        for (int i = kPrivateFontCount - 1; i >= 0; --i) fonts[i].Unload();
    }
};

void InitUiResources() {
    CPaintManagerUI::SetResourceType(1);
    CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath() + "skin/");
    CResourceManager::GetInstance()->LoadResource(_T("res.xml"), nullptr);
    RegisterControlFactories();
}

// Tells the user why the program does not start: in the log always, and in a system message box where a
// desktop can show one.
void ReportStartFailure(const char* text) {
    PYR_LOG_ERROR("%s", text);
    if (QGuiApplication::platformName() != "offscreen" && QGuiApplication::platformName() != "minimal")
        ::MessageBox(nullptr, text, "PYR.", MB_OK | MB_ICONERROR);
}

// SIGTERM and SIGINT take the same way out as the tray menu's "exit", on the UI thread. Until the message
// loop runs they wait; a start that does not come to its loop within kStartGrace of one ends the way the
// signal ends any program, so that nothing in the start can make the program deaf to it.
class TerminationSignals {
public:
    static constexpr int kStartGraceMs = 5000;

    bool Block() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGTERM);
        sigaddset(&m_set, SIGINT);
        if (pthread_sigmask(SIG_BLOCK, &m_set, nullptr) != 0) return false;
        m_fd = signalfd(-1, &m_set, SFD_CLOEXEC | SFD_NONBLOCK);
        m_started = eventfd(0, EFD_CLOEXEC);
        if (m_fd >= 0 && m_started >= 0) m_guard = std::thread([this] { GuardStart(); });
        return true;
    }
    void Watch(CMainWnd* window) {
        EndGuard();
        if (m_fd < 0) return;
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this, window] {
            signalfd_siginfo info;
            while (::read(m_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
            if (!m_exiting && IsWindow(window->GetHWND())) {
                m_exiting = true;
                window->ExitProgram();
            }
        });
    }
    ~TerminationSignals() {
        EndGuard();
        m_notifier.reset();
        if (m_fd >= 0) ::close(m_fd);
        if (m_started >= 0) ::close(m_started);
        pthread_sigmask(SIG_UNBLOCK, &m_set, nullptr);
    }

private:
    void EndGuard() {
        if (!m_guard.joinable()) return;
        const std::uint64_t one = 1;
        while (::write(m_started, &one, sizeof one) < 0 && errno == EINTR) {
        }
        m_guard.join();
    }
    // Looks at the signal without taking it: the loop's notifier still sees it once the start is done.
    void GuardStart() {
        pollfd fds[2] = {{m_started, POLLIN, 0}, {m_fd, POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || fds[0].revents) return;
            if (fds[1].revents) break;
        }
        int n;
        do n = ::poll(fds, 1, kStartGraceMs);
        while (n < 0 && errno == EINTR);
        if (n > 0) return;  // the start came to its loop, which takes the signal
        PYR_LOG_ERROR("Dravik was told to end while its start had not come to its message loop: it ends now");
        struct sigaction dflt {};
        dflt.sa_handler = SIG_DFL;
        sigaction(SIGTERM, &dflt, nullptr);
        sigaction(SIGINT, &dflt, nullptr);
        // The pending signal is delivered here, and ends the process as it would have without the mask.
        pthread_sigmask(SIG_UNBLOCK, &m_set, nullptr);
        _exit(128 + SIGTERM);
    }

    sigset_t m_set{};
    int m_fd = -1;
    int m_started = -1;
    bool m_exiting = false;
    std::thread m_guard;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace

std::string JoinCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i] ? argv[i] : "";
    }
    return line;
}

bool IsHiddenStart(const std::string& commandLine) { return StrEqNoCase(commandLine.c_str(), "/F"); }

void InstallCrashGuard() {
    InstallCrashDumpHandler();
    LockCrashDumpHandler();
}

int RunApplication(int argc, char** argv) {
    // First of all, so that a crash anywhere in start-up, Qt's own included, still writes a dump.
    InstallCrashGuard();
    pyr::RouteQtMessagesToLog();  // Qt's warnings stay out of a normal run's terminal
    // Blocked before any thread starts, so that only the UI thread's descriptor sees them.
    TerminationSignals stopSignals;
    stopSignals.Block();
    std::unique_ptr<QApplication> ownApp;
    if (!QCoreApplication::instance()) ownApp = std::make_unique<QApplication>(argc, argv);
    const bool hidden = IsHiddenStart(JoinCommandLine(argc, argv));

    PrivateFonts fonts;
    fonts.LoadAll();
    RegisterShowMessage();

    HANDLE lock = CreateMutex(nullptr, TRUE, kDravikMutexText);
    if (lock && GetLastError() == ERROR_ALREADY_EXISTS) {
        BroadcastSystemMessage(BSF_POSTMESSAGE, nullptr, showMessage, 0, 1);
        CloseHandle(lock);
        fonts.UnloadAll();
        return 0;
    }
    if (!lock) {
        // Without the lock the daemon would take Dravik for ended and reset the devices under it.
        ReportStartFailure("Dravik cannot start: the lock of its running instance cannot be created.");
        fonts.UnloadAll();
        return 0;
    }

    LaunchDaemon();
    InitUiResources();
    RegisterOutsideMessages();
    // The hook library and the windows that receive captured keys agree on these ids from the start.
    RegisterHookMessages();
    QApplication::setWindowIcon(QIcon(QString::fromStdString(GetProgramFolder() + "skin/icon/107.png")));

    auto* window = new (std::nothrow) CMainWnd();
    if (!window) {
        ReportStartFailure("Dravik cannot start: there is no memory for its main window.");
        CloseHandle(lock);
        fonts.UnloadAll();
        return 1;
    }
    HWND hwnd = window->Create(nullptr, _T("PYR."),
                               WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU |
                                   WS_MINIMIZEBOX,
                               0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight);
    if (!hwnd) {
        // No window means no tray and no way out: end instead of waiting for nothing.
        ReportStartFailure("Dravik cannot start: its main window cannot be built from the skin.");
        delete window;
        CResourceManager::GetInstance()->Release();
        CloseHandle(lock);
        fonts.UnloadAll();
        return 1;
    }
    if (hidden) window->startHidden = 1;
    window->SetIcon(107);
    window->CenterWindow();
    ListenForOutsideMessages(hwnd);
    stopSignals.Watch(window);
    window->SayFailedSaves(true);

    CPaintManagerUI::MessageLoop();

    window->SayFailedSaves(false);

    ListenForOutsideMessages(nullptr);
    delete window;
    CResourceManager::GetInstance()->Release();
    CloseHandle(lock);  // from here on the daemon sees that Dravik has ended
    fonts.UnloadAll();
    return 0;
}
