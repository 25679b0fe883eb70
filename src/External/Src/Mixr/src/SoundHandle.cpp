/*
 * Keeps the live systems in one circular list and turns handles back into objects. Creation picks
 * an index and lists the system; the lookups walk that list, so a system can be found only between
 * SoundSystemCreate and SoundSystemRelease. A channel handle is resolved in steps: its system
 * index through the list, its channel index in that system's array, and its generation against the
 * channel's current handle.
 */
#include "External/Src/Mixr/src/SoundHandle.h"

#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundSystem.h"

SoundGlobals* SoundGetGlobals() {
    static SoundGlobals s_globals;
    return &s_globals;
}

static SoundSystem* SystemOf(SoundListNode* node) {
    return static_cast<SoundSystem*>(node->owner);
}

SoundResult SoundSystemCreate(SoundSystem** system) {
    if (!system)
        return SOUND_ERR_INVALID_PARAM;
    SoundSystem* created = SOUND_NEW(SoundSystem);
    *system = created;
    if (!created)
        return SOUND_ERR_MEMORY;

    SoundListNode* head = &SoundGetGlobals()->systemHead;
    // Entry 0 stays unused so that an index addresses its own entry. With systems 1 and 3 live,
    // the search below stops at 2.
    bool used[SOUND_MAX_SYSTEMS + 1] = {};
    for (SoundListNode* node = head->next; node != head; node = node->next) {
        int32_t index = SystemOf(node)->m_index;
        if (index >= 1 && index <= SOUND_MAX_SYSTEMS)
            used[index] = true;
    }
    int32_t index = 1;
    while (index <= SOUND_MAX_SYSTEMS && used[index])
        ++index;
    if (index > SOUND_MAX_SYSTEMS) {
        // The system is not linked yet, so deleting it is enough to undo the creation.
        SOUND_DELETE(created);
        *system = nullptr;
        return SOUND_ERR_MEMORY;
    }
    created->m_index = index;
    created->m_node.AddAfter(head);
    return SOUND_OK;
}

SoundResult SoundSystemRelease(SoundSystem* system) {
    SoundSystem* listed;
    SoundResult result = SoundSystemValidate(system, &listed);
    if (result != SOUND_OK)
        return result;
    // A failed close returns before the unlinking, so the system stays listed and its handle still
    // validates.
    if (listed->m_initialised && (result = SoundSystemClose(listed, true)) != SOUND_OK)
        return result;
    listed->m_node.Remove();
    SOUND_DELETE(listed);
    return SOUND_OK;
}

SoundResult SoundSystemFindByIndex(int32_t index, SoundSystem** system) {
    *system = nullptr;
    SoundListNode* head = &SoundGetGlobals()->systemHead;
    for (SoundListNode* node = head->next; node != head; node = node->next) {
        if (SystemOf(node)->m_index == index) {
            *system = SystemOf(node);
            return SOUND_OK;
        }
    }
    return SOUND_ERR_INVALID_PARAM;
}

SoundResult SoundSystemValidate(SoundSystem* handle, SoundSystem** system) {
    if (!handle)
        return SOUND_ERR_INVALID_HANDLE;
    if (!system)
        return SOUND_ERR_INVALID_PARAM;
    SoundListNode* head = &SoundGetGlobals()->systemHead;
    for (SoundListNode* node = head->next; node != head; node = node->next) {
        // Only addresses are compared and the handle is not dereferenced, so a pointer that is not
        // listed is refused without reading its memory.
        if (SystemOf(node) == handle) {
            *system = handle;
            return SOUND_OK;
        }
    }
    return SOUND_ERR_INVALID_HANDLE;
}

SoundResult SoundValidate(SoundClip* handle, SoundClip** sound) {
    if (!sound)
        return SOUND_ERR_INVALID_PARAM;
    if (!handle)
        return SOUND_ERR_INVALID_HANDLE;
    *sound = handle;
    return SOUND_OK;
}

SoundResult SoundChannelCheckGeneration(uint32_t current, uint32_t handle) {
    uint32_t generation = SoundChannelHandleGeneration(handle);
    if (!generation || handle == current)
        return SOUND_OK;
    // The subtraction is unsigned, so a handle ahead of the channel gives a huge value. With the
    // channel at generation 7, a handle of 6 gives 1 and INVALID_HANDLE, 5 gives 2 and
    // CHANNEL_STOLEN, and 8 gives 0xFFFFFFFF and also CHANNEL_STOLEN.
    uint32_t behind = SoundChannelHandleGeneration(current) - generation;
    return behind < 2 ? SOUND_ERR_INVALID_HANDLE : SOUND_ERR_CHANNEL_STOLEN;
}

SoundResult SoundChannelFromHandle(uint32_t handle, SoundChannel** channel) {
    if (!channel)
        return SOUND_ERR_INVALID_PARAM;
    *channel = nullptr;
    SoundSystem* system;
    // Handle 0x20050007 means system 2, channel 5, generation 7. Indexes are given out from 1, so
    // a handle of 0 finds no system.
    if (SoundSystemFindByIndex(static_cast<int32_t>(SoundChannelHandleSystem(handle)), &system) != SOUND_OK)
        return SOUND_ERR_INVALID_HANDLE;
    if (!system->m_channel)
        return SOUND_ERR_UNINITIALIZED;
    uint32_t index = SoundChannelHandleIndex(handle);
    // The index has 12 bits, at most 4095, so the cast cannot turn it negative.
    if (static_cast<int32_t>(index) >= system->m_numChannels)
        return SOUND_ERR_INVALID_HANDLE;
    SoundChannel* found = &system->m_channel[index];
    SoundResult result = SoundChannelCheckGeneration(found->m_handle, handle);
    if (result != SOUND_OK)
        return result;
    *channel = found;
    return SOUND_OK;
}
