/*
 * Holds the virtual devices and the interfaces opened on them, and carries reports between the two
 * with a set delay. A write goes from Write to CompleteWrite, either at once or through the
 * scheduler thread; the device handles it there, and its replies go to the sinks of the readers.
 * mutex_ guards devices, paths, partners and handles, and Find and the methods ending in Locked
 * expect it to be held. Sinks and write callbacks run under that mutex, so they must not call back
 * into the host on the same thread. Change observers are called without it and may do so.
 */
#include "emulator/device_host.h"

#include <algorithm>
#include <utility>

namespace emu {

// scheduler_ is the last member declared, so the queue, its mutex and its condition variable exist
// before the thread starts using them.
DeviceHost::DeviceHost() : scheduler_([this] { SchedulerLoop(); }) {}

DeviceHost::~DeviceHost() {
    {
        std::lock_guard<std::mutex> lock(schedMutex_);
        // Set under the mutex so that the loop cannot miss it between its check and its wait.
        // Tasks still queued are dropped, not run.
        stopping_ = true;
    }
    schedCv_.notify_all();
    // Joined before mutex_ is taken, because a task still running may need that mutex to finish.
    scheduler_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, h] : handles_) h.sink->Closed();
    handles_.clear();
}

// Also finds unplugged devices, since nothing is ever erased from devices_; callers that need a
// device on the bus check present themselves. For the same reason the pointer stays valid.
VirtualDevice* DeviceHost::Find(int id) {
    auto it = devices_.find(id);
    return it == devices_.end() ? nullptr : it->second.get();
}

void DeviceHost::AddLocked(int id, const ProductSpec& spec, const std::shared_ptr<Memories>& mem) {
    auto device = std::make_unique<VirtualDevice>(id, spec, mem);
    // Each collection gets its own path, kept in both directions: by device for listing, and by
    // path for Open.
    auto& paths = paths_[id];
    for (int i = 0; i < static_cast<int>(device->Collections().size()); ++i) {
        paths.push_back(device->Path(i));
        byPath_[paths.back()] = {id, i};
    }
    devices_[id] = std::move(device);
}

std::vector<int> DeviceHost::PlugImpl(const std::string& product) {
    const ProductSpec* spec = FindProduct(product);
    if (!spec || (!spec->receiver.empty() && !FindProduct(spec->receiver))) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    // Unplugged devices count too, as they stay in the map. A product with a receiver needs two
    // places or gets none: with 4095 held, 4095 + 2 exceeds 4096 and neither half is added.
    if (devices_.size() + (spec->receiver.empty() ? 1 : 2) > kMaxDevices) return {};
    // Both halves of a wireless pair share this one object, so what is changed through one id
    // shows through the other.
    auto mem = Memories::Factory(*spec);
    std::vector<int> ids;
    int id = nextId_++;
    AddLocked(id, *spec, mem);
    ids.push_back(id);
    if (!spec->receiver.empty()) {
        int rid = nextId_++;
        AddLocked(rid, *FindProduct(spec->receiver), mem);
        partners_[id] = rid;
        partners_[rid] = id;
        ids.push_back(rid);
    }
    return ids;
}

std::vector<int> DeviceHost::PlugDefaults() {
    std::vector<int> ids;
    for (const auto& name : DefaultProducts()) {
        auto more = Plug(name);
        ids.insert(ids.end(), more.begin(), more.end());
    }
    return ids;
}

// Takes the device off the bus but keeps its object and paths for a later replug. Its handles are
// closed for good, so clients must open again afterwards. A partner device stays plugged.
void DeviceHost::UnplugLocked(int id) {
    VirtualDevice* d = Find(id);
    if (!d || !d->present) return;
    d->present = false;
    lastWriteDue_.erase(id);  // the reports it still held are gone with it
    for (auto it = handles_.begin(); it != handles_.end();) {
        if (it->second.device == id) {
            it->second.sink->Closed();
            it = handles_.erase(it);
        } else {
            ++it;
        }
    }
}

bool DeviceHost::UnplugImpl(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    VirtualDevice* d = Find(id);
    // A second unplug fails here, so observers hear of each departure once.
    if (!d || !d->present) return false;
    UnplugLocked(id);
    return true;
}

bool DeviceHost::ReplugImpl(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    VirtualDevice* d = Find(id);
    if (!d || d->present) return false;
    d->present = true;
    return true;
}

std::vector<int> DeviceHost::Plug(const std::string& product) {
    auto ids = PlugImpl(product);
    // Must come after PlugImpl has released mutex_, because NotifyChange locks it again. A
    // wireless product gives two notifications, one for each id.
    for (int id : ids) NotifyChange(id, true);
    return ids;
}

bool DeviceHost::Unplug(int id) {
    bool done = UnplugImpl(id);
    if (done) NotifyChange(id, false);
    return done;
}

bool DeviceHost::Replug(int id) {
    bool done = ReplugImpl(id);
    if (done) NotifyChange(id, true);
    return done;
}

void DeviceHost::SetChangeObserver(std::function<void(const DeviceChange&)> observer) {
    std::lock_guard<std::mutex> lock(observerMutex_);
    observer_ = std::move(observer);
}

void DeviceHost::AddChangeListener(std::function<void(const DeviceChange&)> listener) {
    std::lock_guard<std::mutex> lock(observerMutex_);
    listeners_.push_back(std::move(listener));
}

void DeviceHost::NotifyChange(int id, bool present) {
    std::function<void(const DeviceChange&)> observer;
    std::vector<std::function<void(const DeviceChange&)>> listeners;
    {
        std::lock_guard<std::mutex> lock(observerMutex_);
        // Copies are called instead of the members, so that no lock is held during the calls. An
        // observer replaced in the meantime can therefore still get this change.
        observer = observer_;
        listeners = listeners_;
    }
    if (!observer && listeners.empty()) return;
    DeviceChange change;
    change.id = id;
    // Taken from the caller and not read from the device, which another thread may have changed
    // again by now.
    change.present = present;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (VirtualDevice* d = Find(id)) change.product = d->Spec().name;
    }
    if (observer) observer(change);
    for (const auto& l : listeners) l(change);
}

void DeviceHost::DeliverLocked(int id, int collection, const std::uint8_t* report, std::size_t length) {
    // Every handle open for reading on this collection gets the report, not just the one whose
    // write caused it.
    for (auto& [hid, h] : handles_) {
        if (h.device == id && h.collection == collection && h.read) h.sink->Deliver(report, length);
    }
}

// Delivered at once: the device's delay applies to writes and their replies, not to reports
// injected here or by SendReport.
bool DeviceHost::SendInput(int id, std::uint16_t usage) {
    std::lock_guard<std::mutex> lock(mutex_);
    VirtualDevice* d = Find(id);
    if (!d || !d->present) return false;
    Report r = d->InputReport(usage);
    DeliverLocked(id, d->InputCollection(), r.data(), 3);
    return true;
}

bool DeviceHost::SendReport(int id, int collectionIndex, const std::vector<std::uint8_t>& report) {
    std::lock_guard<std::mutex> lock(mutex_);
    VirtualDevice* d = Find(id);
    if (!d || !d->present || collectionIndex < 0 ||
        collectionIndex >= static_cast<int>(d->Collections().size()) || report.empty())
        return false;
    DeliverLocked(id, collectionIndex, report.data(), report.size());
    return true;
}

bool DeviceHost::AddFault(int id, const Fault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    VirtualDevice* d = Find(id);
    if (!d || fault.count == 0) return false;
    d->AddFault(fault);
    return true;
}

bool DeviceHost::ClearFaults(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    VirtualDevice* d = Find(id);
    if (!d) return false;
    d->ClearFaults();
    return true;
}

bool DeviceHost::SetDelay(int id, std::uint32_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    VirtualDevice* d = Find(id);
    if (!d) return false;
    // Writes already scheduled keep their due time; the new delay counts for later writes and for
    // replies not yet scheduled.
    d->delayMs = ms;
    return true;
}

void DeviceHost::SetDelayAll(std::uint32_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, d] : devices_) d->delayMs = ms;
}

bool DeviceHost::SetInReach(int id, bool inReach) {
    std::lock_guard<std::mutex> lock(mutex_);
    VirtualDevice* d = Find(id);
    if (!d) return false;
    // The memories are shared within a wireless pair, so this sets the reach for both halves.
    d->Mem()->inReach = inReach;
    return true;
}

std::optional<std::vector<std::uint8_t>> DeviceHost::Dump(int id, const std::string& memory) {
    std::lock_guard<std::mutex> lock(mutex_);
    VirtualDevice* d = Find(id);
    if (!d) return std::nullopt;
    auto* m = d->Mem()->ByName(memory);
    if (!m) return std::nullopt;
    return *m;
}

bool DeviceHost::Poke(int id, const std::string& memory, std::size_t offset, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    VirtualDevice* d = Find(id);
    if (!d) return false;
    auto* m = d->Mem()->ByName(memory);
    // The offset is checked first so that the subtraction cannot wrap. With 16 bytes and offset
    // 12, up to 4 bytes fit; offset 16 accepts only an empty write.
    if (!m || offset > m->size() || bytes.size() > m->size() - offset) return false;
    std::copy(bytes.begin(), bytes.end(), m->begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
}

std::optional<Memories> DeviceHost::Snapshot(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    VirtualDevice* d = Find(id);
    if (!d) return std::nullopt;
    return *d->Mem();
}

std::vector<Report> DeviceHost::OutputLog(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    VirtualDevice* d = Find(id);
    if (!d) return {};
    return {d->OutputLog().begin(), d->OutputLog().end()};
}

std::vector<std::pair<std::uint64_t, Report>> DeviceHost::OrderedOutputLog(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    VirtualDevice* d = Find(id);
    if (!d) return {};
    std::vector<std::pair<std::uint64_t, Report>> out;
    // The two logs run in parallel: entry i of the order belongs to report i.
    for (std::size_t i = 0; i < d->OutputLog().size(); ++i) out.emplace_back(d->OutputOrder()[i], d->OutputLog()[i]);
    return out;
}

void DeviceHost::ClearOutputLog(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (VirtualDevice* d = Find(id)) d->ClearOutputLog();
}

std::uint32_t DeviceHost::BadChecksums(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    VirtualDevice* d = Find(id);
    return d ? d->BadChecksums() : 0;
}

std::optional<DeviceSummary> DeviceHost::Describe(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    VirtualDevice* d = Find(id);
    if (!d) return std::nullopt;
    DeviceSummary s;
    s.id = id;
    s.product = d->Spec().name;
    s.present = d->present;
    auto p = partners_.find(id);
    s.partner = p == partners_.end() ? 0 : p->second;
    s.paths = paths_[id];
    return s;
}

std::vector<DeviceSummary> DeviceHost::List() {
    std::vector<int> ids;
    {
        // Only the ids are collected under the lock, because Describe takes the same non-recursive
        // mutex. The list is thus not a picture of one single moment.
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [id, d] : devices_) ids.push_back(id);
    }
    std::vector<DeviceSummary> out;
    for (int id : ids) {
        if (auto s = Describe(id)) out.push_back(*s);
    }
    return out;
}

std::vector<std::string> DeviceHost::EnumeratePaths() {
    ++enumerations_;
    std::lock_guard<std::mutex> lock(mutex_);
    // The host products (VID and PID 0) share their interface numbers, so Dravik gives them the host rows in
    // the order it finds them: they are listed after the others, in the order of their own table rows.
    std::vector<std::pair<int, int>> order;  // (host row or -1, id), id order kept within a key
    for (auto& [id, d] : devices_) {
        if (!d->present) continue;
        const ProductSpec& spec = d->Spec();
        order.emplace_back(spec.vid == 0 && spec.pid == 0 ? spec.tableRow : -1, id);
    }
    // The sort must be stable to keep id order among equal keys. Host products with rows 7 and 5
    // as ids 1 and 2, and an ordinary device as id 3, come out as 3, 2, 1.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> paths;
    for (const auto& [row, id] : order) {
        const auto& own = paths_[id];
        paths.insert(paths.end(), own.begin(), own.end());
    }
    return paths;
}

OpenResult DeviceHost::Open(const std::string& path, bool read, bool write, bool exclusive,
                            std::shared_ptr<ReportSink> sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    OpenResult r;
    auto at = byPath_.find(path);
    if (at == byPath_.end()) return r;
    const auto [id, i] = at->second;
    VirtualDevice* d = Find(id);
    if (!d || !d->present) return r;
    for (auto& [hid, h] : handles_) {
        // Exclusive works both ways: an exclusive handle shuts out later ones, and a request for
        // exclusive use fails if the collection is open at all. Other collections of the device
        // are not affected.
        if (h.device == id && h.collection == i && (h.exclusive || exclusive)) return r;
    }
    // Numbers are not reused, so a late write on a closed handle cannot reach a newer one.
    std::uint64_t handle = nextHandle_++;
    handles_[handle] = Handle{id, i, read, write, exclusive, std::move(sink)};
    r.ok = true;
    r.vid = d->Spec().vid;
    r.pid = d->Spec().pid;
    r.version = 0x0100;
    r.collectionIndex = i;
    r.descriptor = d->Descriptor();
    r.handle = handle;
    return r;
}

// The sink's Closed is not called here; that is kept for a device leaving and for the host's end.
// Writes still scheduled on the handle are dropped when they fall due.
void DeviceHost::Close(std::uint64_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.erase(handle);
}

void DeviceHost::Write(std::uint64_t handle, std::vector<std::uint8_t> report, std::function<void(bool)> done) {
    Clock::time_point due;
    bool now = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = handles_.find(handle);
        VirtualDevice* d = it == handles_.end() ? nullptr : Find(it->second.device);
        if (!d || !it->second.write || report.empty()) {
            done(false);
            return;
        }
        // A device takes its reports in the order they came: one that comes after a delay was lifted
        // still waits for the slower ones before it.
        Clock::time_point& last = lastWriteDue_[it->second.device];
        // Kept per device, not per handle. With a delay of 100 ms a write at 0 is due at 100; if
        // the delay is then set to 0, a write at 10 is still due at 100. Equal times keep their
        // order, as the multimap adds equal keys at the end.
        due = std::max(Clock::now() + std::chrono::milliseconds(d->delayMs), last);
        now = d->delayMs == 0 && last <= Clock::now();
        last = due;
    }
    // Run only after the block above has released mutex_, which CompleteWrite takes again.
    if (now) {
        CompleteWrite(handle, report, done);
        return;
    }
    Schedule(due, [this, handle, report = std::move(report), done = std::move(done)] { CompleteWrite(handle, report, done); });
}

// The report has reached the device: the write completes and the device answers, a delay later.
void DeviceHost::CompleteWrite(std::uint64_t handle, const std::vector<std::uint8_t>& report,
                               const std::function<void(bool)>& done) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) return;  // closed or unplugged meanwhile
    // Copied out because UnplugLocked erases the handle, while the id is still needed for the
    // notification.
    int id = it->second.device;
    int collection = it->second.collection;
    VirtualDevice* d = Find(id);
    WriteOutcome out = d->HandleOutput(collection, report.data(), report.size());
    if (out.unplug) {
        UnplugLocked(id);
        // Observers are told without the host's lock, as for an unplug by request.
        Schedule(Clock::now(), [this, id] { NotifyChange(id, false); });
        return;
    }
    // A write that hangs gets neither its callback nor any replies.
    if (!out.completes) return;
    // Called before the replies go out, so the writer learns of the completion before any answer
    // to it arrives.
    done(true);
    if (out.replies.empty()) return;
    if (d->delayMs == 0) {
        for (const auto& r : out.replies) DeliverLocked(id, collection, r.data(), r.size());
        return;
    }
    // The reply delay starts at completion: with 5 ms, a write at 0 completes at 5 and its replies
    // arrive at 10.
    auto due = Clock::now() + std::chrono::milliseconds(d->delayMs);
    // Carries ids, not the handle or a device pointer: the device is looked up again when the task
    // runs, and the replies are lost if it is off the bus by then.
    Schedule(due, [this, id, collection, replies = std::move(out.replies)] {
        std::lock_guard<std::mutex> relock(mutex_);
        VirtualDevice* dev = Find(id);
        if (!dev || !dev->present) return;
        for (const auto& r : replies) DeliverLocked(id, collection, r.data(), r.size());
    });
}

// May be called with mutex_ held, as CompleteWrite does. The lock order is thus mutex_ before
// schedMutex_, and the loop keeps to it by releasing schedMutex_ before it runs a task.
void DeviceHost::Schedule(Clock::time_point at, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(schedMutex_);
        tasks_.emplace(at, std::move(task));
    }
    // Wakes the loop even if it already waits for a deadline, since the new task may be due
    // earlier.
    schedCv_.notify_all();
}

// Runs timed tasks in order. The last stretch before a deadline is spun, so that a 1 ms link keeps time
// on a loaded machine better than a plain timed wait would.
void DeviceHost::SchedulerLoop() {
    std::unique_lock<std::mutex> lock(schedMutex_);
    for (;;) {
        if (stopping_) return;
        if (tasks_.empty()) {
            schedCv_.wait(lock);
            continue;
        }
        auto due = tasks_.begin()->first;
        auto now = Clock::now();
        if (due > now) {
            // For a task due in 1 ms the thread sleeps about 800 microseconds and yields in a loop
            // for the last 200. Each round looks at the queue afresh, so an earlier task added
            // meanwhile goes first.
            auto spinFrom = due - std::chrono::microseconds(200);
            if (spinFrom > now) {
                schedCv_.wait_until(lock, spinFrom);
            } else {
                lock.unlock();
                std::this_thread::yield();
                lock.lock();
            }
            continue;
        }
        // Moved out and erased before unlocking, because the task may schedule others and change
        // the queue. Tasks run one at a time, so a slow one holds up those after it.
        auto task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace emu
