/*
 * Carries a running byte total per counter from slot to slot as the clock enters new buckets, so a
 * rate is the difference between the newest total and an older one. An adder takes the lock only
 * to turn to the next slot; a rate reader holds it for the whole scan.
 */
#include "Net/Msg/MsgPerf.h"

#include <atomic>
#include <mutex>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Time.h"

namespace {

constexpr uint32_t SLOTS = 8;
// Clears the low nine bits: 10000 ms falls in bucket 9728.
constexpr uint32_t BUCKET_MASK = ~511u;
constexpr int32_t WINDOW_MS = 4096;

struct Slot {
    std::atomic<uint32_t> bucket{0};
    std::atomic<uint32_t> total{0};
};

struct Table {
    Slot slots[SLOTS];
    std::atomic<uint32_t> current{0};
};

Table s_tables[2];
std::mutex s_lock;

}  // namespace

void MsgPerfAddBytes(uint32_t counter, uint32_t bytes) {
    ASSERTMSG(counter < sizeof(s_tables) / sizeof(s_tables[0]), "counter < arrsize(s_tables)");
    Table& t = s_tables[counter];
    const uint32_t bucket = TimeGetMs() & BUCKET_MASK;
    if (t.slots[t.current.load()].bucket.load() != bucket) {
        std::lock_guard<std::mutex> lock(s_lock);
        const uint32_t cur = t.current.load();
        if (t.slots[cur].bucket.load() != bucket) {
            const uint32_t next = (cur + 1) % SLOTS;
            if (t.slots[next].bucket.load() != bucket) {
                // The slot is filled before current points to it; otherwise an adder outside the
                // lock could add to a total that this store then overwrites.
                t.slots[next].total.store(t.slots[cur].total.load());
                t.slots[next].bucket.store(bucket);
            }
            t.current.store(next);
        }
    }
    t.slots[t.current.load()].total.fetch_add(bytes);
}

uint32_t MsgPerfGetRate(uint32_t counter) {
    ASSERTMSG(counter < sizeof(s_tables) / sizeof(s_tables[0]), "counter < arrsize(s_tables)");
    Table& t = s_tables[counter];
    const uint32_t bucket = TimeGetMs() & BUCKET_MASK;
    std::lock_guard<std::mutex> lock(s_lock);
    const uint32_t cur = t.current.load();
    // Starts just after the current slot, at the oldest, so the first slot that fits gives the
    // longest span.
    for (uint32_t k = 1; k < SLOTS; ++k) {
        const Slot& slot = t.slots[(cur + k) % SLOTS];
        const uint32_t slotBucket = slot.bucket.load();
        const int32_t age = static_cast<int32_t>(bucket - slotBucket);
        if (age > WINDOW_MS)
            continue;
        if (age <= 0)
            return 0;
        // Unsigned subtraction stays right when the total wraps; 35840 bytes over 3584 ms give
        // 10000.
        const uint64_t bytes = t.slots[cur].total.load() - slot.total.load();
        return static_cast<uint32_t>(bytes * 1000 / static_cast<uint32_t>(age));
    }
    return 0;
}

void MsgPerfReset() {
    std::lock_guard<std::mutex> lock(s_lock);
    for (Table& t : s_tables) {
        for (Slot& s : t.slots) {
            s.bucket.store(0);
            s.total.store(0);
        }
        t.current.store(0);
    }
}
