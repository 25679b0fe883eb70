/*
 * Stores tags as nodes of a circular list whose head is a SoundTagNode of its own. Each member
 * owns pool copies of its name and data, which FreeNode gives back. New tags join at the end, so
 * positions follow the order of arrival, and the updated flag set on adding or replacing lasts
 * until SoundTagGet reports the tag. A merge moves nodes from one list to another, copying data
 * only where a unique tag meets its namesake.
 */
#include "External/Src/Mixr/src/SoundMetadata.h"

#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundString.h"

#include <cstring>
#include <new>

namespace {

// Valid for members only: the head's link has a null owner, so loops must stop before reaching it.
SoundTagNode* Node(SoundListNode* link) {
    return static_cast<SoundTagNode*>(link->owner);
}

void FreeNode(SoundTagNode* node) {
    if (node->tagName)
        SOUND_FREE(node->tagName);
    if (node->tagData)
        SOUND_FREE(node->tagData);
    SOUND_DELETE(node);
}

// Takes new data when it differs, marking the tag updated either way.
SoundResult Replace(SoundTagNode* node, const void* data, uint32_t length) {
    // Lengths are compared first, so memcmp runs only over bytes both sides have, and not at all
    // for empty data.
    if (node->tagDataLength != length || (length && memcmp(node->tagData, data, length))) {
        // At least one byte is requested, so empty data still has a block. The old data is freed
        // only after the copy succeeds, so a failure leaves the tag as it was.
        void* copy = SOUND_ALLOC(length ? length : 1u);
        if (!copy)
            return SOUND_ERR_MEMORY;
        if (length)
            memcpy(copy, data, length);
        if (node->tagData)
            SOUND_FREE(node->tagData);
        node->tagData = copy;
        node->tagDataLength = length;
    }
    node->updated = 1;
    return SOUND_OK;
}

}  // namespace

SoundResult SoundTagListCreate(SoundTagNode** list) {
    *list = SOUND_NEW(SoundTagNode);
    if (!*list)
        return SOUND_ERR_MEMORY;
    (*list)->link.owner = nullptr;
    return SOUND_OK;
}

SoundResult SoundTagAdd(SoundTagNode* list, int32_t type, const char* name, const void* data, uint32_t length,
                        int32_t dataType, bool unique) {
    if (!list || !name)
        return SOUND_ERR_INVALID_PARAM;
    if (unique) {
        for (SoundListNode* n = list->link.next; n != &list->link; n = n->next) {
            SoundTagNode* node = Node(n);
            if (node->tagType == type && !strcmp(node->tagName, name)) {
                SoundResult result = Replace(node, data, length);
                node->unique = 1;
                return result;
            }
        }
    }
    SoundTagNode* node = SOUND_NEW(SoundTagNode);
    if (!node)
        return SOUND_ERR_MEMORY;
    node->link.owner = node;
    node->tagName = SOUND_STRDUP(name);
    const uint32_t pad = dataType == SOUND_TAGDATA_STRING ? 1u
                         : (dataType == SOUND_TAGDATA_STRING_UTF16 || dataType == SOUND_TAGDATA_STRING_UTF16BE) ? 2u
                                                                                                               : 0u;
    // The zeroed allocation supplies the terminator: 6 bytes of UTF-16 text take 8, the last two
    // zero, and the stored length is 8. Empty data without padding gets a one-byte block but keeps
    // length 0.
    node->tagData = SOUND_ALLOC_ZERO(length + pad ? length + pad : 1u);
    // One test covers both allocations, since FreeNode skips whichever is null. The node is not
    // linked yet, so the list is unaffected.
    if (!node->tagName || !node->tagData) {
        FreeNode(node);
        return SOUND_ERR_MEMORY;
    }
    if (length)
        memcpy(node->tagData, data, length);
    node->tagDataLength = length + pad;
    node->updated = 1;
    node->tagType = type;
    node->dataType = dataType;
    node->link.AddBefore(&list->link);
    node->unique = unique ? 1 : 0;
    return SOUND_OK;
}

SoundResult SoundTagGet(SoundTagNode* list, const char* name, int32_t index, SoundTag* tag) {
    if (!list || !tag)
        return SOUND_ERR_INVALID_PARAM;
    int32_t seen = 0;
    for (SoundListNode* n = list->link.next; n != &list->link; n = n->next) {
        SoundTagNode* node = Node(n);
        if (name && strcmp(node->tagName, name))
            continue;
        // A negative index picks the first updated match; otherwise matches are counted from 0.
        // For tags A, B, A, name A with index 1 skips the first A, passes over B by name and
        // returns the third tag.
        if (index < 0 ? !node->updated : seen++ != index)
            continue;
        *tag = {node->tagType, node->dataType, node->tagName, node->tagData, node->tagDataLength,
                node->updated != 0};
        // Cleared after the flag was reported, so repeated calls with a negative index step
        // through the fresh tags until TAG_NOT_FOUND.
        node->updated = 0;
        return SOUND_OK;
    }
    return SOUND_ERR_TAG_NOT_FOUND;
}

SoundResult SoundTagCount(SoundTagNode* list, int32_t* total, int32_t* updated) {
    int32_t all = 0, fresh = 0;
    // A null list counts as empty, and either result may be left out.
    if (list) {
        for (SoundListNode* n = list->link.next; n != &list->link; n = n->next) {
            ++all;
            fresh += Node(n)->updated ? 1 : 0;
        }
    }
    if (total)
        *total = all;
    if (updated)
        *updated = fresh;
    return SOUND_OK;
}

SoundResult SoundTagMerge(SoundTagNode* into, SoundTagNode* from) {
    if (!into || !from)
        return SOUND_ERR_INVALID_PARAM;
    while (!from->link.IsEmpty()) {
        SoundTagNode* node = Node(from->link.next);
        // The node must leave its old list before it is linked into the new one, since AddBefore
        // expects a node that is alone.
        node->link.Remove();
        SoundTagNode* namesake = nullptr;
        if (node->unique) {
            for (SoundListNode* n = into->link.next; n != &into->link && !namesake; n = n->next) {
                if (!strcmp(Node(n)->tagName, node->tagName))
                    namesake = Node(n);
            }
        }
        if (namesake) {
            // Replace makes its own copy, so the moved node can be freed whether or not that
            // succeeded. On failure the tags not yet reached stay in the source list.
            SoundResult result = Replace(namesake, node->tagData, node->tagDataLength);
            FreeNode(node);
            if (result != SOUND_OK)
                return result;
        } else {
            node->link.AddBefore(&into->link);
        }
    }
    // The source is now empty, but its head still exists and must be released by its owner.
    return SOUND_OK;
}

SoundResult SoundTagListRelease(SoundTagNode* list) {
    if (!list)
        return SOUND_OK;
    while (!list->link.IsEmpty()) {
        SoundTagNode* node = Node(list->link.next);
        node->link.Remove();
        FreeNode(node);
    }
    // The head goes last because the loop above tests its link on every pass.
    SOUND_DELETE(list);
    return SOUND_OK;
}
