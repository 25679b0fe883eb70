// The base of outputs that mix on a timer of their own instead of the polled mixer
// thread: a timer thread ("Mixr timer") wakes several times per block, asks the
// output's position entry where play is, and mixes every whole block between the last
// one it filled and the one playing, through the output's lock and unlock entries.
// Blocks never wrap the ring, so only the first locked region is used. A tick runs
// under the timer's critical section, so stop can wait for a running one.
#pragma once

#include "External/Src/Mixr/src/SoundOutput.h"

struct SoundCrit;

class SoundOutputTimed : public SoundOutput {
public:
    ~SoundOutputTimed() override;

    float m_timerPeriod = 0.0f;  // ms
    uint32_t m_timerId = 0;      // non-zero while the timer runs
    bool m_timerActive = false;
    bool m_threadCharacteristicsSet = false;  // the timer thread asked for its class once
    SoundCrit* m_timerCrit = nullptr;
    int32_t m_nextBlock = 0;  // the next block to mix, 0..block count-1
    SoundThread m_timerThread;
};

// Starts the timer at the period of the system's block; OUTPUT_INIT when no timer can
// be had.
SoundResult SoundOutputTimerStart(SoundOutputTimed* output);
// Stops the timer and waits for a running tick to finish; always SOUND_OK.
SoundResult SoundOutputTimerStop(SoundOutputTimed* output);
// The timer's callback: SoundOutputTimerMix under the timer's critical section.
SoundResult SoundOutputTimerTick(void* output);
// Mixes every block from the next block up to the one playing; nothing when the timer
// is not active. The first error (position, lock, mix, unlock) ends the pass.
SoundResult SoundOutputTimerMix(SoundOutputTimed* output);
