// The roster (players, monster classes, per-agent records, display and henchman lists)
// as the server's messages fill it, its getters, what it refuses from a server, and the
// allegiance and skill-target rules that read it.
#include "Char/Cli/ChCliRoster.h"

#include "ChCliTestContext.h"
#include "ChCliUiRecorder.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliSkill.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Text/TextApi.h"
#include "fakes/FakeGameClient.h"
#include "Item/Cli/ItCliItem.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <bit>
#include <string>
#include <vector>

namespace ChCliRosterTest_cpp {

namespace {

// Each test feeds the roster through the entry points that handle server messages, then checks
// three outlets: the getters, the UI messages kept by a recorder, and the log lines kept by a
// capture. Class ids are a base plus an index, so monster class 1 must be described under index 1
// before an agent of class monster base + 1 is created. The fixture's fake game client supplies
// what the roster asks of the rest of the game, such as the player id, map, party, teams and pets.
// Refused server data leaves a log line and old state, while wrong calls by client code are fatal.
constexpr uint32_t OWN_TEAM = 0x1234;
constexpr uint32_t CH_CLI_ROSTER_OWN_PLAYER = 3;
constexpr uint32_t CH_CLI_ROSTER_OWN_AGENT = 7;

class ChCliRosterTest : public ChCliTestContext {
protected:
    void SetUp() override {
        ChCliTestContext::SetUp();
        m_fake = &FakeGameClientInstall();
    }
    // Removes the fake before the base fixture tears down, the reverse of the order in SetUp.
    void TearDown() override {
        FakeGameClientRemove();
        ChCliTestContext::TearDown();
    }

    static ChCliBase* Create(uint32_t agentId, uint32_t agentClass, uint32_t teamToken) {
        return CreateAgent(agentId, agentClass, teamToken);
    }
    // The record is eight words: word 2 holds the model parameters, word 4 the flags, and the 5 in
    // word 7 is what the level getter returns for an agent of the class. Calling it again for the
    // same index replaces the description.
    static void MonsterClass(uint32_t index, uint32_t flags, uint32_t modelParams = 0x64000000,
                             const char16_t* name = u"Imp") {
        uint32_t words[8] = {11, 0, modelParams, 0, flags, 1, 0, 5};
        CharCliMonsterClassSet(index, words, name);
    }
    // The player's own character, controlled, on the own team.
    ChCliBase* Own() {
        CharCliSetTeamToken(OWN_TEAM);
        uint32_t data[8] = {};
        CharCliPlayerSet(CH_CLI_ROSTER_OWN_PLAYER, CH_CLI_ROSTER_OWN_AGENT, data, u"Own");
        m_fake->SetPlayerId(CH_CLI_ROSTER_OWN_PLAYER);
        ChCliBase* own = Create(CH_CLI_ROSTER_OWN_AGENT, CHAR_CLASS_PLAYER_BASE + CH_CLI_ROSTER_OWN_PLAYER, OWN_TEAM);
        own->Declare(1);
        return own;
    }

    FakeGameClient* m_fake = nullptr;
};

TEST_F(ChCliRosterTest, PlayerRecordsGrowOnDemandUpToTheCap) {
    CLogCapture log;
    // Reading is enough to create the record. Id 500 needs indices 0 to 500, hence the count of
    // 501 below, and the new record reads as zeros.
    EXPECT_EQ(CharCliPlayerGetAgent(500), 0u);
    EXPECT_EQ(ChCliContextGet()->players.Count(), 501u);
    EXPECT_EQ(CharCliPlayerGetData(500)[4], 0u);
    // At the cap nothing grows; the server's messages naming such ids are refused.
    const uint32_t cap = 65536;  // the cap table's limit of player ids
    // The limit is exclusive: 65535 is the highest usable id. A plain query past it answers 0 or
    // null without a log line, whereas the setters below log a refusal.
    EXPECT_EQ(CharCliPlayerGetAgent(cap), 0u);
    EXPECT_EQ(CharCliPlayerGetData(cap), nullptr);
    EXPECT_EQ(ChCliContextGet()->players.Count(), 501u);
    CharCliPlayerSetName(cap, u"Far");
    // A class id passed where a player id belongs: 0x30000000 + 2 is the 805306370 in the log
    // line. Its base bits fail the mask check before any record is touched.
    CharCliPlayerSetTitle(CHAR_CLASS_PLAYER_BASE + 2, 9);
    EXPECT_EQ(ChCliContextGet()->players.Count(), 501u);
    EXPECT_EQ(log.Take(2), (std::vector<std::string>{
                               "CharCliPlayerSetName (player 65536): Player id out of range",
                               "CharCliPlayerSetTitle (player 805306370): !(playerId & CHAR_CLASS_BASE_MASK)"}));
    // The same mistake in a getter can come only from client code, not from a message, so it is
    // fatal instead of logged.
    EXPECT_FATAL(CharCliPlayerGetAgent(CHAR_CLASS_PLAYER_BASE + 2), "!(playerId & CHAR_CLASS_BASE_MASK)");
}

TEST_F(ChCliRosterTest, ClassesTheServerNeverDescribedReadAsBlank) {
    CLogCapture log;
    // A player agent past the cap of player ids, and a monster class never reported.
    Create(40, CHAR_CLASS_PLAYER_BASE + 65536, 9);
    // Callers may read the record without a null check, because a missing one is answered with
    // eight zero words and a log line. The ids in those lines are base plus index: 65536 is
    // 0x10000, giving 0x30010000, and 4000 is 0xfa0, giving 0x20000fa0.
    const uint32_t* far = CharCliAgentGetClassRecord(40);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(far, far + 8), std::vector<uint32_t>(8, 0u));
    const uint32_t* unknown = CharCliGetClassRecord(CHAR_CLASS_MONSTER_BASE + 4000);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown[CHAR_CLASS_WORD_MODEL], 0u);
    EXPECT_EQ(log.Take(2), (std::vector<std::string>{"CharCliGetClassRecord: class 0x30010000 has no record",
                                                     "CharCliGetClassRecord: class 0x20000fa0 has no record"}));
    // A player within the cap whose record has not arrived gets one made, as the player queries do.
    Create(41, CHAR_CLASS_PLAYER_BASE + 7, 9);
    // Compares pointers, not contents: the class record of a player agent is the data inside the
    // player record itself, so a later player message shows through both.
    EXPECT_EQ(CharCliAgentGetClassRecord(41), CharCliPlayerGetData(7));
}

TEST_F(ChCliRosterTest, PlayersByNameNeverGiveIdZero) {
    EXPECT_EQ(CharCliPlayerFindByName(u"Ann"), 0u);
    // A search returns 0 for "not found", so a match on record 0 could not be told apart from a
    // miss and is passed over.
    CharCliPlayerSetName(0, u"Ann");
    CharCliPlayerSetName(4, u"ann");
    // Id 4 does not match either, since the comparison is case sensitive.
    EXPECT_EQ(CharCliPlayerFindByName(u"Ann"), 0u);
    CharCliPlayerSetName(6, u"Ann");
    CharCliPlayerSetName(8, u"Ann");
    // With two players of the same name the lower id wins, and the whole name must match, so the
    // prefix "An" finds nobody.
    EXPECT_EQ(CharCliPlayerFindByName(u"Ann"), 6u);
    EXPECT_EQ(CharCliPlayerFindByName(u"An"), 0u);
    EXPECT_EQ(CharCliPlayerFindByName(nullptr), 0u);
    EXPECT_EQ(std::u16string(CharCliPlayerGetSecondName(6)), u"Ann");
    // An id that was never named gives null, not an empty string, so callers must test the
    // pointer.
    EXPECT_EQ(CharCliPlayerGetName(9), nullptr);
}

TEST_F(ChCliRosterTest, ANameKeepsOnlyWhatACodedTextCanCarry) {
    // Units below 10 from the server would make the coded name invalid (fatal to build).
    CharCliPlayerSetName(7, u"A\x01" u"b\x09" u"c");
    const std::u16string coded = CharCliPlayerGetName(7);
    EXPECT_NE(coded.find(u"Abc"), std::u16string::npos);
}

TEST_F(ChCliRosterTest, AFullPlayerRecordKeepsItsPlaceAndMemberList) {
    ChCliUiRecorder ui({{UI_MSG_PLAYER_LINK_CHANGED, 0}});
    CharCliPlayerSetName(5, u"Leader");
    CharCliPlayerSetGuildLink(2, 5);
    CharCliPlayerSetGuildLink(4, 5);
    // The address is kept to show that the full record is written in place. The ids in this test
    // go no higher than 5, so the array has no need to grow and the pointer stays good.
    const CharPlayer* before = &ChCliContextGet()->players[5];
    uint32_t data[8] = {0, 0, 0, 0x1234, 0x800, 2, 3, 20};
    CharCliPlayerSet(5, 40, data, u"Renamed");
    const CharPlayer& player = ChCliContextGet()->players[5];
    EXPECT_EQ(&player, before);
    EXPECT_EQ(player.agent, 40u);
    // The server sent 0x800 in word 4 and the roster adds 8, giving 0x808.
    EXPECT_EQ(player.playerData[4], 0x808u) << "flag 8 marks a full record";
    EXPECT_FALSE(CharCliIsPvpCharacter()) << "not the player's own";
    m_fake->SetPlayerId(5);
    // The answer comes from 0x800 in word 4 of the record that belongs to the current player id.
    // The same record gave false before the id was set, and gives false again once that word
    // arrives as 0.
    EXPECT_TRUE(CharCliIsPvpCharacter());
    data[4] = 0;
    CharCliPlayerSet(5, 40, data, u"Renamed");
    EXPECT_FALSE(CharCliIsPvpCharacter());
    EXPECT_EQ(std::u16string(player.plainName), u"Renamed");
    // Two full records have been written over player 5 by now. The member list is built from the
    // link messages alone, so it has to survive both, in the order the members were linked.
    ASSERT_EQ(player.memberCount, 2u);
    EXPECT_EQ(player.members[0], 2u);
    EXPECT_EQ(player.members[1], 4u);
    // The lookup goes from a member to the record of the player it is linked to, here from 4 to 5.
    EXPECT_EQ(CharCliPlayerGetLinkedList(4), &player);
    // Moving a member takes it off the old list.
    CharCliPlayerSetGuildLink(2, 4);
    EXPECT_EQ(player.memberCount, 1u);
    // One post for each link change, carrying the member's id, not the leader's. Names and full
    // records post nothing of this kind.
    EXPECT_EQ(ui.Take(), (std::vector<ChCliHeard>{{UI_MSG_PLAYER_LINK_CHANGED, {2}},
                                                  {UI_MSG_PLAYER_LINK_CHANGED, {4}},
                                                  {UI_MSG_PLAYER_LINK_CHANGED, {2}}}));
    // The coded name carries the plain name as its literal.
    EXPECT_NE(std::u16string(CharCliPlayerGetName(5)).find(u"Renamed"), std::u16string::npos);
}

TEST_F(ChCliRosterTest, AgentNamesAndModelParameters) {
    ChCliUiRecorder ui({{UI_MSG_AGENT_NAME_CHANGED, 2}});
    // The class comes before its agents, since an agent created of an undescribed class would get
    // a zeroed record and a log line.
    MonsterClass(1, 0, 0x50000000, u"Imp");
    ChCliBase* imp = Create(20, CHAR_CLASS_MONSTER_BASE + 1, 9);
    Create(21, CHAR_CLASS_MONSTER_BASE + 1, 9);
    EXPECT_EQ(std::u16string(CharCliAgentGetName(20)), u"Imp");
    // The top byte is the scale. With 00 there the override is stored but the getter falls back to
    // the class word, 0x50000000. With 80, as in the next call, the override is returned whole.
    CharCliAgentSetModelParams(20, 0x00112233);
    EXPECT_EQ(CharCliAgentGetModelParams(20), 0x50000000u) << "an override without a scale shows the class word";
    CharCliAgentSetModelParams(20, 0x80112233);
    EXPECT_EQ(CharCliAgentGetModelParams(20), 0x80112233u);

    // A name for an agent that is not displayed posts nothing; the first name of a
    // displayed one posts, the same name again does not.
    CharCliAgentSetName(21, u"Bob");
    CharCliAgentDisplayAdd(20, 9, CHAR_CLASS_MONSTER_BASE + 1);
    CharCliAgentSetName(20, u"Rex");
    CharCliAgentSetName(20, u"Rex");
    std::vector<ChCliHeard> heard = ui.Take();
    // Three names were set and one post is expected: agent 21 is not displayed, and the second
    // "Rex" changes nothing.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].words[0], 20u);
    EXPECT_EQ(std::u16string(CharCliAgentGetName(20)), u"Rex");
    // A class override changes the class name and level; 0 returns to the base class.
    MonsterClass(2, 0, 0x64000000, u"Ogre");
    // Agents 20 and 21 share class 1. The override belongs to the agent, so 20 keeps a current
    // class of 0, which stands for "no override".
    CharCliAgentSetClassOverride(21, 2);
    EXPECT_EQ(imp->m_classCurrent, 0u);
    EXPECT_EQ(CharCliAgentGetClassRecord(21)[CHAR_CLASS_WORD_MODEL_PARAMS], 0x64000000u);
    CharCliAgentSetClassOverride(21, 0);
    EXPECT_EQ(CharCliAgentGetClassRecord(21)[CHAR_CLASS_WORD_MODEL_PARAMS], 0x50000000u);
    EXPECT_EQ(CharCliAgentGetLevel(21), 5u);
    // The level comes from the class record, 5, until the agent's own record holds a level, which
    // then takes precedence. The record is written directly because no message is under test here.
    CharCliAgentRecordGrow(21)->levelOverride = 9;
    EXPECT_EQ(CharCliAgentGetLevel(21), 9u);
    // An agent that does not exist is named by text 3.
    EXPECT_EQ(std::u16string(CharCliAgentGetName(99)), std::u16string(TextEncodeId(CHAR_TEXT_UNKNOWN_AGENT)));
}

TEST_F(ChCliRosterTest, RemovingAnAgentClearsItsRecordsAndListsItsHenchmanLeaving) {
    ChCliUiRecorder ui({{UI_MSG_HENCHMAN_ADDED, 1}, {UI_MSG_HENCHMAN_REMOVED, 1}});
    m_fake->SetMap(1);
    // The fake maps team token 0x55 to teams 3 and 4, so adding or removing one agent of that
    // token must reach both.
    m_fake->teams[0x55] = {3, 4};
    CharCliAgentSetName(30, u"Quiet");
    CharCliAgentRemove(30);
    EXPECT_EQ(ChCliContextGet()->agentCharRecords[30].name, nullptr);
    EXPECT_TRUE(ui.Take().empty()) << "neither displayed nor a henchman: silent";

    CharCliAgentDisplayAdd(31, 0x55, CHAR_CLASS_MONSTER_BASE + 1);
    // The second add is ignored as a whole, including its team token. Removal therefore goes by
    // 0x55, and the fake sees just the pairs for teams 3 and 4.
    CharCliAgentDisplayAdd(31, 0x66, CHAR_CLASS_MONSTER_BASE + 2);  // already displayed
    CharCliHenchmanAdd(31);
    // Adding the same henchman twice must leave a single entry. Otherwise the removal below would
    // leave one behind and the enumeration would still find it.
    CharCliHenchmanAdd(31);
    EXPECT_TRUE(CharCliAgentIsDisplayed(31));
    CharCliAgentRemove(31);
    EXPECT_FALSE(CharCliAgentIsDisplayed(31));
    // The enumeration keeps its place in the caller's variable, which starts at 0. A result of 0
    // marks the end, here at once.
    uint32_t it = 0;
    EXPECT_EQ(CharCliHenchmanEnum(&it), 0u);
    using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(m_fake->teamAdds, (Pairs{{3, 31}, {4, 31}}));
    EXPECT_EQ(m_fake->teamRemoves, (Pairs{{3, 31}, {4, 31}}));
    EXPECT_EQ(ui.Take(), (std::vector<ChCliHeard>{{UI_MSG_HENCHMAN_ADDED, {31}}, {UI_MSG_HENCHMAN_REMOVED, {31}}}));
}

TEST_F(ChCliRosterTest, ForgettingAnAgentClearsEveryStore) {
    ChCliAttribCreate(40, 5, 5);
    ChCliProfessionSet(40, 1, 2, 0);
    uint32_t skills[1] = {3411}, copies[1] = {0};
    // The last argument marks the bar as initial. Without it an agent that has no skill state yet
    // would be ignored, and the check below would pass for the wrong reason.
    ChCliSkillBarSet(40, 1, skills, copies, 1);
    ChCliContextGet()->agentValuePairs.Append({40, 1});
    // Agent 41 is there to show that forgetting takes out matching entries and does not empty the
    // whole array.
    ChCliContextGet()->agentValuePairs.Append({41, 2});
    CharCliAgentForget(40);
    EXPECT_EQ(ChCliAttribFind(40), nullptr);
    EXPECT_EQ(ChCliProfessionGetPrimary(40), CHAR_PROFESSION_NONE);
    EXPECT_EQ(ChCliSkillFindState(40), nullptr);
    ASSERT_EQ(ChCliContextGet()->agentValuePairs.Count(), 1u);
    EXPECT_EQ(ChCliContextGet()->agentValuePairs[0].agentId, 41u);
}

TEST_F(ChCliRosterTest, MessagesOutOfOrderAreRefused) {
    CLogCapture log;
    ChCliUiRecorder ui({{UI_MSG_ACCT_NAME_CREATED, 0}, {UI_MSG_ACCT_NAME_CHANGED, 0}, {UI_MSG_ACCT_NAME_VALUES, 0}});
    const uint32_t values[6] = {1, 2, 3, 4, 5, 6};
    // Both calls need the record that the create message makes. Before it they are logged and
    // dropped, and they do not create the record themselves.
    CharCliAcctNameSet(u"Early");
    CharCliAcctNameDataSetValues(values);
    EXPECT_EQ(CharCliGetAcctNameData(), nullptr);
    CharCliAcctNameDataCreate(u"Acct", values);
    const CharAcctNameData* record = CharCliGetAcctNameData();
    ASSERT_NE(record, nullptr);
    // A second create must not replace the first: pointers handed out earlier stay valid and keep
    // the name and values they had.
    CharCliAcctNameDataCreate(u"Again", values);
    EXPECT_EQ(CharCliGetAcctNameData(), record);
    EXPECT_EQ(std::u16string(record->name), u"Acct");
    EXPECT_EQ(record->value[5], 6u);
    // A class override naming a class never described, or a non-character.
    MonsterClass(1, 0);
    Create(50, CHAR_CLASS_MONSTER_BASE + 1, 1);
    // Class index 7 lies past the described classes, and agent 51 was never created. Both are
    // refused before anything is stored, so agent 50 stays on its base class.
    CharCliAgentSetClassOverride(50, 7);
    CharCliAgentSetClassOverride(51, 1);
    EXPECT_EQ(CharCliAgentGetChar(50)->m_classCurrent, 0u);
    EXPECT_EQ(log.Take(2), (std::vector<std::string>{
                               "CharCliAcctNameSet: context->acctNameData",
                               "CharCliAcctNameDataSetValues: context->acctNameData",
                               "CharCliAcctNameDataCreate: !context->acctNameData",
                               "CharCliAgentSetClassOverride (agent 50, class 7): index < m_count",
                               "CharCliAgentSetClassOverride (agent 51): targetDef == KS_AGENTDEF_CHAR"}));
    std::vector<ChCliHeard> heard = ui.Take();
    // Three kinds of message are listened for, but the one successful create is all that posts.
    // Refusals are silent toward the UI.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].msgId, UI_MSG_ACCT_NAME_CREATED);
}

TEST_F(ChCliRosterTest, CharacterObjectsTakeTheirClassFlagsEquipmentAndRecords) {
    CLogCapture log;
    m_fake->SetMap(1);
    MonsterClass(1, CHAR_CLASS_FLAG_10 | CHAR_CLASS_FLAG_20 | CHAR_CLASS_FLAG_1000);
    // Listing the agent as displayed before it is created lets the new object take the displayed
    // flag along with the three flags from its class.
    CharCliAgentDisplayAdd(60, 1, CHAR_CLASS_MONSTER_BASE + 1);
    ChCliBase* shown = Create(60, CHAR_CLASS_MONSTER_BASE + 1, 1);
    EXPECT_EQ(shown->m_flags, CHAR_BASE_FLAG_CLASS_8 | CHAR_BASE_FLAG_CLASS_10 | CHAR_BASE_FLAG_NO_TURNING |
                                  CHAR_BASE_FLAG_DISPLAYED);
    // A class never described gets a zeroed record, with a line.
    ChCliBase* stray = Create(61, CHAR_CLASS_MONSTER_BASE + 4, 1);
    EXPECT_EQ(stray->m_flags, 0u);
    // Class index 4 was filled in to give the agent something to point at, so the array grew to
    // indices 0 to 4.
    EXPECT_EQ(ChCliContextGet()->monsterClasses.Count(), 5u);
    EXPECT_EQ(log.Take(2), std::vector<std::string>{"ChCliBase (agent 61, class 4): index < m_count"});

    // Equipment: slot 0 gives the weapon type; a bundle there is the attached item.
    ItCliItemParams bundle{};
    bundle.id = 900;
    bundle.type = 6;
    // The item must exist before it is equipped in slot 0, because the weapon type is read from
    // the item's type. Item 901 is never created, and slot 3 still returns its id.
    ItCliItemCreate(bundle);
    stray->SetEquipment(0, 900);
    stray->SetEquipment(3, 901);
    EXPECT_EQ(stray->m_weaponType, 6u);
    EXPECT_EQ(CharCliAgentGetAttachedId(61), 900u);
    EXPECT_EQ(CharCliAgentGetEquipment(61, 5), 901u) << "view slot 5 reads equipment word 3";
    // Emptying slot 0 must reset the weapon type and the attached item together, or the bundle
    // would seem to be still carried.
    stray->SetEquipment(0, 0);
    EXPECT_EQ(stray->m_weaponType, CHAR_WEAPON_TYPE_NONE);
    EXPECT_EQ(CharCliAgentGetAttachedId(61), 0u);
    // View slots are translated to equipment words by a switch. A slot without a case is a
    // caller's error and fatal.
    EXPECT_FATAL(CharCliAgentGetEquipment(61, 9), "No valid case for switch variable 'prop'");

    // Leaving: a displayed agent keeps its record, another loses it.
    CharCliAgentSetName(60, u"Kept");
    CharCliAgentSetName(61, u"Gone");
    // Destroying the agents runs the leaving code for both characters. The name in the record
    // shows which of the two was cleared.
    AgentClearAll(1);
    EXPECT_NE(ChCliContextGet()->agentCharRecords[60].name, nullptr);
    EXPECT_EQ(ChCliContextGet()->agentCharRecords[61].name, nullptr);
}

TEST_F(ChCliRosterTest, TheServerMakesCharactersOnlyOfTheMonsterAndPlayerBases) {
    CLogCapture log;
    AgentSetWorldBounds(-5000, -5000, 5000, 5000);
    MonsterClass(1, 0);
    // Builds a whole create record and passes it straight to the handler. Floats travel as their
    // bit patterns because a record is made of 32-bit words.
    auto create = [](uint32_t id, uint32_t agentClass) {
        const uint32_t one = std::bit_cast<uint32_t>(1.0f);
        std::vector<uint32_t> record = {SRV_MSG_AGENT_CREATE, id, agentClass, KS_AGENTDEF_CHAR, 0, 0, 0, 0, one, 0, 0,
                                        std::bit_cast<uint32_t>(200.0f), std::bit_cast<uint32_t>(0.5f),
                                        std::bit_cast<uint32_t>(20.0f), 0, std::bit_cast<uint32_t>(10.0f), 0, 0,
                                        AgentGetTime(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        uint32_t count;
        // The handler table begins at SRV_MSG_AGENT_TIME, so a message's index is its id minus
        // that one.
        AgMsgGetHandlers(&count)[SRV_MSG_AGENT_CREATE - SRV_MSG_AGENT_TIME].handler(record.data(), nullptr);
    };
    create(70, 0x40000001);
    create(71, CHAR_CLASS_MONSTER_BASE + 1);
    create(72, CHAR_CLASS_PLAYER_BASE + 4);
    // The refusal has to come before either world gets the agent. If one of them kept it, the two
    // would disagree about which agents exist.
    EXPECT_EQ(AgAgentFind(WORLD_SYNC, 70), nullptr);
    EXPECT_EQ(AgAgentFind(WORLD_ASYNC, 70), nullptr);
    EXPECT_NE(AgAgentFind(WORLD_SYNC, 71), nullptr);
    EXPECT_NE(AgAgentFind(WORLD_SYNC, 72), nullptr);
    EXPECT_EQ(Chars().size(), 2u);
    EXPECT_EQ(log.Take(2), std::vector<std::string>{"AgentMsg 32 (agent 70): baseClass == CHAR_CLASS_PLAYER_BASE"});
}

// ---- Rules --------------------------------------------------------------------------------

struct RelationCase {
    const char* name;
    uint32_t agentClass;  // monster class 1 with flags, or the player base
    uint32_t classFlags;
    uint32_t teamToken;
    // The code CharCliAgentGetRelation should return. In this table 3 is the one value that is not
    // friendly.
    uint32_t relation;
};

TEST_F(ChCliRosterTest, AllegianceByTeamAndClassFlags) {
    // The team is tested before the flags: 0x230 gives 1 on the own team but 2 on the 'anim' team.
    // Within the own team 0x30 goes first, then 0x300 gives 6 where 0x100 alone gives 5, and a
    // class with none of these bits gives 4.
    const RelationCase cases[] = {
        {"own player", CHAR_CLASS_PLAYER_BASE + 9, 0, OWN_TEAM, 1},
        {"own monster 0x230: 0x30 wins", CHAR_CLASS_MONSTER_BASE + 1, 0x230, OWN_TEAM, 1},
        {"own monster 0x300", CHAR_CLASS_MONSTER_BASE + 1, 0x300, OWN_TEAM, 6},
        {"own monster 0x100", CHAR_CLASS_MONSTER_BASE + 1, 0x100, OWN_TEAM, 5},
        {"own monster plain", CHAR_CLASS_MONSTER_BASE + 1, 0x4, OWN_TEAM, 4},
        {"'anim' team", CHAR_CLASS_MONSTER_BASE + 1, 0x230, CHAR_TEAM_TOKEN_ANIM, 2},
        {"another team", CHAR_CLASS_PLAYER_BASE + 9, 0, 0x9999, 3},
    };
    CharCliSetTeamToken(OWN_TEAM);
    uint32_t agent = 100;
    for (const RelationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Class 1 is described anew for each row, and the agent id moves on as well, so no agent
        // from an earlier row is reused.
        MonsterClass(1, c.classFlags);
        Create(agent, c.agentClass, c.teamToken);
        uint32_t relation = CharCliAgentGetRelation(agent);
        EXPECT_EQ(relation, c.relation);
        EXPECT_EQ(CharCliRelationIsFriendly(relation), c.relation != 3);
        ++agent;
    }
    // Values just outside the range of relations count as not friendly, which leaves 1, 2, 4, 5
    // and 6.
    EXPECT_FALSE(CharCliRelationIsFriendly(0));
    EXPECT_FALSE(CharCliRelationIsFriendly(7));
}

struct TargetCase {
    const char* name;
    uint32_t targetType;
    uint32_t target;  // OWN_AGENT or one of the agents below
    bool valid;
};

TEST_F(ChCliRosterTest, SkillTargetsByType) {
    ChCliBase* own = Own();
    MonsterClass(1, CHAR_CLASS_FLAG_200 | CHAR_CLASS_FLAG_8);
    // Agents 81 and 82 both use this class and differ only in team, so a pair of rows that
    // disagrees about them shows the effect of allegiance, not of flags.
    MonsterClass(2, CHAR_CLASS_FLAG_4000 | CHAR_CLASS_FLAG_100);
    Create(80, CHAR_CLASS_MONSTER_BASE + 1, OWN_TEAM);               // friendly, alive, 0x200
    Create(81, CHAR_CLASS_MONSTER_BASE + 2, CHAR_TEAM_TOKEN_ANIM);   // friendly 'anim', alive
    Create(82, CHAR_CLASS_MONSTER_BASE + 2, 0x9999);                 // an enemy
    Create(83, CHAR_CLASS_MONSTER_BASE + 1, OWN_TEAM)->SetStatus(CHAR_STATUS_DEAD);  // a dead henchman
    Create(84, CHAR_CLASS_MONSTER_BASE + 2, OWN_TEAM)->SetStatus(CHAR_STATUS_DEAD);  // dead, in the party
    Create(85, CHAR_CLASS_PLAYER_BASE + 12, OWN_TEAM)->SetStatus(CHAR_STATUS_DEAD);  // dead party player
    Create(86, CHAR_CLASS_MONSTER_BASE + 2, OWN_TEAM)->SetStatus(CHAR_STATUS_DEAD);  // own dead pet
    CharCliPlayerSetName(12, u"Pal");
    // Party membership comes by two routes: 84 is listed as an agent, while 85 counts through
    // player id 12, which is its class index. Agent 83 is just as dead and on the same team but on
    // neither list, so type 6 rejects it.
    m_fake->partyAgents = {84};
    m_fake->partyPlayers = {12};
    // Type 7 asks who owns the pet. Being dead and on the own team is not enough, as 84 shows.
    m_fake->petOwners[86] = CH_CLI_ROSTER_OWN_AGENT;
    const TargetCase cases[] = {
        {"0 self", 0, CH_CLI_ROSTER_OWN_AGENT, true},
        {"0 another living character", 0, 80, false},
        {"1 alive", 1, 82, true},
        {"1 dead", 1, 83, false},
        {"2 self", 2, CH_CLI_ROSTER_OWN_AGENT, false},
        {"2 another", 2, 82, true},
        {"3 friendly", 3, 80, true},
        {"3 enemy", 3, 82, false},
        {"4 self", 4, CH_CLI_ROSTER_OWN_AGENT, false},
        {"4 friendly other", 4, 81, true},
        {"5 'anim' is friendly", 5, 81, false},
        {"5 enemy", 5, 82, true},
        {"16 enemy", 16, 82, true},
        {"6 dead henchman outside the party", 6, 83, false},
        {"6 dead party agent", 6, 84, true},
        {"6 dead party player", 6, 85, true},
        {"6 living", 6, 80, false},
        {"7 own dead pet", 7, 86, true},
        {"7 not a pet", 7, 84, false},
        {"8 never", 8, 82, false},
        {"8 never, self", 8, CH_CLI_ROSTER_OWN_AGENT, false},
        {"10 never", 10, 80, false},
        {"9 flag 0x200", 9, 80, true},
        {"9 without", 9, 82, false},
        {"11 dead with flag 8", 11, 83, true},
        {"11 dead without", 11, 84, false},
        {"11 alive: revived under the cursor", 11, 80, false},
        {"12 player", 12, CH_CLI_ROSTER_OWN_AGENT, true},
        {"12 monster", 12, 80, false},
        {"13 self", 13, CH_CLI_ROSTER_OWN_AGENT, false},
        {"14 friendly 0x100", 14, 81, true},
        {"14 enemy 0x100", 14, 82, false},
        {"15 friendly dead", 15, 84, true},
        {"15 self", 15, CH_CLI_ROSTER_OWN_AGENT, false},
        {"18 friendly 0x4000", 18, 81, true},
        {"18 enemy 0x4000", 18, 82, false},
        {"19 enemy 0x4000", 19, 82, true},
        {"absent target", 1, 99, false},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CharCliAgentIsValidTarget(c.targetType, c.target), c.valid);
    }
    // Type 17 has no case and target 0 means no agent, so both are errors of the caller. An id
    // that merely names no existing agent, such as 99, is an ordinary false.
    EXPECT_FATAL(CharCliAgentIsValidTarget(17, 80), "No valid case for switch variable 'targetType'");
    EXPECT_FATAL(CharCliAgentIsValidTarget(1, 0), "targetAgent");
    // Comes after the table, whose self rows need the player's character alive.
    own->SetStatus(CHAR_STATUS_DEAD);
    EXPECT_FALSE(CharCliAgentIsValidTarget(0, CH_CLI_ROSTER_OWN_AGENT)) << "the dead are not alive";
    // Before the server names the player (after a map change) nothing is a target.
    m_fake->SetPlayerId(0);
    // Agent 82 was a valid target of type 1 in the table. The missing player id alone turns the
    // answer to false.
    EXPECT_FALSE(CharCliAgentIsValidTarget(1, 82));
}

}  // namespace

TEST_F(ChCliRosterTest, MoraleAndSecondaryBitsFollowTheirMessagesAndUnknownAgentsChangeNothing) {
    CLogCapture log;
    ChCliUiRecorder ui({{UI_MSG_MORALE_CHANGED, 2}, {UI_MSG_PROFESSION_SECONDARY_BITS, 2}});
    EXPECT_EQ(MoraleGet(40), 0u) << "never reported";
    Receive({155, 40, 7});
    Receive({155, 41, 2});
    // A second report for the same agent replaces the value, 7 becoming 9, and leaves agent 41
    // alone.
    Receive({155, 40, 9});
    EXPECT_EQ(MoraleGet(40), 9u);
    EXPECT_EQ(MoraleGet(41), 2u);
    // Secondary bits can be stored only in a profession record. Agent 40 has none until message
    // 182 arrives, so this one is logged as an error, and the same message succeeds afterwards.
    Receive({181, 40, 3});
    EXPECT_EQ(ChCliProfessionGetSecondaryBits(40), 0u);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{
                                            "OnProfessionSecondaryBits (agent 40, secondaryBits 3): Agent not found "
                                            "in sort array"});
    Receive({182, 40, 1, 2, 0});
    Receive({181, 40, 3});
    EXPECT_EQ(ChCliProfessionGetSecondaryBits(40), 3u);
    EXPECT_EQ(ChCliProfessionGetPrimary(40), 1u) << "the professions stay";
    // Four posts for the six messages sent: the refused 181 and the 182 add nothing to the two
    // kinds listened for.
    EXPECT_EQ(ui.Take(), (std::vector<ChCliHeard>{{UI_MSG_MORALE_CHANGED, {40, 7}},
                                                  {UI_MSG_MORALE_CHANGED, {41, 2}},
                                                  {UI_MSG_MORALE_CHANGED, {40, 9}},
                                                  {UI_MSG_PROFESSION_SECONDARY_BITS, {40, 3}}}));
    MoraleClearAll();
    EXPECT_EQ(MoraleGet(40), 0u);
}

}  // namespace ChCliRosterTest_cpp
