/*
 * Manages a tree of channel groups that scale, pause and mute the channels in them, each with a
 * DSP unit when there is a software output. Volume and pitch are multiplied down the tree and
 * stored, while pause and mute are looked up through the parents on demand. Releasing a group
 * hands its channels and child groups to the master group, or detaches them when the master itself
 * goes. A failed creation uses the same release path, so a half-built group must already be fit
 * for it.
 */
#include "External/Src/Mixr/src/SoundChannelGroup.h"

#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundString.h"
#include "External/Src/Mixr/src/SoundSystem.h"

namespace {

constexpr uint32_t GROUP_NAME_CHARS = 18;  // of the group's name in its unit's name

SoundChannelGroup* GroupOf(SoundListNode* node) {
    return static_cast<SoundChannelGroup*>(node->owner);
}

// Moves a channel's membership to another group (null: none).
void MoveChannel(SoundChannel* channel, SoundChannelGroup* to) {
    // The old group's count and list are settled before m_group is overwritten, since that is the
    // only way back to it.
    if (channel->m_group)
        channel->m_group->channelCount--;
    channel->m_groupNode.Remove();
    channel->m_group = to;
    if (to) {
        channel->m_groupNode.AddBefore(&to->channelList);
        to->channelCount++;
    }
}

}  // namespace

// Asks every ancestor, so pausing a parent needs no change in its children, and their own flags
// survive when it resumes. A null group counts as not paused.
bool SoundChannelGroupChainPaused(const SoundChannelGroup* group) {
    for (; group; group = group->parent) {
        if (group->paused)
            return true;
    }
    return false;
}

bool SoundChannelGroupChainMuted(const SoundChannelGroup* group) {
    for (; group; group = group->parent) {
        if (group->mute)
            return true;
    }
    return false;
}

// Relies on the parent's combined values being current, so call it on the topmost group that
// changed; it then works downwards. Volume 0.5 under a parent combined to 0.8 gives 0.4.
void SoundChannelGroupRecombine(SoundChannelGroup* group) {
    const SoundChannelGroup* parent = group->parent;
    group->combinedVolume = group->volume * (parent ? parent->combinedVolume : 1.0f);
    group->combinedPitch = group->pitch * (parent ? parent->combinedPitch : 1.0f);
    if (!group->children)
        return;
    for (SoundListNode* n = group->children->next; n != group->children; n = n->next)
        SoundChannelGroupRecombine(GroupOf(n));
}

SoundResult SoundChannelGroupRelease(SoundChannelGroup* group) {
    if (!group)
        return SOUND_ERR_INVALID_PARAM;
    // Callers cannot release the master group, since others fall back on it; only the internal
    // function takes it.
    if (group->system && group == group->system->m_masterChannelGroup)
        return SOUND_ERR_INVALID_HANDLE;
    return SoundChannelGroupReleaseInternal(group);
}

SoundResult SoundChannelGroupReleaseInternal(SoundChannelGroup* group) {
    SoundSystem* s = group->system;
    SoundChannelGroup* master = s ? s->m_masterChannelGroup : nullptr;
    const bool isMaster = group == master;
    // Members go to the master group; once the master group itself is gone (close)
    // they simply leave, so no channel keeps a link into freed memory.
    // with the master group's values applied to them.
    while (!group->channelList.IsEmpty()) {
        // Always takes the first member, so the loop ends only if each pass removes that channel
        // from this list. SetChannelGroup must do so as well.
        auto* channel = static_cast<SoundChannel*>(group->channelList.next->owner);
        if (isMaster || !master)
            MoveChannel(channel, nullptr);
        else
            channel->SetChannelGroup(master, true);
    }
    SoundResult result = SOUND_OK;
    // Input and head can be one and the same unit, as they are after creation; it must then be
    // released only once.
    if (group->dspInput && group->dspInput != group->dspHead)
        result = group->dspInput->Release(true);
    if (group->dspHead) {
        SoundResult r = group->dspHead->Release(true);
        if (result == SOUND_OK)
            result = r;
    }
    group->dspHead = group->dspInput = nullptr;
    if (group->name)
        SOUND_FREE(group->name);
    group->name = nullptr;
    if (group->children) {
        while (!group->children->IsEmpty()) {
            SoundChannelGroup* child = GroupOf(group->children->next);
            child->node.Remove();
            child->parent = nullptr;
            if (!isMaster && master) {
                // The list head for children is made on first need, so a null children pointer
                // simply means no children so far.
                if (!master->children) {
                    master->children = SOUND_NEW(SoundListNode);
                    if (!master->children) {
                        child->node.AddAfter(&s->m_channelGroups);
                        continue;
                    }
                }
                child->node.AddBefore(master->children);
                child->parent = master;
                if (child->dspHead && master->dspInput) {
                    // Unlinks the child's unit from its former place before it feeds the master's
                    // input, so its sound is not mixed in twice.
                    SoundDspQueueDisconnectAll(child->dspHead, false, true);
                    master->dspInput->AddInput(child->dspHead, nullptr);
                }
            } else if (s) {
                // The master group's children outlive it until close releases them.
                child->node.AddAfter(&s->m_channelGroups);
            }
            // The released group's factors drop out here: a child at 0.5 under a group combined to
            // 0.5 rises from 0.25 to 0.5 under a master at 1.0.
            SoundChannelGroupRecombine(child);
        }
        SOUND_DELETE(group->children);
        group->children = nullptr;
    }
    if (s && s->m_softwareOutput && s->m_softwareOutput->m_musicGroup == group)
        s->m_softwareOutput->m_musicGroup = nullptr;
    // Groups released after this find no master and detach their channels instead of moving them
    // into freed memory.
    if (isMaster)
        s->m_masterChannelGroup = nullptr;
    group->node.Remove();
    SOUND_DELETE(group);
    return result;
}

SoundResult SoundSystemCreateChannelGroup(SoundSystem* s, const char* name, SoundChannelGroup** out) {
    if (!out)
        return SOUND_ERR_INVALID_PARAM;
    // The caller's pointer is set early but put back to null on each later failure, so it never
    // refers to a released group.
    SoundChannelGroup* group = SOUND_NEW(SoundChannelGroup);
    *out = group;
    if (!group)
        return SOUND_ERR_MEMORY;
    // List and system are set before anything can fail, because the release function reads the
    // system and unlinks the node.
    group->node.AddAfter(&s->m_channelGroups);
    group->system = s;
    if (name) {
        group->name = SoundStrDup(name, __FILE__, __LINE__);
        if (!group->name) {
            SoundChannelGroupReleaseInternal(group);
            *out = nullptr;
            return SOUND_ERR_MEMORY;
        }
    }
    if (s->m_softwareOutput) {
        SoundDspDescription d = {};
        SoundStrCopy(d.name, "ChannelGroup");
        if (name) {
            SoundStrCat(d.name, ":");
            // Together with the 13 characters of the prefix and colon, the unit's name has at most
            // 31 characters.
            SoundStrCatN(d.name, name, GROUP_NAME_CHARS);
        }
        d.version = 0x10100;
        SoundResult result = SoundSystemCreateDspShort(s, &d, &group->dspHead);
        if (result == SOUND_OK) {
            // One unit serves as both input and head at first.
            group->dspInput = group->dspHead;
            group->dspHead->SetDefaults(static_cast<float>(s->m_outputRate), -1.0f, -1.0f, -1);
            group->dspHead->m_flags |= SOUND_DSP_FLAG_ACTIVE;
            result = s->m_channelGroupTarget->AddInput(group->dspHead, nullptr);
        }
        // Catches a failure to create the unit as well as one to connect it; the release copes
        // with a null head.
        if (result != SOUND_OK) {
            SoundChannelGroupReleaseInternal(group);
            *out = nullptr;
            return result;
        }
        // The latest group with exactly this name becomes the music group. Releasing an older one
        // leaves the pointer alone, as the release compares it first.
        if (name && SoundStrCmp(name, "music") == 0)
            s->m_softwareOutput->m_musicGroup = group;
    }
    return SOUND_OK;
}

SoundResult SoundSystemGetMasterChannelGroup(SoundSystem* s, SoundChannelGroup** out) {
    if (!out)
        return SOUND_ERR_INVALID_PARAM;
    *out = s->m_masterChannelGroup;
    // Before a master group exists, the caller gets null together with the error.
    return *out ? SOUND_OK : SOUND_ERR_UNINITIALIZED;
}
