/*
 * Answers small lookups for the interface: a map's location type, worked out from its constant
 * record and the character's progress sets, and fixed pair tables chosen by kind. The camera and
 * skill description functions pass their argument straight on. Nothing here keeps state, so a
 * location type is worked out afresh on each call.
 */
#include "Ui/Game/Controls/GmCtlLocation.h"

#include "Char/Cli/ChCliMap.h"
#include "Const/ConstApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Services/UiConstRows.h"

namespace {

constexpr uint32_t MAP_PROPHECY_GATE = 38, MAP_UNLOCK_NONE = 1452, MAP_FLAG_LOCKABLE = 0x100;
constexpr uint32_t PAIRS_2[][2] = {{1, 0}, {0, 1}};
constexpr uint32_t PAIRS_3[][2] = {{2, 2}, {0, 0}, {1, 1}};
constexpr uint32_t PAIRS_8[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};

bool InEither(const CBitArray* a, const CBitArray* b, uint32_t bit) {
    return BitArrayTest(a, bit) || BitArrayTest(b, bit);
}

}  // namespace

uint32_t MissionGetLocationType(uint32_t mapId) {
    if (mapId == MAP_PROPHECY_GATE) {
        // Each bit may come from either set: 116 in the first with 117 and 118 in the third still
        // gives 5. One bit absent from both gives the locked type.
        const CBitArray* a = CharCliGetProgressSet0();
        const CBitArray* b = CharCliGetProgressSet2();
        return InEither(a, b, 116) && InEither(a, b, 117) && InEither(a, b, 118) ? 5 : MISSION_LOCATION_LOCKED;
    }
    // A lock needs every condition below to hold. A region 4 map with flag 0x100 whose word 14 is
    // 1452 still returns word 3.
    const ConstMissionRec* rec = UiConstRowsGet()->mission(mapId);
    const uint32_t region = rec->word[1], unlockBit = rec->word[14];
    // The character client keeps no set of unlocked maps yet: a map behind an unlock bit
    // counts as not unlocked until the progress sets name it.
    if ((region == 4 || region == 5) && (rec->word[4] & MAP_FLAG_LOCKABLE) && !CharCliTestProgressSets01(mapId) &&
        unlockBit != MAP_UNLOCK_NONE)
        return MISSION_LOCATION_LOCKED;
    return rec->word[3];
}

// The tables are static, so the caller may keep the pointer but must not free it.
void UiGetPairTable(uint32_t kind, const uint32_t (**table)[2], uint32_t* count) {
    switch (kind) {
        case 0: *table = PAIRS_2; *count = 2; return;
        case 16:
        case 18: *table = PAIRS_3; *count = 3; return;
        case 17: *table = PAIRS_8; *count = 8; return;
        default: *table = nullptr; *count = 0; return;
    }
}

void GmCtlCamSetFieldOfView(float degrees) {
    GmCamSetFieldOfView(degrees);
}

void GmCtlCamSetRotationSpeed(float factor) {
    GmCamSetRotationSpeed(factor);
}

const char16_t* GmCtlSkGetDefaultDescription(uint32_t skillId) {
    return GmSkGetDefaultDescription(skillId);
}
