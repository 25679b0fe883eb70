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

namespace {

std::vector<std::string> s_opened;
bool RecordOpen(const char* url) {
    s_opened.push_back(url);
    return true;
}

Window FindDialog(Display* d, Window parent) {
    Window root, up, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(d, parent, &root, &up, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XClassHint hint{};
        XWindowAttributes attrs{};
        if (XGetClassHint(d, children[i], &hint)) {
            const bool match = hint.res_class && !strcmp(hint.res_class, "Morvanta_Dialog_Class");
            XFree(hint.res_name);
            XFree(hint.res_class);
            if (match && XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable)
                found = children[i];
        }
        if (!found)
            found = FindDialog(d, children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

uint32_t Hash(Display* d, Window w) {
    XWindowAttributes attrs{};
    XGetWindowAttributes(d, w, &attrs);
    XImage* image = XGetImage(d, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    std::string rgb;
    for (int row = 0; row < attrs.height; ++row)
        for (int col = 0; col < attrs.width; ++col)
            rgb.append(image->data + row * image->bytes_per_line + col * 4, 3);
    XDestroyImage(image);
    // Not painted yet: one colour all over.
    bool uniform = true;
    for (size_t i = 3; i < rgb.size() && uniform; i += 3)
        uniform = rgb.compare(i, 3, rgb, 0, 3) == 0;
    return uniform ? 0 : CrcCompute(0, rgb.data(), rgb.size());
}

// The user: waits for the alert to show and settle, remembers its pixels, then acts.
class CUser {
public:
    explicit CUser(std::function<void(Window)> act) {
        m_thread = std::thread([this, act] {
            Display* d = TestXDisplay();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            Window w = 0;
            uint32_t last = 0;
            while (std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (!w)
                    w = FindDialog(d, DefaultRootWindow(d));
                if (!w)
                    continue;
                const uint32_t h = Hash(d, w);
                if (h && h == last) {
                    m_hash = h;
                    act(w);
                    return;
                }
                last = h;
            }
        });
    }
    ~CUser() {
        if (m_thread.joinable())
            m_thread.join();
    }
    uint32_t Wait() {
        m_thread.join();
        return m_hash;
    }

private:
    std::thread m_thread;
    uint32_t m_hash = 0;
};

void CloseBox(Window w) {
    Display* d = TestXDisplay();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

void Click(Window w, int x, int y) {
    int left, top;
    uint32_t width, height;
    TestXGeometry(w, &left, &top, &width, &height);
    TestXMove(left + x, top + y);
    TestXButton(1, true);
    TestXButton(1, false);
}

void Key(Window w, uint32_t position) {
    TestXFocus(w);
    TestXKey(position, true);
    TestXKey(position, false);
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
