/*
 * Builds the merchant dialog as a shell around one page control. An incoming service record is
 * looked up in a constant table, and the row found supplies the procedure and title of a new tab;
 * the record itself goes on to the page as its creation data. Page control notifications come back
 * to the shell, which either passes the tab change on to the pages or destroys the window. The
 * free functions at the end serve the pages: they turn a failure code into a text id and put up
 * the error dialog.
 */
#include "Ui/Game/Vendor/VnFrame.h"

#include <iterator>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Vendor/VnAcctNameSet.h"
#include "Ui/Game/Vendor/VnBuy.h"
#include "Ui/Game/Vendor/VnCollect.h"
#include "Ui/Game/Vendor/VnCraft.h"
#include "Ui/Game/Vendor/VnCustomize.h"
#include "Ui/Game/Vendor/VnGuildAddService.h"
#include "Ui/Game/Vendor/VnGuildAdjustFaction.h"
#include "Ui/Game/Vendor/VnGuildRegister.h"
#include "Ui/Game/Vendor/VnGuildTabard.h"
#include "Ui/Game/Vendor/VnLearnSkill.h"
#include "Ui/Game/Vendor/VnSell.h"
#include "Ui/Game/Vendor/VnTradeBuy.h"
#include "Ui/Game/Vendor/VnTradeSell.h"
#include "Ui/Game/Vendor/VnUnlockHero.h"
#include "Ui/Game/Vendor/VnUnlockItem.h"
#include "Ui/Game/Vendor/VnUnlockSkill.h"
#include "Ui/UiError.h"

namespace {

constexpr uint32_t PAGE_STYLES = 0x2280;
constexpr uint32_t TEXT_NONE = 100298;

// Indexed by service number, so the order of the rows matters: a row in the wrong place opens
// another service's page. A null pageProc marks a service without a page, and a row left out at
// the end would read the same way.
constexpr VnServiceRow kServices[CHAR_TRANSACTIONS] = {
    {VnAcctNameSetProc, 58765},       // account name
    {VnBuyProc, 964},                 // buy
    {VnCollectProc, 968},             // collector
    {VnCraftProc, 972},               // craft
    {VnCustomizeProc, 977},           // customize
    {VnGuildAddServiceProc, 980},     // guild services
    {VnGuildAdjustFactionProc, 1008}, // faction points
    {nullptr, TEXT_NONE},
    {VnGuildRegisterProc, 1023},      // guild founding
    {VnGuildTabardProc, 1036},        // tabard
    {VnLearnSkillProc, 1038},         // skill trainer
    {VnSellProc, 1045},               // sell
    {VnTradeBuyProc, 1049},           // trader buy
    {VnTradeSellProc, 1056},          // trader sell
    {VnUnlockHeroProc, 36206},        // hero unlock
    {VnUnlockItemProc, 1071},         // item unlock
    {VnUnlockSkillProc, 1077},        // skill unlock
};

class CVnFrame : public CUiCtlInstance {
public:
    // Number of tabs and also the next page code. It only grows, so the codes in use run from 0 to
    // m_pageCount - 1 without gaps, which the loop in OnChildNotify relies on.
    int32_t m_pageCount = 0;

    FrameId Pages() const { return FrameGetChild(m_frameId, VN_FRAME_CHILD_PAGE); }

    void OnCreate(void*) override {
        FrameCreate(m_frameId, PAGE_STYLES, VN_FRAME_CHILD_PAGE, UiCtlPageProc, nullptr, nullptr);
    }

    // An unknown service returns before the counter moves, so it uses up no page code: records for
    // services 1, 7 and 11 give buy code 0 and sell code 1.
    void AddService(const CharUiServiceHead& record) {
        const VnServiceRow* row = VnServiceGetRow(record.service);
        if (!row) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Vendor: service %u has no page; ignored", record.service);
            return;
        }
        const CtlPageItem item{TextEncodeId(row->titleText), 0, m_pageCount++, row->pageProc,
                               const_cast<CharUiServiceHead*>(&record)};
        FrameSendMsg(Pages(), CTL_PAGE_MSG_ADD_PAGE, const_cast<CtlPageItem*>(&item), nullptr);
        FrameUpdateLayout(m_frameId);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        ASSERTMSG(n.childCode == VN_FRAME_CHILD_PAGE, "msg.controlId == CTL_PAGE");
        if (n.notifyId == CTL_PAGE_NOTIFY_SELECTED) {
            for (int32_t code = 0; code < m_pageCount; ++code) {
                // Starts at 0 so that a page code for which no frame is reported is skipped below.
                uintptr_t page = 0;
                FrameSendMsg(Pages(), CTL_PAGE_MSG_GET_PAGE_FRAME, reinterpret_cast<void*>(uintptr_t(code)), &page);
                if (page)
                    FrameSendMsg(static_cast<FrameId>(page), VN_PAGE_MSG_PAGE_CHANGED, nullptr, nullptr);
            }
        } else if (n.notifyId == CTL_PAGE_NOTIFY_PAGE && n.data &&
                   static_cast<const CtlPageNotify*>(n.data)->notifyId == VN_PAGE_NOTIFY_CLOSE) {
            // Kept as the last step: nothing of this object is used once its frame is destroyed.
            FrameDestroy(m_frameId);
        }
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        // The window takes the size the page control wants within the offered space, and adds
        // nothing of its own.
        if (const FrameId pages = Pages())
            FrameMeasure(measure.size, pages, Coord2f{measure.width, measure.height});
    }
};

}  // namespace

const VnServiceRow* VnServiceGetRow(uint32_t service) {
    // The range test must come first, because it keeps the table from being read past its end.
    return service < std::size(kServices) && kServices[service].pageProc ? &kServices[service] : nullptr;
}

uintptr_t VendorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == VN_FRAME_MSG_ADD_SERVICE) {
        ASSERTMSG(data, "record");
        UiCtlInstanceGet<CVnFrame>(hdr)->AddService(*static_cast<const CharUiServiceHead*>(data));
        return 0;
    }
    return UiCtlInstanceProc<CVnFrame>(hdr, data, result);
}

// Only code 2 depends on the service: it gives 1033 for guild founding, 58770 for the account name
// and the general text 1084 otherwise. Codes without a case, such as 0, 4, 13 and 16, also end at
// 1084.
uint32_t VnTransactionErrorText(uint32_t service, uint32_t error) {
    constexpr uint32_t TEXT_FAILED = 1084;
    switch (error) {
        case 1: return 58771;
        case 2:
            return service == CHAR_TRANSACTION_ACCOUNT_NAME     ? 58770
                   : service == CHAR_TRANSACTION_GUILD_REGISTER ? 1033
                                                                : TEXT_FAILED;
        case 3: return 1083;
        case 5: return 1085;
        case 6: return 1086;
        case 7: return 1088;
        case 8: return 1089;
        case 9: return 1087;
        case 10: return 1055;
        case 11: return 1064;
        case 12: return 1035;
        case 14: return 1034;
        case 15: return 1091;
        case 17: return 1090;
        case 18: return 1092;
        case 19: return 1093;
        default: return TEXT_FAILED;
    }
}

FrameId VnShowTransactionError(FrameId page, int32_t childCode, const char16_t* codedText, bool replace) {
    if (replace)
        if (const FrameId old = FrameGetChild(page, childCode))
            FrameDestroy(old);
    return UiErrorCreateDialog(page, childCode, codedText, false, false);
}
