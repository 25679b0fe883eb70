// The virtual channel record: what a game channel is while it plays, whichever real
// voices carry it. Real channels read its volume, frequency, pan, levels and 3D state.
// Every property lives here and is pushed to the voices, so that a channel can lose its
// voice to a more important one (demotion onto an emulated voice, which only keeps
// time) and get one back later (promotion by the system's update) without losing state.
// Lifecycle: free (on the system's free list, sort key 0xFFFFFFFF, no voices), playing
// (voices assigned, on the priority list), virtual (one emulated voice).
#pragma once

#include "External/Src/Mixr/src/SoundList.h"
#include "External/Src/Mixr/src/SoundResult.h"
#include "External/Src/Mixr/src/SoundReverb.h"

#include <cstdint>

class SoundSystem;
class SoundChannelReal;
class SoundClip;
class SoundDspUnit;
struct SoundChannelGroup;
struct SoundVector;

inline constexpr int32_t SOUND_CHANNEL_MAX_REALS = 16;

// Channel flags (m_flags).
enum SoundChannelFlag : uint32_t {
    SOUND_CHANNEL_PAUSED = 0x1,           // as asked by the caller
    SOUND_CHANNEL_MUTED = 0x2,            // as asked by the caller
    SOUND_CHANNEL_DEMOTED_PENDING = 0x4,  // was play-pending when demoted; kept for its promotion
    SOUND_CHANNEL_MUTED_EFFECTIVE = 0x8,  // own mute or a muted group
    SOUND_CHANNEL_MOVED_3D = 0x10,        // 3D attributes changed since the last 3D update
    SOUND_CHANNEL_DSP_ADDED = 0x20,
    SOUND_CHANNEL_VIRTUAL = 0x40,         // marked virtual by the audibility test
    SOUND_CHANNEL_INPUT_MIX = 0x80,       // the input levels apply to a speaker mix
    SOUND_CHANNEL_PLAY_PENDING = 0x100,   // started paused and not yet unpaused once
    SOUND_CHANNEL_END_DELAYED = 0x400,    // an end or stop waits for m_endDelay
};

// A real voice's flag: the voice is assigned to a virtual channel.
inline constexpr uint32_t SOUND_REAL_ASSIGNED = 0x2000;

// What a channel needs to move to other voices and carry on as it was.
struct SoundChannelState {
    float* levels = nullptr;
    uint32_t position = 0;  // PCM
    uint32_t loopStart = 0, loopEnd = 0;  // PCM
    SoundClip* sound = nullptr;  // the sound owner, else
    SoundDspUnit* dsp = nullptr;  // the DSP unit played
    uint32_t mode = 0;
    int32_t loopCount = -1;
    bool mute = false;
    bool paused = false;
    SoundReverbChannelProperties reverb = {};
    SoundDspUnit* addedDsp = nullptr;  // only an insertable unit added to the channel
};

struct SoundChannel {
    SoundChannel() { m_freeNode.owner = this; m_sortNode.owner = this; m_groupNode.owner = this; }
    SoundChannel(const SoundChannel&) = delete;
    SoundChannel& operator=(const SoundChannel&) = delete;

    // ---- Lifecycle (SoundChannel.cpp) ----
    // Plays on the voices the system has put in m_reals; reset applies the sound's
    // defaults (with its random spreads), startSilent starts the fade at 0.
    SoundResult PlaySound(SoundClip* sound, bool paused, bool reset, bool startSilent);
    SoundResult PlayDsp(SoundDspUnit* unit, bool paused, bool reset, bool startSilent);
    void ResetForPlay(const SoundClip* sound);
    SoundResult BeginPlay(bool reset, bool startSilent);
    // Stop with every option but the pass-through value and the end delay.
    SoundResult Stop();
    // The options in order: advance the handle, settle (free list, no delays), unused,
    // reset the voices' flags, unused, back to the master group, a value passed to the
    // voices' stop, honour the end delay.
    SoundResult StopEx(bool advance, bool settle, bool unused1, bool resetFlags, bool unused2, bool resetGroup,
                       bool passThrough, bool endDelay);
    SoundResult SetPaused(bool paused);
    SoundResult GetPaused(bool* paused);
    // CHANNEL_STOLEN when m_handle is no longer m_lastHandle; an ended channel leaves
    // the priority order (its sort key becomes 0xFFFFFFFF).
    SoundResult IsPlaying(bool* playing);
    SoundResult IsVirtual(bool* isVirtual);
    SoundResult GetCurrentSound(SoundClip** sound);
    SoundResult GetCurrentDsp(SoundDspUnit** unit);
    // Volume times group volume (and the 3D cone and distance results), times the fade
    // when asked.
    SoundResult GetAudibility(float* audibility, bool includeFade);
    // Re-evaluates virtual or not and the channel's place in the priority list; run
    // after volume changes, unpause and 3D updates (not while play-pending).
    SoundResult UpdateAudibility();
    // Marks the channel virtual or not; becoming virtual moves it onto an emulated voice.
    SoundResult SetVirtual(bool isVirtual);
    // Null is the master group; reapply pushes mute, pause, volume, pan or levels and
    // frequency again so the group's values take effect.
    SoundResult SetChannelGroup(SoundChannelGroup* group, bool reapply);
    SoundResult SaveState(SoundChannelState* state);
    SoundResult RestoreState(const SoundChannelState* state);
    // Priority, volume, frequency and pan or speaker mask of what the first voice plays.
    SoundResult ApplyDefaults();
    // The sort key from priority and audibility: priority x 1001 - trunc(a x 1000) + 1000.
    void UpdatePriority();
    // Sets m_sortKey and moves m_sortNode after every node of a key not above it.
    void SetSortKey(uint32_t key);
    // Starts every voice (first error after all) and clears the end-delay flag.
    SoundResult StartReals();
    // Plays the saved source again paused on the voices now in m_reals, back in group,
    // with the saved state restored and the saved pause applied.
    SoundResult Rejoin(const SoundChannelState* state, SoundChannelGroup* group, bool pending);

    // ---- Properties (SoundChannelProps.cpp) ----
    // Each stores its value (clamped where it has a range) and pushes it to the voices;
    // without a voice they answer INVALID_HANDLE.
    // Volume 0..1; sent as 0 while muted in effect; a change (or force) re-runs audibility.
    SoundResult SetVolume(float volume, bool force);
    SoundResult GetVolume(float* volume);
    // Clamped to the first voice's frequency range.
    SoundResult SetFrequency(float frequency);
    SoundResult GetFrequency(float* frequency);
    // -1..1; sent only for a 2D channel with apply; voices splitting a sound by channel
    // pairs get -1 and +1.
    SoundResult SetPan(float pan, bool apply);
    // kind 0: end delay in ms (value); 1 and 2: start and end on the mixer clock (value
    // the high word, value2 the low one).
    SoundResult SetDelay(int32_t kind, uint32_t value, uint32_t value2);
    // Levels of FL, FR, C, LFE, BL, BR, SL, SR, each 0..1.
    SoundResult SetSpeakerMix(const float levels[8], bool apply);
    // count levels (one per input channel) of speaker's row of the channel's matrix.
    SoundResult SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count, bool apply);
    SoundResult GetSpeakerLevels(int32_t speaker, float* levels, int32_t count);
    // The pan, speaker mix or matrix again, as m_speakerMode says.
    SoundResult ReapplyLevels();
    // Own mute; a muted group mutes in effect too (volume 0 sent, own volume kept).
    SoundResult SetMute(bool mute);
    SoundResult GetMute(bool* mute);
    // Units SOUND_CHANNEL_UNIT_...; sequence units need a sound with a sequence.
    SoundResult SetPosition(uint32_t position, uint32_t unit);
    SoundResult GetPosition(uint32_t* position, uint32_t unit);
    // Units MS, PCM or PCMBYTES; end inclusive.
    SoundResult SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit);
    SoundResult GetLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit);
    SoundResult SetLoopCount(int32_t count);
    SoundResult GetLoopCount(int32_t* count);
    SoundResult SetMode(uint32_t mode);
    SoundResult GetMode(uint32_t* mode);
    // Inserts a unit between the voice's head and what fed it.
    SoundResult AddDsp(SoundDspUnit* unit);
    SoundResult SetReverbProperties(const SoundReverbChannelProperties* properties);
    SoundResult GetReverbProperties(SoundReverbChannelProperties* properties);
    // The voices in use (m_realCount, up to the first empty slot).
    int32_t CountReals() const;

    // ---- 3D and the per-update work (SoundChannel3d.cpp) ----
    // Either may be null; a change marks the channel moved. NEEDS_3D for 2D channels.
    SoundResult Set3dAttributes(const SoundVector* position, const SoundVector* velocity);
    SoundResult Set3dMinMaxDistance(float minDistance, float maxDistance);
    // The system update's step for a playing channel: end delay, 3D, voices, audibility.
    SoundResult Update(uint32_t elapsedMs);
    // Distance volume, cone volume and doppler pitch against the nearest listener;
    // nothing is recomputed unless the channel or a listener moved.
    SoundResult Compute3d(uint32_t elapsedMs);
    // Asks the system's occlusion geometry about the path from the listener and hands
    // the answer to the 3D real channels that do not skip geometry.
    SoundResult ApplyGeometry();

    SoundListNode m_freeNode;
    SoundListNode m_sortNode;
    int32_t m_index = 0;          // position in the system's channel array
    uint32_t m_lastHandle = 0;    // the handle as of the last play
    SoundSystem* m_system = nullptr;
    int32_t m_realCount = 1;
    SoundChannelReal* m_reals[SOUND_CHANNEL_MAX_REALS] = {};
    uint32_t m_handle = 0;        // the current handle
    uint32_t m_flags = 0;
    int32_t m_speakerMode = 0;  // 0 pan, 1 speaker mix, 2 speaker-level matrix
    int32_t m_priority = 128;
    uint32_t m_sortKey = 0xFFFFFFFF;
    SoundChannelGroup* m_group = nullptr;
    SoundListNode m_groupNode;
    float m_fadeScale = 1.0f;
    float m_fadeTarget = 1.0f;
    uint32_t m_endDelay = 0;
    uint32_t m_startDelayLow = 0, m_startDelayHigh = 0;
    uint32_t m_endDelayLow = 0, m_endDelayHigh = 0;
    float m_volume = 1.0f;
    float m_frequency = 44100.0f;
    float m_pan = 0.0f;
    float m_speakerMix[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float m_inputLevels[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    float* m_levels = nullptr;  // one row per output speaker, one column per input channel
    float m_occlusionGain = 1.0f;
    float m_directLevel = 1.0f;
    float m_distanceVolume = 1.0f;
    float m_dopplerPitch = 1.0f;
    float m_position[3] = {};
    float m_velocity[3] = {};
    float m_distance = 0.0f;
    float m_minDistance = 1.0f;
    float m_maxDistance = 1e9f;
    float m_coneVolume = 1.0f;
    float m_coneInsideAngle = 360.0f;
    float m_coneOutsideAngle = 360.0f;
    float m_coneOutsideVolume = 1.0f;
    float m_coneOrientation[3] = {0, 0, 1};
    float m_directOcclusion = 0.0f;
    float m_reverbOcclusion = 0.0f;
    const float* m_rolloffPoints = nullptr;
    int32_t m_rolloffPointCount = 0;
    float m_spreadAngle = 0.0f;
    float m_panLevel3d = 1.0f;
    float m_dopplerLevel = 1.0f;
    SoundClip* m_countedSound = nullptr;  // the sound whose playing count this channel holds
};
