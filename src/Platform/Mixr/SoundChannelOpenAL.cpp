/*
 * Plays mixer voices through streaming OpenAL sources, one mono source per channel. SetupForSound
 * or PlayDsp has the base class prepare the voice, then cuts the DSP head out of the mix and
 * claims free sources from the output's shared pool; Start configures those sources and requests a
 * first fill. SoundOutputOpenALRefill then visits voices in turn, and Refill pulls float blocks
 * from the head, splits them into 16-bit channels and queues them. Volume, pitch, pan and 3D
 * position are set on the sources, not worked into the samples. Stopping, closing or replaying a
 * voice hands its sources back.
 */
#include "Platform/Mixr/SoundChannelOpenAL.h"

#include "Platform/Mixr/SoundOutputOpenAL.h"

#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundChannelGroup.h"
#include "External/Src/Mixr/src/SoundChannelPool.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundDspResampler.h"
#include "External/Src/Mixr/src/SoundDspSoundCard.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundSpeakerMatrix.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float DEGREES_TO_RADIANS = 0.017453292f;

// Unlisted modes count as stereo, so the result is at least 1.
int32_t SpeakersOf(int32_t speakerMode) {
    switch (speakerMode) {
        case SOUND_SPEAKERMODE_MONO: return 1;
        case SOUND_SPEAKERMODE_STEREO: return 2;
        case SOUND_SPEAKERMODE_QUAD: return 4;
        case SOUND_SPEAKERMODE_5POINT1: return 6;
        case SOUND_SPEAKERMODE_7POINT1: return 8;
        default: return 2;
    }
}

// The speaker mode a block of n channels is read in.
int32_t SpeakerModeFor(int32_t n) {
    switch (n) {
        case 1: return SOUND_SPEAKERMODE_MONO;
        case 4: return SOUND_SPEAKERMODE_QUAD;
        case 6: return SOUND_SPEAKERMODE_5POINT1;
        case 8: return SOUND_SPEAKERMODE_7POINT1;
        // Two channels land here, and so do counts without a mode of their own, such as 3 when the
        // pool ran short.
        default: return SOUND_SPEAKERMODE_STEREO;
    }
}

// Falls back to the master group for a voice without a group. The result is null only when neither
// is there, so callers use a neutral factor of 1 then.
const SoundChannelGroup* GroupOf(const SoundChannel* channel, const SoundSystem* system) {
    if (channel && channel->m_group)
        return channel->m_group;
    return system ? system->m_masterChannelGroup : nullptr;
}

// p rotated by angle radians about the axis through origin along the unit vector axis.
void Rotate(float p[3], const SoundVector& origin, const SoundVector& axis, float angle) {
    const float v[3] = {p[0] - origin.x, p[1] - origin.y, p[2] - origin.z};
    const float k[3] = {axis.x, axis.y, axis.z};
    const float c = std::cos(angle), s = std::sin(angle);
    const float dot = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    const float cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    const float o[3] = {origin.x, origin.y, origin.z};
    for (int i = 0; i < 3; ++i)
        p[i] = o[i] + v[i] * c + cross[i] * s + k[i] * dot * (1.0f - c);
}

// Holds the system's DSP lock, under which the timer's refills run: the voice's sources
// and flags change only between refills.
class DspLock {
public:
    // A null system makes the lock do nothing. SetupForSound and PlayDsp hold it while
    // ReleaseSources takes it again, so the system's lock must allow nesting on one thread.
    explicit DspLock(SoundSystem* system) : m_system(system) {
        if (m_system)
            SoundSystemLockDsp(m_system);
    }
    ~DspLock() {
        if (m_system)
            SoundSystemUnlockDsp(m_system);
    }
    // A copy would unlock a second time when destroyed.
    DspLock(const DspLock&) = delete;
    DspLock& operator=(const DspLock&) = delete;

private:
    SoundSystem* m_system;
};

}  // namespace

// Places are relative to the listener, with -z ahead and +x to the right. The front pair stands 30
// degrees off centre: sin 30 = 0.5, cos 30 = 0.866. Counts without a row, mono among them, and
// indices out of range give the origin, which is the listener's own place.
void SoundChannelOpenALSpeakerPosition(int32_t count, int32_t index, float position[3]) {
    struct Row {
        int32_t count;
        float at[8][3];
    };
    static constexpr Row ROWS[] = {
        {2, {{-0.5f, 0, -0.866f}, {0.5f, 0, -0.866f}}},
        {4, {{-0.5f, 0, -0.866f}, {0.5f, 0, -0.866f}, {-0.5f, 0, 0.866f}, {0.5f, 0, 0.866f}}},
        {6,
         {{-0.5f, 0, -0.866f}, {0.5f, 0, -0.866f}, {0, 0, -1}, {0, 0, 0}, {-0.5f, 0, 0.866f}, {0.5f, 0, 0.866f}}},
        {8,
         {{-0.5f, 0, -0.866f},
          {0.5f, 0, -0.866f},
          {0, 0, -1},
          {0, 0, 0},
          {-0.5f, 0, 0.866f},
          {0.5f, 0, 0.866f},
          {-1, 0, 0},
          {1, 0, 0}}},
    };
    position[0] = position[1] = position[2] = 0.0f;
    for (const Row& row : ROWS) {
        if (row.count == count && index >= 0 && index < count) {
            std::copy_n(row.at[index], 3, position);
            return;
        }
    }
}

// The share of the voice's spread angle by which source index is turned away from the voice's
// direction; the sign picks the side. With two sources and a spread of 60 degrees the shares are
// -30 and +30. Sources with 0 stay on the voice's direction, as does a mono voice.
float SoundChannelOpenALSpreadFactor(int32_t count, int32_t index) {
    static constexpr float TWO[] = {-0.5f, 0.5f};
    static constexpr float FOUR[] = {-0.5f, 0.5f, 0, 0};
    static constexpr float SIX[] = {-0.25f, 0.25f, 0, 0, -0.5f, 0.5f};
    static constexpr float EIGHT[] = {-0.17f, 0.17f, 0, 0, -0.5f, 0.5f, -0.33f, 0.33f};
    if (index < 0 || index >= count)
        return 0.0f;
    switch (count) {
        case 2: return TWO[index];
        case 4: return FOUR[index];
        case 6: return SIX[index];
        case 8: return EIGHT[index];
        default: return 0.0f;
    }
}

SoundResult SoundChannelOpenAL::Init(int32_t index, SoundSystem* system, SoundOutput* output, SoundDspUnit* target) {
    SoundResult result = SoundChannelSoftware::Init(index, system, output, target);
    if (result != SOUND_OK)
        return result;
    // The cast is unchecked: the output passed in must be a SoundOutputOpenAL.
    m_openal = static_cast<SoundOutputOpenAL*>(output);
    // The rate itself travels in the pointer-sized user data; it is not an address and must not be
    // dereferenced.
    m_waveTable->SetUserData(reinterpret_cast<void*>(static_cast<intptr_t>(SOUND_OPENAL_RATE)));
    m_sourceCount = 0;
    std::fill(std::begin(m_sources), std::end(m_sources), nullptr);
    const uint32_t length = m_openal ? m_openal->m_blockLength : 0;
    // The float block holds every channel of a block; the 16-bit one a single channel.
    m_block16 = static_cast<int16_t*>(SOUND_ALLOC_ZERO(2 * length + 2));
    // Sizes are in bytes: 4 per float, for length samples in up to SOUND_OPENAL_CHANNEL_SOURCES
    // channels. The extra bytes here and above keep the request above zero when length is 0, so a
    // null result means a failed allocation. If just one of the two succeeds, Close frees it.
    m_blockFloat =
        static_cast<float*>(SOUND_ALLOC_ZERO(4 * length * SOUND_OPENAL_CHANNEL_SOURCES + 4));
    if (!m_block16 || !m_blockFloat)
        return SOUND_ERR_MEMORY;
    return SOUND_OK;
}

SoundResult SoundChannelOpenAL::Close() {
    // The sources go back first, while the voice still has its output and system to do it with.
    ReleaseSources();
    SoundResult result = SoundChannelSoftware::Close();
    if (m_block16)
        SOUND_FREE(m_block16);
    if (m_blockFloat)
        SOUND_FREE(m_blockFloat);
    // Cleared so that a second Close does not free the blocks again.
    m_block16 = nullptr;
    m_blockFloat = nullptr;
    return result;
}

void SoundChannelOpenAL::DetachHead() {
    // The head only answers this voice's reads: no group and no reverb send hears it.
    SoundDspQueueDisconnectAll(m_head, false, true);
    m_headConnection = nullptr;
}

void SoundChannelOpenAL::TakeSources() {
    ReleaseSources();
    if (!m_openal || !m_openal->m_sources)
        return;
    int32_t wanted = SpeakersOf(m_system ? m_system->m_speakerMode : SOUND_SPEAKERMODE_STEREO);
    wanted = std::min({wanted, SoundChannelRealSourceChannels(this), SOUND_OPENAL_CHANNEL_SOURCES});
    for (int32_t i = 0; i < m_openal->m_hardwareChannels && m_sourceCount < wanted; ++i) {
        SoundOpenALSource& source = m_openal->m_sources[i];
        if (source.inUse)
            continue;
        source.inUse = true;
        m_sources[m_sourceCount++] = &source;
    }
    ResetReverbProperties();
}

// Does nothing when no sources are held, so the stop, close and replay paths can call it freely,
// even one after another.
void SoundChannelOpenAL::ReleaseSources() {
    if (!m_openal || m_sourceCount == 0)
        return;
    const SoundOpenALFunctions& al = m_openal->m_al;
    DspLock lock(m_system);
    for (int32_t i = 0; i < m_sourceCount; ++i) {
        // OpenAL refuses to change AL_BUFFER on a playing or paused source, so the stop comes
        // first. Setting buffer 0 then drops the whole queue, which leaves the source's buffers
        // free for the next voice's first fill.
        al.alSourceStop(m_sources[i]->id);
        al.alSourcei(m_sources[i]->id, AL_BUFFER, 0);
        // Marked free only once it is silent and empty, since TakeSources may give it to another
        // voice from here on.
        m_sources[i]->inUse = false;
        m_sources[i] = nullptr;
    }
    m_sourceCount = 0;
}

SoundResult SoundChannelOpenAL::SetupForSound() {
    DspLock lock(m_system);
    // A sound played again first gives its sources back.
    ReleaseSources();
    SoundResult result = SoundChannelSoftware::SetupForSound();
    if (result != SOUND_OK)
        return result;
    DetachHead();
    TakeSources();
    if (!m_sound)
        return SOUND_ERR_INVALID_PARAM;
    // The wave table runs at the sound's default frequency; later changes are made as a pitch on
    // the sources, relative to this same value in SetFrequency.
    return m_waveTable->SetFrequency(m_sound->m_defaultFrequency);
}

SoundResult SoundChannelOpenAL::PlayDsp(SoundDspUnit* unit) {
    DspLock lock(m_system);
    ReleaseSources();
    SoundResult result = SoundChannelSoftware::PlayDsp(unit);
    if (result != SOUND_OK)
        return result;
    DetachHead();
    // Refill labels its buffers with SOUND_OPENAL_RATE, so the resampler has to deliver that rate
    // or the unit would play at the wrong pitch.
    if (m_resampler)
        m_resampler->m_outputRate = SOUND_OPENAL_RATE;
    TakeSources();
    return SOUND_OK;
}

// Needs a non-null m_openal. The layout follows the number of sources held, not the system's
// speaker mode.
void SoundChannelOpenAL::SetSpeakerPositions() {
    const SoundOpenALFunctions& al = m_openal->m_al;
    for (int32_t i = 0; i < m_sourceCount; ++i) {
        float at[3];
        SoundChannelOpenALSpeakerPosition(m_sourceCount, i, at);
        al.alSourcefv(m_sources[i]->id, AL_POSITION, at);
    }
}

SoundResult SoundChannelOpenAL::Start() {
    DspLock lock(m_system);
    if (m_openal) {
        const SoundOpenALFunctions& al = m_openal->m_al;
        const bool is3d = (m_mode & SOUND_MODE_3D) != 0;
        // Sources are shared between voices, so settings left by the previous holder are
        // overwritten here.
        for (int32_t i = 0; i < m_sourceCount; ++i) {
            const ALuint id = m_sources[i]->id;
            if (is3d) {
                al.alSourcei(id, AL_SOURCE_RELATIVE, AL_FALSE);
            } else {
                // A 2D voice sits at fixed places around the listener and never fades
                // with distance.
                al.alSourcei(id, AL_SOURCE_RELATIVE, AL_TRUE);
                al.alSourcef(id, AL_REFERENCE_DISTANCE, 1.0f);
                al.alSourcef(id, AL_MAX_DISTANCE, 1.0f);
            }
            // The source must run through its queue once: a looping one would repeat old blocks
            // instead of giving them back as processed.
            al.alSourcei(id, AL_LOOPING, AL_FALSE);
            al.alSourcef(id, AL_PITCH, 1.0f);
        }
        if (!is3d)
            SetSpeakerPositions();
    }
    SoundResult result = SoundChannelSoftware::Start();
    // Read after the base Start, so that the flag is taken as that call leaves it.
    m_refillPaused = (m_flags & SOUND_REAL_PAUSED) != 0;
    // Nothing is queued yet, so the next Refill fills all the blocks and starts the sources.
    m_firstFill = true;
    return result;
}

SoundResult SoundChannelOpenAL::Stop(bool reset, bool passThrough) {
    ReleaseSources();
    return SoundChannelSoftware::Stop(reset, passThrough);
}

SoundResult SoundChannelOpenAL::StopInternal(bool reset, bool passThrough) {
    ReleaseSources();
    return SoundChannelSoftware::StopInternal(reset, passThrough);
}

// OpenAL is called only when the state really changes, because alSourcePlayv on sources that
// already play would restart them from the beginning. The vector calls act on all the voice's
// sources together, which keeps its channels in step.
SoundResult SoundChannelOpenAL::SetPaused(bool paused) {
    DspLock lock(m_system);
    const bool wasPaused = (m_flags & SOUND_REAL_PAUSED) != 0;
    if (m_openal && m_sourceCount > 0 && paused != wasPaused) {
        ALuint ids[SOUND_OPENAL_CHANNEL_SOURCES];
        for (int32_t i = 0; i < m_sourceCount; ++i)
            ids[i] = m_sources[i]->id;
        if (paused)
            m_openal->m_al.alSourcePausev(m_sourceCount, ids);
        else
            m_openal->m_al.alSourcePlayv(m_sourceCount, ids);
    }
    // Refill skips the voice while this is set.
    m_refillPaused = paused;
    return SoundChannelSoftware::SetPaused(paused);
}

SoundResult SoundChannelOpenAL::SetVolume(float volume) {
    if (!m_openal || !m_channel)
        return SOUND_OK;
    const SoundChannel* ch = m_channel;
    const SoundChannelGroup* group = GroupOf(ch, m_system);
    // The 3D pan level blends the distance and cone factors towards 1. With l = 0.5 and a cone
    // volume of 0.4 the factor is 1 - 0.5 + 0.5 * 0.4 = 0.7; with l = 0 neither has an effect.
    const float l = ch->m_panLevel3d;
    // OpenAL attenuates with distance itself unless the voice rolls off its own way.
    const bool ownRolloff = (m_mode & (SOUND_MODE_ROLLOFF_LINEAR | SOUND_MODE_ROLLOFF_CUSTOM)) != 0;
    const float distance = ownRolloff ? (1.0f - l + l * ch->m_distanceVolume) : 1.0f;
    const float gain = volume * ch->m_fadeScale * ch->m_directLevel * distance *
                       (group ? group->combinedVolume : 1.0f) * (1.0f - l + l * ch->m_coneVolume);
    for (int32_t i = 0; i < m_sourceCount; ++i)
        m_openal->m_al.alSourcef(m_sources[i]->id, AL_GAIN, gain);
    return SOUND_OK;
}

// AL_PITCH is a ratio to the rate the samples were made for. A sound with a default of 44100 set
// to 22050 in a group of pitch 1 gets 0.5. Voices without a sound, or with a default that is not
// positive, keep their pitch, which also avoids dividing by zero.
SoundResult SoundChannelOpenAL::SetFrequency(float frequency) {
    if (!m_openal || !m_sound || m_sound->m_defaultFrequency <= 0.0f)
        return SOUND_OK;
    const SoundChannelGroup* group = GroupOf(m_channel, m_system);
    const float pitch = frequency * (group ? group->combinedPitch : 1.0f) / m_sound->m_defaultFrequency;
    for (int32_t i = 0; i < m_sourceCount; ++i)
        m_openal->m_al.alSourcef(m_sources[i]->id, AL_PITCH, pitch);
    return SOUND_OK;
}

SoundResult SoundChannelOpenAL::SetPan(float pan, float) {
    if (m_mode & SOUND_MODE_3D)
        return SOUND_ERR_INVALID_PARAM;
    if (!m_openal)
        return SOUND_OK;
    // Pan -1 to 1 maps to -30 to 30 degrees on a unit circle ahead of the listener: -1 gives
    // (-0.5, 0, -0.866), the left speaker's place, and 0 gives (0, 0, -1). All the voice's sources
    // move to that one point, replacing the places Start gave them.
    const float angle = 30.0f * pan * DEGREES_TO_RADIANS;
    const float at[3] = {std::sin(angle), 0.0f, -std::cos(angle)};
    for (int32_t i = 0; i < m_sourceCount; ++i)
        m_openal->m_al.alSourcefv(m_sources[i]->id, AL_POSITION, at);
    return SOUND_OK;
}

SoundResult SoundChannelOpenAL::SetSpeakerMix(const float levels[8]) {
    // Goes straight to SoundChannelReal, past SoundChannelSoftware, whose methods the other
    // overrides build on.
    return SoundChannelReal::SetSpeakerMix(levels);
}

SoundResult SoundChannelOpenAL::SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count) {
    return SoundChannelReal::SetSpeakerLevels(speaker, levels, count);
}

SoundResult SoundChannelOpenAL::Set3dAttributes() {
    if (!(m_mode & SOUND_MODE_3D) || !m_openal || !m_channel || !m_system)
        return SOUND_ERR_INVALID_PARAM;
    const SoundChannel* ch = m_channel;
    const SoundSystem* s = m_system;
    const SoundListener& listener = s->m_listeners[0];
    float position[3] = {ch->m_position[0], ch->m_position[1], ch->m_position[2]};
    float velocity[3] = {ch->m_velocity[0], ch->m_velocity[1], ch->m_velocity[2]};
    // One OpenAL listener cannot stand for several, so only the distance is kept: the voice is put
    // on the z axis that far out, without velocity and so without Doppler shift.
    if (s->m_numListeners > 1) {
        position[0] = position[1] = 0.0f;
        position[2] = ch->m_distance;
        velocity[0] = velocity[1] = velocity[2] = 0.0f;
    }
    // OpenAL's axes are right-handed, so z changes sign when the system's are not.
    if (!(s->m_initFlags & SOUND_INIT_RIGHT_HANDED)) {
        position[2] = -position[2];
        velocity[2] = -velocity[2];
    }
    float reference = ch->m_minDistance, maximum = ch->m_maxDistance;
    if (m_mode & (SOUND_MODE_ROLLOFF_LINEAR | SOUND_MODE_ROLLOFF_CUSTOM)) {
        // The engine's own roll-off is in the gain; OpenAL only places the voice, one
        // unit from the listener in the voice's direction.
        reference = maximum = 1.0f;
        const float d[3] = {position[0] - listener.position.x, position[1] - listener.position.y,
                            position[2] - listener.position.z};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // An offset of (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). A voice exactly at the
        // listener has no direction and stays there, which avoids dividing by zero.
        if (length > 0.0f) {
            position[0] = listener.position.x + d[0] / length;
            position[1] = listener.position.y + d[1] / length;
            position[2] = listener.position.z + d[2] / length;
        }
        // The distance and cone factors are part of the gain, so it is worked out again along with
        // the position.
        SetVolume(ch->m_volume);
    } else if (ch->m_coneOutsideAngle < 360.0f || ch->m_coneInsideAngle < 360.0f) {
        SetVolume(ch->m_volume);
    }
    const SoundOpenALFunctions& al = m_openal->m_al;
    for (int32_t i = 0; i < m_sourceCount; ++i) {
        float at[3] = {position[0], position[1], position[2]};
        // Fans the sources out around the listener's up axis. With up at +y, a spread of 60 and
        // two sources, source 0 turns by 60 * -0.5 * -1 = 30 degrees, which takes a voice straight
        // ahead to the left, and source 1 turns as far to the right.
        if (ch->m_spreadAngle != 0.0f)
            Rotate(at, listener.position, listener.up,
                   ch->m_spreadAngle * SoundChannelOpenALSpreadFactor(m_sourceCount, i) * -DEGREES_TO_RADIANS);
        const ALuint id = m_sources[i]->id;
        al.alSourcefv(id, AL_POSITION, at);
        al.alSourcefv(id, AL_VELOCITY, velocity);
        al.alSourcef(id, AL_REFERENCE_DISTANCE, reference);
        al.alSourcef(id, AL_MAX_DISTANCE, maximum);
    }
    return SOUND_OK;
}

SoundResult SoundChannelOpenAL::Set3dMinMaxDistance() {
    if (!(m_mode & SOUND_MODE_3D) || !m_openal || !m_channel)
        return SOUND_ERR_INVALID_PARAM;
    for (int32_t i = 0; i < m_sourceCount; ++i) {
        m_openal->m_al.alSourcef(m_sources[i]->id, AL_REFERENCE_DISTANCE, m_channel->m_minDistance);
        m_openal->m_al.alSourcef(m_sources[i]->id, AL_MAX_DISTANCE, m_channel->m_maxDistance);
    }
    return SOUND_OK;
}

SoundResult SoundChannelOpenAL::Set3dOcclusion(float direct, float reverb) {
    if (!m_openal || (m_openal->m_eaxLevel == SOUND_EAX_NONE && !m_openal->m_efx.on)) {
        // Without hardware reverb occlusion is only the direct level in the gain.
        return SetVolume(m_channel ? m_channel->m_volume : 1.0f);
    }
    // With it, the direct and room levels of the voice's reverb send.
    const SoundChannelGroup* group = GroupOf(m_channel, m_system);
    // Occlusion 0 passes the group's full gain and 1 passes nothing; 0.25 with a group gain of 1
    // leaves 0.75 to convert.
    const int32_t directLevel = SoundEaxMillibels((1.0f - direct) * (group ? group->directGain : 1.0f));
    const int32_t reverbLevel = SoundEaxMillibels((1.0f - reverb) * (group ? group->reverbGain : 1.0f));
    SoundReverbChannelProperties p = {};
    // The current properties are read first so that the fields not set below keep their values.
    SoundResult result = GetReverbProperties(&p);
    if (result != SOUND_OK)
        return result;
    // For example -1001 >> 2 is -251, where -1001 / 4 would give -250.
    p.direct = directLevel >> 2;  // rounds toward minus infinity
    p.directHf = directLevel;
    p.room = reverbLevel;
    return SetReverbProperties(&p);
}

SoundResult SoundChannelOpenAL::SetReverbProperties(const SoundReverbChannelProperties*) {
    return (m_mode & SOUND_MODE_3D) ? SOUND_ERR_UNSUPPORTED : SOUND_ERR_NEEDS_3D;
}

SoundResult SoundChannelOpenAL::GetReverbProperties(SoundReverbChannelProperties*) {
    return (m_mode & SOUND_MODE_3D) ? SOUND_ERR_UNSUPPORTED : SOUND_ERR_NEEDS_3D;
}

// Tops up the voice's queues. The first fill writes all m_blockCount blocks; later ones write only
// as many as every source has finished, so the channels stay aligned. If one source has played 2
// blocks and the other 1, one block is refilled on both.
SoundResult SoundChannelOpenAL::Refill() {
    if (m_sourceCount < 1 || m_sourceCount > 15 || m_refillPaused || !m_openal || !m_head)
        return SOUND_OK;
    const SoundOpenALFunctions& al = m_openal->m_al;
    int32_t buffers = m_openal->m_blockCount;
    if (!m_firstFill) {
        for (int32_t i = 0; i < m_sourceCount; ++i) {
            ALint processed = 0;
            al.alGetSourcei(m_sources[i]->id, AL_BUFFERS_PROCESSED, &processed);
            buffers = std::min<int32_t>(buffers, processed);
        }
    }
    const uint32_t length = m_openal->m_blockLength;
    SoundSystem* s = m_system;
    SoundResult last = SOUND_OK;
    for (int32_t b = 0; b < buffers; ++b) {
        s->m_mixing = true;
        s->m_scratchIndex = 0;
        float* out = m_blockFloat;
        // In: the samples wanted for each channel. Out: the samples delivered. Read may also point
        // out at a block other than m_blockFloat, so the code below uses out.
        uint32_t read = length;
        int32_t outChannels = 0;
        SoundResult result =
            m_head->Read(m_blockFloat, &out, &read, m_sourceCount, &outChannels, SpeakerModeFor(m_sourceCount));
        s->m_mixing = false;
        SoundDspClearProcessed(m_head);
        const bool data = result == SOUND_OK && out && read > 0;
        for (int32_t i = 0; i < m_sourceCount; ++i) {
            SoundOpenALSource& source = *m_sources[i];
            // Zeroed first, so a failed or short read is filled up with silence and the queue
            // keeps its full length.
            memset(m_block16, 0, 2 * length);
            if (data) {
                // The samples are interleaved: with a stride of 2, source 1 takes samples 1, 3, 5
                // and so on. Sources beyond the delivered channels stay silent.
                const int32_t stride = outChannels > 0 ? outChannels : m_sourceCount;
                if (i < stride)
                    last = SoundConvertFormat(m_block16, out + i, SOUND_FORMAT_PCM16, SOUND_FORMAT_PCMFLOAT,
                                              std::min(read, length), 1, stride, 1.0f);
            }
            ALuint id = 0;
            // At first the queue is empty and the source's own buffers are used in order. Later
            // the oldest finished buffer is taken off, since OpenAL does not let a queued buffer
            // be rewritten. The minimum taken above guarantees that each source has one to give.
            if (m_firstFill)
                id = source.buffers[b];
            else
                al.alSourceUnqueueBuffers(source.id, 1, &id);
            al.alBufferData(id, AL_FORMAT_MONO16, m_block16, static_cast<ALsizei>(2 * length), SOUND_OPENAL_RATE);
            al.alSourceQueueBuffers(source.id, 1, &id);
        }
    }
    // True on the first fill, and later when all the blocks had been played, which means the
    // sources ran dry and stopped. Otherwise they are still playing, and another play call would
    // restart them.
    if (buffers == m_openal->m_blockCount && buffers > 0) {
        ALuint ids[SOUND_OPENAL_CHANNEL_SOURCES];
        for (int32_t i = 0; i < m_sourceCount; ++i)
            ids[i] = m_sources[i]->id;
        al.alSourcePlayv(m_sourceCount, ids);
    }
    m_firstFill = false;
    return last;
}

SoundResult SoundOutputOpenALRefill(SoundOutputOpenAL* o) {
    if (!o || o->m_channelCount <= 0 || !o->m_channels)
        return SOUND_OK;
    // Half of the voices each pass (at least one): every voice is served every two.
    const int32_t serve = std::max(1, o->m_channelCount / 2);
    SoundResult result = SOUND_OK;
    for (int32_t n = 0; n < serve; ++n) {
        // The cursor lasts between calls, and wrapping it before use keeps it in range even if the
        // channel count has changed. With 5 voices, 2 are served each pass: 0 and 1, then 2 and 3,
        // then 4 and 0.
        o->m_refillNext %= o->m_channelCount;
        SoundChannelOpenAL* channel = &o->m_channels[o->m_refillNext++];
        SoundResult r = channel->Refill();
        // An error does not end the pass: the other voices are still served, and the last error is
        // returned.
        if (r != SOUND_OK)
            result = r;
    }
    return result;
}
