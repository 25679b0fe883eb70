/*
 * Shows the texts of an upkeep tooltip as three text children of one tip frame. The frame class
 * takes the standard tip as its base, and later messages go to a per-frame instance. That instance
 * makes the lines at creation, with their child codes equal to their order, so text, layout and
 * measuring can all find them by number.
 */
#include "Ui/Game/GmUpkeepInfo.h"

#include "AgentView/AvApi.h"
#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmSkHelpers.h"

#include <algorithm>

namespace {

constexpr uint32_t LINE_STYLES = 0x300, PLACE_FLAGS = 0x114, AGENT_TYPE_CHARACTER = 219;
constexpr uint32_t NAME_COLOR = 0xFFFFFF80, LINE_COLOR = 0xFFFFFFFF;
constexpr int32_t LINES = 3;

class CUpkeepInfo : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        // The message data points to a slot holding the record's address, hence the double
        // indirection.
        const auto* create = *static_cast<const GmUpkeepInfoCreate* const*>(data);
        ASSERTMSG(create, "msg.createParam");
        for (int32_t i = 0; i < LINES; ++i) {
            const FrameId line = FrameCreate(m_frameId, LINE_STYLES, i, CtlTextProc, nullptr, nullptr);
            FrameSetMouseFlags(line, 0, 0xFFFFFFFF);
            const uint32_t color = i ? LINE_COLOR : NAME_COLOR;
            FrameSendMsg(line, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
        }
        const ConstSkillRec* skill = ConstSkillGet(create->skillId);
        if (skill)
            SetCoded(0, TextEncodeId(skill->word[GM_SKILL_WORD_NAME]));
        if (create->targetAgent && AvGetType(create->targetAgent) == AGENT_TYPE_CHARACTER) {
            // The roster keeps names as coded texts.
            if (const char16_t* name = CharCliAgentGetName(create->targetAgent))
                SetCoded(1, name);
        } else {
            SetCoded(1, TextEncodeId(GM_UPKEEP_TEXT_NOT_CHARACTER));
        }
        SetCoded(2, TextEncodeId(GM_UPKEEP_TEXT_HINT));
    }
    void SetCoded(int32_t line, const char16_t* coded) {
        FrameSendMsg(FrameGetChild(m_frameId, line), CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(coded),
                     nullptr);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        for (int32_t i = 0; i < LINES; ++i)
            FramePlaceInMargins(FrameGetChild(m_frameId, i), PLACE_FLAGS, &margins, nullptr);
    }
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        FrameRect margins{0, 0, m.width, m.height};
        // One value passes through all three measurements and becomes the reported size, using the
        // same flags as OnLayout.
        Coord2f occupied{};
        for (int32_t i = 0; i < LINES; ++i)
            FrameMeasureInMargins(FrameGetChild(m_frameId, i), PLACE_FLAGS, &margins, &occupied, nullptr);
        *m.size = occupied;
    }
};

}  // namespace

uintptr_t GmUpkeepInfoProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Returns before the instance template, which handles only the later messages.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        UiCtlSetBase(data, UiCtlTipProc);
        return 0;
    }
    return UiCtlInstanceProc<CUpkeepInfo>(hdr, data, result);
}
