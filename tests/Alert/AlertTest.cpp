// The alert windows on the private X server, answered by a user thread that looks at
// the window (golden pixels) and then clicks, types or closes it.
// gtest before Xlib: Xlib's macros clash with gtest's names.
#include <gtest/gtest.h>

#include "Alert/Alert.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Product.h"
#include "Base/Services/Settings.h"
#include "Base/Services/Url.h"
#include "Const/ConstApi.h"
#include "Support/TempFolder.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"
#include "Support/XUser.h"

namespace AlertTest_cpp {

namespace {

std::vector<std::string> s_opened;
bool RecordOpen(const char* url) {
    s_opened.push_back(url);
    return true;
}

class AlertTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_x = TestStartXServer(); }
    void SetUp() override {
        if (!s_x)
            GTEST_SKIP() << "no X server";
        TestXSetDpi(0);
        TestXMove(0, 0);  // away from the centred alert: nothing under the mouse is hot
        setenv("XDG_CONFIG_HOME", temp_.Sys().c_str(), 1);
        std::filesystem::create_directories(temp_.SysSub(U8(ProductGetName())));
        std::ofstream(temp_.SysSub(U8(ProductGetName()) + "/Settings.ini"))
            << "[Web]\nMainSite=https://help.test\nHelpCentre=https://help.test\n";
        SettingsReload();
        UrlSetLanguage(0);
        UrlSetOpener(RecordOpen);
        s_opened.clear();
    }
    void TearDown() override {
        UrlSetOpener(nullptr);
        unsetenv("XDG_CONFIG_HOME");
        SettingsReload();
    }
    static void ExpectGolden(const char* name, uint32_t hash, uint32_t golden) {
        if (getenv("KS_REGEN_GOLDEN"))
            printf("golden %s 0x%08X\n", name, hash);
        else
            EXPECT_EQ(hash, golden) << name;
    }

    static bool s_x;
    CTempFolder temp_;
};
bool AlertTest::s_x;

TEST_F(AlertTest, TheOkAlertShowsItsGoldenPixelsAndEndsWithEnter) {
    CUser user([](Window w) { Key(w, 28); });
    AlertRunModal(ConstTxtEmbGet(ALERT_TEXT_DRIVER_ERROR), 6);
    ExpectGolden("ok alert", user.Wait(), 0x39B3B7B9);
}

TEST_F(AlertTest, TheYesNoAlertShowsItsGoldenPixelsAndEnterAnswersYes) {
    CUser user([](Window w) { Key(w, 28); });
    EXPECT_EQ(AlertAskYesNo(ConstTxtEmbGet(ALERT_TEXT_UNSUPPORTED_CARD), ConstTxtEmbGet(ALERT_TEXT_QUESTION), 2), 1u);
    ExpectGolden("yes/no alert", user.Wait(), 0xAD0FE1E7);
}

TEST_F(AlertTest, NoOrTheCloseBoxAnswersNo) {
    {
        CUser user([](Window w) { Click(w, 340, 178); });  // No
        EXPECT_EQ(AlertAskYesNo("Card?", ConstTxtEmbGet(ALERT_TEXT_QUESTION), 2), 0u);
    }
    CUser user(CloseBox);
    EXPECT_EQ(AlertAskYesNo("Card?", ConstTxtEmbGet(ALERT_TEXT_QUESTION), 2), 0u);
}

TEST_F(AlertTest, TheLinkOpensItsPageAndKeepsTheAlertOpen) {
    CUser user([](Window w) {
        Click(w, 40, 136);  // the link line
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Click(w, 300, 178);  // OK
    });
    AlertRunModal(ConstTxtEmbGet(ALERT_TEXT_NO_3D), 1);
    user.Wait();
    ASSERT_EQ(s_opened.size(), 1u);  // no graphics device: nothing is minimised first
    EXPECT_EQ(s_opened[0].rfind("https://help.test", 0), 0u) << s_opened[0];
}

}  // namespace

}  // namespace AlertTest_cpp
