// The aggregate inventory window: see InvAggregate.h.
#include "Ui/Game/Inventory/InvAggregate.h"

#include <algorithm>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Item/Cli/ItCliApi.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t VIEW_STYLES = 0x20000, SCROLL_STEP = 2;
constexpr uint32_t DEF_W = 240, DEF_H = 200, MAX_W = 665, MAX_H = 765;
constexpr uint32_t PAGE_MARGINS = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT;
// A page no higher than this counts as empty in LayoutPages; a height of 1 passes even with a
// small rounding error.
constexpr float EMPTY_PAGE = 1.0001f;

// Read afresh on each use, so layout, measuring and rebuilding follow the current preference
// without a cached copy.
bool Continuous() {
    return UiGetOps()->prefFlag(INV_AGGREGATE_PREF_CONTINUOUS) != 0;
}

// The list calls this to position its pages. The margins shrink from the top with each page, so
// the pages stack in list order.
void LayoutPages(TArray<FrameId>* items, const FrameLayoutMsg* msg) {
    const bool continuous = Continuous();
    FrameRect margins{0, 0, msg->width, msg->height};
    for (FrameId page : *items) {
        // Kept so that an empty page can be undone in continuous mode: with heights 100, 1 and
        // 100, the third page starts at 100 and not at 101.
        const FrameRect before = margins;
        FrameMarginsParams placed{};
        FramePlaceInMargins(page, PAGE_MARGINS, &margins, &placed);
        // Separate pages get a gap of 4 after them: a first page 100 high puts the second at 104.
        if (!continuous)
            FrameMarginsShrink(INV_AGGREGATE_GAP, FRAME_MARGINS_TOP, &margins);
        else if (placed.resultHeight <= EMPTY_PAGE)
            margins = before;  // a page whose slots all sit in the row above takes no room
    }
}

// Counterpart of LayoutPages for the size: both must treat gaps alike, or the scroll range would
// not fit the placed pages.
void MeasurePages(TArray<FrameId>* items, const FrameMeasureMsg* msg) {
    const bool continuous = Continuous();
    FrameRect margins{0, 0, msg->width, msg->height};
    Coord2f occupied{};
    for (FrameId page : *items) {
        FrameMeasureInMargins(page, PAGE_MARGINS, &margins, &occupied, nullptr);
        // Three pages add 12 here, and the 4 after the last comes off again below the loop. With
        // no pages, the clamp there gives 0 instead of -4.
        if (!continuous)
            occupied.y += INV_AGGREGATE_GAP;
    }
    // No gap after the last page.
    if (!continuous)
        occupied.y = std::max(0.0f, occupied.y - INV_AGGREGATE_GAP);
    if (msg->size)
        *msg->size = occupied;
}

// Throws all pages away and creates them again in slot order, which covers creation, changed bags
// and a switched preference with one path.
void Rebuild(FrameId window) {
    const FrameId list = InvAggregateList(window);
    if (!list)
        return;
    FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    // The styles are handed over when a page is created, so switching the preference needs new
    // pages and not just a new layout.
    const uint32_t styles = Continuous() ? INV_AGGREGATE_PAGE_STYLES_CONTINUOUS : INV_AGGREGATE_PAGE_STYLES;
    // Slots without a bag are left out. The child code is the slot number, so bags in slots 0 and
    // 2 give codes 0 and 2.
    for (uint32_t slot = 0; slot < INV_AGGREGATE_BAG_SLOTS; ++slot)
        if (ItemCliHasPlayerInventory() && ItemCliInventoryGetBagId(static_cast<int32_t>(slot)))
            CtlFrameListAddItem(list, styles, static_cast<int32_t>(slot), InvBagProc,
                                reinterpret_cast<void*>(uintptr_t{slot}));
    FrameInvalidateLayout(list);
}

// Builds the chain from window to view to list. The list exists only once the view has created it,
// and its two handlers are set before Rebuild adds the first page.
void OnCreate(FrameId self) {
    FrameSetMouseFlags(self, FRAME_MOUSE_DROP, 0);
    FrameSetGamepadFlags(self, FRAME_GAMEPAD_TARGET, 0);
    CtlViewPageDesc page{0, CtlFrameListProc, nullptr};
    const FrameId view = FrameCreate(self, VIEW_STYLES, INV_AGGREGATE_CHILD_VIEW, UiCtlViewProc, &page, nullptr);
    FrameSendMsg(view, CTL_VIEW_MSG_SET_SCROLL_STEP, reinterpret_cast<void*>(uintptr_t{SCROLL_STEP}), nullptr);
    const FrameId list = InvAggregateList(self);
    // The handlers travel as untyped pointers, so the compiler can't check them: their signatures
    // must stay exactly what the list calls.
    FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_LAYOUT_HANDLER, reinterpret_cast<void*>(&LayoutPages), nullptr);
    FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SIZE_HANDLER, reinterpret_cast<void*>(&MeasurePages), nullptr);
    FrameSetDefSize(self, DEF_W, DEF_H);
    FrameSetMaxSize(self, MAX_W, MAX_H);
    for (uint32_t msg : {UI_MSG_INVENTORY_BAG_ADDED, UI_MSG_INVENTORY_BAGS_SWAPPED, UI_MSG_INVENTORY_BAG_REMOVED,
                         UI_MSG_INVENTORY_BAG_RESIZED, UI_MSG_PREF_FLAG_CHANGED})
        FrameRegisterBroadcast(self, msg);
    Rebuild(self);
}

}  // namespace

// Asks the view for its page at each call instead of storing it. Returns 0 when there is no view
// or it gives no answer, so callers need to be ready for that.
FrameId InvAggregateList(FrameId window) {
    const FrameId view = FrameGetChild(window, INV_AGGREGATE_CHILD_VIEW);
    uintptr_t page = 0;
    if (view)
        FrameSendMsg(view, CTL_VIEW_MSG_GET_PAGE, nullptr, &page);
    return static_cast<FrameId>(page);
}

// Keeps no state of its own: bags and preference are read again whenever a message asks for an
// update.
uintptr_t InvAggregateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    const FrameId self = hdr->frameId;
    const auto* inv = static_cast<const UiMsgInventory*>(data);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: OnCreate(self); break;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            FrameSetRect(FrameGetChild(self, INV_AGGREGATE_CHILD_VIEW), Coord2f{0, 0},
                         Coord2f{layout.width, layout.height});
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            if (measure.size)
                FrameMeasure(measure.size, FrameGetChild(self, INV_AGGREGATE_CHILD_VIEW),
                             Coord2f{measure.width, measure.height});
            return 0;
        }
        case UI_MSG_INVENTORY_BAG_ADDED:
        case UI_MSG_INVENTORY_BAGS_SWAPPED:
        case UI_MSG_INVENTORY_BAG_REMOVED:
            // Changes to an inventory other than the player's own are ignored.
            if (InvIsOwnInventory(inv))
                Rebuild(self);
            return 0;
        case UI_MSG_INVENTORY_BAG_RESIZED:
            // The page rebuilt its slots itself: only the list's layout changes.
            if (InvIsOwnInventory(inv))
                FrameInvalidateLayout(InvAggregateList(self));
            return 0;
        case UI_MSG_PREF_FLAG_CHANGED:
            // The broadcast reports other preferences as well, and those must not cost a rebuild.
            if (data && static_cast<const UiMsgPrefChanged*>(data)->pref == INV_AGGREGATE_PREF_CONTINUOUS)
                Rebuild(self);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
