/*
 * Looks for faulty hardware by running floating-point work over a large table and comparing hashes
 * with expected values. Each call to OsHardwareSelfTest performs a number of steps, where a step
 * either refills one block or computes one. The position is kept in s_test, so successive calls
 * carry on where the last one stopped. After the final pass the table is refilled and the cycle
 * starts again.
 */
#include "Base/Os/OsSelfTest.h"

#include "Base/Os/Exe/ExeTime.h"

#include <sys/mman.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t ITERATIONS = 1024;
constexpr uint32_t MIN_STEPS = 10;
// Lies above every real pass number, so the pass comparison in the step loop selects Refill.
constexpr uint32_t REFILL = 0xFFFFFFFFu;
constexpr size_t TABLE_BYTES = size_t{OS_SELF_TEST_BLOCKS} * OS_SELF_TEST_BLOCK_DOUBLES * sizeof(double);

struct SelfTestState {
    double* table = nullptr;
    uint32_t hash[OS_SELF_TEST_BLOCKS] = {};
    uint32_t block = 0;
    uint32_t pass = REFILL;
    bool failed = false;
    uint32_t totalSteps = 0;
    uint32_t totalMs = 0;
    ExeTimePrecise clock{};
};

std::atomic<bool> s_made{false};
bool s_exitHook = false;
SelfTestState s_test;

uint32_t High(double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return static_cast<uint32_t>(bits >> 32);
}

void Refill() {
    double* t = s_test.table + size_t{s_test.block} * OS_SELF_TEST_BLOCK_DOUBLES;
    for (uint32_t n = 0; n < OS_SELF_TEST_BLOCK_DOUBLES; ++n)
        t[n] = static_cast<double>(n + 1);
    // Computing starts only after the last block is filled; the hashes restart at zero with it,
    // since the expected values assume a fresh table.
    if (++s_test.block == OS_SELF_TEST_BLOCKS) {
        s_test.block = 0;
        s_test.pass = 0;
        memset(s_test.hash, 0, sizeof s_test.hash);
    }
}

// One block's 1,024 iterations; false when its hash is not the expected one.
bool Compute() {
    double* t = s_test.table + size_t{s_test.block} * OS_SELF_TEST_BLOCK_DOUBLES;
    uint32_t h = s_test.hash[s_test.block];
    for (uint32_t n = 0; n < ITERATIONS; ++n) {
        h += 0x10293841u;
        // The mask yields 0 to 65535, so a block must hold at least 65536 doubles.
        uint32_t i = h & 0xFFFF;
        h *= High(t[i]);
        uint32_t j = h & 0xFFFF;
        h ^= High(t[j]);
        uint32_t k = h & 0xFFFF;
        h -= High(t[k]);
        t[i] = t[j] + t[i];
        uint32_t l = h & 0xFFFF;
        t[j] = t[k] + t[j];
        t[k] = t[k] + t[k];
        double s = t[l] + t[i];
        t[l] = s;
        t[l] = (t[i] * t[j]) / (t[i] + t[j] + t[k] + s);
        // A broken machine may make an infinity, which no scaling brings down.
        while (t[l] > 4294967295.0 && !std::isinf(t[l]))
            t[l] = t[l] * (1.0 / 65536.0);
    }
    s_test.hash[s_test.block] = h;
    // The hash carries over from pass to pass, so an error in one pass also disturbs the later
    // ones. The order of the arithmetic above is part of the expected result.
    if (h != s_selfTestExpected[s_test.pass])
        return false;
    if (++s_test.block == OS_SELF_TEST_BLOCKS) {
        s_test.block = 0;
        ++s_test.pass;
        if (s_test.pass >= OS_SELF_TEST_PASSES)
            s_test.pass = REFILL;
    }
    return true;
}

}  // namespace

bool OsHardwareSelfTest(uint32_t budgetMs) {
    if (!s_made.exchange(true)) {
        void* p = mmap(nullptr, TABLE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            s_made = false;
            return true;  // no memory to test with: nothing found wrong
        }
        s_test.table = static_cast<double*>(p);
        ExeTimePreciseInit(&s_test.clock);
        if (!s_exitHook) {
            s_exitHook = true;
            atexit(OsHardwareSelfTestFree);
        }
    }
    // A failure is remembered, and later calls return false without testing until the state is
    // freed.
    if (s_test.failed)
        return false;
    uint32_t allowed = MIN_STEPS;
    if (s_test.totalMs) {
        // Scales the measured rate to the budget: 200 steps in 50 ms with a budget of 10 ms allow
        // 40 steps. MIN_STEPS remains the lower limit.
        uint64_t paced = uint64_t{s_test.totalSteps} * budgetMs / s_test.totalMs;
        if (paced > allowed)
            allowed = paced > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(paced);
    }
    uint32_t start = ExeTimePreciseGetMs(&s_test.clock);
    uint32_t steps = 0;
    while (steps < allowed) {
        ++steps;
        if (s_test.pass >= OS_SELF_TEST_PASSES) {
            Refill();
        } else if (!Compute()) {
            s_test.failed = true;
            break;
        }
    }
    uint32_t spent = ExeTimePreciseGetMs(&s_test.clock) - start;
    // An unsigned sum smaller than its operand has wrapped, in which case the rate measurement
    // starts over.
    if (s_test.totalSteps + steps < s_test.totalSteps || s_test.totalMs + spent < s_test.totalMs) {
        s_test.totalSteps = 0;
        s_test.totalMs = 0;
    } else {
        s_test.totalSteps += steps;
        s_test.totalMs += spent;
    }
    return !s_test.failed;
}

void OsHardwareSelfTestFree() {
    if (s_test.table)
        munmap(s_test.table, TABLE_BYTES);
    // Resets the position, the rate and any failure, so a later test maps a new table. s_exitHook
    // stays outside this state so that atexit is called only once.
    s_test = SelfTestState{};
    s_made = false;
}

double* OsHardwareSelfTestGetTable() {
    return s_test.table;
}
