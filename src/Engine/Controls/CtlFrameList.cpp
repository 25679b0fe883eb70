// The frame list and the selectable frame list: see CtlFrameList.h.
#include "Engine/Controls/CtlFrameList.h"

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Frame/FrRelation.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

// Keeps a list of child frames that are addressed by child code. CtlFrameListProc holds one
// CtlFrameList per frame: layout and measure messages collect the children and go to the caller's
// handler or the default one, and messages from FRAME_MSG_EX upward go to Handle.
// CtlFrameListSelectProc sits on top as a derived class, acts on the messages that touch the
// selection, and passes the rest to the base. The child list of the frame system is the sole store
// of items and their order, so nothing here caches frames between messages. Selection changes must
// run before the base destroys or hides an item, because they look that item up by its code.
constexpr uint32_t ITEM_STYLES = 0x300;
constexpr uint32_t ITEM_ARRAY_MIN = 50;

// Each handler may be null: layout and size then fall back to DefaultLayout and DefaultMeasure,
// and without a sort handler the items stay in child order.
struct CtlFrameList {
    FrameId frameId = 0;
    CtlFrameListLayoutFunc layout = nullptr;
    CtlFrameListSizeFunc size = nullptr;
    CtlFrameListSortFunc m_sortHandler = nullptr;
};

// The code means something only while hasSelection is true; Deselect leaves the old value in
// place. While it is true, an item with that code has to exist, since Deselect asserts it.
struct CtlFrameListSelect {
    FrameId frameId = 0;
    bool hasSelection = false;
    int32_t code = 0;
};

FrameId First(FrameId list) {
    return FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0);
}
FrameId Last(FrameId list) {
    return FrameGetRelative(list, FRAME_RELATION_CHILD_LAST, 0);
}
FrameId Next(FrameId list, FrameId item) {
    return FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, item);
}
FrameId Prev(FrameId list, FrameId item) {
    return FrameGetRelative(list, FRAME_RELATION_CHILD_PREV, item);
}

// The first item in child order with the code, 0 when none.
FrameId Find(FrameId list, int32_t code) {
    // A linear walk, so with duplicate codes only the first item can be reached by code, and a
    // sort or move can change which one that is.
    for (FrameId item = First(list); item; item = Next(list, item))
        if (FrameGetChildCode(item) == code)
            return item;
    return 0;
}

// For callers that need the item to exist; where a missing code is a legal answer, use Find, which
// gives 0.
FrameId Item(FrameId list, int32_t code) {
    const FrameId item = Find(list, code);
    ASSERTMSG(item, "itemFrameId");
    return item;
}

// Undoes the widening through intptr_t done by the senders, so negative codes survive: -1 travels
// as a word of all one bits and comes back as -1.
int32_t CodeOf(uintptr_t word) {
    return static_cast<int32_t>(static_cast<intptr_t>(word));
}

void Collect(FrameId list, TArray<FrameId>* items) {
    items->Grow(ITEM_ARRAY_MIN, 0);
    // Hidden items normally take no room; with LAYOUT_HIDDEN they are laid out and measured like
    // the others, so that showing one shifts nothing.
    const bool all = FrameTestStyles(list, CTL_FRAMELIST_STYLE_LAYOUT_HIDDEN) != 0;
    for (FrameId item = First(list); item; item = Next(list, item))
        if (all || FrameIsShown(item))
            items->Append(item);
}

// Places an item among the others by the handler; equal items never pass each other.
void CtlFrameListSortOne(CtlFrameList* l, FrameId item) {
    // Moves one item past the neighbours it must follow, or else back past those that must follow
    // it. The other items must already be in order, because each walk stops at the first one that
    // need not be crossed. With ascending numbers, placing the 5 in 5, 2, 3, 7 walks over 2 and 3,
    // stops at 7 and gives 2, 3, 5, 7.
    ASSERTMSG(item, "itemFrameId");
    ASSERTMSG(l->m_sortHandler, "m_sortHandler");
    const FrameId list = l->frameId;
    FrameId next = Next(list, item);
    if (next && l->m_sortHandler(item, next)) {
        for (FrameId after = Next(list, next); after && l->m_sortHandler(item, after); after = Next(list, after))
            next = after;
        // For FrameReorder 0 means after the given sibling and 1 before it, the same values as
        // CTL_FRAMELIST_REL_AFTER and CTL_FRAMELIST_REL_BEFORE.
        FrameReorder(item, 0, next);
        FrameInvalidateLayout(list);
        return;
    }
    // Reached only when the item need not go forward, so it moves in one direction at most.
    FrameId prev = Prev(list, item);
    if (prev && l->m_sortHandler(prev, item)) {
        for (FrameId before = Prev(list, prev); before && l->m_sortHandler(before, item); before = Prev(list, before))
            prev = before;
        FrameReorder(item, 1, prev);
        FrameInvalidateLayout(list);
    }
}

// A bottom-up merge sort of the child order: runs of 1, 2, 4, ... merged pairwise, the
// second run's head taken first only when the handler puts the first run's head after it.
// Stable. The runs are merged in an array of the children, and the child list is relinked
// in the new order once at the end (walking and relinking the child list at every step cost
// more than the comparisons; moving each child in turn read its old neighbours' links too).
void CtlFrameListSortAll(CtlFrameList* l) {
    ASSERTMSG(l->m_sortHandler, "m_sortHandler");
    const FrameId list = l->frameId;
    std::vector<FrameId> order;
    FrameGetChildren(list, &order);
    const size_t count = order.size();
    std::vector<FrameId> merged(count);
    // Stays false when no item was ever taken from a second run ahead of the first; the order is
    // then unchanged and the relink and new layout are skipped.
    bool moved = false;
    // For 3, 1, 2 in ascending order, width 1 merges 3 with 1 and leaves 2 alone, giving 1, 3, 2;
    // width 2 then merges 1, 3 with 2 into 1, 2, 3. With no child or just one, the loop does not
    // run.
    for (size_t width = 1; width < count; width *= 2) {
        for (size_t lo = 0; lo < count; lo += 2 * width) {
            // Clamped to count, so a last run without a partner gets mid equal to hi and is simply
            // copied across.
            const size_t mid = std::min(lo + width, count), hi = std::min(lo + 2 * width, count);
            size_t p = lo, q = mid, out = lo;
            while (p < mid && q < hi) {
                // The handler must be true only when the first item has to come after the second.
                // If it answered true for equal items, they would swap and the sort would no
                // longer be stable.
                if (l->m_sortHandler(order[p], order[q])) {
                    merged[out++] = order[q++];
                    moved = true;
                } else {
                    merged[out++] = order[p++];
                }
            }
            // One of the two runs is used up here, so at most one of these copies moves anything;
            // what remains is already sorted.
            out = std::copy(order.begin() + static_cast<ptrdiff_t>(p), order.begin() + static_cast<ptrdiff_t>(mid),
                            merged.begin() + static_cast<ptrdiff_t>(out)) - merged.begin();
            std::copy(order.begin() + static_cast<ptrdiff_t>(q), order.begin() + static_cast<ptrdiff_t>(hi),
                      merged.begin() + static_cast<ptrdiff_t>(out));
        }
        // The finished pass becomes the input of the next one, so after the loop the result is in
        // order, not in merged.
        order.swap(merged);
    }
    if (!moved)
        return;
    // order holds every child once: the list is relinked in one pass.
    FrameSetChildOrder(list, order.data(), static_cast<uint32_t>(order.size()));
    FrameInvalidateLayout(list);
}

// Tries both ends before the neighbour walk of CtlFrameListSortOne, so an item that belongs at
// either end costs few handler calls. The items already present must be sorted.
void PlaceNew(CtlFrameList* l, FrameId item) {
    const FrameId list = l->frameId;
    const FrameId first = First(list);
    // An item that need not come after the first goes to the front, and that includes one equal to
    // the first. In 3, 5 a new 2 or 3 goes to the front, while a new 5 stays behind the old 5.
    if (first && first != item && !l->m_sortHandler(item, first)) {
        FrameReorder(item, 1, first);
        FrameInvalidateLayout(list);
        return;
    }
    const FrameId last = Prev(list, item);
    // Only valid when the item has no next sibling, since then its previous one is the last of the
    // others.
    if (last && !Next(list, item) && !l->m_sortHandler(last, item))
        return;  // already after the last item
    CtlFrameListSortOne(l, item);
}

// Finds an item by its position and, when shown is set, walks on past hidden ones. The sibling
// code is used only for AFTER and BEFORE, where the sibling must exist; the answer is 0 when the
// walk runs off the list.
FrameId Relative(FrameId list, uint32_t relation, int32_t siblingCode, bool shown) {
    FrameId found = 0;
    bool forward = true;
    switch (relation) {
        case CTL_FRAMELIST_REL_AFTER: {
            const FrameId sibling = Find(list, siblingCode);
            ASSERTMSG(sibling, "siblingFrameId");
            found = Next(list, sibling);
            break;
        }
        case CTL_FRAMELIST_REL_BEFORE: {
            const FrameId sibling = Find(list, siblingCode);
            ASSERTMSG(sibling, "siblingFrameId");
            found = Prev(list, sibling);
            forward = false;
            break;
        }
        case CTL_FRAMELIST_REL_FIRST: found = First(list); break;
        case CTL_FRAMELIST_REL_LAST:
            found = Last(list);
            forward = false;
            break;
        default: FATAL("No valid case for switch variable 'msg.relation'");
    }
    // The walk keeps the direction of the request: FIRST and AFTER go on forward, LAST and BEFORE
    // go back. If the last two items are hidden, LAST yields the third from the end.
    while (shown && found && !FrameIsShown(found))
        found = forward ? Next(list, found) : Prev(list, found);
    return found;
}

void DefaultLayout(FrameId list, TArray<FrameId>* items, const FrameLayoutMsg& msg) {
    // y grows upward, so stacking starts at the full height and goes down. With height 100 and
    // items 30 and 20 high, the first sits at y 70 and the second at 50; items that do not fit get
    // a negative y.
    float y = msg.height;
    for (FrameId item : *items) {
        Coord2f size{0, 0};
        FrameMeasure(&size, item, Coord2f{msg.width, 0});
        y -= size.y;
        FrameSetRect(item, Coord2f{0, y}, Coord2f{msg.width, size.y});
    }
    (void)list;
}

// Adds up the heights and keeps the widest item. Items of 80x20 and 120x30 in a width of 200
// answer 200x50, or 120x50 with FIT_WIDTH. Items are measured with the same arguments as in
// DefaultLayout, so both agree on the heights.
void DefaultMeasure(FrameId list, TArray<FrameId>* items, const FrameMeasureMsg& msg) {
    Coord2f answer{0, 0};
    for (FrameId item : *items) {
        Coord2f size{0, 0};
        FrameMeasure(&size, item, Coord2f{msg.width, 0});
        answer.x = std::max(answer.x, size.x);
        answer.y += size.y;
    }
    if (!FrameTestStyles(list, CTL_FRAMELIST_STYLE_FIT_WIDTH))
        answer.x = msg.width;
    *msg.size = answer;
}

// Writes a whole uintptr_t, so the sender must pass a variable of that size and not a bool or an
// int.
void Answer(void* result, const char* name, uintptr_t value) {
    ASSERTMSG(result, name);
    *static_cast<uintptr_t*>(result) = value;
}

// The frame list's own messages; true when handled.
bool Handle(CtlFrameList* l, uint32_t msgId, void* data, void* result) {
    const FrameId list = l->frameId;
    const uintptr_t word = reinterpret_cast<uintptr_t>(data);
    switch (msgId) {
        case CTL_FRAMELIST_MSG_CLEAR: FrameDestroyChildren(list); return true;
        case CTL_FRAMELIST_MSG_ADD_ITEM: {
            const auto& add = *static_cast<const CtlFrameListAddMsg*>(data);
            const FrameId item = FrameCreate(list, add.styles | ITEM_STYLES, add.code, add.frameProc, add.createParam, nullptr);
            // The new frame is checked before it is placed, because the sort handler and the
            // reordering need a live frame; the result is written in either case.
            if (l->m_sortHandler && FrameIsValid(item))
                PlaceNew(l, item);
            if (result)
                *static_cast<FrameId*>(result) = item;
            return true;
        }
        // The code must name an existing item. The selectable list has already moved its selection
        // away by the time this runs.
        case CTL_FRAMELIST_MSG_REMOVE_ITEM: FrameDestroy(Item(list, CodeOf(word))); return true;
        case CTL_FRAMELIST_MSG_GET_RELATIVE_ITEM:
        case CTL_FRAMELIST_MSG_GET_RELATIVE_SHOWN_ITEM: {
            const auto& rel = *static_cast<const CtlFrameListRelativeMsg*>(data);
            const FrameId found =
                Relative(list, rel.relation, rel.siblingCode, msgId == CTL_FRAMELIST_MSG_GET_RELATIVE_SHOWN_ITEM);
            if (rel.frameId)
                *rel.frameId = found;
            if (rel.code)
                *rel.code = found ? FrameGetChildCode(found) : 0;
            return true;
        }
        case CTL_FRAMELIST_MSG_GET_ITEM_FRAME:
            ASSERTMSG(result, "itemFrameId");
            *static_cast<FrameId*>(result) = Find(list, CodeOf(word));
            return true;
        case CTL_FRAMELIST_MSG_GET_ITEM_RECT: {
            const FrameId item = Item(list, CodeOf(word));
            ASSERTMSG(result, "itemRect");
            Coord2f offset{0, 0}, size{0, 0}, root{0, 0};
            FrameGetPlacement(item, &offset, &size, nullptr, nullptr);
            // The placement is relative to the list; only the corner is mapped to the root, and
            // the size is added to it unchanged.
            FrameMapPoint(&root, list, offset, 0);
            *static_cast<FrameRect*>(result) = FrameRect{root.x, root.y, root.x + size.x, root.y + size.y};
            return true;
        }
        // Hidden items count too: a list whose items are all hidden is not empty.
        case CTL_FRAMELIST_MSG_IS_EMPTY: Answer(result, "isEmpty", First(list) ? 0 : 1); return true;
        case CTL_FRAMELIST_MSG_IS_ITEM_SHOWN: {
            const FrameId item = Item(list, CodeOf(word));
            Answer(result, "isShown", FrameIsShown(item) ? 1 : 0);
            return true;
        }
        // The sort handler is not asked, so a moved item can stand out of order until the next
        // sort.
        case CTL_FRAMELIST_MSG_MOVE_ITEM: {
            const auto& move = *static_cast<const CtlFrameListMoveMsg*>(data);
            const FrameId item = Item(list, move.code);
            switch (move.relation) {
                case CTL_FRAMELIST_REL_AFTER:
                case CTL_FRAMELIST_REL_BEFORE: {
                    const FrameId sibling = Find(list, move.siblingCode);
                    ASSERTMSG(sibling, "siblingFrameId");
                    // The relation is passed straight through, so the AFTER and BEFORE values must
                    // stay equal to what FrameReorder expects.
                    FrameReorder(item, move.relation, sibling);
                    break;
                }
                // Without a sibling the meaning turns round: after nothing is the front, before
                // nothing is the end.
                case CTL_FRAMELIST_REL_FIRST: FrameReorder(item, 0, 0); break;
                case CTL_FRAMELIST_REL_LAST: FrameReorder(item, 1, 0); break;
                default: FATAL("No valid case for switch variable 'msg.relation'");
            }
            FrameInvalidateLayout(list);
            return true;
        }
        case CTL_FRAMELIST_MSG_SORT:
            if (l->m_sortHandler)
                CtlFrameListSortAll(l);
            return true;
        case CTL_FRAMELIST_MSG_SORT_ITEM: {
            const FrameId item = Item(list, CodeOf(word));
            if (l->m_sortHandler)
                CtlFrameListSortOne(l, item);
            return true;
        }
        case CTL_FRAMELIST_MSG_SET_LAYOUT_HANDLER: {
            auto handler = reinterpret_cast<CtlFrameListLayoutFunc>(data);
            // Null brings back DefaultLayout. Setting the handler already in place does nothing,
            // so no layout is spent on it.
            if (handler != l->layout) {
                l->layout = handler;
                FrameInvalidateLayout(list);
            }
            return true;
        }
        case CTL_FRAMELIST_MSG_SET_SIZE_HANDLER: {
            auto handler = reinterpret_cast<CtlFrameListSizeFunc>(data);
            if (handler != l->size) {
                l->size = handler;
                FrameUpdateLayout(list);
            }
            return true;
        }
        case CTL_FRAMELIST_MSG_SET_SORT_HANDLER: {
            auto handler = reinterpret_cast<CtlFrameListSortFunc>(data);
            if (handler != l->m_sortHandler) {
                // Stored before sorting, since CtlFrameListSortAll reads it from the instance. A
                // null handler keeps the present order, and setting the same one again does not
                // sort; send CTL_FRAMELIST_MSG_SORT for that.
                l->m_sortHandler = handler;
                if (handler)
                    CtlFrameListSortAll(l);
            }
            return true;
        }
        case CTL_FRAMELIST_MSG_SHOW_ITEM: {
            // The data is an array of two words, the code and the show flag, not a struct of two
            // 32-bit values.
            const auto* pair = static_cast<const uintptr_t*>(data);
            const FrameId item = Item(list, CodeOf(pair[0]));
            const bool was = FrameIsShown(item);
            FrameShow(item, static_cast<uint32_t>(pair[1]));
            // Compares the state before and after, so a repeated show or hide costs no layout.
            // With LAYOUT_HIDDEN the item keeps its place either way.
            if (was != FrameIsShown(item) && !FrameTestStyles(list, CTL_FRAMELIST_STYLE_LAYOUT_HIDDEN)) {
                FrameUpdateLayout(list);
                FrameInvalidateLayout(list);
            }
            return true;
        }
        default: return false;
    }
}

// ---- Selection --------------------------------------------------------------------------

void Deselect(CtlFrameListSelect* s) {
    if (!s->hasSelection)
        return;
    // Cleared before anything is sent, so a receiver that asks for the selection or clears it
    // again finds none and the call ends at the test above.
    s->hasSelection = false;
    const FrameId item = Item(s->frameId, s->code);
    FrameSendMsg(item, CTL_TEXTSEL_MSG_DESELECT, nullptr, nullptr);
    FrameNotifyParent(s->frameId, CTL_FRAMELIST_NOTIFY_DESELECTED, reinterpret_cast<void*>(static_cast<intptr_t>(s->code)),
                      nullptr);
}

// Replaces the selection: the old item and the parent hear of the deselection first, then of the
// new selection. Choosing the selected code again sends nothing. The item must exist and be shown.
void Select(CtlFrameListSelect* s, int32_t code) {
    if (s->hasSelection && s->code == code)
        return;
    Deselect(s);
    s->hasSelection = true;
    s->code = code;
    const FrameId item = Item(s->frameId, code);
    ASSERTMSG(FrameIsShown(item), "FrameIsShown(itemFrameId)");
    FrameSendMsg(item, CTL_TEXTSEL_MSG_SELECT, nullptr, nullptr);
    FrameNotifyParent(s->frameId, CTL_FRAMELIST_NOTIFY_SELECTED, reinterpret_cast<void*>(static_cast<intptr_t>(code)),
                      nullptr);
}

// The selected item goes away: the nearest shown item (next first) with RESELECT, else none.
void ApplyRemovalRule(CtlFrameListSelect* s) {
    const FrameId list = s->frameId;
    if (!FrameTestStyles(list, CTL_FRAMELIST_STYLE_RESELECT)) {
        Deselect(s);
        return;
    }
    const FrameId selected = Item(list, s->code);
    FrameId found = 0;
    // With A, B, C, D in order, B selected and C hidden, this finds D; if D were hidden too, the
    // second loop would go back to A.
    for (FrameId item = Next(list, selected); item && !found; item = Next(list, item))
        if (FrameIsShown(item))
            found = item;
    for (FrameId item = Prev(list, selected); item && !found; item = Prev(list, item))
        if (FrameIsShown(item))
            found = item;
    if (found)
        Select(s, FrameGetChildCode(found));
    else
        Deselect(s);
}

}  // namespace

uintptr_t CtlFrameListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            auto* l = new CtlFrameList;
            l->frameId = self;
            *hdr->param = l;
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete CtlInstanceGet<CtlFrameList>(hdr);
            *hdr->param = nullptr;
            return 0;
        default: break;
    }
    // Class messages come without an instance slot, and other messages can arrive before creation
    // or after destruction, when the slot is empty.
    if (!hdr->param || !*hdr->param)
        return 0;
    auto* l = CtlInstanceGet<CtlFrameList>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_LAYOUT: {
            TArray<FrameId> items;
            Collect(self, &items);
            const auto* msg = static_cast<const FrameLayoutMsg*>(data);
            if (l->layout)
                l->layout(&items, msg);
            else
                DefaultLayout(self, &items, *msg);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            TArray<FrameId> items;
            Collect(self, &items);
            const auto* msg = static_cast<const FrameMeasureMsg*>(data);
            if (l->size)
                l->size(&items, msg);
            else
                DefaultMeasure(self, &items, *msg);
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // Wraps the item's own notification with its frame and code, because the parent sees
            // the list as the sender. The data and result pointers go along, so the parent can
            // still answer the item through them. Ids below FRAME_NOTIFY_EX stop here.
            if (n.notifyId >= FRAME_NOTIFY_EX) {
                CtlFrameListItemNotify copy{n.frameId, n.childCode, n.notifyId, n.data, n.result};
                FrameNotifyParent(self, CTL_FRAMELIST_NOTIFY_ITEM, &copy, nullptr);
            }
            return 0;
        }
        case FRAME_MSG_GAMEPAD_SNAP:
            if (const FrameId first = First(self)) {
                static_cast<FrameGamepadSnapResult*>(result)->frame = first;
                return 1;
            }
            return 0;
        default:
            // The return value of Handle is dropped: an unknown message, such as a selection
            // message sent to a plain list, leaves result untouched.
            if (hdr->msgId >= FRAME_MSG_EX)
                Handle(l, hdr->msgId, data, result);
            return 0;
    }
}

uintptr_t CtlFrameListSelectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlFrameListProc;
            return 0;
        // Neither creation nor destruction is passed on with FrameCallBaseProc here. The base
        // keeps a CtlFrameList of its own behind its param, so both classes rely on having
        // separate instance slots.
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            auto* s = new CtlFrameListSelect;
            s->frameId = self;
            *hdr->param = s;
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete CtlInstanceGet<CtlFrameListSelect>(hdr);
            *hdr->param = nullptr;
            return 0;
        default: break;
    }
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* s = CtlInstanceGet<CtlFrameListSelect>(hdr);
    const uintptr_t word = reinterpret_cast<uintptr_t>(data);
    switch (hdr->msgId) {
        // Deselected first, since Deselect asserts that the item exists and the base is about to
        // destroy it.
        case CTL_FRAMELIST_MSG_CLEAR: Deselect(s); break;
        case CTL_FRAMELIST_MSG_ADD_ITEM: {
            // The caller's result may be null, but the frame is needed below, so the base writes
            // to a local.
            FrameId item = 0;
            FrameCallBaseProc(hdr, data, &item);
            if (result)
                *static_cast<FrameId*>(result) = item;
            // First equal to Last means the new item is the only child. This holds again whenever
            // an emptied list gets an item, not just the first time.
            if (FrameTestStyles(self, CTL_FRAMELIST_STYLE_SELECT_FIRST) && item && FrameIsValid(item) &&
                First(self) == Last(self))
                Select(s, FrameGetChildCode(item));
            return 0;
        }
        case CTL_FRAMELIST_MSG_REMOVE_ITEM:
            // Done ahead of the base call after the switch, while the item and its neighbours can
            // still be found.
            if (s->hasSelection && s->code == CodeOf(word))
                ApplyRemovalRule(s);
            break;
        case CTL_FRAMELIST_MSG_SHOW_ITEM: {
            const auto* pair = static_cast<const uintptr_t*>(data);
            // Only a real change from shown to hidden counts; showing an item, or hiding one that
            // is already hidden, leaves the selection alone.
            if (!pair[1] && s->hasSelection && s->code == CodeOf(pair[0]) && FrameIsShown(Item(self, s->code)))
                ApplyRemovalRule(s);
            break;
        }
        case CTL_FRAMELIST_MSG_CLEAR_SELECTION: Deselect(s); return 0;
        case CTL_FRAMELIST_MSG_GET_SELECTION:
            ASSERTMSG(result, "selection");
            *static_cast<CtlFrameListSelection*>(result) = CtlFrameListSelection{s->hasSelection ? 1u : 0u, s->code};
            return 0;
        case CTL_FRAMELIST_MSG_SET_SELECTION: Select(s, CodeOf(word)); return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // Both requests end here and do not reach the parent as CTL_FRAMELIST_NOTIFY_ITEM; it
            // hears of the resulting change through the SELECTED and DESELECTED notifications.
            // With RESELECT, a deselect request moves the selection to a neighbour if one is
            // shown.
            if (n.notifyId == CTL_TEXTSEL_NOTIFY_DESELECT_REQUEST) {
                if (s->hasSelection && s->code == n.childCode)
                    ApplyRemovalRule(s);
                return 0;
            }
            if (n.notifyId == CTL_TEXTSEL_NOTIFY_SELECT_REQUEST) {
                Select(s, n.childCode);
                return 0;
            }
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

FrameId CtlFrameListAddItem(FrameId list, uint32_t styles, int32_t code, FrameProc frameProc, void* createParam) {
    CtlFrameListAddMsg add{styles, code, frameProc, createParam};
    FrameId item = 0;
    FrameSendMsg(list, CTL_FRAMELIST_MSG_ADD_ITEM, &add, &item);
    return item;
}

void CtlFrameListGetRelativeItem(FrameId list, uint32_t relation, int32_t siblingCode, FrameId* frameId, int32_t* code) {
    CtlFrameListRelativeMsg msg{relation, siblingCode, frameId, code};
    FrameSendMsg(list, CTL_FRAMELIST_MSG_GET_RELATIVE_ITEM, &msg, nullptr);
}

// Both out pointers may be null. When nothing is found they receive 0, and since 0 is also a valid
// code, test the frame rather than the code.
void CtlFrameListGetRelativeShownItem(FrameId list, uint32_t relation, int32_t siblingCode, FrameId* frameId,
                                      int32_t* code) {
    CtlFrameListRelativeMsg msg{relation, siblingCode, frameId, code};
    FrameSendMsg(list, CTL_FRAMELIST_MSG_GET_RELATIVE_SHOWN_ITEM, &msg, nullptr);
}

FrameId CtlFrameListGetItemFrameId(FrameId list, int32_t code) {
    FrameId item = 0;
    FrameSendMsg(list, CTL_FRAMELIST_MSG_GET_ITEM_FRAME, reinterpret_cast<void*>(static_cast<intptr_t>(code)), &item);
    return item;
}

void CtlFrameListGetItemRect(FrameId list, int32_t code, FrameRect* rect) {
    ASSERTMSG(rect, "itemRect");
    *rect = FrameRect{0, 0, 0, 0};
    FrameSendMsg(list, CTL_FRAMELIST_MSG_GET_ITEM_RECT, reinterpret_cast<void*>(static_cast<intptr_t>(code)), rect);
}

void CtlFrameListMoveItem(FrameId list, int32_t code, uint32_t relation, int32_t siblingCode) {
    CtlFrameListMoveMsg msg{code, relation, siblingCode};
    FrameSendMsg(list, CTL_FRAMELIST_MSG_MOVE_ITEM, &msg, nullptr);
}

bool CtlFrameListGetSelection(FrameId list, int32_t* selectedCode) {
    ASSERTMSG(selectedCode, "selectedCode");
    // Prefilled so that a plain frame list, which ignores the message, reads as having no
    // selection. After a deselection the code written out is the last selected one, so use it only
    // when the function returns true.
    CtlFrameListSelection selection{0, 0};
    FrameSendMsg(list, CTL_FRAMELIST_MSG_GET_SELECTION, nullptr, &selection);
    *selectedCode = selection.code;
    return selection.hasSelection != 0;
}
