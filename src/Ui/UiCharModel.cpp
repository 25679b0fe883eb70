/*
 * Lights, dresses and animates the character models of the previews. Calls on composites, items
 * and sequences go through the table behind s_uiCharOps, so UiCharSetOps redirects them in one
 * place; the lights call the graphics layer directly. UiCharModelSetSlot turns an equipment array
 * into part changes and, for the two hand slots, goes on to UiCharModelPlayIdle, which maps the
 * item's type to an order of letters and plays the first idle the model has. The lights are shared
 * and counted: an Acquire must come before ApplyLights and be paired with a Release.
 */
#include "Ui/UiCharModel.h"

#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Char/Composite/CpsApi.h"
#include "Char/Composite/CpsTex.h"
#include "Const/ConstApi.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/ModelEffect.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelSeq.h"
#include "Engine/Model/ModelViewStack.h"
#include "Item/Cli/ItCliApi.h"

namespace {

bool SetAppearance(HCompositePlayer composite, uint32_t appearance, float* scale) {
    return CpsSetAppearance(composite, appearance, scale);
}
uint32_t ItemType(uint32_t item) {
    return ItemCliGetData(item).type;
}
uint32_t ItemFlags(uint32_t item) {
    return ItemCliGetData(item).flags;
}
float SequenceSeconds(HModel model, uint32_t index) {
    ModelSequenceInfo info{};
    ModelQuerySequence(model, index, &info);
    return info.seconds;
}
float Height(HModel model) {
    float radius = 0, height = 0, third = 0;
    ModelGetBounds(model, 0, &radius, &height, &third);
    return height * ModelGetScale(model);
}
// The two masks are complements: with mask 0x5, bits 0 and 2 are hidden and the other 30 are
// shown, so a part hidden by an earlier call comes back unless the new mask has it too.
void HideParts(HCompositePlayer composite, uint32_t mask) {
    CpsSetComponentVisibility(composite, ~mask, mask, 0, 0);
}
void SetEmblem(HCompositePlayer composite, const uint32_t* emblem, uint32_t teamColour) {
    const CpsTabard tabard = CpsTabardFromEmblem(emblem);
    CpsSetTabard(composite, &tabard, teamColour);
}
uint32_t Starter(uint32_t chapter, uint32_t type, uint32_t profession, uint32_t* second) {
    return ConstItemGetStarter(chapter, type, profession, second);
}

// Entries are matched to UiCharOps by position, so a member added or moved there must be added or
// moved here. Neighbours with the same signature, such as ItemType and ItemFlags, could be swapped
// without a compile error.
constexpr UiCharOps kOps = {CpsCreatePlayer,
                            SetAppearance,
                            CpsSetItem,
                            CpsClearItems,
                            CpsSetSlotItem,
                            CpsSetControlledPlayer,
                            CpsUpdate,
                            CpsIsItem,
                            CpsGetCompositeType,
                            CpsGetManifestFiles,
                            ItemCliValidate,
                            ItemType,
                            ItemFlags,
                            Starter,
                            ModelGetSequenceRange,
                            SequenceSeconds,
                            ModelPlaySequenceIndex,
                            Height,
                            RandNext,
                            HideParts,
                            CpsGetModel,
                            SetEmblem,
                            CpsSetTeamColor,
                            CpsClearEmblem,
                            CpsCreateMonster,
                            CpsGetSummary};
// Not null at any time: it starts at the program's table and UiCharSetOps turns null back into
// that, so callers use it untested.
const UiCharOps* s_uiCharOps = &kOps;

// The character lights.
uint32_t s_charLightRefCount;
HGrLightZone s_lightZone;
HGrLight s_lights[2];
uint32_t s_shaderVariant;

struct LightDef {
    uint8_t colour[3];
    float intensity;
    uint8_t second[3];
    float direction[3];
};
constexpr LightDef kLights[2] = {
    {{134, 164, 209}, 0.347f, {112, 98, 98}, {0.219465f, -0.845841f, 0.484308f}},
    {{255, 205, 125}, 0.323232f, {0, 0, 0}, {0, -1, 0}},
};

// Idle orders by the type of the item in hand.
struct IdleOrder {
    uint32_t type;
    // Letters for IdleId, best first. The places after them are zero, which IdleId turns into the
    // fallback id.
    char order[12];
};
constexpr IdleOrder kIdleOrders[] = {
    {1, "wstuhcr"},  {2, "wstuhcr"},  {12, "wstuhcr"}, {27, "wstuhcr"}, {5, "bswuhcr"},  {6, "phbuscr"},
    {15, "hbwsucr"}, {22, "rswcubh"}, {24, "stuhbcr"}, {26, "crswuhb"}, {28, "tsrcubh"}, {32, "dswtuhc"},
    {35, "yhcwsur"}, {36, "atrswch"},
};
constexpr char kIdleDefault[12] = "usthbcr";

// Letters map to consecutive ids, less the ones that share. For 'w': 22 places after 'a', minus
// one for k and one for v, gives 20, so the id is 0x8985FC25 + 0x14 = 0x8985FC39.
constexpr uint32_t IdleId(char letter) {
    if (letter < 'a' || letter > 'z')
        return 0x33E46F23;
    // k counts as j, v as q and z as x; the letters after k and after v move down.
    const char base = letter == 'k' ? 'j' : letter == 'v' ? 'q' : letter == 'z' ? 'x' : letter;
    const uint32_t rank = static_cast<uint32_t>(base - 'a') - (base > 'k') - (base > 'v');
    return 0x8985FC25 + rank;
}
static_assert(IdleId('a') == 0x8985FC25 && IdleId('d') == 0x8985FC28 && IdleId('h') == 0x8985FC2C);
static_assert(IdleId('p') == 0x8985FC33 && IdleId('r') == 0x8985FC35 && IdleId('u') == 0x8985FC38);
static_assert(IdleId('w') == 0x8985FC39 && IdleId('y') == 0x8985FC3B && IdleId(0) == 0x33E46F23);
static_assert(IdleId('k') == IdleId('j') && IdleId('v') == IdleId('q') && IdleId('z') == IdleId('x'));

// Zero is not put to the validity check, and an invalid item becomes 0, which empties the slot it
// was meant for.
uint32_t ItemOrZero(uint32_t item) {
    return item && s_uiCharOps->itemValid(item) ? item : 0;
}

}  // namespace

const UiCharOps& UiCharGetOps() {
    return *s_uiCharOps;
}

// Keeps the pointer, not a copy, so the table must outlive its use here.
void UiCharSetOps(const UiCharOps* ops) {
    s_uiCharOps = ops ? ops : &kOps;
}

void UiCharModelLightsAcquire() {
    s_shaderVariant = ModelGetShaderVariant();
    if (s_charLightRefCount++)
        return;
    // The shader variant lights twice as brightly: halve both colours under it.
    const float m = s_shaderVariant ? 0.5f : 1.0f;
    s_lightZone = GrLightZoneCreate(1);
    for (uint32_t i = 0; i < 2; ++i) {
        // The intensity and the secondary colour take the same factor, so their balance holds: at
        // 0.5 the first light's 0.347 becomes 0.1735.
        s_lights[i] = GrLightCreateInZone(s_lightZone, GR_LIGHT_DIRECTIONAL, kLights[i].colour, kLights[i].intensity * m);
        GrLightSetSecondaryColor(s_lights[i], kLights[i].second, m);
        GrLightSetDirection(s_lights[i], kLights[i].direction, false);
    }
}

void UiCharModelLightsRelease() {
    ASSERTMSG(s_charLightRefCount, "s_charLightRefCount");
    if (--s_charLightRefCount)
        return;
    // The lights go before the zone they were created in. The cleared handles leave the next first
    // user a fresh start.
    for (HGrLight& light : s_lights) {
        HandleCloseSafe(light);
        light = nullptr;
    }
    HandleCloseSafe(s_lightZone);
    s_lightZone = nullptr;
}

uint32_t UiCharModelLightsUsers() {
    return s_charLightRefCount;
}

void UiCharModelApplyLights(uint32_t count, const HGrModel* models) {
    ASSERTMSG(s_charLightRefCount, "s_charLightRefCount");
    ASSERTMSG(count && models, "count && models");
    GrModelSetLightZone(count, models, s_lightZone);
}

uint32_t UiCharModelIdleSequenceId(char letter) {
    return IdleId(letter);
}

void UiCharModelPlayIdle(HModel model, uint32_t item, bool flag) {
    ASSERTMSG(model, "model");
    const char* order = kIdleDefault;
    if (item) {
        const uint32_t type = s_uiCharOps->itemType(item);
        for (const IdleOrder& o : kIdleOrders) {
            if (o.type == type)
                order = o.order;
        }
    }
    uint32_t index = 0;
    // After the letters come the zero places, so the fallback id is tried last. If the model has
    // none of the sequences, index stays 0 and its first sequence is played. For type 5, 'b' is
    // asked for first, then 's'.
    for (uint32_t i = 0; i < 12; ++i) {
        uint32_t count = 0, start = 0;
        s_uiCharOps->sequenceRange(model, IdleId(order[i]), &count, &start);
        if (count) {
            index = start;
            break;
        }
    }
    s_uiCharOps->playIndex(model, index, flag ? 18 : 16);
}

// The hand slots 0 and 1 depend on each other, so a change to either sets both parts and picks the
// idle again. The model is used for that idle and may be null for the other slots.
void UiCharModelSetSlot(HCompositePlayer composite, HModel model, const uint32_t items[UI_CHAR_EQUIP_SLOTS],
                        const uint32_t* dyes, uint32_t slot, uint32_t flags) {
    ASSERTMSG(slot < UI_CHAR_EQUIP_SLOTS, "slot < UI_CHAR_EQUIP_SLOTS");
    auto dye = [dyes](uint32_t s) { return dyes ? dyes[s] : 0; };
    if ((slot == 4 && (flags & UI_CHAR_SLOT_HIDE_HEAD)) || (slot == 7 && (flags & UI_CHAR_SLOT_HIDE_7)) ||
        (slot == 8 && (flags & UI_CHAR_SLOT_HIDE_8))) {
        s_uiCharOps->setPart(composite, slot, 0, 0);
        return;
    }
    if (slot >= 2) {
        s_uiCharOps->setPart(composite, slot, ItemOrZero(items[slot]), dye(slot));
        return;
    }
    const bool idleFlag = flags & UI_CHAR_SLOT_IDLE_FLAG;
    const uint32_t main = ItemOrZero(items[0]);
    // A two-handed item overrides whatever items[1] holds: the off hand is emptied before the main
    // hand is filled.
    if (main && (s_uiCharOps->itemFlags(main) & UI_CHAR_ITEM_TWO_HANDED)) {
        s_uiCharOps->setPart(composite, 1, 0, 0);
        s_uiCharOps->setPart(composite, 0, main, dye(0));
        UiCharModelPlayIdle(model, main, idleFlag);
        return;
    }
    s_uiCharOps->setPart(composite, 1, ItemOrZero(items[1]), dye(1));
    s_uiCharOps->setPart(composite, 0, main, dye(0));
    // For slot 1 the off-hand item's idle is asked for first, and a valid main-hand item then
    // follows with its own, so the main hand has the last word.
    UiCharModelPlayIdle(model, ItemOrZero(items[slot]), idleFlag);
    if (slot == 1 && main)
        UiCharModelPlayIdle(model, main, idleFlag);
}
