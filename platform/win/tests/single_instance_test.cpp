/*
 * Checks, with real processes and a real socket, that named mutexes and a message listener work
 * across process boundaries. The SingleInstance fixture points XDG_RUNTIME_DIR at a temporary
 * folder, so the lock files and the socket are found there by this process and by the helpers it
 * spawns. The mutex tests take, query and drop names from both sides. The message tests push
 * frames into the listener's socket, by hand or through the helper, then run the message loop
 * until a MessageSink posts quit, and compare what it recorded. OutsideMessages adds a window and
 * a running listener to the fixture, for the tests on slow clients and descriptor shortage.
 */
#include "platform/win/single_instance.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/win/process.h"
#include "platform/win/sync.h"
#include "qt_env.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Path of the helper program, passed in by the build as a macro. The helper's first argument picks
// its role: hold-mutex, sleep or send.
const std::string kHelper = PYR_WIN_TEST_HELPER;
const char* const kMutexName = "Clavtuner_Mutex_pyr";

// Both sides of a test must see the same runtime folder: it is set through the environment before
// a helper is spawned, and m_dir has to outlive everything that uses it.
class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.path().empty());
        ::setenv("XDG_RUNTIME_DIR", m_dir.path().c_str(), 1);
    }
    void TearDown() override {
        // The listener stops while the variable and the folder still exist, because its socket
        // lies in that folder. Tests that started no listener come through here too.
        ListenForOutsideMessages(nullptr);
        ::unsetenv("XDG_RUNTIME_DIR");
    }

    // Polls f every 2 ms for up to 20 s. After each sleep f is tried before the clock is read, so
    // a condition that came true during the last sleep still counts.
    template <class F>
    static bool Eventually(F f) {
        auto end = std::chrono::steady_clock::now() + 20s;
        while (!f()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    std::string Folder() const { return m_dir / "PYR."; }

    TempDir m_dir;
};

TEST_F(SingleInstance, MutexHeldByAnotherProcessIsSeenUntilThatProcessIsKilled) {
    HANDLE holder = SpawnProcess(kHelper, {"hold-mutex", kMutexName});
    ASSERT_NE(holder, nullptr);
    // The helper takes the mutex some time after the spawn returns, so the state is polled instead
    // of checked once.
    ASSERT_TRUE(Eventually([] { return QueryNamedMutex(kMutexName) == NamedMutexState::Held; }));

    // Creating a name that exists still gives a usable handle. The last error alone tells the two
    // outcomes apart, so it is read before another call can change it.
    HANDLE second = CreateMutex(nullptr, TRUE, kMutexName);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE opened = OpenMutex(MUTEX_ALL_ACCESS, FALSE, kMutexName);
    EXPECT_NE(opened, nullptr);
    CloseHandle(opened);
    CloseHandle(second);
    EXPECT_EQ(QueryNamedMutex(kMutexName), NamedMutexState::Held);  // closing ours changed nothing

    // Killed outright: the kernel drops the lock.
    EXPECT_TRUE(TerminateProcess(holder, 0));
    // The lock goes when the process has really ended, not when the kill is requested, so the Free
    // check below has to come after this wait.
    EXPECT_EQ(WaitForSingleObject(holder, 20000), WAIT_OBJECT_0);
    CloseHandle(holder);
    EXPECT_EQ(QueryNamedMutex(kMutexName), NamedMutexState::Free);
    // Cleared first, so that the error read below must come from OpenMutex, which finds a name but
    // does not create one.
    SetLastError(0);
    EXPECT_EQ(OpenMutex(MUTEX_ALL_ACCESS, FALSE, kMutexName), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The name can be taken again after its holder died, and ERROR_SUCCESS marks this as a first
    // creation, not a second handle to an old mutex.
    HANDLE mine = CreateMutex(nullptr, TRUE, kMutexName);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(mine);
}

TEST_F(SingleInstance, StartedChildrenDoNotInheritTheMutex) {
    HANDLE mine = CreateMutex(nullptr, TRUE, kMutexName);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE again = CreateMutex(nullptr, TRUE, kMutexName);  // a second create in the same process
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(again);

    // The child sleeps for 60 s, far longer than the check needs. Had it inherited the lock, the
    // name would stay held after mine is closed, and the poll for Free would run out.
    HANDLE child = SpawnProcess(kHelper, {"sleep", "60000"});
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(QueryNamedMutex(kMutexName), NamedMutexState::Held);
    CloseHandle(mine);
    // The child kept no copy (its close-on-exec may trail the spawn's return by a moment).
    EXPECT_TRUE(Eventually([] { return QueryNamedMutex(kMutexName) == NamedMutexState::Free; }));
    TerminateProcess(child, 0);
    WaitForSingleObject(child, 20000);
    CloseHandle(child);
}

TEST_F(SingleInstance, EveryNameStaysInsideTheFolderAndNamesDoNotCollide) {
    // Names chosen to break a careless mapping to file names. "../escape" and ".." would lead out
    // of the folder. "a/b" would fall together with "a_b" if the slash became an underscore, and
    // with "a%2Fb" if the slash were percent-encoded but the percent sign were not.
    const char* names[] = {"../escape", "a/b", "a_b", "a%2Fb", "Global\\Name", "..", "\xC3\xBC"};
    std::vector<HANDLE> held;
    for (const char* n : names) {
        HANDLE h = CreateMutex(nullptr, TRUE, n);
        ASSERT_NE(h, nullptr) << n;
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << n;  // each its own lock
        held.push_back(h);
    }
    for (const auto& e : std::filesystem::directory_iterator(m_dir.path()))
        EXPECT_EQ(e.path().filename(), "PYR.") << "created outside the folder: " << e.path();
    // The handles are still open here, so seven names must show as seven files. Fewer would mean
    // that two names share a file.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(Folder())) {
        EXPECT_TRUE(e.is_regular_file()) << e.path();
        ++files;
    }
    EXPECT_EQ(files, std::size(names));
    for (HANDLE h : held) CloseHandle(h);
    SetLastError(0);
    // An empty name fails on create, and a null name gives Error from the query. It must not be
    // Free, since a caller reads Free as leave to go ahead.
    EXPECT_EQ(CreateMutex(nullptr, TRUE, ""), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QueryNamedMutex(nullptr), NamedMutexState::Error);
}

TEST_F(SingleInstance, AnUnusableFolderIsAnErrorNeverFree) {
    EXPECT_EQ(QueryNamedMutex(kMutexName), NamedMutexState::Free);  // no folder yet: nobody holds it
    // Each case puts something other than a private directory at the folder's path. The mode is
    // widened with chmod because the umask would cut the bits passed to mkdir.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a file", [](const std::string& p) { FILE* f = fopen(p.c_str(), "w"); fclose(f); }},
        {"open to others", [](const std::string& p) { mkdir(p.c_str(), 0700); chmod(p.c_str(), 0777); }},
        {"a link", [this](const std::string& p) {
             std::string target = m_dir / "elsewhere";
             mkdir(target.c_str(), 0700);
             symlink(target.c_str(), p.c_str());
         }},
    };
    for (const Case& c : cases) {
        // Clears what the previous case or call left, so make finds the path empty. For a link,
        // remove_all takes away the link and not its target.
        std::filesystem::remove_all(Folder());
        c.make(Folder());
        SetLastError(0);
        // Free here would let a second instance start beside a running one whose lock cannot be
        // seen.
        EXPECT_EQ(QueryNamedMutex(kMutexName), NamedMutexState::Error) << c.what;
        EXPECT_NE(GetLastError(), ERROR_SUCCESS) << c.what;
        EXPECT_EQ(OpenMutex(MUTEX_ALL_ACCESS, FALSE, kMutexName), nullptr) << c.what;
        // ERROR_FILE_NOT_FOUND is the answer for a name nobody holds, so a broken folder has to
        // give a different code.
        EXPECT_NE(GetLastError(), ERROR_FILE_NOT_FOUND) << c.what;
        EXPECT_EQ(CreateMutex(nullptr, TRUE, kMutexName), nullptr) << c.what;
        std::filesystem::remove_all(Folder());
    }
}

// Records registered messages and ends the message loop. The exit code carries the outcome: 0 when
// the message in stopOn arrived, -1 when the guard timer fired first. Tests compare
// RunMessageLoop's result with 0 to tell the two apart.
class MessageSink : public IWindowProc {
public:
    LRESULT WindowProc(HWND, UINT msg, WPARAM wp, LPARAM lp) override {
        // Registered messages have ids from 0xC000 up, so timers and other window traffic stay out
        // of the record. The sender is asked for while the message is being handled, as it belongs
        // to that message.
        if (msg >= 0xC000) got.push_back({msg, wp, lp, GetMessageSenderProcessId()});
        if (msg == WM_TIMER) PostQuitMessage(-1);  // guard
        if (msg == stopOn) PostQuitMessage(0);
        return 0;
    }
    struct Got {
        UINT msg;
        WPARAM wp;
        LPARAM lp;
        DWORD sender;
    };
    std::vector<Got> got;
    // Set before the loop runs. The message it names is recorded first and then ends the loop, so
    // it is the last entry a test expects in got.
    UINT stopOn = 0;
};

// Writes bytes to the listener the way a foreign tool might.
void SendRaw(const std::string& socketPath, const std::string& bytes) {
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying at most one byte less than the array leaves the terminating zero from the
    // initializer in place, also for a path that is too long.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The listener may close the connection early; with MSG_NOSIGNAL that gives a failed send
    // instead of a SIGPIPE that would end the test program. A failed ASSERT leaves this function
    // only, and the calling test goes on.
    ASSERT_EQ(send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    close(s);
}

// Lays out a frame by hand: "PYRM", a byte 1, the name's length in one byte, two zero bytes, wp
// and lp as 8 bytes each in host order, then the name without a terminator. The part before the
// name is 24 bytes, so a 38-character name gives 62. A name must stay under 256 bytes to fit the
// length byte.
std::string RawFrame(const std::string& name, uint64_t wp, int64_t lp) {
    std::string f = "PYRM";
    f += '\x01';
    f += static_cast<char>(name.size());
    f += std::string(2, '\0');
    f.append(reinterpret_cast<const char*>(&wp), 8);
    f.append(reinterpret_cast<const char*>(&lp), 8);
    return f + name;
}

TEST_F(SingleInstance, OnlyTheShowAndGuidMessagesCrossFromOtherProcesses) {
    MessageSink sink;
    HWND hwnd = CreateWindowHandle(&sink);
    // The guard: if the expected message fails to arrive within 20 s, the timer makes the loop
    // return -1 instead of blocking the test for good.
    SetTimer(hwnd, 1, 20000);
    ASSERT_TRUE(ListenForOutsideMessages(hwnd));
    UINT show = RegisterWindowMessage(kShowMessageName);
    UINT request = RegisterWindowMessage("{4695579F-999A-41d4-9FAF-EFFCE93EBF17}");
    // The request is the last thing sent below, so the loop carries on past the show message and
    // ends with both recorded.
    sink.stopOn = request;

    // The process id is part of the socket's name, so several processes can listen in one folder.
    std::string socket = Folder() + "/msg-" + std::to_string(getpid()) + ".sock";
    struct stat st {};
    ASSERT_EQ(stat(socket.c_str(), &st), 0);
    // No access bits at all for group and others.
    EXPECT_EQ(st.st_mode & 077, 0u);
    // None of these three may reach the window: the first is no frame, the other two are well
    // formed but carry names that are not accepted. The count of two after the loop proves it.
    SendRaw(socket, "garbage that is no frame at all");
    SendRaw(socket, RawFrame("PYR_Private_Message", 1, 2));
    SendRaw(socket, RawFrame("pyr_dusk_harrow_001", 1, 2));  // names are exact
    DWORD senderId = 0;
    HANDLE sender = SpawnProcess(kHelper, {"send", kShowMessageName, "0", "1"}, &senderId);
    ASSERT_NE(sender, nullptr);
    WaitForSingleObject(sender, 20000);
    // Neither 0 for sent nor 1 for refused, so a failed exit code query cannot pass for a success.
    DWORD code = 99;
    GetExitCodeProcess(sender, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(sender);
    HANDLE refused = SpawnProcess(kHelper, {"send", "WM_SOMETHING_ELSE", "0", "0"});
    WaitForSingleObject(refused, 20000);
    GetExitCodeProcess(refused, &code);
    EXPECT_EQ(code, 1u);  // the sending side refuses it as well
    CloseHandle(refused);
    SendRaw(socket, RawFrame("{4695579F-999A-41d4-9FAF-EFFCE93EBF17}", 1, 0));

    EXPECT_EQ(RunMessageLoop(), 0);
    ASSERT_EQ(sink.got.size(), 2u);
    EXPECT_EQ(sink.got[0].msg, show);
    EXPECT_EQ(sink.got[0].wp, 0u);
    EXPECT_EQ(sink.got[0].lp, 1);
    // The sender is the kernel's word for the peer: the helper, then this process's own raw frame.
    EXPECT_EQ(sink.got[0].sender, senderId);
    EXPECT_EQ(sink.got[1].msg, request);
    EXPECT_EQ(sink.got[1].wp, 1u);
    EXPECT_EQ(sink.got[1].sender, GetCurrentProcessId());

    // The broadcast reaches our own listener too; private ids never leave.
    sink.got.clear();
    UINT lightBroadcast = RegisterWindowMessage("{4695579F-999A-41d4-9FAF-EFFCE93EBF16}");
    sink.stopOn = lightBroadcast;
    // Both refused broadcasts return -1, one for a plain private number and one for a registered
    // name that is not accepted. The single entry in got afterwards shows that nothing was
    // delivered in spite of the result.
    EXPECT_EQ(BroadcastSystemMessage(BSF_POSTMESSAGE, nullptr, WM_USER + 3, 0, 0), -1);
    EXPECT_EQ(BroadcastSystemMessage(BSF_POSTMESSAGE, nullptr, RegisterWindowMessage("PYR_Other"), 0, 0), -1);
    EXPECT_EQ(BroadcastSystemMessage(BSF_POSTMESSAGE, nullptr, lightBroadcast, 1, 1), 1);
    EXPECT_EQ(RunMessageLoop(), 0);
    ASSERT_EQ(sink.got.size(), 1u);
    EXPECT_EQ(sink.got[0].lp, 1);
    EXPECT_EQ(sink.got[0].sender, GetCurrentProcessId());

    // A window that passes a message on keeps its sender; a plain post is this process's own.
    sink.got.clear();
    // The request is posted second, so both messages are handled before the loop ends, in the
    // order they were posted.
    sink.stopOn = request;
    PostMessageFromProcess(hwnd, lightBroadcast, 0, 0, senderId);
    PostMessage(hwnd, request, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
    ASSERT_EQ(sink.got.size(), 2u);
    EXPECT_EQ(sink.got[0].sender, senderId);
    EXPECT_EQ(sink.got[1].sender, GetCurrentProcessId());

    ListenForOutsideMessages(nullptr);
    // Stopping the listener removes its socket file, so the post below reaches nobody and returns
    // 0.
    EXPECT_NE(stat(socket.c_str(), &st), 0);
    EXPECT_EQ(PostOutsideMessage(kShowMessageName, 0, 1), 0);
    DestroyWindowHandle(hwnd);
}

// A connected client of the listener that sends when told.
int Connect(const std::string& socketPath) {
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    // A connect succeeds once the connection is queued, before the listener accepts it. That lets
    // a test open more clients than are served at once. EXPECT is used because ASSERT does not
    // compile in a function that returns a value.
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return s;
}

// Counts the entries of /proc/self/fd. The descriptor that reads the listing is counted too, in
// both of two calls, so it cancels out in a difference.
int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Keeps a window and a listener running for the whole test. Messages gather in sink across several
// Await calls, so Got answers for everything since the test began.
class OutsideMessages : public SingleInstance {
protected:
    void SetUp() override {
        SingleInstance::SetUp();
        hwnd = CreateWindowHandle(&sink);
        ASSERT_TRUE(ListenForOutsideMessages(hwnd));
        socket = Folder() + "/msg-" + std::to_string(getpid()) + ".sock";
    }
    void TearDown() override {
        // The listener posts to hwnd, so it stops before the window is destroyed.
        ListenForOutsideMessages(nullptr);
        DestroyWindowHandle(hwnd);
        SingleInstance::TearDown();
    }
    // Runs the loop until the message named arrives (true) or the guard's time passes.
    bool Await(const char* name, UINT guardMs) {
        sink.stopOn = RegisterWindowMessage(name);
        SetTimer(hwnd, 1, guardMs);
        const bool arrived = RunMessageLoop() == 0;
        // Without this, the timer of one wait could end a later wait with -1.
        KillTimer(hwnd, 1);
        return arrived;
    }
    // Registering the same name again gives the same id, so the lookup needs no stored ids.
    bool Got(const char* name) const {
        const UINT id = RegisterWindowMessage(name);
        return std::any_of(sink.got.begin(), sink.got.end(), [id](const MessageSink::Got& g) { return g.msg == id; });
    }

    MessageSink sink;
    HWND hwnd = nullptr;
    std::string socket;
};

const char* const kRequest = "{4695579F-999A-41d4-9FAF-EFFCE93EBF17}";
const char* const kLight = "{4695579F-999A-41d4-9FAF-EFFCE93EBF16}";

TEST_F(OutsideMessages, IdleAndSlowClientsHoldUpNoShowRequest) {
    const int before = OpenDescriptors();
    std::vector<int> idle;
    // 40 is more than the 32 allowed at once, so some of these must stay in the queue.
    for (int i = 0; i < 40; ++i) idle.push_back(Connect(socket));
    const auto until = std::chrono::steady_clock::now() + 10s;
    // The listener runs in this process, so each accepted connection adds a descriptor besides the
    // client's own. With 10 open before and 82 now, 82 - 10 - 40 gives 32 accepted.
    while (OpenDescriptors() - before - 40 < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(200ms);  // room for more than the bound to show
    const int accepted = OpenDescriptors() - before - 40;
    EXPECT_GT(accepted, 1) << "connections are served side by side";
    EXPECT_LE(accepted, 32) << "but only so many at once";

    // This frame is 62 bytes long, so at 150 ms a byte it takes about 9.3 s.
    const std::string slowFrame = RawFrame(kLight, 0, 0);
    std::thread slow([&] {
        const int s = Connect(socket);
        for (char c : slowFrame) {  // a byte every 150 ms: the whole message takes over 6 s
            // The result is ignored, since the listener may hang up halfway; the thread then runs
            // on to its end.
            send(s, &c, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(150ms);
        }
        close(s);
    });
    // Taken before the post, so the limit below covers both delivery to the socket and the wait
    // for a place.
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(PostOutsideMessage(kShowMessageName, 0, 1), 1);
    EXPECT_TRUE(Await(kShowMessageName, 10000));
    // It waits for a free place (the idle ones' second), not behind the slow one (over 6 s) or the idle ones
    // one by one (a second each).
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s) << "the show request waited behind the others";

    // Two parts well within the deadline make a message; the slow one never does.
    const std::string halves = RawFrame(kRequest, 1, 0);
    const int s = Connect(socket);
    // The cut after 10 bytes falls inside wp, which takes bytes 8 to 15, so the first part cannot
    // pass for a whole header.
    send(s, halves.data(), 10, MSG_NOSIGNAL);
    std::this_thread::sleep_for(100ms);
    send(s, halves.data() + 10, halves.size() - 10, MSG_NOSIGNAL);
    close(s);
    EXPECT_TRUE(Await(kRequest, 10000));
    // The slow client has sent all it can before the check. The message sent next makes the loop
    // run once more, so a light message already queued would be in the record by then.
    slow.join();
    SendRaw(socket, RawFrame(kShowMessageName, 0, 2));
    EXPECT_TRUE(Await(kShowMessageName, 10000));
    EXPECT_FALSE(Got(kLight)) << "a message must arrive whole within its deadline";
    for (int i : idle) close(i);
}

TEST_F(OutsideMessages, PausesWhileOutOfDescriptorsAndRecovers) {
    // The fixture's member named socket hides the function, hence the leading colons. The client
    // is made before the limit drops, as no descriptor can be had afterwards.
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    // The limit is one above the highest number allowed, so at most 15 numbers above client are
    // left and the loop below ends quickly.
    low.rlim_cur = static_cast<rlim_t>(client) + 16;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int f; (f = dup(client)) >= 0;) fillers.push_back(f);
    EXPECT_EQ(errno, EMFILE);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    // Connecting needs no new descriptor on this side, but accepting does, so the connection waits
    // in the queue.
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);  // cannot be accepted

    timespec from{}, to{};
    // Measures processor time of the whole process, not elapsed time. A listener that retried
    // accept without a pause would use close to the full 0.5 s.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &from);
    std::this_thread::sleep_for(500ms);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &to);
    // Descriptors and the old limit come back before the result is judged, so a failed check
    // leaves neither behind for later tests.
    for (int f : fillers) close(f);
    setrlimit(RLIMIT_NOFILE, &old);
    // The nanosecond part may be negative and is made up by the seconds: from 1.9 s to 2.1 s gives
    // 1 - 0.8 = 0.2.
    const double busy = (to.tv_sec - from.tv_sec) + (to.tv_nsec - from.tv_nsec) / 1e9;
    EXPECT_LT(busy, 0.1) << "the accept loop spun for " << busy << " s of 0.5 s";

    const std::string frame = RawFrame(kShowMessageName, 0, 3);
    EXPECT_EQ(send(client, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    EXPECT_TRUE(Await(kShowMessageName, 10000)) << "once descriptors are free the waiting client is served";
    close(client);
}

}  // namespace
