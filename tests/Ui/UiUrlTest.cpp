// Web links through the root: the two warning preferences, the confirmation dialog and its
// answers, the replaced dialog, the window minimised in full screen, and refused addresses.
#include "UiGameFake.h"

#include <string>
#include <vector>

#include "Base/Services/Url.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Pref/PrIds.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Ui/UiRoot.h"
#include "Ui/UiUrl.h"

namespace UiUrlTest_cpp {

namespace {

using UiUrlLines = std::vector<std::string>;

// The opener, the window operations and the hearer all write here, so one comparison checks both
// what happened and in which order. It outlives a test, hence the clearing in SetUp.
UiUrlLines g_uiUrlJournal;

// Stands in for the real opener: it records the address, reports success and launches nothing.
bool Opener(const char* url) {
    g_uiUrlJournal.push_back(std::string("open ") + url);
    return true;
}
const UiUrlOps kFullScreen = {[] { return true; }, [] { g_uiUrlJournal.push_back("minimise"); }};
// The windowed table journals a minimise too, so one that should not happen would show up as an
// extra line.
const UiUrlOps kWindowed = {[] { return false; }, [] { g_uiUrlJournal.push_back("minimise"); }};

// Listens for the two broadcasts a link can end in and records which came, with the address that
// arrives as a narrow string in data.
uintptr_t Hearer(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_URL_OPENED);
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_URL_DECLINED);
    } else if (hdr->msgId == UI_MSG_URL_OPENED || hdr->msgId == UI_MSG_URL_DECLINED) {
        g_uiUrlJournal.push_back((hdr->msgId == UI_MSG_URL_OPENED ? "opened " : "declined ") +
                            std::string(static_cast<const char*>(data)));
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class UiUrlTest : public UiShellTest {
protected:
    void SetUp() override {
        UiShellTest::SetUp();
        g_uiUrlJournal.clear();
        UrlSetOpener(Opener);
        UiUrlSetOps(&kWindowed);
        m_hearer = Make(Hearer, nullptr, 0, {0, 0}, {1, 1});
        m_root = Make(UiRootProc, nullptr, 0, {0, 0}, {640, 480});
        Warn(1, 1);
        // Discards the calls journalled while the frames were made, so a test starts from an empty
        // record.
        UiGameFakeTake();
    }
    // The frames go first, while the test's opener and operations are still installed; only then
    // are both reset.
    void TearDown() override {
        FrameDestroy(m_root);
        FrameDestroy(m_hearer);
        UiUrlSetOps(nullptr);
        UrlSetOpener(nullptr);
        UiShellTest::TearDown();
    }
    static void Warn(uint32_t generic, uint32_t wiki) {
        g_gameWorld.flags[PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC] = generic;
        g_gameWorld.flags[PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI] = wiki;
    }
    static uint32_t Warns(uint32_t pref) { return g_gameWorld.flags[pref]; }
    // Yields 0 while no confirmation is open, which is how the tests tell that a link was not
    // asked about.
    FrameId Dialog() const { return FrameGetChild(m_root, UI_ROOT_CHILD_URL_DIALOG); }
    // The player answers the open dialog, ticking "do not ask again" or not.
    void Answer(uint32_t notifyId, bool dontAsk = false) {
        const FrameId dialog = Dialog();
        ASSERT_NE(dialog, 0u);
        // The tick is set before the answer is notified, so that it is already in place when the
        // answer is handled.
        FrameSendMsg(dialog, DLG_MSG_MSG_SET_CHECKED, reinterpret_cast<void*>(uintptr_t{dontAsk}), nullptr);
        FrameNotifyParent(dialog, notifyId, nullptr, nullptr);
        // The test closes the dialog itself after the notification; a later check for Dialog()
        // being 0 relies on that.
        FrameDestroy(dialog);
    }

    FrameId m_root = 0;
    FrameId m_hearer = 0;
};

}  // namespace

TEST_F(UiUrlTest, WithBothWarningsClearALinkOpensAtOnce) {
    Warn(0, 0);
    for (const char* url : {"https://example.test/a", "https://wiki.example.test/b"}) {
        UiOpenUrlString(url);
        EXPECT_EQ(Dialog(), 0u);
        EXPECT_EQ(g_uiUrlJournal, (UiUrlLines{std::string("open ") + url, std::string("opened ") + url}));
        g_uiUrlJournal.clear();
    }
}

TEST_F(UiUrlTest, WikiAndGenericLinksAskSeparately) {
    EXPECT_TRUE(UiIsWikiUrl("https://wiki.example.test/Main_Page"));
    // The word in the path does not count: only the first address, with wiki in its host name, is
    // a wiki link.
    EXPECT_FALSE(UiIsWikiUrl("https://example.test/wiki"));
    UiOpenUrlString("https://wiki.example.test/x");
    EXPECT_NE(Dialog(), 0u);
    EXPECT_TRUE(g_uiUrlJournal.empty());
    Answer(DLG_MSG_NOTIFY_OK, true);
    EXPECT_EQ(g_uiUrlJournal, (UiUrlLines{"open https://wiki.example.test/x", "opened https://wiki.example.test/x"}));
    // Accepting with the tick clears the preference of the asked kind alone; the generic one keeps
    // its 1 from SetUp.
    EXPECT_EQ(Warns(PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI), 0u);
    EXPECT_EQ(Warns(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC), 1u);
    g_uiUrlJournal.clear();
    // The other kind still asks; declining opens nothing; accepting unticked keeps asking.
    UiOpenUrlString("https://example.test/y");
    Answer(DLG_MSG_NOTIFY_CANCEL);
    EXPECT_EQ(g_uiUrlJournal, UiUrlLines{"declined https://example.test/y"});
    g_uiUrlJournal.clear();
    UiOpenUrlString("https://example.test/y");
    Answer(DLG_MSG_NOTIFY_OK);
    EXPECT_EQ(Warns(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC), 1u);
    UiOpenUrlString("https://wiki.example.test/z");
    // No dialog this time, because the ticked answer to the first wiki link cleared that
    // preference.
    EXPECT_EQ(Dialog(), 0u);
}

TEST_F(UiUrlTest, ASecondLinkReplacesTheDialog) {
    UiOpenUrlString("https://example.test/first");
    // Kept so that the test can see this very frame disappear, not merely that some dialog is
    // open.
    const FrameId first = Dialog();
    UiOpenUrlWide(u"https://example.test/second");
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_NE(Dialog(), 0u);
    Answer(DLG_MSG_NOTIFY_OK);
    // The first address leaves no line at all: being replaced counts neither as opened nor as
    // declined.
    EXPECT_EQ(g_uiUrlJournal, (UiUrlLines{"open https://example.test/second", "opened https://example.test/second"}));
}

TEST_F(UiUrlTest, FullScreenMinimisesFirstAndOnlyWebAddressesOpen) {
    Warn(0, 0);
    UiUrlSetOps(&kFullScreen);
    UiOpenUrlString("https://example.test/");
    // The minimise has to come before the opening, which the shared journal proves by its order.
    EXPECT_EQ(g_uiUrlJournal, (UiUrlLines{"minimise", "open https://example.test/", "opened https://example.test/"}));
    g_uiUrlJournal.clear();
    UiUrlSetOps(&kWindowed);
    CLogCapture log;
    UiOpenUrlString("file:///etc/passwd");
    // There is no "open" line, so the refusal comes before the opener is called, while the opened
    // broadcast still goes out.
    EXPECT_EQ(g_uiUrlJournal, UiUrlLines{"opened file:///etc/passwd"});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), UiUrlLines{"Refusing to open a non-web address"});
}

TEST_F(UiUrlTest, LinkIdsAndEmptyAddressesAreChecked) {
    // Without the sites' roots a link id builds no address: logged, nothing opens.
    CLogCapture log;
    UiOpenUrlId(26);
    EXPECT_EQ(log.Take(LOG_TYPE_DEBUG), UiUrlLines{"No web address is set for url 26"});
    EXPECT_TRUE(g_uiUrlJournal.empty());
    // Both ends of the id range are checked: the reserved none value and the count, which is the
    // first id past the last.
    EXPECT_FATAL(UiOpenUrlId(URL_ID_NONE), "urlId != URL_ID_NONE");
    EXPECT_FATAL(UiOpenUrlId(URL_ID_COUNT), "urlId < URL_IDS");
    EXPECT_FATAL(UiOpenUrlString(""), "url[0]");
    EXPECT_FATAL(UiOpenUrlWide(nullptr), "url");
}

}  // namespace UiUrlTest_cpp
