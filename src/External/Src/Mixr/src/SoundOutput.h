// An output plug-in's object as the system keeps it: a copy of its description, the
// state its callbacks receive, and what the system learns from it. The mixing output
// base (polled mixing, the mixer thread) grows this class.
#pragma once

#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundThread.h"

#include <cstdint>

class SoundSystem;
class SoundChannelReal;
struct SoundChannelPool;

class SoundOutput {
public:
    SoundOutput();
    virtual ~SoundOutput() = default;
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    SoundOutputDescription m_description = {};
    SoundOutputState m_state;
    SoundSystem* m_system = nullptr;
    bool m_enumerated = false;        // the driver list was read
    bool m_recordEnumerated = false;  // the recording driver list was read
    int32_t m_hardware2d = 0;         // counts of the last caps query
    int32_t m_hardware3d = 0;
    int32_t m_hardwareTotal = 0;
    int32_t m_extraBlocks = 0;        // blocks a polled ring holds beyond the system's count
    SoundChannelPool* m_pool2d = nullptr;
    SoundChannelPool* m_pool3d = nullptr;  // may be the 2D pool
    std::atomic<bool> m_recording{false};  // set and cleared by the system; record pumps read it
    void* m_recordBuffer[2] = {};  // the recording's two buffers (pool blocks)
    // What an output records in, set by its record start.
    int32_t m_recordFormat = 0;
    int32_t m_recordRate = 0;
    uint32_t m_recordLength = 0;  // frames of the record buffer
};

// Takes wanted idle voices of the pool for the mode's kind (3D or 2D); CHANNEL_ALLOC
// without a pool or with too few idle voices.
SoundResult SoundOutputGetFreeChannels(SoundOutput* output, uint32_t mode, SoundChannelReal** channels, int32_t wanted,
                                       int32_t unused, int32_t* found, bool allowReserved);

// Fills buffer with the next length frames of the mix in the software format, under
// the DSP command-list lock and then the graph lock; INVALID_PARAM for a null buffer,
// no length or no sound-card unit.
SoundResult SoundOutputMix(SoundOutput* output, void* buffer, uint32_t length);
// The mix entry of an output's state block: SoundOutputMix of the state's output.
SoundResult SoundOutputReadFromMixer(SoundOutputState* state, void* buffer, uint32_t length);
// The state to pass to one of the output's callbacks, its mix entry refreshed first
// (a plug-in may have replaced it).
SoundOutputState* SoundOutputCallState(SoundOutput* output);

// How often a mixer that fills whole blocks looks at the play position (ms): every
// 10 ms for blocks of 20 ms or more, else three times per block, at least every 1 ms.
float SoundOutputBlockPeriod(uint32_t blockLength, int32_t rate);

// An output whose play position the engine polls: a mixer thread fills each block of
// the plug-in's ring once it has been played. Event-driven outputs wake the thread
// through its semaphore instead of a period.
class SoundOutputPolled : public SoundOutput {
public:
    ~SoundOutputPolled() override;

    SoundThread m_thread;
    int32_t m_writeBlock = 0;  // the next block of the ring to fill
    bool m_eventDriven = false;
    SoundSemaphore* m_semaphore = nullptr;  // event-driven outputs only
};

// Starts and stops the mixer thread ("Mixr mixer thread").
SoundResult SoundOutputPolledStart(SoundOutputPolled* output);
SoundResult SoundOutputPolledStop(SoundOutputPolled* output);
// One pass of the mixer thread: fills every block from the write block up to the one
// playing; a callback's error ends the pass.
SoundResult SoundOutputPolledPass(SoundOutputPolled* output);
