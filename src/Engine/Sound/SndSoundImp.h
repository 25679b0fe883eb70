// One sound instance, shared by the sounds, cache and environment modules only.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndEnv.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndThread.h"

#include <cstdint>

class CSndCacheImp;
class CSndCategory;
class CSoundImp;

// The object behind an HSound.
class CSoundHandle final : public CRefObject {
public:
    // The handle's last reference: looping and script sounds stop, others play on.
    ~CSoundHandle() override;
    CSoundImp* m_sound = nullptr;
};

class CSoundImp {
public:
    // Starts a sound whose data is ready; false when it cannot (the caller destroys it).
    bool Start();
    // Opens the stream of a streaming sound; true once the stream has its result.
    bool StartStream();
    // Starts the sound's script.
    void StartScript(HSndScriptCode code);
    // Whether it still plays (a voice-lost loop and a running script count).
    bool IsAlive();
    // The effective volume from its parts.
    int32_t ComputeVolume() const;
    // Recomputes the effective volume and hands a change to the device.
    void UpdateVolume();
    void OnTypeVolumeChanged(uint32_t type);

    TLink m_entryLink;
    CPriQNode m_voiceNode;   // priority: importance, least important on top
    CPriQNode m_scriptNode;  // priority: due time
    TLink m_checkLink;
    TLink m_activeLink;
    TLink m_loopLink;
    TLink m_envLink;  // environment sources
    SndInfo m_info;
    float m_distSq = 0.0f;
    CSoundHandle* m_handle = nullptr;
    HSndBuffer m_buffer = nullptr;
    HSndScriptContext m_context = nullptr;
    CSndCacheImp* m_entry = nullptr;
    uint32_t m_startTime = 0;
    uint32_t m_envelopeTime = 0;
    uint32_t m_filterTime = 0;
    HDecodeTask m_task = nullptr;
    bool m_voiceLost = false;
    SndSoundEnvironment m_env{};
    float m_occlusionTarget = 1.0f;
    uint32_t m_nextOcclusionTest = 0;
    CSndCategory* m_category = nullptr;
};

// Creates a sound of an entry for a request (its handle object may be null).
CSoundImp* SndSoundCreate(CSndCacheImp* entry, CSoundHandle* handle, const SndInfo& info);
// Destroys a sound: handle, stream, entry, buffer, category count and queues.
void SndSoundDestroy(CSoundImp* sound);
// The next sound of the entry walk that starts sounds: a start may destroy another
// sound of the same entry (a full voice queue), and the walk goes on past it.
CSoundImp*& SndSoundWalkNext();
