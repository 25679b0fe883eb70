// A thread stuck inside the log, as on a log file whose device has stalled: the log file is
// a pipe that nobody drains, so the thread blocks in the file write while holding the log
// lock, until the stall is released.
#pragma once

#include "Base/Rtl/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

class LogStall {
public:
    // Returns once the stalled thread holds the log lock (or fails the test after a bound).
    explicit LogStall(const std::string& dir) : m_path(dir + "/stall.fifo") {
        EXPECT_EQ(mkfifo(m_path.c_str(), 0600), 0);
        // A reader end must exist before the log may open the pipe for writing.
        m_readFd = open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
        std::u16string wide(m_path.begin(), m_path.end());
        m_file = LogFileOpen(wide.c_str());
        EXPECT_NE(m_file, 0u);
        int fillFd = open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
        char block[4096] = {};
        while (write(fillFd, block, sizeof(block)) > 0) {
        }
        close(fillFd);
        m_thread = std::thread([this] {
            m_tid = gettid();
            LogMsg(LOG_TYPE_ERROR, u"stalled");
            m_done = true;
        });
        // The thread takes the lock briefly for other listeners too; it is stuck for good
        // once it sits in the write system call, which only the file flush makes.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!InWrite()) {
            if (std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << "the logging thread never blocked inside the log";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ~LogStall() { Release(); }

    // Drains the pipe until the stalled message is through and the thread has left.
    void Release() {
        if (!m_thread.joinable())
            return;
        char block[4096];
        while (!m_done) {
            if (read(m_readFd, block, sizeof(block)) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_thread.join();
        LogFileClose(m_file);
        close(m_readFd);
        unlink(m_path.c_str());
    }

    // Runs fn on its own thread; true when it finishes within a bound while the lock stays
    // held. Otherwise the stall is released so that fn can end and the test fails, not hangs.
    bool FinishesWhileStalled(const std::function<void()>& fn) {
        std::atomic<bool> finished{false};
        std::thread runner([&] {
            fn();
            finished = true;
        });
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!finished && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bool inTime = finished;
        if (!inTime)
            Release();
        runner.join();
        return inTime;
    }

    // Blocked in the write system call, as /proc reports the thread's current call.
    bool InWrite() const {
        pid_t tid = m_tid;
        if (!tid)
            return false;
        std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return false;
        char text[32] = {};
        ssize_t got = read(fd, text, sizeof(text) - 1);
        close(fd);
        return got > 0 && std::string(text).rfind(std::to_string(SYS_write) + " ", 0) == 0;
    }

    std::thread::native_handle_type Thread() { return m_thread.native_handle(); }

private:
    std::string m_path;
    int m_readFd = -1;
    uint32_t m_file = 0;
    std::atomic<pid_t> m_tid{0};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};
