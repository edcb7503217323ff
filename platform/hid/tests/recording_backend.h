// A HID backend in front of another that notes which thread made each read and write and which of them
// waited out their time-out, so that a test can say "no transfer ran on the window's thread" or "the
// window's thread never waited for a silent device" instead of timing the window.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hid/hid_backend.h"

namespace hidtest {

class RecordingBackend : public hid::Backend {
public:
    explicit RecordingBackend(hid::Backend& inner) : inner_(inner), log_(std::make_shared<Log>()) {}

    bool EnumeratePaths(std::vector<std::string>& paths) override { return inner_.EnumeratePaths(paths); }
    int ChangeFd() override { return inner_.ChangeFd(); }
    std::unique_ptr<hid::Interface> Open(const std::string& path, bool read, bool write, bool exclusive) override {
        auto opened = inner_.Open(path, read, write, exclusive);
        if (!opened) return nullptr;
        return std::make_unique<Recorded>(std::move(opened), log_);
    }

    // Reads and writes the thread made so far (counted when each starts).
    std::size_t TransfersOn(std::thread::id thread) const {
        std::lock_guard lock(log_->mutex);
        auto it = log_->transfers.find(thread);
        return it == log_->transfers.end() ? 0 : it->second;
    }
    std::size_t TransfersOnThisThread() const { return TransfersOn(std::this_thread::get_id()); }
    // Reads and writes of the thread that ended because the device did not answer in time.
    std::size_t TimeOutsOn(std::thread::id thread) const {
        std::lock_guard lock(log_->mutex);
        auto it = log_->timeOuts.find(thread);
        return it == log_->timeOuts.end() ? 0 : it->second;
    }
    std::size_t TimeOutsOnThisThread() const { return TimeOutsOn(std::this_thread::get_id()); }

private:
    struct Log {
        mutable std::mutex mutex;
        std::map<std::thread::id, std::size_t> transfers, timeOuts;
        void Note() {
            std::lock_guard lock(mutex);
            ++transfers[std::this_thread::get_id()];
        }
        hid::IoResult Ended(hid::IoResult r) {
            if (r == hid::IoResult::TimedOut) {
                std::lock_guard lock(mutex);
                ++timeOuts[std::this_thread::get_id()];
            }
            return r;
        }
    };
    class Recorded : public hid::Interface {
    public:
        Recorded(std::unique_ptr<hid::Interface> inner, std::shared_ptr<Log> log)
            : inner_(std::move(inner)), log_(std::move(log)) {}
        hid::Attributes GetAttributes() const override { return inner_->GetAttributes(); }
        const std::vector<std::uint8_t>& ReportDescriptor() const override { return inner_->ReportDescriptor(); }
        int CollectionIndex() const override { return inner_->CollectionIndex(); }
        hid::IoResult Read(std::uint8_t* buffer, std::size_t length, std::size_t* transferred, std::uint32_t timeoutMs,
                           int abortFd) override {
            log_->Note();
            return log_->Ended(inner_->Read(buffer, length, transferred, timeoutMs, abortFd));
        }
        hid::IoResult Write(const std::uint8_t* buffer, std::size_t length, std::size_t* transferred,
                            std::uint32_t timeoutMs, int abortFd) override {
            log_->Note();
            return log_->Ended(inner_->Write(buffer, length, transferred, timeoutMs, abortFd));
        }

    private:
        std::unique_ptr<hid::Interface> inner_;
        std::shared_ptr<Log> log_;
    };

    hid::Backend& inner_;
    std::shared_ptr<Log> log_;
};

}  // namespace hidtest
