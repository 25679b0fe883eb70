// The agents' speech windows as entries of the game view's speech queues.
#include "TalkTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Char/Cli/ChCliChat.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Ui/Game/GmAgentDialogue.h"
#include "Ui/Game/GmView.h"
#include "Ui/Services/UiFrameQueue.h"
#include "../../UiTest.h"

namespace GmAgentDialogueTest_cpp {

namespace {

// File-level because the clock callback captures nothing and so can only read a static.
uint32_t s_nowMs = 0;
std::vector<std::string> s_lines;

// Notes each chat line as channel, agent and whether a name and a text came with it, such as "11
// 40 name text". Every message still goes on to the base procedure.
uintptr_t ChatProbeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_CHAT_NAMED_LINE) {
        const auto& line = *static_cast<const CharUiChatNamedLine*>(data);
        s_lines.push_back(std::to_string(line.channel) + " " + std::to_string(line.agent) + " " +
                          (line.name ? "name" : "-") + " " + (line.codedText ? "text" : "-"));
    }
    return FrameCallBaseProc(hdr, data, result);
}

class GmAgentDialogueTest : public TalkTest {
protected:
    GmAgentDialogueTest() { m_withContent = true; }
    void SetUp() override {
        TalkTest::SetUp();
        // Both statics outlive a test, so each one starts them afresh.
        s_nowMs = 5000;
        s_lines.clear();
        GmAgentDialogueSetClock([] { return s_nowMs; });
        SetMap(kMap, 2);
        // The texts decode, so that a line's reading time counts its characters.
        LoadForms();
        UiTestTextUseStringFiles();
        EnterGame(kMap);
        // The probe is a child of the game view, so it can be created only once the game is
        // entered. It hears the chat lines because it registers for the broadcast.
        m_probe = FrameCreate(View(), 0, -1, ChatProbeProc, nullptr, nullptr);
        FrameRegisterBroadcast(m_probe, UI_MSG_CHAT_NAMED_LINE);
    }
    void TearDown() override {
        // Withdraws the test's clock so that later tests do not run on a time that no longer
        // moves.
        GmAgentDialogueSetClock(nullptr);
        TalkTest::TearDown();
    }

    // A line as the character client reports it (queue "NpcDialogue2").
    void Say(uint32_t agent, const std::u16string& text, uint32_t ms) {
        // The notice holds only pointers, so both strings must live until the broadcast returns.
        const std::u16string name = Literal(u"Tolkano"), coded = Literal(text);
        CharUiNamedNotice notice{agent, name.c_str(), coded.c_str(), ms};
        FrameBroadcast(UI_MSG_CHAR_NAMED_NOTICE, &notice, nullptr);
    }
    FrameId Queue() const { return ViewChild(GM_VIEW_CHILD_NPC_DIALOGUE_2); }
    // The active entry is shared between queues; the parent check turns one that belongs to
    // another queue into 0.
    FrameId Active() const {
        const FrameId active = UiFrameQueueGetSharedActive();
        return active && FrameGetParent(active) == Queue() ? active : 0;
    }
    // Steps the frames and the windows' clock together.
    void Run(uint32_t ms) {
        // Works in whole steps of 50 ms, so other times round up: 2725 runs as 2750. The clock
        // moves before the tick, so the frames see the new time.
        for (uint32_t done = 0; done < ms; done += 50) {
            s_nowMs += 50;
            Tick(50);
        }
    }

    FrameId m_probe = 0;
};

TEST_F(GmAgentDialogueTest, HowLongALineStays) {
    struct Case {
        const char* what;
        uint32_t ms;
        bool waiter;        // another line arrives at once
        uint32_t shownMs;   // until the line finishes
    };
    // A line stays for its time and one second more, and with a waiter for 4 seconds at most: 5000
    // ms would end at 6000 but is cut to 4000, while 2000 ms ends at 3000 and is not affected.
    const Case cases[] = {
        {"alone: the time and a second", 5000, false, 6000},
        {"a waiter shortens to 4 s", 5000, true, 4000},
        {"a short line keeps its time with a waiter", 2000, true, 3000},
        // 1 + 0.075 s a character for "Hello there" (11), and a second.
        {"no time: the reading time", 0, false, 2825},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Say(40, u"Hello there", c.ms);
        ServeTexts();
        const FrameId first = Active();
        ASSERT_NE(first, 0u);
        if (c.waiter)
            Say(41, u"Me next", 1000);
        // Checks 100 ms before the end and again about 100 ms after it, a margin wider than one 50
        // ms step. For 2825 the checks fall at 2750 and 2950.
        Run(c.shownMs - 100);
        EXPECT_EQ(Active(), first);
        Run(200);
        // Compared with the first window and not with 0, since a waiting line may have taken its
        // place.
        EXPECT_NE(Active(), first);
        // Clear the queue for the next case.
        FrameSendMsg(Queue(), UI_QUEUE_MSG_CLEAR, nullptr, nullptr);
        Run(1000);
    }
}

TEST_F(GmAgentDialogueTest, ALineShownFourSecondsEndsWhenAnotherArrivesAndEveryLineReachesTheChat) {
    // Called for its effect alone: it drops the calls recorded so far, so the count at the end
    // covers just the two lines below.
    ViewCalls();
    Say(40, u"A long speech", 20000);
    const FrameId first = Active();
    ASSERT_NE(first, 0u);
    // Past the 4 seconds that would apply with a waiter, yet the line stays because nothing is
    // waiting.
    Run(4500);
    EXPECT_EQ(Active(), first);
    Say(41, u"Mine", 1000);
    // Read without a step in between: the first line has already had its 4 seconds, so the new one
    // must replace it at once.
    const FrameId second = Active();
    EXPECT_NE(second, first);
    EXPECT_NE(second, 0u);
    EXPECT_EQ(s_lines, (std::vector<std::string>{"11 40 name text", "11 41 name text"}));
    const std::vector<std::string> calls = ViewCalls();
    // One sound for each of the two lines.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "sound 0x2acda 0x0"), 2);
}

TEST_F(GmAgentDialogueTest, ALineFromTheServerShowsInTheQueue) {
    // Agent, name, milliseconds (8 bits), text.
    Serve("words 157 40" + TextWords(u"Tolkano", 16) + " 200" + TextWords(Literal(u"Greetings"), 61));
    // The record must reach both places that Say's broadcast does, the speech queue and the chat,
    // with the agent and the name kept.
    EXPECT_NE(Active(), 0u);
    EXPECT_EQ(s_lines, (std::vector<std::string>{"11 40 name text"}));
}

}  // namespace

}  // namespace GmAgentDialogueTest_cpp
