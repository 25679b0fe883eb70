// Costume sets (a value per set, and per profession the values of its equipment slots)
// and the component lists of composite character models.
#include "Const/ConstApi.h"

#include "Base/Os/Assert.h"

namespace {

// Sets are numbered from 1, which leaves 0 free to mean no set; the records start at 0.
const ConstCostumeBodyRec& Body(uint32_t set) {
    ASSERTMSG(set && set <= COSTUME_BODY_COUNT, "set && set <= COSTUME_BODY_COUNT");
    return IConst::s_costumeBody[set - 1];
}

const ConstCostumeHatRec& Hat(uint32_t set) {
    ASSERTMSG(set && set <= COSTUME_HAT_COUNT, "set && set <= COSTUME_HAT_COUNT");
    return IConst::s_costumeHat[set - 1];
}

void CheckProfession(uint32_t profession) {
    ASSERTMSG(profession && profession < CHAR_PROFESSIONS, "profession && profession < CHAR_PROFESSIONS");
}

// Composite models: per profession, sex and texture blit the component offsets into
// one entry list. The entries are game data we do not have: every list is empty.
constexpr uint32_t COMPOSITE_OFFSETS = COMPOSITE_COMPONENTS + 1;
constexpr uint32_t s_compositeOffsets[CHAR_PROFESSIONS][CHAR_APPEARANCE_SEXES][MODEL_NUM_TEX_BLITIDS]
                                     [COMPOSITE_OFFSETS] = {};
// Holds one element because an array of size zero is not allowed; no list refers to it.
constexpr uint32_t s_compositeEntries[1] = {};

}  // namespace

uint32_t ConstCostumeGetBodySetValue(uint32_t set) {
    return Body(set).word[0];
}

uint32_t ConstCostumeGetBodySlotValue(uint32_t set, uint32_t slot, uint32_t profession) {
    ASSERTMSG(slot < COSTUME_BODY_SLOTS, "slot < COSTUME_BODY_SLOTS");
    CheckProfession(profession);
    // Word 0 is the set's own value, then come COSTUME_BODY_SLOTS words per profession, starting
    // with profession 1. Profession 3, slot 2 is therefore word 1 + 2 * COSTUME_BODY_SLOTS + 2.
    return Body(set).word[1 + (profession - 1) * COSTUME_BODY_SLOTS + slot];
}

// Compares the key with slot 0 only. The lowest matching set wins, and 0 means that none matched.
uint32_t ConstCostumeFindBodySet(uint32_t key, uint32_t profession) {
    CheckProfession(profession);
    for (uint32_t set = 1; set <= COSTUME_BODY_COUNT; ++set)
        if (ConstCostumeGetBodySlotValue(set, 0, profession) == key)
            return set;
    return 0;
}

uint32_t ConstCostumeGetHatSetValue(uint32_t set) {
    return Hat(set).word[0];
}

uint32_t ConstCostumeGetHatProfessionValue(uint32_t set, uint32_t profession) {
    CheckProfession(profession);
    // Needs no offset: word 0 is the set's value and professions start at 1, so the profession is
    // the word index. The check above keeps 0 from returning the set's value.
    return Hat(set).word[profession];
}

// Searches like ConstCostumeFindBodySet, with the one word a hat has for the profession as key.
uint32_t ConstCostumeFindHatSet(uint32_t key, uint32_t profession) {
    CheckProfession(profession);
    for (uint32_t set = 1; set <= COSTUME_HAT_COUNT; ++set)
        if (Hat(set).word[profession] == key)
            return set;
    return 0;
}

const uint32_t* ConstCompositeGetComponentList(uint32_t profession, uint32_t sex, uint32_t blit, uint32_t component,
                                               uint32_t* count) {
    ASSERTMSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    ASSERTMSG(sex < CHAR_APPEARANCE_SEXES, "sex < CHAR_APPEARANCE_SEXES");
    ASSERTMSG(blit < MODEL_NUM_TEX_BLITIDS, "blit < MODEL_NUM_TEX_BLITIDS");
    ASSERTMSG(component < COMPOSITE_COMPONENTS, "component < COMPOSITE_COMPONENTS");
    // A list runs from its own offset up to the next one, so the last component needs the extra
    // offset. Equal offsets give a count of 0, and then the returned pointer must not be read.
    const uint32_t* offsets = s_compositeOffsets[profession][sex][blit];
    *count = offsets[component + 1] - offsets[component];
    return s_compositeEntries + offsets[component];
}
