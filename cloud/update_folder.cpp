/*
 * Finds or creates the private folder for update packages and empties it of earlier ones. The
 * parent is checked before the folder is made in it, since whoever can write to the parent could
 * swap the folder later. An empty name stands for failure, and RemoveOldPackages takes it as
 * nothing to do.
 */
#include "cloud/update_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/log/log.h"

namespace {

// lstat: a link in its place is not followed and not accepted.
bool OwnFolder(const std::string& path, mode_t refusedBits) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & refusedBits) == 0;
}

}  // namespace

std::string PrivateUpdateFolder(const std::string& parent) {
    if (parent.empty() || parent.back() != '/') return {};
    // The slash is cut off because lstat on "dir/" would follow a link. A parent of "/" leaves an
    // empty name, which lstat refuses.
    std::string folder = parent.substr(0, parent.size() - 1);
    if (!OwnFolder(folder, S_IWGRP | S_IWOTH)) {
        PYR_LOG_WARNING("update: %s is not a folder of this user alone", folder.c_str());
        return {};
    }
    folder = parent + kUpdateDataFolderName;
    // EEXIST may also mean a file, a link or another user's folder, so the check below decides.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        PYR_LOG_WARNING("update: %s cannot be created", folder.c_str());
        return {};
    }
    if (!OwnFolder(folder, 077)) {
        PYR_LOG_WARNING("update: %s is not a folder of this user with mode 0700; nothing is downloaded", folder.c_str());
        return {};
    }
    return folder + "/";
}

int RemoveOldPackages(const std::string& folder) {
    if (folder.empty()) return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string path = folder + e->d_name;
        struct stat st {};
        // "." and ".." are skipped here as directories. A link counts as a file: unlink removes
        // the link, not its target.
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
        else PYR_LOG_WARNING("update: %s cannot be removed", path.c_str());
    }
    ::closedir(dir);
    if (removed) PYR_LOG_INFO("update: %d package(s) of earlier passes removed from %s", removed, folder.c_str());
    return removed;
}
