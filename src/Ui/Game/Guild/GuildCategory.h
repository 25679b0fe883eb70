// What the roster page (categories by guild rank) and the alliance page (categories by
// alliance role) share: a scrolled list of collapsible categories, one selection across
// all of them, and the category itself with its header, information line, invitation
// editor and entries.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Guild/GuildContext.h"

// A category: a group header over (indented) the information line, the editor and the
// entries; collapsing it hides all but the header and sets the category's bit (its key:
// the rank or the role) in a word of the guild context.
class CGuildCategory : public CUiCtlInstance {
public:
    uint32_t m_key = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Entries() const;
    bool Expanded() const { return !((GuildContextGet()->*m_collapsed >> m_key) & 1); }
    void ShowBody(bool show);
    // Selects the first entry (with onlyShown, only when it is shown): its item code, or 0.
    uint32_t SelectFirstEntry(bool onlyShown);

    void OnChildNotify(void* data) override;
    void OnLayout(void* data) override;
    void OnMeasure(void* data) override;

protected:
    // collapsed: the context's word of collapsed categories; entryDoubleClick: the
    // notification an entry raises when double-clicked.
    CGuildCategory(uint32_t GuildContext::*collapsed, uint32_t entryDoubleClick)
        : m_collapsed(collapsed), m_entryDoubleClick(entryDoubleClick) {}

private:
    uint32_t GuildContext::*m_collapsed;
    uint32_t m_entryDoubleClick;
};

// The message ids a category list speaks: to its categories and to its parent.
struct GuildCategoryListIds {
    int32_t view;              // the list's scroll view child
    uint32_t clearSelection;   // to a category: drop your selection
    uint32_t isEmpty;          // to a category; result: uintptr_t
    uint32_t remove;           // to a category; data: the entry's key; result: uintptr_t, removed
    uint32_t notifySelection;  // to the parent; data: the selected entry's key (0: none)
    uint32_t notifyDoubleClick;
};

// The list of categories: a scroll view whose page holds one category per key, in the
// order of a sort handler.
class CGuildCategoryList : public CUiCtlInstance {
public:
    uint32_t m_selected = 0;

    FrameId List() const;
    FrameId Category(uint32_t key) const;
    template <class F>
    void EachCategory(F f) const {
        for (FrameId c = FrameGetRelative(List(), FRAME_RELATION_CHILD_FIRST, 0); c;) {
            const FrameId next = FrameGetRelative(List(), FRAME_RELATION_CHILD_NEXT, c);
            if (!f(c))
                return;
            c = next;
        }
    }
    // The category of key, made with proc when there is none.
    FrameId MakeCategory(uint32_t key, FrameProc proc);
    void DeleteIfEmpty(FrameId category);
    // Takes the entry of key out of whichever category holds it, clearing the selection
    // (and telling the parent) when it was selected. The category it left, or 0 when none
    // held it or the list or the category went meanwhile.
    FrameId RemoveEntry(uint32_t key);

    void OnChildNotify(void* data) override;

protected:
    explicit CGuildCategoryList(const GuildCategoryListIds& ids) : m_ids(ids) {}
    // The scroll view with its list page, sorted by sortHandler.
    void CreateView(uint32_t styles, bool (*sortHandler)(FrameId, FrameId));

    GuildCategoryListIds m_ids;
};

// The layout of a category: the header, then (indented) the information line, the editor
// and the entries, with gaps of half a line or a line between them; only the header while
// collapsed. Returns the height taken.
float GuildCategoryStack(FrameId category, float width, float height, bool measureOnly);
