/*
 * Moves sounds between groups by relinking intrusive list nodes, so joining a group allocates
 * nothing. A new group starts in the system's plain list and passes to the active list when
 * SoundGroupAddSound gives it a sound. Release reverses this: it unlinks the group and detaches
 * its sounds under the engine-wide lock, then frees the memory.
 */
#include "External/Src/Mixr/src/SoundGroup.h"

#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundString.h"
#include "External/Src/Mixr/src/SoundSystem.h"

SoundResult SoundGroupGetNumPlaying(SoundGroup* group, int32_t* count) {
    if (!group || !count)
        return SOUND_ERR_INVALID_PARAM;
    int32_t playing = 0;
    for (SoundListNode* n = group->soundList.next; n != &group->soundList; n = n->next)
        playing += static_cast<SoundClip*>(n->owner)->m_playingChannels;
    *count = playing;
    return SOUND_OK;
}

SoundResult SoundGroupRelease(SoundGroup* group) {
    if (!group)
        return SOUND_ERR_INVALID_PARAM;
    if (group->name)
        SOUND_FREE(group->name);
    {
        CSoundCritLock lock(SoundSystemEngineCrit());
        // Remove needs only the node's neighbours, so it works whether the group hangs in the
        // plain or the active list.
        group->node.Remove();
        // The sounds stay where they are but must not point into the freed head.
        while (!group->soundList.IsEmpty()) {
            // The first member is fetched afresh each pass because Remove has just changed the
            // head's next.
            SoundListNode* n = group->soundList.next;
            static_cast<SoundClip*>(n->owner)->m_soundGroup = nullptr;
            n->Remove();
        }
    }
    if (group->system && group->system->m_masterSoundGroup == group)
        group->system->m_masterSoundGroup = nullptr;
    SOUND_DELETE(group);
    return SOUND_OK;
}

SoundResult SoundSystemCreateSoundGroup(SoundSystem* s, const char* name, SoundGroup** out) {
    if (!out)
        return SOUND_ERR_INVALID_PARAM;
    SoundGroup* group = SOUND_NEW(SoundGroup);
    *out = group;
    if (!group)
        return SOUND_ERR_MEMORY;
    {
        CSoundCritLock lock(SoundSystemEngineCrit());
        group->node.AddAfter(&s->m_soundGroups);
    }
    group->system = s;
    // The name is copied once the group is listed, so a failed copy can go through
    // SoundGroupRelease, which unlinks the group and skips the null name.
    if (name && !(group->name = SoundStrDup(name, __FILE__, __LINE__))) {
        SoundGroupRelease(group);
        *out = nullptr;
        return SOUND_ERR_MEMORY;
    }
    return SOUND_OK;
}

SoundResult SoundSystemGetMasterSoundGroup(SoundSystem* s, SoundGroup** out) {
    if (!out)
        return SOUND_ERR_INVALID_PARAM;
    *out = s->m_masterSoundGroup;
    return *out ? SOUND_OK : SOUND_ERR_UNINITIALIZED;
}

SoundResult SoundGroupAddSound(SoundGroup* group, SoundClip* sound) {
    if (!sound)
        return SOUND_ERR_INVALID_PARAM;
    SoundSystem* s = sound->m_system;
    if (!group)
        group = s ? s->m_masterSoundGroup : nullptr;
    if (!group)
        return SOUND_ERR_UNINITIALIZED;
    CSoundCritLock lock(SoundSystemEngineCrit());
    auto move = [group](SoundClip* clip) {
        // A node that is alone links to itself, so Remove does nothing to it and a first join
        // takes the same path as a move.
        clip->m_groupNode.Remove();
        clip->m_groupNode.AddBefore(&group->soundList);
        clip->m_soundGroup = group;
    };
    move(sound);
    if (sound->m_ringSample)
        move(static_cast<SoundClip*>(sound->m_ringSample));
    // A group already in the active list is relinked too, so the group that last received a sound
    // stands first.
    group->node.Remove();
    if (group->system)
        group->node.AddAfter(&group->system->m_activeSoundGroups);
    return SOUND_OK;
}
