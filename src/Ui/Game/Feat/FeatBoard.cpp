/*
 * Shows a feat's description above a set of tabbed pages, each holding a heading and a list of
 * ranked entries. A show message picks the feat, and Refresh requests the entries of the selected
 * page; it runs again when another tab is selected and when the timer fires. The entries message
 * then clears the category of the page it names and refills it record by record from the mission
 * client. The shown feat, m_feat, ties these steps together: nothing is requested before it is
 * set, and entries for another feat are ignored.
 */
#include "Ui/Game/Feat/FeatBoard.h"

#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStacked.h"
#include "Ui/Controls/UiCtlStd.h"

namespace {

// Both tables are indexed by page number, so their entries have to keep the same order.
constexpr uint32_t kFeatTabText[FEAT_PAGES] = {31715, 31843, 58890};
constexpr uint32_t kFeatHeadingText[FEAT_PAGES] = {32232, 32233, 58891};
constexpr uint32_t BOARD_TEXT_STYLES = 0x300, TAB_STYLES = 0x20000, HEADING_STYLES = 0x24300, LIST_STYLES = 0x4300;

// The content of one page: a heading above a list. The board reaches it through the add and clear
// messages of FeatCategoryProc.
class CFeatCategory : public CUiCtlStacked {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // The create parameter is the page number itself, carried in the pointer's value. A number
        // past the tables gets TEXT_ID_NONE as its heading.
        const uint32_t page = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
        FrameCreate(m_frameId, HEADING_STYLES, FEAT_CATEGORY_CHILD_HEADING, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(page < FEAT_PAGES ? kFeatHeadingText[page] : TEXT_ID_NONE)),
                    nullptr);
        FrameCreate(m_frameId, LIST_STYLES, FEAT_CATEGORY_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
    }

    void Add(const MsnFeat& rec) {
        const FrameId list = Child(FEAT_CATEGORY_CHILD_LIST);
        // The entry index becomes the row's child code, which is what lets the lookup below find
        // an entry that is already listed.
        const int32_t code = static_cast<int32_t>(rec.entryIndex);
        // A rank the server sent twice keeps its first entry.
        if (CtlFrameListGetItemFrameId(list, code))
            return;
        CtlFrameListAddItem(list, 0, code, FeatEntryProc, const_cast<MsnFeat*>(&rec));
        FrameSetMouseFlags(m_frameId, 0, ~0u);
    }

    float Stack(float width, float height, bool measureOnly) override {
        FrameRect margins{0, 0, width, height};
        Coord2f occupied{};
        // Each call works on the margins the previous one left, so the order here is the order
        // from top to bottom. Measuring has to use the same order and flags as placing, or the
        // reported height would not fit.
        for (auto [code, flags] : {std::pair{FEAT_CATEGORY_CHILD_HEADING, 0x130u}, std::pair{FEAT_CATEGORY_CHILD_LIST, 0x130u}}) {
            if (measureOnly)
                FrameMeasureInMargins(Child(code), flags, &margins, &occupied, nullptr);
            else
                FramePlaceInMargins(Child(code), flags, &margins, nullptr);
        }
        return occupied.y;
    }
};

class CFeatBoard : public CUiCtlStacked {
public:
    // FEAT_NONE until the first valid show message; values below it are feats that may be looked
    // up and requested.
    uint32_t m_feat = FEAT_NONE;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Pages() const { return Child(FEAT_BOARD_CHILD_PAGES); }

    void OnCreate(void*) override {
        FrameCreate(m_frameId, BOARD_TEXT_STYLES, FEAT_BOARD_CHILD_DESCRIPTION, CtlTextMlProc, nullptr, nullptr);
        const FrameId pages = FrameCreate(m_frameId, BOARD_TEXT_STYLES, FEAT_BOARD_CHILD_PAGES, UiCtlPageProc, nullptr,
                                          nullptr);
        for (uint32_t page = 0; page < FEAT_PAGES; ++page) {
            // The page number passes through two layers: the tab's page is a view, and the view's
            // content is the category, which receives the number as its create parameter.
            // Category() goes down the same two steps.
            const CtlViewPageDesc content{0, FeatCategoryProc, reinterpret_cast<void*>(uintptr_t{page})};
            const CtlPageItem item{TextEncodeId(kFeatTabText[page]), TAB_STYLES, static_cast<int32_t>(page),
                                   UiCtlViewProc, const_cast<CtlViewPageDesc*>(&content)};
            FrameSendMsg(pages, CTL_PAGE_MSG_ADD_PAGE, const_cast<CtlPageItem*>(&item), nullptr);
        }
        FrameRegisterBroadcast(m_frameId, UI_MSG_FEAT_SHOW);
        FrameRegisterBroadcast(m_frameId, UI_MSG_FEAT_ENTRIES);
    }

    uint32_t Page() const { return static_cast<uint32_t>(CtlSendMsgGet(Pages(), CTL_PAGE_MSG_GET_PAGE)); }
    // Returns 0 when the control has no frame for that page, which Entries reports as an unknown
    // page.
    FrameId Category(uint32_t page) const {
        uintptr_t frame = 0;
        FrameSendMsg(Pages(), CTL_PAGE_MSG_GET_PAGE_FRAME, reinterpret_cast<void*>(uintptr_t{page}), &frame);
        return frame ? CtlViewGetPage(static_cast<FrameId>(frame)) : 0;
    }

    // Killing the timer first leaves one timer running, so a refresh caused by a tab change
    // restarts the interval. The frame is tested again after the request, before a timer is set on
    // it.
    void Refresh() {
        FrameKillTimer(m_frameId, FEAT_TIMER);
        // Before a feat is shown there is nothing to ask for.
        if (m_feat < FEAT_NONE)
            MissionCliFeatRequest(m_feat, Page());
        if (FrameIsValid(m_frameId))
            FrameSetTimer(m_frameId, FEAT_TIMER, FEAT_REFRESH_SECONDS);
    }

    void Show(const CharUiAgentNotice& msg) {
        // Tested before m_feat changes, so a bad number leaves the shown feat as it was and never
        // reaches ConstFeatGet.
        if (msg.a >= FEAT_NONE) {
            LogMsgAnsi(LOG_TYPE_ERROR, "FeatBoard: feat %u is not in the feat table", msg.a);
            return;
        }
        m_feat = msg.a;
        // The title is left unchanged when the agent is not valid or has no name.
        if (AgentValidate(msg.agent))
            if (const char16_t* name = CharCliAgentGetName(msg.agent))
                FrameSetTitle(m_frameId, name);
        CtlTextMlSetCodedText(Child(FEAT_BOARD_CHILD_DESCRIPTION), TextEncodeId(ConstFeatGet(m_feat)->word[2]));
        Refresh();
    }

    void Entries(const UiMsgMissionFeatReady& msg) {
        // Entries for a feat no longer shown are dropped. The second test is needed because a
        // group equal to FEAT_NONE would match a board that shows nothing yet.
        if (msg.group != m_feat || m_feat >= FEAT_NONE)
            return;
        // The page comes from the message and not from the selected tab, so entries arriving after
        // a tab change still land on their own page.
        const FrameId category = Category(msg.subKey);
        if (!category) {
            LogMsgAnsi(LOG_TYPE_ERROR, "FeatBoard: entries of page %u, which the board does not have", msg.subKey);
            return;
        }
        // Cleared even if no record follows, so an empty answer empties the list. The loop then
        // reads from index 0 to the first null.
        CtlSendMsgNone(category, FEAT_CATEGORY_MSG_CLEAR);
        for (uint32_t i = 0;; ++i) {
            const MsnFeat* rec = MissionCliFeatGet(m_feat, msg.subKey, i);
            if (!rec)
                break;
            FrameSendMsg(category, FEAT_CATEGORY_MSG_ADD, const_cast<MsnFeat*>(rec), nullptr);
        }
        FrameInvalidateLayout(m_frameId);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == FEAT_BOARD_CHILD_PAGES && n.notifyId == CTL_PAGE_NOTIFY_SELECTED)
            Refresh();
    }

    void OnTimer(void* data) override {
        if (static_cast<const FrameTimerMsg*>(data)->timerId == FEAT_TIMER)
            Refresh();
    }

    // Leaves a gap of one font height between the description and the pages. Both branches have to
    // reserve it, or the measured height would differ from the layout.
    float Stack(float width, float height, bool measureOnly) override {
        FrameRect margins{0, 0, width, height};
        Coord2f occupied{};
        const FrameId text = Child(FEAT_BOARD_CHILD_DESCRIPTION);
        if (measureOnly) {
            FrameMeasureInMargins(text, 0x130, &margins, &occupied, nullptr);
            FrameMarginsReserve(FrameGetFontHeight(m_frameId), FRAME_MARGINS_TOP, &margins, &occupied);
            FrameMeasureInMargins(Pages(), 0x130, &margins, &occupied, nullptr);
        } else {
            FramePlaceInMargins(text, 0x130, &margins, nullptr);
            FrameMarginsShrink(FrameGetFontHeight(m_frameId), FRAME_MARGINS_TOP, &margins);
            FramePlaceInMargins(Pages(), 0x60, &margins, nullptr);
        }
        return occupied.y;
    }
};

}  // namespace

uintptr_t FeatCategoryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case FEAT_CATEGORY_MSG_ADD:
            if (data)
                UiCtlInstanceGet<CFeatCategory>(hdr)->Add(*static_cast<const MsnFeat*>(data));
            return 0;
        case FEAT_CATEGORY_MSG_CLEAR:
            // Goes straight to the list child, since clearing needs nothing from the CFeatCategory
            // object.
            CtlSendMsgNone(FrameGetChild(hdr->frameId, FEAT_CATEGORY_CHILD_LIST), CTL_FRAMELIST_MSG_CLEAR);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CFeatCategory>(hdr, data, result);
}

uintptr_t FeatBoardProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_FEAT_SHOW:
            if (data)
                UiCtlInstanceGet<CFeatBoard>(hdr)->Show(*static_cast<const CharUiAgentNotice*>(data));
            return 0;
        case UI_MSG_FEAT_ENTRIES:
            if (data)
                UiCtlInstanceGet<CFeatBoard>(hdr)->Entries(*static_cast<const UiMsgMissionFeatReady*>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CFeatBoard>(hdr, data, result);
}
