/*
 * Builds the confirmation dialog for deleting a character: a prompt carrying the name, an edit
 * box, a confirm button that starts disabled, and a cancel button. The name is copied at creation
 * and passed to the shared name-confirm helper with every child notification, while layout and
 * measuring go to its sister functions. The children are therefore created under the
 * GM_NAME_CONFIRM codes rather than codes of this dialog.
 */
#include "Ui/Char/UiChDelete.h"

#include "Base/Os/Assert.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Game/GmNameConfirm.h"
#include "Ui/UiApi.h"

#include <string>

namespace {

constexpr uint32_t STYLE_TEXT = 0x300, STYLE_EDIT = 0x2C300, STYLE_DELETE = 0x44300, STYLE_CANCEL = 0x42300;
constexpr uint32_t TEXT_PROMPT = 469, TEXT_DELETE = 448, TEXT_CANCEL = 24;

class CDelete : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        // The create data is a pointer to the name pointer, so it takes one dereference to reach
        // the text.
        const auto* name = *static_cast<const char16_t* const*>(data);
        ASSERTMSG(name, "msg.createParam");
        m_name = name;
        FrameCreate(m_frameId, STYLE_TEXT, GM_NAME_CONFIRM_CHILD_PROMPT, CtlTextProc,
                    const_cast<char16_t*>(TextEncode(TEXT_PROMPT, TEXT_PARAM_LIT1, UiCarriedText(m_name.c_str()).c_str(), 0)), nullptr);
        const FrameId edit = FrameCreate(m_frameId, STYLE_EDIT, GM_NAME_CONFIRM_CHILD_EDIT, UiCtlEditProc, nullptr, nullptr);
        FrameCreate(m_frameId, STYLE_DELETE | FRAME_STYLE_DISABLED, GM_NAME_CONFIRM_CHILD_CONFIRM, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_DELETE)), nullptr);
        FrameCreate(m_frameId, STYLE_CANCEL, GM_NAME_CONFIRM_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
        FrameSetFocus(edit);
    }
    void OnChildNotify(void* data) override {
        GmNameConfirmOnChildNotify(m_frameId, *static_cast<const FrameNotifyMsg*>(data), m_name.c_str());
    }
    void OnLayout(void* data) override { GmNameConfirmLayout(m_frameId, *static_cast<const FrameLayoutMsg*>(data)); }
    void OnMeasure(void* data) override { GmNameConfirmMeasure(m_frameId, *static_cast<const FrameMeasureMsg*>(data)); }

    // An own copy, because the create data is read only in OnCreate while later notifications
    // still need the name.
    std::u16string m_name;
};

}  // namespace

uintptr_t UiChDeleteProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CDelete>(hdr, data, result);
}
