// One ordered queue of device work per device, run by a worker thread of its own, so that a device that
// answers late or not at all never holds up the window. The UI thread hands a unit over and returns; what
// follows the device's answer runs back on the UI thread when the worker is done with the unit.
//
// How to use it, on the thread that made the queue (the UI thread):
//
//   CDeviceQueue& queue = control->Queue();   // a device control's; the main window keeps one per host device
//   queue.Enqueue(DeviceWork{
//       "settings",                                      // key: see "latest wins"
//       [&channel, block] { return channel.WriteSettings(block.data(), 74, 0); },   // on the device's worker
//       [this](const DeviceWorkResult& r) {                                         // back on the UI thread
//           if (!r.Reached()) ReportWriteNotTaken("mouse settings", r);
//       }});
//
// - Order: the units of one queue reach the device one at a time in the order given, and their completions
//   run in that order. A completion may enqueue the next unit of a sequence.
// - run sees only what it took by value and the channels (which outlive the queue): everything else of a
//   device control or window belongs to the UI thread. What the answer changes there goes into the
//   completion. Device controls offer their operations as DeviceSteps (a transfer for the worker and an
//   apply for the UI thread); Work() makes a unit of one, Sequence() chains several, RunHere() runs one at
//   once on the calling thread (what the synchronous form of an operation does).
// - Sessions: the begin, the commands and the end of one configuration session go into one unit, so no
//   other unit of the device comes between them.
// - Latest wins: a unit with a key replaces a unit of the same key that has not started (the older one is
//   taken out and the new one goes to the end); one already on the wire is never replaced. The replaced
//   unit's completion does not run, so only units whose completion merely reports take a key.
// - Failures: every command a unit sends is tallied (CCommandTally); the result says how many went out and
//   which failed first, whatever the operation returns. Reached() is the device having taken the unit.
// - Unplug: Drop() completes every unit not started as dropped (value kResultNotSent, the channel being
//   closed); the unit on the wire ends as its closed channel fails it and reports that.
// - A worker with nothing to do for kRetireMs ends; the next unit starts another. A device that went away
//   keeps no thread, one that is polled keeps its worker.
// - The queue's end stops the worker after the unit in flight (the interrupt, when set, cuts that unit's
//   waits short); completions not run by then are dropped unrun.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device_io/command_channel.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"

struct DeviceWorkResult {
    int value = kResultNotSent;      // what the unit's run returned
    int failure = kResultAnswered;   // the first command of the unit that did not succeed; kResultAnswered: none
    int commands = 0;                // commands the unit ended
    bool dropped = false;            // never ran: the device went away or the queue stopped
    // The device took the unit: it ran, sent something, and every command succeeded.
    bool Reached() const { return !dropped && commands > 0 && failure == kResultAnswered; }
};

// What went wrong, for the log: "the device went away", "no answer", ...
const char* DeviceFailureText(const DeviceWorkResult& result);

struct DeviceWork {
    std::string key;                                      // "" : never replaced
    std::function<int()> run;                             // on the device's worker
    std::function<void(const DeviceWorkResult&)> done;    // on the queue's thread, after run (may be empty)
};

// One operation of a device control, split where it meets the device.
struct DeviceStep {
    std::function<int()> transfer;  // the commands, from what the step took on the UI thread
    std::function<void()> apply;    // what the answer changes in the control, on the UI thread (may be empty)
};

// A step that sends nothing and gives result (an operation refused before it reaches the device).
DeviceStep FixedStep(int result);
// The steps one after another: transfers in order (the result is the last one's), then the applies in order.
DeviceStep Sequence(std::vector<DeviceStep> steps);
// The step on the calling thread, transfer then apply: the synchronous form of an operation.
int RunHere(const DeviceStep& step);
// A unit of the step: its apply runs before done (not for a dropped unit).
DeviceWork Work(std::string key, DeviceStep step, std::function<void(const DeviceWorkResult&)> done = {});

class CDeviceQueue : private IWindowProc {
public:
    // name: what the log calls the device.
    static constexpr DWORD kRetireMs = 5000;

    explicit CDeviceQueue(std::string name);
    ~CDeviceQueue() override;
    CDeviceQueue(const CDeviceQueue&) = delete;
    CDeviceQueue& operator=(const CDeviceQueue&) = delete;

    void Enqueue(DeviceWork work);
    // The device went away: the units not started complete as dropped.
    void Drop();
    // Ends the worker after the unit in flight; completions not run are dropped unrun. Enqueue starts it again.
    void Stop();
    // A check the worker makes by itself every periodMs, the first one at once, between the units and
    // without the queue's thread: a poll that costs the window nothing until the check posts what it
    // found. check returns false to end the repeat; a new Repeat replaces it; Drop, Stop and EndRepeat
    // end it. The worker stays while it repeats.
    void Repeat(DWORD periodMs, std::function<bool()> check);
    void EndRepeat();
    bool Repeating() const;
    // Called by Stop to cut the waits of the unit in flight short (the owner aborts its channel's transfers).
    void SetInterrupt(std::function<void()> interrupt) { interrupt_ = std::move(interrupt); }

    // Nothing waits, runs or waits for its completion.
    bool Idle() const;
    // A worker runs (it ends kRetireMs after its last unit).
    bool HasWorker() const;
    std::size_t Waiting() const;
    std::uint32_t ReplacedCount() const { return replaced_.load(); }
    std::uint32_t FailedCount() const { return failed_.load(); }
    // How often the worker woke the queue's thread with completions.
    std::uint32_t PostedCount() const { return posted_.load(); }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }  // on the queue's thread, for its log lines
    void SetThreadName(std::string name) { slot_.SetName(std::move(name)); }  // its worker's, for profiles
    // Runs the completions that have come back; the queue's message does this in any message loop.
    void RunCompletions();

private:
    struct Finished {
        std::function<void(const DeviceWorkResult&)> done;
        DeviceWorkResult result;
    };
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    DWORD Run(WorkerThreadRecord* record);
    void PostFinished(Finished finished);
    // Starts the worker when it has none (closing the slot of one that retired) and wakes it.
    void Wake(bool retired);

    std::string name_;
    HWND window_ = nullptr;
    HANDLE wake_ = nullptr;  // auto-reset: a unit is waiting
    WorkerThreadSlot slot_;
    std::function<void()> interrupt_;
    mutable std::mutex mutex_;
    std::deque<DeviceWork> waiting_;
    bool running_ = false;
    bool retired_ = false;  // the worker ended for want of work; its slot is closed at the next start
    std::deque<Finished> finished_;
    std::function<bool()> repeat_;  // under mutex_, as the two below
    DWORD repeatPeriodMs_ = 0;
    ULONGLONG repeatDue_ = 0;
    std::atomic<std::uint32_t> replaced_{0};
    std::atomic<std::uint32_t> failed_{0};
    std::atomic<std::uint32_t> posted_{0};
};
