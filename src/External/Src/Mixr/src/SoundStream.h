// Streams: a sound that does not hold its whole data. Its ring, a small looping
// sample, is played over and over by real channels while the stream thread decodes
// fresh data into the part that has just been played. The stream sound reads from its
// codec into the ring and follows loops, loop counts and sequences; the stream channel
// drives one real channel per sub-sample of the ring and refills it each stream tick.
// Locks: stream lock 1 guards one channel's update and stop (released while decoding,
// so a caller is not held up by a disk read); stream lock 2 is held by the stream pass
// around each update and by an immediate seek; stream lock 3 guards the system's
// stream-sound and stream-channel lists and their walking cursor.
#pragma once

#include "External/Src/Mixr/src/SoundChannelReal.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundList.h"

#include <cstdint>

class SoundSample;
class SoundChannelStream;

// Stream bookkeeping bits of SoundClip::m_state.
inline constexpr uint32_t SOUND_STREAM_ATTACHED = SOUND_CLIP_STATE_STREAM_WORKING;  // a channel plays it
inline constexpr uint32_t SOUND_STREAM_END = SOUND_CLIP_STATE_STREAM_LET_GO;        // decoding reached the end
inline constexpr uint32_t SOUND_STREAM_REFILLED = SOUND_CLIP_STATE_STREAM_CHANGED;  // ring refilled since a flush

// The time unit that answers the current sequence entry.
inline constexpr uint32_t SOUND_TIMEUNIT_SEQUENCE_ENTRY_INDEX = 0x10100000;

class SoundStream : public SoundClip {
public:
    SoundStream() = default;
    bool IsStream() const override { return true; }
    SoundResult Release(bool freeObject) override;
    // NOT_READY while loading; sets the loop count and the loops left.
    SoundResult SetLoopCount(int32_t count) override;

    // Decodes up to count frames into the ring at offset (wrapping), following loops
    // and the sequence; what is not filled is silenced. *filled gets the frames decoded.
    // With noLoop set, reaching the limit answers FILE_EOF instead of looping.
    SoundResult Fill(uint32_t offset, uint32_t count, uint32_t* filled, bool noLoop);
    // Fills the whole ring from offset 0 and clears SOUND_STREAM_REFILLED.
    SoundResult Flush();
    // Units ms, PCM or PCM bytes; a non-seekable file only stays at 0.
    SoundResult SetPosition(uint32_t position, uint32_t unit);
    // SOUND_TIMEUNIT_SEQUENCE_ENTRY_INDEX, or a codec unit.
    SoundResult GetPosition(uint32_t* position, uint32_t unit);
    // Makes sequence entry e current: the sub-sound's codec goes to the ring, at 0.
    SoundResult SwitchEntry(int32_t entry);
    // A switch to sub-sound index asked by a caller. On the system's thread the channels
    // that play the stream are stopped first: its codec is about to read another entry
    // under them. Then TakeSubSound.
    SoundResult SeekSubSound(int32_t index);
    // Positions the stream at sub-sound index and takes that sub-sound's format,
    // length, name and loop points (the stream-thread half of a sub-sound switch).
    SoundResult TakeSubSound(int32_t index);

    SoundSample* Ring() const { return static_cast<SoundSample*>(m_ringSample); }
    SoundChannelStream* Channel() const { return static_cast<SoundChannelStream*>(m_streamChannel); }

    int32_t m_sequenceEntry = 0;  // the playing sequence entry
    int32_t m_subSoundIndex = 0;  // the current sub-sound
    uint32_t m_lastDecodePos = 0;
    uint32_t m_refillBlock = 1;
    int32_t m_loopsLeft = -1;
    uint32_t m_startPosition = 0;
    SoundSample* m_ownRing = nullptr;  // the ring this stream made (sub-streams share their parent's)

private:
    SoundResult FillPlain(SoundSample* ring, uint32_t* offset, uint32_t count, uint32_t* filled, bool noLoop);
    SoundResult FillSequence(SoundSample* ring, uint32_t* offset, uint32_t count, uint32_t* filled);
    uint32_t CurrentLength();
};

// State flags of a stream channel (beside the real-channel flags).
inline constexpr uint32_t SOUND_STREAM_CHANNEL_STOPPED = SOUND_REAL_STOPPED;
inline constexpr uint32_t SOUND_STREAM_CHANNEL_STARTED = SOUND_REAL_STARTED;

class SoundChannelStream : public SoundChannelReal {
public:
    SoundChannelStream() { m_streamChannelLink.owner = this; }
    ~SoundChannelStream() override;

    SoundResult Update3d() override;
    bool Query() override { return true; }
    SoundResult SetChannelGroup(SoundChannelGroup* oldGroup, SoundChannelGroup* newGroup) override;
    SoundResult SetupForSound() override;
    SoundResult Start() override;
    SoundResult Update(uint32_t elapsedMs) override;
    // The stream tick (the spare slot after Update): refill and position bookkeeping.
    SoundResult Spare() override;
    SoundResult Stop(bool reset, bool passThrough) override;
    SoundResult StopInternal(bool reset, bool passThrough) override;
    SoundResult SetPaused(bool paused) override;
    SoundResult SetVolume(float volume) override;
    SoundResult SetFrequency(float frequency) override;
    SoundResult SetPan(float pan, float frontBack) override;
    SoundResult SetDelay() override;
    SoundResult SetSpeakerMix(const float levels[8]) override;
    SoundResult SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count) override;
    SoundResult SetPosition(uint32_t position, uint32_t unit) override;
    SoundResult GetPosition(uint32_t* position, uint32_t unit) override;
    SoundResult SetLoopPoints(uint32_t start, uint32_t length) override;
    SoundResult SetLoopCount(int32_t count) override;
    SoundResult Set3dAttributes() override;
    SoundResult Set3dMinMaxDistance() override;
    SoundResult Set3dOcclusion(float direct, float reverb) override;
    SoundResult SetReverbProperties(const SoundReverbChannelProperties* properties) override;
    SoundResult GetReverbProperties(SoundReverbChannelProperties* properties) override;
    SoundResult IsPlaying(bool* playing) override;
    SoundResult GetSpectrum() override;
    SoundResult GetWaveData(float* data, int32_t length, int32_t channel) override;
    SoundResult GetDspHead(SoundDspUnit** head) override;
    SoundResult SetMode(uint32_t mode) override;

    SoundStream* Stream() const { return static_cast<SoundStream*>(m_sound); }

    int32_t m_subChannelCount = 0;
    SoundChannelReal* m_subChannels[16] = {};
    uint32_t m_channelMode = 0;
    uint32_t m_streamFlags = 0;
    uint32_t m_playPosition = 0;  // logical position in frames, loops included
    int32_t m_loopsLeft = -1;
    uint32_t m_streamLoopStart = 0;
    uint32_t m_streamLoopLength = 0;
    uint8_t m_stopping = 0;
    uint32_t m_lastPlayCursor = 0;
    uint32_t m_ringWriteOffset = 0;
    uint32_t m_samplesPlayed = 0;
    uint32_t m_samplesDecoded = 0;
    SoundListNode m_streamChannelLink;  // in the system's stream-channel list
    int64_t m_pendingSeek = -1;
    uint32_t m_pendingSeekUnit = 0;
    uint32_t m_skipSamples = 0;
};

// The stream channel takes count voices as its sub-channels, indexes 0..count - 1.
void SoundChannelStreamAttach(SoundChannelStream* channel, SoundChannelReal** voices, int32_t count);
// The stream branch of stopping a sound's channels: stops every stream channel that
// plays the sound (or a stream holding it, or sharing its ring) and drops the sound
// from the slots of streams that play another entry of their order. True when a
// channel was stopped.
bool SoundSystemStopStreamChannels(SoundSystem* system, SoundClip* sound);

// Enter and leave one of the system's three stream locks (1..3); absent locks (no
// stream thread) are not taken.
void SoundStreamLock(SoundSystem* system, int32_t which);
void SoundStreamUnlock(SoundSystem* system, int32_t which);
