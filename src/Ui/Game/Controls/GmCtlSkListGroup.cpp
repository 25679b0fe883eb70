/*
 * Runs one collapsible group of a skill list as a frame with two children, an optional heading and
 * a selectable list of entries. Messages enter through GmCtlSkListGroupProc, which answers them
 * with the frame's CGroup instance and hands the rest to the shared instance procedure; the
 * children's notifications arrive in OnChildNotify and leave as the group's own. Entries are found
 * by item code, so adding, counting and removing all depend on the copies of a skill being
 * numbered from 0 without gaps. User, view mode and open state live in the group, so entries added
 * later receive the current values. A new group is closed, and its entries stay hidden until
 * SET_EXPANDED opens it.
 */
#include "Ui/Game/Controls/GmCtlSkListGroup.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr uint32_t HEADING_STYLES = 0x300, ENTRIES_STYLES = 0x8300, ENTRY_GAMEPAD_FLAGS = 0x30;
constexpr uint32_t TEXT_HEADING = 59833;
// Both halves of an item code are 16 bits wide, so skill ids and copy numbers must stay below
// this.
constexpr uint32_t COPY_LIMIT = 1u << 16;

// The grid takes the first item's size for all items, so entries of one group must measure alike.
// An empty list gives 0 x 0, which both callers test before they divide the space.
Coord2f FirstItemSize(const TArray<FrameId>& items, float width) {
    Coord2f size{};
    if (items.Count())
        FrameMeasure(&size, items[0], Coord2f{width, 0});
    return size;
}

// Rows of c items, centred, from the top down.
void GridLayout(TArray<FrameId>* items, const FrameLayoutMsg* msg) {
    const Coord2f item = FirstItemSize(*items, msg->width);
    // Without a usable item size there is no grid to compute; the items keep the places they had.
    if (item.x <= 0 || item.y <= 0)
        return;
    const GmCtlSkListGrid grid = GmCtlSkListGridOf(msg->width, item, items->Count());
    // The same margin is cut off left and right, which centres the columns as a block. An
    // incomplete last row starts from the same left margin as the full ones.
    const FrameRect row{grid.margin, 0, msg->width - grid.margin, msg->height};
    FrameRect margins = row;
    for (uint32_t i = 0; i < items->Count(); ++i) {
        // Both dimensions are fixed to the size the grid was computed with, so a differing item
        // cannot shift the columns.
        FrameMarginsParams fixed{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT, item.x,
                                 item.y, 0, 0, 0, 0};
        FramePlaceInMargins((*items)[i], 0x94, &margins, &fixed);
        // After the last column the full row width is restored and the top edge moves down by one
        // item; y grows upwards here. With a height of 168 and items 56 high, the rows start at
        // 168, 112 and 56.
        if ((i + 1) % grid.columns == 0) {
            const float top = margins.y1;
            margins = row;
            margins.y1 = top - item.y;
        }
    }
}

// Reports the space of whole columns and rows, not the offered width: seven items of 56 x 56 in a
// width of 200 need 3 columns and 3 rows, so 168 x 168. It uses the same grid function as
// GridLayout, so both agree on the row count.
void GridMeasure(TArray<FrameId>* items, const FrameMeasureMsg* msg) {
    const Coord2f item = FirstItemSize(*items, msg->width);
    if (!items->Count() || item.x <= 0) {
        *msg->size = Coord2f{0, 0};
        return;
    }
    const GmCtlSkListGrid grid = GmCtlSkListGridOf(msg->width, item, items->Count());
    *msg->size = Coord2f{static_cast<float>(grid.columns) * item.x, static_cast<float>(grid.rows) * item.y};
}

// The state behind one group frame. The children are looked up by their codes at each use instead
// of being stored, and callers of Heading() must allow for 0, since a group without a name has
// none.
class CGroup : public CUiCtlInstance {
public:
    FrameId Heading() const { return FrameGetChild(m_frameId, GM_CTL_SKILL_LIST_GROUP_CHILD_HEADING); }
    FrameId Entries() const { return FrameGetChild(m_frameId, GM_CTL_SKILL_LIST_GROUP_CHILD_ENTRIES); }
    // Hands the group's own no-card style on to each entry it adds.
    uint32_t ItemStyles() const {
        return FrameTestStyles(m_frameId, GM_CTL_SKILL_LIST_ITEM_STYLE_NO_CARD) ? GM_CTL_SKILL_LIST_ITEM_STYLE_NO_CARD : 0;
    }

    void OnCreate(void* data) override {
        // The message data points to the create parameter pointer, hence the double indirection.
        const auto* create = *static_cast<const GmCtlSkListGroupCreate* const*>(data);
        ASSERTMSG(create, "msg.createParam");
        // The name is copied because SetHeadingText needs it again long after creation; a null
        // name counts as empty.
        m_name = create->name ? create->name : u"";
        m_sortCode = create->sortCode;
        if (!m_name.empty()) {
            const FrameId heading = FrameCreate(m_frameId, HEADING_STYLES, GM_CTL_SKILL_LIST_GROUP_CHILD_HEADING,
                                                UiCtlGroupHeaderProc, const_cast<char16_t*>(m_name.c_str()), nullptr);
            // The heading must start out showing the same state as m_expanded, which also decides
            // below whether the entries are visible.
            FrameSendMsg(heading, UI_GROUP_HEADER_MSG_SET_OPEN, FrameWord(m_expanded), nullptr);
            SetHeadingText();
        }
        const FrameId entries = FrameCreate(m_frameId, ENTRIES_STYLES, GM_CTL_SKILL_LIST_GROUP_CHILD_ENTRIES,
                                            CtlFrameListSelectProc, nullptr, nullptr);
        if (create->entryOrder)
            FrameSendMsg(entries, CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(create->entryOrder), nullptr);
        FrameShow(entries, m_expanded);
    }
    // Wraps the coded name in the heading text. The heading decodes it later and reports that with
    // DECODED, which leads to a new sort of the groups. Does nothing for a group without a
    // heading.
    void SetHeadingText() {
        if (const FrameId heading = Heading())
            FrameSendMsg(heading, UI_GROUP_HEADER_MSG_SET_NAME,
                         const_cast<char16_t*>(TextEncode(TEXT_HEADING, TEXT_PARAM_CODED1, m_name.c_str(), TEXT_PARAM_END)),
                         nullptr);
    }
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == GM_CTL_SKILL_LIST_GROUP_CHILD_HEADING) {
            if (n.notifyId == UI_GROUP_HEADER_NOTIFY_TOGGLED) {
                // The stored state decides: the heading shows it again until the list answers.
                FrameSendMsg(Heading(), UI_GROUP_HEADER_MSG_SET_OPEN, FrameWord(m_expanded), nullptr);
                FrameNotifyParent(m_frameId, GM_CTL_SKILL_LIST_GROUP_NOTIFY_TOGGLE, nullptr, nullptr);
            } else if (n.notifyId == UI_GROUP_HEADER_NOTIFY_DECODED) {
                // The decoded name is what GET_NAME returns, so the parent can order the groups by
                // name only from now on.
                FrameNotifyParent(m_frameId, GM_CTL_SKILL_LIST_GROUP_NOTIFY_RESORT, nullptr, nullptr);
            }
            return;
        }
        if (n.childCode != GM_CTL_SKILL_LIST_GROUP_CHILD_ENTRIES)
            return;
        switch (n.notifyId) {
            case CTL_FRAMELIST_NOTIFY_ITEM: {
                // Entry notifications arrive wrapped by the list. For the two drag queries the
                // entry's data and result pointers are passed on unchanged, so the parent's answer
                // lands directly in the entry's variable. An entry whose name became ready is
                // sorted again on its own, by its item code.
                const auto& item = *static_cast<const CtlFrameListItemNotify*>(n.data);
                if (item.notifyId == GM_CTL_SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE)
                    FrameNotifyParent(m_frameId, GM_CTL_SKILL_LIST_GROUP_NOTIFY_DRAG_SIZE, item.data, item.result);
                else if (item.notifyId == GM_CTL_SKILL_LIST_ENTRY_NOTIFY_DRAG_ALLOWED)
                    FrameNotifyParent(m_frameId, GM_CTL_SKILL_LIST_GROUP_NOTIFY_DRAG_ALLOWED, item.data, item.result);
                else if (item.notifyId == GM_CTL_SKILL_LIST_ENTRY_NOTIFY_NAME)
                    FrameSendMsg(Entries(), CTL_FRAMELIST_MSG_SORT_ITEM, FrameWord(static_cast<uint32_t>(item.code)), nullptr);
                return;
            }
            case CTL_FRAMELIST_NOTIFY_DESELECTED:
                FrameNotifyParent(m_frameId, GM_CTL_SKILL_LIST_GROUP_NOTIFY_CLEARED, nullptr, nullptr);
                return;
            case CTL_FRAMELIST_NOTIFY_SELECTED:
                // The data word is the item code itself, not a pointer to it.
                Select(static_cast<int32_t>(reinterpret_cast<intptr_t>(n.data)));
                return;
            default: return;
        }
    }
    // Sends two notifications: first the select request, then SELECTED with the entry's data. The
    // entry is a local, so the receiver must copy it if it wants to keep it.
    void Select(int32_t code) {
        // The parent may destroy this group while handling the request. The frame id is therefore
        // kept in a local, and no member may be touched until the check below has passed.
        const FrameId self = m_frameId;
        FrameNotifyParent(self, GM_CTL_SKILL_LIST_GROUP_NOTIFY_SELECT, nullptr, nullptr);
        if (!FrameIsValid(self) || FrameIsDestroying(self))
            return;
        // Stays zero if the item disappeared during the first notification, so the parent can then
        // receive skill id 0.
        GmCtlSkListEntryData entry{};
        if (const FrameId item = CtlFrameListGetItemFrameId(Entries(), code))
            FrameSendMsg(item, GM_CTL_SKILL_LIST_ENTRY_MSG_GET_ENTRY, nullptr, &entry);
        FrameNotifyParent(self, GM_CTL_SKILL_LIST_GROUP_NOTIFY_SELECTED, &entry, nullptr);
    }
    // Shared by layout and measuring, so that both stack the heading and the entries by the same
    // rules. The height returned matters only when measuring; placing gives 0.
    float Place(float width, float height, bool place) {
        FrameRect margins{0, 0, width, height};
        Coord2f occupied{};
        const FrameId heading = Heading(), entries = Entries();
        if (heading) {
            if (place)
                FramePlaceInMargins(heading, 0x130, &margins, nullptr);
            else
                FrameMeasureInMargins(heading, 0x130, &margins, &occupied, nullptr);
        }
        // A closed group is as high as its heading, or 0 without one.
        if (!m_expanded)
            return occupied.y;
        // Entries are indented only below a heading. The indent narrows the margins before the
        // entries are measured, so it can cost the grid a column: 56-wide items fit 3 times into
        // 170 but only twice into 160.
        if (heading)
            FrameMarginsShrink(GM_CTL_SKILL_LIST_GROUP_INDENT, FRAME_MARGINS_LEFT, &margins);
        if (place) {
            FramePlaceInMargins(entries, 0x60, &margins, nullptr);
            return 0;
        }
        Coord2f size{};
        // Measured with the remaining width, because the number of grid rows, and with it the
        // height, depends on the width.
        FrameMeasure(&size, entries, Coord2f{margins.x1 - margins.x0, 0});
        return occupied.y + size.y;
    }
    void OnLayout(void* data) override {
        const auto& l = *static_cast<const FrameLayoutMsg*>(data);
        Place(l.width, l.height, true);
    }
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        *m.size = Coord2f{m.width, Place(m.width, 100000, false)};
    }

    // Probes copy 0, 1, 2 and so on until a code is not in the list, so a gap in the numbering
    // would hide the copies after it. The limit ends the search before GmCtlSkListGroupCode would
    // assert.
    uint32_t CountCopies(uint32_t skill) const {
        uint32_t n = 0;
        while (n < COPY_LIMIT && CtlFrameListGetItemFrameId(Entries(), GmCtlSkListGroupCode(skill, n)))
            ++n;
        return n;
    }
    void Add(const GmCtlSkListEntryData& entry) {
        // The count is also the next free copy number: with copies 0 and 1 of skill 5 present
        // (codes 5 and 65541), the new one gets 2 and code 131077.
        const uint32_t copy = CountCopies(entry.skillId);
        const FrameId item = CtlFrameListAddItem(Entries(), ItemStyles(), GmCtlSkListGroupCode(entry.skillId, copy),
                                                 GmCtlSkListEntryProc, const_cast<GmCtlSkListEntryData*>(&entry));
        // A new entry knows neither user nor view mode; SET_USER and SET_VIEW reach only entries
        // that already exist, so the stored values are sent here.
        FrameSendMsg(item, GM_CTL_SKILL_LIST_ENTRY_MSG_SET_USER, FrameWord(m_user), nullptr);
        FrameSendMsg(item, GM_CTL_SKILL_LIST_ENTRY_MSG_SET_VIEW, FrameWord(m_viewMode), nullptr);
        ++m_entryCount;
        SetHeadingText();
        FrameSetGamepadFlags(item, ENTRY_GAMEPAD_FLAGS, 0);
        FrameInvalidateLayout(m_frameId);
    }
    // Takes away the copy with the highest number, whatever its flags, which keeps the numbering
    // free of gaps.
    void Remove(uint32_t skill) {
        const uint32_t copies = CountCopies(skill);
        // With no copy present, copies - 1 would wrap around to 0xFFFFFFFF.
        ASSERTMSG(copies, "skillCopyCount");
        FrameSendMsg(Entries(), CTL_FRAMELIST_MSG_REMOVE_ITEM, FrameWord(static_cast<uint32_t>(GmCtlSkListGroupCode(skill, copies - 1))),
                     nullptr);
        ASSERTMSG(m_entryCount, "m_entryCount");
        --m_entryCount;
        SetHeadingText();
        FrameInvalidateLayout(m_frameId);
    }
    // Returns a zero entry, so skill id 0, when nothing is selected.
    GmCtlSkListEntryData Selection() const {
        GmCtlSkListEntryData entry{};
        int32_t code = 0;
        if (CtlFrameListGetSelection(Entries(), &code))
            if (const FrameId item = CtlFrameListGetItemFrameId(Entries(), code))
                FrameSendMsg(item, GM_CTL_SKILL_LIST_ENTRY_MSG_GET_ENTRY, nullptr, &entry);
        return entry;
    }
    // Calls f for each entry in list order. The next item is looked up from the current item's
    // code after f returns, so f must not remove the item it is given.
    template <class F>
    void EachEntry(F f) const {
        FrameId item = 0;
        int32_t code = 0;
        CtlFrameListGetRelativeItem(Entries(), CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        while (item) {
            f(item);
            CtlFrameListGetRelativeItem(Entries(), CTL_FRAMELIST_REL_AFTER, code, &item, &code);
        }
    }
    void SetViewMode(uint32_t mode) {
        if (mode == m_viewMode)
            return;
        m_viewMode = mode;
        EachEntry([mode](FrameId item) { FrameSendMsg(item, GM_CTL_SKILL_LIST_ENTRY_MSG_SET_VIEW, FrameWord(mode), nullptr); });
        // Modes 0 and 1 use the grid handlers. Otherwise both handlers are reset to null together,
        // since a grid layout with another size calculation would not fit.
        const bool grid = mode < SKILL_LIST_VIEW_ROWS;
        FrameSendMsg(Entries(), CTL_FRAMELIST_MSG_SET_LAYOUT_HANDLER,
                     grid ? reinterpret_cast<void*>(&GridLayout) : nullptr, nullptr);
        FrameSendMsg(Entries(), CTL_FRAMELIST_MSG_SET_SIZE_HANDLER, grid ? reinterpret_cast<void*>(&GridMeasure) : nullptr,
                     nullptr);
        // The group's height follows from that of its entry list, so both layouts have to be
        // redone.
        FrameInvalidateLayout(Entries());
        FrameInvalidateLayout(m_frameId);
    }
    // The only place that changes m_expanded. A click on the heading merely asks the parent, which
    // answers with SET_EXPANDED.
    void SetExpanded(bool expanded) {
        if (expanded == m_expanded)
            return;
        m_expanded = expanded;
        if (const FrameId heading = Heading())
            FrameSendMsg(heading, UI_GROUP_HEADER_MSG_SET_OPEN, FrameWord(expanded), nullptr);
        FrameShow(Entries(), expanded);
        FrameInvalidate(m_frameId);
        FrameInvalidateLayout(m_frameId);
        // Applies the new layout at once instead of leaving it pending.
        FrameUpdateLayout(m_frameId);
    }

    std::u16string m_name;
    uint32_t m_user = 0;
    uint32_t m_entryCount = 0;
    bool m_expanded = false;
    uint32_t m_sortCode = 0xFFFFFFFF;
    // Differs from the three real modes, so the first SET_VIEW is not taken for a repetition and
    // installs its handlers.
    uint32_t m_viewMode = SKILL_LIST_VIEW_NONE;
};

}  // namespace

// Skill id in the low half, copy number in the high half: copy 2 of skill 300 is 2 x 65536 + 300 =
// 131372. Copy numbers from 0x8000 up give negative codes, which are still distinct.
int32_t GmCtlSkListGroupCode(uint32_t skillId, uint32_t copyIndex) {
    ASSERTMSG(skillId < COPY_LIMIT, "skillId < (1 << 16)");
    ASSERTMSG(copyIndex < COPY_LIMIT, "copyIndex < (1 << 16)");
    return static_cast<int32_t>(copyIndex * 0x10000 + skillId);
}

// At least one column is kept even when an item is wider than the list; the margin then turns
// negative, -8 for a 56-wide item in 40. The row count is rounded up, so 7 items in 3 columns give
// (7 + 2) / 3 = 3 rows, and 0 items give 0.
GmCtlSkListGrid GmCtlSkListGridOf(float width, Coord2f itemSize, uint32_t count) {
    const uint32_t columns = itemSize.x > 0 ? std::max(1u, static_cast<uint32_t>(std::floor(width / itemSize.x))) : 1;
    return GmCtlSkListGrid{columns, (width - itemSize.x * static_cast<float>(columns)) / 2,
                           (count + columns - 1) / columns};
}

uintptr_t GmCtlSkListGroupProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Several messages carry a number in the data pointer itself; word is meaningful only for
    // those.
    const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    switch (hdr->msgId) {
        case GM_CTL_SKILL_LIST_GROUP_MSG_DESELECTED:
            FrameSendMsg(UiCtlInstanceGet<CGroup>(hdr)->Entries(), CTL_FRAMELIST_MSG_CLEAR_SELECTION, nullptr, nullptr);
            return 0;
        case GM_CTL_SKILL_LIST_GROUP_MSG_SELECTED: {
            CGroup& g = *UiCtlInstanceGet<CGroup>(hdr);
            int32_t code = 0;
            // An existing selection is kept; only a group without one selects its first entry.
            if (CtlFrameListGetSelection(g.Entries(), &code))
                return 0;
            FrameId first = 0;
            CtlFrameListGetRelativeItem(g.Entries(), CTL_FRAMELIST_REL_FIRST, 0, &first, &code);
            if (first)
                FrameSendMsg(g.Entries(), CTL_FRAMELIST_MSG_SET_SELECTION, FrameWord(static_cast<uint32_t>(code)), nullptr);
            return 0;
        }
        case GM_CTL_SKILL_LIST_GROUP_MSG_ADD:
            ASSERTMSG(data, "entry");
            UiCtlInstanceGet<CGroup>(hdr)->Add(*static_cast<const GmCtlSkListEntryData*>(data));
            return 0;
        case GM_CTL_SKILL_LIST_GROUP_MSG_REMOVE: UiCtlInstanceGet<CGroup>(hdr)->Remove(word); return 0;
        case GM_CTL_SKILL_LIST_GROUP_MSG_IS_EMPTY:
            ASSERTMSG(result, "isEmpty");
            // The list writes its answer straight into the caller's result.
            FrameSendMsg(UiCtlInstanceGet<CGroup>(hdr)->Entries(), CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, result);
            return 0;
        case GM_CTL_SKILL_LIST_GROUP_MSG_GET_NAME: {
            ASSERTMSG(result, "decodedText");
            auto* out = static_cast<TArray<char16_t>*>(result);
            const char16_t empty = 0;
            // The result always holds at least a terminator: it is preset for groups without a
            // heading and added again below if the heading leaves the array empty.
            out->Assign(&empty, 1);
            if (const FrameId heading = UiCtlInstanceGet<CGroup>(hdr)->Heading())
                FrameSendMsg(heading, UI_GROUP_HEADER_MSG_GET_NAME, nullptr, out);
            if (!out->Count())
                out->Append(0);
            return 0;
        }
        case GM_CTL_SKILL_LIST_GROUP_MSG_GET_SELECTION:
            ASSERTMSG(result, "selection");
            *static_cast<GmCtlSkListEntryData*>(result) = UiCtlInstanceGet<CGroup>(hdr)->Selection();
            return 0;
        case GM_CTL_SKILL_LIST_GROUP_MSG_COUNT_COPIES:
            ASSERTMSG(result, "copyCount");
            *static_cast<uint32_t*>(result) = UiCtlInstanceGet<CGroup>(hdr)->CountCopies(word);
            return 0;
        case GM_CTL_SKILL_LIST_GROUP_MSG_COLLECT: {
            ASSERTMSG(data, "skillEntries");
            auto* out = static_cast<TArray<GmCtlSkListEntryData>*>(data);
            // Appends without clearing, so a caller can gather several groups in one array.
            UiCtlInstanceGet<CGroup>(hdr)->EachEntry([out](FrameId item) {
                GmCtlSkListEntryData entry{};
                FrameSendMsg(item, GM_CTL_SKILL_LIST_ENTRY_MSG_GET_ENTRY, nullptr, &entry);
                out->Append(entry);
            });
            return 0;
        }
        case GM_CTL_SKILL_LIST_GROUP_MSG_GET_SORT_CODE:
            ASSERTMSG(result, "sortCode");
            *static_cast<uint32_t*>(result) = UiCtlInstanceGet<CGroup>(hdr)->m_sortCode;
            return 0;
        case GM_CTL_SKILL_LIST_GROUP_MSG_SELECT_SKILL: {
            CGroup& g = *UiCtlInstanceGet<CGroup>(hdr);
            // Copy 0 exists whenever any copy does, because removal starts at the highest number.
            const int32_t code = GmCtlSkListGroupCode(word, 0);
            if (!CtlFrameListGetItemFrameId(g.Entries(), code))
                return 0;
            // Setting the selection can run the parent's handlers through OnChildNotify, and these
            // may destroy the group; g must not be used after it.
            const FrameId self = hdr->frameId;
            FrameSendMsg(g.Entries(), CTL_FRAMELIST_MSG_SET_SELECTION, FrameWord(static_cast<uint32_t>(code)), nullptr);
            if (FrameIsValid(self) && !FrameIsDestroying(self))
                FrameNotifyParent(self, GM_CTL_SKILL_LIST_GROUP_NOTIFY_SELECT, nullptr, nullptr);
            return 0;
        }
        case GM_CTL_SKILL_LIST_GROUP_MSG_SET_USER: {
            CGroup& g = *UiCtlInstanceGet<CGroup>(hdr);
            if (word == g.m_user)
                return 0;
            g.m_user = word;
            g.EachEntry([word](FrameId item) { FrameSendMsg(item, GM_CTL_SKILL_LIST_ENTRY_MSG_SET_USER, FrameWord(word), nullptr); });
            return 0;
        }
        case GM_CTL_SKILL_LIST_GROUP_MSG_SET_VIEW: UiCtlInstanceGet<CGroup>(hdr)->SetViewMode(word); return 0;
        case GM_CTL_SKILL_LIST_GROUP_MSG_SET_EXPANDED: UiCtlInstanceGet<CGroup>(hdr)->SetExpanded(word != 0); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGroup>(hdr, data, result);
}
