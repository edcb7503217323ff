// Helpers of the program's tests: a private temporary home for the per-user folders and settings, the
// staged program folder data of the build tree, and a Qt application for windows.
#pragma once

#include <QApplication>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/log/log.h"

namespace apptest {

inline QApplication* EnsureApp() {
    static int argc = 1;
    static char arg0[] = "app_tests";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    return static_cast<QApplication*>(QApplication::instance());
}

inline std::string StageFolder() { return std::string(PYR_RESOURCE_STAGE) + "/"; }
inline std::string StagedSkinFolder() { return StageFolder() + "skin/"; }

// A fresh folder that stands for the user's home: settings, data and runtime folders all live in it.
class TempHome {
public:
    TempHome() {
        char tmpl[] = "/tmp/pyrapp.XXXXXX";
        if (mkdtemp(tmpl)) m_path = tmpl;
        for (const char* sub : {"/config", "/data", "/runtime", "/default", "/documents", "/pictures"}) {
            std::string d = m_path + sub;
            mkdir(d.c_str(), 0700);
        }
        for (std::size_t i = 0; i < kVars; ++i) {
            const char* was = std::getenv(kNames[i]);
            m_had[i] = was != nullptr;
            if (was) m_was[i] = was;
        }
        setenv("XDG_CONFIG_HOME", (m_path + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_path + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_path + "/runtime").c_str(), 1);
        // Photos and recordings of a test must not land in the real user's folders.
        setenv("XDG_DOCUMENTS_DIR", (m_path + "/documents").c_str(), 1);
        setenv("XDG_PICTURES_DIR", (m_path + "/pictures").c_str(), 1);
    }
    ~TempHome() {
        // The next test must not find the folders of one that has ended.
        for (std::size_t i = 0; i < kVars; ++i) {
            if (m_had[i])
                setenv(kNames[i], m_was[i].c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
        if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& Path() const { return m_path; }
    // A default-data folder of the test's own, with a trailing "/".
    std::string DefaultFolder() const { return m_path + "/default/"; }
    static void WriteFile(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

private:
    static constexpr std::size_t kVars = 5;
    static constexpr const char* kNames[kVars] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
                                                  "XDG_DOCUMENTS_DIR", "XDG_PICTURES_DIR"};
    std::string m_path;
    bool m_had[kVars] = {};
    std::string m_was[kVars];
};

// Collects the log lines written while it lives, whatever level PYR_LOG asks for.
class LogCapture {
public:
    LogCapture() {
        pyr::SetLogSinkForTesting([this](pyr::LogLevel, const std::string& line) { m_text += line + "\n"; });
        pyr::SetLogLevel(pyr::LogLevel::Debug);
    }
    ~LogCapture() {
        pyr::SetLogSinkForTesting(nullptr);
        pyr::ResetLogLevelForTesting();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace apptest
