// The WASAPI output: the software mix played through an audio client in shared mode (or
// exclusive mode when the system's init flags ask for it), filled block by block by the
// timer-driven mixer, and recording from a capture client into the record target's ring
// on a record timer of its own. A lock hands out the client's buffer only when a whole
// block is free; otherwise that pass writes nothing.
#pragma once

#include "External/Src/Mixr/src/SoundOutputTimed.h"
#include "Platform/Wasapi/Wasapi.h"

#include <cstdint>

inline constexpr int32_t SOUND_WASAPI_MAX_DRIVERS = 32;

struct SoundWasapiEntry {
    char16_t* id;  // the endpoint's id text
    char* name;    // "description (friendly name)"
};

class SoundOutputWasapi : public SoundOutputTimed {
public:
    ~SoundOutputWasapi() override;

    bool m_listed = false;
    bool m_comInitialised = false;
    bool m_initialised = false;
    bool m_exclusive = false;
    int32_t m_renderCount = 0;
    SoundWasapiEntry m_render[SOUND_WASAPI_MAX_DRIVERS] = {};
    int32_t m_captureCount = 0;
    SoundWasapiEntry m_capture[SOUND_WASAPI_MAX_DRIVERS] = {};
    // One client object serves as audio client, render client and clock.
    WasapiClient* m_client = nullptr;
    uint8_t* m_renderBuffer = nullptr;
    uint32_t m_bufferFrames = 0;
    // Recording.
    WasapiClient* m_captureClient = nullptr;
    uint8_t* m_recordRing = nullptr;
    uint32_t m_recordFrameBytes = 0;
    float m_recordPeriod = 0.0f;  // ms
    uint32_t m_recordWrite = 0;   // frames
    bool m_downmix = false;       // a stereo capture into a mono target keeps the left channel
    bool m_recordCharacteristicsSet = false;
    SoundCrit* m_recordCrit = nullptr;
    uint32_t m_recordTimerId = 0;
    SoundThread m_recordTimer;
};

// The record timer's work: copies every captured packet into the ring under the record
// section; nothing while the output's recording state is off.
SoundResult SoundOutputWasapiRecordTick(void* output);
