/*
 * Keeps a list of quest entries, a page with the chosen entry's details and an abandon button in
 * step, with a QuestTag passed between them. Client broadcasts reach QuestProc, change the list
 * and go through Select, which swaps the page and refreshes the button. A choice made in the list
 * comes back as a notification and takes the same route, plus a call that sets or clears the
 * active quest. The dialog stores no selection: it asks the list for the selected tag and the page
 * for the shown one.
 */
#include "Ui/Game/Quest/QuestLog.h"

#include <algorithm>
#include <limits>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliQuest.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/Quest/QuestList.h"
#include "Ui/Services/UiTip.h"

namespace {

constexpr uint32_t TEXT_ABANDON = 1117, TEXT_CONFIRM = 1118, TEXT_LIST_TITLE = 1120, TEXT_DETAILS_TITLE = 1128;
constexpr uint32_t TEXT_OK = 23, TEXT_CANCEL = 24;
constexpr uint32_t TITLE_COLOR = 0xFFFFEAB8, TITLE_TEXT_STYLE = 8;
constexpr uint32_t CONFIRM_STYLES = 0x89000;

void* Ptr(const QuestTag& tag) {
    return const_cast<QuestTag*>(&tag);
}

FrameId Child(FrameId self, int32_t code) {
    return FrameGetChild(self, code);
}

QuestTag ListSelection(FrameId self) {
    QuestTag tag = QUEST_TAG_NONE;
    FrameSendMsg(Child(self, QUEST_LOG_CHILD_LIST), QUEST_LIST_MSG_GET_SELECTION, nullptr, &tag);
    return tag;
}

// A textId of 0 removes the tip. The size handed over is in bytes and counts the terminator, so a
// coded text of 3 units goes in as (3 + 1) * 2 = 8 bytes.
void SetTip(FrameId button, uint32_t textId) {
    if (!textId) {
        FrameClearTip(button);
        return;
    }
    const char16_t* coded = TextEncodeId(textId);
    FrameSetTip(button, 0, UiTipTextProc, const_cast<char16_t*>(coded),
                static_cast<uint32_t>((StrLen(coded) + 1) * sizeof(char16_t)));
    FrameSetTipPlacement(button, 4, 2, Coord2f{0, 0});
}

// Works from the list's selection, not from the page, so Select updates the list before it gets
// here. The button is hidden for no selection, the mission entry and the map's own quests;
// otherwise it is enabled, or disabled with a tip that gives the reason.
void UpdateAbandon(FrameId self) {
    const FrameId button = Child(self, QUEST_LOG_CHILD_ABANDON);
    const QuestTag tag = ListSelection(self);
    bool shown = false, enabled = false;
    uint32_t tip = 0;
    if (tag.questType == QUEST_TYPE_CHALLENGE) {
        // The map's own quests cannot be abandoned; others only in an outpost.
        CharQuestInfo info{};
        CharCliQuestGetInfo(tag.challengeCode, &info);
        // Flags 0x08 give a visible, disabled button with the QUEST_TEXT_NO_ABANDON tip. Flags
        // 0x18 add QUEST_FLAG_MAP_GROUP: shown is false, both tip branches fail and enabled copies
        // shown, so the button is hidden and disabled.
        shown = !(info.flags & QUEST_FLAG_MAP_GROUP);
        if (shown && (info.flags & QUEST_FLAG_NO_ABANDON))
            tip = QUEST_TEXT_NO_ABANDON;
        else if (shown && MissionCliGetMap() != MISSION_MAP_OUTPOST)
            tip = QUEST_TEXT_ABANDON_IN_OUTPOST;
        else
            enabled = shown;
    } else if (tag.questType != QUEST_TYPE_MISSION && tag.questType != QUEST_TYPE_NONE) {
        FATAL_SWITCH(questTag.questType);
    }
    FrameShow(button, shown);
    FrameEnable(button, enabled);
    SetTip(button, tip);
    FrameInvalidateLayout(self);
}

QuestTag PageTag(FrameId self) {
    QuestTag tag = QUEST_TAG_NONE;
    const FrameId details = Child(self, QUEST_LOG_CHILD_DETAILS);
    if (CtlViewGetPage(details))
        FrameSendMsg(details, QUEST_PAGE_MSG_GET_TAG, nullptr, &tag);
    return tag;
}

// withList is false when the list itself reported the change. The early return keeps the page when
// its entry is selected again, and a notification caused by QUEST_LIST_MSG_SELECT cannot make the
// same page be set twice.
void Select(FrameId self, const QuestTag& tag, bool withList) {
    if (withList)
        FrameSendMsg(Child(self, QUEST_LOG_CHILD_LIST), QUEST_LIST_MSG_SELECT, Ptr(tag), nullptr);
    if (PageTag(self) == tag)
        return;
    FrameProc page = nullptr;
    switch (tag.questType) {
        case QUEST_TYPE_CHALLENGE: page = QuestChallengePageProc; break;
        case QUEST_TYPE_MISSION: page = QuestMissionPageProc; break;
        case QUEST_TYPE_NONE: break;
        default: FATAL_SWITCH(questTag.questType);
    }
    CtlViewSetPage(Child(self, QUEST_LOG_CHILD_DETAILS), 0, page, Ptr(tag));
    UpdateAbandon(self);
}

bool HasObjectives() {
    uint32_t it = 0;
    return CharCliMissionGoalEnum(&it) != CHAR_QUEST_NONE;
}

FrameId Title(FrameId self, uint32_t styles, int32_t code, uint32_t textId) {
    const FrameId text = FrameCreate(self, styles, code, CtlTextProc, const_cast<char16_t*>(TextEncodeId(textId)), nullptr);
    FrameSetTextStyle(text, TITLE_TEXT_STYLE);
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&TITLE_COLOR), nullptr);
    return text;
}

// Children come first, then the list's entries, then the first selection, because Select looks up
// both views by child code and picks an entry that must already be listed.
void Create(FrameId self) {
    const bool mobile = GmViewIsMobileHud();
    const FrameId button = FrameCreate(self, 0x40100, QUEST_LOG_CHILD_ABANDON, UiCtlBtnProc,
                                       const_cast<char16_t*>(TextEncodeId(TEXT_ABANDON)), nullptr);
    FrameSetClassFlags(button, UiCtlBtnProc, 1, 0);
    const CtlViewPageDesc list{0, QuestListProc, nullptr};
    const FrameId listView =
        FrameCreate(self, 0x20100, QUEST_LOG_CHILD_LIST, UiCtlViewProc, const_cast<CtlViewPageDesc*>(&list), nullptr);
    FrameAddClass(listView, UiCtlPanelProc, 0);
    Title(self, mobile ? 0xC0100 : 0x90100, QUEST_LOG_CHILD_LIST_TITLE, TEXT_LIST_TITLE);
    Title(self, 0x90100, QUEST_LOG_CHILD_DETAILS_TITLE, TEXT_DETAILS_TITLE);
    const FrameId details = FrameCreate(self, 0x20100, QUEST_LOG_CHILD_DETAILS, UiCtlViewProc, nullptr, nullptr);
    // On the mobile HUD the details stand beside the list, each on its own panel.
    if (mobile)
        FrameAddClass(details, UiCtlPanelProc, 0);

    const FrameId listFrame = Child(self, QUEST_LOG_CHILD_LIST);
    uint32_t it = 0;
    for (uint32_t id = CharCliQuestEnum(&it); id != CHAR_QUEST_NONE; id = CharCliQuestEnum(&it)) {
        const QuestTag tag{QUEST_TYPE_CHALLENGE, id};
        FrameSendMsg(listFrame, QUEST_LIST_MSG_ADD, Ptr(tag), nullptr);
    }
    const bool mission = HasObjectives();
    if (mission)
        FrameSendMsg(listFrame, QUEST_LIST_MSG_ADD, Ptr(QUEST_TAG_MISSION), nullptr);

    uint32_t active = 0;
    AgentPoint marker{};
    if (CharCliQuestGetActive(&active, &marker, nullptr)) {
        // Infinity in both coordinates counts as no place. With active quest 12 and a marker of
        // (inf, inf) the mission entry is selected if there are objectives, else quest 12; a
        // marker of (100, inf) counts as placed and selects quest 12 either way.
        constexpr float NOWHERE = std::numeric_limits<float>::infinity();
        const bool placed = marker.x != NOWHERE || marker.y != NOWHERE;
        Select(self, placed || !mission ? QuestTag{QUEST_TYPE_CHALLENGE, active} : QUEST_TAG_MISSION, true);
    } else if (mission) {
        Select(self, QUEST_TAG_MISSION, true);
    }
    // Needed besides the selections above: with no active quest and no objectives Select has not
    // run, and the button still has to be hidden.
    UpdateAbandon(self);
    for (uint32_t msg : {UI_MSG_QUEST_UPDATED, UI_MSG_QUEST_REMOVED, UI_MSG_QUEST_ACTIVATED, UI_MSG_MISSION_GOAL_ADDED})
        FrameRegisterBroadcast(self, msg);
}

// Expects to run in an outpost, the one place where UpdateAbandon enables the button. An older box
// is destroyed first, since both would use the child code QUEST_LOG_CHILD_CONFIRM.
void AskAbandon(FrameId self) {
    ASSERTMSG(MissionCliGetMap() == MISSION_MAP_OUTPOST, "MISSION_MAP_OUTPOST == MissionCliGetMap()");
    if (const FrameId old = Child(self, QUEST_LOG_CHILD_CONFIRM))
        FrameDestroy(old);
    const FrameId box = FrameCreate(self, CONFIRM_STYLES, QUEST_LOG_CHILD_CONFIRM, QuestAbandonDlgProc,
                                    const_cast<char16_t*>(TextEncodeId(TEXT_CONFIRM)), nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN5_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_OK)), nullptr);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN2_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
    // The box keeps the tag from this moment, so a later change of the list's selection does not
    // change which quest the OK button abandons.
    const QuestTag tag = ListSelection(self);
    FrameSendMsg(box, QUEST_ABANDON_MSG_SET_TAG, Ptr(tag), nullptr);
}

void OnChildNotify(FrameId self, const FrameNotifyMsg& n) {
    switch (n.childCode) {
        case QUEST_LOG_CHILD_ABANDON:
            if (n.notifyId == 7)
                AskAbandon(self);
            return;
        case QUEST_LOG_CHILD_CONFIRM:
            if (n.notifyId == DLG_MSG_NOTIFY_OK) {
                QuestTag tag = QUEST_TAG_NONE;
                FrameSendMsg(n.frameId, QUEST_ABANDON_MSG_GET_TAG, nullptr, &tag);
                ASSERTMSG(tag.questType == QUEST_TYPE_CHALLENGE, "QUEST_TYPE_CHALLENGE == questTag.questType");
                CharCliQuestAbandon(tag.challengeCode);
            }
            return;
        case QUEST_LOG_CHILD_LIST:
            // The list has changed already, so withList is false in both branches and no select
            // message is sent back to it.
            if (n.notifyId == QUEST_LIST_NOTIFY_CLEARED) {
                Select(self, QUEST_TAG_NONE, false);
            } else if (n.notifyId == QUEST_LIST_NOTIFY_SELECTED) {
                const QuestTag tag = *static_cast<const QuestTag*>(n.data);
                Select(self, tag, false);
                if (tag.questType == QUEST_TYPE_CHALLENGE) {
                    // Asks for a change only if another quest, or none, is active. When
                    // UI_MSG_QUEST_ACTIVATED selects entry 7, the list reports it and active is 7,
                    // no request follows.
                    uint32_t active = 0;
                    if (!CharCliQuestGetActive(&active, nullptr, nullptr) || active != tag.challengeCode)
                        CharCliQuestSetActive(tag.challengeCode);
                } else if (tag.questType == QUEST_TYPE_MISSION) {
                    CharCliQuestSelectNone();
                }
            }
            return;
        default: return;
    }
}

float PlacedHeight(const FrameMarginsParams& p) {
    return std::max(0.0f, p.resultHeight);
}

// Frame units run upward: the margins' upper edge is y1 (FRAME_MARGINS_TOP). The list takes
// the upper part (the left half with the mobile HUD), the details the rest.
void Layout(FrameId self, float w, float h) {
    const bool mobile = GmViewIsMobileHud();
    FrameRect m{0, 0, w, h};
    FrameMarginsParams p{};
    if (mobile) {
        m.x1 = w * 0.5f;
        Coord2f button{};
        FrameGetPreferredSize(&button, Child(self, QUEST_LOG_CHILD_ABANDON));
        p = FrameMarginsParams{FrameMarginsParams::INPUT_MIN_HEIGHT, 0, button.y + 5, 0, 0, 0, 0};
    }
    FramePlaceInMargins(Child(self, QUEST_LOG_CHILD_LIST_TITLE), 0x130, &m, mobile ? &p : nullptr);
    FrameMarginsShrink(4, FRAME_MARGINS_TOP, &m);
    // Kept from before the side inset, so that the details can take back the full width and,
    // without the mobile HUD, the lower edge after the list has used m.
    const FrameRect s = m;
    FrameMarginsShrink(2, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &m);
    // Without the mobile HUD the list gets the upper 40 percent. Since y runs upward, that means
    // raising y0: y1 = 500 and y0 = 0 give y0 = 300, an area 200 high.
    if (!mobile)
        m.y0 = m.y1 - (m.y1 - m.y0) * 0.4f;
    FrameMarginsParams list{FrameMarginsParams::INPUT_MIN_HEIGHT, 0, 80, 0, 0, 0, 0};
    FramePlaceInMargins(Child(self, QUEST_LOG_CHILD_LIST), mobile ? 0x60 : 0x130, &m, &list);
    if (mobile) {
        m.x0 = m.x1;
        m.x1 = m.x1 + (s.x1 - s.x0);
        m.y0 = 0;
        m.y1 = h;
        FrameMarginsShrink(8, FRAME_MARGINS_LEFT, &m);
    } else {
        m.x0 = s.x0;
        m.y0 = s.y0;
        m.x1 = s.x1;
    }
    FrameMarginsShrink(4, FRAME_MARGINS_TOP, &m);
    // Button and title share one row, and t keeps the margins from before either is placed. The
    // row's height b is the larger of the two: a button of 20 beside a title of 14 takes 20 + 5 =
    // 25 off the top of the details. A hidden button adds nothing.
    const FrameRect t = m;
    float b = 0;
    const FrameId button = Child(self, QUEST_LOG_CHILD_ABANDON);
    if (FrameIsShown(button)) {
        FrameMarginsParams bp{FrameMarginsParams::INPUT_MIN_WIDTH, 100, 0, 0, 0, 0, 0};
        FramePlaceInMargins(button, 0x98, &m, &bp);
        b = PlacedHeight(bp);
    }
    FrameMarginsParams tp{};
    FramePlaceInMargins(Child(self, QUEST_LOG_CHILD_DETAILS_TITLE), 0x94, &m, &tp);
    b = std::max(b, PlacedHeight(tp));
    m = t;
    FrameMarginsShrink(b, FRAME_MARGINS_TOP, &m);
    FrameMarginsShrink(5, FRAME_MARGINS_TOP, &m);
    if (mobile)
        m.y0 = 0;
    FramePlaceInMargins(Child(self, QUEST_LOG_CHILD_DETAILS), 0x60, &m, nullptr);
}

}  // namespace

uintptr_t QuestProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    const auto list = [self] { return Child(self, QUEST_LOG_CHILD_LIST); };
    switch (hdr->msgId) {
        case UI_MSG_QUEST_UPDATED: {
            // The entry is added before it is selected. If its page is already open, Select leaves
            // it alone, and the page picks up new text itself through UI_MSG_QUEST_DESCRIPTION.
            const QuestTag tag{QUEST_TYPE_CHALLENGE, static_cast<const CharUiQuestNotice*>(data)->questId};
            FrameSendMsg(list(), QUEST_LIST_MSG_ADD, Ptr(tag), nullptr);
            Select(self, tag, true);
            return 0;
        }
        case UI_MSG_QUEST_REMOVED: {
            // Here data points at a bare quest id, not at a CharUiQuestNotice as in the updated
            // and activated messages.
            const QuestTag tag{QUEST_TYPE_CHALLENGE, *static_cast<const uint32_t*>(data)};
            FrameSendMsg(list(), QUEST_LIST_MSG_REMOVE, Ptr(tag), nullptr);
            if (const FrameId box = Child(self, QUEST_LOG_CHILD_CONFIRM)) {
                QuestTag asked = QUEST_TAG_NONE;
                FrameSendMsg(box, QUEST_ABANDON_MSG_GET_TAG, nullptr, &asked);
                if (asked == tag)
                    FrameDestroy(box);
            }
            return 0;
        }
        case UI_MSG_QUEST_ACTIVATED:
            Select(self, QuestTag{QUEST_TYPE_CHALLENGE, static_cast<const CharUiQuestNotice*>(data)->questId}, true);
            return 0;
        case UI_MSG_MISSION_GOAL_ADDED:
            // One mission entry stands for all objectives, so this add is repeated for each new
            // one. The selection moves to it only when nothing is selected, which leaves an open
            // quest page in place.
            FrameSendMsg(list(), QUEST_LIST_MSG_ADD, Ptr(QUEST_TAG_MISSION), nullptr);
            if (ListSelection(self).questType == QUEST_TYPE_NONE)
                Select(self, QUEST_TAG_MISSION, true);
            return 0;
        case FRAME_MSG_CREATE: Create(self); break;
        case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(self, *static_cast<const FrameNotifyMsg*>(data)); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            Layout(self, l.width, l.height);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// A message box that remembers one QuestTag. The tag is a heap object held in the frame's param
// slot from FRAME_MSG_CREATE to FRAME_MSG_DESTROY, so the get and set messages are valid only
// between those two.
uintptr_t QuestAbandonDlgProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto* tag = static_cast<QuestTag*>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto* create = static_cast<FrameClassCreateMsg*>(data);
            *create->baseProc = GmMsgBoxProc;
            *create->baseFlags = 0;
            return 0;
        }
        case FRAME_MSG_CREATE: *hdr->param = new QuestTag(QUEST_TAG_NONE); break;
        case FRAME_MSG_DESTROY:
            // The slot is cleared along with the delete, so a message that reaches the proc later
            // sees null and not a freed tag.
            delete tag;
            *hdr->param = nullptr;
            break;
        case QUEST_ABANDON_MSG_GET_TAG:
            ASSERTMSG(result, "param");
            *static_cast<QuestTag*>(result) = *tag;
            return 0;
        case QUEST_ABANDON_MSG_SET_TAG:
            ASSERTMSG(data, "data");
            *tag = *static_cast<const QuestTag*>(data);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
