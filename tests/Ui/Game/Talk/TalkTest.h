// The tests of the talking and mission windows of the game view: the in-game fixture with a
// few helpers to put texts into server records and to click frames by their place on screen.
#pragma once

#include "../../GmUiTest.h"

#include <string>

#include "Engine/Frame/FrApi.h"

class TalkTest : public GmUiTest {
protected:
    static constexpr uint32_t kMap = 11;
    // The player's own character, agent 40 of player 77, alive and controlled (the seed of
    // EnterGame).
    static const std::string kOwnCharacter;

    // The words of a text area of a record: pairs of units, zero-filled to words.
    static std::string TextWords(const std::u16string& text, uint32_t words);
    // The coded form of a literal text (text 8 with the literal).
    static std::u16string Literal(const std::u16string& text);
    // A left click at the centre of a frame, and a tick.
    void ClickFrame(FrameId frame);
    // The coded text of a text control, as "[id|param|...]" ("" without the control or text).
    static std::string TextOf(FrameId text);
};
