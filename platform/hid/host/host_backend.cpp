/*
 * Reaches HID interfaces that live in another process by exchanging wire messages with it over
 * socket connections. The backend fetches the path list over a control connection kept between
 * calls, and serves it from a cache for as long as a separate watch connection has told of no
 * change. Opening an interface is a two-step handshake: the reply on the first connection carries
 * a token, and a second connection presents it. The interface then owns both, input reports
 * arriving on the reader and writes with their acknowledgements using the writer, so a read and a
 * write can wait at the same time. Once a connection breaks or a closed notice is read, gone_
 * stays set and later transfers fail at once.
 */
#include "platform/hid/host/host_backend.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>

#include "wire/wire.h"

namespace hid {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline for poll(); -1 waits for ever.
int PollTimeout(bool infinite, Clock::time_point deadline) {
    if (infinite) return -1;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    // A deadline already passed gives 0, so poll still looks once without blocking and a message
    // that is already there is taken.
    if (left <= 0) return 0;
    // Rounds up to whole milliseconds: 1500 us left gives 2, and 1 us gives 1. Rounding down would
    // make the last fraction a 0 and turn the wait into a busy loop.
    return static_cast<int>((left + 999) / 1000);
}

// Failed covers both an error of poll itself and a connection that has hung up with nothing left
// to read.
enum class WaitResult { Readable, TimedOut, Aborted, Failed };

// Waits until fd has a message, abortFd is readable or the deadline passes.
WaitResult WaitReadable(int fd, int abortFd, bool infinite, Clock::time_point deadline) {
    for (;;) {
        // The abort descriptor has slot 0 and the connection slot 1 whether or not there is an
        // abort descriptor; without one, poll is started at slot 1 with a single entry, and the
        // checks below keep their indexes.
        pollfd fds[2] = {{abortFd, POLLIN, 0}, {fd, POLLIN, 0}};
        int first = abortFd >= 0 ? 0 : 1;
        int n = ::poll(fds + first, static_cast<nfds_t>(2 - first), PollTimeout(infinite, deadline));
        if (n < 0) {
            if (errno == EINTR) continue;
            return WaitResult::Failed;
        }
        // Abort is looked at first, so it wins over a message that is waiting too. The descriptor
        // is not read here, so it stays signalled for the next wait.
        if (abortFd >= 0 && (fds[0].revents & POLLIN)) return WaitResult::Aborted;
        // Tested before the hang-up flags, so that messages queued before the other end closed are
        // still delivered.
        if (fds[1].revents & POLLIN) return WaitResult::Readable;
        if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) return WaitResult::Failed;
        // The clock decides, not poll's return: if poll came back before the deadline, the loop
        // waits for the rest.
        if (n == 0 && !infinite && Clock::now() >= deadline) return WaitResult::TimedOut;
    }
}

// One opened interface. readMutex_ covers reader_ and buf_; writeMutex_ covers writer_, wbuf_ and
// sequence_. Read takes the first, Write the second and Exchange both, so a blocked Read does not
// hold up a Write.
class HostInterface : public Interface {
public:
    // Takes ownership of both descriptors; the destructor closes them.
    HostInterface(int reader, int writer, Attributes attrs, std::vector<std::uint8_t> descriptor, int collection)
        : reader_(reader), writer_(writer), attrs_(attrs), descriptor_(std::move(descriptor)), collection_(collection) {}
    ~HostInterface() override {
        ::close(reader_);
        ::close(writer_);
    }

    Attributes GetAttributes() const override { return attrs_; }
    const std::vector<std::uint8_t>& ReportDescriptor() const override { return descriptor_; }
    int CollectionIndex() const override { return collection_; }

    // The writes go out together; their acknowledgements (on the writer connection) and the answers (on
    // the reader connection) are taken as they come, both watched by one poll.
    IoResult Exchange(const std::uint8_t* writes, std::size_t writeLength, std::size_t count, std::uint8_t* reads,
                      std::size_t readLength, std::uint32_t timeoutMs, int abortFd, std::size_t* exchanged,
                      bool* writeFailed) override {
        // Both directions are consumed here, so both mutexes are held to the end. Locking them in
        // one scoped_lock avoids a deadlock over their order.
        std::scoped_lock lock(writeMutex_, readMutex_);
        *exchanged = 0;
        *writeFailed = false;
        if (gone_) return IoResult::Failed;
        // Acknowledgements are matched against this number. With sequence_ at 7 and three writes,
        // they carry 8, 9 and 10, and after one acknowledgement the next one accepted is 8 + 1 =
        // 9.
        const std::uint32_t first = sequence_ + 1;
        for (std::size_t i = 0; i < count; ++i) {
            wire::Writer w(wire::kServiceHid, wire::kHidWrite);
            w.U32(++sequence_).Blob(writes + i * writeLength, writeLength);
            if (!wire::SendMessage(writer_, w.Finish())) {
                gone_ = true;
                *writeFailed = true;
                return IoResult::Failed;
            }
        }
        const bool infinite = timeoutMs == kNoTimeout;
        auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
        std::size_t acked = 0, answered = 0;
        // Runs until both counts reach count. The caller's exchanged is the lower of the two: with
        // three writes acknowledged and one answered it is 1.
        while (acked < count || answered < count) {
            // Rebuilt on each round because a side that has all its messages drops out; the "At"
            // indexes hold each descriptor's slot, or -1 when it is not polled.
            pollfd fds[3];
            nfds_t n = 0;
            const int abortAt = abortFd >= 0 ? static_cast<int>(n) : -1;
            if (abortFd >= 0) fds[n++] = {abortFd, POLLIN, 0};
            const int writerAt = acked < count ? static_cast<int>(n) : -1;
            if (acked < count) fds[n++] = {writer_, POLLIN, 0};
            // Once count answers are in, the reader is no longer polled, so a further input report
            // stays queued for a later Read.
            const int readerAt = answered < count ? static_cast<int>(n) : -1;
            if (answered < count) fds[n++] = {reader_, POLLIN, 0};
            const int ready = ::poll(fds, n, PollTimeout(infinite, deadline));
            if (ready < 0) {
                if (errno == EINTR) continue;
                gone_ = true;
                return IoResult::Failed;
            }
            if (abortAt >= 0 && (fds[abortAt].revents & POLLIN)) return IoResult::Aborted;
            if (ready == 0) {
                // A time-out is blamed on the write when the acknowledgements are no further than
                // the answers. Of three, 1 acknowledged and 1 answered means a write is stuck
                // (true); 2 acknowledged and 1 answered means an answer is missing (false).
                if (!infinite && Clock::now() >= deadline) {
                    *writeFailed = acked < count && acked <= answered;
                    return IoResult::TimedOut;
                }
                continue;
            }
            for (const int at : {writerAt, readerAt}) {
                // Hang-up and error lead to the receive as well, whose failure then ends the
                // exchange.
                if (at < 0 || !(fds[at].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const bool writer = at == writerAt;
                std::vector<std::uint8_t>& buf = writer ? wbuf_ : buf_;
                if (!wire::ReceiveMessage(writer ? writer_ : reader_, buf)) {
                    gone_ = true;
                    *writeFailed = writer;
                    return IoResult::Failed;
                }
                wire::Reader msg(buf);
                // Messages skipped by a continue in this loop do not reach the deadline restart
                // below, so unrelated traffic cannot prolong the wait.
                if (msg.Service() != wire::kServiceHid) continue;
                if (msg.Type() == wire::kHidClosed) {
                    gone_ = true;
                    *writeFailed = writer;
                    return IoResult::Failed;
                }
                if (writer) {
                    if (msg.Type() != wire::kHidWriteDone) continue;
                    const std::uint32_t seq = msg.U32();
                    const bool ok = msg.U8() != 0;
                    // A late acknowledgement of a write given up earlier carries an older number.
                    if (!msg.Ok() || seq != first + acked) continue;
                    // A refused write ends the exchange but leaves gone_ clear: the connections
                    // still work and later transfers may go on.
                    if (!ok) {
                        *writeFailed = true;
                        return IoResult::Failed;
                    }
                    ++acked;
                } else {
                    if (msg.Type() != wire::kHidInput) continue;
                    std::vector<std::uint8_t> report = msg.Blob();
                    if (!msg.Ok()) continue;
                    // Answer number k goes to slot k of reads. The slot is zeroed first, so a
                    // 3-byte report in a 64-byte slot is followed by 61 zeros; a report longer
                    // than the slot is cut.
                    std::uint8_t* into = reads + answered * readLength;
                    std::memset(into, 0, readLength);
                    std::memcpy(into, report.data(), std::min(readLength, report.size()));
                    ++answered;
                }
                *exchanged = std::min(acked, answered);
                // Each message counted restarts the time-out, so timeoutMs bounds the gap between
                // messages and not the whole exchange.
                if (!infinite) deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            }
        }
        return IoResult::Ok;
    }

    // Waits for the next input report on the reader connection, passing over other messages. The
    // deadline is set once, so skipped messages do not extend it.
    IoResult Read(std::uint8_t* buffer, std::size_t length, std::size_t* transferred, std::uint32_t timeoutMs,
                  int abortFd) override {
        std::lock_guard<std::mutex> lock(readMutex_);
        if (transferred) *transferred = 0;
        const bool infinite = timeoutMs == kNoTimeout;
        const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
        for (;;) {
            // Checked under the lock and on every round, because a Write on another thread may set
            // it while this call waits for the mutex or skips messages.
            if (gone_) return IoResult::Failed;
            switch (WaitReadable(reader_, abortFd, infinite, deadline)) {
            case WaitResult::Aborted: return IoResult::Aborted;
            case WaitResult::TimedOut: return IoResult::TimedOut;
            case WaitResult::Failed: gone_ = true; return IoResult::Failed;
            case WaitResult::Readable: break;
            }
            if (!wire::ReceiveMessage(reader_, buf_)) {
                gone_ = true;
                return IoResult::Failed;
            }
            wire::Reader msg(buf_);
            if (msg.Service() != wire::kServiceHid) continue;
            if (msg.Type() == wire::kHidClosed) {
                gone_ = true;
                return IoResult::Failed;
            }
            if (msg.Type() != wire::kHidInput) continue;
            std::vector<std::uint8_t> report = msg.Blob();
            if (!msg.Ok()) continue;
            // As on Windows, a read delivers one whole report; a short buffer takes its head.
            std::size_t n = std::min(length, report.size());
            // Only n bytes are touched; unlike Exchange, the rest of the caller's buffer keeps its
            // old content. An empty report is a success with 0 transferred.
            std::memcpy(buffer, report.data(), n);
            if (transferred) *transferred = n;
            return IoResult::Ok;
        }
    }

    // Sends one numbered report and waits on the writer connection for the acknowledgement with
    // the same number. Input reports arrive on the other connection, so none can be lost here.
    IoResult Write(const std::uint8_t* buffer, std::size_t length, std::size_t* transferred, std::uint32_t timeoutMs,
                   int abortFd) override {
        std::lock_guard<std::mutex> lock(writeMutex_);
        if (transferred) *transferred = 0;
        if (gone_) return IoResult::Failed;
        const std::uint32_t seq = ++sequence_;
        wire::Writer w(wire::kServiceHid, wire::kHidWrite);
        w.U32(seq).Blob(buffer, length);
        if (!wire::SendMessage(writer_, w.Finish())) {
            gone_ = true;
            return IoResult::Failed;
        }
        const bool infinite = timeoutMs == kNoTimeout;
        const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
        for (;;) {
            // A write that was given up is dropped by the device host only when it completes later; the
            // late acknowledgement carries an older sequence number and is skipped here.
            switch (WaitReadable(writer_, abortFd, infinite, deadline)) {
            // The report has already been sent by this point, so an abort or a time-out does not
            // prove that the device did not get it; transferred stays 0.
            case WaitResult::Aborted: return IoResult::Aborted;
            case WaitResult::TimedOut: return IoResult::TimedOut;
            case WaitResult::Failed: gone_ = true; return IoResult::Failed;
            case WaitResult::Readable: break;
            }
            if (!wire::ReceiveMessage(writer_, wbuf_)) {
                gone_ = true;
                return IoResult::Failed;
            }
            wire::Reader msg(wbuf_);
            if (msg.Service() != wire::kServiceHid) continue;
            if (msg.Type() == wire::kHidClosed) {
                gone_ = true;
                return IoResult::Failed;
            }
            if (msg.Type() != wire::kHidWriteDone) continue;
            std::uint32_t got = msg.U32();
            bool ok = msg.U8() != 0;
            if (!msg.Ok() || got != seq) continue;
            // The host refused this one write; the interface itself stays usable.
            if (!ok) return IoResult::Failed;
            if (transferred) *transferred = length;
            return IoResult::Ok;
        }
    }

private:
    int reader_;
    int writer_;
    Attributes attrs_;
    std::vector<std::uint8_t> descriptor_;
    int collection_;
    std::mutex readMutex_;
    std::mutex writeMutex_;
    std::vector<std::uint8_t> buf_;
    std::vector<std::uint8_t> wbuf_;
    std::uint32_t sequence_ = 0;
    // Atomic because Read and Write set and test it under different mutexes. It is never cleared,
    // so a device that comes back needs a new Open.
    std::atomic<bool> gone_{false};
};

// Request and answer on a fresh or kept connection; false when the host is unreachable.
bool Ask(int fd, const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer) {
    return wire::Exchange(fd, request, answer, 5000);  // the host answers at once; this guards against a wedged one
}

// mutex_ covers control_, while cacheMutex_ covers the cache, the generation, the watch
// descriptor, its buffer and the retry time. Neither is held while waiting for the host to answer.
// watchSetupMutex_ is held during such a wait, but callers only try it and never block on it.
class HostBackend : public Backend {
public:
    explicit HostBackend(std::string path) : path_(std::move(path)) {}

    // The kept connection is taken out for the exchange, so a caller waiting on the host never holds up
    // another; that one uses a connection of its own.
    // The list is asked of the host only when its watch connection told of a change since the last
    // answer (or there is no watch), so an idle program costs the host nothing.
    bool EnumeratePaths(std::vector<std::string>& paths) override {
        {
            // Notices are drained before cacheValid_ is trusted, so a change told before this call
            // is never answered from the old list.
            std::lock_guard<std::mutex> lock(cacheMutex_);
            Drain();
            if (cacheValid_) {
                paths = cache_;
                return true;
            }
        }
        EnsureWatch();
        std::uint64_t generation;
        bool watching;
        {
            // The generation is noted before the request goes out. If it is 4 here and another
            // caller drains a notice during the fetch, it becomes 5 and the list is returned but
            // not cached.
            std::lock_guard<std::mutex> lock(cacheMutex_);
            Drain();
            generation = generation_;
            watching = watch_ >= 0;
        }
        if (!Fetch(paths)) return false;
        std::lock_guard<std::mutex> lock(cacheMutex_);
        // Kept only when no change was told while the list was on its way.
        if (watching && watch_ >= 0 && generation_ == generation) {
            // A notice that is still unread on the watch connection has not moved the generation
            // yet, but the next call drains it before it looks at this cache.
            cache_ = paths;
            cacheValid_ = true;
        }
        return true;
    }

    // The watch connection: the host writes to it on every plug and unplug.
    int ChangeFd() override {
        // Stays -1 until an enumeration has set the watch up. The backend keeps ownership, and
        // Drain closes the descriptor when the watch breaks, so ask again rather than hold on to
        // the number.
        std::lock_guard<std::mutex> lock(cacheMutex_);
        return watch_;
    }

    // Takes no lock, so no other call may still be running.
    ~HostBackend() override {
        if (control_ >= 0) ::close(control_);
        if (watch_ >= 0) ::close(watch_);
    }

private:
    // Under cacheMutex_: takes the change notices that have come; each makes the cache stale.
    void Drain() {
        while (watch_ >= 0) {
            pollfd p{watch_, POLLIN, 0};
            int n = ::poll(&p, 1, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) return;
            // A broken watch goes through the same two steps below as a notice: with nothing left
            // to tell of changes, the cache can no longer be relied on. With watch_ at -1 the loop
            // then ends.
            if (n < 0 || !(p.revents & POLLIN) || !wire::ReceiveMessage(watch_, watchBuf_, wire::kMaxRequest, 0)) {
                ::close(watch_);
                watch_ = -1;
            }
            ++generation_;
            cacheValid_ = false;
        }
    }

    // Sets the watch up outside cacheMutex_, so a host slow to acknowledge holds up no caller; one
    // caller at a time tries, and a failed try waits a second before the next.
    void EnsureWatch() {
        std::unique_lock<std::mutex> setup(watchSetupMutex_, std::try_to_lock);
        // A caller that finds another one at work goes on without waiting; it fetches its own
        // list, which is cached only if a watch already stood when it started.
        if (!setup.owns_lock()) return;
        {
            std::lock_guard<std::mutex> lock(cacheMutex_);
            if (watch_ >= 0 || Clock::now() < nextWatchTry_) return;
        }
        int fd = wire::ConnectToHost(path_);
        bool ok = fd >= 0;
        if (ok) {
            // The host acknowledges once the watch stands; only a list fetched after that is kept.
            wire::Writer w(wire::kServiceHid, wire::kHidWatch);
            std::vector<std::uint8_t> ack;
            ok = wire::SendMessage(fd, w.Finish()) && wire::ReceiveMessage(fd, ack, wire::kMaxRequest, 1000) &&
                 wire::Reader(ack).Type() == wire::kHidChanged;
        }
        std::lock_guard<std::mutex> lock(cacheMutex_);
        if (!ok) {
            if (fd >= 0) ::close(fd);
            // Until then enumerations go straight to the host, uncached, instead of each waiting
            // for an acknowledgement again.
            nextWatchTry_ = Clock::now() + std::chrono::seconds(1);
            return;
        }
        watch_ = fd;
        // A list requested before the watch stood may miss a change nobody told of, so the new
        // watch counts as a change too.
        ++generation_;
    }

public:
    // Asks for the list over the kept connection or a new one. On failure paths is left empty.
    bool Fetch(std::vector<std::string>& paths) {
        paths.clear();
        wire::Writer w(wire::kServiceHid, wire::kHidEnumerate);
        const auto& request = w.Finish();
        int fd = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Leaves -1 behind, which makes a concurrent caller connect for itself instead of
            // sharing this connection and mixing up the answers.
            std::swap(fd, control_);
        }
        // The first try may use a kept connection that has gone stale; the second always connects
        // anew. A connect that fails ends the call without a further try.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (fd < 0) fd = wire::ConnectToHost(path_);
            if (fd < 0) return false;
            std::vector<std::uint8_t> answer;
            if (Ask(fd, request, answer)) {
                wire::Reader msg(answer);
                if (msg.Service() == wire::kServiceHid && msg.Type() == wire::kHidEnumerateReply) {
                    std::uint16_t n = msg.U16();
                    // The count comes from the message, so the loop also stops when the data runs
                    // out. A count of 5 over data for three paths fails Ok() and the partial list
                    // is cleared below.
                    for (std::uint16_t i = 0; i < n && msg.Ok(); ++i) paths.push_back(msg.Str());
                    if (msg.Ok()) {
                        Keep(fd);
                        return true;
                    }
                }
                paths.clear();
            }
            ::close(fd);  // the host restarted or the connection broke: try once afresh
            fd = -1;
        }
        return false;
    }

    // Sends the open request on the future reader connection, then attaches a second connection as
    // the writer with the token from the reply. Every failure closes what was opened so far and
    // returns nullptr.
    std::unique_ptr<Interface> Open(const std::string& path, bool read, bool write, bool exclusive) override {
        int reader = wire::ConnectToHost(path_);
        if (reader < 0) return nullptr;
        wire::Writer w(wire::kServiceHid, wire::kHidOpen);
        w.Str(path).U8(read).U8(write).U8(exclusive);
        std::vector<std::uint8_t> answer;
        if (!Ask(reader, w.Finish(), answer)) {
            ::close(reader);
            return nullptr;
        }
        wire::Reader msg(answer);
        // The status byte is read last, and only from a reply of the right type; reading it also
        // moves msg on to the vendor id.
        if (msg.Service() != wire::kServiceHid || msg.Type() != wire::kHidOpenReply || msg.U8() != 1) {
            ::close(reader);
            return nullptr;
        }
        // The fields are read in the order they stand in the message, so these lines must not be
        // swapped. One Ok() after the last covers them all.
        Attributes attrs;
        attrs.vendorId = msg.U16();
        attrs.productId = msg.U16();
        attrs.versionNumber = msg.U16();
        int collection = msg.U16();
        std::vector<std::uint8_t> descriptor = msg.Blob();
        std::uint64_t token = msg.U64();
        if (!msg.Ok()) {
            ::close(reader);
            return nullptr;
        }
        int writer = wire::ConnectToHost(path_);
        wire::Writer a(wire::kServiceHid, wire::kHidAttachWriter);
        a.U64(token);
        std::vector<std::uint8_t> attached;
        // The order of the tests matters: the size is checked before the status byte just behind
        // the header is indexed.
        if (writer < 0 || !Ask(writer, a.Finish(), attached) || wire::Reader(attached).Type() != wire::kHidOpenReply ||
            attached.size() < wire::kHeaderSize + 1 || attached[wire::kHeaderSize] != 1) {
            if (writer >= 0) ::close(writer);
            ::close(reader);
            return nullptr;
        }
        // From here on the interface owns both connections.
        return std::make_unique<HostInterface>(reader, writer, attrs, std::move(descriptor), collection);
    }

private:
    // Takes fd over in either case, stored or closed, so the caller must not use it afterwards.
    void Keep(int fd) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (control_ < 0) {
            control_ = fd;
            return;
        }
        ::close(fd);  // another caller has put one back meanwhile
    }

    std::string path_;
    std::mutex mutex_;
    int control_ = -1;
    std::mutex cacheMutex_;
    std::mutex watchSetupMutex_;
    int watch_ = -1;
    // Compared only for equality, to tell whether a change was noted between two moments.
    std::uint64_t generation_ = 0;
    // Starts at the clock's epoch, so the first try is not held back.
    Clock::time_point nextWatchTry_{};
    bool cacheValid_ = false;
    std::vector<std::string> cache_;
    std::vector<std::uint8_t> watchBuf_;
};

}  // namespace

// Nothing connects here. An unreachable host shows up later, as false from EnumeratePaths or
// nullptr from Open.
std::unique_ptr<Backend> MakeHostBackend(const std::string& socketPath) {
    return std::make_unique<HostBackend>(socketPath);
}

}  // namespace hid
