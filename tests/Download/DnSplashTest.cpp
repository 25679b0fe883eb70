// The start-up windows on the private X server: size, status pacing, texts, golden
// pixels of the splash and its failure panel, and the splash flow end to end against
// the loopback file server.
// gtest before Xlib: Xlib's macros clash with gtest's names.
#include <gtest/gtest.h>

#include "Download/DnSplash.h"

#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Rtl/Crc.h"
#include "Const/ConstApi.h"
#include "Download/DnApi.h"
#include "Download/DnArchive.h"
#include "Download/DnTrack.h"
#include "DnTestSupport.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"
#include "Support/XUser.h"

namespace DnSplashTest_cpp {

namespace {

TEST(DnSplashShiftTest, TheSplashIsHalfSizeWhenTheScreenCannotShowItWhole) {
    struct Case {
        int32_t width, height;
        float dpi;
        uint32_t shift;
    };
    const Case cases[] = {
        {1366, 768, 96, 1}, {1920, 1080, 96, 0}, {1280, 800, 96, 0}, {1280, 799, 96, 1},
        {1279, 1024, 96, 1}, {1920, 1200, 144, 0}, {1919, 1200, 144, 1}, {1920, 1199, 144, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DnSplashGetShift(c.width, c.height, c.dpi), c.shift) << c.width << "x" << c.height << "@" << c.dpi;
}

// The window's pixels as the X server shows them.
uint32_t ScreenHash(OsWindowHandle window, uint32_t* width, uint32_t* height) {
    int x, y;
    TestXGeometry(static_cast<Window>(window), &x, &y, width, height);
    XImage* image = XGetImage(TestXDisplay(), static_cast<Window>(window), 0, 0, *width, *height, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    // The server's 24-bit pixels sit in 32-bit words; the padding byte is not compared.
    EXPECT_EQ(image->bits_per_pixel, 32);
    std::string rgb;
    rgb.reserve(static_cast<size_t>(*width) * *height * 3);
    for (uint32_t row = 0; row < *height; ++row) {
        const char* line = image->data + static_cast<size_t>(row) * image->bytes_per_line;
        for (uint32_t col = 0; col < *width; ++col)
            rgb.append(line + col * 4, 3);
    }
    XDestroyImage(image);
    return CrcCompute(0, rgb.data(), rgb.size());
}

class DnSplashTest : public DnServerTest {
protected:
    static void SetUpTestSuite() { s_x = TestStartXServer(); }
    void SetUp() override {
        DnServerTest::SetUp();
        if (!s_x)
            GTEST_SKIP() << "no X server";
        TestXSetDpi(0);
    }
    void TearDown() override {
        DnSplashDestroy(window_);
        DnServerTest::TearDown();
    }
    // One update; the window pumps its messages once.
    uint32_t Update(uint32_t state, const FcProgress& progress) { return window_->Update(state, progress); }
    std::string Text(uint32_t id) const { return window_->FindById(id)->Text(); }
    // Golden hashes are printed instead of checked with KS_REGEN_GOLDEN set.
    static void ExpectGolden(const char* name, uint32_t hash, uint32_t golden) {
        if (getenv("KS_REGEN_GOLDEN"))
            printf("golden %s 0x%08X\n", name, hash);
        else
            EXPECT_EQ(hash, golden) << name;
    }

    static bool s_x;
    CDnStartWindow* window_ = nullptr;
    char16_t folder_[MAX_PATH] = u"";
};
bool DnSplashTest::s_x;

TEST_F(DnSplashTest, TheStatusFollowsThePhaseAtMostEvery200MsAndCountsFilesLeft) {
    window_ = DnSplashCreate(false, folder_);
    ASSERT_TRUE(window_);
    FcProgress p{};
    ITrackStartForTest(false, false, p);  // counted from nothing
    ASSERT_TRUE(Update(FILECLI_STATE_CONNECTING, p));  // builds the page
    EXPECT_EQ(Text(3), ConstTxtEmbGet(14));
    g_now += 1000;
    p = {0, 0, 0, 0, 0, 1, 0, 1};  // connected, the file table not loaded yet: nothing to count
    Update(FILECLI_STATE_CONNECTED, p);
    EXPECT_EQ(Text(3), ConstTxtEmbGet(14));
    EXPECT_EQ(Text(4), "");
    g_now += 1000;
    p = {0, 0, 2, 0, 2, 3, 5000, 0};  // downloading the third of three
    Update(FILECLI_STATE_CONNECTED, p);
    EXPECT_EQ(Text(3).rfind("Downloading 4KB (", 0), 0u) << Text(3);
    EXPECT_EQ(Text(4), "1 file remaining");
    g_now += 100;
    p.totalBytes = 2048000;
    p.totalFileCount = 7;
    Update(FILECLI_STATE_CONNECTED, p);
    EXPECT_EQ(Text(4), "1 file remaining");  // too soon
    g_now += 100;
    Update(FILECLI_STATE_CONNECTED, p);
    EXPECT_EQ(Text(3).rfind("Downloading 2.0MB (", 0), 0u) << Text(3);
    EXPECT_EQ(Text(4), "5 files remaining");
    p.downloadIndex = p.bloatIndex = 7;  // all in: 100 % shows at once
    g_now += 1;
    Update(FILECLI_STATE_DONE, p);
    EXPECT_EQ(Text(3), ConstTxtEmbGet(20));
    EXPECT_EQ(window_->FindById(2)->Value(), 100u);
}

TEST_F(DnSplashTest, TheSplashAndItsFailurePanelDrawTheirGoldenPixels) {
    window_ = DnSplashCreate(false, folder_);
    ASSERT_TRUE(window_);
    const FcProgress p{};
    Update(FILECLI_STATE_CONNECTING, p);
    OsDialogRedraw(window_);
    uint32_t width = 0, height = 0;
    const uint32_t splash = ScreenHash(OsDialogGetWindow(window_), &width, &height);
    EXPECT_EQ(width, 1280u);  // the 1280 x 1024 test screen shows it whole
    EXPECT_EQ(height, 800u);
    ExpectGolden("splash", splash, 0x00A5CF0A);
    g_now += 1000;
    EXPECT_TRUE(Update(FILECLI_STATE_CONNECT_FAILURE, p));
    ASSERT_TRUE(window_->FindById(6));
    OsDialogRedraw(window_);
    ExpectGolden("failure", ScreenHash(OsDialogGetWindow(window_), &width, &height), 0xB87F48E4);
    EXPECT_EQ(Text(3), ConstTxtEmbGet(21));
    // OK ends the window's run.
    window_->Command(6);
    EXPECT_EQ(Update(FILECLI_STATE_CONNECT_FAILURE, p), 0u);
}

TEST_F(DnSplashTest, AtHigherDpiTheSplashOpensAtHalfSize) {
    TestXSetDpi(144);  // 1280 x 800 units would need 1920 x 1200 pixels
    window_ = DnSplashCreate(false, folder_);
    ASSERT_TRUE(window_);
    EXPECT_EQ(window_->LogicalWidth(), 640u);
    EXPECT_EQ(window_->LogicalHeight(), 400u);
    TestXSetDpi(0);
}

TEST_F(DnSplashTest, TheInstallChoiceAnswersWithTheOptionClickedOrClosed) {
    struct Case {
        bool uninstallSwitch;
        int y;  // the line clicked; 0: the close box
        uint32_t choice;
    };
    const Case cases[] = {
        {false, 276, DN_CHOICE_RUN},       {false, 300, DN_CHOICE_REINSTALL}, {false, 324, DN_CHOICE_UNINSTALL},
        {false, 0, DN_CHOICE_CLOSED},      {true, 324, DN_CHOICE_UNINSTALL},
        {true, 276, DN_CHOICE_CLOSED},  // with the switch that line is only text: nothing to run
    };
    for (const Case& c : cases) {
        TestXMove(0, 0);  // nothing under the mouse is hot before the click
        CUser user([&c](Window w) {
            if (c.y)
                Click(w, 100, c.y);
            if (c.choice == DN_CHOICE_CLOSED) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a click would have ended it
                CloseBox(w);
            }
        });
        EXPECT_EQ(DnSplashRunInstallChoice(u"/opt/Kesterun", c.uninstallSwitch), c.choice)
            << c.uninstallSwitch << " " << c.y;
        EXPECT_NE(user.Wait(), 0u);
    }
}

// The setup window: connecting bar, sheen, then the folder or installing page.
class DnSetupTest : public DnSplashTest {
protected:
    void SetUp() override {
        DnSplashTest::SetUp();
        if (IsSkipped())
            return;
        StrCopy(folder_, u"/games/Kesterun", MAX_PATH);
        window_ = DnSplashCreate(true, folder_);
        ASSERT_TRUE(window_);
    }
    // The folder page waits for the player's input; a timer due now stands in for it.
    uint32_t Update(uint32_t state, const FcProgress& progress) {
        g_now -= 1;
        OsDialogSetTimer(window_, 1);
        g_now += 1;
        return DnSplashTest::Update(state, progress);
    }
    uint32_t Bar() const { return window_->FindById(5)->Value(); }
    bool OnFolderPage() const { return window_->FindById(2) && window_->FindById(3); }
    // Connects: the server answers, the sheen runs its 500 ms.
    void Connect() {
        const FcProgress p{};
        Update(FILECLI_STATE_CONNECTING, p);
        g_now += 750;
        Update(FILECLI_STATE_CONNECTED, p);
        g_now += 500;
        Update(FILECLI_STATE_CONNECTED, p);
    }
};

TEST_F(DnSetupTest, TheConnectingBarSlowsDownUntilTheServerAnswersThenTheSheenRuns) {
    const FcProgress p{};
    Update(FILECLI_STATE_CONNECTING, p);
    EXPECT_EQ(Text(10), ConstTxtEmbGet(15));
    EXPECT_EQ(Bar(), 0u);
    uint32_t last = 0;
    for (uint32_t ms : {1000u, 10000u, 30000u}) {  // slower and slower, never full
        g_now += ms;
        Update(FILECLI_STATE_CONNECTING, p);
        EXPECT_GT(Bar(), last) << ms;
        EXPECT_LT(Bar(), 4096u) << ms;
        last = Bar();
    }
    g_now += 20000;  // about 54 s in all fill it
    Update(FILECLI_STATE_LOOKUP, p);
    EXPECT_EQ(Bar(), 4096u);
    EXPECT_EQ(window_->FindById(1), nullptr);
    Update(FILECLI_STATE_CONNECTED, p);
    ASSERT_TRUE(window_->FindById(1));  // the sheen
    g_now += 499;
    Update(FILECLI_STATE_CONNECTED, p);
    EXPECT_FALSE(OnFolderPage());
    g_now += 1;
    Update(FILECLI_STATE_CONNECTED, p);
    ASSERT_TRUE(OnFolderPage());  // no recorded installation: the player chooses
    EXPECT_EQ(Text(11), "/games/Kesterun");
    EXPECT_FALSE(window_->ReadyForPatch());
}

TEST_F(DnSetupTest, AnAnswerBefore750MsStillShowsTheBarFirst) {
    const FcProgress p{};
    Update(FILECLI_STATE_CONNECTING, p);
    g_now += 300;
    Update(FILECLI_STATE_CONNECTED, p);
    EXPECT_EQ(window_->FindById(1), nullptr);
    EXPECT_LT(Bar(), 4096u);
    g_now += 450;
    Update(FILECLI_STATE_CONNECTED, p);
    EXPECT_TRUE(window_->FindById(1));
    EXPECT_EQ(Bar(), 4096u);
}

TEST_F(DnSetupTest, TheFolderPageChangesTheFolderAndStaysUntilOneIsValid) {
    Connect();
    ASSERT_TRUE(OnFolderPage());
    TestInstall::s.browseAnswer = u"/opt/Kesterun";
    window_->Command(2);  // "Change..."
    EXPECT_EQ(Text(11), "/opt/Kesterun");
    EXPECT_EQ(U8(folder_), "/opt/Kesterun");  // the flow installs where the window says
    const FcProgress p{};
    TestInstall::s.folderValid = false;
    window_->Command(3);  // OK on a folder that cannot take the game
    EXPECT_TRUE(Update(FILECLI_STATE_CONNECTED, p));
    EXPECT_TRUE(OnFolderPage());
    EXPECT_FALSE(window_->ReadyForPatch());
    TestInstall::s.browseAnswer.clear();  // the chooser closed without a choice
    window_->Command(2);
    EXPECT_EQ(Text(11), "/opt/Kesterun");
    TestInstall::s.folderValid = true;
    window_->Command(3);
    EXPECT_TRUE(Update(FILECLI_STATE_CONNECTED, p));
    EXPECT_EQ(Text(10), ConstTxtEmbGet(16));
    EXPECT_TRUE(window_->ReadyForPatch());
}

TEST_F(DnSetupTest, ARecordedInstallationGoesStraightToInstallingUnlessItsFolderFails) {
    struct Case {
        bool valid, installing;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        DnSplashDestroy(window_);
        StrCopy(folder_, u"/games/Kesterun", MAX_PATH);
        window_ = DnSplashCreate(true, folder_);
        ASSERT_TRUE(window_);
        TestInstall::s.installPath = u"/srv/recorded";
        TestInstall::s.folderValid = c.valid;
        Connect();
        EXPECT_EQ(window_->ReadyForPatch(), c.installing) << c.valid;
        EXPECT_EQ(OnFolderPage(), !c.installing) << c.valid;
        EXPECT_EQ(U8(folder_), "/srv/recorded");
        if (!c.installing) {
            EXPECT_EQ(Text(11), "/srv/recorded");
        }
    }
}

TEST_F(DnSetupTest, FailurePagesStayUntilOkEndsTheRun) {
    struct Case {
        bool install;
        uint32_t text;
    };
    for (const Case c : {Case{false, 8}, Case{true, 9}}) {
        DnSplashDestroy(window_);
        window_ = DnSplashCreate(true, folder_);
        ASSERT_TRUE(window_);
        const FcProgress p{};
        if (c.install) {
            TestInstall::s.installPath = u"/srv/recorded";
            Connect();
            ASSERT_TRUE(window_->ReadyForPatch());
            window_->ShowInstallFailure();
        }
        // The flow reports the end as a connect failure after a failed install.
        EXPECT_TRUE(Update(FILECLI_STATE_CONNECT_FAILURE, p));
        EXPECT_EQ(Text(10), ConstTxtEmbGet(c.text)) << c.install;
        EXPECT_FALSE(window_->ReadyForPatch());
        g_now += 60000;
        EXPECT_TRUE(Update(FILECLI_STATE_CONNECT_FAILURE, p));  // waits for the player
        window_->Command(4);
        EXPECT_EQ(Update(FILECLI_STATE_CONNECT_FAILURE, p), 0u) << c.install;
    }
}

class DnSplashFlowTest : public DnContextTest {
protected:
    static void SetUpTestSuite() { s_x = TestStartXServer(); }
    void SetUp() override {
        DnContextTest::SetUp();
        if (!s_x)
            GTEST_SKIP() << "no X server";
    }
    // The splash loop waits in real time, so the timers run on their own thread.
    void RealTime() {
        ExeTimeSetTickSourceForTest(nullptr);
        ExeTimerSetThreadlessForTest(false);
    }
    static bool s_x;
};
bool DnSplashFlowTest::s_x;

TEST_F(DnSplashFlowTest, WithThisBuildsProgramTheSplashFetchesTheStartupManifestAndTheGameMayStart) {
    ServeStartup(CONST_BUILD_ID, "program");
    RealTime();
    bool start = false;
    OnContext([&] { start = DownloadBeginWithSplash(false, false, false, false, 0); });
    EXPECT_TRUE(start);
    EXPECT_NE(OsDialogGetCurrentWindow(), 0u);  // open until the game has started
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(StoredText(DnArchiveGetStore(), StartupBase(i)), StartupContent(i));
    EXPECT_EQ(TestInstall::s.patchCalls, 0u);
    OnContext([] { DownloadCloseSplash(); });
    EXPECT_EQ(OsDialogGetCurrentWindow(), 0u);
}

TEST_F(DnSplashFlowTest, ANewProgramIsAppliedAndTheProgramStops) {
    ServeStartup(0x60000, "new program");
    RealTime();
    bool start = true;
    OnContext([&] { start = DownloadBeginWithSplash(false, false, false, false, 0); });
    EXPECT_FALSE(start);
    EXPECT_EQ(TestInstall::s.patchCalls, 1u);
    EXPECT_EQ(TestInstall::s.patchedBytes, "new program");
}

TEST_F(DnSplashFlowTest, ARefusedProgramShowsTheFailureUntilTheUserClosesIt) {
    ServeStartup(0x60000, "unsigned program");
    TestInstall::s.patchResult = false;
    RealTime();
    pid_t closer = 0;
    TestInstall::s.onPatch = [&] { closer = CloseNextDialog(); };  // the user closes the failure
    bool start = true;
    OnContext([&] { start = DownloadBeginWithSplash(false, false, false, false, 0); });
    EXPECT_FALSE(start);
    EXPECT_TRUE(WaitClosed(closer));
    EXPECT_EQ(TestInstall::s.patchCalls, 1u);
}

TEST_F(DnSplashFlowTest, SetupInstallsTheProgramIntoTheRecordedFolderAndStops) {
    ServeStartup(CONST_BUILD_ID, "this program");  // setup fetches it even when current
    TestInstall::s.installPath = u"/srv/Kesterun";  // never written: the install is the table's
    RealTime();
    bool start = true;
    OnContext([&] { start = DownloadBeginWithSplash(true, false, false, false, 0); });
    EXPECT_FALSE(start);  // the installed program takes over
    EXPECT_EQ(TestInstall::s.installCalls, 1u);
    EXPECT_EQ(TestInstall::s.patchCalls, 0u);
    EXPECT_EQ(TestInstall::s.patchedBytes, "this program");
    EXPECT_EQ(U8(TestInstall::s.target.c_str()), "\\srv\\Kesterun\\Ks");  // paths keep the program's own separators
}

TEST_F(DnSplashFlowTest, AFailedInstallShowsItsPageUntilTheUserClosesIt) {
    ServeStartup(CONST_BUILD_ID, "this program");
    TestInstall::s.installPath = std::u16string(temp_.Path()) + u"/Installed";
    TestInstall::s.installResult = false;
    RealTime();
    pid_t closer = 0;
    TestInstall::s.onPatch = [&] { closer = CloseNextDialog(); };
    bool start = true;
    OnContext([&] { start = DownloadBeginWithSplash(true, false, false, false, 0); });
    EXPECT_FALSE(start);
    EXPECT_TRUE(WaitClosed(closer));
    EXPECT_EQ(TestInstall::s.installCalls, 1u);
}

TEST_F(DnSplashFlowTest, TheDiscStepCopiesTheDiscsAndTheStartupFilesFollow) {
    ServeStartup(CONST_BUILD_ID, "program");
    std::filesystem::create_directories(temp_.SysSub("media/disc"));
    std::ofstream(temp_.SysSub("media/CDROM.ini")) << "[CDROM]\nBytes=100,100\nDisc=1,1\nChapter=4\n";
    MakeArchive(temp_.Sub(u"media\\disc\\Ks.dat"), {{0x30, "from the disc"}});
    TestInstall::s.cdPath = temp_.Sub(u"media\\disc");
    RealTime();
    bool start = false;
    OnContext([&] { start = DownloadBeginWithSplash(false, false, true, false, 0); });
    EXPECT_TRUE(start);
    EXPECT_EQ(StoredText(DnArchiveGetStore(), 0x30), "from the disc");
    EXPECT_EQ(TestInstall::s.chapter, 4u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(StoredText(DnArchiveGetStore(), StartupBase(i)), StartupContent(i));
    OnContext([] { DownloadCloseSplash(); });
}

}  // namespace

}  // namespace DnSplashTest_cpp
