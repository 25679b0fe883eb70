// The party question: see GmPartyContext.h.
#include "Ui/Game/GmPartyContext.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Party/PtFrame.h"

namespace {

// Shows one question as a header text with two buttons and reports only acceptance to the parent.
// Creation copies the requested action into the object; a click on Accept sends the address of
// that copy upwards, while Cancel just closes the frame. Measuring and layout share one
// arrangement: the text, one font height of space, then the button row.
constexpr uint32_t HEADER_STYLES = 0x4300, HEADER_COLOR = 0xFFF0F0F0;
constexpr uint32_t ACCEPT_STYLES = 0xC40000, CANCEL_STYLES = 0x442000;
constexpr float BUTTON_WIDTH_MIN = 100;

class CGmPartyContext : public CUiCtlInstance {
public:
    // Copied by value from the request, so a later click does not need the request to exist still.
    // The parent receives a pointer into this object and must not keep it beyond the object's
    // life.
    PtConfirmedAction m_payload{};

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        const auto* options = data ? *static_cast<const PtConfirmRequest* const*>(data) : nullptr;
        ASSERTMSG(options, "msg.createParam");
        ASSERTMSG(options->message, "contextOptions.headerText");
        m_payload = {options->kind, options->memberType, options->value};
        const FrameId header = FrameCreate(m_frameId, HEADER_STYLES, GM_PARTY_CONTEXT_CHILD_HEADER, CtlTextMlProc,
                                           const_cast<char16_t*>(options->message), nullptr);
        FrameSendMsg(header, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&HEADER_COLOR), nullptr);
        FrameCreate(m_frameId, ACCEPT_STYLES, GM_PARTY_CONTEXT_CHILD_ACCEPT, UiCtlBtnProc,
                    const_cast<char16_t*>(options->confirmLabel), u"Accept");
        FrameCreate(m_frameId, CANCEL_STYLES, GM_PARTY_CONTEXT_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(options->cancelLabel), u"Cancel");
    }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        // Other notifications from the children, the header included, are ignored.
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICKED)
            return;
        if (notify.childCode == GM_PARTY_CONTEXT_CHILD_ACCEPT)
            FrameNotifyParent(m_frameId, GM_PARTY_CONTEXT_NOTIFY_ACCEPT, &m_payload, nullptr);
        else if (notify.childCode == GM_PARTY_CONTEXT_CHILD_CANCEL)
            FrameClose(m_frameId);
    }

    Coord2f Button(int32_t code, float width) const {
        Coord2f size{};
        FrameMeasure(&size, Child(code), Coord2f{width, 0});
        // Only the width has a floor: a button measured at 64 x 20 becomes 100 x 20, while one 130
        // wide keeps its size.
        return {std::max(size.x, BUTTON_WIDTH_MIN), size.y};
    }

    // The header across the top; below it, less a line, Cancel at the right and Accept to
    // its left, centred in height.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Coord2f header{};
        FrameMeasure(&header, Child(GM_PARTY_CONTEXT_CHILD_HEADER), Coord2f{layout.width, 0});
        // Positions count upwards from the bottom edge, so in a frame 200 high a header 40 high
        // starts at y = 160.
        FrameSetRect(Child(GM_PARTY_CONTEXT_CHILD_HEADER), Coord2f{0, layout.height - header.y},
                     Coord2f{layout.width, header.y});
        // The height left for the buttons, kept from going negative in a short frame. With height
        // 200, header 40 and font height 16 it is 144, and a button 24 high then sits at y = 60.
        const float room = std::max(layout.height - header.y - FrameGetFontHeight(m_frameId), 0.0f);
        const Coord2f cancel = Button(GM_PARTY_CONTEXT_CHILD_CANCEL, layout.width);
        const Coord2f accept = Button(GM_PARTY_CONTEXT_CHILD_ACCEPT, layout.width);
        FrameSetRect(Child(GM_PARTY_CONTEXT_CHILD_CANCEL), Coord2f{layout.width - cancel.x, (room - cancel.y) / 2},
                     cancel);
        // Accept ends exactly where Cancel begins: in a width of 400 with both at 100, Cancel
        // starts at 300 and Accept at 200.
        FrameSetRect(Child(GM_PARTY_CONTEXT_CHILD_ACCEPT),
                     Coord2f{layout.width - cancel.x - accept.x, (room - accept.y) / 2}, accept);
    }

    // The width is fixed and the height is summed from the parts, with Accept standing for the
    // button row: 40 + 16 + 24 gives 80.
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        Coord2f header{}, accept{};
        FrameMeasure(&header, Child(GM_PARTY_CONTEXT_CHILD_HEADER), Coord2f{measure.width, 0});
        FrameMeasure(&accept, Child(GM_PARTY_CONTEXT_CHILD_ACCEPT), Coord2f{measure.width, 0});
        *measure.size = {GM_PARTY_CONTEXT_WIDTH, header.y + FrameGetFontHeight(m_frameId) + accept.y};
    }
};

}  // namespace

uintptr_t GmPartyContextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CGmPartyContext>(hdr, data, result);
}
