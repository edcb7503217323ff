// Starts the cloudhost program on loopback on a free port for tests and benchmarks, and stops it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace cloudhost {

class CloudHostProcess {
public:
    // program: the cloudhost executable; data: its data folder; extra: further arguments.
    CloudHostProcess(const std::string& program, const std::string& data, const std::vector<std::string>& extra = {}) {
        // The port file lives outside the data folder, which may be read-only.
        static int counter = 0;
        m_portFile = (std::filesystem::temp_directory_path() /
                      ("cloudhost-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".port"))
                         .string();
        std::filesystem::remove(m_portFile);
        std::string dataArg = data;
        // The server ends by itself should this process end without stopping it.
        const std::string parent = std::to_string(::getpid());
        std::vector<const char*> argv = {program.c_str(), "--data", dataArg.c_str(), "--port-file", m_portFile.c_str(),
                                         "--parent", parent.c_str()};
        for (const std::string& a : extra) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv.data()), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; m_pid > 0 && i < 500 && m_port == 0; ++i) {
            std::ifstream in(m_portFile);
            if (!(in >> m_port)) m_port = 0;
            if (m_port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~CloudHostProcess() { Stop(); }
    CloudHostProcess(const CloudHostProcess&) = delete;
    CloudHostProcess& operator=(const CloudHostProcess&) = delete;

    void Stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        std::error_code ec;
        std::filesystem::remove(m_portFile, ec);
    }
    int Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    // The server text Dravik is pointed at.
    std::string Server() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_portFile;
};

}  // namespace cloudhost
