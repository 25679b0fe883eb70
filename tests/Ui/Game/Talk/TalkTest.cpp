/*
 * Codes literal texts for server records, clicks a frame through the centre of its outer rectangle
 * and reads a control's text back in coded form, next to the seed that brings in the player's
 * character.
 */
#include "TalkTest.h"
#include "../../UiTestWords.h"

#include <cstdio>

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextApi.h"
#include "../../UiTest.h"

const std::string TalkTest::kOwnCharacter =
    "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 "
    "0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1";

std::string TalkTest::TextWords(const std::u16string& text, uint32_t words) {
    return UiTestTextWords(text, words);
}

std::u16string TalkTest::Literal(const std::u16string& text) {
    return TextEncode(8, TEXT_PARAM_LIT1, text.c_str(), TEXT_PARAM_END);
}

void TalkTest::ClickFrame(FrameId frame) {
    FrameRect rect{};
    FrameGetOuterRect(frame, &rect);
    Click((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
    Tick();
}

std::string TalkTest::TextOf(FrameId text) {
    if (!text)
        return "";
    TArray<char16_t> coded;
    FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    // The count is tested first, as an empty array has no text to read.
    return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
}
