/*
 * Shows skills as a column of rows, each with a picture and a name, under an optional title, with
 * at most one skill id selected. DeckSkListProc owns one SkList record per list frame, held in the
 * frame's param slot from create to destroy, and turns messages into changes of it. Changes to the
 * entries or the agent are made in the record first, and Rebuild then recreates the rows from it.
 * Rows keep no data of their own: RowProc reaches the record through FindList and finds its entry
 * by child code. The selection changes only through Select, which also tells the parent.
 */
#include "Ui/Game/Deck/DeckSkList.h"

#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliSkill.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/GmSkSlot.h"

namespace {

// A private control message past the public ones: the list's record.
constexpr uint32_t MSG_GET_RECORD = 127;
constexpr float ROW_HEIGHT = 40, ROW_GAP = 2, NAME_GAP = 6;
constexpr uint32_t COLOUR_SELECTED = 0x60F0D050, COLOUR_NAME = 0xFFF0F0F0, COLOUR_OWNED = 0xFFA0A0A0;
constexpr uint32_t COLOUR_TITLE = 0xFFFFEAB8;

// The state of one list frame. The order of entries is the order of the rows, and the same skill
// may appear more than once because adding does not check for duplicates.
struct SkList {
    FrameId frameId = 0;
    uint32_t agent = 0;
    uint32_t selected = 0;  // the selected skill, 0 for none
    uint32_t filter = 0, view = 0;
    std::vector<SkillListEntry> entries;
};

// Packs a plain number into the data pointer of a message. The result is not an address and must
// not be dereferenced; WordOf is the inverse and keeps the low 32 bits.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
uint32_t WordOf(const void* data) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
}

// Valid only between create and destroy, while the slot holds a record.
SkList* ListOf(const FrameMsgHdr* hdr) {
    ASSERTMSG(*hdr->param, "ptr");
    return static_cast<SkList*>(*hdr->param);
}

// Gets the record from outside the list's own procedure. The class check comes first because the
// private message number has this meaning only for DeckSkListProc. The result is null for a zero
// frame, a frame of another class, or a list that leaves the message unanswered.
SkList* FindList(FrameId list) {
    if (!list || !FrameHasClass(list, DeckSkListProc))
        return nullptr;
    SkList* found = nullptr;
    FrameSendMsg(list, MSG_GET_RECORD, nullptr, &found);
    return found;
}

// A row: its entry's index is its child code less SKILL_LIST_CHILD_ROW_FIRST.
uintptr_t RowProc(const FrameMsgHdr* hdr, void* data, void* result);

// Must run after each change to entries, since a row's child code has to match its entry's index.
// It leaves the selection alone, so callers that drop entries call Select afterwards.
void Rebuild(SkList* list) {
    // Rows have consecutive codes, so the first missing one ends the sweep. With three old rows,
    // codes FIRST to FIRST + 2 are destroyed and FIRST + 3 stops the loop. The old count can't
    // come from entries, which has already changed.
    for (int32_t code = SKILL_LIST_CHILD_ROW_FIRST;; ++code) {
        const FrameId row = FrameGetChild(list->frameId, code);
        if (!row)
            break;
        FrameDestroy(row);
    }
    for (size_t i = 0; i < list->entries.size(); ++i) {
        const SkillListEntry& e = list->entries[i];
        const FrameId row =
            FrameCreate(list->frameId, 0, SKILL_LIST_CHILD_ROW_FIRST + static_cast<int32_t>(i), RowProc, nullptr, nullptr);
        const FrameId image = FrameCreate(row, 0, SKILL_LIST_ROW_CHILD_IMAGE, GmCtlSkImageProc, nullptr, nullptr);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, Word(list->agent), nullptr);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, Word(e.skill), nullptr);
        // Presses are handled by the row in RowProc, so neither the picture nor the name keeps
        // mouse flags of its own.
        FrameSetMouseFlags(image, 0, 0xffffffff);
        const FrameId name = FrameCreate(row, CTLTEXT_STYLE_CENTER_V, SKILL_LIST_ROW_CHILD_NAME, CtlTextProc, nullptr, nullptr);
        CtlTextSetCodedText(name, TextEncodeId(ConstSkillGet(e.skill)->word[GM_SKILL_WORD_NAME]));
        // An exact comparison, not a bit test: an entry with further flags besides the owned value
        // gets the ordinary name colour.
        const uint32_t colour = e.flags == SKILL_LIST_FLAGS_OWNED ? COLOUR_OWNED : COLOUR_NAME;
        FrameSendMsg(name, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&colour), nullptr);
        FrameSetMouseFlags(name, 0, 0xffffffff);
    }
    FrameInvalidateLayout(list->frameId);
}

// Returns the first entry with the selected skill. The pointer goes into entries, so it holds only
// until the vector next changes.
const SkillListEntry* Selection(const SkList* list) {
    for (const SkillListEntry& e : list->entries)
        if (e.skill == list->selected)
            return &e;
    return nullptr;
}

// Selects a skill only if an entry has it; zero or an absent skill clears the selection. Passing
// the current selection back in therefore revalidates it after entries were removed.
void Select(SkList* list, uint32_t skill, bool notify) {
    const uint32_t before = list->selected;
    list->selected = 0;
    for (const SkillListEntry& e : list->entries)
        if (skill && e.skill == skill)
            list->selected = skill;
    // Both the row losing the highlight and the one gaining it need repainting, so all rows are
    // invalidated. This looks rows up by index and so relies on Rebuild having run.
    for (size_t i = 0; i < list->entries.size(); ++i)
        FrameInvalidate(FrameGetChild(list->frameId, SKILL_LIST_CHILD_ROW_FIRST + static_cast<int32_t>(i)));
    // Choosing the skill that is already selected sends nothing. The record is fully updated
    // before the parent hears of it, so a parent that asks for the selection here gets the new
    // one.
    if (notify && before != list->selected)
        FrameNotifyParent(list->frameId, SKILL_LIST_NOTIFY_SELECTION, nullptr, nullptr);
}

// Stacks the children from the top, with each placement consuming its height from the shared
// margins. Without a title, rows start 42 apart (40 plus the gap of 2): at 0, 42, 84.
void Layout(SkList* list, float width, float height) {
    FrameRect margins{0, 0, width, height};
    const FrameId title = FrameGetChild(list->frameId, SKILL_LIST_CHILD_TITLE);
    // A hidden title takes neither height nor gap, so the rows move up to the top.
    if (FrameIsShown(title)) {
        FramePlaceInMargins(title, FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, &margins,
                            nullptr);
        FrameMarginsShrink(ROW_GAP, FRAME_MARGINS_TOP, &margins);
    }
    for (size_t i = 0; i < list->entries.size(); ++i) {
        FrameMarginsParams fixed{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, ROW_HEIGHT, 0, 0, 0, 0};
        FramePlaceInMargins(FrameGetChild(list->frameId, SKILL_LIST_CHILD_ROW_FIRST + static_cast<int32_t>(i)),
                            FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, &margins, &fixed);
        FrameMarginsShrink(ROW_GAP, FRAME_MARGINS_TOP, &margins);
    }
}

uintptr_t RowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId row = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            SkList* list = FindList(FrameGetParent(row));
            // A code below the first row's would wrap to a huge unsigned index, which the bounds
            // check below then rejects.
            const size_t index = static_cast<size_t>(FrameGetChildCode(row) - SKILL_LIST_CHILD_ROW_FIRST);
            if (list && index < list->entries.size() && list->entries[index].skill == list->selected)
                FrameAddContentColor(row, static_cast<const FramePaintMsg*>(data)->inner, COLOUR_SELECTED, 0, 0,
                                     nullptr);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            FrameRect margins{0, 0, msg.width, msg.height};
            // The picture is a square as high as the row. In a row 40 high it takes 40 of the
            // width, and after the gap of 6 the name gets everything from 46 on.
            FrameMarginsParams icon{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT,
                                    msg.height, msg.height, 0, 0, 0, 0};
            FramePlaceInMargins(FrameGetChild(row, SKILL_LIST_ROW_CHILD_IMAGE),
                                FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTRE | FRAME_MARGINS_CONSUME_WIDTH, &margins, &icon);
            FrameMarginsShrink(NAME_GAP, FRAME_MARGINS_LEFT, &margins);
            FramePlaceInMargins(FrameGetChild(row, SKILL_LIST_ROW_CHILD_NAME),
                                FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins, nullptr);
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            if (static_cast<const FrameMouseMsg*>(data)->button != 0)
                break;
            const FrameId listFrame = FrameGetParent(row);
            SkList* list = FindList(listFrame);
            const size_t index = static_cast<size_t>(FrameGetChildCode(row) - SKILL_LIST_CHILD_ROW_FIRST);
            if (!list || index >= list->entries.size())
                break;
            // Copied out before Select, because its notification runs the parent's code, and a
            // change to entries there would invalidate a reference into the vector.
            const uint32_t skill = list->entries[index].skill;
            Select(list, skill, true);
            // Dragging is off unless the parent answers with a nonzero value, and it also needs an
            // agent. Notifications go out from the list frame, not the row, so that the list's
            // parent receives them.
            uint32_t mayDrag = 0;
            FrameNotifyParent(listFrame, SKILL_LIST_NOTIFY_MAY_DRAG, nullptr, &mayDrag);
            if (!mayDrag || !list->agent)
                return 0;
            // The parent may overwrite this default size. The second coordinate is half of the
            // final size, so 40 by 40 gives 20, 20.
            float dims[2] = {ROW_HEIGHT, ROW_HEIGHT};
            FrameNotifyParent(listFrame, SKILL_LIST_NOTIFY_DRAG_START, nullptr, dims);
            const FrameId drag = FrameCreateDragFrame(0, GmCtlSkImageProc, nullptr, Coord2f{dims[0], dims[1]},
                                                      Coord2f{dims[0] / 2, dims[1] / 2});
            if (drag)
                FrameSendMsg(drag, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, Word(skill), nullptr);
            // The drag starts even if no drag frame could be created; only the picture is then
            // absent.
            const GmSkillDrag record{skill, list->agent, CHAR_SKILL_HOTKEYS};
            FrameDragBegin(row, 0, 0, MOUSE_OP_DRAG_SKILL, &record, sizeof record);
            return 0;
        }
        case FRAME_MSG_DRAG_END: FrameCloseDragFrame(); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

}  // namespace

uintptr_t DeckSkListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Without a param slot there is nowhere to keep a record, so the base procedure handles
    // everything.
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            auto* list = new SkList;
            list->frameId = hdr->frameId;
            *hdr->param = list;
            const FrameId title =
                FrameCreate(hdr->frameId, FRAME_STYLE_HIDDEN, SKILL_LIST_CHILD_TITLE, CtlTextProc, nullptr, nullptr);
            FrameSendMsg(title, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&COLOUR_TITLE), nullptr);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The slot is cleared after the delete so that no later message can pick up the freed
            // record.
            delete ListOf(hdr);
            *hdr->param = nullptr;
            break;
        case MSG_GET_RECORD:
            if (result)
                *static_cast<SkList**>(result) = ListOf(hdr);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            Layout(ListOf(hdr), msg.width, msg.height);
            return 0;
        }
        case SKILL_LIST_MSG_CLEAR: {
            SkList* list = ListOf(hdr);
            list->entries.clear();
            Rebuild(list);
            // With no entries left this resets the selection to zero, without notifying the
            // parent.
            Select(list, list->selected, false);
            return 0;
        }
        case SKILL_LIST_MSG_ADD: {
            SkList* list = ListOf(hdr);
            const auto& entry = *static_cast<const SkillListEntry*>(data);
            // Checked before storing, because Rebuild looks up the constant data of every stored
            // skill to get its name.
            if (entry.skill >= GM_SKILL_NONE) {
                LogMsgAnsi(2, "SkillList: skill %u refused", entry.skill);
                return 0;
            }
            list->entries.push_back(entry);
            Rebuild(list);
            return 0;
        }
        case SKILL_LIST_MSG_REMOVE: {
            SkList* list = ListOf(hdr);
            const uint32_t skill = WordOf(data);
            // Removes the first match only. If a duplicate of the selected skill remains, the
            // Select below keeps the selection and sends no notification.
            for (auto it = list->entries.begin(); it != list->entries.end(); ++it) {
                if (it->skill == skill) {
                    list->entries.erase(it);
                    break;
                }
            }
            Rebuild(list);
            Select(list, list->selected, true);
            return 0;
        }
        case SKILL_LIST_MSG_IS_EMPTY:
            *static_cast<uint32_t*>(result) = ListOf(hdr)->entries.empty() ? 1 : 0;
            return 0;
        case SKILL_LIST_MSG_GET_SELECTION: {
            const SkillListEntry* selected = Selection(ListOf(hdr));
            *static_cast<SkillListEntry*>(result) = selected ? *selected : SkillListEntry{0, 0};
            return 0;
        }
        case SKILL_LIST_MSG_HAS_SKILL: {
            uint32_t has = 0;
            // Each comparison adds 0 or 1, so the answer is exactly 0 or 1 even with duplicates.
            for (const SkillListEntry& e : ListOf(hdr)->entries)
                has |= e.skill == WordOf(data);
            *static_cast<uint32_t*>(result) = has;
            return 0;
        }
        case SKILL_LIST_MSG_SELECT: Select(ListOf(hdr), WordOf(data), true); return 0;
        case SKILL_LIST_MSG_SET_AGENT: {
            SkList* list = ListOf(hdr);
            list->agent = WordOf(data);
            // Each picture is given its agent when it is created, so the rows are recreated to
            // pass on the new one.
            Rebuild(list);
            return 0;
        }
        case SKILL_LIST_MSG_SET_FILTER: ListOf(hdr)->filter = WordOf(data); return 0;
        case SKILL_LIST_MSG_SET_VIEW: ListOf(hdr)->view = WordOf(data); return 0;
        case SKILL_LIST_MSG_SET_TITLE: {
            const FrameId title = FrameGetChild(hdr->frameId, SKILL_LIST_CHILD_TITLE);
            const auto* text = static_cast<const char16_t*>(data);
            // Null and empty text are treated alike: the text is blanked and the title hidden.
            if (text && text[0])
                CtlTextSetCodedText(title, text);
            else
                CtlTextSetText(title, u"");
            FrameShow(title, text && text[0] ? 1 : 0);
            // Showing or hiding the title shifts every row, so the layout must run again.
            FrameInvalidateLayout(hdr->frameId);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Gives direct access to the list's own entries, without a copy. The pointer is valid only until
// the next add, remove or clear, or until the list is destroyed. An unknown or empty list yields
// null and a count of 0; count itself must not be null.
const SkillListEntry* DeckSkListGetEntries(FrameId list, uint32_t* count) {
    const SkList* found = FindList(list);
    *count = found ? static_cast<uint32_t>(found->entries.size()) : 0;
    return found && !found->entries.empty() ? found->entries.data() : nullptr;
}
