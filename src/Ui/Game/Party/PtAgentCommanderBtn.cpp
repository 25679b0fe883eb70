#include "Ui/Game/Party/PtAgentCommanderBtn.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Text/TextApi.h"

namespace {

constexpr uint32_t BUTTON_STYLES = 0x300 | CTL_BTN_STYLE_CHECK;
constexpr int32_t CHILD_COMMANDER = 1;
// The coded text that shows a number.
constexpr uint32_t TEXT_NUMBER = 4;

}  // namespace

uintptr_t PtAgentCommanderBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{PT_COMMANDER_BTN_SIZE, PT_COMMANDER_BTN_SIZE};
            return 0;
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

FrameId PtAgentCommanderBtnCreate(FrameId row) {
    return FrameCreate(row, BUTTON_STYLES, CHILD_COMMANDER, PtAgentCommanderBtnProc, nullptr, nullptr);
}

void PtAgentCommanderBtnSetNumber(FrameId button, uint32_t number) {
    FrameSendMsg(button, CTL_BTN_MSG_SET_CODED_TEXT,
                 const_cast<char16_t*>(TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, number, TEXT_PARAM_END)), nullptr);
}
