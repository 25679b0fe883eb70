// The group header: see UiCtlGroupHeader.h.
#include "Ui/Controls/UiCtlGroupHeader.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlBtnExpand.h"
#include "Ui/Controls/UiCtlInstance.h"

namespace {

constexpr uint32_t NAME_STYLES = 0xa0000;
constexpr uint32_t NAME_COLOR = 0xffffeab8, NAME_HOVER_COLOR = 0xfffff5df;
constexpr uint32_t NAME_TEXT_FLAGS = 16, NAME_TEXT_STYLE = 8;
constexpr uint32_t GAMEPAD_FLAGS = FRAME_GAMEPAD_CANDIDATE | FRAME_GAMEPAD_SNAP;

class CUiCtlGroupHeader : public CUiCtlInstance {
public:
    FrameId Button() const { return FrameGetChild(m_frameId, UI_GROUP_HEADER_CHILD_BUTTON); }
    FrameId Name() const { return FrameGetChild(m_frameId, UI_GROUP_HEADER_CHILD_NAME); }

    void OnCreate(void* data) override {
        // The create data is a pointer to a slot that holds the parameter, so it is dereferenced
        // once. The coded name is handed on unchanged as the text button's own create parameter.
        void* codedName = *static_cast<void**>(data);
        FrameCreate(m_frameId, 0, UI_GROUP_HEADER_CHILD_BUTTON, UiCtlBtnExpandProc, nullptr, u"CheckOpen");
        const FrameId name =
            FrameCreate(m_frameId, NAME_STYLES, UI_GROUP_HEADER_CHILD_NAME, CtlTextBtnProc, codedName, u"TxtName");
        CtlSendMsgArg(name, CTL_TEXTBTN_MSG_SET_COLOR, NAME_COLOR);
        CtlSendMsgArg(name, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, NAME_HOVER_COLOR);
        CtlSendMsgArg(name, CTL_TEXTBTN_MSG_SET_TEXT_FLAGS, NAME_TEXT_FLAGS);
        FrameSetTextStyle(name, NAME_TEXT_STYLE);
        // Both styles are read only here, at creation. Without mouse input the name sends no
        // presses, so OnChildNotify's press branch stays idle and only the expand button toggles.
        if (FrameTestStyles(m_frameId, UI_GROUP_HEADER_STYLE_NAME_NO_MOUSE))
            FrameSetMouseFlags(name, 0, ~0u);
        FrameApplyForm(m_frameId, u"UiCtlGroupHeader");
        // A header that can toggle makes itself the gamepad candidate, not its children, and is
        // done. A fixed one never gets those flags and goes on to lose its button and have its
        // name disabled.
        if (!FrameTestStyles(m_frameId, UI_GROUP_HEADER_STYLE_FIXED)) {
            FrameSetGamepadFlags(m_frameId, GAMEPAD_FLAGS, 0);
            return;
        }
        FrameShow(Button(), 0);
        FrameEnable(name, 0);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == UI_GROUP_HEADER_CHILD_BUTTON) {
            // The header's parent hears 1 for checked and 0 for unchecked, carried in the pointer
            // value itself. Other button notifications stop here.
            if (n.notifyId == CTL_BTN_NOTIFY_CHECKED || n.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                FrameNotifyParent(m_frameId, UI_GROUP_HEADER_NOTIFY_TOGGLED,
                                  reinterpret_cast<void*>(uintptr_t{n.notifyId == CTL_BTN_NOTIFY_CHECKED}), nullptr);
            return;
        }
        if (n.childCode != UI_GROUP_HEADER_CHILD_NAME)
            return;
        // A left press on the name works the button.
        if (n.notifyId == FRAME_NOTIFY_MOUSE_DOWN && n.data && static_cast<const FrameMouseMsg*>(n.data)->button == 0)
            CtlSendMsgNone(Button(), CTL_BTN_MSG_CLICK);
        else if (n.notifyId == CTL_TEXTBTN_NOTIFY_DECODED)
            FrameNotifyParent(m_frameId, UI_GROUP_HEADER_NOTIFY_DECODED, n.data, nullptr);
    }

    void GetName(TArray<char16_t>* decodedName) const {
        const FrameId name = Name();
        // The reported length leaves out the terminator, so one more character is reserved and
        // offered to the copy: a name of 5 characters gives an array of 6.
        const auto length = static_cast<uint32_t>(CtlSendMsgGet(name, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH));
        decodedName->SetCount(length + 1, length + 1);
        CtlTextBtnGetText(name, decodedName->Ptr(), length + 1);
    }
};

}  // namespace

uintptr_t UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case UI_GROUP_HEADER_MSG_IS_OPEN:
            // The header stores no open flag. The button's check state is read each time, and the
            // comparison turns it into exactly 0 or 1.
            ASSERTMSG(result, "isOpen");
            *static_cast<uintptr_t*>(result) =
                CtlSendMsgGet(UiCtlInstanceGet<CUiCtlGroupHeader>(hdr)->Button(), CTL_BTN_MSG_GET_CHECKED) != 0;
            return 0;
        case UI_GROUP_HEADER_MSG_GET_NAME:
            ASSERTMSG(result, "decodedName");
            UiCtlInstanceGet<CUiCtlGroupHeader>(hdr)->GetName(static_cast<TArray<char16_t>*>(result));
            return 0;
        case UI_GROUP_HEADER_MSG_SET_OPEN:
            // The flag travels in the pointer value, so a null data pointer means closed and must
            // not be asserted against.
            CtlSendMsgArg(UiCtlInstanceGet<CUiCtlGroupHeader>(hdr)->Button(), CTL_BTN_MSG_SET_CHECKED,
                          reinterpret_cast<uintptr_t>(data));
            return 0;
        case UI_GROUP_HEADER_MSG_SET_NAME:
            ASSERTMSG(data, "codedName");
            CtlTextBtnSetCodedText(UiCtlInstanceGet<CUiCtlGroupHeader>(hdr)->Name(), static_cast<const char16_t*>(data));
            return 0;
        default: break;
    }
    // Creation also passes through here, and that is what fills the slot. The four messages above
    // need that object and assert when the slot is empty.
    return UiCtlInstanceProc<CUiCtlGroupHeader>(hdr, data, result);
}
