// The vendor command protocol of one device: 64-byte command reports framed with a check value, sent on
// the device's command interface (or its receiver's) and answered by one report, and the command set
// built on them. The channel has no thread; its locks serialise the threads that use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "device_io/hid_device.h"
#include "platform/win/sync.h"
#include "platform/win/types.h"

// Byte offsets of a command report, request and reply.
namespace CommandReport {
inline constexpr DWORD kSize = 64;
inline constexpr BYTE kReportId = 0x04;
inline constexpr int kCheckLow = 1;
inline constexpr int kCheckHigh = 2;
inline constexpr int kCommand = 3;
inline constexpr int kLength = 4;
inline constexpr int kOffsetLow = 5;
inline constexpr int kOffsetHigh = 6;
inline constexpr int kStatus = 7;
inline constexpr int kPayload = 8;
inline constexpr BYTE kLinkLost = 0xAA;  // byte 3 of a receiver's reply while its device is out of reach

// The sum of bytes 3 to 63 into bytes 1-2, low byte first.
void SetCheckValue(BYTE* report);
}  // namespace CommandReport

inline constexpr int kResultAnswered = 1;
inline constexpr int kResultNotSent = 0;
inline constexpr int kResultNotWritten = -1;
inline constexpr int kResultOutOfReach = -101;
inline constexpr int kResultStatusFF = -102;
inline constexpr int kResultStatusFE = -103;
inline constexpr int kResultBadProfile = -201;

inline constexpr DWORD kDeviceInfoSize = 45;

// What the commands the calling thread sends while a tally lives come to: how many were ended and the first
// that did not succeed. The device queue keeps one around each unit of work it runs, so a unit that the
// device did not take is known whatever its operation returns. A tally ended inside another adds to it.
class CCommandTally {
public:
    CCommandTally();
    ~CCommandTally();
    CCommandTally(const CCommandTally&) = delete;
    CCommandTally& operator=(const CCommandTally&) = delete;

    int Commands() const { return commands_; }
    int FirstFailure() const { return failure_; }  // kResultAnswered while none failed
    // The channel's command set tells the calling thread's innermost tally of each command it ends.
    static void Note(int result);

private:
    CCommandTally* outer_;
    int commands_ = 0;
    int failure_ = kResultAnswered;
};

// The open flag of a channel, read and written as an int. A thread that sleeps while the channel is closed
// registers an auto-reset event, which is set each time the flag turns open.
class ChannelOpenFlag {
public:
    ChannelOpenFlag() = default;
    ChannelOpenFlag(const ChannelOpenFlag&) = delete;
    ChannelOpenFlag& operator=(const ChannelOpenFlag&) = delete;

    ChannelOpenFlag& operator=(int value) {
        store(value);
        return *this;
    }
    operator int() const { return load(); }
    int load() const { return value_.load(); }
    void store(int value);
    void AddOpenWake(HANDLE event);
    void RemoveOpenWake(HANDLE event);

private:
    std::atomic<int> value_{0};
    std::mutex mutex_;  // the wakes, and a store against the wakes it sets
    std::vector<HANDLE> wakes_;
};

class CDeviceCommandChannel {
public:
    // backend nullptr: hid::DefaultBackend().
    explicit CDeviceCommandChannel(hid::Backend* backend = nullptr);
    ~CDeviceCommandChannel();
    CDeviceCommandChannel(const CDeviceCommandChannel&) = delete;
    CDeviceCommandChannel& operator=(const CDeviceCommandChannel&) = delete;

    // Transactions (results: the kResult codes).
    int Transact(const BYTE* request, DWORD requestLength, BYTE* reply, DWORD replyCapacity, DWORD* bytesRead);
    int TransactOnce(const BYTE* request, DWORD requestLength, BYTE* reply, DWORD replyCapacity, DWORD* bytesRead);
    // The answer replaces the request in its buffer (at most requestLength bytes of it).
    int TransactRaw(BYTE* request, DWORD requestLength);

    int SetDataSize(USHORT n);
    void SetIdentity(USHORT vid, USHORT pid, USHORT usage, USHORT usagePage);
    void SetConnectionType(int type);  // 2 the receiver's interface; anything else the device's own
    void SetOwnerWindow(void* window) { ownerWindow = window; }
    int IsOpen() const { return open; }
    // 1000 and 5000 ms unless a test shortens them.
    void SetTimeouts(DWORD wiredMs, DWORD wirelessMs);
    // The device went away: the channel is closed and both interfaces with it. A transfer in progress is
    // aborted, not waited for: the transport lock is not taken, which a transaction holds to its answer.
    void CloseInterfaces();

    // Command set.
    int BeginSession();
    int EndSession(int unused);
    int SendCommand1C();
    int ReadDeviceInfo(BYTE* info);  // kDeviceInfoSize bytes, copied only when every chunk was read
    int WriteProfileTable(const BYTE* data, unsigned profileIndex, unsigned stride);
    int WriteMacroData(const BYTE* data, DWORD length);
    int ReadKeyTable(BYTE* out);      // dataSize bytes
    int ReadKeyByteTable(BYTE* out);  // dataSize / 3 bytes
    int StreamLightData(const BYTE* data, DWORD length);
    // Light chunks written together before their answers are awaited: within what a device's report
    // queue holds, and the longest a command waits behind a stream.
    static constexpr DWORD kStreamBatch = 8;
    int WriteSettings(const BYTE* data, DWORD length, DWORD offset);
    int ReadSettings(BYTE* out, DWORD length, DWORD offset);
    int StartCalibration();
    int ReadStatus(BYTE* out, DWORD count, DWORD offset);  // at most 56 bytes
    int QueryWirelessLink();
    // The link as the last QueryWirelessLink found it, without asking: 1 on a wired channel; on a
    // receiver's, 1 only while its last test answered (0 before any since the link was switched).
    int KnownLink() const { return !wireless ? 1 : knownLink_.load(); }

    // State the owners use directly.
    std::atomic<USHORT> dataSize{512};  // the key tables' size: the transfers set and read it on their own thread
    std::atomic<BYTE> busy{0};
    USHORT identityVid = 0, identityPid = 0, identityUsage = 0, identityUsagePage = 0;
    std::atomic<int> calibrating{0};
    ChannelOpenFlag open;
    std::atomic<int> lightSync{0};  // read by the light-effect threads
    CHidDevice wiredInterface;
    CHidDevice wirelessInterface;
    CCriticalSection transportLock;
    CCriticalSection inputLock;
    CCriticalSection commandLock;
    CCriticalSection lightLock;
    std::atomic<int> wireless{0};
    std::atomic<BYTE> chunkSize{56};
    void* ownerWindow = nullptr;

private:
    enum class Direction { Write, Read };
    DWORD Timeout() const { return wireless ? wirelessTimeout_ : wiredTimeout_; }
    int Simple(BYTE command);
    // Runs every chunk of one command under the command lock.
    int Chunked(BYTE command, DWORD total, DWORD baseOffset, const BYTE* source, BYTE* destination);
    int ChunkedTransfer(BYTE command, DWORD total, DWORD baseOffset, const BYTE* source, BYTE* destination);
    static int StatusResult(const BYTE* reply);

    std::atomic<int> knownLink_{0};
    std::atomic<DWORD> wiredTimeout_{1000};
    std::atomic<bool> streamBatches_{true};  // the last light stream was answered: the next goes in batches
    std::atomic<DWORD> wirelessTimeout_{5000};
    // The thread whose Begin...End sequence is open; another thread's EndSession does not close it.
    std::atomic<std::thread::id> sessionOwner_{};
};
