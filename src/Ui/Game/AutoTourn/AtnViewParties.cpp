/*
 * Shows the parties of one instance of a tournament, with a heading, a detail panel, choosers for
 * the instance and the view mode, and buttons to go back or close. User choices are passed to the
 * parent as notifications, and the stored instance and mode change when messages come back. The
 * tournament message has to precede the instance message, because the party list is given both ids
 * together. The change message updates the choosers, the refresh message updates the heading and
 * the parties, and both ask the parent to leave the view if the tournament can no longer be found.
 */
#include <algorithm>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/AutoTourn/AtnMain.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t TEXT_BACK = 27, TEXT_CLOSE = 40;
constexpr uint32_t TEXT_HEADING_OPEN = 59860, TEXT_HEADING_NO_STATE = 59858, TEXT_HEADING_SCHEDULE = 73505;
constexpr uint32_t TEXT_INSTANCE_NO_STATE = 63454, TEXT_INSTANCE_OWN = 63060, TEXT_INSTANCE = 63059;
// Both tables are indexed by the view mode's value, so a mode must be clamped before it is used
// here.
constexpr uint32_t TEXT_MODE[2] = {64051, 64053}, TEXT_MODE_TIP[2] = {64052, 64054};
constexpr uint32_t BUTTON_STYLES = 0x40100, HEADING_STYLES = 0x80100, HEADING_TEXT_STYLE = 8, CHOOSER_STYLES = 0x100;
constexpr float BUTTON_WIDTH = 120;
// State held before a tournament is read, or when it is not found. The instance count is 0 in both
// cases, so the mode chooser stays hidden whatever the state.
constexpr uint32_t VIEW_STATE_UNSEEN = 4;

void SetTipText(FrameId frame, uint32_t textId) {
    // The size passed with the tip is in bytes and includes the terminator: a coded text of 5
    // units gives (5 + 1) * 2 = 12.
    const char16_t* coded = TextEncodeId(textId);
    FrameSetTip(frame, 0, UiTipTextProc, const_cast<char16_t*>(coded),
                static_cast<uint32_t>((StrLen(coded) + 1) * sizeof(char16_t)));
}

class CAtnViewParties : public CUiCtlInstance {
public:
    // The count last read from the tournament; Changed compares against it to see whether the
    // chooser is out of date.
    uint32_t m_instanceCount = 0;
    // Instances are numbered from 1, and 0 means none has been set yet.
    uint32_t m_instance = 0;
    uint32_t m_state = VIEW_STATE_UNSEEN;
    uint32_t m_tournId = 0;
    uint32_t m_mode = ATN_VIEW_MODE_PAIRS;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The button belongs to the drop menu, which is asked for it by message. The result stays 0 if
    // the menu gives none, and SetMode checks for that.
    FrameId ModeButton() const {
        FrameId button = 0;
        FrameSendMsg(Child(ATN_VIEW_CHILD_MODE), UI_DROP_MENU_MSG_GET_BUTTON, nullptr, &button);
        return button;
    }

    void OnCreate(void*) override {
        const FrameId heading = FrameCreate(m_frameId, HEADING_STYLES, ATN_VIEW_CHILD_HEADING, CtlTextProc, nullptr, nullptr);
        CtlSendMsgArg(heading, CTL_TEXT_MSG_SET_FONT_STYLE, HEADING_TEXT_STYLE);
        FrameCreate(m_frameId, CHOOSER_STYLES, ATN_VIEW_CHILD_INSTANCE, UiCtlDropListProc, nullptr, nullptr);
        // Gives the drop menu its face and a first label from the default mode. The tip is added
        // when SetMode first runs.
        const UiDropMenuCreate menu{AtnViewModeButtonProc, const_cast<char16_t*>(TextEncodeId(TEXT_MODE[m_mode]))};
        FrameCreate(m_frameId, CHOOSER_STYLES, ATN_VIEW_CHILD_MODE, UiCtlDropMenuProc, const_cast<UiDropMenuCreate*>(&menu),
                    nullptr);
        FrameCreate(m_frameId, BUTTON_STYLES, ATN_VIEW_CHILD_BACK, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_BACK)), nullptr);
        FrameCreate(m_frameId, BUTTON_STYLES, ATN_VIEW_CHILD_CLOSE, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CLOSE)), nullptr);
        FrameCreate(m_frameId, 0, ATN_VIEW_CHILD_PARTIES, AtnPartyListProc, nullptr, nullptr);
        FrameCreate(m_frameId, CHOOSER_STYLES, ATN_VIEW_CHILD_DETAIL, AtnTournamentDetailProc, nullptr, nullptr);
    }

    // The tournament is gone: back to the list when the view came from it, else close.
    void Gone() { FrameNotifyParent(m_frameId, FrameIsShown(Child(ATN_VIEW_CHILD_BACK)) ? ATN_VIEW_NOTIFY_BACK : ATN_VIEW_NOTIFY_CLOSE, nullptr, nullptr); }

    // Does nothing until both a tournament and an instance are set. It leaves the instance count,
    // state and choosers alone; those are the work of Changed.
    void Refresh() {
        if (!m_tournId || !m_instance)
            return;
        AtnTournament t{};
        if (!AtnTournamentGet(m_tournId, &t)) {
            Gone();
            return;
        }
        CtlSendMsgNone(Child(ATN_VIEW_CHILD_PARTIES), ATN_PARTIES_MSG_REFILL);
        CtlSendMsgNone(Child(ATN_VIEW_CHILD_DETAIL), ATN_DETAIL_MSG_REFRESH);
        std::u16string heading;
        // Periods 0 and 5 share one heading and 1 has its own; the remaining ones show the
        // schedule description built from the tournament's kind and numbers.
        if (t.period == 0 || t.period == 5) {
            heading = TextEncodeId(TEXT_HEADING_OPEN);
        } else if (t.period == 1) {
            heading = TextEncodeId(TEXT_HEADING_NO_STATE);
        } else {
            const std::u16string desc = ConstTournamentGetDescription(t.kind, t.number1, t.number2);
            heading = TextEncode(TEXT_HEADING_SCHEDULE, TEXT_PARAM_CODED1, desc.c_str(), TEXT_PARAM_END);
        }
        CtlTextSetCodedText(Child(ATN_VIEW_CHILD_HEADING), heading.c_str());
        // A new heading can change the height of its row, and everything below it moves with that.
        FrameInvalidateLayout(m_frameId);
    }

    // Reads the stored state and count, so both must be updated before the call.
    void ShowModeChooser() { FrameShow(Child(ATN_VIEW_CHILD_MODE), m_state != ATN_STATE_NONE && m_instanceCount != 0); }

    // Refills the chooser from scratch, since the labels depend on the state as well as on the
    // number of instances. Clearing loses the selection, which is why it is set again at the end.
    void RebuildInstances() {
        const FrameId chooser = Child(ATN_VIEW_CHILD_INSTANCE);
        CtlSendMsgNone(chooser, CTL_DROPLIST_MSG_CLEAR);
        FrameShow(chooser, m_instanceCount != 0);
        const uint32_t own = MissionCliTournamentGetPlayerInstance(m_tournId);
        for (uint32_t i = 1; i <= m_instanceCount; ++i) {
            // A missing state takes precedence over the player's own instance. With a state, 3
            // instances and own equal to 2, the second entry gets the own text and the others the
            // plain one; an own of 0 matches no entry.
            const uint32_t text = m_state == ATN_STATE_NONE ? TEXT_INSTANCE_NO_STATE
                                  : i == own                ? TEXT_INSTANCE_OWN
                                                            : TEXT_INSTANCE;
            const std::u16string coded = TextEncode(text, TEXT_PARAM_NUM1, i, TEXT_PARAM_END);
            const CtlDropListAddMsg add{coded.c_str(), i};
            FrameSendMsg(chooser, CTL_DROPLIST_MSG_ADD_ITEM, const_cast<CtlDropListAddMsg*>(&add), nullptr);
        }
        // The chooser counts from 0 and instances from 1, so instance 2 selects entry 1. An
        // instance beyond the count selects nothing.
        if (m_instance >= 1 && m_instance <= m_instanceCount)
            CtlSendMsgArg(chooser, CTL_DROPLIST_MSG_SET_SELECTION, m_instance - 1);
    }

    // Called when the tournament's data may have changed. It rebuilds the chooser just when the
    // state or the count differs, so an open selection is not disturbed for nothing.
    void Changed() {
        if (!m_tournId)
            return;
        AtnTournament t{};
        if (!AtnTournamentGet(m_tournId, &t)) {
            Gone();
            return;
        }
        CtlSendMsgNone(Child(ATN_VIEW_CHILD_DETAIL), ATN_DETAIL_MSG_REFRESH);
        // Compared before the next line overwrites the old count.
        const bool countChanged = t.instanceCount != m_instanceCount;
        m_instanceCount = t.instanceCount;
        const uint32_t state = AtnTournamentGetState(t);
        // A new state changes the labels and may show or hide the mode chooser; the rebuild here
        // also covers a count that changed at the same time.
        if (state != m_state) {
            m_state = state;
            ShowModeChooser();
            RebuildInstances();
        } else if (countChanged) {
            RebuildInstances();
        }
        FrameInvalidateLayout(m_frameId);
    }

    // Stores the id and passes it to the detail panel, whose rows change at its next refresh. The
    // party list is not told here; it gets the id with the instance in SetInstance. An unknown
    // tournament yields a count of 0, which hides both choosers.
    void SetTournament(uint32_t tournId) {
        m_tournId = tournId;
        CtlSendMsgArg(Child(ATN_VIEW_CHILD_DETAIL), ATN_DETAIL_MSG_SET, tournId);
        AtnTournament t{};
        m_instanceCount = AtnTournamentGet(tournId, &t) ? t.instanceCount : 0;
        m_state = AtnTournamentGet(tournId, &t) ? AtnTournamentGetState(t) : VIEW_STATE_UNSEEN;
        RebuildInstances();
        ShowModeChooser();
    }

    void SetInstance(uint32_t instance) {
        ASSERTMSG(instance, "instanceId");
        m_instance = instance;
        const FrameId chooser = Child(ATN_VIEW_CHILD_INSTANCE);
        // The entry may not exist yet: with 3 entries, instance 3 selects index 2, while instance
        // 4 leaves the chooser as it is. The party list is given the instance in either case.
        if (instance - 1 < CtlSendMsgGetInData(chooser, CTL_DROPLIST_MSG_GET_COUNT))
            CtlSendMsgArg(chooser, CTL_DROPLIST_MSG_SET_SELECTION, instance - 1);
        // Carries the stored tournament id along, so SetTournament must have run before.
        const AtnPartyListSet set{m_tournId, instance};
        FrameSendMsg(Child(ATN_VIEW_CHILD_PARTIES), ATN_PARTIES_MSG_SET, const_cast<AtnPartyListSet*>(&set), nullptr);
    }

    void SetMode(uint32_t mode) {
        // A value other than the list mode becomes pairs, which keeps the index into the text
        // tables within range.
        m_mode = mode == ATN_VIEW_MODE_LIST ? ATN_VIEW_MODE_LIST : ATN_VIEW_MODE_PAIRS;
        // Saves the choice as a preference each time the mode is set, including when the same mode
        // is set again.
        UiGetOps()->prefSetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT, m_mode);
        if (const FrameId button = ModeButton()) {
            FrameSendMsg(button, CTL_BTN_MSG_SET_CODED_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_MODE[m_mode])),
                         nullptr);
            SetTipText(button, TEXT_MODE_TIP[m_mode]);
        }
        CtlSendMsgArg(Child(ATN_VIEW_CHILD_PARTIES), ATN_PARTIES_MSG_MODE, m_mode);
    }

    // Runs when the drop menu asks to be filled. The entry ids are the mode values themselves,
    // which lets the choice be passed on without translation.
    void FillModeMenu() {
        for (uint32_t id : {ATN_VIEW_MODE_LIST, ATN_VIEW_MODE_PAIRS}) {
            const UiDropMenuEntry entry{id, UiDropMenuEntryParam{nullptr, nullptr, nullptr, TextEncodeId(TEXT_MODE[id])}};
            FrameSendMsg(Child(ATN_VIEW_CHILD_MODE), UI_DROP_MENU_MSG_ADD_ENTRY, const_cast<UiDropMenuEntry*>(&entry),
                         nullptr);
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // Holds a plain number for the drop list's selection; it has no use for notifications that
        // carry no number.
        const uint32_t word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data));
        switch (n.childCode) {
            case ATN_VIEW_CHILD_BACK:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ATN_VIEW_NOTIFY_BACK, nullptr, nullptr);
                return;
            case ATN_VIEW_CHILD_CLOSE:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ATN_VIEW_NOTIFY_CLOSE, nullptr, nullptr);
                return;
            case ATN_VIEW_CHILD_INSTANCE:
                // Turns the chooser's index into an instance number, so entry 0 is reported as
                // instance 1. The stored instance stays as it was until the parent sends it back
                // through SetInstance.
                if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                    FrameNotifyParent(m_frameId, ATN_VIEW_NOTIFY_INSTANCE, reinterpret_cast<void*>(uintptr_t{word} + 1),
                                      nullptr);
                return;
            case ATN_VIEW_CHILD_MODE:
                // The filling is handled here, while a choice goes to the parent unchanged and
                // takes effect through SetMode.
                if (n.notifyId == UI_DROP_MENU_NOTIFY_FILL)
                    FillModeMenu();
                else if (n.notifyId == UI_DROP_MENU_NOTIFY_CHOSEN)
                    FrameNotifyParent(m_frameId, ATN_VIEW_NOTIFY_MODE, n.data, nullptr);
                return;
            default: return;
        }
    }

    // Works inwards: detail at the top, then the row of choosers and heading, then the buttons at
    // the bottom, and last the party list in what remains. Each step shrinks the margins for the
    // next, so the order matters.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float line = FrameGetFontHeight(m_frameId);
        FrameRect margins{0, 0, layout.width, layout.height};
        constexpr uint32_t TOP_ROW = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
        const FrameId detail = Child(ATN_VIEW_CHILD_DETAIL);
        if (FrameIsShown(detail)) {
            FramePlaceInMargins(detail, TOP_ROW, &margins, nullptr);
            FrameMarginsShrink(line, FRAME_MARGINS_TOP, &margins);
        }
        // The choosers at the left at their measured widths, the heading filling the rest.
        FrameRect row = margins;
        float rowHeight = 0;
        // The mode chooser is placed first and so stands leftmost. A hidden chooser takes no width
        // and adds nothing to the row's height.
        for (int32_t code : {ATN_VIEW_CHILD_MODE, ATN_VIEW_CHILD_INSTANCE}) {
            const FrameId chooser = Child(code);
            if (!FrameIsShown(chooser))
                continue;
            FrameMarginsParams params{};
            FramePlaceInMargins(chooser, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_WIDTH, &row,
                                &params);
            rowHeight = std::max(rowHeight, params.resultHeight);
        }
        FrameMarginsParams params{};
        FramePlaceInMargins(Child(ATN_VIEW_CHILD_HEADING), FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CENTRE,
                            &row, &params);
        rowHeight = std::max(rowHeight, params.resultHeight);
        // The row is as high as its tallest part, plus half a line. With choosers of 24, a heading
        // of 30 and a line of 16, the margins shrink by 30 + 8 = 38.
        FrameMarginsShrink(rowHeight + line / 2, FRAME_MARGINS_TOP, &margins);
        // A copy, so the width consumed by the close button does not narrow the party list.
        FrameRect buttons = margins;
        params = FrameMarginsParams{FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_WIDTH, 0, 0, 0, 0, 0};
        FramePlaceInMargins(Child(ATN_VIEW_CHILD_CLOSE), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_WIDTH,
                            &buttons, &params);
        float buttonHeight = params.resultHeight;
        if (FrameIsShown(Child(ATN_VIEW_CHILD_BACK))) {
            // Filled in afresh because the placement of the close button has written its results
            // into the same record.
            params = FrameMarginsParams{FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_WIDTH, 0, 0, 0, 0, 0};
            FramePlaceInMargins(Child(ATN_VIEW_CHILD_BACK), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT, &buttons, &params);
            buttonHeight = std::max(buttonHeight, params.resultHeight);
        }
        // Reserves the taller of the two buttons and one line of space above them.
        FrameMarginsShrink(buttonHeight + line, FRAME_MARGINS_BOTTOM, &margins);
        FramePlaceInMargins(Child(ATN_VIEW_CHILD_PARTIES), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins,
                            nullptr);
    }
};

}  // namespace

// The face of the view-mode chooser: a game button naming the current mode (its text and tip
// are set by the view).
uintptr_t AtnViewModeButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = UiCtlBtnProc;
        return 0;
    }
    // Apart from naming its base class, the button adds no behaviour of its own.
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t AtnViewPartiesProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Meaningful just for the messages that carry a number in the data pointer; for class creation
    // the data is a real pointer.
    const uint32_t word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case ATN_VIEW_MSG_SHOW_BACK:
            // The visibility of this button is also the record of where the view came from: Gone
            // reads it to choose between going back and closing. The layout is renewed because a
            // hidden button takes no part in it.
            FrameShow(FrameGetChild(hdr->frameId, ATN_VIEW_CHILD_BACK), word != 0);
            FrameInvalidateLayout(hdr->frameId);
            return 0;
        case ATN_VIEW_MSG_REFRESH: UiCtlInstanceGet<CAtnViewParties>(hdr)->Refresh(); return 0;
        case ATN_VIEW_MSG_INSTANCE: UiCtlInstanceGet<CAtnViewParties>(hdr)->SetInstance(word); return 0;
        case ATN_VIEW_MSG_MODE: UiCtlInstanceGet<CAtnViewParties>(hdr)->SetMode(word); return 0;
        case ATN_VIEW_MSG_CHANGED: UiCtlInstanceGet<CAtnViewParties>(hdr)->Changed(); return 0;
        case ATN_VIEW_MSG_TOURNAMENT: UiCtlInstanceGet<CAtnViewParties>(hdr)->SetTournament(word); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CAtnViewParties>(hdr, data, result);
}
