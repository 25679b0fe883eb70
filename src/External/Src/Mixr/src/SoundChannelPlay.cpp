// The system's side of play: which virtual channel a sound gets (a given one, a free
// one, or the least important one taken away), the sound group's audible limit, the
// voices behind the channel (the output's, the software output's, or one emulated voice
// when nothing else can be had) and the handle the caller keeps.
#include "External/Src/Mixr/src/SoundApi.h"
#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundChannelEmulated.h"
#include "External/Src/Mixr/src/SoundChannelReal.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundGroup.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundStream.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>

namespace {

constexpr int32_t SOUND_TYPE_REFUSED = 15;
constexpr int32_t GROUP_STEAL_LOWEST = 2;

// Turns a list node back into its channel. It holds only for lists whose node owners are
// SoundChannel objects, since the cast checks nothing.
SoundChannel* ChannelOf(SoundListNode* node) {
    return static_cast<SoundChannel*>(node->owner);
}

// Looks at the first voice only, so a channel without voices or without a sound counts as outside
// the group. The group may sit on the sound itself or on the sound that owns it as a sub-sound.
bool PlaysGroup(const SoundChannel* c, const SoundGroup* group) {
    const SoundChannelReal* first = c->m_reals[0];
    if (!first || !first->m_sound)
        return false;
    return first->m_sound->m_soundGroup == group || first->m_sound->m_subSoundOwner->m_soundGroup == group;
}

}  // namespace

// Index -2 asks for the channel named by *handle, -1 for whichever channel can be had, and 0 or
// more for that channel. The checks and the group limit come first, then SoundSystemGetFreeChannel
// supplies a channel with voices, PlaySound starts it, and the handle is written last.
SoundResult SoundSystemPlaySound(SoundSystem* s, int32_t index, SoundClip* sound, bool paused, uint32_t* handle) {
    if (SoundResult checked = SoundSystemCheckHandle(s); checked != SOUND_OK)
        return checked;
    // Reusing a channel by its handle needs the handle.
    if (index == -2 && !handle)
        return SOUND_ERR_INVALID_PARAM;
    // Zeroes the caller's handle on failure, so it does not go on holding the handle of an earlier
    // play.
    auto clear = [handle](SoundResult result) {
        if (handle)
            *handle = 0;
        return result;
    };
    SoundChannel* channel = nullptr;
    // A stale handle is not an error: channel stays null and SoundSystemGetFreeChannel then treats
    // -2 as -1. The handle has to be read here, before a failure path can zero it.
    if (index == -2 && SoundChannelFromHandle(*handle, &channel) != SOUND_OK)
        channel = nullptr;
    if (!sound)
        return clear(SOUND_ERR_INVALID_PARAM);
    if (sound->m_loadState != SOUND_OPENSTATE_READY)
        return clear(SOUND_ERR_NOT_READY);
    if (sound->m_soundType == SOUND_TYPE_REFUSED)
        return SOUND_ERR_FORMAT;
    bool silent = false;
    SoundGroup* group = sound->m_soundGroup;
    // A negative maxAudible means no limit. With maxAudible 3 and 3 sounds playing the limit is
    // already reached, so the new sound would be the fourth.
    if (group && group->maxAudible >= 0) {
        int32_t playing = 0;
        SoundResult result = SoundGroupGetNumPlaying(group, &playing);
        if (result != SOUND_OK)
            return result;
        if (playing >= group->maxAudible) {
            if (group->behaviour == 0)
                return SOUND_ERR_MAX_AUDIBLE;
            if (group->behaviour == SOUND_GROUP_BEHAVIOUR_MUTE) {
                silent = true;
            } else if (group->behaviour == GROUP_STEAL_LOWEST) {
                // Walks from the tail of the priority list, the end SoundSystemGetFreeChannel also
                // steals from, so the first match is the group's least important channel. Its
                // index replaces the caller's, which makes the call below stop and reuse exactly
                // that channel. Without a match the caller's index stands.
                for (SoundListNode* n = s->m_priorityList.prev; n != &s->m_priorityList; n = n->prev) {
                    if (PlaysGroup(ChannelOf(n), group)) {
                        index = ChannelOf(n)->m_index;
                        break;
                    }
                }
            }
        }
    }
    // Worked out before the call below, which overwrites channel. If the group limit has put
    // another index in place of -2, this is false and the stolen channel gets a new handle.
    const bool reused = index == -2 && channel && *handle != 0;
    SoundResult result = SoundSystemGetFreeChannel(s, index, sound, &channel);
    if (result != SOUND_OK)
        return clear(result);
    if ((result = channel->PlaySound(sound, paused, true, silent)) != SOUND_OK) {
        channel->StopEx(false, true, true, true, false, true, false, false);
        return clear(result);
    }
    channel->UpdatePriority();
    // A channel reused by handle gets the value saved at its last play, so the handle the caller
    // holds stays the same.
    if (reused)
        channel->m_handle = channel->m_lastHandle;
    else
        channel->m_handle =
            SoundChannelHandleMake(static_cast<uint32_t>(s->m_index), static_cast<uint32_t>(channel->m_index),
                                   SoundChannelNextGeneration(SoundChannelHandleGeneration(channel->m_handle)));
    channel->m_lastHandle = channel->m_handle;
    if (handle)
        *handle = channel->m_handle;
    return SOUND_OK;
}

// For index -2, *out is also an input: the channel to reuse, or null. On success the channel is
// linked as used and its m_reals are filled, but nothing plays yet.
SoundResult SoundSystemGetFreeChannel(SoundSystem* s, int32_t index, SoundClip* sound, SoundChannel** out) {
    if (!out || !sound)
        return SOUND_ERR_INVALID_PARAM;
    const uint32_t mode = sound->m_mode;
    // Earlier plays of such a sound are stopped before a channel is chosen, so a channel they give
    // back can serve this request.
    if (mode & SOUND_MODE_SINGLE_BUFFER)
        SoundSystemStopSoundChannels(s, sound);
    SoundChannel* channel = nullptr;
    bool inPlace = false;
    if (index == -2) {
        SoundChannel* given = *out;
        if (!given) {
            index = -1;
        } else if (given->m_reals[0] && !(given->m_reals[0]->m_flags & SOUND_REAL_STOPPED)) {
            given->StopEx(false, false, false, true, true, true, false, false);
            channel = given;
            inPlace = true;
        } else {
            index = given->m_index;
        }
    }
    if (!channel && index == -1) {
        // A free channel is preferred. Only when there is none does the tail of the priority list
        // lose its channel.
        if (!s->m_freeChannels.IsEmpty()) {
            channel = ChannelOf(s->m_freeChannels.next);
        } else if (!s->m_priorityList.IsEmpty()) {
            channel = ChannelOf(s->m_priorityList.prev);
            channel->StopEx(true, false, true, true, true, true, false, false);
        } else {
            return SOUND_ERR_CHANNEL_ALLOC;
        }
    } else if (!channel) {
        // Anything below -1 that is still here, such as -3, is refused together with indices past
        // the end.
        if (index < 0 || index >= s->m_numChannels)
            return SOUND_ERR_INVALID_PARAM;
        channel = &s->m_channel[index];
        channel->Stop();
    }
    if (!inPlace) {
        // Taken out of the list that holds it, then put at the tail of the used list, where the
        // stop functions below will find it.
        channel->m_freeNode.Remove();
        channel->m_freeNode.AddBefore(&s->m_usedChannels);
    }

    const int32_t n = SoundSampleVoiceCount(sound);
    SoundChannelReal* voices[SOUND_CHANNEL_MAX_REALS] = {};
    int32_t found = 0;
    SoundResult result = SOUND_ERR_CHANNEL_ALLOC;
    bool asked = false;
    SoundOutput* output = s->m_output;
    // Hardware voices need an output that can create samples. Other sounds go to the software
    // output, except compressed samples that are in software mode or play through OpenAL. When
    // neither branch runs, asked stays false and the channel is emulated.
    if ((mode & SOUND_MODE_HARDWARE) && output && output->m_description.createSample) {
        asked = true;
        result = SoundOutputGetFreeChannels(output, mode, voices, n, sound->m_channels, &found, false);
    } else if (!((mode & SOUND_MODE_COMPRESSED_SAMPLE) &&
                 ((mode & SOUND_MODE_SOFTWARE) || s->m_outputType == SOUND_OUTPUT_OPENAL)) &&
               s->m_softwareOutput) {
        asked = true;
        result = SoundOutputGetFreeChannels(s->m_softwareOutput, mode, voices, n, sound->m_channels, &found, false);
    }
    int32_t count = n;
    bool emulated = false;
    // Part of the voices is not enough: a sound that needs 2 and finds 1 is emulated as a whole,
    // by a single voice. The count drops to 1 to match.
    if (!asked || result != SOUND_OK || found < n) {
        emulated = true;
        if (s->m_emulatedOutput)
            result = SoundOutputGetFreeChannels(s->m_emulatedOutput, mode, voices, 1, 0, &found, false);
        else
            result = SOUND_ERR_CHANNEL_ALLOC;
        if (result != SOUND_OK) {
            // Without voices the channel stays free.
            if (!inPlace) {
                channel->m_freeNode.Remove();
                channel->m_freeNode.AddAfter(&s->m_freeChannels);
            }
            return result;
        }
        count = 1;
        channel->m_flags |= SOUND_CHANNEL_DEMOTED_PENDING;
    }
    // A stream's voices go behind its stream channel, which refills the ring they play;
    // an emulated voice plays the stream itself.
    SoundChannelStream* streamChannel =
        sound->IsStream() && !emulated ? static_cast<SoundStream*>(sound)->Channel() : nullptr;
    // The channel sees one real channel, the stream's own, and the voices found above are handed
    // to that one. The other slots are cleared so that none is left from an earlier sound.
    if (streamChannel) {
        SoundChannelStreamAttach(streamChannel, voices, count);
        channel->m_realCount = 1;
        for (SoundChannelReal*& real : channel->m_reals)
            real = nullptr;
        channel->m_reals[0] = streamChannel;
        *out = channel;
        return SOUND_OK;
    }
    // Slots past count are set to null, because SoundChannel::CountReals stops at the first empty
    // slot.
    channel->m_realCount = count;
    for (int32_t k = 0; k < SOUND_CHANNEL_MAX_REALS; ++k) {
        channel->m_reals[k] = k < count ? voices[k] : nullptr;
        if (k < count) {
            voices[k]->m_subIndex = k;
            voices[k]->m_initialised = 1;  // the count word: a voice of its own, no sub-channels
        }
    }
    *out = channel;
    return SOUND_OK;
}

// Stops the used channels that play the sound; a null system or sound is no error. Streams are
// first offered to SoundSystemStopStreamChannels, and the list is walked only if that returns
// false.
SoundResult SoundSystemStopSoundChannels(SoundSystem* s, SoundClip* sound) {
    if (!s || !sound)
        return SOUND_OK;
    // The output keeps no recording target in this system, so there is no recording of
    // the sound to stop.
    if (sound->IsStream() && SoundSystemStopStreamChannels(s, sound))
        return SOUND_OK;
    // The lock spans the whole walk, and the same flag decides the unlock, so the two stay paired.
    const bool software = (sound->m_mode & SOUND_MODE_SOFTWARE) && s->m_dspCommandCrit;
    if (software)
        SoundSystemLockDsp(s);
    for (SoundListNode* n = s->m_usedChannels.next; n != &s->m_usedChannels;) {
        // Read before Stop, which may move the node to another list and so change its next
        // pointer.
        SoundListNode* next = n->next;
        SoundChannel* c = ChannelOf(n);
        SoundClip* current = nullptr;
        c->GetCurrentSound(&current);
        // Either match is enough: the sound the channel reports, or the one its first voice holds.
        if (current == sound || (c->m_reals[0] && c->m_reals[0]->m_sound == sound))
            c->Stop();
        n = next;
    }
    if (software)
        SoundSystemUnlockDsp(s);
    return SOUND_OK;
}

// Stops the used channels whose first voice has this unit as its source. As above, next is saved
// before Stop can relink the node.
SoundResult SoundSystemStopDspChannels(SoundSystem* s, SoundDspUnit* unit) {
    for (SoundListNode* n = s->m_usedChannels.next; n != &s->m_usedChannels;) {
        SoundListNode* next = n->next;
        SoundChannel* c = ChannelOf(n);
        if (c->m_reals[0] && c->m_reals[0]->m_dspSource == unit)
            c->Stop();
        n = next;
    }
    return SOUND_OK;
}
