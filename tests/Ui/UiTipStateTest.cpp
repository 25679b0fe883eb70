// Tool tip contents (a fixed text, a live text and their width limits) and the page chain
// of multi-page windows.
#include "UiTest.h"

#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Support/Fatal.h"
#include "Ui/Services/UiInterfaceState.h"
#include "Ui/Services/UiTip.h"

namespace UiTipStateTest_cpp {

namespace {

constexpr uint32_t kWatched = UI_MSG_OPEN_OPTIONS;

// A content whose text id the test moves and whose change report the test chooses.
struct Script {
    uint32_t textId = 4;
    bool reports = true;
    uint32_t handled = 0;
    uint32_t destroyed = 0;
};
Script g_script;

class Content : public UiTipContent {
public:
    ~Content() override { ++g_script.destroyed; }
    const char16_t* GetCodedText() override { return TextEncodeIdInto(&m_text, g_script.textId); }
    bool HandleMessage(const FrameMsgHdr* hdr, void*, void*) override {
        if (hdr->msgId != kWatched)
            return false;
        ++g_script.handled;
        g_script.textId = 5;
        return g_script.reports;
    }
    const uint32_t* GetMessageIds(uint32_t* count) override {
        static const uint32_t ids[] = {kWatched};
        *count = 1;
        return ids;
    }

private:
    CTextWords m_text;
};

const UiTipLiveParam kLive = {[](const UiTipLiveParam*) -> UiTipContent* { return new Content; }};

std::u16string CodedOf(FrameId tip) {
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(FrameGetChild(tip, UI_TIP_CHILD_TEXT), &coded);
    return coded.Ptr();
}

class UiTipTest : public UiFrameTest {
protected:
    void SetUp() override {
        UiFrameTest::SetUp();
        g_script = Script{};
    }
};

TEST_F(UiTipTest, ATextTipIsNoWiderThanItsStyleAllows) {
    // A text far wider than any limit.
    const char16_t* coded = TextEncodeId(4);
    for (int i = 0; i < 60; ++i)
        coded = TextConcatId(coded, i % 2 ? 4 : 5);
    struct Case {
        uint32_t styles;
        float limit;
    };
    for (const Case& c : {Case{0, 400}, Case{UI_TIP_STYLE_NARROW, 200}, Case{UI_TIP_STYLE_WIDE, 600}}) {
        SCOPED_TRACE(c.styles);
        const FrameId tip = Make(UiTipTextProc, coded, c.styles, {0, 0}, {100, 100});
        EXPECT_EQ(CodedOf(tip), std::u16string(coded));
        ServeTexts();
        Tick();
        Coord2f unlimited{}, size{};
        FrameMeasure(&unlimited, FrameGetChild(tip, UI_TIP_CHILD_TEXT), Coord2f{5000, 400});
        ASSERT_GT(unlimited.x, 600.0f);
        // The tip frame's insets come around what the tip measures.
        float insets[4];
        FrameGetInsets(tip, insets);
        const float frame = insets[0] + insets[2];
        FrameMeasure(&size, tip, Coord2f{1000, 400});
        EXPECT_GT(size.x - frame, c.limit - 50);
        EXPECT_LE(size.x - frame, c.limit);
        // A narrower offer wins over the limit.
        FrameMeasure(&size, tip, Coord2f{150, 400});
        EXPECT_LE(size.x, 150.0f);
        FrameDestroy(tip);
    }
}

TEST_F(UiTipTest, ALiveTipFollowsItsContentOnlyWhenItReportsAChange) {
    const FrameId tip = Make(UiTipLiveProc, &kLive, 0, {0, 0}, {100, 100});
    EXPECT_EQ(CodedOf(tip), std::u16string(TextEncodeId(4)));
    // No change reported: the old text stays although the content moved on.
    g_script.reports = false;
    FrameBroadcast(kWatched, nullptr, nullptr);
    EXPECT_EQ(g_script.handled, 1u);
    EXPECT_EQ(CodedOf(tip), std::u16string(TextEncodeId(4)));
    g_script.reports = true;
    FrameBroadcast(kWatched, nullptr, nullptr);
    EXPECT_EQ(CodedOf(tip), std::u16string(TextEncodeId(5)));
    // The text control takes no mouse hits; the content goes with the tip.
    EXPECT_EQ(FrameFromId(FrameGetChild(tip, UI_TIP_CHILD_TEXT))->mouse.flags, 0u);
    FrameDestroy(tip);
    EXPECT_EQ(g_script.destroyed, 1u);
    FrameBroadcast(kWatched, nullptr, nullptr);
    EXPECT_EQ(g_script.handled, 2u);
}

TEST_F(UiTipTest, TipsWithoutTheirCreateParameterAreFatal) {
    void* slot = nullptr;
    const FrameMsgHdr hdr{1, FRAME_MSG_CREATE, &slot, 0, 0, 0};
    void* none = nullptr;
    EXPECT_FATAL(UiTipTextProc(&hdr, &none, nullptr), "msg.createParam");
    EXPECT_FATAL(UiTipLiveProc(&hdr, &none, nullptr), "msg.createParam");
    UiTipLiveParam noFactory{nullptr};
    void* param = &noFactory;
    EXPECT_FATAL(UiTipLiveProc(&hdr, &param, nullptr), "createParam.factory");
    slot = &noFactory;  // an instance already
    EXPECT_FATAL(UiTipTextProc(&hdr, &param, nullptr), "!obj");
}

// ---- The page chain ----------------------------------------------------------------------

TEST(UiInterfaceStateTest, ForwardAndBackFollowTheLinks) {
    UiInterfaceState chain(4, 0);
    EXPECT_EQ(chain.GetNextState(), UiInterfaceState::NONE);
    EXPECT_EQ(chain.GetPrevState(), UiInterfaceState::NONE);
    chain.SetNext(2);
    chain.LinkNext(2, 3);
    EXPECT_EQ(chain.Forward(), 2);
    EXPECT_EQ(chain.GetPrevState(), 0);
    EXPECT_EQ(chain.Forward(), 3);
    EXPECT_EQ(chain.GetPrevState(), 2);
    EXPECT_EQ(chain.Back(), 2);
    EXPECT_EQ(chain.Back(), 0);
    EXPECT_EQ(chain.GetCurrentState(), 0);
    // Set moves without touching links.
    chain.Set(3);
    EXPECT_EQ(chain.GetPrevState(), 2);
    chain.LinkPrev(3, 1);
    EXPECT_EQ(chain.Back(), 1);
}

TEST(UiInterfaceStateTest, ReplaceTakesThePlaceOfTheCurrentState) {
    struct Case {
        const char* name;
        int32_t replaced;       // the current state before
        int32_t with;
        bool result;
        int32_t nextOfFirst;    // state 0's next link after
        int32_t prevOfNew;      // the new state's previous link after
    };
    const Case cases[] = {
        {"a later page", 1, 3, true, 3, 0},
        {"the first page", 0, 3, true, 1, UiInterfaceState::NONE},
        {"the current page", 1, 1, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiInterfaceState chain(4, 0);
        chain.SetNext(1);
        if (c.replaced == 1)
            chain.Forward();
        EXPECT_EQ(chain.Replace(c.with), c.result);
        EXPECT_EQ(chain.GetCurrentState(), c.with);
        EXPECT_EQ(chain.GetNextOf(0), c.nextOfFirst);
        EXPECT_EQ(chain.GetPrevState(), c.prevOfNew);
    }
}

TEST(UiInterfaceStateTest, BrokenMovesAreFatal) {
    UiInterfaceState empty(3);
    EXPECT_EQ(empty.GetCurrentState(), UiInterfaceState::NONE);
    EXPECT_FATAL(empty.GetNextState(), "ValidateState(fromState)");
    EXPECT_FATAL(UiInterfaceState(3, 3), "ValidateState(newState)");
    UiInterfaceState chain(3, 1);
    EXPECT_FATAL(chain.SetNext(1), "fromState != toState");
    EXPECT_FATAL(empty.SetNext(0), "ValidateState(fromState)");
    // A next link past the last state or none is kept as it is; only moving along it fails.
    for (int32_t next : {3, 11, UiInterfaceState::NONE}) {
        SCOPED_TRACE(next);
        chain.SetNext(next);
        EXPECT_EQ(chain.GetNextState(), next);
        EXPECT_FATAL(chain.Forward(), "ValidateState(newState)");
        EXPECT_EQ(chain.GetCurrentState(), 1);
    }
    EXPECT_FATAL(chain.LinkNext(0, 5), "ValidateState(toState)");
    EXPECT_FATAL(chain.Forward(), "ValidateState(newState)");
    EXPECT_FATAL(chain.Back(), "ValidateState(newState)");
    EXPECT_FALSE(chain.ValidateState(-1));
    EXPECT_TRUE(chain.ValidateState(2));
}

}  // namespace

}  // namespace UiTipStateTest_cpp
