// Whole-file reads with a size bound, and replacing a file so that no reader ever sees half of it.
// Both stores of the programs (the settings file and the JSON files) go through these.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

enum class FileReadResult {
    Ok,
    Missing,     // no such file
    Unreadable,  // exists but cannot be opened or read
    TooLarge,    // larger than the caller's bound; nothing of it is read
};

// Reads the whole file at path into bytes (cleared on anything but Ok).
FileReadResult ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes);

// The file a path stands for: symbolic links followed, a relative link from its own folder, up to
// 40 of them. A dangling link gives the path it points to. path itself when it is no link.
std::string FollowLinks(const std::string& path);

struct FileReplaceOptions {
    // Mode of a new file (less the umask), or of every file when keepMode is false (exactly).
    mode_t mode = 0666;
    // Whether a file that exists keeps its permission bits.
    bool keepMode = true;
    // Runs once the temporary file is complete and before it replaces the target; false abandons
    // the replacement (the temporary file is removed).
    std::function<bool(const std::string& tempPath)> beforeReplace;
};

// Writes bytes in place of the file at path: into a temporary file in the same folder, synced, then
// renamed over the old one, so on any failure the old file stays as it was. A path that is a symbolic
// link to a file in the link's own folder (or below it) writes that file, and the link stays a link; a
// link that leads out of its folder is replaced by a regular file (logged), and what it led to stays as
// it was. Returns whether the file was replaced.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes,
                           const FileReplaceOptions& options = {});

// A save killed before its rename leaves its temporary file, "<file>.<pid>.<8 hex digits>.tmp", beside the
// file. Removes from folder (not from folders below it) every regular file of exactly that naming whose
// process is gone and that no save holds; each removal is logged. The paths removed.
std::vector<std::string> RemoveStaleTempFiles(const std::string& folder);
