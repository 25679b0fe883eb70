// The attribute level box: see AttribLevel.h.
#include "Ui/Game/Attributes/AttribLevel.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Game/Attributes/AttribBtns.h"
#include "Ui/Game/GmTipCharAttrib.h"

namespace {

// Draws one attribute's level as a text child and keeps it current. A heap record in the frame's
// parameter slot, made at creation and deleted at destruction, remembers which agent and attribute
// the box stands for. Creation and each matching change broadcast then run the same fill step,
// which reads the client's record afresh.
constexpr uint32_t TEXT_STYLES = 0xA4000;
constexpr uint32_t FONT_STYLE = 64;
constexpr uint32_t TEXT_NUMBER = 4;

struct AttribLevel {
    FrameId frameId;
    uint32_t agent, attribute;
};

// Needs an existing record for the agent and attribute, and the text child.
void Fill(const AttribLevel& l) {
    const CharAttribRecord& r = *ChCliAttribGetRecord(l.agent, l.attribute);
    const FrameId text = FrameGetChild(l.frameId, ATTRIB_LEVEL_CHILD_TEXT);
    // The colour compares the raw value, while the number is raised to 0 at least: value -2 with
    // base 1 shows 0 in the below colour, value 3 with base 2 shows 3 in the above colour.
    const uint32_t color = r.value < r.baseValue   ? ATTRIB_LEVEL_COLOR_BELOW
                           : r.value > r.baseValue ? ATTRIB_LEVEL_COLOR_ABOVE
                                                   : ATTRIB_LEVEL_COLOR_EQUAL;
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
    CtlTextSetCodedText(text, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, std::max(r.value, 0), TEXT_PARAM_END));
}

}  // namespace

uintptr_t AttribLevelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Null for the class message and before creation, hence the check on l in the broadcast case.
    auto* l = hdr->param ? static_cast<AttribLevel*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, UiCtlPanelProc); return 0;
        case FRAME_MSG_CREATE: {
            const auto* param = *static_cast<const AttribRowParam* const*>(data);
            ASSERTMSG(param, "msg.createParam");
            // Copies both numbers, so the row's parameter need not outlive the creation.
            l = new AttribLevel{hdr->frameId, param->agent, param->attribute};
            *hdr->param = l;
            const FrameId text =
                FrameCreate(hdr->frameId, TEXT_STYLES, ATTRIB_LEVEL_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
            FrameSendMsg(text, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{FONT_STYLE}), nullptr);
            // Runs after the text child exists, since it looks that child up.
            Fill(*l);
            GmTipCharAttribParam tip{l->agent, l->attribute};
            FrameSetTip(hdr->frameId, TIP_CHAR_ATTRIB_STYLE_RANK, GmTipCharAttribProc, &tip, sizeof tip);
            FrameSetTipPlacement(hdr->frameId, 10, 5, Coord2f{-79, 0});
            FrameRegisterBroadcast(hdr->frameId, UI_MSG_ATTRIB_CHANGED);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete l;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 0, 1, 0, 1); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            FrameSetRect(FrameGetChild(hdr->frameId, ATTRIB_LEVEL_CHILD_TEXT), Coord2f{0, -1},
                         Coord2f{msg.width, msg.height});
            return 0;
        }
        case UI_MSG_ATTRIB_CHANGED: {
            const auto& changed = *static_cast<const CharUiAttribChanged*>(data);
            // The broadcast can concern other agents and attributes too; both must match.
            if (l && changed.agent == l->agent && changed.record->attribute == l->attribute)
                Fill(*l);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
