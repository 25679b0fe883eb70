// The real clock the wave-device stand-ins (WinMM, WASAPI) run on outside tests: a named
// thread that calls the stand-in's tick every few milliseconds while any device plays,
// and the frames a device is due for the time passed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CWaveClock {
public:
    // tick runs on the clock's thread with no lock of the clock's held.
    CWaveClock(const char* name, void (*tick)()) : m_name(name), m_tick(tick) {}

    // Starts the thread when wanted and not running, or asks it to end when not wanted.
    // The caller may hold the locks its tick takes: an ending thread is handed back, to be
    // joined (WaveClockJoin) once they are left.
    std::thread Update(bool wanted);

private:
    void Main(uint64_t generation);

    const char* m_name;
    void (*m_tick)();
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_run = false;
    uint64_t m_generation = 0;  // a thread runs only while its start is the latest
    std::thread m_thread;
};

void WaveClockJoin(std::thread ending);

// The frames a device at rate is due since it started, less those counted before;
// counted becomes the new total.
uint64_t WaveClockFramesDue(std::chrono::steady_clock::time_point since, uint32_t rate, uint64_t* counted);
