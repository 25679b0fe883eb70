// The labelled field: a game field with a caption, which passes the field's control
// messages on and raises its notifications again.
#include "UiTest.h"

#include <algorithm>
#include <string>

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlEditBox.h"

namespace UiCtlLabelEditTest_cpp {

namespace {

constexpr uint32_t kCaption = 42;

class UiCtlLabelEditTest : public UiFrameTest {
protected:
    void Open(uint32_t editStyles = 0) {
        const UiCtlLabelEditParam param{editStyles, TextEncodeId(kCaption)};
        m_label = Make(UiCtlLabelEditProc, &param, 0, {0, 0}, {300, 40});
        ServeTexts();
        Tick();
        m_notices.clear();
    }
    FrameId Field() const { return FrameGetChild(m_label, UI_LABEL_EDIT_CHILD_FIELD); }
    FrameId Caption() const { return FrameGetChild(m_label, UI_LABEL_EDIT_CHILD_CAPTION); }

    FrameId m_label = 0;
};

TEST_F(UiCtlLabelEditTest, AGameFieldWithTheCaptionTextBesideIt) {
    Open();
    ASSERT_NE(Field(), 0u);
    ASSERT_NE(Caption(), 0u);
    EXPECT_TRUE(FrameHasClass(Field(), UiCtlEditProc));
    EXPECT_TRUE(FrameHasClass(Field(), UiCtlEditBoxProc));
    EXPECT_TRUE(FrameHasClass(Caption(), CtlTextMlProc));
    TArray<char16_t> coded;
    FrameSendMsg(Caption(), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncodeId(kCaption)));
    // Its measured size answers message 96; the frame is as tall as the taller child.
    Coord2f caption{}, expected{};
    FrameSendMsg(m_label, UI_LABEL_EDIT_MSG_CAPTION_SIZE, nullptr, &caption);
    FrameGetPreferredSize(&expected, Caption());
    EXPECT_EQ(caption.x, expected.x);
    EXPECT_EQ(caption.y, expected.y);
    Coord2f field{}, whole{};
    FrameMeasure(&field, Field(), Coord2f{300, 0});
    FrameMeasure(&whole, m_label, Coord2f{300, 0});
    EXPECT_EQ(whole.x, 300.0f);
    EXPECT_EQ(whole.y, std::max(field.y, caption.y));
    // Disabling the frame disables the field.
    FrameEnable(m_label, 0);
    EXPECT_FALSE(FrameIsEnabled(Field()));
    FrameEnable(m_label, 1);
    EXPECT_TRUE(FrameIsEnabled(Field()));
}

TEST_F(UiCtlLabelEditTest, ControlMessagesReachTheFieldAndItsNotificationsComeBack) {
    Open();
    // The field's own messages, sent to the labelled field.
    FrameSendMsg(m_label, CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(u"Ayla"), nullptr);
    uintptr_t length = 0;
    FrameSendMsg(m_label, CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr, &length);
    EXPECT_EQ(length, 4u);
    FrameSendMsg(m_label, CTL_EDIT_MSG_SET_READ_ONLY, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    uintptr_t readOnly = 0;
    FrameSendMsg(Field(), CTL_EDIT_MSG_GET_READ_ONLY, nullptr, &readOnly);
    EXPECT_EQ(readOnly, 1u);
    // Notifications 7 to 12 of the field go on to the parent; others stay.
    struct Case {
        uint32_t notifyId;
        bool raised;
    };
    for (const Case& c : {Case{7, true}, Case{9, true}, Case{12, true}, Case{13, false}}) {
        m_notices.clear();
        int payload = 5;
        FrameNotifyParent(Field(), c.notifyId, &payload, nullptr);
        const bool raised = std::any_of(m_notices.begin(), m_notices.end(), [&](const CtlNotice& n) {
            return n.child == m_label && n.notifyId == c.notifyId && n.data == reinterpret_cast<uintptr_t>(&payload);
        });
        EXPECT_EQ(raised, c.raised) << c.notifyId;
    }
}

}  // namespace

}  // namespace UiCtlLabelEditTest_cpp
