// Environmental reverb settings in the EAX listener-property form, for up to four
// reverb instances, and every channel's send settings per instance. Each instance
// drives an "SFX Reverb" unit once one is made for it; a set sends the unit only the
// parameters that changed. The system embeds two of these (the global reverb, whose
// settings also reach the output's hardware reverb, and the ambient reverb); a
// built-in reverb's unit stays off while its environment is -1 unless the system's
// ambient override is set.
#pragma once

#include "External/Src/Mixr/src/SoundList.h"
#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

class SoundSystem;
class SoundDspUnit;
class SoundDspConnection;

inline constexpr int32_t SOUND_REVERB_INSTANCES = 4;

// Every set clamps the ranged fields; pans and flags are kept as given.
struct SoundReverbProperties {
    int32_t instance;            // 0..3
    int32_t environment;         // -1 (off)..25
    float environmentSize;       // m, 1..100
    float environmentDiffusion;  // 0..1
    int32_t room;                // mB, -10000..0
    int32_t roomHf;              // mB, -10000..0
    int32_t roomLf;              // mB, -10000..0
    float decayTime;             // s, 0.1..20
    float decayHfRatio;          // 0.1..2
    float decayLfRatio;          // 0.1..2
    int32_t reflections;         // mB, -10000..1000
    float reflectionsDelay;      // s, 0..0.3
    float reflectionsPan[3];
    int32_t reverb;              // mB, -10000..2000
    float reverbDelay;           // s, 0..0.1
    float reverbPan[3];
    float echoTime;              // s, 0.075..0.25
    float echoDepth;             // 0..1
    float modulationTime;        // s, 0.04..4
    float modulationDepth;       // 0..1
    float airAbsorptionHf;       // mB, -100..0
    float hfReference;           // Hz, 1000..20000
    float lfReference;           // Hz, 20..1000
    float roomRolloff;           // 0..10
    float diffusion;             // %, 0..100
    float density;               // %, 0..100
    uint32_t flags;
};

// One channel's send settings for one instance.
struct SoundReverbChannelProperties {
    int32_t direct;
    int32_t directHf;
    int32_t room;
    int32_t roomHf;
    int32_t obstruction;
    float obstructionLfRatio;
    int32_t occlusion;
    float occlusionLfRatio;
    float occlusionRoomRatio;
    float occlusionDirectRatio;
    int32_t exclusion;
    float exclusionLfRatio;
    int32_t outsideVolumeHf;
    float dopplerFactor;
    float rolloffFactor;
    float roomRolloffFactor;
    float airAbsorptionFactor;
    uint32_t flags;
};
static_assert(sizeof(SoundReverbChannelProperties) == 72);

struct SoundReverbChannelSend {
    SoundReverbChannelProperties properties;
    SoundDspConnection* connection;  // the connection that feeds the instance's unit
    float wet;
};

struct SoundReverbInstance {
    SoundDspUnit* unit = nullptr;
    SoundReverbChannelSend* sends = nullptr;  // one per channel of the system
    SoundReverbProperties properties = {};
    bool unitCurrent = false;  // the unit has been sent every field of the record
};

class SoundReverb {
public:
    SoundReverb() { m_node.owner = this; }
    SoundReverb(const SoundReverb&) = delete;
    SoundReverb& operator=(const SoundReverb&) = delete;

    SoundListNode m_node;  // in the system's list of 3D reverbs
    SoundReverbInstance m_instance[SOUND_REVERB_INSTANCES];
    SoundSystem* m_system = nullptr;
    bool m_builtIn = false;
    int32_t m_kind = 0;  // a 3D reverb's kind, 1 or 2
};

// The start record (instance 0, environment -1 ...).
SoundReverbProperties SoundReverbStartProperties();
// The start send record of a channel.
SoundReverbChannelProperties SoundReverbStartChannelProperties();

// Releases earlier state, stores the system and sets every instance to the start record.
SoundResult SoundReverbInit(SoundReverb* reverb, SoundSystem* system);
// Frees the send arrays, releases the units, unlinks; frees the object when asked.
SoundResult SoundReverbRelease(SoundReverb* reverb, bool freeObject);
// Makes the instance's send array and its "SFX Reverb" unit (dry level -10000 mB).
SoundResult SoundReverbCreateUnit(SoundReverb* reverb, int32_t instance);
SoundResult SoundReverbReleaseUnit(SoundReverb* reverb, int32_t instance);
// Stores the record at its instance; sends the changed fields to the instance's unit.
SoundResult SoundReverbSetProperties(SoundReverb* reverb, const SoundReverbProperties* properties);
// properties->instance selects the instance to copy out.
SoundResult SoundReverbGetProperties(SoundReverb* reverb, SoundReverbProperties* properties);
// Stores the built-in flag and sets every instance's stored record again.
SoundResult SoundReverbReapply(SoundReverb* reverb, bool builtIn);
// Outs and ins are optional.
SoundResult SoundReverbGetChannelSend(SoundReverb* reverb, int32_t instance, int32_t channel,
                                      SoundReverbChannelProperties* properties, SoundDspConnection** connection);
SoundResult SoundReverbSetChannelSend(SoundReverb* reverb, int32_t instance, int32_t channel,
                                      const SoundReverbChannelProperties* properties, SoundDspConnection* connection);
SoundResult SoundReverbSetChannelWet(SoundReverb* reverb, int32_t instance, int32_t channel, float wet);
SoundResult SoundReverbGetChannelWet(SoundReverb* reverb, int32_t instance, int32_t channel, float* wet);
