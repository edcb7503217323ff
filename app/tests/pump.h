// Runs the Qt event loop of a window test until a condition holds.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>

#include <chrono>
#include <functional>

namespace apptest {

// False when ms passed first.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(2);
    }
    return true;
}

}  // namespace apptest
