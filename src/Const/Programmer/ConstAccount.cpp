// Account promotions and features, tournament descriptions and a few small lookups.
#include "Const/ConstApi.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/FourCC.h"

#include <iterator>

namespace {

constexpr uint32_t CODE_PROMOTION = 79;

}  // namespace

// Features 2 and 44 share a text, as do 3 and 45. A feature in range but without a case gives
// CONST_TEXT_NONE, so callers must expect that value.
uint32_t ConstAccountGetFeatureName(uint32_t feature) {
    ASSERTMSG(feature < ACCOUNT_FEATURES, "feature < ACCOUNT_FEATURES");
    switch (feature) {
    case 1: return 2073;
    case 2:
    case 44: return 2074;
    case 3:
    case 45: return 2075;
    case 4: return 2077;
    case 5: return 2076;
    case 36: return 78987;
    default: return CONST_TEXT_NONE;
    }
}

// In a promotion record word 0 is the title, word 1 the image and word 2 the body.
uint32_t ConstAccountGetPromotionImage(uint32_t promotion) {
    ASSERTMSG(promotion < IConst::s_accountPromotion.size(), "promotion < ACCOUNT_PROMOTIONS");
    return IConst::s_accountPromotion[promotion].word[1];
}

uint32_t ConstAccountGetPromotionTitle(uint32_t promotion, uint32_t code) {
    ASSERTMSG(promotion < IConst::s_accountPromotion.size(), "promotion < ACCOUNT_PROMOTIONS");
    return code == CODE_PROMOTION ? 82764 : IConst::s_accountPromotion[promotion].word[0];
}

// The code is looked at before the record: 79, 81 and 82 replace the promotion's own body. Only 79
// also replaces the title, so 81 and 82 show a fixed body under the record's title.
uint32_t ConstAccountGetPromotionBody(uint32_t promotion, uint32_t code) {
    ASSERTMSG(promotion < IConst::s_accountPromotion.size(), "promotion < ACCOUNT_PROMOTIONS");
    switch (code) {
    case 79: return 82766;
    case 81: return 88083;
    case 82: return 88082;
    default: return IConst::s_accountPromotion[promotion].word[2];
    }
}

uint32_t ConstAccountGetOfferText(uint32_t code) {
    if (code == 78)
        return 82404;
    // Code 78 has left already, so this separates 79 to 97 from all remaining codes.
    return code >= 79 && code <= 97 ? 82405 : 81955;
}

uint32_t ConstAccountGetOfferText2(uint32_t code) {
    return code == 78 ? 82799 : 81953;
}

uint32_t ConstAccountGetOfferText3(uint32_t code) {
    return code == 78 ? 82800 : 81954;
}

// Codes without an image give 0. That includes 78 and 83 to 97, which do have their own text in
// ConstAccountGetOfferText.
uint32_t ConstAccountGetOfferImage(uint32_t code) {
    switch (code) {
    case 79: return 345011;
    case 80: return 344388;
    case 81: return 359267;
    case 82: return 359265;
    default: return 0;
    }
}

const char16_t* ConstTournamentGetDescription(uint32_t kind, uint32_t first, uint32_t second) {
    static constexpr uint32_t texts[] = {73504, 73499, 73500, 73501, 73497};
    // Kinds 0 to 4 index the list; 5 and above fall back to 73496, so no kind reads past the end.
    uint32_t text = kind < std::size(texts) ? texts[kind] : 73496;
    return TextEncode(text, TEXT_PARAM_NUM1, first, TEXT_PARAM_NUM2, second, TEXT_PARAM_END);
}

// Ids 0 to 7 take the consecutive slots 28 to 35.
uint32_t ConstCharGetHenchmanSlot(uint32_t id) {
    ASSERTMSG(id < 8, "id < 8");
    return 28 + id;
}

bool ConstCharIsNonTag(uint32_t code) {
    // The codes whose bytes in memory read "cnon" and "nnon".
    return code == FourCC("nonc") || code == FourCC("nonn");
}

uint32_t ConstStoreGetItemGroup(uint32_t a, uint32_t type) {
    // The type counts only when a is 2. Results do not follow the order of the types: 3 gives 5
    // and 4 gives 4.
    if (a != 2)
        return 1;
    switch (type) {
    case 2: return 3;
    case 3: return 5;
    case 4: return 4;
    case 5: return 6;
    default: return 2;
    }
}
