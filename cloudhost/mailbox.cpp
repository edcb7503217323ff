/*
 * Keeps one mail as one text file and returns its path. The file name joins the UTC second, a
 * number counted per process and a filtered form of the address. The text goes to a ".part" file
 * that is renamed only after a full write and a good close; otherwise it is removed, standard
 * error gets a line and the path is empty.
 */
#include "cloudhost/mailbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>

namespace cloudhost {

namespace {

// The address as a part of a file name: what is not a plain character becomes "_".
std::string FileNamePart(const std::string& address) {
    std::string out;
    for (char c : address.substr(0, 64)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' ||
                           c == '.' || c == '-';
        out += plain ? c : '_';
    }
    return out.empty() || out[0] == '.' ? "_" + out : out;
}

}  // namespace

std::string KeepMail(const std::string& dataFolder, const std::string& to, const std::string& subject,
                     const std::string& body) {
    static std::atomic<unsigned> serial{0};
    // mkdir also fails when the folder exists, so its result is ignored; a folder that could not
    // be made shows as a failed open.
    const std::string folder = dataFolder + "/" + kMailFolder;
    ::mkdir(folder.c_str(), 0700);
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32], date[64];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    char number[16];
    std::snprintf(number, sizeof number, "%06u", ++serial);  // the mails of one second in their order
    const std::string path = folder + "/" + stamp + "-" + number + "-" + FileNamePart(to) + ".txt";
    const std::string text = "To: " + to + "\nSubject: " + subject + "\nDate: " + date + "\n\n" + body + "\n";
    // Whole or not at all: written beside, then renamed into place.
    const std::string part = path + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A short write counts as a failure too.
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close stands left of &&, so the descriptor is released even after a failed write.
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(part.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(part.c_str());
        std::fprintf(stderr, "cloudhost: the mail to %s cannot be kept in %s\n", to.c_str(), folder.c_str());
        return {};
    }
    std::printf("cloudhost: mail to %s kept in %s\n", to.c_str(), path.c_str());
    std::fflush(stdout);
    return path;
}

}  // namespace cloudhost
