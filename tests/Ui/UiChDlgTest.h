// The character dialogs' tests: the game dialog fixture with the account region the test
// chooses, typing as the window system delivers characters, and readers of the coded texts
// the dialogs show.
#pragma once

#include "UiTest.h"

#include "Ui/UiOps.h"

#include <string>
#include <vector>

class UiChDlgTest : public UiFrameTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A dialog under the recording parent; ticked once.
    FrameId Open(FrameProc proc, const void* param, Coord2f size = {640, 480});
    // Destroys the open dialog, if any: before what it was given goes.
    void CloseDialog();
    FrameId Child(int32_t code) const { return FrameGetChild(m_dialog, code); }
    // The notification ids the dialog raised since the last call.
    std::vector<uint32_t> Raised();
    // Characters into the focused frame; a new focus first when given.
    static void Type(const std::u16string& text, FrameId focus = 0);
    static std::u16string EditText(FrameId edit);
    // "[id|param|...]" of a static text and of a mark-up text.
    static std::string TextOf(FrameId text);
    static std::string MarkupOf(FrameId text);
    // A message event without a target, as the event layer broadcasts it.
    static void Event(uint32_t msgId, const void* data, uint32_t bytes);

    static uint32_t s_region;
    UiOps m_ops{};
    FrameId m_dialog = 0;
};
