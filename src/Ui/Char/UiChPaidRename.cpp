/*
 * Runs the dialog that spends a paid rename, adding its own controls and checks to the request
 * cycle of CUiChRenameBase. OnCreate stores the old name and builds the children; an edit then
 * leads through OnChildNotify to UpdateButtons, which redraws two condition rows and decides
 * whether confirm works. Confirm opens a message box, and its yes answer calls Send in the base,
 * whose OnFrameNet later handles the result. One static image list serves the dialog's instances,
 * so class init has to run before a dialog is created and class shutdown after the last is gone.
 */
#include "Ui/Char/UiChPaidRename.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Char/UiChDlgOps.h"
#include "Ui/Char/UiChRename.h"
#include "Ui/Char/UiChRenameInt.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmNameConfirm.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiNameCreator.h"

#include <algorithm>

namespace {

constexpr uint32_t STYLE_CHILD = 0x300, STYLE_ROW_TEXT = 0x20300, STYLE_EDIT = 0x2C300;
constexpr uint32_t STYLE_CANCEL = 0x442300, STYLE_CONFIRM = 0x444300, STYLE_CONFIRM_BOX = 0x254000;
constexpr uint32_t TEXT_CANCEL = 444, TEXT_CONFIRM = 445, TEXT_EXPLAIN = 87530, TEXT_CURRENT = 87531,
                   TEXT_NEW = 87532, TEXT_NONE_LEFT = 87733, TEXT_SOME_LEFT = 87734, TEXT_NO_MATCH = 87735,
                   TEXT_MATCH = 87736, TEXT_ASK = 87755, TEXT_YES = 25, TEXT_NO = 26;
// Indices into s_imageList. Icon starts a mark at 3, and ShowCondition switches it between the
// two.
constexpr int32_t IMAGE_MET = 1, IMAGE_NOT_MET = 3;
constexpr uint32_t PLACE_STACKED = 276, PLACE_ROW = 134;
constexpr float EDIT_MAX_WIDTH = 250, ICON_WIDTH = 32, ROW_TEXT_RAISE = 8;
// The condition marks share the art of the name rules' marks.
constexpr uint32_t ART_CONDITIONS = 157942;

// Owned by the class, not by a dialog: made in FRAME_MSG_CLASS_INIT, closed in
// FRAME_MSG_CLASS_SHUTDOWN.
HFrameImageList s_imageList = nullptr;

class CPaidRename : public CUiChRenameBase {
public:
    int32_t NameChild() const override { return UI_CH_PAID_RENAME_CHILD_NAME; }
    uint32_t EventId() const override { return GC_EVENT_CHARACTER_PAID_RENAME; }
    void Request(const char16_t* oldName, const char16_t* newName) override {
        UiChDlgGetOps()->renamePaid(oldName, newName);
    }
    // Called by OnFrameNet after result 0, once the parent has been notified and if the dialog
    // still exists. The count it raises is the one UiChPaidRenamesLeft subtracts.
    void Renamed() override { UiChDlgGetOps()->countPaidRenameUsed(); }

    // coded may be null, as for the two row texts, which ShowCondition fills later. The cast is
    // there because the create parameter is not const.
    FrameId Text(uint32_t styles, int32_t code, FrameProc proc, const char16_t* coded) {
        return FrameCreate(m_frameId, styles, code, proc, const_cast<char16_t*>(coded), nullptr);
    }
    void Icon(int32_t code) {
        CtlImageListImage image{s_imageList, IMAGE_NOT_MET};
        FrameCreate(m_frameId, STYLE_CHILD, code, CtlImageListProc, &image, nullptr);
    }

    // Begin comes first because the explanation below quotes m_oldCharacterName. UpdateButtons
    // comes last because it reads and changes the children made here.
    void OnCreate(void* data) override {
        Begin(data);
        Text(STYLE_CANCEL, UI_CH_RENAME_CHILD_CANCEL, UiCtlBtnProc, TextEncodeId(TEXT_CANCEL));
        Text(STYLE_CONFIRM, UI_CH_RENAME_CHILD_CONFIRM, UiCtlBtnProc, TextEncodeId(TEXT_CONFIRM));
        Text(STYLE_CHILD, UI_CH_PAID_RENAME_CHILD_CURRENT_LABEL, CtlTextProc, TextEncodeId(TEXT_CURRENT));
        const FrameId current = FrameCreate(m_frameId, STYLE_EDIT, UI_CH_PAID_RENAME_CHILD_CURRENT, UiCtlEditProc,
                                            nullptr, nullptr);
        Text(STYLE_CHILD, UI_CH_PAID_RENAME_CHILD_NAME_LABEL, CtlTextProc, TextEncodeId(TEXT_NEW));
        FrameCreate(m_frameId, STYLE_CHILD, UI_CH_PAID_RENAME_CHILD_NAME, UiNameCreatorProc,
                    reinterpret_cast<void*>(uintptr_t{NAME_CREATOR_CHARACTER}), nullptr);
        // Read once for the explanation, whose number then stays as it is. The row below it
        // follows later changes, since UpdateButtons asks again.
        const uint32_t left = UiChPaidRenamesLeft();
        Text(STYLE_CHILD, UI_CH_PAID_RENAME_CHILD_EXPLAIN, CtlTextMlProc,
             TextEncode(TEXT_EXPLAIN, TEXT_PARAM_LIT1, UiCarriedText(m_oldCharacterName).c_str(), TEXT_PARAM_NUM1, left, 0));
        Icon(UI_CH_PAID_RENAME_CHILD_LEFT_ICON);
        Text(STYLE_ROW_TEXT, UI_CH_PAID_RENAME_CHILD_LEFT_TEXT, CtlTextProc, nullptr);
        Icon(UI_CH_PAID_RENAME_CHILD_MATCH_ICON);
        Text(STYLE_ROW_TEXT, UI_CH_PAID_RENAME_CHILD_MATCH_TEXT, CtlTextProc, nullptr);
        FrameSetFocus(current);
        UpdateButtons(FrameIsEnabled(m_frameId));
    }

    // Relies on the text's child code being the icon's plus one: 9 and 10 for the renames left, 11
    // and 12 for the typed name. Renumbering the enum has to keep these pairs.
    void ShowCondition(int32_t iconCode, bool met, uint32_t metText, uint32_t notMetText) {
        FrameSendMsg(Child(iconCode), CTL_IMAGELIST_MSG_SET_INDEX,
                     reinterpret_cast<void*>(static_cast<intptr_t>(met ? IMAGE_MET : IMAGE_NOT_MET)), nullptr);
        CtlTextSetCodedText(Child(iconCode + 1), TextEncodeId(met ? metText : notMetText));
    }

    // Confirm needs four things at once: an enabled dialog, a usable new name, the old name typed
    // again and a rename left. With 3 renames on the account and 3 used, anyLeft is false, so its
    // row shows TEXT_NONE_LEFT and confirm stays off however good the names are. Both rows are
    // refreshed even while the dialog is disabled.
    void UpdateButtons(bool enabled) override {
        FrameEnable(Child(UI_CH_RENAME_CHILD_CANCEL), enabled);
        const bool matches = GmNameConfirmMatches(Child(UI_CH_PAID_RENAME_CHILD_CURRENT), m_oldCharacterName);
        const bool anyLeft = UiChPaidRenamesLeft() > 0;
        ShowCondition(UI_CH_PAID_RENAME_CHILD_LEFT_ICON, anyLeft, TEXT_SOME_LEFT, TEXT_NONE_LEFT);
        ShowCondition(UI_CH_PAID_RENAME_CHILD_MATCH_ICON, matches, TEXT_MATCH, TEXT_NO_MATCH);
        FrameEnable(Child(UI_CH_RENAME_CHILD_CONFIRM), enabled && NewNameUsable() && matches && anyLeft);
    }

    // The box is a child of this dialog, so its answer comes back through OnChildNotify under
    // UI_CH_PAID_RENAME_CHILD_CONFIRM_BOX. Nothing has been sent at this point.
    void Ask() {
        const FrameId box = FrameCreate(m_frameId, STYLE_CONFIRM_BOX, UI_CH_PAID_RENAME_CHILD_CONFIRM_BOX, GmMsgBoxProc,
                                        const_cast<char16_t*>(TextEncodeId(TEXT_ASK)), nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN6_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_YES)), nullptr);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN4_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_NO)), nullptr);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            // Both fields count for confirm, so a change in either one checks everything again.
            case UI_CH_PAID_RENAME_CHILD_CURRENT:
            case UI_CH_PAID_RENAME_CHILD_NAME:
                if (n.notifyId == NAME_CREATOR_NOTIFY_CHANGED)
                    UpdateButtons(FrameIsEnabled(m_frameId));
                break;
            case UI_CH_RENAME_CHILD_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                    // The parent hears of the cancel while the frame still exists; destroying it
                    // first would leave no frame to notify from.
                    FrameNotifyParent(m_frameId, UI_CH_RENAME_NOTIFY_CANCELLED, nullptr, nullptr);
                    FrameDestroy(m_frameId);
                }
                break;
            case UI_CH_RENAME_CHILD_CONFIRM:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    Ask();
                break;
            // Yes is the one answer acted on. After another answer no request goes out and the
            // dialog keeps both typed names.
            case UI_CH_PAID_RENAME_CHILD_CONFIRM_BOX:
                if (n.notifyId == DLG_MSG_NOTIFY_YES)
                    Send();
                break;
            default: break;
        }
    }

    // Lays the children out from the top down, each taking its part of margins and leaving the
    // rest to the next, so the order of the calls is the order on screen. occupied may be null,
    // and then no sizes are collected. PlaceButtons goes last because it uses what is left.
    void Place(FrameRect* margins, Coord2f* occupied) override {
        const float line = FrameGetFontHeight(m_frameId);
        auto put = [&](int32_t code, uint32_t flags, FrameRect* area, Coord2f* used, FrameMarginsParams* params) {
            UiCtlMarginsPut(Child(code), flags, area, used, params);
        };
        auto gap = [&]() { UiCtlMarginsGap(line, margins, occupied); };
        // A row: the icon 32 wide at the left, its text beside it and a little higher.
        auto row = [&](int32_t iconCode) {
            Coord2f icon{}, text{};
            // The text is measured in the width the icon leaves: margins from 0 to 400 give it
            // 368. The row is as high as the taller part, with the 8 the text is raised counted
            // in: an icon 32 high beside a text 16 high gives max(32, 24) = 32, beside a text 40
            // high 48.
            FrameMeasure(&icon, Child(iconCode), Coord2f{ICON_WIDTH, 0});
            FrameMeasure(&text, Child(iconCode + 1), Coord2f{margins->x1 - margins->x0 - ICON_WIDTH, 0});
            const float height = std::max(icon.y, text.y + ROW_TEXT_RAISE);
            FrameRect area{margins->x0, margins->y1 - height, margins->x1, margins->y1};
            Coord2f used{0, 0};
            FrameMarginsParams iconParams{FrameMarginsParams::INPUT_FIXED_WIDTH, ICON_WIDTH, 0, 0, 0, 0, 0};
            put(iconCode, PLACE_ROW, &area, occupied ? &used : nullptr, &iconParams);
            // y grows upwards here, so a larger y0 lifts the bottom of the text's area.
            area.y0 += ROW_TEXT_RAISE;
            put(iconCode + 1, PLACE_ROW, &area, occupied ? &used : nullptr, nullptr);
            // Just the width is taken from used. The row's height goes through UiCtlMarginsGap
            // below, so adding used.y as well would count it twice.
            if (occupied)
                occupied->x = std::max(occupied->x, used.x);
            UiCtlMarginsGap(height, margins, occupied);
        };
        put(UI_CH_PAID_RENAME_CHILD_EXPLAIN, PLACE_STACKED, margins, occupied, nullptr);
        gap();
        row(UI_CH_PAID_RENAME_CHILD_LEFT_ICON);
        gap();
        put(UI_CH_PAID_RENAME_CHILD_CURRENT_LABEL, PLACE_STACKED, margins, occupied, nullptr);
        FrameMarginsParams edit{FrameMarginsParams::INPUT_MAX_WIDTH, EDIT_MAX_WIDTH, 0, 0, 0, 0, 0};
        put(UI_CH_PAID_RENAME_CHILD_CURRENT, PLACE_STACKED, margins, occupied, &edit);
        row(UI_CH_PAID_RENAME_CHILD_MATCH_ICON);
        gap();
        put(UI_CH_PAID_RENAME_CHILD_NAME_LABEL, PLACE_STACKED, margins, occupied, nullptr);
        put(UI_CH_PAID_RENAME_CHILD_NAME, PLACE_STACKED, margins, occupied, nullptr);
        gap();
        PlaceButtons(margins, occupied);
    }
};

}  // namespace

// The comparison guards the unsigned subtraction: a count of 2 with 3 used gives 0, where 2 - 3
// would wrap to 4294967295 and enable confirm.
uint32_t UiChPaidRenamesLeft() {
    const uint32_t count = UiChDlgGetOps()->featureCount(UI_CH_FEATURE_PAID_RENAME);
    const uint32_t used = UiChDlgGetOps()->paidRenamesUsed();
    return count > used ? count - used : 0;
}

// The two class messages are answered here because they concern the shared image list and need no
// dialog instance; the rest goes to CPaidRename.
uintptr_t UiChPaidRenameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_imageList, "!sm_imageList");
            s_imageList = FrameImageListCreateFromArt(0, 7, 18, Coord2u{32, 32}, Coord2u{64, 64},
                                                      UiArtName(ART_CONDITIONS), 4);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_imageList);
            // Cleared so that a later class init passes its assertion.
            s_imageList = nullptr;
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CPaidRename>(hdr, data, result);
}
