/*
 * Files nodes in a hash table under the hash of their name and finds them again by hash, then by
 * name. Adding and finding must hash the name the same way, since that hash picks the slot to
 * search.
 */
#include "Const/MissionCliConfig.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"

void MissionCliConfigAdd(THashTable<CMissionCliConfigNode>* table, CMissionCliConfigNode* node) {
    table->Add(node, StrHashAnsi(node->m_name, STR_COUNT_ALL));
}

CMissionCliConfigNode* MissionCliConfigFind(const THashTable<CMissionCliConfigNode>* table, const char* name) {
    // With no slots there is no list to index and the assertion below would fail, so the search
    // ends here.
    if (!table->m_slotCount)
        return nullptr;
    uint32_t hash = StrHashAnsi(name, STR_COUNT_ALL);
    uint32_t index = hash & table->m_slotMask;
    ASSERTMSG(index < table->m_slotCount, "index < m_count");
    const CListRaw* list = &table->m_slotListArray[index];
    for (void* p = ListHead(list); p; p = ListNext(list, p)) {
        auto* node = static_cast<CMissionCliConfigNode*>(p);
        if (node->m_hashLink.m_hash == hash && !StrCmpAnsi(node->m_name, name, STR_COUNT_ALL))
            return node;
    }
    return nullptr;
}

int32_t MissionCliConfigLookup(const THashTable<CMissionCliConfigNode>* table, const char* name,
                               int32_t defaultValue) {
    const CMissionCliConfigNode* node = MissionCliConfigFind(table, name);
    return node ? node->m_value : defaultValue;
}
