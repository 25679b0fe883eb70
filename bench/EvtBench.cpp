// Event queues against a mutex-and-deque queue (1-4 producer threads, one reader), and
// frame pacing as the scheduler does it (sleep, then spin the last 250 µs on the
// precise counter) against a clock_nanosleep loop on absolute deadlines. The queues are
// timed by the wall clock (the work spreads over threads); the pacing cases' time is how
// late each frame starts (also in "late_us"), so their speed column compares lateness.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Exe/ExeTime.h"
#include "BenchRatio.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtQueue.h"

namespace {

// Measures two unrelated things: moving small records from producer threads to one reader, and
// hitting a frame deadline. In the queue cases the benchmark thread is the reader; every iteration
// builds a queue, starts the producers, drains until all records are counted, joins and tears
// down, all within the timing. The pacing cases report their own time for each iteration, the gap
// between the deadline and the actual wake-up, so the wait itself is not counted.
constexpr uint32_t RECORDS_PER_PRODUCER = 20000;
constexpr uint32_t PAYLOAD = 16;

void OursQueue(benchmark::State& state, uint32_t producers) {
    const uint32_t total = producers * RECORDS_PER_PRODUCER;
    uint64_t sum = 0;
    for (auto _ : state) {
        EventQueue* queue = EvtQueueCreate();
        std::vector<std::thread> threads;
        for (uint32_t p = 0; p < producers; ++p) {
            threads.emplace_back([queue] {
                uint32_t payload[PAYLOAD / 4] = {1, 2, 3, 4};
                for (uint32_t i = 0; i < RECORDS_PER_PRODUCER; ++i)
                    EvtQueuePost(queue, EVENT_MESSAGE, PAYLOAD, payload);
            });
        }
        uint32_t got = 0;
        sum = 0;
        // The reader polls without blocking: a pass that finds the queue empty ends at once and
        // the next begins, until the count reaches the total.
        while (got < total) {
            EventQueueReader reader;
            EvtQueueBeginRead(queue, &reader);
            uint32_t id, bytes;
            while (const void* data = EvtQueuePeek(&reader, &id, &bytes, nullptr)) {
                // Word 3 of each payload is 4, so the sum tests the contents as well as the count.
                sum += static_cast<const uint32_t*>(data)[3];
                ++got;
            }
            EvtQueueEndRead(&reader);
        }
        // The last record can be read before its producer has returned from EvtQueuePost, so the
        // threads are joined before the queue is destroyed.
        for (auto& t : threads)
            t.join();
        EvtQueueDestroy(queue);
    }
    // The sum restarts in each iteration, so this tests the last one: 80,000 for a single
    // producer's 20,000 records.
    BenchCheck(sum == 4ull * total, "event queue lost records");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * total);
}

void DequeQueue(benchmark::State& state, uint32_t producers) {
    const uint32_t total = producers * RECORDS_PER_PRODUCER;
    uint64_t sum = 0;
    for (auto _ : state) {
        std::mutex lock;
        std::deque<std::vector<uint8_t>> queue;
        std::vector<std::thread> threads;
        for (uint32_t p = 0; p < producers; ++p) {
            threads.emplace_back([&] {
                uint32_t payload[PAYLOAD / 4] = {1, 2, 3, 4};
                for (uint32_t i = 0; i < RECORDS_PER_PRODUCER; ++i) {
                    // The record is allocated and filled before the lock is taken, so producers
                    // hold it only for the push.
                    std::vector<uint8_t> rec(PAYLOAD);
                    std::memcpy(rec.data(), payload, PAYLOAD);
                    std::lock_guard<std::mutex> guard(lock);
                    queue.push_back(std::move(rec));
                }
            });
        }
        uint32_t got = 0;
        sum = 0;
        while (got < total) {
            std::deque<std::vector<uint8_t>> taken;
            {
                std::lock_guard<std::mutex> guard(lock);
                // Swapping takes the whole backlog in one short locked step; the records are then
                // read and freed without holding up producers.
                taken.swap(queue);
            }
            for (auto& rec : taken) {
                uint32_t v;
                // Byte 12 is the fourth word, the same value the other queue's reader adds up.
                std::memcpy(&v, rec.data() + 12, 4);
                sum += v;
                ++got;
            }
        }
        for (auto& t : threads)
            t.join();
    }
    BenchCheck(sum == 4ull * total, "deque queue lost records");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * total);
}

constexpr uint64_t PERIOD_NS = 2'000'000;  // 500 frames per second keeps runs short
constexpr uint64_t SPIN_NS = 250'000;

void SleepNs(uint64_t ns) {
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    nanosleep(&ts, nullptr);
}

void OursPacing(benchmark::State& state) {
    uint64_t last = ExeTimeGetCounterNs();
    uint64_t late = 0, frames = 0;
    for (auto _ : state) {
        // The deadline counts from the previous frame's actual start, so one late frame moves the
        // later ones instead of shortening the next wait.
        uint64_t deadline = last + PERIOD_NS;
        uint64_t now = ExeTimeGetCounterNs();
        // Yield in whole milliseconds while more than the spin window is left, as the
        // scheduler's bound worker does, then spin.
        while (deadline > now && deadline - now > SPIN_NS) {
            // With 2 ms left, 1.75 ms lie outside the spin window, so it sleeps 1 ms. With just
            // under 1 ms left, less than 0.75 ms remains, so it makes zero-length sleeps until the
            // window is reached.
            SleepNs(deadline - now - SPIN_NS > 1'000'000 ? 1'000'000 : 0);
            now = ExeTimeGetCounterNs();
        }
        // The loop leaves now at or past the deadline, so the unsigned subtraction below cannot
        // wrap.
        while ((now = ExeTimeGetCounterNs()) < deadline) {
        }
        late += now - deadline;
        state.SetIterationTime(static_cast<double>(now - deadline) / 1e9);
        ++frames;
        last = now;
    }
    state.counters["late_us"] = frames ? static_cast<double>(late) / frames / 1000.0 : 0;
}

void NanosleepPacing(benchmark::State& state) {
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    uint64_t late = 0, frames = 0;
    for (auto _ : state) {
        // The period is under a second, so one carry is enough: 999,000,000 + 2,000,000 becomes
        // 1,000,000 with the seconds raised by one.
        next.tv_nsec += static_cast<long>(PERIOD_NS);
        if (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        // The deadlines form a fixed grid from the first clock reading, so a late wake-up does not
        // shift the ones after it.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The seconds difference makes up for a negative nanosecond part: from 5 s + 999,900,000
        // ns to 6 s + 50,000 ns gives 150,000 ns.
        int64_t ns = (now.tv_sec - next.tv_sec) * 1'000'000'000ll + (now.tv_nsec - next.tv_nsec);
        late += ns > 0 ? static_cast<uint64_t>(ns) : 0;
        state.SetIterationTime(ns > 0 ? static_cast<double>(ns) / 1e9 : 0.0);
        ++frames;
    }
    state.counters["late_us"] = frames ? static_cast<double>(late) / frames / 1000.0 : 0;
}

const bool s_registered = [] {
    for (uint32_t producers = 1; producers <= 4; ++producers) {
        std::string name = "EvtQueue/" + std::to_string(producers);
        BenchRegister((name + "/ours").c_str(), OursQueue, producers)->UseRealTime();
        BenchRegister((name + "/mutex_deque").c_str(), DequeQueue, producers)->UseRealTime();
    }
    // The count is fixed because the reported time is only lateness; choosing iterations by that
    // tiny figure would make the run very long. 200 frames take at least 0.4 s.
    BenchRegister("EvtPacing/ours", OursPacing)
        ->UseManualTime()
        ->Iterations(200)
        ->Unit(benchmark::kMicrosecond);
    BenchRegister("EvtPacing/clock_nanosleep", NanosleepPacing)
        ->UseManualTime()
        ->Iterations(200)
        ->Unit(benchmark::kMicrosecond);
    BenchNote("EvtPacing", "time: how late a 2 ms frame starts (the lateness, not CPU)");
    return true;
}();

}  // namespace
