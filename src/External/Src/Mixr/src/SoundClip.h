// The engine's sound: a sample held in memory or an open stream, optionally the parent
// of sub-sounds played one after another as a sequence. Channels read its format,
// length, loop points and defaults. Setters clamp rather than fail; only ordered ranges
// and missing outputs answer INVALID_PARAM. Release is final: a second one answers
// INVALID_HANDLE and touches nothing.
#pragma once

#include "External/Src/Mixr/src/SoundList.h"
#include "External/Src/Mixr/src/SoundResult.h"

#include <atomic>
#include <cstdint>

class SoundSystem;
class SoundCodec;
class SoundClip;
struct SoundGroup;
struct SoundTag;
struct SoundMarker;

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

// State bits.
enum SoundClipState : uint32_t {
    SOUND_CLIP_STATE_BUSY = 0x1,          // in a read, seek or non-blocking operation
    SOUND_CLIP_STATE_READ_OFF_THREAD = 0x2,
    SOUND_CLIP_STATE_STREAM_WORKING = 0x4,
    SOUND_CLIP_STATE_STREAM_LET_GO = 0x8,
    SOUND_CLIP_STATE_STREAM_CHANGED = 0x10,
    SOUND_CLIP_STATE_RELEASING = 0x20,
};

// Load states.
enum SoundOpenState : int32_t {
    SOUND_OPENSTATE_READY = 0,
    SOUND_OPENSTATE_LOADING = 1,
    SOUND_OPENSTATE_ERROR = 2,
    SOUND_OPENSTATE_CONNECTING = 3,
    SOUND_OPENSTATE_BUFFERING = 4,
    SOUND_OPENSTATE_SEEKING = 5,
    SOUND_OPENSTATE_STREAMING = 6,
};

// The time unit that counts a sound's sequence entries.
inline constexpr uint32_t SOUND_TIMEUNIT_SEQUENCE_ENTRIES = 0x80000;

// The extended creation record: what a caller states beyond name and mode. size must
// be sizeof(SoundExInfo). Pointers are native width.
struct SoundExInfo {
    int32_t size;
    uint32_t length;  // bytes of the memory block or file to use (0 = all)
    uint32_t fileOffset;
    int32_t channels;  // open user and open raw
    int32_t defaultFrequency;
    int32_t format;
    uint32_t decodeBufferSize;
    int32_t initialSubsound;
    int32_t numSubsounds;
    const int32_t* inclusionList;
    int32_t inclusionListCount;
    SoundResult (*pcmReadCallback)(SoundClip* sound, void* data, uint32_t bytes);
    SoundResult (*pcmSetPositionCallback)(SoundClip* sound, int32_t subsound, uint32_t position, uint32_t unit);
    SoundResult (*nonBlockCallback)(SoundClip* sound, SoundResult result);
    void* reserved1;
    const char* key;
    void* reserved2;
    void* userData;
    int32_t suggestedSoundType;
    void* fileOpen;  // SoundFileOpenCallback .. SoundFileSeekCallback; all four or none
    void* fileClose;
    void* fileRead;
    void* fileSeek;
    int32_t speakerMap;
    SoundGroup* initialSoundGroup;
    uint32_t initialSeekPosition;
    uint32_t initialSeekUnit;
};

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

    // ---- Operations (in table order; outputs marked optional may be null) ----
    virtual bool IsStream() const { return false; }
    virtual SoundResult SetReadPosition(uint32_t position);
    virtual SoundResult GetReadPosition(uint32_t* position);
    // Stops what plays the sound, releases children, codec and name, unlinks it; frees
    // the object when asked (and it is not part of a codec-supplied list).
    virtual SoundResult Release(bool freeObject);
    virtual SoundResult GetSystem(SoundSystem** system);
    virtual SoundResult Lock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                             uint32_t* len2);
    virtual SoundResult Unlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);
    virtual SoundResult SetDefaults(float frequency, float volume, float pan, int32_t priority);
    virtual SoundResult GetDefaults(float* frequency, float* volume, float* pan, int32_t* priority);
    // A negative spread leaves the stored one.
    virtual SoundResult SetRandomSpread(float frequency, float volume, float pan);
    virtual SoundResult GetRandomSpread(float* frequency, float* volume, float* pan);
    virtual SoundResult Set3dMinMaxDistance(float min, float max);
    virtual SoundResult Get3dMinMaxDistance(float* min, float* max);
    virtual SoundResult Set3dCone(float insideAngle, float outsideAngle, float outsideVolume);
    virtual SoundResult Get3dCone(float* insideAngle, float* outsideAngle, float* outsideVolume);
    // points: (distance, volume, unused) each, kept by reference.
    virtual SoundResult Set3dRolloffCurve(const float* points, int32_t count);
    virtual SoundResult Get3dRolloffCurve(const float** points, int32_t* count);
    // Sub-sounds, sequences and markers (SoundSubSound.cpp).
    virtual SoundResult SetSubSound(int32_t index, SoundClip* subSound);
    virtual SoundResult GetSubSound(int32_t index, SoundClip** subSound);
    // indices null: entry i plays sub-sound i.
    virtual SoundResult SetSubSoundSequence(const int32_t* indices, int32_t count);
    // Copies at most min(size, 256) bytes of the name, "(null)" without one.
    virtual SoundResult GetName(char* buffer, int32_t size);
    // Units ms, PCM, PCM bytes and sequence entries; others go to the codec.
    virtual SoundResult GetLength(uint32_t* length, uint32_t unit);
    virtual SoundResult GetFormat(int32_t* type, int32_t* format, int32_t* channels, int32_t* bits);
    virtual SoundResult GetNumSubSounds(int32_t* count);
    virtual SoundResult GetNumTags(int32_t* tags, int32_t* updated);
    virtual SoundResult GetTag(const char* name, int32_t index, SoundTag* tag);
    // Outputs optional; the result is the non-blocking open's.
    virtual SoundResult GetLoadState(int32_t* state, uint32_t* percentBuffered, bool* starving);
    // Decodes length bytes through the codec from the read position.
    virtual SoundResult ReadData(void* buffer, uint32_t length, uint32_t* bytesRead);
    virtual SoundResult SeekData(uint32_t position);
    // null: the system's master sound group.
    virtual SoundResult SetSoundGroup(SoundGroup* group);
    virtual SoundResult GetSoundGroup(SoundGroup** group);
    virtual SoundResult GetNumMarkers(int32_t* count);
    virtual SoundResult GetMarker(int32_t index, SoundMarker** marker);
    // name and offset optional, not both null; units ms, PCM or PCM bytes.
    virtual SoundResult GetMarkerInfo(SoundMarker* marker, char* name, int32_t size, uint32_t* offset, uint32_t unit);
    // Inserted after every marker of the same offset; renumber gives each its ordinal.
    virtual SoundResult AddMarker(uint32_t offset, uint32_t unit, const char* name, SoundMarker** marker,
                                  int32_t subSound, bool renumber);
    virtual SoundResult DeleteMarker(SoundMarker* marker);
    virtual SoundResult SetMode(uint32_t mode);
    virtual SoundResult GetMode(uint32_t* mode);
    // Non-zero loops (normal), zero plays once.
    virtual SoundResult SetLoopCount(int32_t count);
    virtual SoundResult GetLoopCount(int32_t* count);
    // Units ms, PCM or PCM bytes; end 0 or past the end selects the last frame.
    virtual SoundResult SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit);
    virtual SoundResult GetLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit);
    // The codec description's optional hooks; FORMAT without one.
    virtual SoundResult CodecHookA(int32_t value);
    virtual SoundResult CodecHookB(int32_t value, float parameter);
    virtual SoundResult CodecHookC(int32_t value, int32_t parameter);
    virtual SoundResult SetUserData(void* data);
    virtual SoundResult GetUserData(void** data);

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
    std::atomic<uint32_t> m_state{0};  // also set by the loader and stream threads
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
    SoundResult (*m_readCallback)(SoundClip* sound, void* data, uint32_t bytes) = nullptr;
    SoundResult (*m_setPositionCallback)(SoundClip* sound, int32_t subsound, uint32_t position,
                                         uint32_t unit) = nullptr;
    SoundSystem* m_system = nullptr;
    SoundMarker* m_markerHead = nullptr;  // sentinels at offsets 0 and 0xFFFFFFFF
    SoundMarker* m_markerTail = nullptr;
    int32_t m_markerCount = 0;
    void* m_asyncRecord = nullptr;
    std::atomic<int32_t> m_loadState{0};  // set by the loader thread
    SoundGroup* m_soundGroup = nullptr;
    SoundListNode m_groupNode;
    int32_t m_playingChannels = 0;
    SoundListNode m_streamLink;
    void* m_streamChannel = nullptr;
    void* m_ringSample = nullptr;

    // Sound creation and markers.
    int64_t m_memoryUsed = 0;  // bytes creation left allocated for the sound
};

// A value in SOUND_TIMEUNIT_MS, _PCM or _PCMBYTES as frames of the sound (its default
// frequency, format and channels), truncated; and back.
uint32_t SoundClipToFrames(const SoundClip* sound, uint32_t value, uint32_t unit);
uint32_t SoundClipFromFrames(const SoundClip* sound, uint32_t frames, uint32_t unit);
