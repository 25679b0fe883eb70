// Sound groups gather sounds (not channels) so that the system can limit how many
// channels play the group's sounds at once. Every sound belongs to one group, the
// system's master group ("Mixr master group") unless it joins another. The system's
// group lists and a group's sound list change under the engine-wide lock.
#pragma once

#include "External/Src/Mixr/src/SoundList.h"
#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

class SoundSystem;
class SoundClip;

// What happens to the channels beyond a group's limit.
inline constexpr int32_t SOUND_GROUP_BEHAVIOUR_MUTE = 1;

struct SoundGroup {
    SoundGroup() { node.owner = this; }
    SoundGroup(const SoundGroup&) = delete;
    SoundGroup& operator=(const SoundGroup&) = delete;

    SoundListNode node;       // in the system's plain or active group list
    SoundListNode soundList;  // owners: SoundClip (m_groupNode)
    SoundSystem* system = nullptr;
    char* name = nullptr;
    int32_t maxAudible = -1;  // -1: no limit
    int32_t behaviour = 0;
    int32_t playingCounter = 0;
    float fadeTime = 0.0f;    // seconds
    float volume = 1.0f;      // scales every channel that plays the group's sounds
};

// Null out: INVALID_PARAM; the channels playing the group's sounds.
SoundResult SoundGroupGetNumPlaying(SoundGroup* group, int32_t* count);
// Frees the name and the group; its sounds are not touched.
SoundResult SoundGroupRelease(SoundGroup* group);

// Makes group (null: the system's master sound group) the sound's group: the sound
// moves to the end of the group's list and the group to the front of the active list.
// SoundClip::SetSoundGroup comes here.
SoundResult SoundGroupAddSound(SoundGroup* group, SoundClip* sound);
