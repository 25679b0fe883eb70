/*
 * Keeps a per-frame record of the confirmed weapon set and of the one being asked for, and turns
 * clicks, set keys and cycle keys into a single switch request at a time. The highlight is moved
 * ahead of the answer by messages sent straight to the slots; the confirmation makes the new set
 * current, and a refusal puts the highlight back. Slots come and go with the preference flags.
 * Layout and measuring share one grid calculation, so the size asked for fits the positions given.
 */
#include "Ui/Game/Weapon/GmWeaponBar.h"

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/Weapon/GmWeaponSlot.h"
#include "Ui/UiOps.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int32_t NONE = -1;

struct Bar {
    FrameId frame = 0;
    // The last confirmed set. Select leaves it alone while a request is out, which is what lets a
    // refusal restore the highlight.
    int32_t current = 0;
    // The set asked for, or NONE. While it holds a set, Select and Cycle do nothing; both the
    // changed and the refused message clear it.
    int32_t pending = NONE;
};

bool InUse(uint32_t set) {
    // Relies on the four flags being consecutive: set 2 reads PREF_FLAG_EQUIP_SET_1 + 2.
    return UiGetOps()->prefFlag(PREF_FLAG_EQUIP_SET_1 + set) != 0;
}

void CreateSlot(FrameId bar, uint32_t set) {
    // The buffer has room for "Slot", one digit and the terminator, enough for sets 0 to 3, named
    // Slot1 to Slot4. The set number travels in the pointer itself as the create parameter.
    char16_t name[8] = u"Slot";
    name[4] = static_cast<char16_t>(u'1' + set);
    FrameCreate(bar, 0, GmWeaponBarSlotCode(set), GmWeaponSlotProc, reinterpret_cast<void*>(uintptr_t{set}), name);
}

// Moves the highlight: each slot is told directly (not by broadcast) which set is current.
void NotifySlots(FrameId bar, uint32_t set) {
    // Built like the inventory's own message, with the set in word 0, so a slot needs one handler
    // for both.
    UiMsgInventory msg{0, {set, 0, 0}};
    for (uint32_t i = 0; i < ITEM_PLAYER_EQUIP_SETS; ++i)
        if (const FrameId slot = FrameGetChild(bar, GmWeaponBarSlotCode(i)))
            FrameSendMsg(slot, UI_MSG_WEAPON_SET_CHANGED, &msg, nullptr);
}

// Ignored while a request is pending or if the set isn't in use. Choosing the set already current
// asks for no switch but removes what is attached to the controlled agent, if anything is.
void Select(Bar& b, uint32_t set) {
    ASSERTMSG(set < ITEM_PLAYER_EQUIP_SETS, "slotIndex < ITEM_PLAYER_EQUIP_SETS");
    if (b.pending != NONE || !InUse(set))
        return;
    const uint32_t agent = CharCliAgentGetControlled();
    if (static_cast<int32_t>(set) != b.current) {
        NotifySlots(b.frame, set);
        // Recorded before the request goes out, so an answer that came during the call would clear
        // it rather than be overwritten.
        b.pending = static_cast<int32_t>(set);
        CharCliEquipSetSwitch(set);
    } else if (CharCliAgentGetAttachedId(agent)) {
        CharCliRemoveAttached();
    }
    // Runs for the current set as well as for a new one; a set with both hands empty has nothing
    // to call out.
    if (GmChatIsModifierHeld()) {
        uint32_t a = 0, bItem = 0;
        ItemCliGetWeaponSet(set, &a, &bItem);
        if (a || bItem)
            CharCliWeaponSetCall(agent, a, bItem);
    }
}

void Cycle(Bar& b, uint32_t direction) {
    if (b.pending != NONE)
        return;
    const uint32_t start = b.current == NONE ? ItemCliGetActiveWeaponSet() : static_cast<uint32_t>(b.current);
    ASSERTMSG(start < ITEM_PLAYER_EQUIP_SETS, "currSlot < ITEM_PLAYER_EQUIP_SETS");
    // Stepping back adds 3 modulo 4, so set 0 goes to set 3 without an unsigned value dropping
    // below zero.
    const uint32_t step = direction ? 1 : ITEM_PLAYER_EQUIP_SETS - 1;
    uint32_t set = start;
    // Skips sets not in use and stops at the start when no other set qualifies, so the loop ends
    // after at most four steps.
    do
        set = (set + step) % ITEM_PLAYER_EQUIP_SETS;
    while (set != start && !InUse(set));
    Select(b, set);
}

// Creates or destroys the slot to match the flag. Testing for the slot first makes a repeated
// notice harmless, as the codes must not be created twice.
void OnPrefChanged(Bar& b, const UiMsgPrefChanged& changed) {
    if (changed.pref < PREF_FLAG_EQUIP_SET_1 || changed.pref > PREF_FLAG_EQUIP_SET_4)
        return;
    const uint32_t set = changed.pref - PREF_FLAG_EQUIP_SET_1;
    const FrameId slot = FrameGetChild(b.frame, GmWeaponBarSlotCode(set));
    if (changed.value && !slot)
        CreateSlot(b.frame, set);
    else if (!changed.value && slot)
        FrameDestroy(slot);
    FrameInvalidateLayout(b.frame);
}

void Layout(FrameId bar, const FrameLayoutMsg& layout) {
    const GmWeaponBarGrid grid = GmWeaponBarGetGrid(layout.width, layout.height);
    // Neighbours are spaced by the inactive size, not the full cell. Positions follow the set
    // number, so an unused set leaves a gap: with 2 columns, set 2 sits in column 0 of row 1.
    const float step = GM_WEAPON_SLOT_INACTIVE_SCALE * grid.cell;
    // Set 1 at the bottom left, then to the right and upwards.
    for (uint32_t i = 0; i < ITEM_PLAYER_EQUIP_SETS; ++i)
        if (const FrameId slot = FrameGetChild(bar, GmWeaponBarSlotCode(i)))
            FrameSetRect(slot, Coord2f{step * static_cast<float>(i % grid.columns), step * static_cast<float>(i / grid.columns)},
                         Coord2f{grid.cell, grid.cell});
}

}  // namespace

// Compares the bar's shape with columns over rows, which is c * c / 4 for four sets: 0.25, 1 and
// 4. A 200 x 200 bar has ratio 1 and gets 2 columns; each side spans 2 - 0.25 = 1.75 cells, so a
// cell is about 114.3. Zero height returns early to avoid the division.
GmWeaponBarGrid GmWeaponBarGetGrid(float width, float height) {
    if (height == 0)
        return {ITEM_PLAYER_EQUIP_SETS, 1, 0};
    const float k = GM_WEAPON_SLOT_INACTIVE_SCALE;
    uint32_t columns = 1;
    float best = std::fabs(width / height - 0.25f);
    for (uint32_t c : {2u, 4u}) {
        const float distance = std::fabs(width / height - static_cast<float>(c * c) / 4);
        if (distance < best) {
            best = distance;
            columns = c;
        }
    }
    const uint32_t rows = ITEM_PLAYER_EQUIP_SETS / columns;
    // The length of n overlapping cells, in cells: the overlap is lost n - 1 times, so 4 cells
    // span 3.25.
    const auto cells = [k](uint32_t n) { return static_cast<float>(n) - (1 - k) * static_cast<float>(n - 1); };
    const float cell = std::fmin(width / cells(columns), height / cells(rows));
    return {columns, rows, cell};
}

uintptr_t GmWeaponBarProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Class-wide messages carry no frame and no record.
    if (!hdr->frameId)
        return 0;
    auto* b = static_cast<Bar*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!b, "!obj");
        b = new Bar;
        *hdr->param = b;
        b->frame = hdr->frameId;
        b->current = static_cast<int32_t>(ItemCliGetActiveWeaponSet());
        // The bar's own reference keeps the shared texture loaded even while it has no slots.
        GmWeaponSlotAcquireBackground();
        for (uint32_t msg : {static_cast<uint32_t>(UI_MSG_PREF_FLAG_CHANGED), UI_MSG_WEAPON_SET_CHANGED, UI_MSG_WEAPON_SET_REFUSED})
            FrameRegisterBroadcast(b->frame, msg);
        // Only the slots take the mouse.
        FrameSetMouseFlags(b->frame, 0, 0xFFFFFFFF);
        for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set)
            if (InUse(set))
                CreateSlot(b->frame, set);
        return 0;
    }
    if (!b)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            GmWeaponSlotReleaseBackground();
            delete b;
            *hdr->param = nullptr;
            return 0;
        case GM_WEAPON_BAR_MSG_SELECT: Select(*b, FrameWordOf(data)); return 0;
        case GM_WEAPON_BAR_MSG_CYCLE: Cycle(*b, FrameWordOf(data)); return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            if (notify.notifyId == GM_WEAPON_SLOT_NOTIFY_SELECT && notify.childCode >= GmWeaponBarSlotCode(0) &&
                notify.childCode < GmWeaponBarSlotCode(ITEM_PLAYER_EQUIP_SETS))
                Select(*b, FrameWordOf(notify.data));
            return 0;
        }
        case UI_MSG_WEAPON_SET_CHANGED: {
            // The inventory's active set is the truth, whether it answers the request or the
            // server changed the set on its own: the bar and the highlight follow it.
            const uint32_t set = data ? static_cast<const UiMsgInventory*>(data)->word[0] : UINT32_MAX;
            // An index out of range leaves the current set as it is, but the wait still ends
            // below.
            if (set < ITEM_PLAYER_EQUIP_SETS) {
                b->current = static_cast<int32_t>(set);
                NotifySlots(b->frame, set);
            }
            b->pending = NONE;
            return 0;
        }
        case UI_MSG_WEAPON_SET_REFUSED:
            b->pending = NONE;
            NotifySlots(b->frame, static_cast<uint32_t>(b->current));
            return 0;
        case UI_MSG_PREF_FLAG_CHANGED:
            if (data)
                OnPrefChanged(*b, *static_cast<const UiMsgPrefChanged*>(data));
            return 0;
        case FRAME_MSG_LAYOUT: Layout(b->frame, *static_cast<const FrameLayoutMsg*>(data)); return 0;
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            const GmWeaponBarGrid grid = GmWeaponBarGetGrid(measure.width, measure.height);
            // With 2 columns and a cell of 100 the width is 200 - 25 = 175, the same as Layout's
            // last slot at 75 plus its 100.
            const float overlap = (1 - GM_WEAPON_SLOT_INACTIVE_SCALE) * grid.cell;
            if (measure.size)
                *measure.size = {static_cast<float>(grid.columns) * grid.cell - overlap * static_cast<float>(grid.columns - 1),
                                 static_cast<float>(grid.rows) * grid.cell - overlap * static_cast<float>(grid.rows - 1)};
            return 0;
        }
        default: (void)result; return 0;
    }
}
