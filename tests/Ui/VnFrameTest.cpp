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
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "GmItemTest.h"
#include "Support/LogCapture.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnGuildAddService.h"
#include "Ui/Game/Vendor/VnGuildAdjustFaction.h"
#include "Ui/Game/Vendor/VnGuildRegister.h"
#include "Ui/Game/Vendor/VnQuantity.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiNameCreator.h"

namespace {

using Words = std::vector<uint32_t>;

constexpr uint32_t kMerchant = 33;

// The pages that heard the tab change, by frame.
std::vector<FrameId> s_pageChanges;
uintptr_t PageProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == VN_PAGE_MSG_PAGE_CHANGED)
        s_pageChanges.push_back(hdr->frameId);
    return FrameCallBaseProc(hdr, data, result);
}

class VnFrameTest : public GmItemTest {
protected:
    void SetUp() override {
        GmItemTest::SetUp();
        s_pageChanges.clear();
    }

    // The merchant names itself (195), then its closings follow.
    void Talk(const std::string& closings) { Serve("words 195 " + std::to_string(kMerchant) + ";" + closings); }
    FrameId Window(uint32_t dialog = DLG_VENDOR) const { return DialogGetFrame(View(), dialog); }
    FrameId Pages(uint32_t dialog = DLG_VENDOR) const {
        return Window(dialog) ? FrameGetChild(Window(dialog), VN_FRAME_CHILD_PAGE) : 0;
    }
    FrameId Page(int32_t code, uint32_t dialog = DLG_VENDOR) const {
        uintptr_t page = 0;
        if (Pages(dialog))
            FrameSendMsg(Pages(dialog), CTL_PAGE_MSG_GET_PAGE_FRAME, reinterpret_cast<void*>(intptr_t{code}), &page);
        return static_cast<FrameId>(page);
    }
    static FrameId Child(FrameId frame, int32_t code) { return frame ? FrameGetChild(frame, code) : 0; }
    static void Click(FrameId button) { FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr); }
    static bool Enabled(FrameId frame) { return frame && FrameIsEnabled(frame); }
    static bool Shown(FrameId frame) { return frame && FrameIsShown(frame); }
    static std::string Text(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
    }
    // The tooltip the frame shows when the mouse comes over it ("" without one).
    static std::string Tip(FrameId frame) {
        if (!FrameHasTip(frame))
            return "";
        FrameTipSetActive(FrameFromId(frame));
        const Frame* tip = FrTipGetFrame();
        const std::string text = tip ? Text(FrameGetChild(tip->msg.m_id, UI_TIP_CHILD_TEXT)) : "";
        FrameTipSetActive(nullptr);
        return text;
    }
    // The text of the error dialog that is the frame's child.
    static std::string ErrorText(FrameId dialog) {
        return dialog ? Text(FrameGetChild(FrameGetChild(dialog, 0), DLG_MSG_CHILD_BODY)) : "";
    }
};

// ---- The window ----------------------------------------------------------------------

TEST_F(VnFrameTest, EachServiceBecomesATabAndEveryPageHearsATabChange) {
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
    FrameSendMsg(Pages(), CTL_PAGE_MSG_SELECT_PAGE, reinterpret_cast<void*>(intptr_t{1}), nullptr);
    EXPECT_EQ(s_pageChanges, (std::vector<FrameId>{first, second}));  // the hidden one too
    // A new conversation replaces the window instead of adding to it.
    Talk("words 194 4 70");
    EXPECT_FALSE(FrameIsValid(window) && !FrameIsDestroying(window));
    EXPECT_NE(Page(0), 0u);
    EXPECT_EQ(Page(1), 0u);
    // Any page's way out closes the whole window.
    const FrameId replaced = Window();
    FrameNotifyParent(Page(0), VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(replaced) && !FrameIsDestroying(replaced));
}

TEST_F(VnFrameTest, AServiceWithoutAPageGetsNoTab) {
    const FrameId window = FrameCreate(View(), 0, 900, VendorProc, nullptr, nullptr);
    CLogCapture log;
    for (uint32_t service : {7u, CHAR_TRANSACTIONS, 0xFFFFFFFFu}) {
        CharUiServiceHead record{service, kMerchant, 0, 1};
        FrameSendMsg(window, VN_FRAME_MSG_ADD_SERVICE, &record, nullptr);
    }
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 3u);
    uintptr_t page = 0;
    FrameSendMsg(FrameGetChild(window, VN_FRAME_CHILD_PAGE), CTL_PAGE_MSG_GET_PAGE_FRAME, nullptr, &page);
    EXPECT_EQ(page, 0u);
    FrameDestroy(window);
}

TEST(VnTransactionErrorTextTest, EveryCodeHasItsText) {
    const uint32_t texts[] = {1084, 58771, 1084, 1083, 1084, 1085, 1086, 1088, 1089, 1087, 1055,
                              1064, 1035, 1084, 1034, 1091, 1084, 1090, 1092, 1093, 1084};
    for (uint32_t code = 0; code < std::size(texts); ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(VnTransactionErrorText(CHAR_TRANSACTION_BUY, code), texts[code]);
    }
    EXPECT_EQ(VnTransactionErrorText(CHAR_TRANSACTION_BUY, 0xFFFFFFFF), 1084u);
    // Code 2 depends on the service.
    EXPECT_EQ(VnTransactionErrorText(CHAR_TRANSACTION_ACCOUNT_NAME, 2), 58770u);
    EXPECT_EQ(VnTransactionErrorText(CHAR_TRANSACTION_GUILD_REGISTER, 2), 1033u);
    EXPECT_EQ(VnTransactionErrorText(CHAR_TRANSACTION_GUILD_REGISTER, 14), 1034u);
}

// ---- The quantity control --------------------------------------------------------------

uint32_t s_quantityNotices, s_lastQuantity;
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

TEST_F(VnFrameTest, TheQuantityStaysAMultipleOfItsStepUpToItsMaximum) {
    enum Action { TYPE, UP, DOWN, SET_MAXIMUM };
    struct Case {
        VnQuantityParam param;
        Action action;
        std::u16string typed;  // or the maximum
        uint32_t value;
        bool notified;
        std::u16string shown;
    };
    const Case cases[] = {
        {{1, 10, 10}, UP, u"", 10, false, u"10"},
        {{1, 10, 10}, TYPE, u"25", 10, false, u"25"},  // the typed text stays until the edit is left
        {{1, 10, 10}, TYPE, u"0", 1, true, u"0"},
        {{1, 10, 10}, TYPE, u"x", 1, true, u"x"},
        {{5, 12, 5}, TYPE, u"12", 12, true, u"12"},  // the maximum is not rounded
        {{5, 12, 5}, TYPE, u"11", 10, true, u"11"},
        {{5, 12, 10}, UP, u"", 12, true, u"12"},
        {{5, 12, 10}, DOWN, u"", 5, true, u"5"},
        {{5, 12, 5}, DOWN, u"", 5, false, u"5"},
        {{7, 0xFFFFFFFF, 0xFFFFFFFB}, UP, u"", 0xFFFFFFFB, false, u"4294967291"},  // past the top: the largest step
        {{1, 10, 8}, SET_MAXIMUM, u"4", 4, false, u"4"},  // a lower maximum lowers it silently
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        const FrameId parent = FrameCreate(View(), 0, 901, QuantityParent, nullptr, nullptr);
        const FrameId quantity = FrameCreate(parent, 0, 0, VnQuantityProc, const_cast<VnQuantityParam*>(&c.param), nullptr);
        const FrameId edit = FrameGetChild(quantity, VN_QUANTITY_CHILD_EDIT);
        const FrameId spinner = FrameGetChild(quantity, VN_QUANTITY_CHILD_SPINNER);
        s_quantityNotices = 0;
        switch (c.action) {
            case TYPE: Enter(edit, c.typed); break;
            case UP: FrameNotifyParent(spinner, 8, nullptr, nullptr); break;
            case DOWN: FrameNotifyParent(spinner, 7, nullptr, nullptr); break;
            case SET_MAXIMUM:
                FrameSendMsg(quantity, VN_QUANTITY_MSG_SET_MAXIMUM, reinterpret_cast<void*>(uintptr_t{4}), nullptr);
                break;
        }
        uintptr_t value = 0;
        FrameSendMsg(quantity, VN_QUANTITY_MSG_GET_VALUE, nullptr, &value);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(s_quantityNotices, c.notified ? 1u : 0u);
        if (c.notified)
            EXPECT_EQ(s_lastQuantity, c.value);
        EXPECT_EQ(EditText(edit), c.shown);
        FrameDestroy(parent);
    }
}

// ---- The guild pages -------------------------------------------------------------------

// Guild services 1, 2 and 3 offered, 2 owned; the player carries 20000 gold.
class VnGuildServiceTest : public VnFrameTest {
protected:
    void SetUp() override {
        VnFrameTest::SetUp();
        Serve("words 319 7 20000");
        Talk("words 199 5 14 4");
        Sent();
        ViewCalls();
    }
    FrameId Accept() const { return Child(Page(0), VN_GUILD_SERVICE_CHILD_ACCEPT); }
    FrameId List() const { return CtlViewGetPage(Child(Page(0), VN_GUILD_SERVICE_CHILD_VIEW)); }
    void Select(uint32_t service) const {
        FrameSendMsg(List(), CTL_FRAMELIST_MSG_SET_SELECTION, reinterpret_cast<void*>(uintptr_t{service}), nullptr);
    }
};

TEST_F(VnGuildServiceTest, AnOwnedServiceIsNeverBoughtAndMissingGoldIsNamed) {
    EXPECT_FALSE(Enabled(Accept()));  // nothing chosen
    EXPECT_EQ(Tip(Accept()), "");
    Select(2);
    EXPECT_FALSE(Enabled(Accept()));
    EXPECT_EQ(Tip(Accept()), "[984|c1[988]]");
    EXPECT_TRUE(Shown(Child(CtlFrameListGetItemFrameId(List(), 2), VN_GUILD_ROW_CHILD_OWNED)));
    // Service 3 costs 50000: 30000 are missing until the gold arrives.
    Select(3);
    EXPECT_FALSE(Enabled(Accept()));
    EXPECT_NE(Tip(Accept()).find("[983|c1[990]"), std::string::npos);
    Serve("words 319 7 60000");
    EXPECT_TRUE(Enabled(Accept()));
    EXPECT_EQ(Tip(Accept()), "");
}

TEST_F(VnGuildServiceTest, APurchaseGoesOutOnceAndItsAnswerMarksTheServiceOwned) {
    Select(1);
    ASSERT_TRUE(Enabled(Accept()));
    Click(Accept());
    EXPECT_EQ(Sent(), (std::vector<Words>{{52, 1, 10000, 0}}));
    EXPECT_FALSE(Enabled(Accept()));
    // Answers for another service change nothing.
    Serve("words 203 6;words 197 8 3");
    EXPECT_FALSE(Enabled(Accept()));
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{});
    Serve("words 203 5");
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"chat line 10 [1834|c1[986]]"}));
    EXPECT_TRUE(Shown(Child(CtlFrameListGetItemFrameId(List(), 1), VN_GUILD_ROW_CHILD_OWNED)));
    EXPECT_FALSE(Enabled(Accept()));
    EXPECT_EQ(Tip(Accept()), "[984|c1[986]]");
    // A second answer with nothing outstanding is ignored.
    Serve("words 203 5;words 197 5 3");
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{});
    EXPECT_EQ(Child(Page(0), VN_GUILD_SERVICE_CHILD_ERROR), 0u);
}

TEST_F(VnGuildServiceTest, ARefusalShowsItsTextAndLeavesThePageUsable) {
    Select(3);
    Serve("words 319 7 60000");
    Click(Accept());
    Serve("words 197 5 10");
    const FrameId error = Child(Page(0), VN_GUILD_SERVICE_CHILD_ERROR);
    ASSERT_NE(error, 0u);
    EXPECT_EQ(ErrorText(error), "[1055]");
    EXPECT_TRUE(Enabled(Accept()));
    Sent();
    Click(Accept());
    EXPECT_EQ(SentIds(), Words{52});
}

// Faction page of faction 0: the player in guild 3, whose faction 0 has 7000 points.
class VnGuildFactionTest : public VnFrameTest {
protected:
    void SetUp() override {
        VnFrameTest::SetUp();
        CharCliSetOwnName(u"Ada Quill (Tester)");
        Serve("words 287 3;words 279 3;words 289 3 0 7000");
        Sent();
    }
    void Points(uint32_t points) {
        Serve("words 232 0 " + std::to_string(points));
    }
    FrameId FactionPage() const { return Page(0, DLG_NPC_MERCHANT); }
    FrameId Accept() const { return Child(FactionPage(), VN_GUILD_FACTION_CHILD_ACCEPT); }
    FrameId Panel() const { return Child(FactionPage(), VN_GUILD_FACTION_CHILD_CONFIRM); }
};

TEST_F(VnGuildFactionTest, FiveThousandPointsAndTheTypedNameEnableTheContribution) {
    Points(4999);
    Talk("words 200 6 0");
    ASSERT_NE(FactionPage(), 0u);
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
    Enter(edit, u"Ada Quil");
    EXPECT_FALSE(Enabled(Accept()));
    Enter(edit, u"Ada Quill");
    Click(Accept());
    EXPECT_EQ(Sent(), (std::vector<Words>{{53, 0, 0, 5000}}));
    EXPECT_FALSE(Enabled(Accept()));
    EXPECT_FALSE(Enabled(Panel()));
    Serve("words 203 6");
    EXPECT_TRUE(Enabled(Accept()));
}

TEST_F(VnGuildFactionTest, TheStatusSaysWhatIsMissing) {
    struct Case {
        std::string seed;
        const char* status;
    };
    const Case cases[] = {
        {"words 232 0 100 0 6000", "[1013"},     // the other faction leads
        {"words 232 0 2499", "[1014"},           // few points
        {"words 289 3 1 7000", "[1015"},         // the alliance serves the other faction
        {"words 280", "[1017"},                  // no guild
    };
    Talk("words 200 6 0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        Serve("words 287 3;words 279 3;words 289 3 0 7000;words 232 0 6000 0 0");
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
    void Type(int32_t creator, const std::u16string& text) const {
        Enter(FrameGetChild(FrameGetChild(Panel(), creator), NAME_CREATOR_CHILD_EDIT), text);
    }
};

TEST_F(VnGuildRegisterTest, AValidNameAndTagFoundTheGuildAndATakenNameIsNamedBack) {
    EXPECT_FALSE(Enabled(Accept()));
    Type(VN_GUILD_NAME_CHILD_NAME, u"The Long Quiet Company Of Lanterns");
    Type(VN_GUILD_NAME_CHILD_TAG, u"Lamps");
    ASSERT_TRUE(Enabled(Accept()));
    Click(Accept());
    const std::vector<std::vector<uint32_t>> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 54u);
    EXPECT_EQ(sent[0][1], 1000u);
    EXPECT_FALSE(Enabled(Accept()));
    Serve("words 197 8 14");
    const FrameId error = Child(Page(0), VN_GUILD_REGISTER_CHILD_ERROR);
    ASSERT_NE(error, 0u);
    EXPECT_NE(ErrorText(error).find("[1034|"), std::string::npos);
    EXPECT_NE(ErrorText(error).find("Lantern"), std::string::npos);
    EXPECT_TRUE(Enabled(Accept()));
    Serve("words 197 8 2");
    EXPECT_EQ(ErrorText(Child(Page(0), VN_GUILD_REGISTER_CHILD_ERROR)), "");  // nothing was outstanding
}

TEST_F(VnGuildRegisterTest, LeavingTheGuildTurnsTheNoticeIntoTheForm) {
    Serve("words 287 3;words 279 3");
    Talk("words 194 8 1000");
    EXPECT_NE(Child(Page(0), VN_GUILD_REGISTER_CHILD_GUILD_TEXT), 0u);
    EXPECT_EQ(Accept(), 0u);
    Serve("words 280");
    EXPECT_EQ(Child(Page(0), VN_GUILD_REGISTER_CHILD_GUILD_TEXT), 0u);
    EXPECT_NE(Accept(), 0u);
    EXPECT_NE(Panel(), 0u);
}

}  // namespace
