// The merchant window: its tabs per service as the character module hands them over, the
// pages' transaction answers, the quantity control, and the guild pages against the test
// game server (the requests read back at its end).
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "GmItemTest.h"
#include "Support/LogCapture.h"
#include "Ui/Game/GmViewDialog.h"
#include "Item/Cli/ItCliItem.h"
#include "Const/ConstApi.h"
#include "Support/Fatal.h"
#include "Ui/Game/Vendor/VnElementCache.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnGuildAddService.h"
#include "Ui/Game/Vendor/VnGuildAdjustFaction.h"
#include "Ui/Game/Vendor/VnGuildRegister.h"
#include "Ui/Game/Vendor/VnQuantity.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiNameCreator.h"

namespace VnFrameTest_cpp {

namespace {

using Words = std::vector<uint32_t>;

// The id the merchant names itself with in Talk; service records built by hand carry the same one.
constexpr uint32_t kMerchant = 33;

// The pages that heard the tab change, by frame.
std::vector<FrameId> s_pageChanges;
// Added on top of a page's own procedure with FrameAddClass. It notes the message and passes it
// on, so the page goes on working as before.
uintptr_t PageProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == VN_PAGE_MSG_PAGE_CHANGED)
        s_pageChanges.push_back(hdr->frameId);
    return FrameCallBaseProc(hdr, data, result);
}

class VnFrameTest : public GmItemTest {
protected:
    // The list of page changes is shared by the whole file, so it is emptied before a test to drop
    // what an earlier one left.
    void SetUp() override {
        GmItemTest::SetUp();
        s_pageChanges.clear();
    }

    // The merchant names itself (195), then its closings follow.
    void Talk(const std::string& closings) { Serve("words 195 " + std::to_string(kMerchant) + ";" + closings); }
    FrameId Window(uint32_t dialog = DLG_VENDOR) const { return DialogGetFrame(View(), dialog); }
    // Gives 0 when the dialog is not open, so Page and Child can be chained on it without a check
    // in between.
    FrameId Pages(uint32_t dialog = DLG_VENDOR) const {
        return Window(dialog) ? FrameGetChild(Window(dialog), VN_FRAME_CHILD_PAGE) : 0;
    }
    // The code travels in the data pointer itself and the frame comes back through the result.
    // Without a window or a page of that code the initial 0 remains.
    FrameId Page(int32_t code, uint32_t dialog = DLG_VENDOR) const {
        uintptr_t page = 0;
        if (Pages(dialog))
            FrameSendMsg(Pages(dialog), CTL_PAGE_MSG_GET_PAGE_FRAME, reinterpret_cast<void*>(intptr_t{code}), &page);
        return static_cast<FrameId>(page);
    }
    static FrameId Child(FrameId frame, int32_t code) { return frame ? FrameGetChild(frame, code) : 0; }
    // Sends the button's notification straight to its parent and does not look at whether the
    // button is enabled, so tests check that separately with Enabled.
    static void Click(FrameId button) { FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr); }
    // Also false for a missing frame. A test that expects false therefore does not prove the frame
    // exists, and has to check that itself where it matters.
    static bool Enabled(FrameId frame) { return frame && FrameIsEnabled(frame); }
    static bool Shown(FrameId frame) { return frame && FrameIsShown(frame); }
    // For plain text controls; markup text answers to a different message and goes through
    // MarkupText. An empty array gives "" instead of a conversion.
    static std::string Text(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
    }
    // The tooltip the frame shows when the mouse comes over it ("" without one).
    static std::string Tip(FrameId frame) {
        if (!FrameHasTip(frame))
            return "";
        // The tip is opened directly instead of by moving the mouse. Its text is copied into a
        // string before the tip is closed again, so nothing is read from a closed tip and the next
        // call starts without one.
        FrameTipSetActive(FrameFromId(frame));
        const Frame* tip = FrTipGetFrame();
        const std::string text = tip ? MarkupText(FrameGetChild(tip->msg.m_id, UI_TIP_CHILD_TEXT)) : "";
        FrameTipSetActive(nullptr);
        return text;
    }
    // The text of the error dialog that is the frame's child.
    static std::string ErrorText(FrameId dialog) {
        // The text sits deep in the dialog: its child 0, there the body view, and in that the page
        // holding the markup.
        return dialog ? MarkupText(CtlViewGetPage(FrameGetChild(FrameGetChild(dialog, 0), DLG_MSG_CHILD_BODY))) : "";
    }
    static std::string MarkupText(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
    }
};

// ---- The window ----------------------------------------------------------------------

TEST_F(VnFrameTest, EachServiceBecomesATabAndEveryPageHearsATabChange) {
    // Two services, 4 and 5, arrive in one conversation. Their pages get codes 0 and 1 in order of
    // arrival, so code 2 must be free.
    Talk("words 194 4 50;words 199 5 6 0");
    const FrameId window = Window();
    ASSERT_NE(window, 0u);
    const FrameId first = Page(0), second = Page(1);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(Page(2), 0u);
    EXPECT_NE(Child(second, VN_GUILD_SERVICE_CHILD_ACCEPT), 0u);  // the guild services' page
    FrameAddClass(first, PageProbe, 0);
    FrameAddClass(second, PageProbe, 0);
    // The tab buttons are children of the page control under the complement of the page's code, so
    // ~1, which is -2, is the tab of page 1.
    FrameSendMsg(FrameGetChild(Pages(), ~1), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_pageChanges, (std::vector<FrameId>{first, second}));  // the hidden one too
    // A new conversation replaces the window instead of adding to it.
    Talk("words 194 4 70");
    // A replaced frame may still be valid while it is being destroyed, so either state counts as
    // gone.
    EXPECT_FALSE(FrameIsValid(window) && !FrameIsDestroying(window));
    EXPECT_NE(Page(0), 0u);
    // The second tab of the old conversation must not be carried over into the new window.
    EXPECT_EQ(Page(1), 0u);
    // Any page's way out closes the whole window.
    const FrameId replaced = Window();
    FrameNotifyParent(Page(0), VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(replaced) && !FrameIsDestroying(replaced));
}

TEST_F(VnFrameTest, AServiceWithoutAPageGetsNoTab) {
    // The window is made by hand, without a conversation, so that records with service numbers of
    // the test's choice can be sent to it.
    const FrameId window = FrameCreate(View(), 0, 900, VendorProc, nullptr, nullptr);
    CLogCapture log;
    for (uint32_t service : {7u, uint32_t{CHAR_TRANSACTIONS}, 0xFFFFFFFFu}) {
        CharUiServiceHead record{service, kMerchant, 0, 1};
        FrameSendMsg(window, VN_FRAME_MSG_ADD_SERVICE, &record, nullptr);
    }
    // One logged error for each of the three numbers: 7, CHAR_TRANSACTIONS itself and the largest
    // 32-bit value.
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 3u);
    uintptr_t page = 0;
    // The null data stands for page code 0, the first tab. The page staying 0 shows that not one
    // of the records made a tab.
    FrameSendMsg(FrameGetChild(window, VN_FRAME_CHILD_PAGE), CTL_PAGE_MSG_GET_PAGE_FRAME, nullptr, &page);
    EXPECT_EQ(page, 0u);
    FrameDestroy(window);
}

TEST(VnTransactionErrorTextTest, EveryCodeHasItsText) {
    // Indexed by the answer code: code 10 gives text 1055 and code 14 gives 1034, the same texts
    // the guild page tests below expect in their dialogs.
    const uint32_t texts[] = {1084, 58771, 1084, 1083, 1084, 1085, 1086, 1088, 1089, 1087, 1055,
                              1064, 1035, 1084, 1034, 1091, 1084, 1090, 1092, 1093, 1084};
    for (uint32_t code = 0; code < std::size(texts); ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(VnTransactionErrorText(CHAR_TRANSACTION_BUY, code), texts[code]);
    }
    // A code past the table falls back to 1084, the text that several codes inside it share.
    EXPECT_EQ(VnTransactionErrorText(CHAR_TRANSACTION_BUY, 0xFFFFFFFF), 1084u);
    // Code 2 depends on the service.
    EXPECT_EQ(VnTransactionErrorText(CHAR_TRANSACTION_ACCOUNT_NAME, 2), 58770u);
    EXPECT_EQ(VnTransactionErrorText(CHAR_TRANSACTION_GUILD_REGISTER, 2), 1033u);
    // Code 14 gives guild registration the same text as the table above.
    EXPECT_EQ(VnTransactionErrorText(CHAR_TRANSACTION_GUILD_REGISTER, 14), 1034u);
}

// ---- The quantity control --------------------------------------------------------------

uint32_t s_quantityNotices, s_lastQuantity;
// Counts the change notices and keeps the last quantity, which is carried in the data pointer's
// own value and not behind it.
uintptr_t QuantityParent(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId == VN_QUANTITY_NOTIFY_CHANGED) {
            ++s_quantityNotices;
            s_lastQuantity = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data));
        }
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The parameter holds step, maximum and starting value. With step 5 and maximum 12, typing 11
// falls to 10, while stepping up from 10 would reach 15 and stops at 12. With step 7 near the
// 32-bit top, adding 7 to 4294967291 would wrap, so the value becomes 4294967292, which is 7 times
// 613566756.
TEST_F(VnFrameTest, TheQuantityStaysAMultipleOfItsStepUpToItsMaximum) {
    enum Action { TYPE, UP, DOWN, SET_MAXIMUM };
    struct Case {
        VnQuantityParam param;
        Action action;
        std::u16string typed;  // or the maximum
        uint32_t value;
        bool notified;
        // The edit's text, which can differ from the value: after typing 25 with a maximum of 10
        // the value is 10 but the edit still reads 25.
        std::u16string shown;
    };
    const Case cases[] = {
        {{1, 10, 10}, UP, u"", 10, false, u"10"},
        {{1, 10, 10}, TYPE, u"25", 10, false, u"25"},  // the typed text stays until the edit is left
        {{1, 10, 10}, TYPE, u"0", 1, true, u"0"},
        {{1, 10, 10}, TYPE, u"", 1, true, u""},
        {{5, 12, 5}, TYPE, u"12", 12, true, u"12"},  // the maximum is not rounded
        {{5, 12, 5}, TYPE, u"11", 10, true, u"11"},
        {{5, 12, 10}, UP, u"", 12, true, u"12"},
        {{5, 12, 10}, DOWN, u"", 5, true, u"5"},
        {{5, 12, 5}, DOWN, u"", 5, false, u"5"},
        {{7, 0xFFFFFFFF, 0xFFFFFFFB}, UP, u"", 0xFFFFFFFC, true, u"4294967292"},  // past the top: the largest step
        {{1, 10, 8}, SET_MAXIMUM, u"4", 4, false, u"4"},  // a lower maximum lowers it silently
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        // A fresh parent for each case hears the control's notices; destroying it at the end of
        // the loop takes the control along.
        const FrameId parent = FrameCreate(View(), 0, 901, QuantityParent, nullptr, nullptr);
        const FrameId quantity = FrameCreate(parent, 0, 0, VnQuantityProc, const_cast<VnQuantityParam*>(&c.param), nullptr);
        const FrameId edit = FrameGetChild(quantity, VN_QUANTITY_CHILD_EDIT);
        const FrameId spinner = FrameGetChild(quantity, VN_QUANTITY_CHILD_SPINNER);
        // Reset only after the control is created, so a notice sent during creation would not be
        // counted against the action.
        s_quantityNotices = 0;
        switch (c.action) {
            case TYPE: Enter(edit, c.typed); break;
            // These are the spinner's notification numbers: 8 steps the quantity up and 7 steps it
            // down.
            case UP: FrameNotifyParent(spinner, 8, nullptr, nullptr); break;
            case DOWN: FrameNotifyParent(spinner, 7, nullptr, nullptr); break;
            case SET_MAXIMUM:
                // The maximum sent is a fixed 4, matching the one row that uses this action. A row
                // with another maximum needs this line changed too.
                FrameSendMsg(quantity, VN_QUANTITY_MSG_SET_MAXIMUM, reinterpret_cast<void*>(uintptr_t{4}), nullptr);
                break;
        }
        uintptr_t value = 0;
        FrameSendMsg(quantity, VN_QUANTITY_MSG_GET_VALUE, nullptr, &value);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(s_quantityNotices, c.notified ? 1u : 0u);
        // The last quantity is not reset between cases, so it means something only when this case
        // sent a notice.
        if (c.notified) {
            EXPECT_EQ(s_lastQuantity, c.value);
        }
        EXPECT_EQ(EditText(edit), c.shown);
        FrameDestroy(parent);
    }
}

// ---- The material counts ---------------------------------------------------------------

TEST_F(VnFrameTest, MaterialStacksCountPerElementSmallestFirstEqualOnesInArrivalOrder) {
    // Materials 30 and 31 (5 each) and 32 (2) of element 3; 33 (1) of no element.
    Serve(Item(30, ITEM_TYPE_MATERIAL, 5) + ";" + Item(31, ITEM_TYPE_MATERIAL, 5) + ";" + Item(32, ITEM_TYPE_MATERIAL, 2) +
          ";" + Item(33, ITEM_TYPE_MATERIAL, 1) + ";words 317 7 30 51 0;words 317 7 31 51 1;words 317 7 32 51 3;"
          "words 317 7 33 52 0");
    // The item code carries the modifier from bit 20 up and the element from bit 8 up: 592 and 3
    // make 0x25000300. Item 33 is left without such a code, which causes the one error logged by
    // the build.
    constexpr uint32_t kElementModifier = 592, kElement = 3;
    for (uint32_t item : {30u, 31u, 32u})
        ItCliItemFind(item)->code = {kElementModifier << 20 | kElement << 8, ITEM_CODE_TERMINATOR};
    auto stacks = [] {
        std::vector<uint32_t> items;
        // The call that returns the last stack also turns the cursor negative. If it did so one
        // call later, an extra entry would show up in the lists compared below.
        int32_t cursor = 0;
        while (cursor >= 0)
            items.push_back(VnElementCacheIterate(kElement, &cursor));
        return items;
    };
    CLogCapture log;
    VnElementCacheBuild();
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);  // 33 has no element
    // The stacks of 5, 5 and 2 add up to 12. The smallest, 32, comes first, and the equal 30 and
    // 31 keep their order of arrival.
    EXPECT_EQ(VnElementCacheCount(kElement), 12u);
    EXPECT_EQ(stacks(), (Words{32, 30, 31}));
    // A cursor that has already ended yields 0 instead of starting over.
    int32_t end = -1;
    EXPECT_EQ(VnElementCacheIterate(kElement, &end), 0u);
    EXPECT_FALSE(VnElementCacheAdd(kStack));  // no material
    // A stack that shrinks moves in front; one that leaves frees its entry for the next.
    ItCliItemFind(31)->quantity = 1;
    // Changing the item does not touch the cache; the update does. It returns true when the count
    // differs from the cached one, so repeating it returns false.
    EXPECT_TRUE(VnElementCacheUpdate(31));
    EXPECT_FALSE(VnElementCacheUpdate(31));
    EXPECT_EQ(stacks(), (Words{31, 32, 30}));
    // Now 1, 2 and 5. Taking out item 30 below leaves 3.
    EXPECT_EQ(VnElementCacheCount(kElement), 8u);
    EXPECT_TRUE(VnElementCacheRemove(30));
    EXPECT_FALSE(VnElementCacheRemove(30));
    EXPECT_EQ(stacks(), (Words{31, 32}));
    EXPECT_EQ(VnElementCacheCount(kElement), 3u);
    // Adding the removed stack again sorts it in by its quantity of 5, behind 1 and 2.
    EXPECT_TRUE(VnElementCacheAdd(30));
    EXPECT_EQ(stacks(), (Words{31, 32, 30}));
    EXPECT_FATAL(VnElementCacheCount(ITEM_ELEMENTS), "element < arrsize(m_elementCache)");
    // Building while a table exists is fatal, so the cache has to be destroyed before it can be
    // built again.
    EXPECT_FATAL(VnElementCacheBuild(), "!s_elementTable");
    VnElementCacheDestroy();
    EXPECT_FALSE(VnElementCacheExists());
}

// ---- The guild pages -------------------------------------------------------------------

// Guild services 1, 2 and 3 offered, 2 owned; the player carries no gold.
class VnGuildServiceTest : public VnFrameTest {
protected:
    void SetUp() override {
        VnFrameTest::SetUp();
        Serve("words 319 7 0");
        // The last two numbers are bit sets indexed by service: 14 is binary 1110, offering 1, 2
        // and 3, and 4 is binary 100, marking 2 as owned.
        Talk("words 199 5 14 4");
        // Setup traffic and view calls are thrown away, so the tests see only what they cause
        // themselves.
        Sent();
        ViewCalls();
    }
    // Prices are read from the constant tables, so the tests hold whatever the prices are.
    static uint32_t Cost(uint32_t service) {
        uint32_t cost = 0, second = 0;
        ConstGuildGetServiceValue(service, &cost, &second);
        return cost;
    }
    void Gold(uint32_t gold) { Serve("words 319 7 " + std::to_string(gold)); }
    FrameId Accept() const { return Child(Page(0), VN_GUILD_SERVICE_CHILD_ACCEPT); }
    FrameId List() const { return CtlViewGetPage(Child(Page(0), VN_GUILD_SERVICE_CHILD_VIEW)); }
    // Rows are keyed by service number, not by position, and a service that is not offered has
    // none.
    FrameId Row(uint32_t service) const { return CtlFrameListGetItemFrameId(List(), static_cast<int32_t>(service)); }
    void Select(uint32_t service) const {
        FrameSendMsg(List(), CTL_FRAMELIST_MSG_SET_SELECTION, reinterpret_cast<void*>(uintptr_t{service}), nullptr);
    }
};

TEST_F(VnGuildServiceTest, AnOwnedServiceIsNeverBoughtAndMissingGoldIsNamed) {
    // Without a price above 0, the Cost(3) - 1 further down would wrap to a huge amount and the
    // test would prove nothing.
    ASSERT_GT(Cost(3), 0u);
    int32_t selected = -1;
    EXPECT_TRUE(CtlFrameListGetSelection(List(), &selected));
    EXPECT_EQ(selected, 1);  // the first one offered
    // Bit 0 is not set in the offered services, so there is no row for service 0.
    EXPECT_EQ(Row(0), 0u);
    Select(2);
    EXPECT_FALSE(Enabled(Accept()));
    // Text 984 wraps the service's own text. Those texts go up by two: 986 for service 1, 988 for
    // 2 and 990 for 3.
    EXPECT_EQ(Tip(Accept()), "[984|[988]]");
    EXPECT_TRUE(Shown(Child(Row(2), VN_GUILD_ROW_CHILD_OWNED)));
    EXPECT_FALSE(Shown(Child(Row(2), VN_GUILD_ROW_CHILD_GOLD)));
    Gold(Cost(3) - 1);
    Select(3);
    EXPECT_FALSE(Enabled(Accept()));
    EXPECT_EQ(Tip(Accept()).substr(0, 12), "[983|[990]|[");  // the service, then the amount missing
    Gold(Cost(3));
    // The gold record alone enables the button again; the service is not selected anew.
    EXPECT_TRUE(Enabled(Accept()));
    EXPECT_EQ(Tip(Accept()), "");
}

TEST_F(VnGuildServiceTest, APurchaseGoesOutOnceAndItsAnswerMarksTheServiceOwned) {
    Gold(Cost(1));
    Select(1);
    ASSERT_TRUE(Enabled(Accept()));
    Click(Accept());
    const std::vector<Words> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Message 52 begins with the price. Only the first four words are compared.
    EXPECT_EQ(Words(sent[0].begin(), sent[0].begin() + 4), (Words{52, Cost(1), 1, 0}));
    // The button stays off while the answer is outstanding, which keeps the same purchase from
    // going out twice.
    EXPECT_FALSE(Enabled(Accept()));
    // Answers for another service change nothing.
    Serve("words 203 6;words 197 8 3");
    // Record 203 reports success and 197 a refusal, each starting with the service answered. This
    // page waits for 5, so answers for 6 and 8 leave it locked.
    EXPECT_FALSE(Enabled(Accept()));
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{});
    Serve("words 203 5");
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"chat line 10 [1834|[986]]"}));
    EXPECT_TRUE(Shown(Child(Row(1), VN_GUILD_ROW_CHILD_OWNED)));
    EXPECT_FALSE(Enabled(Accept()));
    // The button is off for a new reason now: no answer is outstanding, but the service is owned.
    EXPECT_EQ(Tip(Accept()), "[984|[986]]");
    // A second answer with nothing outstanding is ignored.
    Serve("words 203 5;words 197 5 3");
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{});
    EXPECT_EQ(Child(Page(0), VN_GUILD_SERVICE_CHILD_ERROR), 0u);
}

TEST_F(VnGuildServiceTest, ARefusalShowsItsTextAndLeavesThePageUsable) {
    Gold(Cost(3));
    Select(3);
    Click(Accept());
    // Code 10 maps to text 1055. The gold and the selection are unchanged, so the same purchase
    // can be tried again right away.
    Serve("words 197 5 10");
    const FrameId error = Child(Page(0), VN_GUILD_SERVICE_CHILD_ERROR);
    ASSERT_NE(error, 0u);
    EXPECT_EQ(ErrorText(error), "[1055]");
    EXPECT_TRUE(Enabled(Accept()));
    // Drops the first request, so that the check after the next click sees the second one alone.
    Sent();
    Click(Accept());
    EXPECT_EQ(SentIds(), Words{52});
    // A second refusal replaces the first dialog.
    Serve("words 197 5 2");
    EXPECT_EQ(ErrorText(Child(Page(0), VN_GUILD_SERVICE_CHILD_ERROR)), "[1084]");
}

// Faction page of faction 0: the player in guild 3, whose faction 0 has 7000 points.
class VnGuildFactionTest : public VnFrameTest {
protected:
    void SetUp() override {
        VnFrameTest::SetUp();
        // The own name has a suffix in brackets, yet the confirmation below accepts "Ada Quill"
        // without it.
        CharCliSetOwnName(u"Ada Quill (Tester)");
        Serve("words 287 3;words 279 3;words 289 3 0 7000");
        Sent();
    }
    void Points(uint32_t points) {
        Serve("words 232 0 " + std::to_string(points));
    }
    // The faction page opens in the DLG_NPC_MERCHANT dialog, not in the vendor window the other
    // helpers default to.
    FrameId FactionPage() const { return Page(0, DLG_NPC_MERCHANT); }
    FrameId Accept() const { return Child(FactionPage(), VN_GUILD_FACTION_CHILD_ACCEPT); }
    FrameId Panel() const { return Child(FactionPage(), VN_GUILD_FACTION_CHILD_CONFIRM); }
};

TEST_F(VnGuildFactionTest, FiveThousandPointsAndTheTypedNameEnableTheContribution) {
    // One point short of the 5000 needed. The page is opened in this state and must then follow
    // the points without being opened again.
    Points(4999);
    Talk("words 200 6 0");
    ASSERT_NE(FactionPage(), 0u);
    // Only the leading text number is compared, here and below; what follows it is left open.
    EXPECT_EQ(Text(Child(FactionPage(), VN_GUILD_FACTION_CHILD_STATUS)).substr(0, 5), "[1016");
    EXPECT_FALSE(Shown(Panel()));
    EXPECT_FALSE(Shown(Accept()));
    Points(5000);
    EXPECT_EQ(Text(Child(FactionPage(), VN_GUILD_FACTION_CHILD_STATUS)).substr(0, 5), "[1011");
    ASSERT_TRUE(Shown(Panel()));
    EXPECT_FALSE(Enabled(Accept()));
    const FrameId edit = Child(Panel(), VN_FACTION_CONFIRM_CHILD_EDIT);
    Enter(edit, u"Ada Quilt");
    EXPECT_FALSE(Enabled(Accept()));
    Enter(edit, u"Ada Quill");
    EXPECT_TRUE(Enabled(Accept()));
    // Shortening a name that matched switches the button off again, so the name is checked on each
    // edit and not just once.
    Enter(edit, u"Ada Quil");
    EXPECT_FALSE(Enabled(Accept()));
    Enter(edit, u"Ada Quill");
    Click(Accept());
    EXPECT_EQ(Sent(), (std::vector<Words>{{53, 0, 0, 5000}}));
    EXPECT_FALSE(Enabled(Accept()));
    // While the answer is outstanding the whole confirmation panel is locked, not just the button.
    EXPECT_FALSE(Enabled(Panel()));
    Serve("words 203 6");
    // The success answer releases the page. No record has lowered the 5000 points, so another
    // contribution is possible at once.
    EXPECT_TRUE(Enabled(Accept()));
}

TEST_F(VnGuildFactionTest, TheStatusSaysWhatIsMissing) {
    struct Case {
        std::string seed;
        const char* status;
    };
    // Each seed breaks one condition of the state restored before it. Too few points has two
    // texts: 2499 gives 1014 here, while 4999 gave 1016 in the test above.
    const Case cases[] = {
        {"words 232 0 6000 0 7000", "[1013"},    // the other faction leads
        {"words 232 0 2499", "[1014"},           // few points
        {"words 289 3 1 7000", "[1015"},         // the alliance serves the other faction
        {"words 280", "[1017"},                  // no guild
    };
    Talk("words 200 6 0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        // Puts guild, alliance and points back first, because a seed changes the same open page
        // and would otherwise carry over into the next case. The last number is the other
        // faction's points, 1 against 6000.
        Serve("words 287 3;words 279 3;words 289 3 0 7000;words 232 0 6000 0 1");
        Serve(c.seed);
        EXPECT_EQ(Text(Child(FactionPage(), VN_GUILD_FACTION_CHILD_STATUS)).substr(0, 5), c.status);
        EXPECT_FALSE(Shown(Accept()));
    }
}

// Founding costs 1000; the player carries 5000 and has no guild.
class VnGuildRegisterTest : public VnFrameTest {
protected:
    void SetUp() override {
        VnFrameTest::SetUp();
        Serve("words 319 7 5000");
        Talk("words 194 8 1000");
        Sent();
    }
    FrameId Accept() const { return Child(Page(0), VN_GUILD_REGISTER_CHILD_ACCEPT); }
    FrameId Panel() const { return CtlViewGetPage(Child(Page(0), VN_GUILD_REGISTER_CHILD_FORM)); }
    // The creator is the child code of the name or the tag field; each wraps an edit of its own.
    void Type(int32_t creator, const std::u16string& text) const {
        Enter(FrameGetChild(FrameGetChild(Panel(), creator), NAME_CREATOR_CHILD_EDIT), text);
    }
};

TEST_F(VnGuildRegisterTest, AValidNameAndTagFoundTheGuildAndATakenNameIsNamedBack) {
    EXPECT_FALSE(Enabled(Accept()));
    Type(VN_GUILD_NAME_CHILD_NAME, u"Quiet Lanterns");
    Type(VN_GUILD_NAME_CHILD_TAG, u"Lamp");
    ASSERT_TRUE(Enabled(Accept()));
    Click(Accept());
    // The price, the name in 32 characters and the tag in 6, two characters a word.
    auto packed = [](const std::u16string& text, size_t chars) {
        // Resizing fills the rest with zero units, as the record's fixed-size fields need.
        std::u16string padded = text;
        padded.resize(chars);
        Words words;
        // Takes two units per step, low one first, so chars must be even. "Lamp" in 6 characters
        // becomes 0x0061004C, 0x0070006D and 0.
        for (size_t i = 0; i < chars; i += 2)
            words.push_back(uint32_t{padded[i]} | uint32_t{padded[i + 1]} << 16);
        return words;
    };
    // The message is 21 words long: its number, the price, 16 words of name and 3 of tag.
    Words expected{54, 1000};
    for (const Words& part : {packed(u"Quiet Lanterns", 32), packed(u"Lamp", 6)})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(Sent(), std::vector<Words>{expected});
    EXPECT_FALSE(Enabled(Accept()));
    Serve("words 197 8 14");
    const FrameId error = Child(Page(0), VN_GUILD_REGISTER_CHILD_ERROR);
    ASSERT_NE(error, 0u);
    // The refused name is passed along as an argument of text 1034, so the player sees which one
    // was taken.
    EXPECT_EQ(ErrorText(error), "[1034|Quiet Lanterns]");
    EXPECT_TRUE(Enabled(Accept()));
    // The refusal above already settled the request. Were this answer taken, code 2 would show
    // text 1033 for a guild registration.
    Serve("words 197 8 2");  // nothing outstanding: the dialog stays as it is
    EXPECT_EQ(ErrorText(Child(Page(0), VN_GUILD_REGISTER_CHILD_ERROR)), "[1034|Quiet Lanterns]");
}

TEST_F(VnGuildRegisterTest, LeavingTheGuildTurnsTheNoticeIntoTheForm) {
    Serve("words 287 3;words 279 3");
    // The conversation is held again because the page from SetUp was opened while the player had
    // no guild.
    Talk("words 194 8 1000");
    EXPECT_NE(Child(Page(0), VN_GUILD_REGISTER_CHILD_GUILD_TEXT), 0u);
    EXPECT_EQ(Accept(), 0u);
    // Leaving the guild rebuilds the open page in place: the notice goes and the form with its
    // button appears without a new conversation.
    Serve("words 280");
    EXPECT_EQ(Child(Page(0), VN_GUILD_REGISTER_CHILD_GUILD_TEXT), 0u);
    EXPECT_NE(Accept(), 0u);
    EXPECT_NE(Panel(), 0u);
}

}  // namespace

}  // namespace VnFrameTest_cpp
