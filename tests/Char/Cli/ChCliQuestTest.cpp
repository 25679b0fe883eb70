// The quest log, mission goals, task lines and reward notices as the game server's messages
// fill them (played through a keyed connection pair), what they post, what they refuse,
// and the quest requests as the server receives them.
#include "Char/Cli/ChCliQuest.h"

#include "ChCliPeerTest.h"
#include "ChCliUiRecorder.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/MsgRecord.h"

#include <bit>
#include <string>
#include <vector>

namespace ChCliQuestTest_cpp {

namespace {

using Heard = std::vector<ChCliHeard>;
using Lines = std::vector<std::string>;

constexpr uint32_t NOTICE_WORDS = 7;  // id, marker (4), map, flags
// Bit pattern of a float's positive infinity. A marker with this in x and y is how a quest without
// a marker is reported, so expectations can compare it as a plain word.
constexpr uint32_t INF = 0x7f800000;
// The map reported when a quest has no marker map, and also by CharCliQuestGetActive when no quest
// is active.
constexpr uint32_t NO_MAP = 877;

// Recorded UI payloads are 32-bit words, so expected floats are given by their bits and compare
// exactly.
uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// Flattens the payloads that hold pointers or a bare id into words, because a raw copy would
// record addresses. It returns false for the messages whose payload is already plain words: those
// that QUEST_UI gives NOTICE_WORDS, plus the "select none" and "task lines cleared" messages.
bool DecodeQuestUi(uint32_t msgId, const void* data, std::vector<uint32_t>* words) {
    switch (msgId) {
        case UI_MSG_REWARD_NOTICE_153:
        case UI_MSG_REWARD_NOTICE_154:
        case UI_MSG_REWARD_NOTICE_156:
        case UI_MSG_REWARD_NOTICE_157: {
            // The word order is zero, count, whether an entry is there, then the entry's kind and
            // three values. An empty notice has a null entry, so its record is three words long
            // instead of seven.
            const auto* ui = static_cast<const CharUiRewardNotice*>(data);
            *words = {ui->zero, ui->count, ui->entry ? 1u : 0u};
            if (ui->entry)
                words->insert(words->end(), {ui->entry->kind, ui->entry->value[0], ui->entry->value[1],
                                             ui->entry->value[2]});
            // Two flag words follow for this message alone. They come last with or without an
            // entry, so an empty notice reads {0, 0, 0, flag, flag}.
            if (msgId == UI_MSG_REWARD_NOTICE_156)
                words->insert(words->end(), {ui->flags[0], ui->flags[1]});
            return true;
        }
        case UI_MSG_TASK_LINE_ADDED: {
            // The text is recorded by its first character, so "Line" is expected as u'L'. An empty
            // text would record its terminator, 0.
            const auto* ui = static_cast<const CharUiTaskLine*>(data);
            *words = {ui->value, ui->text[0]};
            return true;
        }
        case UI_MSG_MISSION_GOAL_ADDED: {
            const auto* ui = static_cast<const CharUiGoal*>(data);
            *words = {ui->goalId, ui->value, ui->text[0]};
            return true;
        }
        // For these three the payload points at a single word, the id of the quest or goal.
        case UI_MSG_QUEST_REMOVED:
        case UI_MSG_MISSION_GOAL_COMPLETE:
        case UI_MSG_MISSION_GOAL_TEXT:
            *words = {*static_cast<const uint32_t*>(data)};
            return true;
        default:
            return false;
    }
}

// The UI messages the recorder is set up with, each with a word count. Those with 0 that carry
// data are decoded by DecodeQuestUi. A message added here with pointers in its payload needs a
// case there too.
const std::map<uint32_t, uint32_t> QUEST_UI = {
    {UI_MSG_QUEST_UPDATED, NOTICE_WORDS},    {UI_MSG_QUEST_DESCRIPTION, NOTICE_WORDS},
    {UI_MSG_QUEST_SELECT_NONE, 0},           {UI_MSG_QUEST_MARKER, NOTICE_WORDS},
    {UI_MSG_QUEST_REMOVED, 0},               {UI_MSG_QUEST_ACTIVATED, NOTICE_WORDS},
    {UI_MSG_QUEST_MARKER_FLAGGED, NOTICE_WORDS}, {UI_MSG_REWARD_NOTICE_153, 0},
    {UI_MSG_REWARD_NOTICE_154, 0},           {UI_MSG_REWARD_NOTICE_156, 0},
    {UI_MSG_REWARD_NOTICE_157, 0},           {UI_MSG_TASK_LINE_ADDED, 0},
    {UI_MSG_TASK_LINES_CLEARED, 0},          {UI_MSG_MISSION_GOAL_ADDED, 0},
    {UI_MSG_MISSION_GOAL_COMPLETE, 0},       {UI_MSG_MISSION_GOAL_TEXT, 0},
};

// Message 72: a quest with its marker, map, flags and texts.
std::vector<uint8_t> QuestAdd(uint32_t quest, float x, float y, uint32_t map, uint32_t flags, const std::u16string& name) {
    // The 2 after the coordinates is the marker's third word and shows up between y and the map in
    // the notices. The closing 44 is the description's map, which is separate from the marker's
    // map.
    return MsgRec(72)
        .U32(quest).F32(x).F32(y).U32(2).U32(map).U32(flags)
        .Text(name, 8).Text(u"two", 8).Text(u"three", 8).U32(44)
        .bytes;
}
// Message 79 carries no marker. The empty texts are the name and the location, and the 5 is the
// description's map, which the first test reads back through CharCliQuestGetDescription.
std::vector<uint8_t> QuestCreate(uint32_t quest, uint32_t flags) {
    return MsgRec(79).Words({quest, flags}).Text(u"made", 8).Text(u"", 8).Text(u"", 8).U32(5).bytes;
}
// Messages 76, 80 and 82: a quest, its marker and map.
std::vector<uint8_t> QuestMarker(uint32_t msgId, uint32_t quest, float x, float y, uint32_t map) {
    return MsgRec(msgId).U32(quest).F32(x).F32(y).U32(1).U32(map).bytes;
}

// The getters hand out character pointers. Turning them into strings makes EXPECT_EQ compare the
// text instead of the addresses.
std::u16string Str(const char16_t* text) {
    return text;
}

class ChCliQuestTest : public ChCliPeerTest {};

// One long sequence in which each step relies on the quests, flags and active quest left by the
// step before, so inserting or reordering messages changes the later expectations.
TEST_F(ChCliQuestTest, TheQuestLogFollowsTheServer) {
    ChCliUiRecorder ui(QUEST_UI, DecodeQuestUi);
    // A new quest keeps the message's flags; a known one keeps its own but reports the
    // message's.
    Play(QuestAdd(30, 1, 2, 12, 0x10, u"first"));
    // The repeat replaces the texts, marker and map but not the stored flags: 0x20 is posted,
    // while CharCliQuestGetInfo still gives 0x10.
    Play(QuestAdd(30, 3, 4, 13, 0x20, u"again"));
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_QUEST_UPDATED, {30, Bits(1), Bits(2), 2, 0, 12, 0x10}},
                                {UI_MSG_QUEST_UPDATED, {30, Bits(3), Bits(4), 2, 0, 13, 0x20}}}));
    CharQuestInfo info;
    CharCliQuestGetInfo(30, &info);
    EXPECT_EQ(Str(info.group), u"again");
    EXPECT_EQ(info.flags, 0x10u);
    uint32_t active, map;
    AgentPoint marker;
    // No request made quest 30 active. The message that added it was enough.
    ASSERT_TRUE(CharCliQuestGetActive(&active, &marker, &map));
    EXPECT_EQ(active, 30u);
    EXPECT_EQ(map, 13u);

    // 79 on a known quest clears its marker and map.
    Play(QuestCreate(30, 0x8));
    // Unlike 72, message 79 also replaces the stored flags of a known quest. The 0x8 sent here is
    // what the marker notice for quest 30 reports further down, where 0x10 stood before.
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_QUEST_UPDATED, {30, INF, INF, 0, 0, NO_MAP, 0x8}}}));
    // Quest 20 is made while 30 is active and does not take its place, which the two marker
    // messages below depend on.
    Play(QuestCreate(20, 0));
    ui.Take();

    // 80 on a quest that is not active updates it silently; on the active one it posts.
    Play(QuestMarker(80, 20, 5, 6, 14));
    EXPECT_EQ(ui.Take(), Heard{});
    Play(QuestMarker(80, 30, 7, 8, 15));
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_QUEST_MARKER, {30, Bits(7), Bits(8), 1, 0, 15, 0x8}}}));
    Play(QuestMarker(76, 20, 9, 9, 16));
    Play(QuestMarker(82, 20, 9, 10, 17));
    // Quest 20 was made with flags 0, so bit 0x2 was gained from its marker messages, and it
    // survives the activation by 82. From here 20 is the active quest instead of 30.
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_QUEST_MARKER_FLAGGED, {20, Bits(9), Bits(9), 1, 0, 16, 0x2}},
                                {UI_MSG_QUEST_ACTIVATED, {20, Bits(9), Bits(10), 1, 0, 17, 0x2}}}));

    // Descriptions: 83 replaces the second only once 75 filled them.
    CharQuestDesc desc;
    EXPECT_FALSE(CharCliQuestGetDescription(20, &desc));
    // Sent before any 75, this text is dropped without a post, and it must not turn up in the
    // description read below.
    Play(MsgRec(83).U32(20).Text(u"early", 128).bytes);
    EXPECT_EQ(ui.Take(), Heard{});
    Play(MsgRec(75).U32(20).Text(u"desc", 128).Text(u"desc two", 128).bytes);
    Play(MsgRec(83).U32(20).Text(u"later", 128).bytes);
    // Message 75 adds bit 0x1 to the 0x2 already held, giving 0x3. The 83 after it posts the same
    // words again, since the notice does not carry the text.
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_QUEST_DESCRIPTION, {20, Bits(9), Bits(10), 1, 0, 17, 0x3}},
                                {UI_MSG_QUEST_DESCRIPTION, {20, Bits(9), Bits(10), 1, 0, 17, 0x3}}}));
    ASSERT_TRUE(CharCliQuestGetDescription(20, &desc));
    // Message 83 touched the second text alone. The objectives are still those of 75, and the
    // location and map are those that QuestCreate sent.
    EXPECT_EQ(Str(desc.objectives), u"desc");
    EXPECT_EQ(Str(desc.tasks), u"later");
    EXPECT_EQ(Str(desc.location), u"");
    EXPECT_EQ(desc.mapId, 5u);

    // 73 sets the completion bit and removes the quest; 81 for an absent quest still posts.
    Play(MsgRec(73).U32(20).bytes);
    Play(MsgRec(81).U32(99).bytes);
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_QUEST_REMOVED, {20}}, {UI_MSG_QUEST_REMOVED, {99}}}));
    // Removing the active quest leaves none active. Quest 30 is still in the log but is not chosen
    // in its place.
    EXPECT_FALSE(CharCliQuestGetActive(&active, nullptr, nullptr));
    EXPECT_EQ(active, 0u);
    const CBitArray* done = CharCliGetQuestCompletionBits();
    // A single word shows that 81 marks nothing as completed: bit 99 would have needed a fourth
    // word. Quest 20 is bit 20 of word 0.
    ASSERT_EQ(done->Count(), 1u);
    EXPECT_EQ((*done)[0], 1u << 20);
    // 74 replaces the completion bits whole.
    BitArraySet(&ChCliContextGet()->questCompletionBits, 200);
    // Bit 200 lies in word 6, so the array had grown to seven words. Shrinking back to the one
    // word received shows that the list is not merged into the old bits.
    Play(MsgRec(74).List({0x5}, 64).bytes);
    ASSERT_EQ(done->Count(), 1u);
    EXPECT_EQ((*done)[0], 0x5u);
    // The enumeration keeps its place in the cursor, which must start at 0, and it ends with
    // CHAR_QUEST_NONE.
    uint32_t it = 0;
    EXPECT_EQ(CharCliQuestEnum(&it), 30u);
    EXPECT_EQ(CharCliQuestEnum(&it), CHAR_QUEST_NONE);
}

// Each text of the quest messages reaches its own getter field: 72 and 79 bring the group,
// the name, the location and the description's map, 75 the objectives and the tasks.
TEST_F(ChCliQuestTest, EachQuestTextReachesItsGetterField) {
    // Both records carry the same texts and map, so one set of expectations serves both. Each text
    // is different, so two swapped fields would be noticed.
    const struct {
        const char* name;
        std::vector<uint8_t> record;
    } cases[] = {
        {"72", MsgRec(72).U32(40).F32(1).F32(2).U32(0).U32(12).U32(0)
                   .Text(u"group", 8).Text(u"name", 8).Text(u"place", 8).U32(44).bytes},
        {"79", MsgRec(79).Words({40, 0}).Text(u"group", 8).Text(u"name", 8).Text(u"place", 8).U32(44).bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Play(c.record);
        Play(MsgRec(75).U32(40).Text(u"goals", 128).Text(u"steps", 128).bytes);
        CharQuestInfo info;
        CharCliQuestGetInfo(40, &info);
        EXPECT_EQ(Str(info.group), u"group");
        EXPECT_EQ(Str(info.name), u"name");
        CharQuestDesc desc;
        ASSERT_TRUE(CharCliQuestGetDescription(40, &desc));
        EXPECT_EQ(Str(desc.objectives), u"goals");
        EXPECT_EQ(Str(desc.tasks), u"steps");
        EXPECT_EQ(Str(desc.location), u"place");
        EXPECT_EQ(desc.mapId, 44u);
        // Takes the quest out again so that the next case creates it anew instead of updating what
        // this one left behind.
        Play(MsgRec(81).U32(40).bytes);
    }
}

TEST_F(ChCliQuestTest, MessagesNamingMissingQuestsAreRefused) {
    ChCliUiRecorder ui(QUEST_UI, DecodeQuestUi);
    // The one quest that exists. It is checked again at the end to prove that no refused message
    // altered it.
    Play(QuestAdd(30, 1, 2, 12, 0, u"kept"));
    ui.Take();
    CLogCapture log;
    // Quest 9 was not added, so each message that updates a quest fails on it. The other two are
    // bad in themselves: flags 0x3 include the description-filled bit, which 79 may not bring, and
    // id 1 << 20 (1048576) is too large for a completion bit.
    const struct {
        std::vector<uint8_t> record;
        const char* line;
    } cases[] = {
        {MsgRec(75).U32(9).Text(u"d", 128).Text(u"e", 128).bytes, "CharCliQuestSetDescription (quest 9): ptr"},
        {QuestMarker(76, 9, 1, 1, 1), "CharCliQuestSetMarkerFlagged (quest 9): ptr"},
        {QuestMarker(80, 9, 1, 1, 1), "CharCliQuestSetMarker (quest 9): ptr"},
        {QuestMarker(82, 9, 1, 1, 1), "CharCliQuestActivate (quest 9): ptr"},
        {MsgRec(83).U32(9).Text(u"t", 128).bytes, "CharCliQuestSetDescriptionText (quest 9): ptr"},
        {QuestCreate(30, 0x3), "CharCliQuestCreate (quest 30, flags 0x3): !(flags & CHAR_CHALLENGE_FLAG_DESC_FILLED)"},
        {MsgRec(73).U32(1u << 20).bytes, "CharCliQuestRemoveBit (quest 1048576): Quest id out of range"},
    };
    for (const auto& c : cases) {
        Play(c.record);
        // Each refusal logs exactly one line, naming the function and the quest, and nothing is
        // posted to the UI.
        EXPECT_EQ(log.Take(2), Lines{c.line});
        EXPECT_EQ(ui.Take(), Heard{}) << c.line;
    }
    uint32_t it = 0;
    EXPECT_EQ(CharCliQuestEnum(&it), 30u);
    EXPECT_EQ(CharCliQuestEnum(&it), CHAR_QUEST_NONE);
    CharQuestInfo info;
    CharCliQuestGetInfo(30, &info);
    EXPECT_EQ(Str(info.group), u"kept");
    // Still 0, so the refused 79 was stopped before it stored its flags.
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(CharCliGetQuestCompletionBits()->Count(), 0u);
    // A bad message is logged and dropped, but asking the getter for a missing quest is a fatal
    // error in the caller.
    EXPECT_FATAL(CharCliQuestGetInfo(9, &info), "ptr");
}

TEST_F(ChCliQuestTest, QuestRequestsSetTheActiveQuestAndTellTheServer) {
    ChCliUiRecorder ui(QUEST_UI, DecodeQuestUi);
    Play(QuestAdd(30, 1, 2, 12, 0, u"marked"));
    Play(QuestCreate(31, 0));
    ui.Take();
    // Activating 31 posts no marker notice because it has no marker, so the one notice expected
    // below belongs to quest 30.
    EXPECT_TRUE(CharCliQuestSetActive(31));
    EXPECT_TRUE(CharCliQuestSetActive(30));
    // Abandoning is a request: it posts no removal here. In the other tests a quest leaves the log
    // on the server's 73 or 81.
    EXPECT_TRUE(CharCliQuestAbandon(31));
    EXPECT_TRUE(CharCliQuestRequestDetails(30));
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_QUEST_MARKER, {30, Bits(1), Bits(2), 2, 0, 12, 0}}}));
    CharCliQuestSelectNone();
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_QUEST_SELECT_NONE, {0}}}));
    // Requests arrive in call order. In message 20 the word after the quest is 1 for quest 31,
    // which has no marker, and 0 for quest 30, which has one.
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{20, 31, 1}, {20, 30, 0}, {17, 31}, {18, 30}, {19}}));
    // Started at values the getter does not return here, so the checks show that it fills its
    // outputs even when it returns false.
    uint32_t active = 7, map = 0;
    AgentPoint marker{};
    EXPECT_FALSE(CharCliQuestGetActive(&active, &marker, &map));
    EXPECT_EQ(active, 0u);
    EXPECT_EQ(map, NO_MAP);
    EXPECT_FALSE(AgentPointIsValid(marker));
    // Internally "no active quest" is -1, while the getter reports it as 0.
    EXPECT_EQ(ChCliContextGet()->questActive, -1);
    // A quest the server removed between the window drawing it and the click: nothing is
    // sent or changed, and the log says which.
    CLogCapture log;
    EXPECT_FALSE(CharCliQuestAbandon(9));
    EXPECT_FALSE(CharCliQuestRequestDetails(9));
    EXPECT_FALSE(CharCliQuestSetActive(9));
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{}));
    EXPECT_EQ(ChCliContextGet()->questActive, -1);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"CharCliQuestAbandon (quest 9): ptr", "CharCliQuestRequestDetails (quest 9): ptr",
                                        "CharCliQuestSetActive (quest 9): ptr"}));
    // Without a connection nothing leaves, and the requests say so.
    AgentSetConnection(nullptr);
    // Quest 30 is still in the log, so the false can come from nothing but the missing connection.
    EXPECT_FALSE(CharCliQuestAbandon(30));
    EXPECT_FALSE(CharCliQuestSetActive(30));
}

TEST_F(ChCliQuestTest, RewardNoticesCarryAnEntryUnlessEmpty) {
    ChCliUiRecorder ui(QUEST_UI, DecodeQuestUi);
    // The notice reorders the fields. 77 with {1, 2, 3} becomes values 1, 3, 2, and 250 with {40,
    // 6, 7} becomes 6, 0, 7. In 149 the first two words become the flags, swapped and without bit
    // 0x4: {0x7, 0x6} gives 2, 3. Its fourth word alone does not make an entry, as the case with 5
    // between zeros shows.
    const struct {
        std::vector<uint8_t> record;
        ChCliHeard heard;
    } cases[] = {
        {MsgRec(77).Words({0, 0, 0}).bytes, {UI_MSG_REWARD_NOTICE_153, {0, 0, 0}}},
        {MsgRec(77).Words({1, 2, 3}).bytes, {UI_MSG_REWARD_NOTICE_153, {0, 1, 1, 4, 1, 3, 2}}},
        {MsgRec(107).Words({0, 2, 0}).bytes, {UI_MSG_REWARD_NOTICE_154, {0, 1, 1, 4, 0, 0, 2}}},
        {MsgRec(149).Words({0x7, 0x6, 0, 5, 0}).bytes, {UI_MSG_REWARD_NOTICE_156, {0, 0, 0, 2, 3}}},
        {MsgRec(149).Words({0x1, 0x2, 8, 5, 9}).bytes, {UI_MSG_REWARD_NOTICE_156, {0, 1, 1, 4, 8, 9, 5, 2, 1}}},
        {MsgRec(250).Words({40, 6, 7}).bytes, {UI_MSG_REWARD_NOTICE_157, {0, 1, 1, 4, 6, 0, 7}}},
    };
    for (const auto& c : cases) {
        Play(c.record);
        EXPECT_EQ(ui.Take(), Heard{c.heard});
    }
    // The 40 that opens message 250 is missing from its notice because it is a bit index into this
    // set: 40 / 32 is word 1, and 40 % 32 is bit 8.
    const CBitArray& sixth = ChCliContextGet()->extraProgressSet;
    ASSERT_EQ(sixth.Count(), 2u);
    EXPECT_EQ(sixth[1], 1u << 8);
}

TEST_F(ChCliQuestTest, GoalsAndTaskLinesLastUntilTheNextMap) {
    ChCliUiRecorder ui(QUEST_UI, DecodeQuestUi);
    Play(MsgRec(186).Words({7, 1}).Text(u"Seven", 128).bytes);
    Play(MsgRec(186).Words({3, 0}).Text(u"Three", 128).bytes);
    // Goal 7 exists already, so this posts nothing. The same holds for completing goal 4 below,
    // which was not added.
    Play(MsgRec(186).Words({7, 0}).Text(u"Again", 128).bytes);
    Play(MsgRec(187).U32(3).bytes);
    Play(MsgRec(187).U32(4).bytes);
    Play(MsgRec(188).U32(7).Text(u"Changed", 128).bytes);
    Play(MsgRec(184).Text(u"Line", 128).U32(9).bytes);
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_MISSION_GOAL_ADDED, {7, 1, u'S'}},
                                {UI_MSG_MISSION_GOAL_ADDED, {3, 0, u'T'}},
                                {UI_MSG_MISSION_GOAL_COMPLETE, {3}},
                                {UI_MSG_MISSION_GOAL_TEXT, {7}},
                                {UI_MSG_TASK_LINE_ADDED, {9, u'L'}}}));
    uint32_t it = 0;
    // Goals come out by ascending id, not in order of arrival: 7 was added before 3.
    EXPECT_EQ(CharCliMissionGoalEnum(&it), 3u);
    EXPECT_EQ(CharCliMissionGoalEnum(&it), 7u);
    EXPECT_EQ(CharCliMissionGoalEnum(&it), CHAR_QUEST_NONE);
    CharGoalInfo goal;
    CharCliMissionGoalGet(3, &goal);
    // Completion is kept in the goal's value, which replaces the 0 it was added with. The goal
    // itself stays in the list.
    EXPECT_EQ(goal.value, CHAR_GOAL_DONE);
    CharCliMissionGoalGet(7, &goal);
    EXPECT_EQ(Str(goal.text), u"Changed");
    EXPECT_FATAL(CharCliMissionGoalGet(4, &goal), "ptr");
    it = 0;
    ASSERT_TRUE(CharCliTaskLineEnum(&it, &goal));
    EXPECT_EQ(Str(goal.text), u"Line");
    EXPECT_FALSE(CharCliTaskLineEnum(&it, &goal));
    // At the end of the lines the output is cleared, so a caller can't go on using the previous
    // line's text.
    EXPECT_EQ(goal.text, nullptr);
    Play(MsgRec(185).bytes);
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_TASK_LINES_CLEARED, {0}}}));
    it = 0;
    EXPECT_FALSE(CharCliTaskLineEnum(&it, &goal));
    // Entering a map takes the goals; the quest log stays.
    Play(QuestCreate(30, 0));
    // Message 170 is the map entry. Quest 30 was made just before it so that there is something in
    // the log to survive.
    Play(MsgRec(170).bytes);
    it = 0;
    EXPECT_EQ(CharCliMissionGoalEnum(&it), CHAR_QUEST_NONE);
    it = 0;
    EXPECT_EQ(CharCliQuestEnum(&it), 30u);
}

}  // namespace

}  // namespace ChCliQuestTest_cpp
