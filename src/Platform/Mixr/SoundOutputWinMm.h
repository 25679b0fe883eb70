// The WinMM output: the software mix played through one looping wave-out buffer that
// the polled mixer thread keeps filling behind the device's play position, and
// recording through wave-in into 100 blocks of 5 ms that a record thread hands back to
// the device as they fill, one block always kept out of the device's queue so that it
// can be read.
#pragma once

#include "External/Src/Mixr/src/SoundOutput.h"
#include "Platform/WinMm/WinMm.h"

#include <atomic>
#include <cstdint>

inline constexpr int32_t SOUND_WINMM_RECORD_BLOCKS = 100;

class SoundOutputWinMm : public SoundOutputPolled {
public:
    ~SoundOutputWinMm() override;

    bool m_comInitialised = false;
    WinMmOut* m_waveOut = nullptr;
    bool m_playing = false;
    uint8_t* m_ring = nullptr;
    uint32_t m_ringBytes = 0;
    int32_t m_headerCount = 0;
    WinMmHeader m_headers[1] = {};
    WinMmIn* m_waveIn = nullptr;
    std::atomic<bool> m_recordOn{false};  // read by the device's callback and the record thread
    SoundThread m_recordThread;
    // The callback counts completed blocks, the record thread recycled ones.
    std::atomic<uint32_t> m_blocksRecycled{0};
    std::atomic<uint32_t> m_blocksCompleted{0};
    WinMmHeader m_recordHeaders[SOUND_WINMM_RECORD_BLOCKS] = {};
    uint8_t* m_recordBlocks = nullptr;
    uint32_t m_recordBlockBytes = 0;
    uint32_t m_recordBlockAlign = 0;
};

// The wave format record for a sample format, channels and rate: plain PCM (tag 1) for
// up to 16 bits and 2 channels unless extensible is asked, else the extensible record
// with the float or PCM sub-format. FORMAT for a format without a bit size.
SoundResult SoundWaveFormatBuild(WaveFormat* format, int32_t soundFormat, int32_t channels, int32_t rate,
                                 bool extensible);

// The record thread's pass: hands every block completed since the last pass back to
// the device (the one before it, so the newest stays readable).
SoundResult SoundOutputWinMmRecordPass(void* output);
