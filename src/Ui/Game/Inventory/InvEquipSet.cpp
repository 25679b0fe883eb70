// The equipment-set window: see InvEquipSet.h.
#include "Ui/Game/Inventory/InvEquipSet.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/UiOps.h"

namespace {

// Builds the dialog's children once on create, loads the boxes from the preferences, and from then
// on writes a preference whenever a box reports a change. No state is kept in the frame: a box's
// child code leads straight to its preference through SET_PREFS.
constexpr uint32_t TEXT_TITLE = 1161, TEXT_EXPLAIN = 1162, TEXT_SET = 1163;
// Index 0 belongs to set 1; the order must match the child codes and CHECK_NAMES.
constexpr uint32_t SET_PREFS[INV_EQUIP_SETS] = {PREF_FLAG_EQUIP_SET_1, PREF_FLAG_EQUIP_SET_2, PREF_FLAG_EQUIP_SET_3,
                                                 PREF_FLAG_EQUIP_SET_4};
constexpr const char16_t* CHECK_NAMES[INV_EQUIP_SETS] = {u"CheckF1", u"CheckF2", u"CheckF3", u"CheckF4"};

void OnCreate(FrameId self) {
    FrameSetTitle(self, TextEncodeId(TEXT_TITLE));
    FrameCreate(self, 0, INV_EQUIP_SET_CHILD_TEXT, CtlTextProc, const_cast<char16_t*>(TextEncodeId(TEXT_EXPLAIN)),
                u"Text");
    for (uint32_t i = 0; i < INV_EQUIP_SETS; ++i) {
        const char16_t* label = TextEncode(TEXT_SET, TEXT_PARAM_NUM1, i + 1, TEXT_PARAM_END);
        FrameCreate(self, CTL_BTN_STYLE_CHECK, INV_EQUIP_SET_CHILD_FIRST_CHECK + static_cast<int32_t>(i), UiCtlBtnProc,
                    const_cast<char16_t*>(label), CHECK_NAMES[i]);
    }
    FrameApplyForm(self, u"Inventory-EquipSet");
    // Loads the stored choice into the boxes, which must already exist for FrameGetChild to find
    // them.
    for (uint32_t i = 0; i < INV_EQUIP_SETS; ++i)
        FrameSendMsg(FrameGetChild(self, INV_EQUIP_SET_CHILD_FIRST_CHECK + static_cast<int32_t>(i)),
                     CTL_BTN_MSG_SET_CHECKED, reinterpret_cast<void*>(uintptr_t{UiGetOps()->prefFlag(SET_PREFS[i])}),
                     nullptr);
    FrameAddClass(self, CtlDefDlgProc, 0);
}

}  // namespace

uintptr_t InvEquipSetProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: OnCreate(hdr->frameId); break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            // Child 3 gives set index 2, the third preference. The text child, code 0, gives -1
            // and falls through to the base.
            const int32_t set = notify.childCode - INV_EQUIP_SET_CHILD_FIRST_CHECK;
            if (notify.frameId == hdr->frameId || set < 0 || set >= static_cast<int32_t>(INV_EQUIP_SETS))
                break;
            // Other notifications from a check box change nothing and are still answered with 0,
            // so they do not reach the base.
            if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED || notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                UiGetOps()->prefSetFlag(SET_PREFS[set], notify.notifyId == CTL_BTN_NOTIFY_CHECKED ? 1 : 0);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
