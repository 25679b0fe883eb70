// The drop list: see CtlDropList.h.
#include "Engine/Controls/CtlDropList.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Frame/FrText.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps coded texts with a data word each, shows the selected one in a box and opens a child list
// frame to choose another. CtlDropListProc makes the instance, offers messages to Handle and
// passes what Handle leaves to the base class. An added text waits for FRAME_MSG_TEXT_DECODED,
// matched by key, and each decode sorts again when a sort function is set. Mouse, keys and row
// clicks end in Choose, which reports the change, while the selection message stays silent. The
// child list exists only while open, so its presence is the open state.
constexpr uint32_t NONE = CTL_DROPLIST_INDEX_NULL;
constexpr uint32_t DROP_STYLES = FRAME_STYLE_POPUP | FRAME_STYLE_EPHEMERAL | FRAME_STYLE_RELAYOUT_PARENT;
constexpr uint32_t TYPE_AHEAD_MAX = 32;
constexpr uint32_t TYPE_AHEAD_TIMER = 0;
constexpr float TYPE_AHEAD_SECONDS = 1.0f;
constexpr uint32_t TEXT_LAYER = 6;

// One counter serves all lists and is also advanced when an item is decoded again, so an answer to
// an outdated request matches no item.
uint32_t s_nextKey;  // decode keys of every drop list

// One item. The text array holds the coded text with its terminator and, once decoded, the display
// text with its own. A coded text of 5 characters fills 6 places, so its display text starts at
// offset 6.
struct CtlDropListEntry {
    uint32_t key = 0;
    uint32_t offset = NONE;  // of the decoded text, -1 while undecoded
    uintptr_t data = 0;
    TArray<char16_t> text{128};
    bool enabled = true;

    // Computed from the offset at each call because appending may move the buffer; do not keep the
    // pointer across a decode.
    const char16_t* Decoded() const { return offset == NONE ? nullptr : text.Ptr() + offset; }
};

// Instance of one drop list, kept in the frame's param. Items are held by pointer, so sorting
// moves pointers and not the text arrays.
struct CtlDropList {
    std::vector<std::unique_ptr<CtlDropListEntry>> items;
    // Not terminated: only the first typeAheadLength characters count, and resetting the length is
    // enough to empty it.
    char16_t typeAhead[TYPE_AHEAD_MAX] = {};
    uint32_t typeAheadLength = 0;
    // Upper bound for the open list's height; Place is its only reader.
    float maxHeight = 2000;
    uint32_t selection = NONE;
    CtlDropListSortFunc sortFunc = nullptr;
    FrameId frameId = 0;
};

FrameId Drop(FrameId self) {
    return FrameGetChild(self, CTL_DROPLIST_CHILD_LIST);
}

// Copies the coded text, so the caller's string need not outlive the call. The new item goes to
// the back, but a decode answered at once may already have sorted it elsewhere when this returns.
void Append(CtlDropList* d, const char16_t* coded, uintptr_t data, bool enabled) {
    auto entry = std::make_unique<CtlDropListEntry>();
    entry->key = s_nextKey++;
    entry->data = data;
    entry->enabled = enabled;
    // The terminator is counted, so the display text can follow it in the same array.
    const uint32_t words = static_cast<uint32_t>(std::char_traits<char16_t>::length(coded)) + 1;
    entry->text.Assign(coded, words);
    // Taken before the move below, which leaves entry empty.
    const uint32_t key = entry->key;
    d->items.push_back(std::move(entry));
    // A text the cache holds decodes at once, into the item's own buffer: the item is
    // listed first, and the decode reads a copy that the answer cannot move.
    const std::u16string copy(coded, words - 1);
    FrameDecodeText(d->frameId, copy.c_str(), key);
}

// The quicksort itself; comparable (carried) holds whether each item is comparable, or every
// item is. Both forms make the same calls in the same order, so equal items end in the same
// places.
template <bool carried>
void QuickSort(void** items, uint8_t* comparable, uint32_t count, bool (*after)(const void*, const void*, void*),
               void* context) {
    struct Range {
        int32_t lo, hi;
    };
    // The smaller part is always taken next, so the larger parts waiting never number more
    // than the bits of the count.
    Range stack[64];
    uint32_t depth = 0;
    stack[depth++] = {0, static_cast<int32_t>(count) - 1};
    while (depth) {
        const Range r = stack[--depth];
        // Written as an offset from lo so that the sum cannot overflow.
        const int32_t middle = r.lo + (r.hi - r.lo) / 2;
        if constexpr (carried) {
            if (!comparable[middle])
                continue;  // nothing would stop a scan
        }
        void* const pivot = items[middle];
        int32_t i = r.lo, j = r.hi;
        while (i <= j) {
            if constexpr (carried) {
                // An item that is not comparable is stepped over where it stands, and after is not
                // called on it. The range check comes first, so neither array is read past the
                // end.
                while (i <= r.hi && !(comparable[i] && !after(pivot, items[i], context)))
                    ++i;
                while (j >= r.lo && !(comparable[j] && !after(items[j], pivot, context)))
                    --j;
            } else {
                while (i <= r.hi && after(pivot, items[i], context))
                    ++i;
                while (j >= r.lo && after(items[j], pivot, context))
                    --j;
            }
            // The scans may meet on one item, which is then swapped with itself; stepping both
            // indices past it ends the loop.
            if (i <= j) {
                std::swap(items[i], items[j]);
                if constexpr (carried)
                    std::swap(comparable[i], comparable[j]);
                ++i;
                --j;
            }
        }
        // The larger part waits on the stack; the smaller one is taken next. A part of one
        // item or none has nothing to sort and never goes on the stack.
        const Range left{r.lo, j}, right{i, r.hi};
        auto push = [&](const Range& part) {
            if (part.lo < part.hi)
                stack[depth++] = part;
        };
        if (left.hi - left.lo < right.hi - right.lo) {
            push(right);
            push(left);
        } else {
            push(left);
            push(right);
        }
    }
}

// True when a belongs behind b, as the sort function says. The sort calls it only on decoded
// items, so that function does not get a null text from here.
bool EntryAfter(const void* a, const void* b, void* context) {
    const auto* x = static_cast<const CtlDropListEntry*>(a);
    const auto* y = static_cast<const CtlDropListEntry*>(b);
    return static_cast<CtlDropList*>(context)->sortFunc(x->Decoded(), x->data, y->Decoded(), y->data);
}

bool EntryDecoded(const void* item, void*) {
    return static_cast<const CtlDropListEntry*>(item)->offset != NONE;
}

// Sorts the items; the selected item keeps the selection wherever it lands.
void CtlDropListSort(CtlDropList* d) {
    ASSERTMSG(d->sortFunc, "prop->sortFunc");
    if (d->items.size() < 2)
        return;
    // Remembered by address, since the index means nothing once the items move. Without a valid
    // selection it is null and matches no item below.
    const CtlDropListEntry* selected = d->selection < d->items.size() ? d->items[d->selection].get() : nullptr;
    // Ownership leaves the unique pointers while the raw array is sorted and returns in the loop
    // below, slot by slot in the new order.
    std::vector<void*> order;
    for (auto& item : d->items)
        order.push_back(item.release());
    CtlDropListQuickSort(order.data(), static_cast<uint32_t>(order.size()), CtlDropListSortOps{EntryAfter, EntryDecoded, d});
    for (size_t i = 0; i < order.size(); ++i) {
        d->items[i].reset(static_cast<CtlDropListEntry*>(order[i]));
        if (d->items[i].get() == selected)
            d->selection = static_cast<uint32_t>(i);
    }
}

void Notify(FrameId self, uint32_t id, uintptr_t word = 0) {
    FrameNotifyParent(self, id, reinterpret_cast<void*>(word), nullptr);
}

void CtlDropListClose(CtlDropList* d) {
    if (const FrameId drop = Drop(d->frameId))
        FrameDestroy(drop);
    if (FrameTestStyles(d->frameId, CTL_STYLE_TAB_STOP))
        FrameUnregisterAnyKey(d->frameId);
}

// Builds the child list from the items. Opening twice is a fatal assertion, so callers check for
// the child first.
void CtlDropListOpen(CtlDropList* d) {
    const FrameId self = d->frameId;
    ASSERTMSG(!FrameGetChild(self, CTL_DROPLIST_CHILD_LIST), "!FrameGetChild(frameId, CTL_LIST)");
    // Handle has no case for this message, so unless another class answers it the record stays
    // zero: the default procedure and no offsets.
    CtlDropListDropInfo info{};
    FrameSendMsg(self, CTL_DROPLIST_MSG_GET_DROP_INFO, nullptr, &info);
    const FrameId drop =
        FrameCreate(self, DROP_STYLES, CTL_DROPLIST_CHILD_LIST, info.dropProc ? info.dropProc : CtlDropListDropProc, nullptr, nullptr);
    // Without a child frame the drop list simply stays closed.
    if (!FrameIsValid(drop))
        return;
    FrameAddClass(drop, CtlDropListHoverProc, 0);
    const bool align = FrameTestStyles(self, CTL_DROPLIST_STYLE_ALIGN) != 0;
    // Rows go in item order, because a row number is later used directly as an item index.
    for (auto& entry : d->items) {
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_FLAGS | CtlListItem::FIELD_TEXT;
        item.flags = (align ? CTL_LIST_FLAG_ALIGN : 0) | (entry->enabled ? 0 : CTL_LIST_FLAG_DISABLED);
        // This is the start of the array, thus the coded text and not the display text; an item
        // still waiting for its decode can be inserted too.
        item.text = entry->text.Ptr();
        FrameSendMsg(drop, CTL_LIST_MSG_INSERT_ROW, &item, nullptr);
    }
    if (d->selection != NONE)
        CtlSendMsg102Arg(drop, d->selection);
}

// The drop-down's row under a point of the drop list, -1 when none.
uint32_t RowAt(FrameId self, Coord2f point) {
    const FrameId drop = Drop(self);
    if (!drop)
        return NONE;
    Coord2f p{0, 0};
    FrameMapPoint(&p, self, point, drop);
    // The row starts as none, so a list that does not answer counts as no hit.
    CtlListHitTestMsg hit{p.x, p.y, NONE, NONE};
    FrameSendMsg(drop, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
    return hit.row;
}

// A user's choice: stored, shown and reported when it changes.
void Choose(CtlDropList* d, uint32_t index) {
    // Choosing the current item again reports nothing. Callers that close the list do so
    // themselves, whether or not the choice changed.
    if (index == d->selection)
        return;
    d->selection = index;
    FrameInvalidate(d->frameId);
    Notify(d->frameId, CTL_DROPLIST_NOTIFY_SELECTION, index);
    // The parent may destroy this frame while handling the notification, and the instance goes
    // with it, so d must not be read before this check.
    if (!FrameIsValid(d->frameId))
        return;
    // Looked up only now, because the parent may also have closed the list during the
    // notification.
    if (const FrameId drop = Drop(d->frameId))
        CtlSendMsg102Arg(drop, index);
}

// Space has its own key number and needs translating; other keys are taken as character codes
// unchanged.
uint32_t KeyChar(uint32_t key) {
    return key == CTL_KEY_SPACE ? u' ' : key;
}

// Whether text starts with the first n characters of prefix. Only a to z are folded to capitals;
// other letters must match exactly. A text shorter than the prefix fails at its terminator, so
// nothing behind it is read.
bool SameIgnoringCase(const char16_t* text, const char16_t* prefix, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        char16_t a = text[i], b = prefix[i];
        if (!a)
            return false;
        if (a >= u'a' && a <= u'z')
            a = static_cast<char16_t>(a - 32);
        if (b >= u'a' && b <= u'z')
            b = static_cast<char16_t>(b - 32);
        if (a != b)
            return false;
    }
    return true;
}

// A key: true when consumed.
bool CtlDropListOnKey(CtlDropList* d, uint32_t key) {
    const FrameId self = d->frameId;
    const bool open = Drop(self) != 0;
    const uint32_t count = static_cast<uint32_t>(d->items.size());
    uint32_t next = d->selection;
    switch (key) {
        case CTL_KEY_ESCAPE:
        case CTL_KEY_ENTER:
        case CTL_KEY_PAD_ENTER:
            // A closed list leaves these keys to the base class.
            if (!open)
                return false;
            CtlDropListClose(d);
            return true;
        case CTL_KEY_DOWN:
        case CTL_KEY_RIGHT:
            // The first press only opens the list; the selection moves from the next press on.
            if (!open) {
                CtlDropListOpen(d);
                Notify(self, CTL_DROPLIST_NOTIFY_OPENED);
                return true;
            }
            if (count)
                next = d->selection == NONE ? 0 : std::min(d->selection + 1, count - 1);
            break;
        case CTL_KEY_LEFT:
        case CTL_KEY_UP:
            if (!open)
                return false;
            if (count)
                next = d->selection == NONE ? count - 1 : (d->selection ? d->selection - 1 : 0);
            break;
        default: {
            if (!open || !FrameTestStyles(self, CTL_STYLE_TAB_STOP))
                return false;
            // Once the buffer is full, further keys are dropped, but the search still runs and the
            // timer still restarts.
            if (d->typeAheadLength < TYPE_AHEAD_MAX)
                d->typeAhead[d->typeAheadLength++] = static_cast<char16_t>(KeyChar(key));
            // Each key searches from the first item with the whole prefix typed so far. Without a
            // match next stays the current selection, so Choose does nothing.
            for (uint32_t i = 0; i < count; ++i) {
                // One place longer than the longest prefix, so the comparison stays inside the
                // buffer. An undecoded item yields an empty text and cannot match.
                char16_t text[TYPE_AHEAD_MAX + 1] = {};
                CtlDropListTextMsg msg{i, TYPE_AHEAD_MAX + 1, text};
                FrameSendMsg(self, CTL_DROPLIST_MSG_GET_ITEM_TEXT, &msg, nullptr);
                if (SameIgnoringCase(text, d->typeAhead, d->typeAheadLength)) {
                    next = i;
                    break;
                }
            }
            // Set again with each typed character; when the timer message comes, the prefix is
            // emptied and the next key starts a new one.
            FrameSetTimer(self, TYPE_AHEAD_TIMER, TYPE_AHEAD_SECONDS);
            break;
        }
    }
    Choose(d, next);
    return true;
}

// Sizes and positions the open list in this frame's coordinates; does nothing while it is closed.
void Place(CtlDropList* d, float width, float height) {
    const FrameId self = d->frameId;
    const FrameId drop = Drop(self);
    if (!drop)
        return;
    const FrameRect box{0, 0, width, height};
    ASSERTMSG(box.x1 >= box.x0 && box.y1 >= box.y0, "MathRectIsValid(rect)");
    CtlDropListDropInfo info{};
    FrameSendMsg(self, CTL_DROPLIST_MSG_GET_DROP_INFO, nullptr, &info);
    Coord2f size{0, 0};
    FrameMeasure(&size, drop, Coord2f{width, d->maxHeight});
    const float mh = std::min(size.y, d->maxHeight);
    // With a width of 100, a left offset of 10 and an extra width of 30, the list starts at 10 and
    // is 120 wide.
    const Coord2f dims{width - info.leftOffset + info.extraWidth, mh};
    // The list is first tried on the y0 side. If that point falls below zero in root coordinates
    // it goes to the y1 side instead. With zero offsets, a box 20 high at root height 60 and a
    // list 100 high, the first try is -100, which is -40 in the root, so the list is placed at 20.
    Coord2f at{box.x0 + info.leftOffset, box.y0 - mh + info.offsetBelow};
    Coord2f root{0, 0};
    FrameMapPoint(&root, self, at, 0);
    if (root.y < 0)
        at = Coord2f{box.x0 + info.leftOffset, box.y1 + info.offsetAbove};
    FrameSetRect(drop, at, dims);
}

// True ends the message, false hands it on to the base class. Cases that notify the parent return
// true when the frame did not survive, because the base class must not run on a destroyed frame.
bool Handle(const FrameMsgHdr* hdr, CtlDropList* d, void* data, void* result) {
    const FrameId self = hdr->frameId;
    const uintptr_t word = reinterpret_cast<uintptr_t>(data);
    const uint32_t count = static_cast<uint32_t>(d->items.size());
    switch (hdr->msgId) {
        case CTL_DROPLIST_MSG_ADD_ITEM:
        case CTL_DROPLIST_MSG_ADD_ITEM_UNFLAGGED: {
            const auto& add = *static_cast<const CtlDropListAddMsg*>(data);
            Append(d, add.text, add.data, hdr->msgId == CTL_DROPLIST_MSG_ADD_ITEM);
            return true;
        }
        case CTL_DROPLIST_MSG_CLEAR:
            CtlDropListClose(d);
            // The keys go with the items, so a decode still under way finds no match when it
            // arrives and is ignored.
            d->items.clear();
            d->selection = NONE;
            FrameInvalidate(self);
            FrameUpdateLayout(self);
            return true;
        case CTL_DROPLIST_MSG_CLOSE: CtlDropListClose(d); return true;
        // The answer is written through data as a full uintptr_t; the caller must supply a word of
        // that size, not a uint32_t.
        case CTL_DROPLIST_MSG_GET_COUNT: *static_cast<uintptr_t*>(data) = count; return true;
        // No selection is stored as the 32-bit value widened with zeros, so compare it after
        // narrowing to uint32_t.
        case CTL_DROPLIST_MSG_GET_SELECTION: *static_cast<uintptr_t*>(data) = d->selection; return true;
        case CTL_DROPLIST_MSG_GET_ITEM_TEXT: {
            const auto& msg = *static_cast<const CtlDropListTextMsg*>(data);
            ASSERTMSG(msg.index < count, "index < m_count");
            const char16_t* text = d->items[msg.index]->Decoded();
            StrCopy(msg.buffer, text ? text : u"", msg.maxChars);
            return true;
        }
        case CTL_DROPLIST_MSG_GET_ITEM_DATA: {
            auto* pair = static_cast<uintptr_t*>(data);
            ASSERTMSG(pair[0] < count, "msg->index < prop->items.Count()");
            pair[1] = d->items[pair[0]]->data;
            return true;
        }
        // Unlike a click or a key, opening by message does not send the opened notification.
        case CTL_DROPLIST_MSG_OPEN:
            if (!Drop(self)) {
                CtlDropListOpen(d);
                if (FrameTestStyles(self, CTL_STYLE_TAB_STOP)) {
                    FrameRegisterAnyKey(self, 0);
                    FrameSetFocus(self);
                }
            }
            return true;
        case CTL_DROPLIST_MSG_SET_MAX_HEIGHT:
            d->maxHeight = *static_cast<const float*>(data);
            // A closed list needs no layout: the height is read when it is next placed.
            if (Drop(self))
                FrameInvalidateLayout(self);
            return true;
        case CTL_DROPLIST_MSG_SET_SELECTION: {
            auto index = static_cast<uint32_t>(word);
            ASSERTMSG(index == NONE || index < count, "selection == (unsigned)-1 || selection < prop->items.Count()");
            // An index of -1 stands for the last item: with 3 items it selects index 2. In an
            // empty list it stays -1.
            if (index == NONE)
                index = count ? count - 1 : NONE;
            if (index != d->selection) {
                d->selection = index;
                FrameInvalidate(self);
                if (const FrameId drop = Drop(self))
                    CtlSendMsg102Arg(drop, index);
            }
            return true;
        }
        case CTL_DROPLIST_MSG_SET_SORT_FUNC: {
            auto func = reinterpret_cast<CtlDropListSortFunc>(data);
            // Setting the same function again does not sort. Setting null keeps the present order
            // and turns sorting off for later decodes.
            if (func != d->sortFunc) {
                d->sortFunc = func;
                if (func)
                    CtlDropListSort(d);
            }
            return true;
        }
        case CTL_DROPLIST_MSG_SET_ITEM_DATA: {
            const auto* pair = static_cast<const uintptr_t*>(data);
            auto index = static_cast<uint32_t>(pair[0]);
            ASSERTMSG(index == NONE || index < count, "msg.index == (unsigned)-1 || msg.index < prop->items.Count()");
            // As with the selection, -1 means the last item; in an empty list the message has no
            // effect.
            if (index == NONE && count)
                index = count - 1;
            if (index != NONE)
                d->items[index]->data = pair[1];
            return true;
        }
        case CTL_DROPLIST_MSG_DRAW_TEXT: FrameAddContentTextRecord(self, *static_cast<const FrameTextRecord*>(data)); return true;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            if (add.kind != 0)
                return false;
            const FrameRect& r = add.rect;
            // The face ends in a square as wide as the shorter side. A box of 100 by 20 gets a bar
            // from 0 to 80 and a square from 80 to 100, whose colour shows whether the list is
            // open.
            const float side = std::min(r.y1 - r.y0, r.x1 - r.x0);
            CtlDrawSolidQuad(self, FrameRect{r.x0, r.y0, r.x1 - side, r.y1}, 0xFF202020, add.layer, nullptr);
            CtlDrawSolidQuad(self, FrameRect{r.x1 - side, r.y0, r.x1, r.y1}, Drop(self) ? 0xFF8080FF : 0xFF404040, add.layer,
                             add.outModel);
            return true;
        }
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            // The comparison with count also covers the missing selection, since -1 as an unsigned
            // number is beyond any index.
            if (!(paint.layerMask & (1u << TEXT_LAYER)) || d->selection >= count)
                return false;
            if (const char16_t* text = d->items[d->selection]->Decoded()) {
                FrameTextRecord record{text, 0xFFFFFFFF, {0, 0, paint.width, paint.height}, 0, 0, 0, nullptr, nullptr};
                // Sent to the frame instead of drawn here, so a class added on top can change the
                // record or draw the text its own way.
                FrameSendMsg(self, CTL_DROPLIST_MSG_DRAW_TEXT, &record, nullptr);
            }
            return false;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            const float fh = FrameGetFontHeight(self);
            // One font height each way is the minimum, which also gives an empty or undecoded list
            // a size. The width then grows to the widest decoded text, so the box does not change
            // size with the selection.
            Coord2f size{fh, fh};
            for (auto& entry : d->items)
                if (const char16_t* text = entry->Decoded())
                    size.x = std::max(size.x, FrameMeasureText(self, text, 0xFFFFFFFF, FrameRect{0, 0, m.width, m.height}, 0,
                                                               FRAME_TEXT_STYLE_DEFAULT, 0, nullptr)
                                                  .x);
            *m.size = size;
            return true;
        }
        case FRAME_MSG_GET_INSETS: {
            auto* insets = static_cast<float*>(result);
            insets[0] = 0;
            insets[1] = 0;
            insets[2] = 16;
            insets[3] = 0;
            return true;
        }
        case FRAME_MSG_LAYOUT: {
            // Returns false afterwards, so the base class still does its own layout.
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            Place(d, l.width, l.height);
            return false;
        }
        case FRAME_MSG_TEXT_DECODED: {
            const auto& msg = *static_cast<const FrameTextDecodedMsg*>(data);
            // From the back: a text the cache holds decodes while its item is being added,
            // as the last one, so a long list is not searched from the front per item.
            for (auto it = d->items.rbegin(); it != d->items.rend(); ++it)
                if (auto& entry = *it; entry->key == msg.key) {
                    // Each key is answered once; a second answer would append another display text
                    // behind the first.
                    ASSERTMSG(entry->offset == NONE, "ptr->offset == (unsigned)-1");
                    entry->offset = entry->text.Count();
                    // A null answer is stored as an empty text, so the item still counts as
                    // decoded and can be sorted.
                    const char16_t* text = msg.text ? msg.text : u"";
                    entry->text.AppendRun(text, static_cast<uint32_t>(std::char_traits<char16_t>::length(text)) + 1);
                    // Sorting while other items wait may leave the order incomplete; once the last
                    // one is decoded, every item is comparable and the sort is complete. The sort
                    // moves the items, so entry must not be used after it.
                    if (d->sortFunc)
                        CtlDropListSort(d);
                    FrameInvalidate(self);
                    FrameUpdateLayout(self);
                    break;
                }
            return true;
        }
        case FRAME_MSG_FONT_SET_CHANGED:
            for (auto& entry : d->items) {
                if (!entry->text.Count())
                    continue;
                // Cutting at the offset removes the old display text and keeps the coded one with
                // its terminator.
                if (entry->offset != NONE)
                    entry->text.SetCount(entry->text.Alloc(), entry->offset);
                entry->offset = NONE;
                // A new key makes a late answer to the earlier request match nothing.
                entry->key = s_nextKey++;
                FrameDecodeText(self, entry->text.Ptr(), entry->key);
            }
            return false;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            if (m.button != 0)
                return false;
            if (Drop(self)) {
                CtlDropListClose(d);
            } else {
                CtlDropListOpen(d);
                Notify(self, CTL_DROPLIST_NOTIFY_OPENED);
            }
            return !FrameIsValid(self);
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            const FrameId drop = Drop(self);
            // With the left button held, the row under the mouse is followed from here;
            // CtlDropListHoverProc handles movement without a button.
            if (drop && (m.buttonState & 1))
                CtlSendMsg102Arg(drop, RowAt(self, Coord2f{m.x, m.y}));
            return false;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            if (m.button != 0 || !Drop(self))
                return false;
            const uint32_t row = RowAt(self, Coord2f{m.x, m.y});
            // A release over no row leaves the list open, so a plain click on the box opens it and
            // a press, drag and release picks a row in one movement.
            if (row == NONE)
                return false;
            Choose(d, row);
            if (FrameIsValid(self))
                CtlDropListClose(d);
            return !FrameIsValid(self);
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.childCode != CTL_DROPLIST_CHILD_LIST)
                return false;
            if (n.notifyId == CTL_LIST_NOTIFY_CLICK || n.notifyId == CTL_LIST_NOTIFY_RIGHT_CLICK) {
                Choose(d, static_cast<const CtlListNotifyPoint*>(n.data)->row);
                if (FrameIsValid(self))
                    CtlDropListClose(d);
            } else if (n.notifyId == FRAME_NOTIFY_CREATED) {
                // The new layout is what gives the list its place, through Place; the repaint
                // updates the colour of the square.
                FrameInvalidate(self);
                FrameInvalidateLayout(self);
            } else if (n.notifyId == FRAME_NOTIFY_DESTROYING) {
                // Closing is reported from here and not from CtlDropListClose, so the parent also
                // hears of it when the list is destroyed some other way.
                Notify(self, CTL_DROPLIST_NOTIFY_CLOSED);
                if (FrameIsValid(self)) {
                    FrameInvalidate(self);
                    FrameInvalidateLayout(self);
                }
            }
            return !FrameIsValid(self);
        }
        case FRAME_MSG_KEY_DOWN: return CtlDropListOnKey(d, static_cast<const FrameKeyMsg*>(data)->key) || !FrameIsValid(self);
        case FRAME_MSG_TIMER:
            if (static_cast<const FrameTimerMsg*>(data)->timerId == TYPE_AHEAD_TIMER)
                d->typeAheadLength = 0;
            return false;
        case FRAME_MSG_FOCUS:
            // A zero word means the focus was lost, and the open list goes with it. The show
            // message below treats zero, for hidden, the same way.
            if (!word)
                CtlDropListClose(d);
            FrameInvalidate(self);
            return false;
        case FRAME_MSG_SHOW:
            if (!word)
                CtlDropListClose(d);
            return false;
        case FRAME_MSG_TEXT_STYLE:
            FrameInvalidate(self);
            FrameUpdateLayout(self);
            return false;
        default: return false;
    }
}

}  // namespace

void CtlDropListQuickSort(void** items, uint32_t count, const CtlDropListSortOps& ops) {
    if (count < 2)
        return;
    // Whether an item is comparable does not change while it sorts: asked once per item, in
    // order. Usually every item is, and the scans then need not look; otherwise the answers
    // are carried beside the items, so the scans make one call per step instead of two.
    uint32_t first = 0;
    // Stops at the first item that is not comparable. Those before it are known to be comparable,
    // which is why the array below starts as all ones and is asked only from the next item on.
    while (first < count && ops.comparable(items[first], ops.context))
        ++first;
    if (first == count) {
        QuickSort<false>(items, nullptr, count, ops.after, ops.context);
        return;
    }
    std::vector<uint8_t> comparable(count, 1);
    comparable[first] = 0;
    for (uint32_t k = first + 1; k < count; ++k)
        comparable[k] = ops.comparable(items[k], ops.context);
    QuickSort<true>(items, comparable.data(), count, ops.after, ops.context);
}

uintptr_t CtlDropListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            auto* d = new CtlDropList;
            // The frame id and param must be set before the first Append: a cached text is
            // answered during that call, and without param the answer would bypass Handle. The
            // create parameter is a run of terminated strings ended by an empty one, or null for
            // no items.
            d->frameId = self;
            *hdr->param = d;
            // Items made from the create parameter are enabled and carry data 0.
            for (auto* coded = static_cast<const char16_t*>(*static_cast<void**>(data)); coded && *coded;
                 coded += std::char_traits<char16_t>::length(coded) + 1)
                Append(d, coded, 0, true);
            // Set directly and not through Choose, so the parent gets no selection notification
            // during creation.
            d->selection = d->items.empty() ? NONE : 0;
            FrameRegisterBroadcast(self, FRAME_MSG_FONT_SET_CHANGED);
            FrameSetGamepadFlags(self, 0x30, 0);
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY:
            // Param is cleared before the base class runs, so a message arriving during the rest
            // of the destruction goes to the base class and does not reach the freed instance.
            delete CtlInstanceGet<CtlDropList>(hdr);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    // Without an instance, before creation or after destruction, there is nothing for Handle to
    // work on.
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    if (Handle(hdr, CtlInstanceGet<CtlDropList>(hdr), data, result))
        return 0;
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t CtlDropListDropProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlListProc;
            return 0;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            // Only the background is replaced, by solid black; other elements are drawn by the
            // list class.
            if (add.kind == 0) {
                CtlDrawSolidQuad(hdr->frameId, add.rect, 0xFF000000, add.layer, add.outModel);
                return 0;
            }
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t CtlDropListHoverProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_MOUSE_MOVE) {
        const auto& m = *static_cast<const FrameMouseMsg*>(data);
        // Moves the list's marked row with the mouse. The hit row is sent even when it is none,
        // and the message still goes on to the list afterwards.
        if (!m.buttonState) {
            CtlListHitTestMsg hit{m.x, m.y, CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL};
            FrameSendMsg(hdr->frameId, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
            CtlSendMsg102Arg(hdr->frameId, hit.row);
        }
    }
    return FrameCallBaseProc(hdr, data, result);
}

void CtlDropListAddItem(FrameId frameId, const char16_t* text, uintptr_t data) {
    ASSERTMSG(text, "text");
    // The record lives only for the call, which is enough because Append copies the text.
    CtlDropListAddMsg msg{text, data};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_ADD_ITEM, &msg, nullptr);
}

uint32_t CtlDropListGetCount(FrameId frameId) {
    // Starts at zero, so a frame that does not answer counts as empty.
    uintptr_t count = 0;
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_COUNT, &count, nullptr);
    return static_cast<uint32_t>(count);
}

uintptr_t CtlDropListGetItemData(FrameId frameId, uint32_t index) {
    // The index goes in and the data word comes back in the second place. An index outside the
    // list is a fatal assertion in Handle.
    uintptr_t pair[2] = {index, 0};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_ITEM_DATA, pair, nullptr);
    return pair[1];
}

void CtlDropListAddDisabledItem(FrameId frameId, const char16_t* text, uintptr_t data) {
    ASSERTMSG(text, "text");
    CtlDropListAddMsg msg{text, data};
    // This message makes Append store the item as disabled, and its row gets the disabled flag
    // when the list opens.
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_ADD_ITEM_UNFLAGGED, &msg, nullptr);
}

bool CtlDropListIsOpen(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameGetChild(frameId, CTL_DROPLIST_CHILD_LIST) != 0;
}
