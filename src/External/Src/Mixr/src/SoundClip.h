// The engine's sound: a sample held in memory or an open stream, optionally the parent
// of sub-sounds played one after another as a sequence. Channels read its format,
// length, loop points and defaults; its operations arrive with sound creation.
#pragma once

#include "External/Src/Mixr/src/SoundList.h"

#include <cstdint>

class SoundSystem;
struct SoundCodec;

enum SoundMode : uint32_t {
    SOUND_MODE_LOOP_OFF = 0x1,
    SOUND_MODE_LOOP_NORMAL = 0x2,
    SOUND_MODE_LOOP_PINGPONG = 0x4,
    SOUND_MODE_2D = 0x8,
    SOUND_MODE_3D = 0x10,
    SOUND_MODE_HARDWARE = 0x20,
    SOUND_MODE_SOFTWARE = 0x40,
    SOUND_MODE_COMPRESSED_SAMPLE = 0x200,
    SOUND_MODE_OPEN_MEMORY = 0x800,
    SOUND_MODE_NONBLOCKING = 0x10000,
    SOUND_MODE_SINGLE_BUFFER = 0x20000,
    SOUND_MODE_HEAD_RELATIVE = 0x40000,
    SOUND_MODE_WORLD_RELATIVE = 0x80000,
    SOUND_MODE_ROLLOFF_INVERSE = 0x100000,
    SOUND_MODE_ROLLOFF_LINEAR = 0x200000,
    SOUND_MODE_ROLLOFF_CUSTOM = 0x4000000,
    SOUND_MODE_OPEN_MEMORY_POINT = 0x10000000,
    SOUND_MODE_SECONDARY_MEMORY = 0x20000000,
    SOUND_MODE_SKIP_GEOMETRY = 0x40000000,
    SOUND_MODE_VIRTUAL_RESTART = 0x80000000,
};
inline constexpr uint32_t SOUND_MODE_LOOP_BITS = SOUND_MODE_LOOP_OFF | SOUND_MODE_LOOP_NORMAL | SOUND_MODE_LOOP_PINGPONG;
inline constexpr uint32_t SOUND_LENGTH_UNKNOWN = 0xFFFFFFFF;

// One entry of a sequence: which sub-sound plays and for how many frames.
struct SoundSequenceEntry {
    int32_t subSound;
    uint32_t length;
};

class SoundClip {
public:
    SoundClip() { m_node.owner = this; m_groupNode.owner = this; m_streamLink.owner = this; }
    virtual ~SoundClip() = default;
    SoundClip(const SoundClip&) = delete;
    SoundClip& operator=(const SoundClip&) = delete;

    SoundListNode m_node;  // in the system's list of sounds
    int32_t m_soundType = 0;
    int32_t m_format = 0;
    uint32_t m_mode = 0;
    char* m_name = nullptr;
    uint32_t m_readPosition = 0;
    uint32_t m_length = 0;  // frames; SOUND_LENGTH_UNKNOWN when unknown
    uint32_t m_loopStart = 0;
    uint32_t m_loopLength = 0;
    int32_t m_loopCount = -1;
    uint32_t m_state = 0;
    SoundCodec* m_codec = nullptr;
    int32_t m_channels = 1;
    float m_defaultVolume = 1.0f;
    float m_defaultFrequency = 44100.0f;
    float m_defaultPan = 0.0f;
    int32_t m_defaultPriority = 128;
    float m_frequencySpread = 0.0f;
    float m_volumeSpread = 0.0f;
    float m_panSpread = 0.0f;
    float m_minDistance = 1.0f;
    float m_maxDistance = 10000.0f;
    float m_coneInsideAngle = 360.0f;
    float m_coneOutsideAngle = 360.0f;
    float m_coneOutsideVolume = 1.0f;
    const float* m_rolloffPoints = nullptr;  // caller's: (distance, volume, unused) per point
    int32_t m_rolloffPointCount = 0;
    uint32_t m_speakerMask = 0;
    SoundClip** m_subSounds = nullptr;
    int32_t m_subSoundCount = 0;
    int32_t m_subSoundsInUse = 0;
    void* m_subSoundsShared = nullptr;
    SoundClip* m_parent = nullptr;
    int32_t m_indexInParent = 0;
    SoundSequenceEntry* m_sequence = nullptr;
    int32_t m_sequenceCount = 0;
    SoundClip* m_subSoundOwner = this;
    void* m_userData = nullptr;
    void* m_readCallback = nullptr;
    void* m_setPositionCallback = nullptr;
    SoundSystem* m_system = nullptr;
    void* m_markerHead = nullptr;
    void* m_markerTail = nullptr;
    int32_t m_markerCount = 0;
    void* m_asyncRecord = nullptr;
    int32_t m_loadState = 0;
    void* m_soundGroup = nullptr;
    SoundListNode m_groupNode;
    int32_t m_playingChannels = 0;
    SoundListNode m_streamLink;
    void* m_streamChannel = nullptr;
    void* m_ringSample = nullptr;
};
