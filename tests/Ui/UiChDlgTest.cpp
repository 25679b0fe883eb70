// The character dialogs' fixture: see UiChDlgTest.h.
#include "UiChDlgTest.h"

#include <utility>

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrFrame.h"
#include "Support/CodedText.h"

// Static because the region operation is a lambda without captures and cannot reach the fixture
// object.
uint32_t UiChDlgTest::s_region = 0;

void UiChDlgTest::SetUp() {
    UiFrameTest::SetUp();
    s_region = 0;
    // Copies the default table so that only the region answer changes.
    m_ops = *UiDefaultOps();
    m_ops.accountRegion = [] { return s_region; };
    UiSetOps(&m_ops);
}

void UiChDlgTest::TearDown() {
    // The dialog goes first, while the operations it was opened with are still installed.
    CloseDialog();
    UiSetOps(nullptr);
    UiFrameTest::TearDown();
}

void UiChDlgTest::CloseDialog() {
    // m_dialog is already 0 when the destruction runs, so closing twice, as TearDown may after a
    // test, does nothing.
    if (m_dialog)
        FrameDestroy(std::exchange(m_dialog, 0));
}

FrameId UiChDlgTest::Open(FrameProc proc, const void* param, Coord2f size) {
    CloseDialog();
    m_dialog = Make(proc, param, 0, {0, 0}, size);
    Tick();
    // Drops what the dialog raised while opening; Raised then reports only what the test caused.
    m_notices.clear();
    return m_dialog;
}

std::vector<uint32_t> UiChDlgTest::Raised() {
    std::vector<uint32_t> ids;
    for (const CtlNotice& n : m_notices) {
        if (n.child == m_dialog)
            ids.push_back(n.notifyId);
    }
    // Notices of other children are discarded too, not kept for a later call.
    m_notices.clear();
    return ids;
}

void UiChDlgTest::Type(const std::u16string& text, FrameId focus) {
    // One key serves for every character: the text comes from FrKeyOnChar, and the key press and
    // release only surround it.
    constexpr uint32_t KEY_A = 65;
    if (focus)
        FrameSetFocus(focus);
    for (char16_t ch : text) {
        Key(KEY_A);
        FrKeyOnChar(ch, 0, 0);
        KeyUp(KEY_A);
    }
}

std::u16string UiChDlgTest::EditText(FrameId edit) {
    char16_t text[64] = {};
    CtlEditGetText(edit, 64, text);
    return text;
}

std::string UiChDlgTest::TextOf(FrameId text) {
    TArray<char16_t> coded;
    FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    // Ends the text for CodedText, which gets a bare pointer, and gives an empty answer one
    // element to point at.
    coded.Append(0);
    return CodedText(coded.Ptr());
}

std::string UiChDlgTest::MarkupOf(FrameId text) {
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(text, &coded);
    coded.Append(0);
    return CodedText(coded.Ptr());
}

void UiChDlgTest::Event(uint32_t msgId, const void* data, uint32_t bytes) {
    FrameEventMessageMsg msg{0, msgId, bytes, data};
    FrMsgBroadcast(FRAME_MSG_EVENT_MESSAGE, &msg, nullptr);
}
