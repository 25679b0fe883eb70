// The ASIO output: the software mix played through an ASIO driver's buffers. Nothing
// polls it: the driver's buffer switch, on the driver's own thread, mixes one preferred
// buffer in float and converts it channel by channel into the half the driver hands
// over, through the system's ASIO channel map; input channels are recorded into a float
// ring of two buffers. One process-wide receiver names the output the switches reach.
#pragma once

#include "External/Src/Mixr/src/SoundOutput.h"
#include "Platform/Mixr/SoundAsioList.h"

#include <atomic>
#include <cstdint>

class SoundClip;
struct SoundCrit;

class SoundOutputAsio : public SoundOutput {
public:
    ~SoundOutputAsio() override;

    SoundAsioList* m_driverList = nullptr;
    int32_t m_inputCount = 0;
    int32_t m_outputCount = 0;
    int32_t m_bufferMin = 0;
    int32_t m_bufferMax = 0;
    int32_t m_bufferPreferred = 0;
    int32_t m_bufferGranularity = 0;
    float* m_mixBuffer = nullptr;  // m_bufferPreferred frames of the system's output channels
    // Recording: the switch reads what record start set up (the ring of the base's
    // m_recordLength frames and its target) under m_recordCrit; whether it records is the
    // base's m_recording, which the switch clears at the end of a ring that does not loop.
    SoundCrit* m_recordCrit = nullptr;
    float* m_recordRing = nullptr;
    SoundClip* m_recordTarget = nullptr;
    std::atomic<uint32_t> m_recordPosition{0};  // frames
    std::atomic<bool> m_recordLoop{false};
    bool m_outputReadySupported = false;
    AsioCallbacks m_callbacks = {};
    AsioBufferInfo* m_bufferInfos = nullptr;    // inputs, then outputs
    AsioChannelInfo* m_channelInfos = nullptr;  // one per buffer info
    SoundAsioDriverInfo m_driverInfo = {};
};

// The driver's callbacks, reaching the receiver (tests call them directly).
void SoundOutputAsioBufferSwitch(int32_t index, int32_t directProcess);
AsioTime* SoundOutputAsioBufferSwitchTimeInfo(AsioTime* time, int32_t index, int32_t directProcess);
int32_t SoundOutputAsioMessage(int32_t selector, int32_t value, void* message, double* opt);
// The output the switches reach (null none); the reset forgets it.
SoundOutputAsio* SoundOutputAsioReceiver();
void SoundOutputAsioResetReceiver();
