/*
 * Measures the loudness of PCM as it is decoded. Process folds samples into a block peak and, at
 * each full block, moves a smoothed level and appends it to the ring; GetLevel walks the same ring
 * from its own index. Start allocates the ring, so it has to come first. The free functions work
 * on a chain linked by m_next, whose one reference count sits in its last filter.
 */
#include "Engine/Sound/SndFilter.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Time.h"

#include <cstring>

namespace {

// The reader's first entry: a little behind, so it starts on settled levels.
constexpr uint32_t READ_INDEX_START = 200;
// The level aims at this share of the block's peak.
constexpr float TARGET_SCALE = 0.9f;
// How fast the level may speed up and slow down per block.
constexpr float ACCEL_MIN = -0.00004f;
constexpr float ACCEL_MAX = 0.00009f;
constexpr float LEVEL_MAX = 0.4f;

CSndFilter* LastInChain(CSndFilter* filter) {
    while (filter->m_next)
        filter = filter->m_next;
    return filter;
}

}  // namespace

CSndFilter::~CSndFilter() {
    ASSERT(!m_refCount);
}

void CSndFilter::Start(const SndWaveFormat* wfx, uint32_t bytes) {
    ASSERT(wfx);
    m_format = *wfx;
    m_ringLength = bytes;
    // A step as large as the clock lets the first read catch up with the writer at once.
    m_readStep = TimeGetMs();
    Reset();
    m_ring = std::make_unique<std::atomic<float>[]>(bytes);
    for (uint32_t i = 0; i < bytes; ++i)
        m_ring[i].store(0.0f, std::memory_order_relaxed);
    // 44100 Hz gives blocks of 44 samples. Channels are not told apart, so a stereo block covers
    // 22 frames, about half a millisecond.
    m_samplesPerBlock = wfx->samplesPerSec / 1000;
}

void CSndFilter::GetLevel(float* out) {
    uint32_t step = m_readStep;
    if (!step || !m_started) {
        *out = m_level;
        return;
    }
    uint32_t write = m_writeIndex;
    if (!m_ringLength) {
        *out = 0.0f;
        return;
    }
    // The reader's first entry may lie past the end of a short ring; it wraps like the
    // writer does.
    uint32_t read = m_readIndex % m_ringLength;
    if (read == write) {
        *out = 0.0f;
        return;
    }
    *out = m_ring[read];
    // Returns the entry first, then moves on by step entries but never past the writer. With read
    // 200, write 205 and step 16 the reader stops at 205, and the next call yields 0 unless more
    // was written.
    for (uint32_t i = 0; i < step && read != write; ++i)
        read = (read + 1) % m_ringLength;
    m_readIndex = read;
}

void CSndFilter::Process(const void* samples, uint32_t bytes) {
    const auto* bytesIn = static_cast<const uint8_t*>(samples);
    uint32_t count = bytes / 2;
    for (uint32_t i = 0; i < count; ++i) {
        // A full block is closed when the next sample arrives, and a partly filled one carries
        // over to the next call.
        if (m_blockSamples == m_samplesPerBlock) {
            float level = m_level.load(std::memory_order_relaxed);
            float target = m_peak / 32768.0f * TARGET_SCALE;
            // The change in speed that would land on the target in this block, held to the limits.
            // From rest with a high target the level goes 0.00009, then 0.00027, so it eases in
            // instead of jumping.
            float a = target - level - m_velocity;
            a = a < ACCEL_MIN ? ACCEL_MIN : (a > ACCEL_MAX ? ACCEL_MAX : a);
            m_velocity += a;
            level += m_velocity;
            if (level < 0.0f) {
                level = 0.0f;
                m_velocity = 0.0f;
            } else if (level > LEVEL_MAX) {
                level = LEVEL_MAX;
                m_velocity = 0.0f;
            }
            m_level = level;
            if (m_ringLength) {
                uint32_t write = m_writeIndex.load(std::memory_order_relaxed);
                // The entry is stored before the index moves, so the reader never takes an
                // unwritten slot for a new one.
                m_ring[write] = level;
                m_writeIndex = (write + 1) % m_ringLength;
            }
            m_blockSamples = 0;
            m_peak = 0.0f;
        }
        int16_t sample;
        std::memcpy(&sample, bytesIn + 2 * i, sizeof sample);
        float magnitude = sample < 0 ? -static_cast<float>(sample) : static_cast<float>(sample);
        if (magnitude > m_peak)
            m_peak = magnitude;
        ++m_blockSamples;
    }
    m_started = true;
}

// Moves the reader only; the writer's index, level and speed go on as they were.
void CSndFilter::Reset() {
    m_readIndex = READ_INDEX_START;
}

CSndFilter* SndFilterCreate(uint32_t type) {
    if (type != SND_FILTER_TYPE_LEVEL)
        FATAL("0");
    auto* filter = new CSndFilter;
    filter->Reset();
    return filter;
}

void SndFilterAddRef(CSndFilter* filter) {
    ++LastInChain(filter)->m_refCount;
}

void SndFilterRelease(CSndFilter* filter) {
    CSndFilter* last = LastInChain(filter);
    // fetch_sub returns the count before the drop, so exactly one caller sees 1 and deletes.
    uint32_t prevCount = last->m_refCount.fetch_sub(1);
    ASSERT(prevCount);
    if (prevCount == 1)
        delete last;
}

void SndFilterProcess(CSndFilter* filter, const void* samples, uint32_t bytes) {
    for (; filter; filter = filter->m_next)
        filter->Process(samples, bytes);
}

void SndFilterReset(CSndFilter* filter) {
    for (; filter; filter = filter->m_next)
        filter->Reset();
}

void SndFilterSetStep(CSndFilter* filter, uint32_t step) {
    for (; filter; filter = filter->m_next)
        filter->m_readStep = step;
}
