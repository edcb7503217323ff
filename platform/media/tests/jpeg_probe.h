// A JPEG as a test reads it back. The decoder runs on a thread of its own: the sanitizers' runtime keeps
// each thread's record of the JPEG library's thread-local block until that thread ends, and it misreads
// the block's extent when the block happens to start 16 bytes into a page. Kept by the main thread until
// the leak check at exit, that bogus extent crashed the check (about one run in eight); a joined thread
// drops its record with it.
#pragma once

#include <QImage>
#include <QString>

#include <string>
#include <thread>

namespace mediatest {

inline QImage DecodeJpeg(const std::string& path) {
    QImage image;
    std::thread([&] { image.load(QString::fromStdString(path), "JPG"); }).join();
    return image;
}

}  // namespace mediatest
