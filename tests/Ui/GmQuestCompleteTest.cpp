// The completion celebration: which model each completion plays, the rewards' texts and chat
// lines, the seven seconds of notes and rewards, a replacing completion and the window's end.
#include "GmHudTest.h"

#include <cstdio>
#include <string>
#include <vector>

#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliQuest.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Support/CodedText.h"
#include "Ui/Game/GmQuestComplete.h"
#include "Ui/Game/GmViewMsg.h"

namespace GmQuestCompleteTest_cpp {

namespace {

// Drives the completion window through the broadcasts a completion sends and reads back three
// things: the coded texts of the window's children, the chat lines the view was asked for and the
// model calls. Models never load: the recording operations stand in for them and log each call to
// s_modelCalls, which TakeModelCalls empties so that a later check sees only newer calls. Time
// moves only when a test runs it, so the steps of a test add up to one timeline. The two choice
// functions are checked by tables without a window.
std::vector<std::string> s_modelCalls;

// Builds the form CodedText gives a text id without parameters, a number in brackets, so it can be
// set into a longer expected string as a nested parameter.
std::string MedalText(uint32_t medal) {
    return "[" + std::to_string(ConstCharGetMissionMedalText(medal)) + "]";
}
// The recorders ignore their handle argument, so this only has to be non-null. It must never reach
// the real model operations, which would take it for a live object.
HandleRec* const kFakeModel = reinterpret_cast<HandleRec*>(uintptr_t{0x5eed});

// Models are recorded, each lasting 2.5 s.
const GmQuestCompleteOps kRecordingModels{
    [](uint32_t fileId) {
        s_modelCalls.push_back("create " + std::to_string(fileId));
        return kFakeModel;
    },
    [](HandleRec*, uint32_t sequence, float* seconds) {
        // Eight upper-case hex digits, as the expected strings write them; "play 0x" and the
        // digits take 15 characters, well inside the buffer.
        char text[32];
        snprintf(text, sizeof(text), "play 0x%08X", sequence);
        s_modelCalls.emplace_back(text);
        *seconds = 2.5f;
        return true;
    },
    [](HandleRec*) { s_modelCalls.emplace_back("close"); },
};

class GmQuestCompleteTest : public GmHudTest {
protected:
    // The call list is global and outlives a test, so it is cleared before the recorder goes in.
    void SetUp() override {
        GmHudTest::SetUp();
        s_modelCalls.clear();
        GmQuestCompleteSetOps(&kRecordingModels);
    }
    void TearDown() override {
        // The base tears down first, while the recorder is still installed: a window still playing
        // a model then closes the fake handle through the recorder.
        GmHudTest::TearDown();
        GmQuestCompleteSetOps(nullptr);
    }
    FrameId Window() const { return ViewChild(GM_VIEW_CHILD_QUEST_COMPLETE); }
    // Gives 0 for a missing window, a missing child and a child already being destroyed, so a test
    // can tell "gone at once" from "still fading".
    FrameId Child(int32_t code) const {
        const FrameId child = Window() ? FrameGetChild(Window(), code) : 0;
        return child && !FrameIsDestroying(child) ? child : 0;
    }
    static void Notice(uint32_t msgId, std::vector<CharUiRewardEntry> rewards, uint32_t held = 0,
                       uint32_t gained = 0) {
        // The notice only points into the rewards vector. That was taken by value and lives until
        // the broadcast has returned.
        CharUiRewardNotice notice{0, static_cast<uint32_t>(rewards.size()), rewards.data(), {held, gained}};
        FrameBroadcast(msgId, &notice, nullptr);
    }
    static void Medal(uint32_t medal, const char16_t* notes, std::vector<CharAccumEntry> rewards) {
        CharUiEntryList list{medal, notes, static_cast<uint32_t>(rewards.size()), rewards.data()};
        FrameBroadcast(UI_MSG_CHAR_ENTRY_LIST, &list, nullptr);
    }
    std::vector<std::string> ChatLines() {
        std::vector<std::string> lines;
        for (const std::string& call : ViewCalls())
            if (call.rfind("chat line 10 ", 0) == 0)
                lines.push_back(call.substr(13));
        return lines;
    }
    static std::string CodedOf(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
        // The terminator is added here because CodedText takes a bare pointer.
        coded.Append(0);
        return CodedText(coded.Ptr());
    }
    std::vector<std::string> TakeModelCalls() {
        std::vector<std::string> calls;
        calls.swap(s_modelCalls);
        return calls;
    }
};

}  // namespace

TEST(GmQuestCompleteModels, MedalsAndCompletionFlagsChooseTheirModelAndSequence) {
    struct Medal {
        uint32_t medal;
        bool alt;
        uint32_t region, file, sequence;
    };
    // A file and sequence of 0 mean no celebration. Medal 3 in region 5 keeps sequence 0x3000A470
    // with and without the alternative and changes only its file, 293044 against 229493.
    for (const Medal& c : {Medal{1, true, 2, 293044, 0xEED59343}, Medal{3, true, 5, 293044, 0x3000A470},
                           Medal{1, false, 2, 175190, 0x31E4DA33}, Medal{2, false, 4, 229493, 0x36375250},
                           Medal{3, false, 5, 229493, 0x3000A470}, Medal{4, false, 2, 0, 0},
                           Medal{1, false, 3, 0, 0}, Medal{2, true, 0, 0, 0}}) {
        const GmQuestCompleteModel m = GmQuestCompleteMedalModel(c.medal, c.alt, c.region);
        EXPECT_EQ(m.file, c.file) << c.medal << " " << c.alt << " " << c.region;
        EXPECT_EQ(m.sequence, c.sequence) << c.medal << " " << c.alt << " " << c.region;
    }
    struct Flags {
        uint32_t held, gained;
        bool alt;
        uint32_t region, file, sequence;
    };
    // Flags already held matter too: gaining 2 in region 0 plays 0xEFFC3528 with none held but
    // 0xB23844D1 with 1 held. Held 3 and gained 0 plays nothing, as nothing is new.
    for (const Flags& c : {Flags{0, 1, true, 0, 293044, 0xEED59343}, Flags{2, 1, true, 1, 293044, 0x36375250},
                           Flags{0, 2, true, 0, 293044, 0xEFFC3528}, Flags{0, 1, false, 0, 9179, 0xEED59343},
                           Flags{2, 1, false, 1, 9179, 0xCB8A2E7F}, Flags{1, 2, false, 0, 9179, 0xB23844D1},
                           Flags{0, 2, false, 0, 9179, 0xEFFC3528}, Flags{3, 0, false, 0, 0, 0},
                           Flags{0, 1, false, 2, 0, 0}}) {
        const GmQuestCompleteModel m = GmQuestCompleteFlagsModel(c.held, c.gained, c.alt, c.region);
        EXPECT_EQ(m.file, c.file) << c.held << " " << c.gained << " " << c.alt << " " << c.region;
        EXPECT_EQ(m.sequence, c.sequence) << c.held << " " << c.gained << " " << c.alt << " " << c.region;
    }
}

TEST_F(GmQuestCompleteTest, ASimpleRewardNamesTheAmountsItHasAndGoesToTheChat) {
    struct Case {
        uint32_t a, b, c;
        std::string text;
    };
    // The text is chosen by which amounts are not zero, and a zero amount is left out: 10, 0, 30
    // takes text 64899 with two parameters. Without the first amount the fixed text 3 is used,
    // whatever the others are.
    const Case cases[] = {
        {10, 20, 30, "[61803|10|20|30]"}, {10, 20, 0, "[61802|10|20]"}, {10, 0, 30, "[64899|10|30]"},
        {10, 0, 0, "[1237|10]"},          {0, 20, 30, "[3]"},
    };
    for (const Case& c : cases) {
        // Throws away the view's earlier calls, so that the chat check below sees this case's line
        // alone.
        ViewCalls();
        Notice(UI_MSG_REWARD_NOTICE_154, {{GM_QUEST_COMPLETE_SIMPLE_REWARD, {c.a, c.b, c.c}}});
        ASSERT_NE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS), 0u);
        EXPECT_EQ(CodedOf(Child(GM_QUEST_COMPLETE_CHILD_REWARDS)), c.text);
        EXPECT_EQ(ChatLines(), (std::vector<std::string>{c.text}));
    }
    // A quest's own completion writes no reward line.
    Notice(UI_MSG_REWARD_NOTICE_153, {{GM_QUEST_COMPLETE_SIMPLE_REWARD, {10, 0, 0}}});
    EXPECT_EQ(CodedOf(Child(GM_QUEST_COMPLETE_CHILD_REWARDS)), "[1237|10]");
    EXPECT_TRUE(ChatLines().empty());
}

TEST_F(GmQuestCompleteTest, BothFlagsGainedWriteTheirLinesBeforeTheRewards) {
    Notice(UI_MSG_REWARD_NOTICE_156, {{GM_QUEST_COMPLETE_SIMPLE_REWARD, {10, 0, 0}}}, 0,
           COMPLETION_FLAG_PRIMARY | COMPLETION_FLAG_SECONDARY);
    EXPECT_EQ(ChatLines(), (std::vector<std::string>{"[1235]", "[1236]", "[1237|10]"}));
    // Gaining both flags plays one model, the same pair the flags table expects for gained 1 with
    // none held.
    EXPECT_EQ(TakeModelCalls(), (std::vector<std::string>{"create 9179", "play 0xEED59343"}));
}

TEST_F(GmQuestCompleteTest, NotesAndMedalsShowSevenSecondsAndTheWindowEndsWithThem) {
    SetMap(GM_HUD_TEST_MAP, 2, 0, 2);
    const std::u16string notes = TextEncode(8, TEXT_PARAM_LIT1, u"Well done", TEXT_PARAM_END);
    // The first number of an entry is the medal and the other three are amounts: {2, 1, 2, 3}
    // becomes 1|2|3 followed by the text of medal 2.
    CharAccumEntry gold{{2, 1, 2, 3}}, silver{{1, 4, 5, 6}};
    Medal(2, notes.c_str(), {gold, silver});
    EXPECT_EQ(TakeModelCalls(), (std::vector<std::string>{"create 175190", "play 0x36375250"}));
    EXPECT_EQ(ChatLines(),
              (std::vector<std::string>{"[8|Well done]", "[33632|1|2|3|" + MedalText(2) + "|[1010]]",
                                        "[33632|4|5|6|" + MedalText(1) + "|[1010]]"}));
    // The window puts one heading, 33631, over all entries and text 2 before each. Its entry text
    // 33630 lacks the [1010] that the chat's 33632 carries.
    EXPECT_EQ(CodedOf(Child(GM_QUEST_COMPLETE_CHILD_REWARDS)),
              "[33631][2][33630|1|2|3|" + MedalText(2) + "][2][33630|4|5|6|" + MedalText(1) + "]");
    // The steps add up: 1.1 s notes fully shown, 3.1 s the 2.5 s model closed, 6.9 s still opaque,
    // 7.4 s fading, 8.4 s both children gone, 9.5 s the window gone.
    Run(1.1f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Child(GM_QUEST_COMPLETE_CHILD_NOTES)), 1);
    Run(2);
    EXPECT_EQ(TakeModelCalls(), (std::vector<std::string>{"close"})) << "the model's sequence ended";
    Run(3.8f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Child(GM_QUEST_COMPLETE_CHILD_REWARDS)), 1);
    Run(0.5f);
    EXPECT_LT(FrameGetOpacity(Child(GM_QUEST_COMPLETE_CHILD_NOTES)), 1);
    Run(1);
    EXPECT_EQ(Child(GM_QUEST_COMPLETE_CHILD_NOTES), 0u);
    EXPECT_EQ(Child(GM_QUEST_COMPLETE_CHILD_REWARDS), 0u);
    Run(1.1f);
    EXPECT_EQ(Window(), 0u);
}

TEST_F(GmQuestCompleteTest, ASecondCompletionReplacesModelNotesAndRewardsAtOnce) {
    const std::u16string first = TextEncode(8, TEXT_PARAM_LIT1, u"First", TEXT_PARAM_END);
    Medal(1, first.c_str(), {});
    SetMap(GM_HUD_TEST_MAP, 2, 0, 0);
    // Three seconds are past the recorder's 2.5 s and short of the notes' seven, so no model is
    // left to close while the notes still stand.
    Run(3);
    TakeModelCalls();
    const FrameId oldNotes = Child(GM_QUEST_COMPLETE_CHILD_NOTES);
    ASSERT_NE(oldNotes, 0u);
    Notice(UI_MSG_REWARD_NOTICE_157, {{GM_QUEST_COMPLETE_SIMPLE_REWARD, {7, 8, 0}}});
    // The notice gains no flags and yet a model plays, so message 157 does not depend on gained
    // flags for its celebration.
    EXPECT_EQ(TakeModelCalls(), (std::vector<std::string>{"create 293044", "play 0xD08981E2"}));
    EXPECT_EQ(Child(GM_QUEST_COMPLETE_CHILD_NOTES), 0u) << "no notes: the old ones went at once";
    EXPECT_EQ(CodedOf(Child(GM_QUEST_COMPLETE_CHILD_REWARDS)), "[61802|7|8]");
    // The medal's region has no celebration: notes and rewards without a model, logged.
    TakeModelCalls();
    Medal(2, first.c_str(), {});
    // No time has run since the last notice, so its model was still playing. It is closed and,
    // with region 0, no new one is created.
    EXPECT_EQ(TakeModelCalls(), (std::vector<std::string>{"close"}));
    EXPECT_NE(Child(GM_QUEST_COMPLETE_CHILD_NOTES), 0u);
    EXPECT_EQ(Child(GM_QUEST_COMPLETE_CHILD_REWARDS), 0u);
}

}  // namespace GmQuestCompleteTest_cpp
