// A private temporary folder per test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// Creates a uniquely named folder on construction and deletes it recursively on destruction; if
// mkdtemp fails, path() stays empty and nothing is deleted.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/pyr-win-test-XXXXXX";
        char* made = ::mkdtemp(pattern);
        if (made) m_path = made;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};
