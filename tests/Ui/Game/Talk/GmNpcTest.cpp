// The NPC dialogue window as the game view opens it from the server's interaction records.
#include "TalkTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/MsCliApi.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/GmNpc.h"
#include "Ui/Game/GmTipSkill.h"
#include "Ui/Game/GmViewDialog.h"

namespace GmNpcTest_cpp {

namespace {

// Drives the window from outside: Talk opens it through server records, Answer adds one entry,
// ClickFrame presses a frame and Sent yields the requests that went out. The frame helpers look
// everything up anew, so they stay right when a test closes the window and opens another.
class GmNpcTest : public TalkTest {
protected:
    void SetUp() override {
        TalkTest::SetUp();
        SetMap(kMap, 2);
        // Answers go only from a living controlled character.
        EnterGame(kMap, MISSION_MAP_OUTPOST, 0, 0, kOwnCharacter);
    }

    FrameId Dialog() const { return View() ? DialogGetFrame(View(), DLG_NPC_INTERACT) : 0; }
    // The answers hang below the page inside the view control, not below the control itself, hence
    // the second step. 0 while the window is closed.
    FrameId Body() const {
        return Dialog() ? CtlViewGetPage(FrameGetChild(Dialog(), GM_NPC_CHILD_VIEW)) : 0;
    }
    // Asks for the body's own count, where Answers counts child frames. The window must be open:
    // with Dialog() at 0 the lookup would start at frame 0. An unanswered message leaves the count
    // at 0.
    uint32_t AnswerCount() const {
        uintptr_t count = 0;
        FrameSendMsg(FrameGetChild(Dialog(), GM_NPC_CHILD_VIEW), GM_NPC_BODY_MSG_COUNT, nullptr, &count);
        return static_cast<uint32_t>(count);
    }
    // The body's answers in child order.
    std::vector<FrameId> Answers() const {
        std::vector<FrameId> out;
        // Keeps only children with the answer code, so index 0 is the first answer whatever else
        // the page holds.
        for (FrameId c = FrameGetRelative(Body(), FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(Body(), FRAME_RELATION_CHILD_NEXT, c))
            if (FrameGetChildCode(c) == GM_NPC_BODY_CHILD_ANSWER)
                out.push_back(c);
        return out;
    }

    // A character (kind 1) speaks: the text in pieces, then the show.
    void Talk(const std::u16string& text, uint32_t agent = 0) {
        // Record 127 brings the text and 128 shows it for the agent; the text has to come first,
        // as a show without one opens nothing.
        Serve("words 127" + TextWords(Literal(text), 61) + ";words 128 " + std::to_string(agent));
        if (const FrameId dialog = Dialog()) {
            // Fixes the window's place so that ClickFrame and Move have known targets, with the
            // point (1, 1) left outside it.
            FrameSetRect(dialog, Coord2f{100, 100}, Coord2f{400, 500});
            Tick();
        }
    }
    void Answer(uint32_t type, const std::u16string& text, uint32_t value, uint32_t extra = 0) {
        Serve("words 125 " + std::to_string(type) + TextWords(Literal(text), 64) + " " + std::to_string(value) + " " +
              std::to_string(extra));
        Tick();
    }
};

TEST_F(GmNpcTest, ThreeAnswersFromTheServerAndTheFirstClickIsTheOnlyAnswer) {
    // A show without a text opens nothing.
    {
        CLogCapture log;
        Serve("words 128 0");
        EXPECT_EQ(Dialog(), 0u);
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"GmView: an NPC interaction without a text opens nothing"}));
    }
    Talk(u"Welcome, traveller.");
    ASSERT_NE(Dialog(), 0u);
    Answer(0, u"Tell me more", 10);
    Answer(11, u"Trade", 11);
    Answer(5, u"Farewell", 12);
    ASSERT_EQ(AnswerCount(), 3u);
    const std::vector<FrameId> answers = Answers();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(FrameGetUserData(answers[1]), 11u);

    ClickFrame(answers[1]);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{59, 11}}));
    // First another answer, then the one already taken: neither may send a second request, and the
    // window stays open. Sent gave up the first request when it was read, so an empty result
    // speaks for these two clicks.
    ClickFrame(answers[2]);
    ClickFrame(answers[1]);
    EXPECT_TRUE(Sent().empty());
    EXPECT_NE(Dialog(), 0u);
}

// What a click on one answer does, by the answer's type, value and extra value.
TEST_F(GmNpcTest, AnswerKinds) {
    struct Case {
        const char* name;
        uint32_t type, value, extra;
        bool listed;       // in the body's list (else the window's own button)
        bool sentOnClick;  // the request goes at the click
        bool closes;
    };
    // The plain row {3, 21, 0}, for example, is listed, sends {59, 21} at the click and leaves the
    // window open, while {15, 128, 0} sends nothing and closes it.
    const Case cases[] = {
        {"plain", 3, 21, 0, true, true, false},
        {"close value", 15, 128, 0, true, false, true},
        {"foot button", 12, 7, 0, false, true, false},
        {"web link", 28, 9, 5, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Talk(u"Choose.");
        ASSERT_NE(Dialog(), 0u);
        Answer(c.type, u"Answer", c.value, c.extra);
        EXPECT_EQ(AnswerCount(), c.listed ? 1u : 0u);
        // An answer is either in the list or the foot button: the lookup gives 0 for the listed
        // rows.
        const FrameId foot = FrameGetChild(Dialog(), GM_NPC_CHILD_FOOT);
        EXPECT_EQ(foot != 0, !c.listed);
        ClickFrame(c.listed ? Answers().at(0) : foot);
        const std::vector<std::vector<uint32_t>> request{{59, c.value}};
        EXPECT_EQ(Sent(), c.sentOnClick ? request : std::vector<std::vector<uint32_t>>{});
        EXPECT_EQ(Dialog() == 0, c.closes);
        if (c.type == GM_NPC_TYPE_URL) {
            // The answer follows the page's opening, once.
            FrameBroadcast(UI_MSG_URL_OPENED, const_cast<char*>("https://example.test/"), nullptr);
            FrameBroadcast(UI_MSG_URL_DECLINED, const_cast<char*>("https://example.test/"), nullptr);
            // Read only after both broadcasts, so one single request proves that the second
            // broadcast added none.
            EXPECT_EQ(Sent(), request);
        }
        // Closes what the click left open, so the next row starts with no old answers to count;
        // the closing row has nothing left to hide.
        if (Dialog())
            GmViewDialogShow(View(), DLG_NPC_INTERACT, false, nullptr);
        Tick();
    }
}

TEST_F(GmNpcTest, AnUnknownWebLinkIsShownDisabledAndHoverSwitchesTheIcon) {
    Talk(u"Look.");
    {
        CLogCapture log;
        // The extra value names the link: 60 lies beyond the known ones, while the 5 of the test
        // above is accepted.
        Answer(GM_NPC_TYPE_URL, u"Elsewhere", 4, 60);
        const std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "GmNpc: an answer names web link 60, beyond the known links"),
                  lines.end());
    }
    Answer(0, u"Here", 5);
    const std::vector<FrameId> answers = Answers();
    ASSERT_EQ(answers.size(), 2u);
    // The answer still counts in the list, but a click on it must send nothing.
    EXPECT_FALSE(FrameIsEnabled(answers[0]));
    ClickFrame(answers[0]);
    EXPECT_TRUE(Sent().empty());

    // Type 0 shows large icon 20, 21 while hovered.
    const FrameId icon = FrameGetChild(answers[1], GM_NPC_BUTTON_CHILD_ICON);
    ASSERT_NE(icon, 0u);
    auto index = [&] {
        uintptr_t i = 0;
        FrameSendMsg(icon, CTL_IMAGELIST_MSG_GET_INDEX, nullptr, &i);
        return i;
    };
    EXPECT_EQ(index(), 20u);
    FrameRect rect{};
    FrameGetOuterRect(answers[1], &rect);
    Move((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
    Tick();
    EXPECT_EQ(index(), 21u);
    Move(1, 1);
    Tick();
    EXPECT_EQ(index(), 20u);
}

TEST_F(GmNpcTest, ASkillAnswerShowsTheSkillAndItsTooltipButNotASkillBeyondTheTable) {
    Talk(u"Learn.");
    {
        CLogCapture log;
        // The extra value is the skill's number: 3360 gets an image, 5000 gets an answer without
        // one.
        Answer(GM_NPC_TYPE_SKILL, u"Learn this", 5, 3360);
        Answer(GM_NPC_TYPE_SKILL, u"Or that", 6, 5000);
    }
    const std::vector<FrameId> answers = Answers();
    ASSERT_EQ(answers.size(), 2u);
    const FrameId skill = FrameGetChild(answers[0], GM_NPC_BUTTON_CHILD_SKILL);
    ASSERT_NE(skill, 0u);
    EXPECT_EQ(GmCtlSkImageGetInfo(skill).skillId, 3360u);
    EXPECT_TRUE(FrameHasTip(skill));
    EXPECT_EQ(FrameGetChild(answers[1], GM_NPC_BUTTON_CHILD_SKILL), 0u);
    // The pointer resting on the image opens the skill's tooltip.
    FrameRect rect{};
    FrameGetOuterRect(skill, &rect);
    Move((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
    const auto shownTip = [] {
        const FrameId tip = FrameGetChild(0, -1);
        return tip && FrameHasClass(tip, GmTipSkillProc) && FrameIsVisible(tip);
    };
    // At most 60 rounds with 50 ms of sleep each, about three seconds, and done as soon as the
    // tooltip is visible. The check after the loop tells success from running out.
    for (int i = 0; i < 60 && !shownTip(); ++i) {
        Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(shownTip());
    Move(1, 1);
    Tick();
}

TEST_F(GmNpcTest, APadsCursorGoesToTheFootButtonElseTheAnswersElseBesideTheSpeakersName) {
    struct Case {
        const char* name;
        uint32_t speaker;
        // Signed, so that -1 can stand beside type 0, which is a real answer type.
        int answerType;  // -1: no answer
        const char* snap;  // "foot", "view", "point" or "none"
    };
    const Case cases[] = {
        {"a foot button", 0, 12, "foot"},
        {"answers", 0, 3, "view"},
        {"a named speaker without answers", 40, -1, "point"},
        {"nothing to go to", 0, -1, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Talk(u"Hello.", c.speaker);
        ASSERT_NE(Dialog(), 0u);
        if (c.answerType >= 0)
            Answer(static_cast<uint32_t>(c.answerType), u"Answer", 7);
        Tick();
        Coord2f point{1, 1};
        // 100000 in x and y marks them as untouched: a point counts as given once both have
        // changed.
        FrameGamepadSnapResult snap{0, 100000, 100000, 0, 0, 0};
        FrMsgSend(FrameFromId(Dialog()), FRAME_MSG_GAMEPAD_SNAP, &point, &snap);
        std::string got = "none";
        // A missing foot button is frame 0, and so is an unset snap.frame. Without the second
        // condition the two would compare equal and read as "foot".
        if (snap.frame == FrameGetChild(Dialog(), GM_NPC_CHILD_FOOT) && snap.frame)
            got = "foot";
        else if (snap.frame == FrameGetChild(Dialog(), GM_NPC_CHILD_VIEW) && snap.frame)
            got = "view";
        else if (snap.x != 100000 && snap.y != 100000)
            got = "point";
        EXPECT_EQ(got, c.snap);
        EXPECT_EQ(snap.stop, 0u);
        if (got == "point") {
            // Beside the name, on its line across the top of the window.
            Coord2f at{}, size{};
            FrameGetPlacement(FrameGetChild(Dialog(), GM_NPC_CHILD_NAME), &at, &size, nullptr, nullptr);
            EXPECT_GT(snap.y, at.y);
            EXPECT_LT(snap.y, at.y + size.y);
            EXPECT_GT(snap.x, at.x);
        }
        GmViewDialogShow(View(), DLG_NPC_INTERACT, false, nullptr);
        Tick();
    }
}

TEST_F(GmNpcTest, AGadgetsDialogueAnswersWithTheGadgetReply) {
    // Talk cannot serve here, since it sends 127 and 128; a gadget uses 266 and 267, and its
    // window is therefore placed by hand.
    Serve("words 266" + TextWords(Literal(u"A lever."), 61) + ";words 267 0");
    ASSERT_NE(Dialog(), 0u);
    FrameSetRect(Dialog(), Coord2f{100, 100}, Coord2f{400, 500});
    Tick();
    Answer(16, u"Pull", 3);
    ClickFrame(Answers().at(0));
    // The entry came through the same record 125 as a character's; only the reply differs, 83 in
    // place of 59.
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{83, 3}}));
}

}  // namespace

}  // namespace GmNpcTest_cpp
