/*
 * Runs a tick about every 5 ms on a thread started and stopped on demand, and turns elapsed time
 * into frames.
 */
#include "Platform/WinMm/WaveClock.h"

#include <pthread.h>

namespace {

constexpr auto PERIOD = std::chrono::milliseconds(5);

}  // namespace

std::thread CWaveClock::Update(bool wanted) {
    std::lock_guard lock(m_mutex);
    if (wanted && !m_run) {
        m_run = true;
        m_thread = std::thread(&CWaveClock::Main, this, ++m_generation);
    } else if (!wanted && m_run) {
        m_run = false;
        m_wake.notify_all();
        // Moved out so that a new start can fill m_thread while the old thread is still ending;
        // the generation keeps that one from running on.
        return std::move(m_thread);
    }
    return {};
}

void CWaveClock::Main(uint64_t generation) {
    pthread_setname_np(pthread_self(), m_name);
    std::unique_lock lock(m_mutex);
    auto stopped = [this, generation] { return !m_run || m_generation != generation; };
    while (!stopped()) {
        lock.unlock();
        m_tick();
        lock.lock();
        m_wake.wait_for(lock, PERIOD, stopped);
    }
}

void WaveClockJoin(std::thread ending) {
    if (ending.joinable())
        ending.join();
}

uint64_t WaveClockFramesDue(std::chrono::steady_clock::time_point since, uint32_t rate, uint64_t* counted) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - since);
    // Computed from the total time, so rounding does not add up: at 44100, 5 ms gives 220 frames
    // and the next 5 ms 221.
    const uint64_t due = static_cast<uint64_t>(us.count()) * rate / 1000000u;
    const uint64_t frames = due - *counted;
    *counted = due;
    return frames;
}
