/*
 * Attaches child sounds to a parent, strings them into a sequence and keeps the parent's time
 * markers. Markers sit in a list sorted by frame between two sentinels that the first insertion
 * creates; a child from a shared list reads its parent's markers, filtered by its own index.
 * Setting a sequence sums the children's lengths into the parent's length and loop, and replacing
 * a child later carries its new length into the sequence entries and the voices already playing
 * the parent. Those changes run under the stream lock, the DSP graph lock or both, depending on
 * the kind of sound.
 */
#include "External/Src/Mixr/src/SoundSubSound.h"

#include "Base/Rtl/RtlMath.h"
#include "External/Src/Mixr/src/SoundAsync.h"
#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundChannelReal.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundStream.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cstring>

namespace {

// Includes the terminator, so a stored name holds at most 255 bytes.
constexpr uint32_t kNameBytes = 256;

// Relies on the PCM formats having consecutive values from PCM8 to PCMFLOAT.
bool IsPcm(int32_t format) { return format >= SOUND_FORMAT_PCM8 && format <= SOUND_FORMAT_PCMFLOAT; }

// The list that holds a sound's markers, and the sub-sound whose markers it sees
// (-1: all of them). Children of a codec-supplied list share their parent's.
SoundClip* MarkerOwner(SoundClip* sound, int32_t* only) {
    if (sound->m_subSoundsShared && sound->m_parent) {
        *only = sound->m_indexInParent;
        return sound->m_parent;
    }
    *only = -1;
    return sound;
}

SoundMarker* NewMarker(bool named) {
    // The name buffer lies directly behind the struct in the same block, so one free releases both
    // and the name pointer must never be freed by itself.
    const uint32_t size = sizeof(SoundMarker) + (named ? kNameBytes : 0);
    void* block = SOUND_ALLOC_ZERO(size);
    if (!block)
        return nullptr;
    auto* marker = new (block) SoundMarker;
    // List walks get from a node back to its marker through this pointer.
    marker->link.owner = marker;
    if (named)
        marker->name = reinterpret_cast<char*>(marker + 1);
    return marker;
}

void FreeMarker(SoundMarker* marker) {
    // The node must leave the list before its memory goes, or its neighbours would point into a
    // freed block.
    marker->link.Remove();
    marker->~SoundMarker();
    SOUND_FREE(marker);
}

// Units other than PCM and MS are treated as bytes, so the caller has to check KnownUnit first. At
// 44100 Hz, 500 ms become 22050 frames; computing in double keeps the product from wrapping at 32
// bits.
uint32_t ToFrames(const SoundClip* sound, uint32_t value, uint32_t unit) {
    if (unit == SOUND_TIMEUNIT_PCM)
        return value;
    if (unit == SOUND_TIMEUNIT_MS)
        return MathTruncSaturate<uint32_t>(static_cast<double>(value) * sound->m_defaultFrequency * 0.001);
    uint32_t frames = 0;
    SoundBytesToSamples(value, &frames, static_cast<uint32_t>(std::max(sound->m_channels, 1)), sound->m_format);
    return frames;
}

bool KnownUnit(uint32_t unit) {
    return unit == SOUND_TIMEUNIT_MS || unit == SOUND_TIMEUNIT_PCM || unit == SOUND_TIMEUNIT_PCMBYTES;
}

// A child's length: codec-supplied children ask the codec for their entry.
uint32_t ChildLength(const SoundClip* parent, const SoundClip* child, int32_t index) {
    if (!child)
        return 0;
    if (parent->m_subSoundsShared && parent->m_codec && parent->m_codec->m_description.getWaveFormat) {
        SoundCodecWaveFormat format = {};
        // A codec that cannot describe the entry is no error here: the child's own length is used
        // instead.
        if (parent->m_codec->m_description.getWaveFormat(&parent->m_codec->m_state, index, &format) == SOUND_OK)
            return format.lengthPcm;
    }
    return child->m_length;
}

// Holds the stream lock for a scope, so early returns release it too. With take false or a null
// system, both ends do nothing. Copying is barred because a copy would unlock a second time.
class StreamLock {
public:
    StreamLock(SoundSystem* system, bool take) : m_system(take ? system : nullptr) {
        if (m_system)
            SoundStreamLock(m_system, 2);
    }
    ~StreamLock() {
        if (m_system)
            SoundStreamUnlock(m_system, 2);
    }
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;

private:
    SoundSystem* m_system;
};

bool StreamThreadWorksOn(const SoundClip* sound) {
    return sound->IsStream() && (sound->m_state & SOUND_STREAM_ATTACHED) && !(sound->m_state & SOUND_STREAM_END);
}

}  // namespace

void SoundClipFreeMarkers(SoundClip* sound) {
    if (!sound->m_markerHead)
        return;
    SoundListNode* end = &sound->m_markerTail->link;
    for (SoundListNode* n = sound->m_markerHead->link.next; n != end && n != &sound->m_markerHead->link;) {
        // The successor is read before the node is freed. The sentinels go last because the loop
        // still compares against them, and nulling the pointers afterwards lets a later AddMarker
        // build a new list.
        SoundListNode* next = n->next;
        FreeMarker(static_cast<SoundMarker*>(n->owner));
        n = next;
    }
    FreeMarker(sound->m_markerTail);
    FreeMarker(sound->m_markerHead);
    sound->m_markerHead = sound->m_markerTail = nullptr;
    sound->m_markerCount = 0;
}

SoundResult SoundClip::GetNumMarkers(int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    int32_t only = -1;
    SoundClip* owner = MarkerOwner(this, &only);
    // Without a filter the stored count is the answer. With one, the list has to be walked, and a
    // missing list counts as 0.
    if (only < 0 || !owner->m_markerHead) {
        *count = only < 0 ? owner->m_markerCount : 0;
        return SOUND_OK;
    }
    int32_t n = 0;
    for (SoundListNode* at = owner->m_markerHead->link.next; at != &owner->m_markerTail->link; at = at->next)
        if (static_cast<SoundMarker*>(at->owner)->subSound == only)
            ++n;
    *count = n;
    return SOUND_OK;
}

SoundResult SoundClip::GetMarker(int32_t index, SoundMarker** marker) {
    if (!marker)
        return SOUND_ERR_INVALID_PARAM;
    *marker = nullptr;
    int32_t count = 0;
    // This count also protects the walk below: it relies on m_markerCount being 0 while no list
    // exists, so that each index is refused before the head is read.
    GetNumMarkers(&count);
    if (index < 0 || index >= count)
        return SOUND_ERR_INVALID_PARAM;
    int32_t only = -1;
    SoundClip* owner = MarkerOwner(this, &only);
    int32_t seen = 0;
    for (SoundListNode* at = owner->m_markerHead->link.next; at != &owner->m_markerTail->link; at = at->next) {
        auto* m = static_cast<SoundMarker*>(at->owner);
        if (only >= 0 && m->subSound != only)
            continue;
        // The index counts just the markers that pass the filter. With markers of sub-sounds 0, 1,
        // 1 in the list, index 1 asked through child 1 gives the third one.
        if (seen++ == index) {
            *marker = m;
            return SOUND_OK;
        }
    }
    return SOUND_ERR_INVALID_PARAM;
}

SoundResult SoundClip::GetMarkerInfo(SoundMarker* marker, char* name, int32_t size, uint32_t* offset, uint32_t unit) {
    if (!marker || (!name && !offset))
        return SOUND_ERR_INVALID_PARAM;
    if (name && size > 0) {
        const uint32_t bytes = std::min<uint32_t>(static_cast<uint32_t>(size), kNameBytes);
        const char* text = marker->name ? marker->name : "";
        // One byte is kept for the terminator: size 4 turns "start" into "sta". A size of 0 or
        // less never gets here, so bytes - 1 cannot wrap.
        const size_t n = std::min<size_t>(strnlen(text, kNameBytes - 1), bytes - 1);
        memcpy(name, text, n);
        name[n] = '\0';
    }
    if (offset) {
        if (unit == SOUND_TIMEUNIT_PCM) {
            *offset = marker->offset;
        } else if (unit == SOUND_TIMEUNIT_PCMBYTES) {
            SoundSamplesToBytes(marker->offset, offset, static_cast<uint32_t>(std::max(m_channels, 1)), m_format);
        } else if (unit == SOUND_TIMEUNIT_MS) {
            // The multiplication is done in 64 bits because offset * 1000 exceeds 32 bits after
            // about 4.29 million frames, some 97 seconds at 44100 Hz. A frequency of 0 yields 0
            // instead of a division by zero.
            const uint64_t frequency = MathTruncSaturate<uint32_t>(m_defaultFrequency);
            *offset = frequency ? static_cast<uint32_t>(static_cast<uint64_t>(marker->offset) * 1000 / frequency) : 0;
        } else {
            return SOUND_ERR_INVALID_PARAM;
        }
    }
    return SOUND_OK;
}

SoundResult SoundClip::AddMarker(uint32_t offset, uint32_t unit, const char* name, SoundMarker** out, int32_t subSound,
                                 bool renumber) {
    if (out)
        *out = nullptr;
    if (!KnownUnit(unit))
        return SOUND_ERR_INVALID_PARAM;
    // The sentinels are made on first use. If either allocation fails the other is freed, so both
    // pointers are set or both are null; the other methods count on that when they test the head
    // alone.
    if (!m_markerHead) {
        m_markerHead = NewMarker(false);
        m_markerTail = NewMarker(false);
        if (!m_markerHead || !m_markerTail) {
            if (m_markerHead)
                FreeMarker(m_markerHead);
            if (m_markerTail)
                FreeMarker(m_markerTail);
            m_markerHead = m_markerTail = nullptr;
            return SOUND_ERR_MEMORY;
        }
        // The insertion loop recognises the tail by address, so a marker whose own key is
        // 0xFFFFFFFF still lands in front of it.
        m_markerTail->offset = m_markerTail->key = 0xFFFFFFFF;
        m_markerTail->link.AddAfter(&m_markerHead->link);
    }
    SoundMarker* marker = NewMarker(name != nullptr);
    if (!marker)
        return SOUND_ERR_MEMORY;
    marker->offset = marker->key = ToFrames(this, offset, unit);
    if (name) {
        const size_t n = strnlen(name, kNameBytes - 1);
        memcpy(marker->name, name, n);
        marker->name[n] = '\0';
    }
    SoundListNode* at = m_markerHead->link.next;
    // Equal keys are stepped over: with keys 100 and 200 in the list, another 100 goes between
    // them.
    while (at != &m_markerTail->link && static_cast<SoundMarker*>(at->owner)->key <= marker->key)
        at = at->next;
    marker->link.AddBefore(at);
    marker->subSound = subSound;
    ++m_markerCount;
    // Renumbering walks the whole list. When it is skipped, the new marker keeps ordinal 0 and the
    // others keep their old values until a later call renumbers.
    if (renumber) {
        int32_t ordinal = 0;
        for (SoundListNode* n = m_markerHead->link.next; n != &m_markerTail->link; n = n->next)
            static_cast<SoundMarker*>(n->owner)->ordinal = ordinal++;
    }
    if (out)
        *out = marker;
    return SOUND_OK;
}

// The marker must be in this sound's own list, since this sound's count is lowered; one that a
// child sees through its parent has to be deleted on the parent. Sentinels are refused because the
// walks depend on them. The remaining ordinals are not closed up.
SoundResult SoundClip::DeleteMarker(SoundMarker* marker) {
    if (!marker || marker == m_markerHead || marker == m_markerTail)
        return SOUND_ERR_INVALID_PARAM;
    FreeMarker(marker);
    --m_markerCount;
    return SOUND_OK;
}

SoundResult SoundClip::GetSubSound(int32_t index, SoundClip** subSound) {
    if (!subSound)
        return SOUND_ERR_INVALID_PARAM;
    *subSound = nullptr;
    if (index < 0 || index >= m_subSoundCount || !m_subSounds)
        return SOUND_ERR_INVALID_PARAM;
    // A slot may be empty; the call then succeeds and hands back null.
    SoundClip* child = m_subSounds[index];
    if (child && child->IsStream() && (m_mode & SOUND_MODE_NONBLOCKING)) {
        // A non-blocking stream switches sub-sounds on the loader thread: here the index
        // is recorded, what plays the stream stopped and the switch queued.
        auto* stream = static_cast<SoundStream*>(child);
        // One switch at a time: while the previous one is pending, a further request is refused.
        if (stream->m_loadState == SOUND_OPENSTATE_SEEKING)
            return SOUND_ERR_NOT_READY;
        const int32_t current = IsStream() ? static_cast<SoundStream*>(this)->m_subSoundIndex : stream->m_subSoundIndex;
        // Nothing needs switching if the stream already stands at the start of the wanted
        // sub-sound. A read position other than 0 still takes the long way, which brings it back
        // to the beginning.
        if (index == current && stream->m_subSoundIndex == index && stream->m_readPosition == 0) {
            *subSound = child;
            return SOUND_OK;
        }
        auto* record = static_cast<SoundAsyncRecord*>(stream->m_asyncRecord);
        if (!record)
            return SOUND_ERR_NOT_READY;
        if (IsStream())
            static_cast<SoundStream*>(this)->m_subSoundIndex = index;
        SoundResult result = stream->SeekSubSound(index);
        if (result != SOUND_OK)
            return result;
        // Both states are set before the record is queued. Set afterwards, they could overwrite
        // what the loader thread had already reported.
        stream->m_loadState = SOUND_OPENSTATE_SEEKING;
        m_loadState = SOUND_OPENSTATE_SEEKING;
        if ((result = SoundAsyncGetLoader(record)) != SOUND_OK)
            return result;
        if ((result = SoundAsyncQueue(record, stream)) != SOUND_OK)
            return result;
        *subSound = child;
        return SOUND_OK;
    }
    // Shared stream children are moved to their entry right here, within the call. If the seek
    // fails, the caller is left with null.
    if (child && child->m_subSoundsShared && child->IsStream()) {
        auto* stream = static_cast<SoundStream*>(child);
        if (IsStream())
            static_cast<SoundStream*>(this)->m_subSoundIndex = index;
        SoundResult result = stream->SeekSubSound(index);
        if (result != SOUND_OK)
            return result;
    }
    *subSound = child;
    return SOUND_OK;
}

SoundResult SoundClip::SetSubSound(int32_t index, SoundClip* child) {
    if (index < 0 || index >= m_subSoundCount || !m_subSounds)
        return SOUND_ERR_INVALID_PARAM;
    // This also refuses the child already in the slot; it has to be detached by passing null
    // first.
    if (child && child->m_parent)
        return SOUND_ERR_SUBSOUND_OWNED;
    if (m_subSoundsShared)
        return SOUND_ERR_SUBSOUND_PARENT;
    // Entries of a sequence play back to back as one sound, so kind, format and channel count must
    // match the parent. Without a sequence these are not compared.
    if (child && m_sequence) {
        if (child->IsStream() != IsStream() ||
            (child->m_mode & SOUND_MODE_COMPRESSED_SAMPLE) != (m_mode & SOUND_MODE_COMPRESSED_SAMPLE))
            return SOUND_ERR_SUBSOUND_MODE;
        if (child->m_format != m_format || child->m_channels != m_channels)
            return SOUND_ERR_FORMAT;
        if (!(child->m_mode & SOUND_MODE_SOFTWARE) && !child->IsStream())
            return SOUND_ERR_NEEDS_SOFTWARE;
    }
    // The stream lock is taken before the graph lock and, being a scope object, released after it.
    // The graph lock is left by hand at the end, so no return may be added in between.
    StreamLock streamLock(m_system, m_system && StreamThreadWorksOn(this));
    const bool software = (m_mode & SOUND_MODE_SOFTWARE) && m_system && m_system->m_dspGraphCrit;
    if (software)
        SoundCritEnter(m_system->m_dspGraphCrit);
    SoundClip* old = m_subSounds[index];
    // An empty slot, old or new, counts as 0 frames.
    const uint32_t oldLength = ChildLength(this, old, index);
    const uint32_t newLength = ChildLength(this, child, index);
    // A sample child can consist of several member samples. Each takes over the parent's codec
    // and, if a child is being replaced, that child's m_subSoundOwner.
    if (child && !child->IsStream()) {
        auto* set = static_cast<SoundSample*>(child);
        for (int32_t k = 0; k < set->m_memberCount; ++k) {
            if (SoundSample* member = set->m_members[k]) {
                member->m_codec = m_codec;
                if (old)
                    member->m_subSoundOwner = old->m_subSoundOwner;
            }
        }
    }
    if (old) {
        // The old child is detached, not freed. For a non-stream parent it loses its codec pointer
        // if that was the parent's codec; a different codec stays with it.
        old->m_parent = nullptr;
        if (!IsStream() && old->m_codec == m_codec)
            old->m_codec = nullptr;
        --m_subSoundsInUse;
    }
    m_subSounds[index] = child;
    if (child) {
        ++m_subSoundsInUse;
        child->m_parent = this;
        child->m_indexInParent = index;
    }
    // Signed because a replacement may be shorter: 44100 frames in place of 48000 give -3900.
    const int64_t difference = static_cast<int64_t>(newLength) - static_cast<int64_t>(oldLength);
    if (m_sequence) {
        m_length = static_cast<uint32_t>(static_cast<int64_t>(m_length) + difference);
        for (int32_t e = 0; e < m_sequenceCount; ++e)
            if (m_sequence[e].subSound == index)
                m_sequence[e].length = newLength;
        m_loopStart = 0;
        m_loopLength = m_length;
    }
    // Playing voices hold their own copies of length and loop, so these are updated while the
    // graph lock still keeps the mixer out.
    if (software && IsPcm(m_format) && m_system->m_channel) {
        for (int32_t c = 0; c < m_system->m_numChannels; ++c) {
            SoundChannel& channel = m_system->m_channel[c];
            for (int32_t r = 0; r < channel.m_realCount && r < SOUND_CHANNEL_MAX_REALS; ++r) {
                SoundChannelReal* real = channel.m_reals[r];
                if (!real || real->m_sound != this)
                    continue;
                real->m_loopStart = 0;
                real->m_loopLength = m_length;
                real->m_length = m_length;
                // The entries before the playing one that changed move what follows.
                int64_t shift = 0;
                // Keeps a voice at the same place within its entry. With the sequence 0, 1, 0, 2,
                // a voice on entry 3 and sub-sound 0 shortened by 100 frames, two earlier entries
                // changed, so the position moves by -200, but not below 0.
                for (int32_t e = 0; m_sequence && e < real->m_subSound && e < m_sequenceCount; ++e)
                    if (m_sequence[e].subSound == index)
                        shift += difference;
                real->m_position = static_cast<uint32_t>(std::max<int64_t>(0, real->m_position + shift));
            }
        }
    }
    if (IsStream() && child)
        m_state |= SOUND_STREAM_REFILLED;
    if (software)
        SoundCritLeave(m_system->m_dspGraphCrit);
    return SOUND_OK;
}

// Null indices with a positive count mean 0, 1, 2 and so on in slot order. Null with a count of 0
// removes the sequence and leaves the length at 0.
SoundResult SoundClip::SetSubSoundSequence(const int32_t* indices, int32_t count) {
    if (!m_subSounds || m_subSoundCount == 0 || (indices && count == 0) || count < 0)
        return SOUND_ERR_INVALID_PARAM;
    if (!(m_mode & SOUND_MODE_SOFTWARE) && !IsStream())
        return SOUND_ERR_NEEDS_SOFTWARE;
    StreamLock streamLock(m_system, m_system != nullptr);
    bool first = true;
    for (int32_t e = 0; e < count; ++e) {
        const int32_t index = indices ? indices[e] : e;
        if (index < 0 || index >= m_subSoundCount)
            return SOUND_ERR_INVALID_PARAM;
        SoundClip* child = m_subSounds[index];
        // Empty slots are accepted and add 0 frames until a child is attached.
        if (!child)
            continue;
        if (child->IsStream() != IsStream() ||
            (child->m_mode & SOUND_MODE_COMPRESSED_SAMPLE) != (m_mode & SOUND_MODE_COMPRESSED_SAMPLE))
            return SOUND_ERR_SUBSOUND_MODE;
        // A non-stream parent takes its format and channel count from the first child present, and
        // the later ones must match it. A stream parent compares against its own.
        if (!IsStream() && first) {
            m_format = child->m_format;
            m_channels = child->m_channels;
        }
        first = false;
        if (child->m_format != m_format || child->m_channels != m_channels)
            return SOUND_ERR_FORMAT;
        if (!(child->m_mode & SOUND_MODE_SOFTWARE) && !child->IsStream())
            return SOUND_ERR_NEEDS_SOFTWARE;
    }
    // The previous sequence is dropped after every entry has been checked, so a refused argument
    // leaves it in place. A failed allocation below leaves the sound with none.
    if (m_sequence)
        SOUND_FREE(m_sequence);
    m_sequence = nullptr;
    m_sequenceCount = 0;
    if (count > 0) {
        m_sequence = static_cast<SoundSequenceEntry*>(
            SOUND_ALLOC_ZERO(static_cast<uint32_t>(sizeof(SoundSequenceEntry) * count)));
        if (!m_sequence)
            return SOUND_ERR_MEMORY;
        m_sequenceCount = count;
    }
    uint64_t total = 0;
    // A sub-sound may appear more than once and counts each time: children of 1000 and 500 frames
    // played as 0, 1, 0 give 2500.
    for (int32_t e = 0; e < count; ++e) {
        const int32_t index = indices ? indices[e] : e;
        m_sequence[e].subSound = index;
        m_sequence[e].length = ChildLength(this, m_subSounds[index], index);
        total += m_sequence[e].length;
    }
    m_length = static_cast<uint32_t>(total);
    m_loopStart = 0;
    m_loopLength = m_length;
    if (IsStream()) {
        auto* stream = static_cast<SoundStream*>(this);
        // The stream's ring buffer sound has to decode with the codec of the entry that plays
        // first. If that slot is empty or the sequence was removed, the ring keeps the codec it
        // had.
        SoundClip* firstChild = count > 0 ? m_subSounds[m_sequence[0].subSound] : nullptr;
        if (stream->Ring() && firstChild)
            stream->Ring()->m_codec = firstChild->m_codec;
        m_state |= SOUND_STREAM_REFILLED;
    }
    return SOUND_OK;
}
