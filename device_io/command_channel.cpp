#include "device_io/command_channel.h"

#include <algorithm>
#include <cstring>

#include "platform/win/time.h"

namespace CommandReport {
void SetCheckValue(BYTE* report) {
    unsigned sum = 0;
    for (DWORD i = kCommand; i < kSize; ++i) sum += report[i];
    report[kCheckLow] = static_cast<BYTE>(sum & 0xFF);
    report[kCheckHigh] = static_cast<BYTE>((sum >> 8) & 0xFF);
}
}  // namespace CommandReport

using namespace CommandReport;

namespace {

thread_local CCommandTally* currentTally = nullptr;

void Frame(BYTE* out, const BYTE* request, DWORD length) {
    std::memset(out, 0, kSize);
    std::memcpy(out, request, std::min(length, kSize));
}

}  // namespace

CCommandTally::CCommandTally() : outer_(currentTally) { currentTally = this; }

CCommandTally::~CCommandTally() {
    currentTally = outer_;
    if (!outer_) return;
    outer_->commands_ += commands_;
    if (outer_->failure_ == kResultAnswered) outer_->failure_ = failure_;
}

void CCommandTally::Note(int result) {
    CCommandTally* t = currentTally;
    if (!t) return;
    ++t->commands_;
    if (result != kResultAnswered && t->failure_ == kResultAnswered) t->failure_ = result;
}

void ChannelOpenFlag::store(int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (value_.exchange(value) == 0 && value != 0)
        for (HANDLE wake : wakes_) SetEvent(wake);
}

void ChannelOpenFlag::AddOpenWake(HANDLE event) {
    std::lock_guard<std::mutex> lock(mutex_);
    wakes_.push_back(event);
}

void ChannelOpenFlag::RemoveOpenWake(HANDLE event) {
    std::lock_guard<std::mutex> lock(mutex_);
    wakes_.erase(std::remove(wakes_.begin(), wakes_.end(), event), wakes_.end());
}

CDeviceCommandChannel::CDeviceCommandChannel(hid::Backend* backend)
    : wiredInterface(backend), wirelessInterface(backend) {}

CDeviceCommandChannel::~CDeviceCommandChannel() {
    identityVid = identityPid = identityUsage = identityUsagePage = 0;
    open = 0;
}

void CDeviceCommandChannel::CloseInterfaces() {
    open = 0;
    wiredInterface.CloseHidDevice();
    wirelessInterface.CloseHidDevice();
}

void CDeviceCommandChannel::SetTimeouts(DWORD wiredMs, DWORD wirelessMs) {
    wiredTimeout_ = wiredMs;
    wirelessTimeout_ = wirelessMs;
}

namespace {
// Stray replies one request reads through at most: a slow device's late answers, a few light replies.
constexpr int kMaxReads = 32;
}  // namespace

int CDeviceCommandChannel::Transact(const BYTE* request, DWORD requestLength, BYTE* reply, DWORD replyCapacity,
                                    DWORD* bytesRead) {
    busy = 1;
    if (bytesRead) *bytesRead = 0;
    int result = kResultNotSent;
    if (open && !calibrating) {
        BYTE out[kSize];
        Frame(out, request, requestLength);
        const bool viaReceiver = wireless != 0;
        CHidDevice& dev = viaReceiver ? wirelessInterface : wiredInterface;
        const DWORD timeout = Timeout();
        DWORD written = 0;
        // A request and its answer under one hold of the transport: another thread's report (a light
        // stream on its worker) can neither come between them nor take this answer.
        CSingleLock lock(&transportLock, TRUE);
        if (!dev.WriteHidReport(out, kSize, &written, timeout)) {
            result = kResultNotWritten;
        } else {
            // Replies that do not echo the command (a light reply, the late answer of a request that timed
            // out) are skipped until the answer comes or the time-out has passed: taking one would hand
            // another request's bytes to this one, and leaving the answer queued would hand it to the next.
            const ULONGLONG deadline = GetTickCount64() + timeout;
            for (int attempt = 0; attempt < kMaxReads; ++attempt) {
                const ULONGLONG now = GetTickCount64();
                const DWORD left = attempt < 2 ? timeout : now < deadline ? static_cast<DWORD>(deadline - now) : 0;
                if (attempt >= 2 && left == 0) break;
                DWORD n = 0;
                bool got = dev.ReadHidReport(reply, replyCapacity, &n, left);
                if (bytesRead) *bytesRead = n;
                result = got ? kResultAnswered : kResultNotSent;
                if (!got) {
                    if (attempt >= 1) break;
                    continue;
                }
                if (replyCapacity <= kCommand || reply[kCommand] == out[kCommand]) break;
                // The late answer of a link test that timed out carries the link's mark: it is skipped as
                // any late answer is, not taken for the receiver's word that it lost its mouse.
                if (viaReceiver && reply[kCommand] == kLinkLost && (replyCapacity <= kPayload || reply[kPayload] != 0xFF)) {
                    result = kResultOutOfReach;
                    break;
                }
                result = kResultNotSent;
            }
        }
    }
    busy = 0;
    return result;
}

int CDeviceCommandChannel::TransactOnce(const BYTE* request, DWORD requestLength, BYTE* reply, DWORD replyCapacity,
                                        DWORD* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    if (!open || calibrating) return kResultNotSent;
    BYTE out[kSize];
    Frame(out, request, requestLength);
    DWORD n = 0;
    CSingleLock lock(&transportLock, TRUE);  // the request and its answer together, as in Transact
    if (!wiredInterface.WriteHidReport(out, kSize, &n, wiredTimeout_)) return kResultNotWritten;
    bool got = wiredInterface.ReadHidReport(reply, replyCapacity, &n, wiredTimeout_);
    if (bytesRead) *bytesRead = n;
    return got ? kResultAnswered : kResultNotSent;
}

int CDeviceCommandChannel::TransactRaw(BYTE* request, DWORD requestLength) {
    if (!open) return kResultNotSent;
    BYTE out[kSize];
    Frame(out, request, requestLength);
    DWORD n = 0;
    // The answer comes into a full-sized buffer, so that a short request buffer is never overrun.
    BYTE in[kSize] = {};
    bool got;
    {
        CSingleLock lock(&transportLock, TRUE);  // the request and its answer together, as in Transact
        wiredInterface.WriteHidReport(out, kSize, &n, wiredTimeout_);
        got = wiredInterface.ReadHidReport(in, kSize, &n, wiredTimeout_);
    }
    if (got) std::memcpy(request, in, std::min(requestLength, kSize));
    return got ? kResultAnswered : kResultNotSent;
}

int CDeviceCommandChannel::SetDataSize(USHORT n) {
    if (n > 512) return 0;
    dataSize = n;
    return 1;
}

void CDeviceCommandChannel::SetIdentity(USHORT vid, USHORT pid, USHORT usage, USHORT usagePage) {
    identityVid = vid;
    identityPid = pid;
    identityUsage = usage;
    identityUsagePage = usagePage;
    open = 0;
}

void CDeviceCommandChannel::SetConnectionType(int type) {
    if (type == 2 && !wireless) knownLink_ = 0;  // a new link is unknown until tested
    wireless = type == 2 ? 1 : 0;
    chunkSize = type == 2 ? 24 : 56;
}

int CDeviceCommandChannel::StatusResult(const BYTE* reply) {
    if (reply[kStatus] == 0xFF) return kResultStatusFF;
    if (reply[kStatus] == 0xFE) return kResultStatusFE;
    return kResultAnswered;
}

int CDeviceCommandChannel::Simple(BYTE command) {
    BYTE request[kSize] = {};
    request[0] = kReportId;
    request[kCommand] = command;
    SetCheckValue(request);
    BYTE reply[kSize] = {};
    CSingleLock lock(&commandLock, TRUE);
    int r = Transact(request, kSize, reply, kSize, nullptr);
    r = r == kResultAnswered ? StatusResult(reply) : r;
    CCommandTally::Note(r);
    return r;
}

int CDeviceCommandChannel::Chunked(BYTE command, DWORD total, DWORD baseOffset, const BYTE* source, BYTE* destination) {
    const int r = ChunkedTransfer(command, total, baseOffset, source, destination);
    CCommandTally::Note(r);
    return r;
}

int CDeviceCommandChannel::ChunkedTransfer(BYTE command, DWORD total, DWORD baseOffset, const BYTE* source,
                                           BYTE* destination) {
    BYTE request[kSize] = {};
    request[0] = kReportId;
    request[kCommand] = command;
    BYTE reply[kSize];
    const DWORD chunk = chunkSize;
    // All chunks of one command go out back to back, never mixed with another thread's command.
    CSingleLock lock(&commandLock, TRUE);
    for (DWORD pos = 0; pos < total; pos += chunk) {
        const DWORD length = pos + chunk < total ? chunk : total - pos;
        const DWORD offset = baseOffset + pos;
        request[kLength] = static_cast<BYTE>(length);
        request[kOffsetLow] = static_cast<BYTE>(offset & 0xFF);
        request[kOffsetHigh] = static_cast<BYTE>((offset >> 8) & 0xFF);
        // The buffer is reused: behind a short last chunk the previous chunk's bytes stay and are summed.
        if (source) std::memcpy(request + kPayload, source + pos, length);
        SetCheckValue(request);
        std::memset(reply, 0, kSize);
        int r = Transact(request, kSize, reply, kSize, nullptr);
        if (r != kResultAnswered) return r;
        r = StatusResult(reply);
        if (r != kResultAnswered) return r;
        if (destination) std::memcpy(destination + pos, reply + kPayload, length);
    }
    return kResultAnswered;
}

int CDeviceCommandChannel::BeginSession() {
    sessionOwner_ = std::this_thread::get_id();
    return Simple(0x01);
}

int CDeviceCommandChannel::EndSession(int) {
    Sleep(10);
    // A sequence that another thread opened is that thread's to close.
    std::thread::id self = std::this_thread::get_id();
    std::thread::id owner = sessionOwner_;
    if (owner != std::thread::id{} && owner != self) return kResultNotSent;
    sessionOwner_.compare_exchange_strong(self, std::thread::id{});
    return Simple(0x02);
}

int CDeviceCommandChannel::SendCommand1C() { return Simple(0x1C); }

int CDeviceCommandChannel::ReadDeviceInfo(BYTE* info) {
    BYTE local[kDeviceInfoSize] = {};
    int r = Chunked(0x03, kDeviceInfoSize, 0, nullptr, local);
    if (r == kResultAnswered) std::memcpy(info, local, kDeviceInfoSize);
    return r;
}

int CDeviceCommandChannel::WriteProfileTable(const BYTE* data, unsigned profileIndex, unsigned stride) {
    if (profileIndex > 9) return kResultBadProfile;
    return Chunked(0x09, dataSize, profileIndex * stride, data, nullptr);
}

int CDeviceCommandChannel::WriteMacroData(const BYTE* data, DWORD length) {
    return Chunked(0x15, length, 0, data, nullptr);
}

int CDeviceCommandChannel::ReadKeyTable(BYTE* out) { return Chunked(0x07, dataSize, 0, nullptr, out); }

int CDeviceCommandChannel::ReadKeyByteTable(BYTE* out) { return Chunked(0x1B, dataSize / 3u, 0, nullptr, out); }

int CDeviceCommandChannel::WriteSettings(const BYTE* data, DWORD length, DWORD offset) {
    return Chunked(0x06, length, offset, data, nullptr);
}

int CDeviceCommandChannel::ReadSettings(BYTE* out, DWORD length, DWORD offset) {
    return Chunked(0x05, length, offset, nullptr, out);
}

// The chunks go out kStreamBatch at a time, each batch written together with its answers taken together
// (one wait for the batch instead of two for each chunk). A command waits for at most one batch. After a
// stream that failed they go one at a time until one is answered again: a device that falls behind is not
// handed a batch it would hold up its commands with.
int CDeviceCommandChannel::StreamLightData(const BYTE* data, DWORD length) {
    BYTE request[kSize] = {};
    request[0] = kReportId;
    request[kCommand] = 0x12;
    BYTE out[kStreamBatch][kSize];
    BYTE replies[kStreamBatch][kSize];
    DWORD queued = 0;
    auto send = [&]() -> int {
        if (queued == 0) return kResultAnswered;
        const DWORD count = queued;
        queued = 0;
        if (!open || calibrating) return kResultNotSent;
        std::memset(replies, 0, sizeof replies);
        DWORD exchanged = 0;
        bool writeFailed = false;
        bool ok;
        {
            CSingleLock light(&lightLock, TRUE);
            CSingleLock transport(&transportLock, TRUE);  // the batch and its answers together
            ok = wiredInterface.ExchangeHidReports(&out[0][0], kSize, count, &replies[0][0], kSize, wiredTimeout_,
                                                   &exchanged, &writeFailed);
        }
        streamBatches_ = ok;
        for (DWORD i = 0; i < exchanged; ++i)
            if (const int r = StatusResult(replies[i]); r != kResultAnswered) return r;
        if (!ok) return writeFailed ? kResultNotWritten : kResultNotSent;
        return kResultAnswered;
    };
    const DWORD batch = streamBatches_.load() ? kStreamBatch : 1;
    const DWORD chunk = chunkSize;
    for (DWORD pos = 0; pos < length; pos += chunk) {
        const DWORD n = pos + chunk < length ? chunk : length - pos;
        request[kLength] = static_cast<BYTE>(n);
        request[kOffsetLow] = static_cast<BYTE>(pos & 0xFF);
        request[kOffsetHigh] = static_cast<BYTE>((pos >> 8) & 0xFF);
        std::memcpy(request + kPayload, data + pos, n);
        SetCheckValue(request);
        // The stream gives way to commands and does not go through a receiver.
        if (busy || wireless) continue;
        Frame(out[queued++], request, kSize);
        if (queued == batch)
            if (const int r = send(); r != kResultAnswered) return r;
    }
    return send();
}

int CDeviceCommandChannel::StartCalibration() {
    BYTE request[kSize] = {};
    request[0] = kReportId;
    request[kCommand] = 0x19;  // no check value
    CSingleLock lock(&commandLock, TRUE);
    const int r = TransactRaw(request, kSize);
    CCommandTally::Note(r);
    return r;
}

int CDeviceCommandChannel::ReadStatus(BYTE* out, DWORD count, DWORD offset) {
    count = std::min<DWORD>(count, 56);
    BYTE request[kSize] = {};
    request[0] = kReportId;
    request[kCommand] = 0x1A;
    request[kLength] = static_cast<BYTE>(count);
    request[kOffsetLow] = static_cast<BYTE>(offset & 0xFF);
    request[kOffsetHigh] = static_cast<BYTE>((offset >> 8) & 0xFF);
    SetCheckValue(request);
    BYTE reply[kSize] = {};
    CSingleLock lock(&commandLock, TRUE);
    int r = Transact(request, kSize, reply, kSize, nullptr);
    if (r == kResultAnswered) r = StatusResult(reply);
    CCommandTally::Note(r);
    if (r != kResultAnswered) return r;
    std::memcpy(out, reply + kPayload, count);
    return kResultAnswered;
}

int CDeviceCommandChannel::QueryWirelessLink() {
    if (!wireless) return 1;
    BYTE request[kSize] = {};
    request[0] = kReportId;
    request[kCommand] = 0xAA;
    SetCheckValue(request);
    BYTE reply[kSize] = {};
    CSingleLock lock(&commandLock, TRUE);
    int r = Transact(request, kSize, reply, kSize, nullptr);
    if (r == kResultAnswered) r = StatusResult(reply);
    // A link that answers without its mark is a mouse out of reach.
    if (r == kResultAnswered && reply[kPayload] != 0xFF) r = kResultOutOfReach;
    CCommandTally::Note(r);
    knownLink_ = r == kResultAnswered ? 1 : 0;
    return r == kResultAnswered ? 1 : 0;
}
