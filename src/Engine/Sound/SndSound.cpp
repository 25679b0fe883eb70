/*
 * Keeps the sounds that exist, from request to release. SndCreateSound passes a description to the
 * sound cache; SndSoundCreate makes the sound for a cache entry and queues it as a voice. Start
 * then gives it a buffer or refuses it, while StartScript turns it into a script sound that runs
 * by due time. The pass functions reap finished one-shots, run due scripts, share out voices among
 * 3D loops and step envelopes. A handle and its sound point at each other, and SndSoundDestroy
 * undoes that link together with the buffer, the counts and the places in the queues and lists of
 * the one shared SoundState.
 */
#include "Engine/Sound/SndSound.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/FourCC.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCacheImp.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndSoundImp.h"
#include "Engine/Sound/SndUtility.h"

#include <algorithm>

namespace {

constexpr uint32_t HANDLE_KEY = FourCC("asnd");
constexpr uint32_t PLAY_NOT_ALLOWED = 0xF0001F80;
constexpr uint32_t PLAY_3D_NOT_ALLOWED = 0xF0000380;
constexpr uint32_t ENVELOPE_FLAGS = SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_FREQUENCY_ENVELOPE | SND_FLAG_PAN_ENVELOPE;
constexpr uint32_t CANDIDATE_GROWTH = 64;

// The voice queue, the script queue and the lists of the module, made on first use.
struct SoundState {
    // Ordered by Importance with the lowest on top, so the top is the voice to give up first.
    TPriQ<CSoundImp> voices{SndMemberOffset(&CSoundImp::m_voiceNode)};
    // Ordered by due time with the earliest on top.
    TPriQ<CSoundImp> scripts{SndMemberOffset(&CSoundImp::m_scriptNode)};
    // Started sounds without the looping flag, which SndSoundReap watches for their end.
    TList<CSoundImp> check{SndMemberOffset(&CSoundImp::m_checkLink)};
    // Sounds with an envelope or a filter to step.
    TList<CSoundImp> active{SndMemberOffset(&CSoundImp::m_activeLink)};
    // 3D loops, whether or not they have a voice at the moment.
    TList<CSoundImp> loops{SndMemberOffset(&CSoundImp::m_loopLink)};
    // Scratch space of SndSoundAllocate3d, kept between passes to reuse its memory.
    TArray<CSoundImp*> candidates{CANDIDATE_GROWTH};
    // Sounds that hold a stream buffer; one whose stream task is still pending is not counted.
    uint32_t streaming = 0;
    uint32_t live = 0;
};

SoundState& State() {
    static SoundState state;
    return state;
}

// Least important 0 .. most important 6.
uint32_t Importance(uint32_t flags) {
    // Looping is tested first, so a looping effect (6) outranks a dialog line (5). The priority
    // flag lifts only types not named in the switch, such as an effect from 1 to 2.
    if (flags & SND_FLAG_LOOPING)
        return 6;
    switch (flags & SND_TYPE_MASK) {
        case SND_TYPE_DIALOG:
            return 5;
        case SND_TYPE_MUSIC:
            return 4;
        case SND_TYPE_UI:
            return 3;
        default:
            break;
    }
    if (flags & SND_FLAG_PRIORITY)
        return 2;
    return (flags & SND_TYPE_MASK) == SND_TYPE_EFFECT ? 1 : 0;
}

// Null once the sound was destroyed or detached, although the handle itself stays open; callers
// have to test for it.
CSoundImp* SoundOf(HSound handle) {
    ASSERT(handle);
    return static_cast<CSoundHandle*>(HandleGetObject(handle, HANDLE_KEY))->m_sound;
}

float DistanceSq(const Coord3f& a, const Coord3f& b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Also stores the squared distance in m_distSq, by which SndSoundAllocate3d sorts. The range
// scales the limit squared as well: range 2 multiplies it by 4 and so doubles the audible
// distance.
bool Audible(CSoundImp* sound) {
    if (!(sound->m_info.flags & SND_FLAG_3D))
        return true;
    sound->m_distSq = DistanceSq(SndGetListenerPosition(), sound->m_info.position);
    float limit = SndGetMaxAudibleDistanceSq();
    if ((sound->m_info.flags & SND_FLAG_RANGED) && sound->m_info.range != 0.0f)
        limit *= sound->m_info.range * sound->m_info.range;
    return sound->m_distSq < limit;
}

// A 3D loop gives up its voice: out of the voice queue, its buffer released unless it
// streams.
void LoseVoice(CSoundImp* sound) {
    SoundState& state = State();
    sound->m_voiceLost = true;
    if (sound->m_voiceNode.IsLinked())
        state.voices.Remove(sound);
    if (sound->m_buffer && !(sound->m_info.flags & SND_FLAG_STREAMING)) {
        SndCurrentDevice()->ReleaseSound(sound->m_buffer);
        sound->m_buffer = nullptr;
    }
}

// Queued voices may not have a buffer yet, so those are passed over.
void UpdateEnvironment(CSoundImp* sound) {
    if (!sound->m_buffer)
        return;
    SndSoundEnvUpdate(sound->m_info.position, sound->m_category->GetEffects(), &sound->m_env,
                      &sound->m_occlusionTarget, &sound->m_nextOcclusionTest);
    SndCurrentDevice()->SetSoundEnvironment(sound->m_buffer, &sound->m_env);
}

// Interpolates linearly between the keys around the elapsed time. With 0 at 0 ms and -1000 at 500
// ms, 250 ms gives t = 0.5 and -500; from 500 ms on the last value holds. The position current
// only moves forward, so the time passed in is what went by since the last call, not the total.
template <class V>
V Advance(SndEnvelope<V>* envelope, uint32_t elapsed) {
    uint32_t count = envelope->keys.Count();
    ASSERTMSG(count, "m_keys.Count()");
    envelope->elapsed += elapsed;
    while (envelope->current + 1 < count) {
        const SndEnvelopeKey<V>& key = envelope->keys[envelope->current];
        const SndEnvelopeKey<V>& next = envelope->keys[envelope->current + 1];
        if (envelope->elapsed < next.time) {
            // No division by zero: elapsed has reached key.time and lies below next.time, so the
            // two times differ. Add upholds this with ascending times and a first key at 0.
            double t = static_cast<double>(envelope->elapsed - key.time) / static_cast<double>(next.time - key.time);
            double value = static_cast<double>(key.value) + (static_cast<double>(next.value) - key.value) * t;
            if constexpr (std::is_integral_v<V>)
                return MathTruncSaturate<V>(value);
            else
                return static_cast<V>(value);
        }
        ++envelope->current;
    }
    return envelope->keys[count - 1].value;
}

// Key times must not decrease. A first key later than 0 gets a twin at 0, so -500 at 200 ms
// becomes -500 at 0 and -500 at 200, and the value holds until then.
template <class V>
bool Add(SndEnvelope<V>* envelope, V value, uint32_t time) {
    uint32_t count = envelope->keys.Count();
    if (count && time < envelope->keys[count - 1].time)
        return false;
    if (!count && time > 0)
        envelope->keys.Append({value, 0});
    envelope->keys.Append({value, time});
    return true;
}

// The value cannot change any more from here on, so the caller can drop the envelope's flag.
bool AtLastKey(const SndEnvelope<int32_t>& e) {
    return e.current + 1 >= e.keys.Count();
}
bool AtLastKey(const SndEnvelope<float>& e) {
    return e.current + 1 >= e.keys.Count();
}

}  // namespace

// Of the envelopes only the keys are copied. Progress in elapsed and current stays that of dst, so
// a fresh copy starts at the first key.
void SndInfoCopy(SndInfo* dst, const SndInfo& src) {
    dst->flags = src.flags;
    dst->envelopeVolume = src.envelopeVolume;
    dst->volume = src.volume;
    dst->effectiveVolume = src.effectiveVolume;
    dst->pan = src.pan;
    dst->frequency = src.frequency;
    dst->range = src.range;
    dst->timeLimit = src.timeLimit;
    dst->position = src.position;
    dst->category = src.category;
    dst->volumeEnvelope.keys.Assign(src.volumeEnvelope.keys.Ptr(), src.volumeEnvelope.keys.Count());
    dst->frequencyEnvelope.keys.Assign(src.frequencyEnvelope.keys.Ptr(), src.frequencyEnvelope.keys.Count());
    dst->panEnvelope.keys.Assign(src.panEnvelope.keys.Ptr(), src.panEnvelope.keys.Count());
}

int32_t SndEnvelopeAdvance(SndEnvelope<int32_t>* envelope, uint32_t elapsed) {
    return Advance(envelope, elapsed);
}
float SndEnvelopeAdvance(SndEnvelope<float>* envelope, uint32_t elapsed) {
    return Advance(envelope, elapsed);
}
bool SndEnvelopeAdd(SndEnvelope<int32_t>* envelope, int32_t value, uint32_t time) {
    return Add(envelope, value, time);
}
bool SndEnvelopeAdd(SndEnvelope<float>* envelope, float value, uint32_t time) {
    return Add(envelope, value, time);
}

CSoundHandle::~CSoundHandle() {
    CSoundImp* sound = m_sound;
    if (!sound)
        return;
    // Both pointers are cleared first, so SndSoundDestroy finds no handle and does not write to
    // the one being deleted.
    sound->m_handle = nullptr;
    m_sound = nullptr;
    // A loop or a script would otherwise go on with nobody able to stop it; a one-shot plays out
    // by itself.
    if ((sound->m_info.flags & SND_FLAG_LOOPING) || sound->m_context)
        SndSoundDestroy(sound);
}

CSoundImp* SndSoundCreate(CSndCacheImp* entry, CSoundHandle* handle, const SndInfo& info) {
    SoundState& state = State();
    auto* sound = new CSoundImp;
    ++state.live;
    SndInfoCopy(&sound->m_info, info);
    sound->m_entry = entry;
    SndSoundEnvGetDefault(&sound->m_env);
    sound->m_handle = handle;
    if (handle)
        handle->m_sound = sound;
    entry->AddSound(sound);

    SndInfo& own = sound->m_info;
    // A category number without its flag is ignored and replaced by the default.
    if (!(own.flags & SND_FLAG_CATEGORY)) {
        own.category = SND_CATEGORY_DEFAULT;
        own.flags |= SND_FLAG_CATEGORY;
    }
    // 0 millibels adds nothing to the volume sum.
    if (!(own.flags & SND_FLAG_HAS_VOLUME))
        own.envelopeVolume = 0;
    // Each value starts at its envelope's first key, so the sound begins there instead of jumping
    // at the first step.
    if (own.flags & (ENVELOPE_FLAGS | SND_FLAG_FILTER)) {
        state.active.LinkTail(sound);
        if ((own.flags & SND_FLAG_FREQUENCY_ENVELOPE) && own.frequencyEnvelope.keys.Count())
            own.frequency = own.frequencyEnvelope.keys[0].value;
        if ((own.flags & SND_FLAG_PAN_ENVELOPE) && own.panEnvelope.keys.Count())
            own.pan = own.panEnvelope.keys[0].value;
        if ((own.flags & SND_FLAG_VOLUME_ENVELOPE) && own.volumeEnvelope.keys.Count())
            own.envelopeVolume = own.volumeEnvelope.keys[0].value;
    }
    sound->m_category = SndCategoryFind(own.category);
    // Has to come before UpdateVolume and Importance, which both read the type bits.
    if (!(own.flags & SND_TYPE_MASK))
        own.flags |= static_cast<uint32_t>(sound->m_category->GetSoundType()) & SND_TYPE_MASK;
    sound->UpdateVolume();
    sound->m_voiceNode.m_priority = Importance(own.flags);
    // The sound is queued before it has a buffer, so code that walks the voices must test
    // m_buffer.
    state.voices.Add(sound);
    return sound;
}

// A walk over an entry's sounds keeps its next sound here. SndSoundDestroy moves it on when that
// very sound goes, so the walk does not continue at a deleted one.
CSoundImp*& SndSoundWalkNext() {
    static CSoundImp* s_walkNext = nullptr;
    return s_walkNext;
}

void SndSoundDestroy(CSoundImp* sound) {
    SoundState& state = State();
    CSndDevice* device = SndCurrentDevice();
    CSoundImp*& walkNext = SndSoundWalkNext();
    // Must happen while the sound is still in its entry's list, since Next reads the link.
    if (walkNext == sound)
        walkNext = sound->m_entry->m_sounds.Next(sound);
    if (CSoundHandle* handle = sound->m_handle) {
        handle->m_sound = nullptr;
        sound->m_handle = nullptr;
    }
    // StartStream adds the bytes and the count only once the buffer has arrived, so a pending
    // stream has none to give back. The test needs m_buffer and thus comes before its release.
    if ((sound->m_info.flags & SND_FLAG_STREAMING) && sound->m_buffer) {
        sound->m_entry->ReleaseStreamBytes();
        --state.streaming;
    }
    sound->m_entry->RemoveSound(sound);
    if (sound->m_buffer) {
        device->ReleaseSound(sound->m_buffer);
        sound->m_buffer = nullptr;
    }
    // Only Start sets this flag, so a sound that was refused does not lower its category's count.
    if (sound->m_info.flags & SND_FLAG_COUNTED) {
        ASSERTMSG(sound->m_category->GetNumPlaying(), "m_category->GetNumPlaying()");
        sound->m_category->RemovePlaying();
    }
    // Closing the context also closes the handles of the script's sounds, which can bring this
    // function in again for its loops and nested scripts.
    HandleCloseSafe(sound->m_context);
    HandleCloseSafe(sound->m_task);
    if (sound->m_voiceNode.IsLinked())
        state.voices.Remove(sound);
    if (sound->m_scriptNode.IsLinked())
        state.scripts.Remove(sound);
    delete sound;  // the links leave their lists
    --state.live;
}

int32_t SndEffectiveVolume(const SndInfo& info, const CSndCategory* category) {
    // In the background without global focus the sound runs on at the minimum volume.
    if (!SndIsActive() && !SndGetGlobalFocus())
        return SND_VOLUME_MIN;
    // Millibels add where gains multiply: type -600, envelope -300, own 0 and category -100 give
    // -1000. The sum is 64 bits wide so that it cannot overflow before the clamp.
    int64_t sum = int64_t{SndGetTypeMillibels(info.flags & SND_TYPE_MASK)} + info.envelopeVolume + info.volume;
    if (info.flags & SND_FLAG_CATEGORY)
        sum += category->GetVolume();
    return static_cast<int32_t>(std::clamp<int64_t>(sum, SND_VOLUME_MIN, SND_VOLUME_MAX));
}

int32_t CSoundImp::ComputeVolume() const {
    return SndEffectiveVolume(m_info, m_category);
}

// The result is stored even without a buffer; the device is called only when the value changed.
void CSoundImp::UpdateVolume() {
    int32_t volume = ComputeVolume();
    if (volume != m_info.effectiveVolume) {
        m_info.effectiveVolume = volume;
        if (m_buffer)
            SndCurrentDevice()->SetVolume(m_buffer, volume);
    }
}

void CSoundImp::OnTypeVolumeChanged(uint32_t type) {
    if ((m_info.flags & SND_TYPE_MASK) == type)
        UpdateVolume();
}

// Returns false when the sound may not play or has no buffer, and leaves destroying it to the
// caller. True can also mean a 3D loop that has no voice yet.
bool CSoundImp::Start() {
    SoundState& state = State();
    CSndDevice* device = SndCurrentDevice();
    ASSERT(m_category);
    uint32_t now = SndGetTime();
    m_startTime = m_envelopeTime = m_filterTime = now;
    // Only single-channel data is placed in 3D; other sounds lose the flags and play flat.
    if ((m_info.flags & (SND_FLAG_3D | SND_FLAG_MOVING)) && m_entry->GetFormat()->channels > 1)
        m_info.flags &= ~(SND_FLAG_3D | SND_FLAG_MOVING);
    if (m_info.flags & SND_FLAG_3D) {
        // A 3D loop gets its voice from SndSoundAllocate3d according to distance and category
        // limit, not here. Until then it counts as voice lost.
        if (m_info.flags & SND_FLAG_LOOPING) {
            state.loops.LinkTail(this);
            LoseVoice(this);
            return true;
        }
        if (!(m_info.flags & SND_FLAG_STREAMING) && !Audible(this))
            return false;
    }
    // This sound is in the queue itself. The top makes room only if it is strictly less important:
    // a UI sound (3) ousts an effect (1), but an effect does not oust another. If this sound is
    // the top, the values are equal, so it is refused and does not destroy itself.
    if (state.voices.Count() > SND_VOICE_QUEUE_MAX) {
        CSoundImp* top = state.voices.Top();
        if (Importance(top->m_info.flags) >= Importance(m_info.flags))
            return false;
        SndSoundDestroy(top);
    }
    if (m_category->GetNumPlaying() >= m_category->GetLimit())
        return false;
    // A stream already got its buffer in StartStream.
    if (!(m_info.flags & SND_FLAG_STREAMING)) {
        ASSERT(!m_buffer);
        m_buffer = m_entry->CreateInstanceBuffer();
    }
    // A stream that made no buffer has nothing to play.
    if (!m_buffer)
        return false;
    // Set together with AddPlaying, so that SndSoundDestroy takes back exactly one count.
    m_info.flags |= SND_FLAG_COUNTED;
    m_category->AddPlaying();
    // A loop does not end by itself, so there is nothing to watch for.
    if (!(m_info.flags & SND_FLAG_LOOPING))
        state.check.LinkTail(this);
    m_info.effectiveVolume = ComputeVolume();  // the device takes it in PlaySound
    if (m_info.flags & SND_FLAG_3D) {
        UpdateEnvironment(this);
        SndMarkCommitDue();
    }
    device->PlaySound(m_info, m_entry->GetFormat(), m_buffer);
    return true;
}

// Meant to be called until it returns true. The first call only creates the task and later ones
// poll it. True means the task is done, not that there is a buffer: after a failure the entry is
// marked unusable, and Start then refuses the sound.
bool CSoundImp::StartStream() {
    if (!m_task) {
        ASSERT(!(m_info.flags & SND_FLAG_STREAMING));
        m_task = m_entry->CreateStreamTask();
        m_info.flags |= SND_FLAG_STREAMING;
        return false;
    }
    HSndBuffer buffer = nullptr;
    if (!m_entry->PollStreamTask(&m_task, &buffer))
        return false;
    if (!buffer) {
        m_entry->MarkUnusable();
        return true;
    }
    m_buffer = buffer;
    m_entry->AddStreamBytes();
    ++State().streaming;
    return true;
}

void CSoundImp::StartScript(HSndScriptCode code) {
    ASSERT(!m_buffer);
    ASSERT(!m_context);
    SoundState& state = State();
    m_context = SndScriptContextCreate(code, m_info.position, m_info.range, m_info.flags);
    // A script sound makes no output itself, so it gives up its place and cannot be ousted as a
    // voice.
    if (m_voiceNode.IsLinked())
        state.voices.Remove(this);
    // Due now, so the next script pass runs it. The priority is set before Add, which orders by
    // it.
    m_scriptNode.m_priority = SndGetTime();
    state.scripts.Add(this);
}

// A loop without a voice and a script have no buffer to ask, yet both still exist.
bool CSoundImp::IsAlive() {
    if (m_voiceLost || m_context)
        return true;
    return m_buffer && SndCurrentDevice()->IsPlaying(m_buffer);
}

HSound SndCreateSound(const char16_t* name, const SndInfo& info) {
    ASSERTMSG(name, "filename");
    CSoundHandle* object = nullptr;
    HSound handle = nullptr;
    if (info.flags & SND_FLAG_NO_HANDLE) {
        // Without a handle nobody could end a loop.
        ASSERTMSG((info.flags & SND_FLAG_LOOPING) == 0, "(info.flags & SND_FLAG_LOOPING) == 0");
    } else {
        object = new CSoundHandle;
        handle = HandleCreate(object, "HSound", HANDLE_KEY, nullptr, nullptr);
    }
    // The caller still gets a handle it can use and close; it reads as not playing.
    if (SndIsOff())
        return handle;
    // The cache copies what it needs; adjust the flags on a copy of the description.
    SndInfo adjusted;
    SndInfoCopy(&adjusted, info);
    if (info.flags & SND_FLAG_NO_HANDLE)
        adjusted.flags |= SND_FLAG_UNOWNED;
    // Range 0 means no range of its own, so Audible applies the plain distance limit.
    if (info.range == 0.0f)
        adjusted.flags &= ~SND_FLAG_RANGED;
    // Pan and 3D placement exclude each other, and pan wins.
    if (adjusted.flags & SND_FLAG_PAN)
        adjusted.flags &= ~SND_FLAG_3D;
    SndCacheRequest(name, object, adjusted.flags, adjusted);
    return handle;
}

HSound SndPlay(const char16_t* name, uint32_t flags) {
    ASSERTMSG(!(flags & PLAY_NOT_ALLOWED), "! (flags & NOT_ALLOWED)");
    SndInfo info;
    info.flags = flags;
    return SndCreateSound(name, info);
}

HSound SndPlay3d(const char16_t* name, uint32_t flags, const Coord3f& position, float range) {
    ASSERTMSG(!(flags & PLAY_3D_NOT_ALLOWED), "! (flags & NOT_ALLOWED)");
    SndInfo info;
    // SndCreateSound takes the ranged flag away again when range is 0.
    info.flags = flags | SND_FLAG_3D | SND_FLAG_RANGED;
    info.range = range;
    info.position = position;
    return SndCreateSound(name, info);
}

void SndStop(HSound handle, uint32_t fadeMs) {
    CSoundImp* sound = SoundOf(handle);
    if (!sound)
        return;
    // The script's sounds get their fade here; SndSoundDestroy alone would close their handles and
    // let one-shots play on.
    if (sound->m_context)
        SndScriptStop(sound->m_context, fadeMs);
    // Has to be asked for while the sound still has its buffer. The handle reads as not playing
    // right after this call, whatever the fade time.
    if (fadeMs && sound->m_buffer)
        SndThreadFadeOut(sound->m_buffer, fadeMs, sound->m_info.effectiveVolume);
    SndSoundDestroy(sound);
}

void SndStopAll(uint32_t fadeMs) {
    SoundState& state = State();
    if (fadeMs) {
        // Only fades are started here and nothing leaves the queue, so walking by index holds;
        // SndSoundShutdown destroys the sounds afterwards.
        for (uint32_t i = 0; i < state.voices.Count(); ++i) {
            CSoundImp* sound = state.voices.At(i);
            if (sound->m_buffer && !sound->m_voiceLost)
                SndThreadFadeOut(sound->m_buffer, fadeMs, sound->m_info.effectiveVolume);
        }
    }
    SndMusicStopAll();
    SndSoundShutdown();
    SndMusicDestroyAll();
}

// True for as long as the sound exists, which includes a loop without a voice and a script that is
// waiting.
bool SndIsPlaying(HSound handle) {
    return SoundOf(handle) != nullptr;
}

void SndSetSoundVolume(HSound handle, float volume) {
    CSoundImp* sound = SoundOf(handle);
    ASSERT(volume >= SND_MIN_VOLUME);
    ASSERT(volume <= SND_MAX_VOLUME);
    if (!sound)
        return;
    sound->m_info.volume = SndVolumeToMillibels(volume);
    sound->UpdateVolume();
    // The sounds of a script are separate sounds, so the volume has to be passed on to them.
    if (sound->m_context)
        SndScriptSetVolume(sound->m_context, volume);
}

bool SndSetPosition(HSound handle, const Coord3f& position) {
    CSoundImp* sound = SoundOf(handle);
    if (!sound)
        return false;
    // False is kept for a sound that is gone; one that may not move ignores the call and returns
    // true.
    if (!(sound->m_info.flags & SND_FLAG_MOVING))
        return true;
    // Measured from the last position taken over, so small moves add up until they pass the
    // threshold together.
    if (DistanceSq(position, sound->m_info.position) < SndGetLiveSettings().moveThresholdSq)
        return true;
    sound->m_info.position = position;
    SndMarkCommitDue();
    if (sound->m_buffer)
        SndCurrentDevice()->Set3dPosition(sound->m_buffer, position);
    if (sound->m_context)
        SndScriptSetPosition(sound->m_context, position);
    return true;
}

void SndSetScriptValue(HSound handle, uint32_t key, int32_t value) {
    CSoundImp* sound = SoundOf(handle);
    // Until StartScript has made the context there is no place for the value, and it is dropped.
    if (sound && sound->m_context)
        SndScriptSetValue(sound->m_context, key, value);
}

// Afterwards the handle reads as not playing, and closing it leaves even a loop or a script
// running.
void SndDetach(HSound handle) {
    ASSERT(handle);
    auto* object = static_cast<CSoundHandle*>(HandleGetObject(handle, HANDLE_KEY));
    if (CSoundImp* sound = object->m_sound) {
        sound->m_handle = nullptr;
        object->m_sound = nullptr;
    }
}

float SndGetLevel(HSound handle) {
    CSoundImp* sound = SoundOf(handle);
    if (!sound)
        return 0.0f;
    if (sound->m_context)
        return SndScriptGetLevel(sound->m_context);
    return sound->m_entry->GetLevel();
}

// Destroys ended sounds from the head up to the first live one, which goes to the tail. If A and B
// have ended and C and D live, one call removes A and B and moves C behind D, and the next call
// looks at D. Each call thus tests at most one live sound.
void SndSoundReap() {
    SoundState& state = State();
    uint32_t now = SndGetTime();
    while (CSoundImp* sound = state.check.Head()) {
        // A timed sound is judged by its limit alone: started at 5000 with a limit of 2000, it
        // ends at 7000, whether its buffer still plays or not. The unsigned difference also holds
        // when the clock wraps.
        bool alive = (sound->m_info.flags & SND_FLAG_TIMED) ? now - sound->m_startTime < sound->m_info.timeLimit
                                                             : sound->IsAlive();
        if (!alive) {
            SndSoundDestroy(sound);
            continue;
        }
        state.check.LinkTail(sound);
        break;
    }
}

void SndSoundRunScripts() {
    SoundState& state = State();
    uint32_t now = SndGetTime();
    // Scripts started by this pass's scripts are due now too: they wait for the next
    // pass, so a script that plays itself cannot hold the update in a loop.
    uint32_t runs = state.scripts.Count();
    while (CSoundImp* sound = state.scripts.Top()) {
        if (!runs--)
            break;
        // The signed difference survives a wrap of the clock: due at 0x10 with now at 0xFFFFFFF0
        // gives 32, so the script is not due yet.
        if (static_cast<int32_t>(sound->m_scriptNode.m_priority - now) > 0)
            break;
        uint32_t delay = SndScriptRun(sound->m_context);
        // Taken before the delay is looked at, because a script that signals and ends is destroyed
        // just below.
        if (SndScriptTakeSignal(sound->m_context))
            SndEnvAddSource(sound);
        if (!delay) {
            SndSoundDestroy(sound);
            continue;
        }
        // Counted from this pass's time, so a late run is not made up for. As delay is at least 1,
        // the script is not due again in this pass.
        state.scripts.Update(sound, now + delay);
    }
}

// Shares out voices among the 3D loops anew: in each category the nearest audible ones up to its
// limit have one, and the others give theirs up.
void SndSoundAllocate3d() {
    SoundState& state = State();
    CSndDevice* device = SndCurrentDevice();
    state.candidates.Grow(0, 0);
    for (CSoundImp* sound = state.loops.Head(); sound; sound = state.loops.Next(sound)) {
        if (Audible(sound))
            state.candidates.Append(sound);
        else if (!sound->m_context && !sound->m_voiceLost)
            LoseVoice(sound);
    }
    // Sorting by category first puts each category into one run, which the counting below relies
    // on. A stable sort keeps loops at equal distance in list order, so they do not trade voices
    // from pass to pass.
    std::stable_sort(state.candidates.begin(), state.candidates.end(), [](CSoundImp* a, CSoundImp* b) {
        if (a->m_info.category != b->m_info.category)
            return a->m_info.category < b->m_info.category;
        return a->m_distSq < b->m_distSq;
    });
    int32_t count = 0;
    uint32_t key = 0;
    for (uint32_t i = 0; i < state.candidates.Count(); ++i) {
        CSoundImp* sound = state.candidates[i];
        if (i == 0 || sound->m_info.category != key) {
            key = sound->m_info.category;
            count = 0;
        }
        // With a limit of 2 and three loops of one category, the two nearest get or keep a voice
        // and the third loses it. Only loops are counted here, not the category's GetNumPlaying.
        if (count < sound->m_category->GetLimit()) {
            ++count;
            // A script takes a place in the count but needs no voice, and a loop that already has
            // one just keeps it.
            if (sound->m_context || !sound->m_voiceLost)
                continue;
            sound->m_voiceLost = false;
            state.voices.Add(sound);
            if (!sound->m_buffer) {
                sound->m_buffer = sound->m_entry->CreateInstanceBuffer();
                if (sound->m_buffer) {
                    sound->m_info.effectiveVolume = sound->ComputeVolume();
                    UpdateEnvironment(sound);
                    SndMarkCommitDue();
                    device->PlaySound(sound->m_info, sound->m_entry->GetFormat(), sound->m_buffer);
                }
            }
        } else if (!sound->m_context && !sound->m_voiceLost) {
            LoseVoice(sound);
        }
    }
}

void SndSoundStepActive() {
    SoundState& state = State();
    CSndDevice* device = SndCurrentDevice();
    uint32_t now = SndGetTime();
    uint32_t step = SndGetLiveSettings().typeStepMs;
    CSoundImp* next;
    for (CSoundImp* sound = state.active.Head(); sound; sound = next) {
        // Fetched beforehand, since the sound may leave the list below.
        next = state.active.Next(sound);
        SndInfo& info = sound->m_info;
        // Without a buffer m_envelopeTime stands still, so the first step after the sound gets one
        // covers the whole time since the last.
        if ((info.flags & ENVELOPE_FLAGS) && sound->m_buffer && now - sound->m_envelopeTime >= step) {
            uint32_t elapsed = now - sound->m_envelopeTime;
            sound->m_envelopeTime = now;
            if (info.flags & SND_FLAG_VOLUME_ENVELOPE) {
                int32_t value = SndEnvelopeAdvance(&info.volumeEnvelope, elapsed);
                if (value != info.envelopeVolume) {
                    info.envelopeVolume = value;
                    sound->UpdateVolume();
                }
                if (AtLastKey(info.volumeEnvelope))
                    info.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
            }
            if (info.flags & SND_FLAG_FREQUENCY_ENVELOPE) {
                float value = SndEnvelopeAdvance(&info.frequencyEnvelope, elapsed);
                if (value != info.frequency) {
                    info.frequency = value;
                    // The value is a factor on the sample rate: 0.5 at 44100 sets 22050.
                    device->SetFrequency(sound->m_buffer, MathTruncSaturate<uint32_t>(
                                                              value * sound->m_entry->GetFormat()->samplesPerSec));
                }
                if (AtLastKey(info.frequencyEnvelope))
                    info.flags &= ~SND_FLAG_FREQUENCY_ENVELOPE;
            }
            if (info.flags & SND_FLAG_PAN_ENVELOPE) {
                float value = SndEnvelopeAdvance(&info.panEnvelope, elapsed);
                if (value != info.pan) {
                    info.pan = value;
                    device->SetPan(sound->m_buffer, value);
                }
                if (AtLastKey(info.panEnvelope))
                    info.flags &= ~SND_FLAG_PAN_ENVELOPE;
            }
            // With no envelope and no filter left there is nothing more to step.
            if (!(info.flags & (ENVELOPE_FLAGS | SND_FLAG_FILTER))) {
                state.active.UnlinkNode(sound);
                continue;
            }
        }
        if ((info.flags & SND_FLAG_FILTER) && sound->IsAlive()) {
            uint32_t ms = now - sound->m_filterTime;
            // At least 1 ms, even if the clock has not moved since the last pass.
            sound->m_entry->StepFilter(ms ? ms : 1);
            sound->m_filterTime = now;
        }
    }
}

void SndSoundUpdateEnvironments() {
    SoundState& state = State();
    SndOcclusionUpdate();
    for (uint32_t i = 0; i < state.voices.Count(); ++i)
        UpdateEnvironment(state.voices.At(i));
}

// The volume depends on whether the program is active, so it is computed again for each queued
// voice.
void SndSoundOnActive() {
    SoundState& state = State();
    for (uint32_t i = 0; i < state.voices.Count(); ++i)
        state.voices.At(i)->UpdateVolume();
}

void SndSoundReinitialize() {
    SoundState& state = State();
    // Scripts stay queued and start from the beginning at their next due time; the reset also
    // closes the handles of their sounds.
    for (uint32_t i = 0; i < state.scripts.Count(); ++i)
        SndScriptReset(state.scripts.At(i)->m_context);
    // Each destroy takes its sound out of the queue, which is what ends these loops.
    while (CSoundImp* sound = state.voices.Top())
        SndSoundDestroy(sound);
    // Loops without a voice are not in the voice queue and have to be found here.
    while (CSoundImp* sound = state.loops.Head())
        SndSoundDestroy(sound);
}

void SndSoundShutdown() {
    SoundState& state = State();
    // Script sounds have left the voice queue, so they need a pass of their own.
    while (CSoundImp* sound = state.scripts.Top())
        SndSoundDestroy(sound);
    while (CSoundImp* sound = state.voices.Top())
        SndSoundDestroy(sound);
    while (CSoundImp* sound = state.loops.Head())
        SndSoundDestroy(sound);
    state.voices.Clear();
    state.scripts.Clear();
    state.candidates.Grow(0, 0);
    // A sound in the check list stays in the voice queue until it is destroyed, so emptying that
    // queue empties this list too.
    ASSERTMSG(!state.check.Head(), "!s_checkSnd.Head()");
}

// Scripts and loops without a voice are not in this number, but sounds still without a buffer are.
uint32_t SndSoundCountQueued() {
    return State().voices.Count();
}

uint32_t SndSoundCountStreams() {
    return State().streaming;
}

uint32_t SndSoundCountScripts() {
    return State().scripts.Count();
}

uint32_t SndSoundCountLive() {
    return State().live;
}
