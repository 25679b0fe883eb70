/*
 * Checks a value that changes linearly with time, held as a value, a maximum, a rate per second
 * and the millisecond time at which the value was true. Reading it at a later time only computes;
 * the update, the changes of maximum or rate and the direct settings also store the new value and
 * move the time along. The tables give literal starting states with the results expected from
 * them, and the times run across the wrap of the clock.
 */
#include "Char/CharPool.h"

#include "Support/Fatal.h"

#include <gtest/gtest.h>

namespace CharPoolTest_cpp {

namespace {

// Times start just below the wrap of the 32-bit clock.
constexpr uint32_t T0 = 0xFFFFFF00;

TEST(CharPool, UpdatesStayBetweenTheBoundAndTheMaximum) {
    struct Case {
        float value, maximum, rate;
        uint32_t elapsed;
        float expected;
    };
    for (Case c : {Case{50, 100, 10, 2000, 70},     // regenerates
                   Case{50, 100, 100, 2000, 100},   // never past the maximum
                   Case{50, 100, -100, 2000, 0},    // a positive value decays to 0, not below
                   Case{50, 100, -10, 2000, 30},
                   Case{-5, 100, -10, 2000, -5},    // a non-positive value falls no further
                   Case{-5, 100, 10, 1000, 5},
                   Case{0, 100, -10, 1000, 0},
                   Case{50, 100, 10, 0, 50}}) {
        // With T0 at 0xFFFFFF00, T0 + 2000 wraps round to 1744, so the elapsed time must come from
        // an unsigned difference. Example: 50 + 10 * 2000 / 1000 = 70.
        CharPool pool = {c.value, c.maximum, c.rate, T0};
        EXPECT_FLOAT_EQ(CharPoolValueAt(&pool, T0 + c.elapsed), c.expected) << c.value << " " << c.rate;
        EXPECT_EQ(pool.value, c.value);  // not stored
        EXPECT_FLOAT_EQ(CharPoolUpdate(&pool, T0 + c.elapsed), c.expected);
        EXPECT_FLOAT_EQ(pool.value, c.expected);
        EXPECT_EQ(pool.time, T0 + c.elapsed);
    }
    CharPool fresh;
    CharPoolInit(&fresh);
    EXPECT_EQ(fresh.value, 1.0f);
    EXPECT_EQ(fresh.maximum, 1.0f);
    EXPECT_EQ(fresh.rate, 0.0f);
    EXPECT_EQ(fresh.time, 0u);
}

TEST(CharPool, MaximumAndRateChanges) {
    struct Case {
        float value;
        uint32_t range;
        bool grow;
        float expected;
    };
    // Growing moves the value by the change of the maximum, then caps it: 90 + 20 = 110, 110 + 20
    // is cut to 120, and 90 - 20 = 70. Without it the value stays, even at 90 above a maximum of
    // 80.
    for (Case c : {Case{90, 120, true, 110}, Case{110, 120, true, 120}, Case{90, 120, false, 90},
                   Case{90, 80, true, 70}, Case{90, 80, false, 90}}) {
        CharPool pool = {c.value, 100, 0, T0};
        EXPECT_EQ(CharPoolSetMax(&pool, T0 + 10, c.range, c.grow), 1u);
        EXPECT_EQ(pool.maximum, float(c.range));
        EXPECT_EQ(pool.value, c.expected) << c.value << " " << c.range;
        EXPECT_EQ(pool.time, T0 + 10);
    }
    // An unchanged maximum changes nothing, not even the time.
    CharPool pool = {50, 100, 10, T0};
    EXPECT_EQ(CharPoolSetMax(&pool, T0 + 1000, 100, true), 0u);
    EXPECT_EQ(pool.value, 50.0f);
    EXPECT_EQ(pool.time, T0);
    EXPECT_FATAL(CharPoolSetMax(&pool, T0, 0, true), "range > 0");

    // A new rate applies from now on: the old one up to now.
    EXPECT_EQ(CharPoolSetRate(&pool, T0 + 1000, 10), 0u);
    EXPECT_EQ(pool.time, T0);
    // One second at the old rate gives 50 + 10 = 60, and the next second at -20 gives 40.
    EXPECT_EQ(CharPoolSetRate(&pool, T0 + 1000, -20), 1u);
    EXPECT_FLOAT_EQ(pool.value, 60);
    EXPECT_FLOAT_EQ(CharPoolValueAt(&pool, T0 + 2000), 40);
}

TEST(CharPool, DirectSettings) {
    CharPool pool = {50, 100, 10, T0};
    CharPoolSetFraction(&pool, 5, 0.25f);
    EXPECT_EQ(pool.value, 25.0f);
    EXPECT_EQ(pool.time, 5u);
    CharPoolSetFraction(&pool, 6, 1.0f);
    EXPECT_EQ(pool.value, 100.0f);
    EXPECT_FATAL(CharPoolSetFraction(&pool, 7, 1.01f), "fraction <= 1.0f");

    CharPoolSetValue(&pool, 8, 150);
    EXPECT_EQ(pool.value, 100.0f);
    CharPoolSetValue(&pool, 9, -3);
    EXPECT_EQ(pool.value, -3.0f);
    EXPECT_EQ(pool.time, 9u);

    struct Case {
        float base, delta;
        bool clampLow;
        float expected;
    };
    // The low clamp stops a fall at 0 but never lifts a base that is already negative: -5 stays
    // -5.
    for (Case c : {Case{40, 30, true, 70}, Case{90, 30, true, 100}, Case{20, -30, true, 0}, Case{20, -30, false, -10},
                   Case{-5, -10, true, -5}, Case{0, -10, true, 0}, Case{-5, 3, true, -2}}) {
        pool.time = 0;
        EXPECT_EQ(CharPoolAdjust(&pool, 11, c.base, c.delta, c.clampLow), c.expected) << c.base << " " << c.delta;
        EXPECT_EQ(pool.value, c.expected);
        EXPECT_EQ(pool.time, 11u);
    }
}

}  // namespace

}  // namespace CharPoolTest_cpp
