/*
 * Shows one skill as a large icon, a small icon or a row, and handles its clicks, drags and tip.
 * Creation copies the skill id and flags and requests the name's text but builds no children; the
 * entry measures zero until a SET_VIEW message makes SetViewMode build the children of that mode.
 * The decoded name arrives in OnTextDecoded, which fills the label and tells the parent;
 * GmCtlSkListCompareByName reads it back by message. The selected state is kept in the entry,
 * since the children that draw it are replaced with the mode.
 */
#include "Ui/Game/Controls/GmCtlSkListEntry.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkStat.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/GmSkSlot.h"
#include "Ui/Game/GmTipSkill.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint32_t ALL_MOUSE = 0xFFFFFFFF;
constexpr uint32_t NAME_STYLES = 0x80100, NOTE_STYLES = 0x88100, NAME_FONT_STYLE = 0, NOTE_FONT_STYLE = 2;
constexpr uint32_t STAT_STYLES = 0x100;
constexpr uint32_t COLOR_RESTRICTED = 0xFFB932E6, COLOR_ELITE = 0xFFE6B932;
constexpr uint32_t TEXT_NOTE_A = 903, TEXT_NOTE_B = 904, TEXT_NAME_NOTE = 31485;
// Outer sizes: the layout takes 2 off each side, which leaves 80 and 40 for the icons.
constexpr float LARGE = 84, SMALL = 44, ROW_HEIGHT = 26;
// Handed to FrameDecodeText and returned with the text, so OnTextDecoded can tell this request
// from others.
constexpr uint32_t NAME_KEY = 0;

// Note A wins when both flags are set, and B is also the answer for neither, so HasNote has to be
// asked first.
uint32_t NoteText(uint32_t flags) {
    return (flags & GM_CTL_SKILL_LIST_FLAG_NOTE_A) ? TEXT_NOTE_A : TEXT_NOTE_B;
}
bool HasNote(uint32_t flags) {
    return (flags & (GM_CTL_SKILL_LIST_FLAG_NOTE_A | GM_CTL_SKILL_LIST_FLAG_NOTE_B)) != 0;
}

// Shared by the entry's image and the drag image, so both look alike for the same flags. The
// desaturated word is the masked flag bit, not necessarily 1.
void ConfigImage(FrameId image, uint32_t skill, uint32_t flags) {
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SHOW_UNUSABLE, FrameWord(!GmSkIsUsable(skill)), nullptr);
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, FrameWord(flags & GM_CTL_SKILL_LIST_FLAG_DESATURATED), nullptr);
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, FrameWord(skill), nullptr);
}

class CEntry : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // With this style SetSelected returns before it stores or draws anything.
    bool NoSelection() const { return FrameTestStyles(m_frameId, GM_CTL_SKILL_LIST_ITEM_STYLE_NO_CARD) != 0; }

    void OnCreate(void* data) override {
        // data points to the creation parameter, which is itself a pointer to the entry data,
        // hence the two levels.
        const auto* entry = *static_cast<const GmCtlSkListEntryData* const*>(data);
        ASSERTMSG(entry, "msg.createParam");
        ASSERTMSG(entry->skillId, "m_skillId");
        m_skillId = entry->skillId;
        m_flags = entry->flags;
        FrameDecodeText(m_frameId, TextEncodeId(ConstSkillGet(m_skillId)->word[GM_SKILL_WORD_NAME]), NAME_KEY);
        SetTip();
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_FONT_SET_CHANGED);
    }
    // The tip data holds the user, so SetUser must call this again. Without a user the tip takes
    // the default power instead of an agent's.
    void SetTip() {
        TipSkillMsgCreate tip{m_skillId, 0, m_user ? TIP_SKILL_POWER_AGENT : TIP_SKILL_POWER_DEFAULT, m_user, 0};
        FrameSetTip(m_frameId, 0, GmTipSkillProc, &tip, sizeof tip);
    }
    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0)
            return;
        // Kept in a local because the parent may destroy this entry while it handles a
        // notification; after the click and the permission query, members are read only once the
        // frame has proved valid and not being destroyed.
        const FrameId self = m_frameId;
        FrameNotifyParent(self, GM_CTL_SKILL_LIST_ENTRY_NOTIFY_CLICK, nullptr, nullptr);
        if (!FrameIsValid(self) || FrameIsDestroying(self))
            return;
        // Preset to 0, so a parent that does not answer refuses the drag.
        uint32_t allowed = 0;
        FrameNotifyParent(self, GM_CTL_SKILL_LIST_ENTRY_NOTIFY_DRAG_ALLOWED, nullptr, &allowed);
        if (!allowed || !FrameIsValid(self) || FrameIsDestroying(self))
            return;
        // The preset size stands when the parent writes none.
        Coord2f size{GM_CTL_SKILL_LIST_DRAG_SIZE, GM_CTL_SKILL_LIST_DRAG_SIZE};
        FrameNotifyParent(self, GM_CTL_SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE, nullptr, &size);
        GmCtlSkListDragSkill(self, m_skillId, m_user, m_flags, size);
    }
    // The hover can leave while the entry and its children are being destroyed.
    void OnMouseHover(void*) override {
        const bool hovered = FrameIsHovered(m_frameId);
        // In a row the selection child shows the hover; in the icon modes the image does, with its
        // mark C.
        if (m_viewMode == SKILL_LIST_VIEW_ROWS) {
            if (const FrameId selection = Child(GM_CTL_SKILL_LIST_ENTRY_CHILD_SELECTION))
                FrameSendMsg(selection, GM_CTL_SELECTION_MSG_HOVER, FrameWord(hovered), nullptr);
        } else if (m_viewMode < SKILL_LIST_VIEW_ROWS) {
            if (const FrameId image = Child(GM_CTL_SKILL_LIST_ENTRY_CHILD_IMAGE))
                FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_C, FrameWord(hovered), nullptr);
        }
    }
    // In rows the side of the tip depends on where the row is on the screen, so a move works it
    // out again.
    void OnPosition(void*) override { SetTipPlacement(); }
    void SetTipPlacement() {
        if (m_viewMode < SKILL_LIST_VIEW_ROWS) {
            FrameSetTipPlacement(m_frameId, 12, 3, Coord2f{0, 0});
            return;
        }
        FrameRect rect{};
        FrameGetOuterRect(m_frameId, &rect);
        // A row from 1000 to 1300 on a screen 1920 wide has its middle at 1150, past 960, and
        // counts as right.
        const bool right = (rect.x0 + rect.x1) / 2 > FrameGetScreenSize().x / 2;
        FrameSetTipPlacement(m_frameId, right ? 3 : 5, right ? 12 : 10, Coord2f{0, 0});
    }
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        switch (m_viewMode) {
            case SKILL_LIST_VIEW_LARGE: *m.size = Coord2f{LARGE, LARGE}; break;
            case SKILL_LIST_VIEW_SMALL: *m.size = Coord2f{SMALL, SMALL}; break;
            case SKILL_LIST_VIEW_ROWS: *m.size = Coord2f{m.width, ROW_HEIGHT}; break;
            default: *m.size = Coord2f{0, 0}; break;
        }
    }
    // The order of the calls makes the row: the selection, then the image, then the note or the
    // stat columns from the right, and the name in what the margins still hold. Moving a call
    // changes the space left for those after it.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        if (m_viewMode < SKILL_LIST_VIEW_ROWS) {
            FrameMarginsShrink(2, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT,
                               &margins);
            FramePlaceInMargins(Child(GM_CTL_SKILL_LIST_ENTRY_CHILD_IMAGE), 0x60, &margins, nullptr);
            return;
        }
        if (m_viewMode != SKILL_LIST_VIEW_ROWS)
            return;
        FrameMarginsShrink(1, FRAME_MARGINS_TOP, &margins);
        FramePlaceInMargins(Child(GM_CTL_SKILL_LIST_ENTRY_CHILD_SELECTION), 0x60, &margins, nullptr);
        FrameMarginsShrink(1, FRAME_MARGINS_LEFT, &margins);
        // At the row height of 26 the top shrink leaves 25, so the square is 23. The bound at 0
        // keeps a very low row from giving a negative side.
        const float side = std::max(0.0f, margins.y1 - margins.y0 - 2);
        FrameMarginsParams square{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT, side,
                                  side, 0, 0, 0, 0};
        FramePlaceInMargins(Child(GM_CTL_SKILL_LIST_ENTRY_CHILD_IMAGE), 0x86, &margins, &square);
        FrameMarginsShrink(2, FRAME_MARGINS_RIGHT, &margins);
        if (const FrameId note = Child(GM_CTL_SKILL_LIST_ENTRY_CHILD_NOTE)) {
            FrameMarginsShrink(8, FRAME_MARGINS_BOTTOM, &margins);
            FramePlaceInMargins(note, 0x98, &margins, nullptr);
        } else {
            // A missing column still takes its width, so the columns line up from row to row.
            for (int32_t code : {GM_CTL_SKILL_LIST_ENTRY_CHILD_RECHARGE, GM_CTL_SKILL_LIST_ENTRY_CHILD_ACTIVATION,
                                 GM_CTL_SKILL_LIST_ENTRY_CHILD_COST}) {
                // Taken from the right edge inwards, recharge first, so the row reads cost,
                // activation, recharge from the left.
                if (const FrameId stat = Child(code)) {
                    FrameMarginsParams column{FrameMarginsParams::INPUT_FIXED_WIDTH, GM_CTL_SKILL_LIST_STAT_COLUMN, 0, 0, 0, 0, 0};
                    FramePlaceInMargins(stat, 0x8A, &margins, &column);
                } else {
                    FrameMarginsShrink(GM_CTL_SKILL_LIST_STAT_COLUMN, FRAME_MARGINS_RIGHT, &margins);
                }
            }
            // Unlike the three columns above, a missing extra column reserves nothing and leaves
            // its width to the name.
            if (const FrameId extra = Child(GM_CTL_SKILL_LIST_ENTRY_CHILD_EXTRA)) {
                FrameMarginsParams column{FrameMarginsParams::INPUT_FIXED_WIDTH, GM_CTL_SKILL_LIST_STAT_COLUMN, 0, 0, 0, 0, 0};
                FramePlaceInMargins(extra, 0x8A, &margins, &column);
            }
        }
        FrameMarginsShrink(3, FRAME_MARGINS_LEFT, &margins);
        FrameMarginsShrink(5, FRAME_MARGINS_RIGHT, &margins);
        FrameMarginsShrink(8, FRAME_MARGINS_BOTTOM, &margins);
        FramePlaceInMargins(Child(GM_CTL_SKILL_LIST_ENTRY_CHILD_NAME), 0x94, &margins, nullptr);
    }
    void OnTextDecoded(void* data) override {
        const auto& decoded = *static_cast<const FrameTextDecodedMsg*>(data);
        if (decoded.key != NAME_KEY)
            return;
        // A null text becomes an empty name, so the name can be handed out as a string at any
        // time.
        m_name = decoded.text ? decoded.text : u"";
        SetLabel();
        // Until now a comparison by name saw an empty string, so the parent hears that the order
        // may have changed.
        FrameNotifyParent(m_frameId, GM_CTL_SKILL_LIST_ENTRY_NOTIFY_NAME, nullptr, nullptr);
    }
    void OnFontSetChanged(void*) override {
        // The answer goes through OnTextDecoded again, which sets the label and notifies the
        // parent once more.
        FrameDecodeText(m_frameId, TextEncodeId(ConstSkillGet(m_skillId)->word[GM_SKILL_WORD_NAME]), NAME_KEY);
    }
    // Runs after a decode and at the end of BuildRow, so the label gets its text whichever comes
    // last. The note joins the name only when the entry is not desaturated; a desaturated row
    // shows it in a child of its own.
    void SetLabel() {
        const FrameId label = Child(GM_CTL_SKILL_LIST_ENTRY_CHILD_NAME);
        if (m_viewMode != SKILL_LIST_VIEW_ROWS || !label)
            return;
        if (HasNote(m_flags) && !(m_flags & GM_CTL_SKILL_LIST_FLAG_DESATURATED)) {
            const std::u16string note = TextEncodeId(NoteText(m_flags));
            // The name is already decoded and goes in as literal text, the note as coded text.
            CtlTextSetCodedText(label, TextEncode(TEXT_NAME_NOTE, TEXT_PARAM_LIT1, m_name.c_str(), TEXT_PARAM_CODED2,
                                                  note.c_str(), TEXT_PARAM_END));
        } else {
            CtlTextSetText(label, m_name.c_str());
        }
    }
    // The state is stored even when the current view mode has no child to show it, so that
    // SetViewMode can apply it to the next children.
    void SetSelected(bool selected) {
        if (NoSelection())
            return;
        if (m_viewMode == SKILL_LIST_VIEW_ROWS)
            FrameSendMsg(Child(GM_CTL_SKILL_LIST_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT, FrameWord(selected),
                         nullptr);
        else if (m_viewMode < SKILL_LIST_VIEW_ROWS)
            FrameSendMsg(Child(GM_CTL_SKILL_LIST_ENTRY_CHILD_IMAGE), GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_D, FrameWord(selected),
                         nullptr);
        m_selected = selected;
    }
    // Besides the tip, only the drag record uses the user; the image and the stats are built
    // without it, so no child needs an update.
    void SetUser(uint32_t user) {
        if (user == m_user)
            return;
        m_user = user;
        SetTip();
    }
    // Changing between the two icon sizes also rebuilds the image; asking for the current mode
    // keeps the children and their state.
    void SetViewMode(uint32_t mode) {
        if (mode == m_viewMode)
            return;
        m_viewMode = mode;
        FrameDestroyChildren(m_frameId);
        if (mode < SKILL_LIST_VIEW_ROWS) {
            const FrameId image =
                FrameCreate(m_frameId, 0, GM_CTL_SKILL_LIST_ENTRY_CHILD_IMAGE, GmCtlSkImageProc, nullptr, nullptr);
            FrameSetMouseFlags(image, 0, ALL_MOUSE);
            ConfigImage(image, m_skillId, m_flags);
        } else if (mode == SKILL_LIST_VIEW_ROWS) {
            BuildRow();
        }
        // The marks went with the destroyed children, so the selection is sent again to the new
        // ones.
        if (m_selected) {
            m_selected = false;
            SetSelected(true);
        }
        SetTipPlacement();
        FrameInvalidateLayout(m_frameId);
    }
    void BuildRow() {
        const FrameId image =
            FrameCreate(m_frameId, 0, GM_CTL_SKILL_LIST_ENTRY_CHILD_IMAGE, GmCtlSkImageProc, nullptr, nullptr);
        FrameSetMouseFlags(image, 0, ALL_MOUSE);
        ConfigImage(image, m_skillId, m_flags);
        const FrameId selection =
            FrameCreate(m_frameId, 0, GM_CTL_SKILL_LIST_ENTRY_CHILD_SELECTION, GmCtlSelectionProc, nullptr, nullptr);
        FrameSetDepth(selection, -1);
        const FrameId name = FrameCreate(m_frameId, NAME_STYLES, GM_CTL_SKILL_LIST_ENTRY_CHILD_NAME, CtlTextProc,
                                         nullptr, nullptr);
        FrameSendMsg(name, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(NAME_FONT_STYLE), nullptr);
        const ConstSkillRec& rec = *ConstSkillGet(m_skillId);
        const uint32_t skillFlags = rec.word[GM_SKILL_WORD_FLAGS];
        // Tested first, so a skill with both flags gets the restricted colour. The colour is
        // passed by address, unlike the values sent with FrameWord.
        if (skillFlags & SKILLFLAG_RESTRICTED)
            FrameSendMsg(name, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&COLOR_RESTRICTED), nullptr);
        else if (skillFlags & SKILLFLAG_ELITE)
            FrameSendMsg(name, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&COLOR_ELITE), nullptr);
        // The counterpart of the test in SetLabel: a desaturated entry shows its note in place of
        // the stats. OnLayout looks for the note child to choose between the two, so the row must
        // never hold both.
        if (HasNote(m_flags) && (m_flags & GM_CTL_SKILL_LIST_FLAG_DESATURATED)) {
            const FrameId note = FrameCreate(m_frameId, NOTE_STYLES, GM_CTL_SKILL_LIST_ENTRY_CHILD_NOTE, CtlTextProc,
                                             const_cast<char16_t*>(TextEncodeId(NoteText(m_flags))), nullptr);
            FrameSendMsg(note, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(NOTE_FONT_STYLE), nullptr);
        } else {
            // Indexed by stat column. OnLayout finds the children by these codes, so the order of
            // creation does not matter to it.
            constexpr int32_t CODES[GM_CTL_SKILL_STAT_COLUMNS] = {
                GM_CTL_SKILL_LIST_ENTRY_CHILD_COST, GM_CTL_SKILL_LIST_ENTRY_CHILD_ACTIVATION,
                GM_CTL_SKILL_LIST_ENTRY_CHILD_RECHARGE, GM_CTL_SKILL_LIST_ENTRY_CHILD_EXTRA};
            for (uint32_t column = 0; column < GM_CTL_SKILL_STAT_COLUMNS; ++column) {
                const uint32_t stat = GmCtlSkStatPick(rec, column);
                // This value means that the column has no stat for the skill; no child is made,
                // and OnLayout keeps the gap for cost, activation and recharge.
                if (stat == GM_CTL_SKILL_STAT_TYPES)
                    continue;
                GmCtlSkStatCreate create{m_skillId, stat};
                const FrameId child = FrameCreate(m_frameId, STAT_STYLES, CODES[column], GmCtlSkStatProc, &create, nullptr);
                FrameSetMouseFlags(child, 0, ALL_MOUSE);
            }
        }
        // Comes last because the label must exist; a name not yet decoded shows as empty until
        // OnTextDecoded sets it.
        SetLabel();
    }

    uint32_t m_skillId = 0;
    uint32_t m_flags = 0;
    // The agent that the tip and the drag record refer to, 0 for none.
    uint32_t m_user = 0;
    // Empty until OnTextDecoded has run.
    std::u16string m_name;
    uint32_t m_viewMode = SKILL_LIST_VIEW_NONE;
    bool m_selected = false;
};

TArray<char16_t> NameOf(FrameId entry) {
    TArray<char16_t> name(16);
    FrameSendMsg(entry, GM_CTL_SKILL_LIST_ENTRY_MSG_GET_NAME, nullptr, &name);
    // If the frame wrote nothing, a lone terminator makes this a valid empty string for StrCmp.
    if (!name.Count())
        name.Append(0);
    return name;
}

}  // namespace

// Tells whether a belongs after b, not before it: names B and A give true, A and B false, and
// equal names false.
bool GmCtlSkListCompareByName(FrameId a, FrameId b) {
    const TArray<char16_t> nameA = NameOf(a), nameB = NameOf(b);
    return StrCmp(nameA.Ptr(), nameB.Ptr(), 0xFFFFFFFF) > 0;
}

// The image is held at its middle: a size of 56 x 56 gives 28, 28. If no drag frame could be made,
// the drag still begins, only without the image.
void GmCtlSkListDragSkill(FrameId source, uint32_t skillId, uint32_t user, uint32_t flags, Coord2f size) {
    if (const FrameId drag =
            FrameCreateDragFrame(0, GmCtlSkImageProc, nullptr, size, Coord2f{size.x / 2, size.y / 2}))
        ConfigImage(drag, skillId, flags);
    const GmSkillDrag record{skillId, user, 8};
    FrameDragBegin(source, 0, 0, MOUSE_OP_DRAG_SKILL, &record, sizeof record);
}

// Answers the entry's own messages and hands the others to UiCtlInstanceProc, which serves the
// CEntry instance. The word is meaningful only for messages that carry a value in the data pointer
// itself, such as the user or the view mode.
uintptr_t GmCtlSkListEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    switch (hdr->msgId) {
        case GM_CTL_SKILL_LIST_ENTRY_MSG_DESELECT: UiCtlInstanceGet<CEntry>(hdr)->SetSelected(false); return 0;
        case GM_CTL_SKILL_LIST_ENTRY_MSG_SELECT: UiCtlInstanceGet<CEntry>(hdr)->SetSelected(true); return 0;
        case GM_CTL_SKILL_LIST_ENTRY_MSG_GET_NAME: {
            ASSERTMSG(result, "decodedText");
            const std::u16string& name = UiCtlInstanceGet<CEntry>(hdr)->m_name;
            // The count includes the terminator, so a name of 4 characters gives 5 elements.
            static_cast<TArray<char16_t>*>(result)->Assign(name.c_str(), static_cast<uint32_t>(name.size() + 1));
            return 0;
        }
        case GM_CTL_SKILL_LIST_ENTRY_MSG_GET_ENTRY: {
            ASSERTMSG(result, "entry");
            const CEntry& e = *UiCtlInstanceGet<CEntry>(hdr);
            *static_cast<GmCtlSkListEntryData*>(result) = GmCtlSkListEntryData{e.m_skillId, e.m_flags};
            return 0;
        }
        case GM_CTL_SKILL_LIST_ENTRY_MSG_SET_USER: UiCtlInstanceGet<CEntry>(hdr)->SetUser(word); return 0;
        case GM_CTL_SKILL_LIST_ENTRY_MSG_SET_VIEW: UiCtlInstanceGet<CEntry>(hdr)->SetViewMode(word); return 0;
        // Closes the image that GmCtlSkListDragSkill put up. It breaks instead of returning, so
        // the instance procedure gets the message as well.
        case FRAME_MSG_DRAG_END: FrameCloseDragFrame(); break;
        default: break;
    }
    return UiCtlInstanceProc<CEntry>(hdr, data, result);
}
