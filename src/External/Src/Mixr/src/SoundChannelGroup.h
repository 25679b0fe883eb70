// Channel groups gather virtual channels under one mixing unit of the graph and give
// them a volume, a pitch, a pause and a mute, each combined down the parent chain.
// The system's master group ("Mixr master group") cannot be released by the user;
// releasing another group hands its channels and child groups to the master group.
#pragma once

#include "External/Src/Mixr/src/SoundList.h"
#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

class SoundSystem;
class SoundDspUnit;

struct SoundChannelGroup {
    SoundChannelGroup() { node.owner = this; }
    SoundChannelGroup(const SoundChannelGroup&) = delete;
    SoundChannelGroup& operator=(const SoundChannelGroup&) = delete;

    SoundListNode node;  // in the parent's child list, or the system's group list
    SoundSystem* system = nullptr;
    SoundDspUnit* dspHead = nullptr;   // the group's mixing unit; channels' heads feed it
    SoundDspUnit* dspInput = nullptr;  // what child groups connect to (may be dspHead)
    SoundChannelGroup* parent = nullptr;
    SoundListNode* children = nullptr;  // made on first use
    SoundListNode channelList;          // owners: SoundChannel (m_groupNode)
    int32_t channelCount = 0;
    char* name = nullptr;
    float volume = 1.0f, combinedVolume = 1.0f;
    float pitch = 1.0f, combinedPitch = 1.0f;
    bool mute = false;
    bool paused = false;
    // The group's occlusion results for the direct path and the reverb sends; nothing in
    // this system occludes groups, so they stay 1.0.
    float directGain = 1.0f, reverbGain = 1.0f;
};

// INVALID_HANDLE for the system's master group; otherwise the release below.
SoundResult SoundChannelGroupRelease(SoundChannelGroup* group);
// The release itself (close uses it for the master group too).
SoundResult SoundChannelGroupReleaseInternal(SoundChannelGroup* group);
// Whether the group or any group above it is paused / muted.
bool SoundChannelGroupChainPaused(const SoundChannelGroup* group);
bool SoundChannelGroupChainMuted(const SoundChannelGroup* group);
// Recomputes the combined volume and pitch of group and its subtree from its parent.
void SoundChannelGroupRecombine(SoundChannelGroup* group);
