// PvP item records: see ItCliPvp.h.
#include "Item/Cli/ItCliPvp.h"

#include "Base/Os/Assert.h"
#include "Const/ConstApi.h"

namespace {

constexpr uint32_t MOD_ATTRIBUTE = 1, MOD_REQUIREMENT = 633;
// The outputs hold this until a requirement or attribute word is met.
constexpr uint32_t NO_ATTRIBUTE = 51;

}  // namespace

ItemCode ItemCliPvpItemGetCode(uint32_t pvpItem) {
    ASSERTMSG(pvpItem < ITEM_PVP_ITEM_COUNT, "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
    const uint32_t* words = ConstItemPvpGetItem(pvpItem)->list[0];
    uint32_t count = 0;
    // A null list or a leading terminator gives count 0, and the word limit ends the scan of a
    // list without one.
    while (words && count < ITEM_CODE_MAX_WORDS && words[count] != ITEM_CODE_TERMINATOR)
        ++count;
    return ItemCode{words, count};
}

bool ItemCliPvpItemGetRequirement(uint32_t pvpItem, uint32_t* attribute, uint32_t* rank) {
    const ItemCode code = ItemCliPvpItemGetCode(pvpItem);
    *attribute = NO_ATTRIBUTE;
    *rank = 0;
    // The requirement word ends the search; an attribute word only stands in until one comes.
    for (uint32_t i = 0; i < code.count; ++i) {
        const uint32_t id = ItemCodeId(code.words[i]);
        // With an attribute word (5, rank 3) before a requirement word (20, rank 9), the outputs
        // hold 5 and 3 first, then 20 and 9.
        if (id != MOD_REQUIREMENT && id != MOD_ATTRIBUTE)
            continue;
        *attribute = ItemCodeArg2(code.words[i]);
        *rank = ItemCodeArg1(code.words[i]);
        if (id == MOD_REQUIREMENT)
            return true;
    }
    // Without a requirement word, the last attribute word's values stay.
    return false;
}
