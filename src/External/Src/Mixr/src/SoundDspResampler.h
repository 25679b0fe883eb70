// Units that read their source a block at a time into a two-block ring and play the
// ring at any rate through a resampling kernel. The resampler's source is its own
// input graph; the codec unit's is its description's read callback, a decoder writing
// PCM in the unit's sample format. Blocks are read only when the read position needs
// them; guard frames before the ring and copied past its end let every kernel read
// its neighbours without wrap logic.
#pragma once

#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundFileBackends.h"
#include "External/Src/Mixr/src/SoundResample.h"

#include <cstdint>

inline constexpr int32_t SOUND_RESAMPLER_GUARD_FRAMES = 4;

class SoundDspResampler : public SoundDspUnit {
public:
    SoundResult Setup(const SoundDspDescription* description) override;
    SoundResult Read(float* scratch, float** out, uint32_t* length, int32_t channels, int32_t* outChannels,
                     int32_t speakerMode) override;
    // Seeks the source (inputs, set-position callback) and restarts the ring.
    SoundResult SetPosition(uint32_t position, bool recurse) override;
    SoundResult Release(bool freeMemory) override;
    // Connects input (loops checked) and restarts the ring; the codec unit refuses.
    virtual SoundResult AddInputAndRewind(SoundDspUnit* input);
    // speed = frequency / output rate in 32.32.
    SoundResult SetFrequency(float frequency);

    SoundFixed m_sourcePosition = 0;  // codec: play position in source frames
    SoundFixed m_speed = 0;
    float m_frequency = 0.0f;
    int32_t m_outputRate = 0;
    SoundFixed m_ringPosition = 0;
    void* m_ringRaw = nullptr;
    uint8_t* m_ring = nullptr;  // 16-byte aligned, guard frames before it
    int32_t m_channels = 0;     // of the buffered data
    int32_t m_blockLength = 0;
    int32_t m_ringLength = 0;
    int32_t m_fillPosition = 0;
    int32_t m_endMarker = -1;  // ring frame where the source ended
    int32_t m_guardFrames = SOUND_RESAMPLER_GUARD_FRAMES;
    int32_t m_fillsPending = 2;
    int32_t m_length = -1;  // codec: the sound's frames, -1 unknown
    int32_t m_loopStart = 0;
    int32_t m_loopLength = 0;
    int32_t m_loopCount = -1;  // -1 for ever, 0 no more
    uint32_t m_mode = 0;
    uint64_t m_startClock = 0;  // codec: mix clock at which output starts (0 at once)
    uint64_t m_stopClock = 0;   // codec: mix clock at which output stops (0 never)
    int32_t m_format = 0;       // of the ring
    uint32_t m_frameBytes = 0;  // the largest frame the ring has room for

protected:
    // Reads one block into the ring at the fill position; false ends the source.
    virtual bool FillBlock(uint8_t* at, int32_t wanted, int32_t speakerMode, int32_t entryScratch);
    // Produces frames into target; codec adds clocks and position bookkeeping.
    SoundResult Produce(float* target, uint32_t length, int32_t wanted, int32_t speakerMode, bool finishAtEnd);
    void Restart();
    // Bytes of one buffered frame.
    uint32_t Stride() const;
    // Memory for a ring of bytes (previous ring given back); null when there is none.
    virtual uint8_t* RingStorage(uint32_t bytes);
};

// The codec unit carries its decoder's memory file and codec object and keeps its ring
// after itself in its own allocation, so a decoder needs nothing allocated of its own.
class SoundDspCodec : public SoundDspResampler {
public:
    // Bytes of the unit with its ring, for a record on a system.
    static uint32_t AllocationBytes(SoundSystem* system, const SoundDspDescription* description);

    SoundResult Setup(const SoundDspDescription* description) override;
    SoundResult Read(float* scratch, float** out, uint32_t* length, int32_t channels, int32_t* outChannels,
                     int32_t speakerMode) override;
    SoundResult Release(bool freeMemory) override;
    SoundResult AddInputAndRewind(SoundDspUnit* input) override;

    uint32_t m_allocationBytes = 0;  // of the block the unit lives in; 0 when unknown
    SoundFileMemory m_file;          // what the decoder reads (its data set by the decoder)
    SoundCodec m_codec;              // the decoder's codec object, reading m_file

protected:
    bool FillBlock(uint8_t* at, int32_t wanted, int32_t speakerMode, int32_t entryScratch) override;
    uint8_t* RingStorage(uint32_t bytes) override;
};
