/*
 * Runs the merchant tab that sells guild services: a list of the offered ones, a larger detail row
 * for the selected one, and accept and cancel buttons. The service record brings two bit masks,
 * offered and owned, which are unpacked when the page is created. Accepting sends one request and
 * keeps its service as pending until the done or failed message arrives; meanwhile the accept
 * button stays disabled. One row class draws both the list rows and the detail, told apart by a
 * style bit, and the page changes rows by sending them messages.
 */
#include "Ui/Game/Vendor/VnGuildAddService.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRequest.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItemName.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"

namespace {

// The number just past the last service stands for no service, so a test against NONE with
// less-than is also the range check.
constexpr uint32_t NONE = GUILD_SERVICES;
constexpr uint32_t TEXT_HEADER = 985, TEXT_ACCEPT = 982, TEXT_CANCEL = 967, TEXT_OWNED = 981;
constexpr uint32_t TEXT_TIP_MISSING_GOLD = 983, TEXT_TIP_OWNED = 984, TEXT_BOUGHT = 1834, TEXT_NONE = 100298;
constexpr uint32_t HEADER_STYLES = 0x100, ACCEPT_STYLES = 0x40100, CANCEL_STYLES = 0x40100, VIEW_STYLES = 0x100;
constexpr uint32_t LIST_STYLES = 0x18000, ROW_STYLES = 0x100, DETAIL_STYLES = 0x1100;
constexpr uint32_t ROW_NAME_STYLES = 0x20000, ROW_OWNED_STYLES = 0xa0100;
constexpr uint32_t COLOUR_NORMAL = 0xFFF0F0F0, COLOUR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t DETAIL_FONT_STYLE = 7, OWNED_FONT_STYLE = 4;
constexpr float BUTTON_MIN_WIDTH = 120.0f, DETAIL_HEIGHT = 150.0f, ROW_MIN_HEIGHT = 24.0f;
constexpr float ICON_SIZE = 24.0f, DETAIL_ICON_SIZE = 64.0f;

// The service icons: 14 of 64 x 64 in one picture of 256 x 256.
constexpr uint32_t ICON_ART = 175137, ICON_COUNT = 14;
// Shared by the rows: the first one created makes it, and the class shutdown message in
// VnGuildServiceRowProc closes it.
HFrameImageList s_iconImageList;

// Indexed by service: name text, description text, image in the icon picture. An image of -1 means
// none. Images follow the service number minus one up to service 11; after that, service 12 uses
// image 13, service 13 image 11 and service 14 image 12.
constexpr VnGuildServiceInfo kServiceInfo[GUILD_SERVICES] = {
    {TEXT_NONE, TEXT_NONE, -1}, {986, 987, 0},    {988, 989, 1},      {990, 991, 2},     {992, 993, 3},
    {994, 995, 4},              {996, 997, 5},    {998, 999, 6},      {1000, 1001, 7},   {1002, 1003, 8},
    {1004, 1005, 9},            {1006, 1007, 10}, {79112, 79113, 13}, {79114, 79115, 11}, {79116, 79117, 12},
};

// The lookup fills two values; the price is the first, and the second is not used here.
uint32_t Cost(uint32_t service) {
    uint32_t value = 0, second = 0;
    ConstGuildGetServiceValue(service, &value, &second);
    return value;
}

// The tip data is sized in bytes and includes the terminating zero: a text of 5 units passes (5 +
// 1) * 2 = 12 bytes.
void SetTip(FrameId frame, const char16_t* coded) {
    FrameSetTip(frame, 0, UiTipTextProc, const_cast<char16_t*>(coded), (StrLen(coded) + 1) * sizeof(char16_t));
}

class CVnGuildAddService : public CUiCtlInstance {
public:
    // Bit n is set when service n is owned. It starts from the record and gains a bit with each
    // purchase confirmed while the page is open.
    uint32_t m_owned = 0;
    // The service whose answer is awaited, or NONE when idle. At most one request is outstanding
    // at a time.
    uint32_t m_pendingService = NONE;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return CtlViewGetPage(Child(VN_GUILD_SERVICE_CHILD_VIEW)); }
    // The range test keeps NONE from being used as a shift count. With m_owned 0x24 (bits 2 and
    // 5), service 5 gives 0x24 >> 5 = 1, owned; service 3 gives 0x24 >> 3 = 4, whose low bit is 0,
    // not owned.
    bool ServiceIsOwned(uint32_t service) const { return service < NONE && (m_owned >> service & 1); }
    // OnCreate adds each list item under its service number as the code, so the selected code is
    // the service itself.
    uint32_t Selection() const {
        int32_t code = 0;
        return CtlFrameListGetSelection(List(), &code) ? static_cast<uint32_t>(code) : NONE;
    }

    void OnCreate(void* data) override {
        // The data points to the creation parameter, which is itself the pointer to the record,
        // hence the double step. Both masks are used up in this method, the owned one by copying
        // it into m_owned, so the record pointer is not kept.
        const auto* record = *static_cast<const CharUiServiceWords* const*>(data);
        ASSERTMSG(record, "msg.createParam");
        ASSERTMSG(record->head.service == CHAR_TRANSACTION_GUILD_ADD_SERVICE,
                  "tabDesc->service == CHAR_TRANSACTION_GUILD_ADD_SERVICE");
        m_owned = record->word[1];
        FrameCreate(m_frameId, HEADER_STYLES, VN_GUILD_SERVICE_CHILD_TEXT, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_HEADER)), nullptr);
        FrameCreate(m_frameId, ACCEPT_STYLES, VN_GUILD_SERVICE_CHILD_ACCEPT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_ACCEPT)), u"BtnAccept");
        FrameCreate(m_frameId, CANCEL_STYLES, VN_GUILD_SERVICE_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
        CtlViewPageDesc page{LIST_STYLES, CtlFrameListSelectProc, nullptr};
        const FrameId view =
            FrameCreate(m_frameId, VIEW_STYLES, VN_GUILD_SERVICE_CHILD_VIEW, UiCtlViewProc, &page, nullptr);
        FrameAddClass(view, UiCtlPanelProc, 0);
        // The list is the page inside the view, so it can be fetched only after the view has been
        // created.
        const FrameId list = List();
        FrameCreate(m_frameId, DETAIL_STYLES, VN_GUILD_SERVICE_CHILD_DETAIL, VnGuildServiceRowProc, nullptr, nullptr);
        // The mask is shifted down until nothing is left, so the loop ends after the highest set
        // bit: 0x12 takes five rounds and adds services 1 and 4. Rows are therefore added in
        // rising service order.
        for (uint32_t bits = record->word[0], service = 0; bits; bits >>= 1, ++service) {
            if (!(bits & 1))
                continue;
            if (service >= GUILD_SERVICES) {
                LogMsgAnsi(LOG_TYPE_ERROR, "VnGuildAddService: offered service %u is no guild service; skipped",
                           service);
                continue;
            }
            ASSERTMSG(!CtlFrameListGetItemFrameId(list, static_cast<int32_t>(service)),
                      "!FrameListGetItem(listFrame, service)");
            // Lives for this pass of the loop only; the row takes both values out of it in its own
            // OnCreate.
            VnGuildRowParam param{service, ServiceIsOwned(service)};
            CtlFrameListAddItem(list, ROW_STYLES, static_cast<int32_t>(service), VnGuildServiceRowProc, &param);
        }
        // Sets the starting state without waiting for a selection notification: as long as nothing
        // is selected, accept is disabled and the detail stays empty.
        UpdateAccept();
        UpdateDetail();
        // Registered last, because the handler works on the children created above.
        for (uint32_t msgId : {UI_MSG_CHAR_TRANSACTION_FAILED, UI_MSG_CHAR_TRANSACTION_DONE, UI_MSG_INVENTORY_GOLD})
            FrameRegisterBroadcast(m_frameId, msgId);
    }

    // The one place that enables or disables accept, so it must run after each change to the
    // selection, the pending service, the owned mask or the carried gold. The tests go in order of
    // precedence: waiting or nothing selected disables without a tip, then owned and too little
    // gold disable with a tip that says why.
    void UpdateAccept() {
        const FrameId accept = Child(VN_GUILD_SERVICE_CHILD_ACCEPT);
        const uint32_t selection = Selection();
        if (m_pendingService != NONE || selection == NONE) {
            FrameEnable(accept, 0);
            FrameClearTip(accept);
            return;
        }
        const char16_t* name = TextEncodeId(VnGuildServiceGetInfo(selection).nameText);
        if (ServiceIsOwned(selection)) {
            FrameEnable(accept, 0);
            SetTip(accept, TextEncode(TEXT_TIP_OWNED, TEXT_PARAM_CODED1, name, TEXT_PARAM_END));
            return;
        }
        const uint32_t cost = Cost(selection), gold = GmGoldGetCarried();
        if (gold >= cost) {
            FrameEnable(accept, 1);
            FrameClearTip(accept);
        } else {
            FrameEnable(accept, 0);
            CTextWords missing;
            // The subtraction cannot wrap, since this branch has gold below cost: a price of 500
            // with 120 carried reports 380 missing.
            ItemCliFormatGoldInto(&missing, cost - gold, false);
            SetTip(accept, TextEncode(TEXT_TIP_MISSING_GOLD, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED2,
                                      missing.Ptr(), TEXT_PARAM_END));
        }
    }

    // Without a selection the detail keeps what it showed last.
    void UpdateDetail() {
        const uint32_t selection = Selection();
        if (selection == NONE)
            return;
        const FrameId detail = Child(VN_GUILD_SERVICE_CHILD_DETAIL);
        FrameSendMsg(detail, VN_GUILD_ROW_MSG_SET_SERVICE, FrameWord(selection), nullptr);
        // Sent second on purpose of the layout: SetService does not ask for a new layout, but
        // SetOwned does, so the row is laid out with both values in place.
        FrameSendMsg(detail, VN_GUILD_ROW_MSG_SET_OWNED, FrameWord(ServiceIsOwned(selection)), nullptr);
    }

    // The conditions asserted here are the ones under which UpdateAccept enables the button, so
    // callers must check that the button is enabled first, as OnChildNotify does.
    void Accept() {
        const uint32_t selection = Selection();
        ASSERTMSG(m_pendingService == NONE, "GUILD_SERVICES == m_pendingService");
        ASSERTMSG(selection != NONE, "GUILD_SERVICES != selection");
        ASSERTMSG(!ServiceIsOwned(selection), "!ServiceIsOwned(selection)");
        const uint32_t cost = Cost(selection);
        ASSERTMSG(cost <= GmGoldGetCarried(), "gold <= ItemCliGetGold()");
        // Set before the request goes out, because OnUiMessage drops an answer that finds nothing
        // pending. The update that follows disables the button, which blocks a second request.
        m_pendingService = selection;
        UpdateAccept();
        // The message carries the price in its word and the service in its byte.
        if (!CharCliGuildAddService(cost, selection, 0, nullptr)) {
            // Nothing went out (the character is busy): nothing to wait for.
            m_pendingService = NONE;
            UpdateAccept();
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case VN_GUILD_SERVICE_CHILD_ACCEPT:
                // The button may have been clicked by a double click while it was disabled.
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && FrameIsEnabled(n.frameId))
                    Accept();
                break;
            // Cancel does not look at the pending service, so it works while an answer is awaited.
            // The close notification reaches the merchant window, which destroys itself together
            // with its tabs.
            case VN_GUILD_SERVICE_CHILD_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
                break;
            default: break;
        }
    }

    // The list's notifications come through the scroll view.
    void OnListNotify(const FrameNotifyMsg& n) {
        // Both the button and the detail depend on the selection, so both are refreshed.
        if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
            UpdateAccept();
            UpdateDetail();
        } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.data &&
                   static_cast<const CtlFrameListItemNotify*>(n.data)->notifyId == CTL_TEXTSEL_NOTIFY_ACTIVATE) {
            // Activating a row is turned into a click on accept instead of a direct call to
            // Accept, so it passes the same enabled check in OnChildNotify.
            FrameSendMsg(Child(VN_GUILD_SERVICE_CHILD_ACCEPT), CTL_BTN_MSG_CLICK, nullptr, nullptr);
        }
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        // Handled before the data is read, because the test below takes its first word as a
        // service number. A gold change can only affect whether the price is covered.
        if (msgId == UI_MSG_INVENTORY_GOLD) {
            UpdateAccept();
            return;
        }
        // The transaction messages are broadcasts, so answers for other services arrive here too.
        // The first word of the data names the service; anything else, or an answer while nothing
        // is pending, is ignored.
        if (!data || *static_cast<const uint32_t*>(data) != CHAR_TRANSACTION_GUILD_ADD_SERVICE ||
            m_pendingService == NONE)
            return;
        // Copied out because the member is cleared at once, while the success path still needs to
        // know what was bought.
        const uint32_t service = m_pendingService;
        // Must be cleared before UpdateAccept runs on either path, or the button would stay
        // disabled.
        m_pendingService = NONE;
        if (msgId == UI_MSG_CHAR_TRANSACTION_FAILED) {
            UpdateAccept();
            const auto& failed = *static_cast<const CharUiTransactionFailed*>(data);
            VnShowTransactionError(m_frameId, VN_GUILD_SERVICE_CHILD_ERROR,
                                   TextEncodeId(VnTransactionErrorText(failed.service, failed.error)), true);
            return;
        }
        // Marks the row in the list. The detail is a separate frame and gets its own update below,
        // if it shows the same service.
        FrameSendMsg(CtlFrameListGetItemFrameId(List(), static_cast<int32_t>(service)), VN_GUILD_ROW_MSG_SET_OWNED,
                     FrameWord(1), nullptr);
        // The view operations or the chat entry may be absent; then only the chat line is dropped
        // and the purchase is still recorded.
        const GmViewOps* ops = GmViewGetOps();
        if (ops && ops->chatAddCoded)
            ops->chatAddCoded(VN_GUILD_SERVICE_CHAT_CHANNEL,
                              TextEncode(TEXT_BOUGHT, TEXT_PARAM_CODED1,
                                         TextEncodeId(VnGuildServiceGetInfo(service).nameText), TEXT_PARAM_END));
        // Recorded before the two updates, as both read the mask. Buying service 3 with a mask of
        // 0x6 adds 1 << 3 = 8 and gives 0xE.
        m_owned |= 1u << service;
        if (Selection() == service)
            UpdateDetail();
        UpdateAccept();
    }

    // Each placed child cuts its share from the margins, so the order sets who gets space first:
    // header, buttons, detail, and the list takes what remains.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        const FrameId text = Child(VN_GUILD_SERVICE_CHILD_TEXT);
        FramePlaceInMargins(text, FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT,
                            &margins, nullptr);
        // Leaves a gap of one text line below the header.
        FrameMarginsShrink(FrameGetFontHeight(text), FRAME_MARGINS_TOP, &margins);
        FrameMarginsParams button{FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
        // Cancel does not consume the height, so accept lands on the same bottom strip at the
        // other side; accept then consumes it for both.
        FramePlaceInMargins(Child(VN_GUILD_SERVICE_CHILD_CANCEL), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT,
                            &margins, &button);
        FramePlaceInMargins(Child(VN_GUILD_SERVICE_CHILD_ACCEPT),
                            FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_HEIGHT, &margins,
                            &button);
        const FrameId detail = Child(VN_GUILD_SERVICE_CHILD_DETAIL);
        Coord2f size{};
        FrameMeasure(&size, detail, Coord2f{margins.x1 - margins.x0, margins.y1 - margins.y0});
        // The detail is shown only when it needs no more than half of the remaining height. At a
        // height of 150 it needs 300 left; with 280 it is hidden, because 150 exceeds 140. A
        // hidden detail takes nothing from the margins, so the list gets the whole space.
        const bool fits = size.y <= (margins.y1 - margins.y0) / 2;
        FrameShow(detail, fits ? 1 : 0);
        if (fits) {
            FrameMarginsParams height{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, size.y, 0, 0, 0, 0};
            FramePlaceInMargins(detail, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT,
                                &margins, &height);
        }
        FramePlaceInMargins(Child(VN_GUILD_SERVICE_CHILD_VIEW), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                            &margins, nullptr);
    }
};

// ---- The service row ----

class CVnGuildServiceRow : public CUiCtlInstance {
public:
    // Starts at NONE so that the first real service passes the equality test in SetService.
    uint32_t m_service = NONE;
    // Decides which of the two right-hand children OnLayout places. False matches the state after
    // creation, with the owned mark hidden.
    bool m_owned = false;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // True for the single row below the list. That row has a description in place of the selection
    // frame and does not react to clicks.
    bool Detail() const { return FrameTestStyles(m_frameId, VN_GUILD_ROW_STYLE_DETAIL) != 0; }

    void OnCreate(void* data) override {
        if (!s_iconImageList)
            s_iconImageList = FrameImageListCreateFromArt(0, 7, 18, Coord2u{64, 64}, Coord2u{256, 256},
                                                          UiArtName(ICON_ART), ICON_COUNT);
        // No image is chosen until SetService supplies one.
        CtlImageListImage icon{s_iconImageList, -1};
        FrameCreate(m_frameId, 0, VN_GUILD_ROW_CHILD_ICON, CtlImageListProc, &icon, nullptr);
        const FrameId name = FrameCreate(m_frameId, ROW_NAME_STYLES, VN_GUILD_ROW_CHILD_NAME, CtlTextProc, nullptr, nullptr);
        if (Detail())
            FrameSendMsg(name, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(DETAIL_FONT_STYLE), nullptr);
        const FrameId owned = FrameCreate(m_frameId, ROW_OWNED_STYLES, VN_GUILD_ROW_CHILD_OWNED, CtlTextProc,
                                          const_cast<char16_t*>(TextEncodeId(TEXT_OWNED)), nullptr);
        FrameSendMsg(owned, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(OWNED_FONT_STYLE), nullptr);
        FrameShow(owned, 0);
        const FrameId gold = FrameCreate(m_frameId, 0, VN_GUILD_ROW_CHILD_GOLD, GmGoldProc, nullptr, nullptr);
        FrameSetMouseFlags(gold, 0, 0xFFFFFFFF);
        // A row gets either the description or the selection frame, never both. Other methods
        // therefore look the child up and skip it when it is missing.
        if (Detail()) {
            FrameCreate(m_frameId, 0, VN_GUILD_ROW_CHILD_DESC, CtlTextProc, nullptr, nullptr);
        } else {
            const FrameId selection =
                FrameCreate(m_frameId, 0, VN_GUILD_ROW_CHILD_SELECTION, GmCtlSelectionProc, nullptr, nullptr);
            FrameSetDepth(selection, -1);
        }
        // List rows come with a parameter and fill themselves here. The detail is created with
        // null and stays empty until the page sends it a service.
        if (const auto* param = *static_cast<const VnGuildRowParam* const*>(data)) {
            SetService(param->service);
            SetOwned(param->owned != 0);
        }
    }

    // Setting the service already shown does nothing. A number outside the table gets the
    // placeholder texts, a hidden icon and a price of 0, without asking for its cost.
    void SetService(uint32_t service) {
        if (service == m_service)
            return;
        m_service = service;
        const VnGuildServiceInfo info = VnGuildServiceGetInfo(service);
        const FrameId icon = Child(VN_GUILD_ROW_CHILD_ICON);
        // The index goes through a signed pointer-sized integer so that -1 keeps its value inside
        // the message word.
        FrameSendMsg(icon, CTL_IMAGELIST_MSG_SET_INDEX, reinterpret_cast<void*>(intptr_t{info.icon}), nullptr);
        FrameShow(icon, info.icon >= 0 ? 1 : 0);
        CtlTextSetCodedText(Child(VN_GUILD_ROW_CHILD_NAME), TextEncodeId(info.nameText));
        FrameSendMsg(Child(VN_GUILD_ROW_CHILD_GOLD), GMGOLD_MSG_SET_AMOUNT,
                     FrameWord(service < GUILD_SERVICES ? Cost(service) : 0), nullptr);
        if (Detail())
            CtlTextSetCodedText(Child(VN_GUILD_ROW_CHILD_DESC), TextEncodeId(info.descText));
    }

    // Shows either the owned mark or the price in the same spot. The new layout is needed because
    // OnLayout places only the one in use.
    void SetOwned(bool owned) {
        m_owned = owned;
        FrameShow(Child(VN_GUILD_ROW_CHILD_OWNED), owned ? 1 : 0);
        FrameShow(Child(VN_GUILD_ROW_CHILD_GOLD), owned ? 0 : 1);
        FrameUpdateLayout(m_frameId);
    }

    // Reached through the select and deselect messages. The colour is passed by address from a
    // local, so it is valid only during the call.
    void Select(bool on) {
        FrameSendMsg(Child(VN_GUILD_ROW_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT, FrameWord(on), nullptr);
        uint32_t colour = on ? COLOUR_SELECTED : COLOUR_NORMAL;
        FrameSendMsg(Child(VN_GUILD_ROW_CHILD_NAME), CTL_TEXT_MSG_SET_COLOR, &colour, nullptr);
    }

    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0 || Detail())
            return;
        // Bit 0 of the mouse flags makes the press an activation, which OnListNotify turns into a
        // click on accept; otherwise the row only asks to be selected.
        FrameNotifyParent(m_frameId, (mouse.flags & 1) ? CTL_TEXTSEL_NOTIFY_ACTIVATE : CTL_TEXTSEL_NOTIFY_SELECT_REQUEST,
                          data, nullptr);
    }
    void OnMouseHover(void* data) override {
        if (const FrameId selection = Child(VN_GUILD_ROW_CHILD_SELECTION))
            FrameSendMsg(selection, GM_CTL_SELECTION_MSG_HOVER, data, nullptr);
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        // A list row has room for two lines of the name, but at least the minimum, plus 4: a font
        // height of 14 gives max(24, 28) + 4 = 32, and one of 10 gives max(24, 20) + 4 = 28. The
        // detail has a fixed height.
        const float height = Detail() ? DETAIL_HEIGHT
                                      : std::max(ROW_MIN_HEIGHT, 2 * FrameGetFontHeight(Child(VN_GUILD_ROW_CHILD_NAME))) + 4;
        *measure.size = Coord2f{measure.width, height};
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        // The selection frame covers the full row, so it is set directly and takes nothing from
        // the margins.
        if (const FrameId selection = Child(VN_GUILD_ROW_CHILD_SELECTION))
            FrameSetRect(selection, Coord2f{0, 0}, Coord2f{layout.width, layout.height});
        const float iconSize = Detail() ? DETAIL_ICON_SIZE : ICON_SIZE;
        FrameMarginsParams icon{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT,
                                iconSize, iconSize, 0, 0, 0, 0};
        FramePlaceInMargins(Child(VN_GUILD_ROW_CHILD_ICON), FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT |
                            FRAME_MARGINS_CONSUME_WIDTH, &margins, &icon);
        // Only the visible one of the two is placed; giving the hidden one a place would waste
        // width the name can use.
        const FrameId right = m_owned ? Child(VN_GUILD_ROW_CHILD_OWNED) : Child(VN_GUILD_ROW_CHILD_GOLD);
        FramePlaceInMargins(right, FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_WIDTH, &margins,
                            nullptr);
        const FrameId name = Child(VN_GUILD_ROW_CHILD_NAME);
        // Two lines, the same amount OnMeasure reserves, so a long name can wrap inside the row.
        FrameMarginsParams lines{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, 2 * FrameGetFontHeight(name), 0, 0, 0, 0};
        FramePlaceInMargins(name, FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT,
                            &margins, &lines);
        // Found only in the detail, where it fills the space left under the name and between the
        // icon and the price.
        if (const FrameId desc = Child(VN_GUILD_ROW_CHILD_DESC))
            FramePlaceInMargins(desc, FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins, nullptr);
    }
};

}  // namespace

// A number outside the table gets the same placeholder as service 0, so callers can use the result
// without a check of their own.
VnGuildServiceInfo VnGuildServiceGetInfo(uint32_t service) {
    return service < GUILD_SERVICES ? kServiceInfo[service] : VnGuildServiceInfo{TEXT_NONE, TEXT_NONE, -1};
}

uintptr_t VnGuildAddServiceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_CHAR_TRANSACTION_FAILED:
        case UI_MSG_CHAR_TRANSACTION_DONE:
        case UI_MSG_INVENTORY_GOLD: UiCtlInstanceGet<CVnGuildAddService>(hdr)->OnUiMessage(hdr->msgId, data); return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // List notifications arrive under the view's child code and are taken out here; the
            // other children go on to OnChildNotify through the general dispatch.
            if (n.childCode == VN_GUILD_SERVICE_CHILD_VIEW) {
                UiCtlInstanceGet<CVnGuildAddService>(hdr)->OnListNotify(n);
                return 0;
            }
            break;
        }
        default: break;
    }
    return UiCtlInstanceProc<CVnGuildAddService>(hdr, data, result);
}

uintptr_t VnGuildServiceRowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // The image list belongs to the class and not to a row, so it is closed here. Setting it
        // to null lets a row created later make a new one.
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_iconImageList);
            s_iconImageList = nullptr;
            return 0;
        case VN_GUILD_ROW_MSG_DESELECT:
        case VN_GUILD_ROW_MSG_SELECT:
            UiCtlInstanceGet<CVnGuildServiceRow>(hdr)->Select(hdr->msgId == VN_GUILD_ROW_MSG_SELECT);
            return 0;
        // The value travels inside the data pointer itself, packed by FrameWord and unpacked here,
        // so the pointer must not be dereferenced.
        case VN_GUILD_ROW_MSG_SET_OWNED: UiCtlInstanceGet<CVnGuildServiceRow>(hdr)->SetOwned(FrameWordOf(data) != 0); return 0;
        case VN_GUILD_ROW_MSG_SET_SERVICE: UiCtlInstanceGet<CVnGuildServiceRow>(hdr)->SetService(FrameWordOf(data)); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnGuildServiceRow>(hdr, data, result);
}
