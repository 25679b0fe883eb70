// The attributes window: see AttribFrame.h.
#include "Ui/Game/Attributes/AttribFrame.h"

#include <algorithm>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Attributes/AttribFactions.h"
#include "Ui/Game/Attributes/AttribTitles.h"
#include "Ui/Game/GmAgentDoll.h"
#include "Ui/Game/GmDoll.h"

namespace {

// Runs the window as one frame procedure: creation builds the children and fills them, layout
// places them, and a broadcast refreshes the professions line. The chosen tab outlives the window
// in a file-level variable, written while the page control is being destroyed and read at the next
// creation. The frame's parameter slot holds the frame id purely as a mark that creation has run,
// so destruction just clears it. Layout and the professions broadcast end here; creation,
// destruction and child notices go on to the base procedure.
constexpr uint32_t STATS_STYLES = 0x100, DOLL_STYLES = 0x2100, PAGES_STYLES = 0x100, LINE_STYLES = 0x80100;
constexpr uint32_t PROFESSIONS_TEXT_STYLE = 7, NAME_TEXT_STYLE = 8;
constexpr uint32_t TEXT_TAB_FACTIONS = 27539, TEXT_TAB_TITLES = 27540, TEXT_TAB_GENERAL = 61659;
constexpr uint32_t GENERAL_VIEW_STYLES = 0x20000;
constexpr float DOLL_SIZE = 52;

// Holds a page code, not a tab position, and is shared by all instances of the window.
int32_t s_lastPage = ATTRIB_PAGE_GENERAL;

// Zero means no profession; the upper bound keeps a value out of the name lookup when it is not a
// known profession.
bool IsProfession(uint32_t profession) {
    return profession != 0 && profession < CHAR_PROFESSIONS;
}

// A missing primary blanks the line even when a secondary is set. Both values start at 0, so the
// line is also blank if the lookup writes nothing.
void FillProfessions(FrameId self) {
    uint32_t primary = 0, secondary = 0;
    AvCharGetProfessions(CharCliAgentGetControlled(), &primary, &secondary);
    const FrameId line = FrameGetChild(self, ATTRIB_CHILD_PROFESSIONS);
    if (!IsProfession(primary))
        CtlTextSetText(line, u"");
    else if (IsProfession(secondary))
        CtlTextSetCodedText(line, TextEncode(ATTRIB_TEXT_PROFESSIONS, TEXT_PARAM_CODED1,
                                             TextEncodeId(ConstCharGetProfessionName(primary)), TEXT_PARAM_CODED2,
                                             TextEncodeId(ConstCharGetProfessionName(secondary)), TEXT_PARAM_END));
    else
        CtlTextSetCodedText(line, TextEncodeId(ConstCharGetProfessionName(primary)));
}

void OnCreate(const FrameMsgHdr* hdr) {
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    const FrameId self = hdr->frameId;
    *hdr->param = FrameWord(self);
    FrameCreate(self, STATS_STYLES, ATTRIB_CHILD_STATS, AttribStatsProc, nullptr, nullptr);
    const FrameId doll = FrameCreate(self, DOLL_STYLES, ATTRIB_CHILD_DOLL, GmAgentDollProc, nullptr, nullptr);
    FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, FrameWord(CharCliAgentGetControlled()), nullptr);
    GmDollView view{0, 1};
    FrameSendMsg(doll, AGENT_DOLL_MSG_VIEW, &view, nullptr);
    GmDollZoom zoom{0, 0, 14};
    FrameSendMsg(doll, AGENT_DOLL_MSG_ZOOM, &zoom, nullptr);
    const FrameId pages = FrameCreate(self, PAGES_STYLES, ATTRIB_CHILD_PAGES, UiCtlPageProc, nullptr, nullptr);
    const FrameId professions = FrameCreate(self, LINE_STYLES, ATTRIB_CHILD_PROFESSIONS, CtlTextProc, nullptr, nullptr);
    FrameSetTextStyle(professions, PROFESSIONS_TEXT_STYLE);
    const FrameId name = FrameCreate(self, LINE_STYLES, ATTRIB_CHILD_NAME, CtlTextProc,
                                     const_cast<char16_t*>(CharCliPlayerGetName(MissionCliGetPlayerId())), nullptr);
    FrameSetTextStyle(name, NAME_TEXT_STYLE);
    // Static because its address is handed to the view: it stays valid after this function
    // returns.
    static const CtlViewPageDesc kGeneral{0, AttribGeneralProc, nullptr};
    // General comes last here although its code is 0, so position and page code differ; selection
    // goes by code.
    const CtlPageItem items[] = {
        {TextEncodeId(TEXT_TAB_FACTIONS), 0, ATTRIB_PAGE_FACTIONS, AttribFactionsProc, nullptr},
        {TextEncodeId(TEXT_TAB_TITLES), 0, ATTRIB_PAGE_TITLES, AttribTitlesProc, nullptr},
        {TextEncodeId(TEXT_TAB_GENERAL), GENERAL_VIEW_STYLES, ATTRIB_PAGE_GENERAL, UiCtlViewProc,
         const_cast<CtlViewPageDesc*>(&kGeneral)},
    };
    for (const CtlPageItem& item : items)
        CtlPageAddPage(pages, item);
    // Selecting has to follow the adding, since the remembered page must exist by then.
    FrameSendMsg(pages, CTL_PAGE_MSG_SELECT_PAGE, FrameWord(static_cast<uint32_t>(s_lastPage)), nullptr);
    FillProfessions(self);
    FrameRegisterBroadcast(self, UI_MSG_AV_CHAR_PROFESSIONS);
}

void Layout(FrameId self, float width, float height) {
    const FrameRect whole{0, 0, width, height};
    FrameRect margins = whole;
    FrameMarginsParams doll{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT,
                            DOLL_SIZE, DOLL_SIZE, 0, 0, 0, 0};
    // Takes width but no height from the margins, so the name and professions stand beside the
    // doll, not under it.
    FramePlaceInMargins(FrameGetChild(self, ATTRIB_CHILD_DOLL),
                        FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_WIDTH, &margins, &doll);
    FrameMarginsShrink(10, FRAME_MARGINS_LEFT, &margins);
    FrameMarginsShrink(8, FRAME_MARGINS_TOP, &margins);
    constexpr uint32_t LINE = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT;
    FramePlaceInMargins(FrameGetChild(self, ATTRIB_CHILD_NAME), LINE, &margins, nullptr);
    FrameMarginsShrink(6, FRAME_MARGINS_TOP, &margins);
    FramePlaceInMargins(FrameGetChild(self, ATTRIB_CHILD_PROFESSIONS), LINE, &margins, nullptr);
    // y1 is the top edge and falls as lines are placed, so the difference is the height used
    // beside the doll. With height 400, a name 16 high and professions 14 high, y1 goes 400, 392,
    // 376, 370, 356 and lines is 44; a doll result of 52 is larger, so the next part starts 54
    // below the top.
    const float lines = whole.y1 - margins.y1;
    margins = whole;
    FrameMarginsShrink(std::max(doll.resultHeight, lines) + 2, FRAME_MARGINS_TOP, &margins);
    FramePlaceInMargins(FrameGetChild(self, ATTRIB_CHILD_STATS),
                        FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, &margins, nullptr);
    FrameMarginsShrink(4, FRAME_MARGINS_TOP, &margins);
    FramePlaceInMargins(FrameGetChild(self, ATTRIB_CHILD_PAGES), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                        &margins, nullptr);
}

}  // namespace

uintptr_t AttributesProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: OnCreate(hdr); break;
        case FRAME_MSG_DESTROY: *hdr->param = nullptr; break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            // The page control is asked while it is going away but can still answer; later its
            // current page would be lost. Without a reply, page stays 0, the general page.
            if (notify.childCode == ATTRIB_CHILD_PAGES && notify.notifyId == FRAME_NOTIFY_DESTROYING) {
                uintptr_t page = 0;
                FrameSendMsg(notify.frameId, CTL_PAGE_MSG_GET_PAGE, nullptr, &page);
                s_lastPage = static_cast<int32_t>(page);
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            ASSERTMSG(*hdr->param, "ptr");
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            Layout(self, msg.width, msg.height);
            return 0;
        }
        case UI_MSG_AV_CHAR_PROFESSIONS:
            ASSERTMSG(*hdr->param, "ptr");
            // The broadcast names an agent, and changes to others must not touch this window.
            if (static_cast<const AvUiCharProfessions*>(data)->agentId == CharCliAgentGetControlled())
                FillProfessions(self);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
