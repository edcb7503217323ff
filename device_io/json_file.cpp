#include "device_io/json_file.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the whole file; the result tells a missing file from one that cannot be read.
JsonFileState ReadWholeFile(const std::string& path, std::string& bytes)
{
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? JsonFileState::Missing : JsonFileState::Unreadable;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            bytes.clear();
            return JsonFileState::Unreadable;
        }
    }
    ::close(fd);
    return bytes.empty() ? JsonFileState::Empty : JsonFileState::Parsed;
}

std::string CutAtZero(std::string bytes)
{
    const std::size_t zero = bytes.find('\0');
    if (zero != std::string::npos)
        bytes.resize(zero);
    return bytes;
}

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens a new file beside path, created with the usual permissions (0666 less the umask).
int CreateTempBeside(const std::string& path, std::string& tempPath)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, ".%ld.%08llx.tmp", static_cast<long>(::getpid()),
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFull));
        tempPath = path + suffix;
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

}  // namespace

LocalTime LocalTimeOf(std::chrono::system_clock::time_point moment)
{
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(moment.time_since_epoch()).count();
    const long long msPart = ((ms % 1000) + 1000) % 1000;
    const std::time_t seconds = static_cast<std::time_t>((ms - msPart) / 1000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = static_cast<int>(msPart);
    return t;
}

std::string CJsonFile::MakeTimestampId()
{
    return MakeTimestampId(LocalTimeOf(std::chrono::system_clock::now()));
}

std::string CJsonFile::MakeTimestampId(const LocalTime& t)
{
    char text[96];
    std::snprintf(text, sizeof text, "%d_%02d_%02d_%02d_%02d_%02d_%03d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    return text;
}

std::string CJsonFile::ReadText(const std::string& path)
{
    std::string bytes;
    ReadWholeFile(path, bytes);
    return CutAtZero(std::move(bytes));
}

Json::Value CJsonFile::Load(const std::string& path)
{
    JsonFileState state;
    return Load(path, state);
}

Json::Value CJsonFile::Load(const std::string& path, JsonFileState& state)
{
    std::string bytes;
    state = ReadWholeFile(path, bytes);
    if (state != JsonFileState::Parsed)
        return Json::Value();
    const std::string text = CutAtZero(std::move(bytes));
    Json::Value root;
    bool ok = false;
    try {
        Json::Reader reader;
        ok = !text.empty() && reader.parse(text, root, true);
    } catch (const std::exception&) {
        // The reader throws on nesting deeper than its limit.
        ok = false;
    }
    if (!ok) {
        state = JsonFileState::Invalid;
        return Json::Value();
    }
    return root;
}

std::string CJsonFile::StyledText(const Json::Value& value)
{
    Json::StyledWriter writer;
    const std::string styled = writer.write(value);
    std::string text;
    text.reserve(styled.size() + styled.size() / 8 + 2);
    for (const char c : styled) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    text += "\r\n";
    return text;
}

bool CJsonFile::Save(const std::string& path, const Json::Value& value)
{
    return SaveText(path, StyledText(value));
}

bool CJsonFile::SaveText(const std::string& path, const std::string& bytes,
                         const std::function<bool(const std::string& tempPath)>& beforeReplace)
{
    if (path.empty())
        return false;

    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }

    std::string tempPath;
    const int fd = CreateTempBeside(target, tempPath);
    if (fd < 0)
        return false;

    bool ok = true;
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && beforeReplace)
        ok = beforeReplace(tempPath);
    if (ok)
        ok = ::rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }

    const int dirFd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
