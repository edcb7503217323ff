// Child processes of the program's tests: started with posix_spawn, standard error read line by line.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program; handing it to posix_spawn gives the
// child the test's own environment.
extern char** environ;

namespace apptest {

// Owns one child process and the read end of the pipe on its standard error. If the pipe or the
// spawn fails, Pid() stays -1 and WaitForLine finds nothing. Copying is off because two owners
// would kill and close the same things twice.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> args;
        // The pointers borrow the strings of argv, which outlive the spawn call; the null added
        // after them ends the list.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its write end: while it stayed open, read would never report the
        // end of the child's output.
        close(fds[1]);
        m_err = fds[0];
    }
    ~Child() {
        if (m_pid > 0 && !m_reaped) {
            // Killing alone would leave a zombie, so the child is also waited for. After WaitExit
            // has reaped it the number may belong to another process, hence the m_reaped check.
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_err >= 0) close(m_err);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }

    // Waits up to ms for a line of standard error that contains text; lines read are kept.
    bool WaitForLine(const std::string& text, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            std::size_t nl;
            // Lines buffered by an earlier call are looked at before the clock, so ms of 0 still
            // finds them. A tail without a line break stays in m_buffer until the rest arrives.
            while ((nl = m_buffer.find('\n')) != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                m_lines.push_back(line);
                // Returning here leaves later lines in m_buffer, and CountLines does not see them
                // until another call takes them out.
                if (line.find(text) != std::string::npos) return true;
            }
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || m_err < 0) return false;
            pollfd p{m_err, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) return false;
            char buf[512];
            ssize_t n = read(m_err, buf, sizeof buf);
            if (n <= 0) return false;
            m_buffer.append(buf, (std::size_t)n);
        }
    }
    int CountLines(const std::string& text) const {
        int n = 0;
        for (const std::string& l : m_lines)
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }

    // The exit code (128 + signal when killed), or -1 when still running after ms.
    int WaitExit(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                // A child ended by SIGKILL, signal 9, gives 137, as a shell would report it.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= end) return -1;
            usleep(5000);
        }
    }

private:
    pid_t m_pid = -1;
    int m_err = -1;
    bool m_reaped = false;
    std::string m_buffer;
    std::vector<std::string> m_lines;
};

}  // namespace apptest
