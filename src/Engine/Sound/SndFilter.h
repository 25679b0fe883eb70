// Sound filters: measure how loud a sound is while the decode thread writes its PCM,
// keeping a smoothed level per millisecond-sized block in a ring that the sound cache
// reads back later. A filter is written by the decode thread and read by the
// interactive thread; its ring entries, level and indices are atomics, so a read sees
// an entry from just before or just after a write.
#pragma once

#include "Engine/Sound/SndDevice.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The only filter type.
inline constexpr uint32_t SND_FILTER_TYPE_LEVEL = 0;

class CSndFilter {
public:
    CSndFilter() = default;
    CSndFilter(const CSndFilter&) = delete;
    CSndFilter& operator=(const CSndFilter&) = delete;
    // Frees the ring; fatal "!m_refCount" while references remain.
    virtual ~CSndFilter();
    // Takes the format of the PCM and a ring of bytes entries, zeroed; fatal "wfx" for
    // no format.
    virtual void Start(const SndWaveFormat* wfx, uint32_t bytes);
    // The level: the current one with no read step or before any Process, else the next
    // ring entry (0 once the reader has caught up with the writer).
    virtual void GetLevel(float* out);
    // Feeds signed 16-bit samples (every channel counted alike).
    virtual void Process(const void* samples, uint32_t bytes);
    // Puts the reader back to its first entry.
    virtual void Reset();

    std::atomic<uint32_t> m_refCount{1};  // taken by the decode task and the cache
    SndWaveFormat m_format{};
    uint32_t m_ringLength = 0;
    std::atomic<uint32_t> m_readStep{0};
    CSndFilter* m_next = nullptr;
    std::unique_ptr<std::atomic<float>[]> m_ring;
    std::atomic<uint32_t> m_readIndex{0};
    std::atomic<uint32_t> m_writeIndex{0};
    uint32_t m_samplesPerBlock = 0;
    uint32_t m_blockSamples = 0;
    float m_peak = 0.0f;
    std::atomic<float> m_level{0.0f};
    float m_velocity = 0.0f;
    std::atomic<bool> m_started{false};
};

// A filter with one reference; fatal "0" for a type other than SND_FILTER_TYPE_LEVEL.
CSndFilter* SndFilterCreate(uint32_t type);
// Adds or drops a reference on the last filter of the chain (freed at no reference).
void SndFilterAddRef(CSndFilter* filter);
void SndFilterRelease(CSndFilter* filter);
// Process, Reset and the read step on the filter and every filter behind it.
void SndFilterProcess(CSndFilter* filter, const void* samples, uint32_t bytes);
void SndFilterReset(CSndFilter* filter);
void SndFilterSetStep(CSndFilter* filter, uint32_t step);
