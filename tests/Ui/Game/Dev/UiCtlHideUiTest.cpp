// The hide-UI toggle: the quiet second, the count-down on the button, the hiding at its end,
// and the input that brings everything back and starts the wait again.
#include "Ui/GmUiTest.h"

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Event/EvtDispatch.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Text/TextApi.h"
#include "Support/FilesIdle.h"
#include "Ui/Controls/UiCtlHideUi.h"
#include "Ui/UiTest.h"

namespace UiCtlHideUiTest_cpp {

namespace {

std::vector<std::pair<uint32_t, EvtHandler>> s_watched;

class UiCtlHideUiTest : public GmUiTest {
protected:
    UiCtlHideUiTest() { m_withContent = true; }
    void SetUp() override {
        GmUiTest::SetUp();
        s_watched.clear();
        m_ops.eventRegister = [](uint32_t id, EvtHandler handler) { s_watched.emplace_back(id, handler); };
        m_ops.eventUnregister = [](uint32_t id, EvtHandler handler) {
            for (auto it = s_watched.begin(); it != s_watched.end(); ++it)
                if (it->first == id && it->second == handler) {
                    s_watched.erase(it);
                    return;
                }
        };
        LoadForms();
        UiTestTextUseStringFiles();
    }
    std::u16string Label(FrameId toggle) {
        // The string files come from the archive as they are first needed.
        for (int i = 0; i < 4; ++i) {
            WaitFilesIdle(1);
            TextUpdate(300);
            ServeTexts();
            Tick(0);
        }
        std::u16string text;
        for (const std::u16string& line : Strings(toggle))
            text += (text.empty() ? u"" : u"|") + line;
        return text;
    }
    // One of the watched events, as the event context delivers it.
    static void Input(uint32_t id) {
        for (const auto& [watched, handler] : s_watched)
            if (watched == id) {
                EvtMsgHdr hdr{EVT_HDR_SOURCE, id, 0, nullptr, nullptr};
                handler(&hdr, nullptr);
                return;
            }
        ADD_FAILURE() << "event " << id << " not watched";
    }
    static std::vector<uint32_t> Watched() {
        std::vector<uint32_t> ids;
        for (const auto& w : s_watched)
            ids.push_back(w.first);
        return ids;
    }
    FrameId Toggle() { return Make(UiCtlHideUiProc, nullptr, 0, {10, 10}, {400, 24}); }
    static bool Hidden() { return !FrameIsCursorShown() && !FrameIsMouseEnabled(); }
    static bool Shown() { return FrameIsCursorShown() && FrameIsMouseEnabled(); }
};

const std::vector<uint32_t> kInputs = {32, 30, 26, 14, 13};

}  // namespace

TEST_F(UiCtlHideUiTest, CountsDownAfterAQuietSecondAndHidesAtZero) {
    const FrameId toggle = Toggle();
    EXPECT_EQ(Label(toggle), u"Hide interface");
    FrameSendMsg(toggle, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Watched(), kInputs);
    Tick(500);
    EXPECT_EQ(Label(toggle), u"Hide interface");
    Tick(600);
    EXPECT_EQ(Label(toggle), u"Hide interface 00:10");
    // A second at a time down to one; the label changes with the whole seconds only.
    for (int32_t left = 9; left >= 1; --left) {
        Tick(400);
        Tick(600);
        EXPECT_EQ(Label(toggle), u"Hide interface 00:0" + std::u16string(1, static_cast<char16_t>(u'0' + left)));
        EXPECT_TRUE(Shown());
    }
    Tick(1000);
    EXPECT_TRUE(Hidden());
    EXPECT_EQ(Label(toggle), u"Hide interface");

    // Any watched input brings both back and starts over, one quiet second later.
    for (uint32_t id : kInputs) {
        SCOPED_TRACE(id);
        Input(id);
        EXPECT_TRUE(Shown());
        EXPECT_EQ(Label(toggle), u"Hide interface");
        Tick(1100);
        EXPECT_EQ(Label(toggle), u"Hide interface 00:10");
        Tick(3000);
        EXPECT_EQ(Label(toggle), u"Hide interface 00:07");
    }
    // Unchecked by a click: no count-down, nothing watched; the toggle leaves things shown.
    Input(32);
    FrameSendMsg(toggle, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Watched(), std::vector<uint32_t>{});
    Tick(1000);
    Tick(11000);
    EXPECT_EQ(Label(toggle), u"Hide interface");
    EXPECT_TRUE(Shown());
    FrameDestroy(toggle);
}

TEST_F(UiCtlHideUiTest, SettingTheCheckArmsAndDisarmsAsAClickDoes) {
    const FrameId toggle = Toggle();
    for (int pass = 0; pass < 2; ++pass) {
        // Set twice: armed once.
        FrameSendMsg(toggle, CTL_BTN_MSG_SET_CHECKED, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
        FrameSendMsg(toggle, CTL_BTN_MSG_SET_CHECKED, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
        EXPECT_EQ(Watched(), kInputs);
        Tick(1000);
        EXPECT_EQ(Label(toggle), u"Hide interface 00:10");
        FrameSendMsg(toggle, CTL_BTN_MSG_SET_CHECKED, nullptr, nullptr);
        FrameSendMsg(toggle, CTL_BTN_MSG_SET_CHECKED, nullptr, nullptr);
        EXPECT_EQ(Watched(), std::vector<uint32_t>{});
        EXPECT_EQ(Label(toggle), u"Hide interface");
    }
    FrameDestroy(toggle);
}

TEST_F(UiCtlHideUiTest, ANewToggleOrAGoneOneGivesBackWhatWasHidden) {
    const FrameId first = Toggle();
    FrameSendMsg(first, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    Tick(1000);
    Tick(10000);
    ASSERT_TRUE(Hidden());
    // A second toggle replaces the first, which gives back cursor and mouse hits.
    const FrameId second = Toggle();
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Watched(), std::vector<uint32_t>{});
    FrameSendMsg(second, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    Tick(1000);
    Tick(10000);
    ASSERT_TRUE(Hidden());
    FrameDestroy(second);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Watched(), std::vector<uint32_t>{});
}

}  // namespace UiCtlHideUiTest_cpp
