/*
 * Runs a scrolled list of collapsible categories in which one selection is shared. A click on an
 * entry climbs in two steps: its category raises a clear and then a selected notification, and the
 * list empties the other categories, records the key in m_selected and tells its own parent.
 * Collapsed state is kept in a guild context word, so the context must exist before a category is
 * toggled. Measuring and placing go through one routine, which keeps their order and gaps alike.
 */
#include "Ui/Game/Guild/GuildCategory.h"

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Guild/GuildRoster.h"

namespace {

constexpr float INDENT = 16;

}  // namespace

// ---- Category ----

FrameId CGuildCategory::Entries() const {
    return Child(GUILD_CATEGORY_CHILD_ENTRIES);
}

// An absent child is skipped, so a category may lack an editor or information line. The header is
// left out because it must stay visible to open the category again.
void CGuildCategory::ShowBody(bool show) {
    for (int32_t code : {GUILD_CATEGORY_CHILD_EDITOR, GUILD_CATEGORY_CHILD_ENTRIES, GUILD_CATEGORY_CHILD_INFO})
        if (const FrameId child = Child(code))
            FrameShow(child, show);
}

// A result of 0 means nothing was selected, so an entry with item code 0 could not be told apart
// from none. The selection changes only after both checks pass.
uint32_t CGuildCategory::SelectFirstEntry(bool onlyShown) {
    int32_t code = 0;
    FrameId first = 0;
    CtlFrameListGetRelativeItem(Entries(), CTL_FRAMELIST_REL_FIRST, 0, &first, &code);
    if (!first || (onlyShown && !FrameIsShown(first)))
        return 0;
    CtlSendMsgArg(Entries(), CTL_FRAMELIST_MSG_SET_SELECTION, static_cast<uintptr_t>(code));
    return static_cast<uint32_t>(code);
}

void CGuildCategory::OnChildNotify(void* data) {
    const auto& n = *static_cast<const FrameNotifyMsg*>(data);
    if (n.childCode == GUILD_CATEGORY_CHILD_HEADER && n.notifyId == UI_GROUP_HEADER_NOTIFY_TOGGLED) {
        const bool open = n.data != nullptr;
        uint32_t& collapsed = GuildContextGet()->*m_collapsed;
        // With key 3 the mask is 8: collapsing turns a word of 1 into 9, and opening turns it back
        // into 1. The key must stay below 32, or the shift is undefined.
        collapsed = open ? collapsed & ~(1u << m_key) : collapsed | (1u << m_key);
        ShowBody(open);
        // The category's height has changed, so after its own layout the parent's is invalidated
        // too, for the neighbours to move.
        FrameUpdateLayout(m_frameId);
        FrameInvalidateLayout(FrameGetParent(m_frameId));
        return;
    }
    if (n.childCode != GUILD_CATEGORY_CHILD_ENTRIES)
        return;
    if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
        // Handlers of the clear notification may destroy this frame and the object with it, so the
        // id is kept in a local and checked before the second notification.
        const FrameId self = m_frameId;
        FrameNotifyParent(self, GUILD_CATEGORY_NOTIFY_CLEAR, nullptr, nullptr);
        if (FrameIsValid(self))
            FrameNotifyParent(self, GUILD_CATEGORY_NOTIFY_SELECTED, n.data, nullptr);
    } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.data) {
        const auto& item = *static_cast<const CtlFrameListItemNotify*>(n.data);
        if (item.notifyId == m_entryDoubleClick)
            FrameNotifyParent(m_frameId, GUILD_CATEGORY_NOTIFY_DOUBLE_CLICK, FrameWord(static_cast<uint32_t>(item.code)),
                              nullptr);
    }
}

void CGuildCategory::OnLayout(void* data) {
    const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
    GuildCategoryStack(m_frameId, layout.width, layout.height, false);
}

void CGuildCategory::OnMeasure(void* data) {
    const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
    *measure.size = Coord2f{measure.width, GuildCategoryStack(m_frameId, measure.width, measure.height, true)};
}

// ---- List of categories ----

FrameId CGuildCategoryList::List() const {
    return CtlViewGetPage(FrameGetChild(m_frameId, m_ids.view));
}

FrameId CGuildCategoryList::Category(uint32_t key) const {
    return CtlFrameListGetItemFrameId(List(), static_cast<int32_t>(key));
}

void CGuildCategoryList::CreateView(uint32_t styles, bool (*sortHandler)(FrameId, FrameId)) {
    const CtlViewPageDesc page{0, CtlFrameListSelectProc, nullptr};
    FrameCreate(m_frameId, styles, m_ids.view, UiCtlViewProc, const_cast<CtlViewPageDesc*>(&page), nullptr);
    // List() finds the page through the view, so this must follow FrameCreate.
    FrameSendMsg(List(), CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(sortHandler), nullptr);
}

// The key serves as item code and as create parameter. For a key already present, proc is ignored
// and the existing frame returned.
FrameId CGuildCategoryList::MakeCategory(uint32_t key, FrameProc proc) {
    if (const FrameId made = Category(key))
        return made;
    return CtlFrameListAddItem(List(), 0, static_cast<int32_t>(key), proc, FrameWord(key));
}

void CGuildCategoryList::DeleteIfEmpty(FrameId category) {
    uintptr_t empty = 0;
    FrameSendMsg(category, m_ids.isEmpty, nullptr, &empty);
    if (empty)
        FrameSendMsg(List(), CTL_FRAMELIST_MSG_REMOVE_ITEM, FrameWord(static_cast<uint32_t>(FrameGetChildCode(category))),
                     nullptr);
}

FrameId CGuildCategoryList::RemoveEntry(uint32_t key) {
    FrameId from = 0;
    // The search stops at the first category that reports a removal, since returning false ends
    // EachCategory.
    EachCategory([&](FrameId c) {
        uintptr_t removed = 0;
        FrameSendMsg(c, m_ids.remove, FrameWord(key), &removed);
        if (removed)
            from = c;
        return !removed;
    });
    if (!from || m_selected != key)
        return from;
    // Cleared before the parent is told, so a handler reading m_selected sees no selection. That
    // handler may destroy the list or the category, hence the check of both ids below.
    m_selected = 0;
    const FrameId self = m_frameId;
    CtlSendMsgNone(List(), CTL_FRAMELIST_MSG_CLEAR_SELECTION);
    FrameNotifyParent(self, m_ids.notifySelection, nullptr, nullptr);
    return FrameIsValid(self) && FrameIsValid(from) ? from : 0;
}

void CGuildCategoryList::OnChildNotify(void* data) {
    const auto& n = *static_cast<const FrameNotifyMsg*>(data);
    if (n.childCode != m_ids.view || n.notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !n.data)
        return;
    const auto& item = *static_cast<const CtlFrameListItemNotify*>(n.data);
    switch (item.notifyId) {
        case GUILD_CATEGORY_NOTIFY_CLEAR:
            // Every other category gives up its selection; the raiser keeps its new one.
            EachCategory([&](FrameId c) {
                if (c != item.frameId)
                    CtlSendMsgNone(c, m_ids.clearSelection);
                return true;
            });
            return;
        case GUILD_CATEGORY_NOTIFY_SELECTED:
            // Two selections are kept: for entry 57 in category 2, m_selected becomes 57 and the
            // list's own selection 2.
            m_selected = FrameWordOf(item.data);
            CtlSendMsgArg(List(), CTL_FRAMELIST_MSG_SET_SELECTION, static_cast<uintptr_t>(item.code));
            FrameNotifyParent(m_frameId, m_ids.notifySelection, FrameWord(m_selected), nullptr);
            return;
        case GUILD_CATEGORY_NOTIFY_DOUBLE_CLICK:
            FrameNotifyParent(m_frameId, m_ids.notifyDoubleClick, item.data, nullptr);
            return;
        default: return;
    }
}

// ---- Layout ----

float GuildCategoryStack(FrameId category, float width, float height, bool measureOnly) {
    const float line = FrameGetFontHeight(category);
    FrameRect margins{0, 0, width, height};
    // Only the measuring calls add to this. When placing it stays 0, so the return value has
    // meaning only with measureOnly.
    Coord2f occupied{};
    constexpr uint32_t ROW = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
    auto place = [&](FrameId child) {
        if (measureOnly)
            FrameMeasureInMargins(child, ROW, &margins, &occupied, nullptr);
        else
            FramePlaceInMargins(child, ROW, &margins, nullptr);
    };
    auto gap = [&](float amount) {
        if (measureOnly)
            FrameMarginsReserve(amount, FRAME_MARGINS_TOP, &margins, &occupied);
        else
            FrameMarginsShrink(amount, FRAME_MARGINS_TOP, &margins);
    };
    place(FrameGetChild(category, GUILD_CATEGORY_CHILD_HEADER));
    // Indented only after the header is placed, which keeps its full width; of 200, the body gets
    // 184.
    FrameMarginsShrink(INDENT, FRAME_MARGINS_LEFT, &margins);
    const FrameId info = FrameGetChild(category, GUILD_CATEGORY_CHILD_INFO);
    const FrameId editor = FrameGetChild(category, GUILD_CATEGORY_CHILD_EDITOR);
    const bool infoShown = info && FrameIsShown(info), editorShown = editor && FrameIsShown(editor);
    const FrameId entries = FrameGetChild(category, GUILD_CATEGORY_CHILD_ENTRIES);
    if (!entries || !FrameIsShown(entries))
        return occupied.y;
    // With a font height of 12 the gaps are 6, 6 and 12 when information line and editor are both
    // shown, 6 and 12 with one of them, and just 6 with neither.
    gap(line / 2);
    if (infoShown) {
        place(info);
        gap(editorShown ? line / 2 : line);
    }
    if (editorShown) {
        place(editor);
        gap(line);
    }
    place(entries);
    return occupied.y;
}

