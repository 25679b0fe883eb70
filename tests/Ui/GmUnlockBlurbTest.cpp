// The unlock blurb in the game view's unlock queue: its display time, the wait for the queue
// before it shows, its chat line and title per kind, and the double click that ends it.
#include "GmHudTest.h"

#include <string>
#include <vector>

#include "Char/Cli/AcctCliUnlock.h"
#include "Char/Cli/ChCliMap.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Support/CodedText.h"
#include "Ui/Game/GmUnlockBlurb.h"
#include "Ui/Game/GmViewMsg.h"

namespace GmUnlockBlurbTest_cpp {

namespace {

// Sent in the skill case, which checks the title and picture but leaves the name's text open.
constexpr uint32_t kBlurbSkill = 3411;

class GmUnlockBlurbTest : public GmHudTest {
protected:
    // Gives the blurbs in child order, which the tests read as order of arrival. With no queue the
    // list is empty. Frames already being destroyed are left out, as they can still hang in the
    // tree until a tick.
    std::vector<FrameId> Blurbs() const {
        std::vector<FrameId> blurbs;
        const FrameId queue = ViewChild(GM_VIEW_CHILD_UNLOCK_BLURB);  // goes with its last blurb
        for (FrameId c = queue ? FrameGetRelative(queue, FRAME_RELATION_CHILD_FIRST, 0) : 0; c;
             c = FrameGetRelative(queue, FRAME_RELATION_CHILD_NEXT, c))
            if (!FrameIsDestroying(c))
                blurbs.push_back(c);
        return blurbs;
    }
    // A reward given by its texts: literal name, no description.
    static void Custom(const char16_t* name) {
        // The record points into this local text, which lives until the broadcast has returned.
        // Custom(u"Banner") shows up in the chat line as [8|Banner].
        const std::u16string coded = TextEncode(8, TEXT_PARAM_LIT1, name, TEXT_PARAM_END);
        AcctUiItemUnlocked record{5, coded.c_str(), nullptr, 0};
        FrameBroadcast(UI_MSG_ACCOUNT_ITEM_UNLOCKED, &record, nullptr);
    }
    // Takes the whole journal and keeps the lines that start with "chat line"; the others are
    // lost, and a second call sees newer lines alone.
    std::vector<std::string> ChatLines() {
        std::vector<std::string> lines;
        for (const std::string& call : ViewCalls())
            if (call.rfind("chat line", 0) == 0)
                lines.push_back(call);
        return lines;
    }
    static std::string CodedOf(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
        // CodedText reads up to a terminator, so one is added to the array the control filled.
        coded.Append(0);
        return CodedText(coded.Ptr());
    }
};

}  // namespace

TEST(GmUnlockBlurbTime, TheDescriptionsReadingTimeButAtLeastSixSeconds) {
    struct Case {
        size_t characters;
        float seconds;
    };
    // The values fit one second plus 0.075 for a character, with a floor of six: 100 characters
    // give 7.5 + 1 = 8.5 and 200 give 15 + 1 = 16. 66 characters would give 5.95, just under the
    // floor's end.
    for (const Case& c : {Case{0, 6}, Case{20, 6}, Case{66, 6}, Case{100, 8.5f}, Case{200, 16}}) {
        const std::u16string text(c.characters, u'a');
        EXPECT_FLOAT_EQ(GmUnlockBlurbDisplaySeconds(text.c_str()), c.seconds) << c.characters;
    }
}

TEST_F(GmUnlockBlurbTest, AnUndescribedRewardShowsWhenItsTurnComesAndStaysSevenSeconds) {
    // Drops the lines left from entering the map, so that the chat lines below belong to the two
    // rewards.
    ViewCalls();
    Custom(u"Banner");
    Custom(u"Cloak");
    const std::vector<FrameId> blurbs = Blurbs();
    ASSERT_EQ(blurbs.size(), 2u);
    const FrameId first = blurbs[0], second = blurbs[1];
    // Both rewards are queued, yet one line is there: a blurb's line is written when it shows, not
    // when it arrives.
    EXPECT_EQ(ChatLines(), (std::vector<std::string>{"chat line 10 [1157|[8|Banner]]"}));
    // Seven seconds from the start of its fade-in, then a second's fade-out; the next one
    // waited its turn.
    Run(6.9f);
    // At 6.9 s the first is still fully opaque and the second has not begun.
    EXPECT_FLOAT_EQ(FrameGetOpacity(first), 1);
    EXPECT_FLOAT_EQ(FrameGetOpacity(second), 0);
    EXPECT_TRUE(ChatLines().empty());
    // At 7.5 s the first is about halfway through its fade-out, and the second has started with
    // its own chat line.
    Run(0.6f);
    EXPECT_LT(FrameGetOpacity(first), 1);
    EXPECT_GT(FrameGetOpacity(second), 0);
    EXPECT_EQ(ChatLines(), (std::vector<std::string>{"chat line 10 [1157|[8|Cloak]]"}));
    // At 8.1 s the seven seconds and the one-second fade are both over.
    Run(0.6f);
    EXPECT_EQ(Blurbs(), (std::vector<FrameId>{second})) << "the first went with its fade";
}

TEST_F(GmUnlockBlurbTest, ADoubleClickEndsItAtOnceAndLetsTheNextShow) {
    Custom(u"Banner");
    Custom(u"Cloak");
    Run(0.5f);
    const std::vector<FrameId> blurbs = Blurbs();
    ASSERT_EQ(blurbs.size(), 2u);
    FrameMouseMsg single{0, 0, 0, 0, 1, 1, 0};
    FrMsgSend(FrameFromId(blurbs[0]), FRAME_MSG_MOUSE_DOWN, &single, nullptr);
    EXPECT_EQ(Blurbs().size(), 2u) << "a single click keeps it";
    ViewCalls();
    // Differs from the single click in its second field alone, which is what ends the blurb.
    FrameMouseMsg twice{0, 1, 0, 0, 1, 1, 0};
    FrMsgSend(FrameFromId(blurbs[0]), FRAME_MSG_MOUSE_DOWN, &twice, nullptr);
    // One tick is enough, far less than the fade-out an expired blurb takes.
    Tick();
    EXPECT_EQ(Blurbs(), (std::vector<FrameId>{blurbs[1]}));
    Run(0.5f);
    EXPECT_GT(FrameGetOpacity(blurbs[1]), 0);
    EXPECT_EQ(ChatLines(), (std::vector<std::string>{"chat line 10 [1157|[8|Cloak]]"}));
}

TEST_F(GmUnlockBlurbTest, EachKindHasItsTitleNameAndPicture) {
    struct Case {
        uint32_t type;
        int32_t picture;
        Coord2f pictureSize;
        std::string title, name;
    };
    // An empty name means the text is not compared; the title, the picture and the stored kind
    // still are.
    const Case cases[] = {
        {UNLOCK_TYPE_CUSTOM, GM_UNLOCK_BLURB_CHILD_PICTURE, {52, 64}, "[1154]", "[8|'Banner']"},
        {UNLOCK_TYPE_MAP, GM_UNLOCK_BLURB_CHILD_MAP, {64, 64}, "[1155]", ""},
        {UNLOCK_TYPE_SKILL, GM_UNLOCK_BLURB_CHILD_SKILL, {64, 64}, "[1156]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The three kinds arrive by three different messages, each with its own record.
        if (c.type == UNLOCK_TYPE_CUSTOM) {
            Custom(u"Banner");
        } else if (c.type == UNLOCK_TYPE_MAP) {
            const CharUiProgressBit record{GM_HUD_TEST_MAP, 1};
            FrameBroadcast(UI_MSG_CHAR_PROGRESS_BIT5, const_cast<CharUiProgressBit*>(&record), nullptr);
        } else {
            uint32_t skill = kBlurbSkill;
            FrameBroadcast(UI_MSG_ACCOUNT_SKILL_UNLOCKED, &skill, nullptr);
        }
        const std::vector<FrameId> blurbs = Blurbs();
        ASSERT_EQ(blurbs.size(), 1u);
        const FrameId blurb = blurbs[0];
        const FrameId picture = FrameGetChild(blurb, c.picture);
        ASSERT_NE(picture, 0u);
        // The picture keeps its own size at the blurb's top left from the first layout on,
        // before its art or any text has come.
        Tick();
        FrameRect inner{}, placed{};
        FrameGetInnerRect(blurb, &inner);
        FrameGetOuterRect(picture, &placed);
        EXPECT_FLOAT_EQ(placed.x0, inner.x0);
        // y grows upwards, so the top left corner is x0 with y1.
        EXPECT_FLOAT_EQ(placed.y1, inner.y1);
        EXPECT_FLOAT_EQ(placed.x1 - placed.x0, c.pictureSize.x);
        EXPECT_FLOAT_EQ(placed.y1 - placed.y0, c.pictureSize.y);
        EXPECT_EQ(CodedOf(FrameGetChild(blurb, GM_UNLOCK_BLURB_CHILD_TITLE)), c.title);
        const FrameId name = FrameGetChild(blurb, GM_UNLOCK_BLURB_CHILD_NAME);
        // The name's frame carries the unlock type as its user data.
        EXPECT_EQ(FrameGetUserData(name), c.type);
        if (!c.name.empty()) {
            EXPECT_EQ(CodedOf(name), c.name);
        }
        // Removed by hand, so that the next kind finds the queue empty and its blurb is the single
        // one.
        FrameDestroy(blurb);
        Tick();
    }
    // A map the tables lack never shows.
    const CharUiProgressBit unknown{0xffffff, 1};
    // A blurb is still made for the unknown map, but it stays hidden and is gone within half a
    // second.
    FrameBroadcast(UI_MSG_CHAR_PROGRESS_BIT5, const_cast<CharUiProgressBit*>(&unknown), nullptr);
    ASSERT_EQ(Blurbs().size(), 1u);
    EXPECT_FALSE(FrameIsShown(Blurbs()[0]));
    Run(0.5f);
    EXPECT_TRUE(Blurbs().empty());
}

}  // namespace GmUnlockBlurbTest_cpp
