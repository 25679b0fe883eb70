// The DirectSound output's samples and hardware voices.
#include "Platform/Mixr/SoundOutputDirectSound.h"

#include "Base/Rtl/RtlMath.h"
#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundChannelGroup.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundGroup.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundSpeakerMatrix.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Written into each buffer's format whatever the sound's own rate is; the rate a voice plays at is
// set through SetFrequency.
constexpr uint32_t SAMPLE_RATE = 44100;
// Cone volumes below the lower limit become DSBVOLUME_MIN and those above the upper one
// DSBVOLUME_MAX; only values between them are converted.
constexpr float MIN_LEVEL = 0.00001f;
constexpr float MAX_LEVEL = 0.9999f;
// Where a voice whose roll-off the engine does itself is placed, from the listener.
constexpr float PLACEMENT_DISTANCE = 1.0f;
// DirectSound accepts volume and frequency calls only on buffers created with the matching control
// flag. Pan and 3D control are added per sample, one or the other, because DirectSound does not
// allow both on one buffer.
constexpr uint32_t SAMPLE_FLAGS = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY;
// In these modes SetVolume applies the distance attenuation and the 3D calls keep DirectSound from
// adding its own. Both sides must test the same mask, or distance counts twice or not at all.
constexpr uint32_t OWN_ROLLOFF = SOUND_MODE_ROLLOFF_LINEAR | SOUND_MODE_ROLLOFF_CUSTOM;

SoundOutputDirectSound* OutputOf(SoundOutputState* state) {
    return static_cast<SoundOutputDirectSound*>(state->output);
}

bool IsPcm8Or16(int32_t format) {
    return format == SOUND_FORMAT_PCM8 || format == SOUND_FORMAT_PCM16;
}

// The channel mask of the output's speaker mode.
uint32_t SpeakerMask(int32_t speakerMode) {
    // The values are the speaker bits of the extensible wave format: 0x3 is front left and right,
    // 0x4 front centre, 0x30 the back pair and 0x600 the side pair. Quad is thus 0x3 + 0x30 =
    // 0x33. The default of 0 names no speakers.
    switch (speakerMode) {
    case SOUND_SPEAKERMODE_MONO:
        return 0x4;
    case SOUND_SPEAKERMODE_STEREO:
        return 0x3;
    case SOUND_SPEAKERMODE_QUAD:
        return 0x33;
    case SOUND_SPEAKERMODE_SURROUND:
        return 0x37;
    case SOUND_SPEAKERMODE_5POINT1:
        return 0x3F;
    case SOUND_SPEAKERMODE_7POINT1:
        return 0x63F;
    default:
        return 0;
    }
}

// The channel's own group comes before the master group. The result can be null, in which case
// callers use a gain or pitch of 1.
const SoundChannelGroup* GroupOf(const SoundChannel* channel, const SoundSystem* system) {
    if (channel && channel->m_group)
        return channel->m_group;
    return system ? system->m_masterChannelGroup : nullptr;
}

// The location a buffer is played in: none for a single buffer, else software or hardware.
uint32_t Location(bool singleBuffer, bool software) {
    // A single buffer has its location fixed by the creation flags. The others are created with
    // DSBCAPS_LOCDEFER, so the location has to be given when they are played.
    return singleBuffer ? 0 : software ? DSBPLAY_LOCSOFTWARE : DSBPLAY_LOCHARDWARE;
}

}  // namespace

// Full volume and silence are matched exactly and skip the conversion. Silence depends on the
// format: 0.0 gives DSBVOLUME_MIN for 16-bit data but -8000 for float data.
int32_t SoundDirectSoundVolume(float volume, int32_t format) {
    if (volume == 1.0f)
        return DSBVOLUME_MAX;
    if (volume == 0.0f)
        return format == SOUND_FORMAT_PCMFLOAT ? -8000 : DSBVOLUME_MIN;
    // Above 1 DirectSound refuses the call; it cannot amplify.
    return std::clamp(SoundEaxMillibels(volume), DSBVOLUME_MIN, DSBVOLUME_MAX);
}

// Maps -1..1 to DirectSound's pan, where a negative value lowers the right side and a positive one
// the left. The halves mirror each other: pan -0.5 gives a = 0.25 and the level of gain 0.5, pan
// 0.5 gives a = 0.75 and the same level negated. Pan 0 takes the second path with gain 1.
int32_t SoundDirectSoundPan(float pan) {
    const float a = (pan + 1.0f) / 2.0f;
    if (a < 0.5f)
        return SoundEaxMillibels(2.0f * a);
    return -SoundEaxMillibels(2.0f * (1.0f - a));
}

// ---- Samples ---------------------------------------------------------------------------

SoundSampleDirectSound::~SoundSampleDirectSound() {
    FreeBuffer();
}

// Can be called repeatedly: the byte count is taken off the output's total only while a buffer
// exists, and the pointers are null afterwards. The creation code relies on this when it fails
// part way.
void SoundSampleDirectSound::FreeBuffer() {
    const DsApi* ds = DsLibrary();
    if (m_buffer && m_dsOutput)
        m_dsOutput->m_memoryUsed -= m_bytes;
    if (m_buffer3d)
        ds->bufferRelease(m_buffer3d);
    if (m_buffer)
        ds->bufferRelease(m_buffer);
    m_buffer = m_buffer3d = nullptr;
}

SoundResult SoundSampleDirectSound::Release(bool freeObject) {
    if (!m_system)
        return SOUND_ERR_UNINITIALIZED;
    // Blocks until loading has ended, well or badly, so that the buffer is not released while a
    // loader may still be filling it.
    while (m_loadState != SOUND_OPENSTATE_READY && m_loadState != SOUND_OPENSTATE_ERROR)
        SoundSleep(2);
    // Voices are stopped before the buffer goes, since a single-buffer voice plays the sample's
    // own buffer. If stopping fails, the sample keeps its buffer and is not released.
    SoundResult result = SoundSystemStopSoundChannels(m_system, this);
    if (result != SOUND_OK)
        return result;
    FreeBuffer();
    return SoundSample::Release(freeObject);
}

// The buffer is circular, so a range that runs past its end comes back as two regions, the second
// starting at the beginning of the buffer. On failure the regions are cleared, so that a caller
// does not write through old pointers.
SoundResult SoundSampleDirectSound::LockRaw(uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                                            uint32_t* len1, uint32_t* len2) {
    if (!m_buffer)
        return SOUND_ERR_INVALID_PARAM;
    const DsApi* ds = DsLibrary();
    DsResult result = ds->bufferLock(m_buffer, offset, length, ptr1, len1, ptr2, len2, 0);
    if (result == DSERR_BUFFERLOST) {
        // The buffer's memory came back empty: it plays on from where it was and the
        // lock is tried once more, so the caller gets regions to write.
        ds->bufferRestore(m_buffer);
        ds->bufferPlay(m_buffer, DSBPLAY_LOOPING | Location((m_mode & SOUND_MODE_SINGLE_BUFFER) != 0, m_software));
        result = ds->bufferLock(m_buffer, offset, length, ptr1, len1, ptr2, len2, 0);
    }
    if (result == DS_OK)
        return SOUND_OK;
    *ptr1 = nullptr;
    *len1 = 0;
    if (ptr2)
        *ptr2 = nullptr;
    if (len2)
        *len2 = 0;
    // Only an invalid parameter keeps its own error code; other failures count as a failed driver
    // call.
    return result == DSERR_INVALIDPARAM ? SOUND_ERR_INVALID_PARAM : SOUND_ERR_OUTPUT_DRIVER_CALL;
}

SoundResult SoundSampleDirectSound::UnlockRaw(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) {
    if (!m_buffer)
        return SOUND_ERR_INVALID_PARAM;
    // The conversion is done in place on both whole regions, so the caller must have filled them
    // with signed data. Subtracting 128 modulo 256 turns -128 into 0, 0 into 128 and 127 into 255.
    if (m_format == SOUND_FORMAT_PCM8) {
        // The engine's 8-bit data is signed, DirectSound's unsigned.
        for (auto [p, n] : {std::pair{ptr1, len1}, std::pair{ptr2, len2}}) {
            auto* bytes = static_cast<uint8_t*>(p);
            for (uint32_t i = 0; bytes && i < n; ++i)
                bytes[i] = static_cast<uint8_t>(bytes[i] - 128);
        }
    }
    return DsLibrary()->bufferUnlock(m_buffer, ptr1, len1, ptr2, len2) == DS_OK ? SOUND_OK
                                                                              : SOUND_ERR_OUTPUT_DRIVER_CALL;
}

// A null *sample asks for a new object, while one passed in is given a buffer and stays the
// caller's. Without info the object is handed back with no buffer. On failure *sample is not
// written.
SoundResult SoundOutputDirectSoundCreateSample(SoundOutputState* state, uint32_t mode, SoundCodecWaveFormat* info,
                                               SoundSample** sample) {
    SoundOutputDirectSound* o = OutputOf(state);
    if (!sample)
        return SOUND_ERR_INVALID_PARAM;
    uint32_t bits = 0;
    if (info) {
        SoundResult result = SoundFormatGetBits(info->format, &bits);
        if (result != SOUND_OK)
            return result;
        // A format with 0 bits per sample has no plain PCM layout for a buffer. Two of these
        // formats are answered with SOUND_ERR_NEEDS_SOFTWARE, the rest with a format error;
        // SOUND_FORMAT_NONE passes.
        if (bits == 0 && info->format != SOUND_FORMAT_NONE)
            return info->format == SOUND_FORMAT_BLOCK64 || info->format == SOUND_FORMAT_OPAQUE_B
                       ? SOUND_ERR_NEEDS_SOFTWARE
                       : SOUND_ERR_FORMAT;
        // Below version 9 only mono or stereo of at most 16 bits is accepted, which is why the
        // plain format header further down is enough there.
        if (o->m_version < 9 && (bits > 16 || info->channels > 2))
            return SOUND_ERR_FORMAT;
    }
    SoundSampleDirectSound* made = nullptr;
    auto* target = static_cast<SoundSampleDirectSound*>(*sample);
    if (!target) {
        made = SOUND_NEW(SoundSampleDirectSound);
        if (!made)
            return SOUND_ERR_MEMORY;
        target = made;
    }
    if (!info) {
        *sample = target;
        return SOUND_OK;
    }
    // An object made here is deleted, and its destructor frees the buffer. One the caller passed
    // in only loses its buffer.
    auto fail = [&](SoundResult result) {
        if (made)
            SOUND_DELETE(made);
        else
            target->FreeBuffer();
        return result;
    };
    const DsApi* ds = o->m_ds;
    const int32_t channels = info->channels;
    const int32_t format = info->format;
    const bool is3d = (mode & SOUND_MODE_3D) != 0;
    const bool single = (mode & SOUND_MODE_SINGLE_BUFFER) != 0;
    DsBufferDesc desc = {};
    desc.size = 36;
    // 1000 frames of 16-bit stereo take 1000 * 16 / 8 * 2 = 4000 bytes.
    desc.bytes = info->lengthPcm * bits / 8 * static_cast<uint32_t>(channels);
    // Global focus keeps the buffer audible when another window has the focus. Buffers that voices
    // duplicate defer their location until they are played, which PlayFlags then supplies.
    desc.flags = SAMPLE_FLAGS | (o->m_desktopWindow ? DSBCAPS_GLOBALFOCUS : 0) | (single ? 0 : DSBCAPS_LOCDEFER);
    bool software = true;
    if (is3d) {
        // 3D buffers take 8- or 16-bit data of one or two channels here, so a 3D sample always
        // gets the plain format header.
        if (channels > 2 || !IsPcm8Or16(format))
            return fail(SOUND_ERR_FORMAT);
        desc.flags |= DSBCAPS_CTRL3D;
        software = o->m_emulated3d;
        if (single)
            desc.flags |= o->m_emulated3d ? DSBCAPS_LOCSOFTWARE : DSBCAPS_LOCHARDWARE;
        // An algorithm is chosen only for emulated 3D. The first matching bit wins, and with none
        // set the field stays zeroed.
        if (o->m_emulated3d) {
            if (o->m_initFlags & 0x200)
                desc.algorithm = SOUND_DS_ALGORITHM_HRTF_FULL;
            else if (o->m_initFlags & 0x400)
                desc.algorithm = SOUND_DS_ALGORITHM_HRTF_LIGHT;
            else if (o->m_initFlags & 0x800)
                desc.algorithm = SOUND_DS_ALGORITHM_NO_VIRTUALIZATION;
        }
    } else {
        // Hardware is used only when 2D is not emulated and the data is 8- or 16-bit with at most
        // two channels; a six-channel sample is marked software in either case.
        software = !(!o->m_emulated2d && channels <= 2 && IsPcm8Or16(format));
        desc.flags |= DSBCAPS_CTRLPAN;
        if (single)
            desc.flags |= o->m_emulated2d ? DSBCAPS_LOCSOFTWARE : DSBCAPS_LOCHARDWARE;
    }
    WaveFormat f = {};
    f.channels = static_cast<uint16_t>(channels);
    f.bits = static_cast<uint16_t>(bits);
    // For 16-bit stereo this is 2 * 16 / 8 = 4 bytes per frame, which makes 44100 * 4 = 176400
    // bytes per second.
    f.blockAlign = static_cast<uint16_t>(static_cast<uint32_t>(channels) * bits / 8);
    f.rate = SAMPLE_RATE;
    f.bytesPerSecond = SAMPLE_RATE * f.blockAlign;
    if (o->m_version < 9 || is3d || (channels <= 2 && IsPcm8Or16(format))) {
        f.tag = WAVE_TAG_PCM;
    } else {
        f.tag = WAVE_TAG_EXTENSIBLE;
        // The bytes that follow the common header: valid bits (2), channel mask (4) and sub-format
        // (16).
        f.extraSize = 22;
        f.validBits = f.bits;
        memcpy(f.subFormat, format == SOUND_FORMAT_PCMFLOAT ? WAVE_SUBFORMAT_FLOAT : WAVE_SUBFORMAT_PCM, 16);
        // The sound's own mask is preferred, cut to its low 20 bits. If nothing is left, the
        // speaker mode decides.
        f.channelMask = info->channelMask & 0xFFFFF;
        if (f.channelMask == 0)
            f.channelMask = SpeakerMask(o->m_speakerMode);
    }
    desc.format = reinterpret_cast<const DsWaveFormat*>(&f);
    // Set before the buffer exists, because LockRaw, UnlockRaw and FreeBuffer, all of which may
    // run before this function ends, read these fields.
    target->m_dsOutput = o;
    target->m_software = software;
    target->m_mode = mode;
    target->m_format = format;
    target->m_channels = channels;
    if (ds->createBuffer(o->m_device, &desc, &target->m_buffer) != DS_OK) {
        // Nulled so that the clean-up neither releases a buffer nor lowers the memory total, which
        // has not been raised yet.
        target->m_buffer = nullptr;
        return fail(SOUND_ERR_OUTPUT_ALLOCATED);
    }
    // FreeBuffer takes m_bytes off the total again, so it must equal what is added here.
    target->m_bytes = desc.bytes;
    o->m_memoryUsed += desc.bytes;
    o->m_memoryPeak = std::max(o->m_memoryPeak, o->m_memoryUsed);
    // Only a single buffer gets its 3D interface now. Otherwise each voice plays a duplicate and
    // asks for that one's interface in SetupForSound.
    if (is3d && single && ds->bufferQuery3d(target->m_buffer, &target->m_buffer3d) != DS_OK) {
        target->m_buffer3d = nullptr;
        return fail(SOUND_ERR_OUTPUT_ALLOCATED);
    }
    // The buffer starts silent; a sample whose clearing cannot be finished is not handed out.
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    SoundResult result = target->LockRaw(0, desc.bytes, &p1, &p2, &l1, &l2);
    if (result != SOUND_OK)
        return fail(result);
    // Engine silence; the unlock makes DirectSound's of 8-bit data.
    if (p1)
        memset(p1, 0, l1);
    if (p2)
        memset(p2, 0, l2);
    // This has to go through UnlockRaw: DirectSound's 8-bit silence is 128, and the zeros written
    // above become that only in its conversion.
    if ((result = target->UnlockRaw(p1, p2, l1, l2)) != SOUND_OK)
        return fail(result);
    ds->bufferSetCurrentPosition(target->m_buffer, 0);
    target->m_length = info->lengthPcm;
    *sample = target;
    return SOUND_OK;
}

// ---- Voices ------------------------------------------------------------------------------

SoundResult SoundChannelDirectSound::Init(int32_t index, SoundSystem* system, SoundOutput* output,
                                          SoundDspUnit* target) {
    SoundResult result = SoundChannelReal::Init(index, system, output, target);
    m_dsOutput = static_cast<SoundOutputDirectSound*>(output);
    // These limits stand until SetupForSound prepares a hardware voice and puts the device's own
    // range in their place.
    m_minFrequency = 100.0f;
    m_maxFrequency = 200000.0f;
    return result;
}

// A loop mode with a loop count of 0 plays once. Start and SetPaused both use these flags, so a
// resumed voice keeps its looping and location.
uint32_t SoundChannelDirectSound::PlayFlags() const {
    uint32_t flags = Location(m_single, m_software);
    if ((m_mode & (SOUND_MODE_LOOP_NORMAL | SOUND_MODE_LOOP_PINGPONG)) && m_loopCount != 0)
        flags |= DSBPLAY_LOOPING;
    return flags;
}

// A voice that is playing or paused takes 3D changes at once. For the others they are deferred,
// and DirectSound applies them only when its deferred settings are committed; callers therefore
// mark the output's listener dirty.
uint32_t SoundChannelDirectSound::Apply() const {
    return (m_flags & (SOUND_REAL_PLAYING | SOUND_REAL_PAUSED)) ? DS3D_IMMEDIATE : DS3D_DEFERRED;
}

SoundResult SoundChannelDirectSound::SetupForSound() {
    if (!m_sound)
        return SOUND_ERR_INVALID_PARAM;
    if (!m_dsOutput || !m_dsOutput->m_ds)
        return SOUND_ERR_UNINITIALIZED;
    // The cast refuses sounds that do not come from this output, which have no DirectSound buffer
    // to play.
    auto* sample = dynamic_cast<SoundSampleDirectSound*>(m_sound);
    if (!sample || !sample->m_buffer)
        return SOUND_ERR_INVALID_PARAM;
    SoundChannelReal::SetupForSound();
    const DsApi* ds = m_dsOutput->m_ds;
    // Decides ownership: StopInternal releases the buffers only when this is false, so it has to
    // be set before either is taken.
    m_single = (sample->m_mode & SOUND_MODE_SINGLE_BUFFER) != 0;
    // A single-buffer voice borrows the sample's buffer, so its position and settings belong to
    // the sample as well. Otherwise the voice gets a duplicate, which shares the audio memory but
    // has its own play position, volume and frequency.
    if (m_single) {
        m_buffer = sample->m_buffer;
    } else if (ds->duplicateBuffer(m_dsOutput->m_device, sample->m_buffer, &m_buffer) != DS_OK) {
        m_buffer = nullptr;
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    }
    m_software = sample->m_software;
    if (!m_software) {
        m_minFrequency = m_dsOutput->m_minRate;
        m_maxFrequency = m_dsOutput->m_maxRate;
    }
    // A 2D sample, or an output without a 3D pool, is ready at this point; m_buffer3d stays unset
    // and the 3D calls have nothing to work on.
    if (!m_dsOutput->m_pool3d || !(sample->m_mode & SOUND_MODE_3D))
        return SOUND_OK;
    if (m_single) {
        m_buffer3d = sample->m_buffer3d;
    } else if (ds->bufferQuery3d(m_buffer, &m_buffer3d) != DS_OK) {
        m_buffer3d = nullptr;
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    }
    // Without a channel there are no distances or cone to copy, so the buffer keeps DirectSound's
    // values.
    if (!m_buffer3d || !m_channel)
        return SOUND_OK;
    const SoundChannel* ch = m_channel;
    Ds3dBufferParams p = {};
    // Read first because the set call writes the whole record; the fields not changed below, such
    // as position and velocity, keep their values.
    ds->buffer3dGetAll(m_buffer3d, &p);
    p.minDistance = ch->m_minDistance;
    p.maxDistance = ch->m_maxDistance;
    p.insideConeAngle = MathTruncSaturate<uint32_t>(ch->m_coneInsideAngle);
    p.outsideConeAngle = MathTruncSaturate<uint32_t>(ch->m_coneOutsideAngle);
    const float outside = ch->m_coneOutsideVolume;
    // With these limits 0.000005 gives DSBVOLUME_MIN and 0.99995 gives DSBVOLUME_MAX.
    p.coneOutsideVolume = outside < MIN_LEVEL ? DSBVOLUME_MIN : outside > MAX_LEVEL ? DSBVOLUME_MAX : SoundEaxMillibels(outside);
    // DirectSound's axes are left-handed, so a right-handed engine has its z negated.
    // Set3dAttributes does the same for position and velocity, and the two must agree.
    const float z = (m_system && (m_system->m_initFlags & SOUND_INIT_RIGHT_HANDED)) ? -1.0f : 1.0f;
    p.coneOrientation = {ch->m_coneOrientation[0], ch->m_coneOrientation[1], ch->m_coneOrientation[2] * z};
    p.mode = (m_sound->m_mode & SOUND_MODE_HEAD_RELATIVE) ? DS3DMODE_HEADRELATIVE : DS3DMODE_NORMAL;
    return ds->buffer3dSetAll(m_buffer3d, &p, DS3D_IMMEDIATE) == DS_OK ? SOUND_OK : SOUND_ERR_OUTPUT_DRIVER_CALL;
}

SoundResult SoundChannelDirectSound::Start() {
    if (!m_buffer)
        return SOUND_ERR_INVALID_PARAM;
    if (!m_dsOutput || !m_dsOutput->m_ds)
        return SOUND_ERR_UNINITIALIZED;
    // A paused voice counts as started but stays silent; SetPaused(false) plays the buffer later.
    if (m_flags & SOUND_REAL_PAUSED)
        return SOUND_OK;
    return m_dsOutput->m_ds->bufferPlay(m_buffer, PlayFlags()) == DS_OK ? SOUND_OK : SOUND_ERR_OUTPUT_DRIVER_CALL;
}

// The buffer is stopped and rewound before anything is released. This matters for a single buffer,
// which lives on in the sample and would otherwise start its next play from the old position. The
// pointers are cleared in both cases, so later calls on the voice find no buffer.
SoundResult SoundChannelDirectSound::StopInternal(bool reset, bool passThrough) {
    const DsApi* ds = DsLibrary();
    if (m_buffer) {
        ds->bufferStop(m_buffer);
        ds->bufferSetCurrentPosition(m_buffer, 0);
    }
    if (m_eaxSet)
        ds->propertySetRelease(m_eaxSet);
    m_eaxSet = nullptr;
    if (!m_single) {
        if (m_buffer3d)
            ds->bufferRelease(m_buffer3d);
        if (m_buffer)
            ds->bufferRelease(m_buffer);
    }
    m_buffer = m_buffer3d = nullptr;
    return SoundChannelReal::StopInternal(reset, passThrough);
}

SoundResult SoundChannelDirectSound::SetPaused(bool paused) {
    if (!m_buffer || !m_sound)
        return SOUND_ERR_INVALID_PARAM;
    if (!m_dsOutput || !m_dsOutput->m_ds)
        return SOUND_ERR_UNINITIALIZED;
    const DsApi* ds = m_dsOutput->m_ds;
    if (paused) {
        // Stopping a DirectSound buffer keeps its play position, so playing it again resumes where
        // it left off.
        ds->bufferStop(m_buffer);
    } else if (m_flags & SOUND_REAL_PAUSED) {
        const DsResult result = ds->bufferPlay(m_buffer, PlayFlags());
        if (result == DSERR_OUTOFMEMORY)
            return SOUND_ERR_MEMORY;
        if (result != DS_OK)
            return SOUND_ERR_OUTPUT_DRIVER_CALL;
    }
    // The base call comes last, so the flag test above sees the state before the change, and a
    // failed play returns without reaching it.
    return SoundChannelReal::SetPaused(paused);
}

// Multiplies the volume by every gain that applies to the voice, then converts the product once:
// volume 0.5, group volume 0.8 and fade 0.5 give 0.2. Callers pass the channel's plain volume, as
// the factors are read afresh each time. Without a buffer there is nothing to set, and that is not
// an error.
SoundResult SoundChannelDirectSound::SetVolume(float volume) {
    if (!m_buffer || !m_dsOutput || !m_dsOutput->m_ds)
        return SOUND_OK;
    const SoundChannel* ch = m_channel;
    const SoundChannelGroup* group = GroupOf(ch, m_system);
    float v = volume;
    // Without EAX the occlusion acts through the volume.
    if (m_dsOutput->m_eaxLevel == 0)
        v *= (group ? group->directGain : 1.0f) * (ch ? ch->m_occlusionGain : 1.0f);
    v *= group ? group->combinedVolume : 1.0f;
    if (ch && (m_mode & SOUND_MODE_3D)) {
        // In other 3D modes DirectSound attenuates by distance itself, so the factor is left out
        // there.
        if (m_mode & OWN_ROLLOFF)
            v *= ch->m_distanceVolume;
        v *= ch->m_coneVolume;
    }
    if (m_sound && m_sound->m_soundGroup)
        v *= m_sound->m_soundGroup->volume;
    if (ch)
        v *= ch->m_fadeScale;
    const int32_t format = m_sound ? m_sound->m_format : SOUND_FORMAT_PCM16;
    return m_dsOutput->m_ds->bufferSetVolume(m_buffer, SoundDirectSoundVolume(v, format)) == DS_OK
               ? SOUND_OK
               : SOUND_ERR_OUTPUT_DRIVER_CALL;
}

SoundResult SoundChannelDirectSound::SetFrequency(float frequency) {
    if (!m_dsOutput || !m_dsOutput->m_ds)
        return m_sound ? SOUND_ERR_INVALID_PARAM : SOUND_OK;
    if (!m_buffer)
        return SOUND_OK;
    const SoundChannelGroup* group = GroupOf(m_channel, m_system);
    // A frequency of 22050 in a group with pitch 2 plays at 44100. The group's pitch is applied
    // here, so callers pass the frequency without it.
    const float f = frequency * (group ? group->combinedPitch : 1.0f);
    return m_dsOutput->m_ds->bufferSetFrequency(m_buffer, MathTruncSaturate<uint32_t>(f)) == DS_OK
               ? SOUND_OK
               : SOUND_ERR_OUTPUT_DRIVER_CALL;
}

SoundResult SoundChannelDirectSound::SetPan(float pan, float) {
    // 3D samples are created without pan control; their direction comes from Set3dAttributes.
    if (m_mode & SOUND_MODE_3D)
        return SOUND_ERR_FORMAT;
    if (!m_buffer || !m_dsOutput || !m_dsOutput->m_ds)
        return SOUND_OK;
    return m_dsOutput->m_ds->bufferSetPan(m_buffer, SoundDirectSoundPan(pan)) == DS_OK ? SOUND_OK
                                                                                       : SOUND_ERR_OUTPUT_DRIVER_CALL;
}

// DirectSound positions are byte offsets, so milliseconds become frames and frames become bytes.
// For 16-bit stereo with a default frequency of 44100, 500 ms is 22050 frames and 88200 bytes. A
// position in bytes is passed on unchanged.
SoundResult SoundChannelDirectSound::SetPosition(uint32_t position, uint32_t unit) {
    if (unit != SOUND_CHANNEL_UNIT_MS && unit != SOUND_CHANNEL_UNIT_PCM && unit != SOUND_CHANNEL_UNIT_PCMBYTES)
        return SOUND_ERR_FORMAT;
    if (!m_buffer || !m_sound || !m_dsOutput || !m_dsOutput->m_ds)
        return SOUND_ERR_INVALID_PARAM;
    uint32_t frames = position;
    if (unit == SOUND_CHANNEL_UNIT_MS)
        frames = MathTruncSaturate<uint32_t>(position * m_sound->m_defaultFrequency * 0.001);
    uint32_t bytes = position;
    if (unit != SOUND_CHANNEL_UNIT_PCMBYTES)
        SoundSamplesToBytes(frames, &bytes, static_cast<uint32_t>(m_sound->m_channels), m_sound->m_format);
    return m_dsOutput->m_ds->bufferSetCurrentPosition(m_buffer, bytes) == DS_OK ? SOUND_OK
                                                                               : SOUND_ERR_OUTPUT_DRIVER_CALL;
}

SoundResult SoundChannelDirectSound::GetPosition(uint32_t* position, uint32_t unit) {
    // The buffered bit is dropped before the unit is checked, so a unit is treated alike with or
    // without it.
    unit &= ~SOUND_CHANNEL_UNIT_BUFFERED;
    if (unit != SOUND_CHANNEL_UNIT_MS && unit != SOUND_CHANNEL_UNIT_PCM && unit != SOUND_CHANNEL_UNIT_PCMBYTES)
        return SOUND_ERR_FORMAT;
    if (!position || !m_buffer || !m_sound || !m_dsOutput || !m_dsOutput->m_ds)
        return SOUND_ERR_INVALID_PARAM;
    uint32_t bytes = 0;
    // Reads the play cursor; the write cursor is not asked for.
    if (m_dsOutput->m_ds->bufferGetCurrentPosition(m_buffer, &bytes, nullptr) != DS_OK)
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    if (unit == SOUND_CHANNEL_UNIT_PCMBYTES) {
        *position = bytes;
        return SOUND_OK;
    }
    // The reverse of SetPosition: 88200 bytes of 16-bit stereo are 22050 frames, or 500 ms at
    // 44100.
    uint32_t frames = 0;
    SoundBytesToSamples(bytes, &frames, static_cast<uint32_t>(m_sound->m_channels), m_sound->m_format);
    *position = unit == SOUND_CHANNEL_UNIT_PCM
                    ? frames
                    : MathTruncSaturate<uint32_t>(frames / static_cast<double>(m_sound->m_defaultFrequency) * 1000.0);
    return SOUND_OK;
}

// Passes the voice's position, velocity and distances to DirectSound in one call, and refreshes
// the volume when that depends on the position. A voice without a 3D interface has nothing to
// update and succeeds.
SoundResult SoundChannelDirectSound::Set3dAttributes() {
    if (!m_buffer3d)
        return SOUND_OK;
    if (!m_dsOutput || !m_dsOutput->m_ds || !m_channel || !m_system)
        return SOUND_ERR_INVALID_PARAM;
    const DsApi* ds = m_dsOutput->m_ds;
    const SoundChannel* ch = m_channel;
    const SoundSystem* s = m_system;
    Ds3dBufferParams p = {};
    ds->buffer3dGetAll(m_buffer3d, &p);
    const float z = (s->m_initFlags & SOUND_INIT_RIGHT_HANDED) ? -1.0f : 1.0f;
    // DirectSound knows a single listener. When the engine does not have exactly one, the voice is
    // put straight ahead at its distance and does not move.
    float position[3] = {0.0f, 0.0f, ch->m_distance};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    if (s->m_numListeners == 1) {
        const SoundListener& l = s->m_listeners[0];
        const float lv[3] = {l.velocity.x, l.velocity.y, l.velocity.z};
        // Level 1 keeps the voice's velocity, and 0 gives it the listener's, so there is no
        // relative motion and no pitch shift. With a listener at 10 and a voice at 30, level 0.5
        // gives 20.
        const float k = ch->m_dopplerLevel;
        for (int i = 0; i < 3; ++i) {
            position[i] = ch->m_position[i];
            // The doppler level works through the relative velocity.
            velocity[i] = k == 1.0f ? ch->m_velocity[i] : (1.0f - k) * lv[i] + k * ch->m_velocity[i];
        }
        position[2] *= z;
        velocity[2] *= z;
    }
    if (m_mode & OWN_ROLLOFF) {
        // The roll-off is done by the volume; DirectSound only pans, from a voice placed
        // at a fixed distance in the voice's direction.
        p.minDistance = p.maxDistance = 1.0f;
        const SoundListener& l = s->m_listeners[0];
        // The listener's z gets the same sign as the voice's, or the direction taken from their
        // difference would be wrong.
        const float at[3] = {l.position.x, l.position.y, l.position.z * z};
        const float d[3] = {position[0] - at[0], position[1] - at[1], position[2] - at[2]};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // With the listener at the origin, a voice at (0, 0, 50) is placed at (0, 0, 1). One
        // exactly at the listener has no direction and stays there, which also avoids dividing by
        // zero.
        for (int i = 0; i < 3; ++i)
            position[i] = length > 0.0f ? at[i] + d[i] / length * PLACEMENT_DISTANCE : at[i];
        // The distance factor changes as the voice or listener moves, and it reaches the buffer
        // only through the volume.
        SetVolume(ch->m_volume);
    } else {
        p.minDistance = ch->m_minDistance;
        p.maxDistance = ch->m_maxDistance;
        // With both angles at 360 the cone covers every direction, so turning or moving does not
        // change the volume.
        if (ch->m_coneInsideAngle < 360.0f || ch->m_coneOutsideAngle < 360.0f)
            SetVolume(ch->m_volume);
    }
    p.position = {position[0], position[1], position[2]};
    p.velocity = {velocity[0], velocity[1], velocity[2]};
    const uint32_t apply = Apply();
    if (apply == DS3D_DEFERRED)
        m_dsOutput->m_listenerDirty = true;
    return ds->buffer3dSetAll(m_buffer3d, &p, apply) == DS_OK ? SOUND_OK : SOUND_ERR_OUTPUT_DRIVER_CALL;
}

SoundResult SoundChannelDirectSound::Set3dMinMaxDistance() {
    if (!m_buffer3d || !m_dsOutput || !m_dsOutput->m_ds || !m_channel)
        return SOUND_ERR_INVALID_PARAM;
    // Set3dAttributes holds both distances at 1 in these modes. Writing the real ones would bring
    // DirectSound's own attenuation back on top of the engine's.
    if (m_mode & OWN_ROLLOFF)
        return SOUND_OK;
    const DsApi* ds = m_dsOutput->m_ds;
    const uint32_t apply = Apply();
    if (apply == DS3D_DEFERRED)
        m_dsOutput->m_listenerDirty = true;
    if (ds->buffer3dSetMinDistance(m_buffer3d, m_channel->m_minDistance, apply) != DS_OK ||
        ds->buffer3dSetMaxDistance(m_buffer3d, m_channel->m_maxDistance, apply) != DS_OK)
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    return SOUND_OK;
}

SoundResult SoundChannelDirectSound::Set3dOcclusion(float direct, float reverb) {
    if (!m_dsOutput || m_dsOutput->m_eaxLevel == SOUND_EAX_NONE) {
        // Without EAX the occlusion acts through the volume.
        return SetVolume(m_channel ? m_channel->m_volume : 1.0f);
    }
    const SoundChannelGroup* group = GroupOf(m_channel, m_system);
    // Occlusion 0 leaves the group's gain whole and 1 silences the path: a direct occlusion of
    // 0.25 with a group gain of 0.8 gives 0.75 * 0.8 = 0.6 before the conversion to a level.
    const int32_t directLevel = SoundEaxMillibels((1.0f - direct) * (group ? group->directGain : 1.0f));
    const int32_t reverbLevel = SoundEaxMillibels((1.0f - reverb) * (group ? group->reverbGain : 1.0f));
    SoundReverbChannelProperties p = {};
    // The current properties are read first, so the fields not set below go back unchanged.
    SoundResult result = GetReverbProperties(&p);
    if (result != SOUND_OK)
        return result;
    // The direct level takes a quarter of the attenuation and its high-frequency part all of it,
    // so an occluded sound is dulled more than it is lowered. A level of -1001 gives -251.
    p.direct = directLevel >> 2;  // rounds toward minus infinity
    p.directHf = directLevel;
    p.room = reverbLevel;
    return SetReverbProperties(&p);
}

SoundResult SoundChannelDirectSound::IsPlaying(bool* playing) {
    if (!playing)
        return SOUND_ERR_INVALID_PARAM;
    // A paused voice counts as playing although its buffer is stopped, so the flags are checked
    // before DirectSound is asked.
    if (m_flags & (SOUND_REAL_PLAYING | SOUND_REAL_PAUSED)) {
        *playing = true;
        return SOUND_OK;
    }
    uint32_t status = 0;
    if (!m_buffer || !m_dsOutput || !m_dsOutput->m_ds ||
        m_dsOutput->m_ds->bufferGetStatus(m_buffer, &status) != DS_OK) {
        *playing = false;
        // A voice without a buffer is simply not playing; only a failed status call on an existing
        // buffer is an error.
        return m_buffer ? SOUND_ERR_OUTPUT_DRIVER_CALL : SOUND_OK;
    }
    *playing = (status & DSBSTATUS_PLAYING) != 0;
    if (!*playing)
        m_flags &= ~(SOUND_REAL_PLAYING | SOUND_REAL_STARTED);
    return SOUND_OK;
}

SoundResult SoundChannelDirectSound::SetMode(uint32_t mode) {
    // The base call comes first, because the mode sent to DirectSound below is read from m_mode
    // rather than from the argument.
    SoundResult result = SoundChannelReal::SetMode(mode);
    if (result != SOUND_OK || !m_buffer3d || !m_dsOutput || !m_dsOutput->m_ds)
        return result;
    const uint32_t apply = Apply();
    if (apply == DS3D_DEFERRED)
        m_dsOutput->m_listenerDirty = true;
    // Head-relative or not is the only part of the mode that is passed on to the 3D buffer here.
    const uint32_t ds3dMode = (m_mode & SOUND_MODE_HEAD_RELATIVE) ? DS3DMODE_HEADRELATIVE : DS3DMODE_NORMAL;
    return m_dsOutput->m_ds->buffer3dSetMode(m_buffer3d, ds3dMode, apply) == DS_OK ? SOUND_OK
                                                                                   : SOUND_ERR_OUTPUT_DRIVER_CALL;
}
