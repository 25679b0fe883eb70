// Heroes, pets and member lists as the game server's messages fill them (played through a
// keyed connection pair), what they post to the interface, what they refuse, the looks a
// hero borrows and the mercenary requests.
#include "Char/Cli/ChCliHero.h"

#include "ChCliPeerTest.h"
#include "ChCliUiRecorder.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Item/Cli/ItCliItem.h"
#include "Mission/Cli/MsCliApi.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/MsgRecord.h"

#include <bit>
#include <string>
#include <vector>

namespace ChCliHeroTest_cpp {

namespace {

using Heard = std::vector<ChCliHeard>;
using Lines = std::vector<std::string>;

// The tests that lend looks make this the scripted client's own player and then pass the same 3 to
// HeroSetLooks as the owner slot, so the slot leads to the player whose name and equipment they
// set up.
constexpr uint32_t OWN_PLAYER = 3;

// The first words of a pool record: hero, agent, level, the five values, flags, owner slot.
constexpr uint32_t POOL_WORDS = 10;

// Flattens the offered-heroes message, whose records hang on a pointer and so cannot be compared
// as a fixed run of words. The result is count and value, then six words per hero: two heroes give
// 2 + 2 * 6 = 14 words. For another id it returns false and leaves words untouched.
bool DecodeHeroUi(uint32_t msgId, const void* data, std::vector<uint32_t>* words) {
    if (msgId != UI_MSG_HEROES_OFFERED)
        return false;
    const auto* ui = static_cast<const CharUiOfferedHeroes*>(data);
    *words = {ui->count, ui->value};
    for (uint32_t i = 0; i < ui->count; ++i) {
        const CharHeroData& h = ui->heroes[i];
        // Two of the five values, value[1] and value[4], are left out, so the test of the offer
        // says nothing about them.
        words->insert(words->end(), {h.hero, h.level, h.value[0], h.value[2], h.value[3], h.flags});
    }
    return true;
}

// Builds message 114 with the values fixed at 1 to 5, so that a value stored in the wrong place
// shows by its number. A disabled of 1 ends up as bit 0 of the record's flags.
std::vector<uint8_t> HeroAdd(uint32_t hero, uint32_t level, uint32_t disabled) {
    return MsgRec(114).Words({hero, level, 1, 2, 3, 4, 5, disabled}).bytes;
}
// Builds message 115: level 9, the values 1 to 5, not disabled, the owner slot, then looks 11 to
// 15, dyes 21 to 25 and the owner's name. The two number ranges do not overlap, so looks and dyes
// taken for each other would be noticed.
std::vector<uint8_t> HeroAddWithLooks(uint32_t hero, uint32_t ownerSlot, const std::u16string& owner) {
    return MsgRec(115)
        .Words({hero, 9, 1, 2, 3, 4, 5, 0, ownerSlot, 11, 12, 13, 14, 15, 21, 22, 23, 24, 25})
        .Text(owner, 32)
        .bytes;
}

class ChCliHeroTest : public ChCliPeerTest {
protected:
    // Gives the start of a hero's pool record as bare words, to compare it in one check. A hero
    // not in the pool gives an empty vector, so the comparison fails without reading through null.
    std::vector<uint32_t> PoolWords(uint32_t hero) {
        const CharHeroData* data = CharCliHeroGetData(hero);
        if (!data)
            return {};
        // The cast relies on the record opening with ten 32-bit words in the order named at
        // POOL_WORDS. A field inserted among them would shift the expected numbers here and in the
        // ten-word interface messages.
        const auto* words = reinterpret_cast<const uint32_t*>(data);
        return {words, words + POOL_WORDS};
    }
};

// Takes hero 5 from the add through enabling, disabling, a new value, activation and deactivation.
// Pool messages are recorded with ten words and activations with four, because the first post the
// pool record and the others the active hero's record. Take also empties the recorder, so a later
// step compares just its own messages.
TEST_F(ChCliHeroTest, ThePoolAndTheActiveHeroesFollowTheServer) {
    ChCliUiRecorder ui({{UI_MSG_HERO_ADDED, POOL_WORDS}, {UI_MSG_HERO_ACTIVATED, 4}, {UI_MSG_HERO_DEACTIVATED, 4},
                        {UI_MSG_HERO_DISABLED, POOL_WORDS}, {UI_MSG_HERO_ENABLED, POOL_WORDS},
                        {UI_MSG_HERO_VALUE4, POOL_WORDS}});
    CLogCapture log;
    // A disabled add: flags bit 0, posted once.
    Play(HeroAdd(5, 3, 1));
    // Read in pool order: hero 5, agent 0 as it is not active yet, level 3, values 1 to 5, flags 1
    // for disabled, owner slot 0.
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_HERO_ADDED, {5, 0, 3, 1, 2, 3, 4, 5, 1, 0}}}));
    // Message 114 carries no owner: no looks, no name.
    EXPECT_EQ(CharCliHeroGetData(5)->looks[0], 0u);
    EXPECT_EQ(CharCliHeroGetData(5)->ownerName[0], u'\0');
    EXPECT_TRUE(CharCliHeroIsDisabled(5));
    // Message 118 enables and 117 disables; both change the flag in the stored record and post the
    // record as it then stands.
    Play(MsgRec(118).U32(5).bytes);
    EXPECT_FALSE(CharCliHeroIsDisabled(5));
    Play(MsgRec(117).U32(5).bytes);
    // Message 120 replaces the fourth of the five values, so 4 becomes 77 while the disabled flag
    // set just before stays 1.
    Play(MsgRec(120).Words({5, 77}).bytes);
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_HERO_ENABLED, {5, 0, 3, 1, 2, 3, 4, 5, 0, 0}},
                                {UI_MSG_HERO_DISABLED, {5, 0, 3, 1, 2, 3, 4, 5, 1, 0}},
                                {UI_MSG_HERO_VALUE4, {5, 0, 3, 1, 2, 3, 77, 5, 1, 0}}}));

    // Activation links the pool record to the agent.
    Play(MsgRec(113).Words({5, 40, 600, 1}).bytes);
    // The four words are hero, agent, inventory id and AI mode, in the order the message brought
    // them.
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_HERO_ACTIVATED, {5, 40, 600, 1}}}));
    EXPECT_EQ(CharCliHeroGetData(5)->agent, 40u);
    const CharHeroActive* active = CharCliHeroFindAgent(40);
    ASSERT_NE(active, nullptr);
    // A hero just activated has no orders yet: its command point is the invalid one and its target
    // is 0.
    EXPECT_FALSE(AgentPointIsValid(active->commandPoint));
    EXPECT_EQ(active->target, 0u);

    // A hero never activated: logged, nothing posted; a real deactivation clears the agent.
    Play(MsgRec(116).U32(41).bytes);
    EXPECT_EQ(ui.Take(), Heard{});
    EXPECT_EQ(log.Take(2), Lines{"HeroDeactivate (agent 41): Hero not activated"});
    Play(MsgRec(116).U32(40).bytes);
    // The post still carries the whole active record, although looking up agent 40 finds nothing
    // afterwards. The pool record outlives the deactivation and merely loses its agent.
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_HERO_DEACTIVATED, {5, 40, 600, 1}}}));
    EXPECT_EQ(CharCliHeroGetData(5)->agent, 0u);
    EXPECT_EQ(CharCliHeroFindAgent(40), nullptr);
}

// The pool and the active heroes are counted apart: two heroes are added and one is activated, and
// deactivating it lowers the active count alone. CharCliHeroFindPool goes from agent 40 by way of
// the active hero to pool record 7, so it finds nothing once that hero is inactive.
TEST_F(ChCliHeroTest, CountsAndThePoolRecordOfAnActiveHerosAgent) {
    EXPECT_EQ(CharCliHeroGetActiveCount(), 0u);
    EXPECT_EQ(CharCliHeroGetPoolCount(), 0u);
    Play(HeroAdd(7, 3, 0));
    Play(HeroAdd(5, 4, 0));
    Play(MsgRec(113).Words({7, 40, 600, 1}).bytes);
    EXPECT_EQ(CharCliHeroGetActiveCount(), 1u);
    EXPECT_EQ(CharCliHeroGetPoolCount(), 2u);
    const CharHeroData* pool = CharCliHeroFindPool(40);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->hero, 7u);
    EXPECT_EQ(pool->level, 3u);
    // Not an active hero's agent: none, also for a hero id.
    EXPECT_EQ(CharCliHeroFindPool(41), nullptr);
    EXPECT_EQ(CharCliHeroFindPool(5), nullptr);
    Play(MsgRec(116).U32(40).bytes);
    EXPECT_EQ(CharCliHeroGetActiveCount(), 0u);
    EXPECT_EQ(CharCliHeroGetPoolCount(), 2u);
    EXPECT_EQ(CharCliHeroFindPool(40), nullptr);
}

// Starts from hero 5, active as agent 40, and plays messages that contradict this state or name
// ids outside it. One recorded word per message is enough, because the test expects silence.
TEST_F(ChCliHeroTest, BrokenHeroMessagesAreLoggedAndChangeNothing) {
    ChCliUiRecorder ui({{UI_MSG_HERO_ADDED, 1}, {UI_MSG_HERO_ACTIVATED, 1}, {UI_MSG_HERO_DISABLED, 1},
                        {UI_MSG_HERO_ENABLED, 1}, {UI_MSG_HERO_VALUE4, 1}, {UI_MSG_HERO_COMMAND_POINT, 1}});
    Play(HeroAdd(5, 3, 0));
    Play(MsgRec(113).Words({5, 40, 600, 1}).bytes);
    // Drops the add and the activation posted by the set-up; otherwise the first case would find
    // them and fail.
    ui.Take();
    CLogCapture log;
    const struct {
        std::vector<uint8_t> record;
        const char* line;
    } cases[] = {
        {HeroAdd(5, 4, 0), "HeroDataAdd (hero 5, level 4): Hero already added"},
        {HeroAdd(0, 4, 0), "HeroDataAdd (hero 0): Hero id out of range"},
        {HeroAdd(38, 4, 0), "HeroDataAdd (hero 38): Hero id out of range"},
        {MsgRec(113).Words({6, 41, 601, 0}).bytes, "HeroActivate (hero 6, agent 41, inventoryId 601, aiMode 0): charHeroData"},
        {MsgRec(113).Words({5, 40, 602, 2}).bytes,
         "HeroActivate (hero 5, agent 40, inventoryId 602, aiMode 2): Hero already activated"},
        {MsgRec(117).U32(7).bytes, "HeroDisable (hero 7): Hero not in hero pool"},
        {MsgRec(118).U32(7).bytes, "HeroEnable (hero 7): Hero not in hero pool"},
        {MsgRec(120).Words({7, 1}).bytes, "HeroEnable (hero 7): Hero not in hero pool"},
        {MsgRec(101).U32(41).F32(1.5f).F32(-2).U32(0).bytes,
         "CommandMoveToPoint (agent 41, point 1.500000, -2.000000): Hero not activated"},
    };
    // The cases run on one shared state without a reset, so the checks after the loop cover them
    // all at once. Each must log exactly its one line and post nothing. Hero ids 0 and 38 are both
    // out of range, while 6 and 7 are valid ids that are missing from the pool.
    for (const auto& c : cases) {
        Play(c.record);
        EXPECT_EQ(log.Take(2), Lines{c.line});
        EXPECT_EQ(ui.Take(), Heard{}) << c.line;
    }
    // Level 3 shows that the refused second add with level 4 did not overwrite the record, and
    // agent 40 that the link is still there.
    EXPECT_EQ(PoolWords(5), (std::vector<uint32_t>{5, 40, 3, 1, 2, 3, 4, 5, 0, 0}));
    EXPECT_EQ(CharCliHeroGetData(6), nullptr);
    EXPECT_EQ(CharCliHeroFindAgent(41), nullptr);
    // 600 is the first activation's inventory id; the refused second one brought 602.
    EXPECT_EQ(CharCliHeroFindAgent(40)->inventoryId, 600u);
}

TEST_F(ChCliHeroTest, OwnerNamesAndOfferedHeroes) {
    ChCliUiRecorder ui({{UI_MSG_HEROES_OFFERED, 0}}, DecodeHeroUi);
    Play(HeroAddWithLooks(8, 2, u"An owner name of 25 chars"));
    Play(HeroAddWithLooks(9, 0, u"Kept only with a slot"));
    const CharHeroData* lent = CharCliHeroGetData(8);
    ASSERT_NE(lent, nullptr);
    // The stored name has room for 19 characters and its terminator, so the 25 characters sent are
    // cut after "25".
    EXPECT_EQ(std::u16string(lent->ownerName), u"An owner name of 25");
    EXPECT_EQ(lent->ownerSlot, 2u);
    EXPECT_EQ(lent->looks[4], 15u);
    EXPECT_EQ(lent->dyes[0], 21u);
    // With owner slot 0 the name in the message is ignored, even though the looks message brought
    // one.
    EXPECT_EQ(std::u16string(CharCliHeroGetData(9)->ownerName), u"");

    // Offered heroes go to the interface as level-20 records; the pool stays as it is.
    MsgRec offer(119);
    // After the value 6 and the count 2 come five words per hero. Hero 13's 8, 301 and 401 become
    // value[0], value[2] and value[3], and its last word 1 becomes flags 2, which is bit 1 and not
    // the disabled bit.
    offer.U32(6).U32(2).Words({12, 7, 300, 400, 0, 13, 8, 301, 401, 1});
    // The message has a fixed array of 32 entries, so the 30 unused ones are filled with zeros;
    // the count of 2 keeps them out of the post.
    for (uint32_t pad = 2; pad < 32; ++pad)
        offer.Words({0, 0, 0, 0, 0});
    Play(offer.bytes);
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_HEROES_OFFERED, {2, 6, 12, 20, 7, 300, 400, 0, 13, 20, 8, 301, 401, 2}}}));
    // The cursor starts at 0 and is moved on by the calls. Heroes 8 and 9 come out and then null,
    // which proves that the offered 12 and 13 did not enter the pool.
    uint32_t it = 0;
    EXPECT_EQ(CharCliHeroEnumPool(&it)->hero, 8u);
    EXPECT_EQ(CharCliHeroEnumPool(&it)->hero, 9u);
    EXPECT_EQ(CharCliHeroEnumPool(&it), nullptr);
}

// Messages 97 (AI mode) and 98 (target) name just an agent, which may be a hero's or a pet's, so
// the client must find out which and post the matching message. Agent 40 is hero 5 here and agent
// 50 is a pet owned by 40.
TEST_F(ChCliHeroTest, ModesTargetsAndPointsReachHeroesAndPets) {
    ChCliUiRecorder ui({{UI_MSG_HERO_AI_MODE, 4}, {UI_MSG_HERO_TARGET, 9}, {UI_MSG_HERO_COMMAND_POINT, 5},
                        {UI_MSG_PET_ADDED, 2}, {UI_MSG_PET_AI_MODE, 2}, {UI_MSG_PET_TARGET, 2}});
    Play(HeroAdd(5, 3, 0));
    Play(MsgRec(113).Words({5, 40, 600, 1}).bytes);
    Play(MsgRec(177).Words({50, 40}).Text(u"Rex", 32).Words({1, 2, 0}).bytes);
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_PET_ADDED, {50, 0}}}));
    // An agent neither hero nor pet: nothing changes, nothing is posted.
    Play(MsgRec(97).Words({60, 2}).bytes);
    Play(MsgRec(98).Words({60, 7}).bytes);
    EXPECT_EQ(ui.Take(), Heard{});
    Play(MsgRec(97).Words({40, 2}).bytes);
    Play(MsgRec(97).Words({50, 1}).bytes);
    Play(MsgRec(98).Words({50, 40}).bytes);
    Play(MsgRec(101).U32(40).F32(10).F32(20).U32(3).bytes);
    // The command point message starts with the agent, 40, where the hero messages start with hero
    // 5. The coordinates are compared by their bits, because the recorder hands out raw words.
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_HERO_AI_MODE, {5, 40, 600, 2}},
                                {UI_MSG_PET_AI_MODE, {50, 1}},
                                {UI_MSG_PET_TARGET, {50, 40}},
                                {UI_MSG_HERO_COMMAND_POINT, {40, std::bit_cast<uint32_t>(10.0f),
                                                             std::bit_cast<uint32_t>(20.0f), 3, 0}}}));
    // The target comes last on purpose: its post holds the full active record, so mode 2 and the
    // point (10, 20) set earlier must appear in it ahead of the new target 50.
    Play(MsgRec(98).Words({40, 50}).bytes);
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_HERO_TARGET, {5, 40, 600, 2, std::bit_cast<uint32_t>(10.0f),
                                                      std::bit_cast<uint32_t>(20.0f), 3, 0, 50}}}));
    CharPet pet;
    // CharCliPetGet fills the caller's struct, and this shows that mode and target were stored as
    // well as posted.
    ASSERT_TRUE(CharCliPetGet(50, &pet));
    EXPECT_EQ(std::u16string(pet.name), u"Rex");
    EXPECT_EQ(pet.aiMode, 1u);
    EXPECT_EQ(pet.target, 40u);
}

TEST_F(ChCliHeroTest, PetsComeAndGoAndTheAgentsForgettingTakesHeroesAndPets) {
    ChCliUiRecorder ui({{UI_MSG_PET_ADDED, 2}, {UI_MSG_PET_REMOVED, 0}, {UI_MSG_PET_RENAMED, 0},
                        {UI_MSG_HERO_DEACTIVATED, 2}});
    CLogCapture log;
    Play(MsgRec(177).Words({50, 40}).Text(u"Rex", 32).Words({1, 2, 3}).bytes);
    // A second add for agent 50 is refused as a whole: owner 40 and mode 3 stay, not 41 and 0.
    Play(MsgRec(177).Words({50, 41}).Text(u"Again", 32).Words({1, 2, 0}).bytes);
    Play(MsgRec(179).U32(50).Text(u"Fang", 32).bytes);
    Play(MsgRec(179).U32(51).Text(u"Nobody", 32).bytes);
    Play(MsgRec(178).U32(51).bytes);
    EXPECT_EQ(log.Take(2), (Lines{"PetAdd (agent 50, aiMode 0): Pet already added",
                                  "PetRename (agent 51): Pet data not reported", "PetRemove (agent 51): Pet not added"}));
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_PET_ADDED, {50, 3}}, {UI_MSG_PET_RENAMED, {50}}}));
    CharPet pet;
    ASSERT_TRUE(CharCliPetGet(50, &pet));
    EXPECT_EQ(pet.owner, 40u);
    EXPECT_EQ(std::u16string(pet.name), u"Fang");
    // Pet 30 is added after pet 50 but comes out first, so the enumeration goes by agent id and
    // not by the order of adding.
    Play(MsgRec(177).Words({30, 40}).Text(u"Cub", 32).Words({1, 2, 0}).bytes);
    uint32_t it = 0;
    ASSERT_TRUE(PetEnum(&it, &pet));
    EXPECT_EQ(pet.agent, 30u);
    ASSERT_TRUE(PetEnum(&it, &pet));
    EXPECT_EQ(pet.agent, 50u);
    EXPECT_FALSE(PetEnum(&it, &pet));
    Play(MsgRec(178).U32(30).bytes);
    // Throws away the add and removal of pet 30, so that the next comparison holds just what
    // message 247 causes.
    ui.Take();

    // Message 247 takes an active hero and a pet without a word; an agent neither is silent.
    Play(HeroAdd(5, 3, 0));
    Play(MsgRec(113).Words({5, 40, 600, 1}).bytes);
    Play(MsgRec(247).U32(40).bytes);
    Play(MsgRec(247).U32(50).bytes);
    Play(MsgRec(247).U32(60).bytes);
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_HERO_DEACTIVATED, {5, 40}}, {UI_MSG_PET_REMOVED, {50}}}));
    EXPECT_EQ(log.Take(2), Lines{});
    // Message 247 ends the activation but leaves hero 5 in the pool, whereas the pet has no such
    // second record and is gone.
    EXPECT_EQ(CharCliHeroGetData(5)->agent, 0u);
    EXPECT_FALSE(CharCliPetGet(50, &pet));
}

// Four players are linked to player 2, which puts them into that player's member list in the order
// 4, 6, 8, 9.
TEST_F(ChCliHeroTest, MemberListsKeepTheOtherIdsAndPostEachMember) {
    ChCliUiRecorder ui({{UI_MSG_PLAYER_LINK_CHANGED, 0}});
    for (uint32_t member : {4u, 6u, 8u, 9u})
        CharCliPlayerSetGuildLink(member, 2);
    ui.Take();
    const CharPlayer& leader = ChCliContextGet()->players[2];
    // The last member is moved into the gap instead of shifting the rest: taking 6 out puts 9 in
    // its place and gives 4, 9, 8. Code that walks the list must not count on the order of
    // joining.
    MemberListRemove(&ChCliContextGet()->players[2], 6);
    EXPECT_EQ(std::vector<uint32_t>(leader.members, leader.members + leader.memberCount),
              (std::vector<uint32_t>{4, 9, 8}));
    Play(MsgRec(175).Words({2, 7}).bytes);
    EXPECT_EQ(leader.memberOwner, 2u);
    EXPECT_EQ(leader.memberValue, 7u);
    // Message 175 stores its value at player 2 and then posts once per member in list order, so
    // the moved 9 comes before 8.
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_PLAYER_LINK_CHANGED, {4}},
                                {UI_MSG_PLAYER_LINK_CHANGED, {9}},
                                {UI_MSG_PLAYER_LINK_CHANGED, {8}}}));
}

// Looks come from the equipped bag: slot 2 fills looks[0] and slot 6 fills looks[4], and the empty
// slots between give 0.
TEST_F(ChCliHeroTest, AHeroBorrowsThePlayersLooksAndGivesThemBack) {
    m_fake->SetPlayerId(OWN_PLAYER);
    uint32_t data[8] = {};
    CharCliPlayerSet(OWN_PLAYER, 7, data, u"A player with a long name");
    // The 7 must match the second argument of CharCliPlayerSet above, as this is how the player's
    // equipment is found.
    ItemClient::CInventory* inventory = ItCliInventoryCreate(7, false);
    ItemClient::CBag* equipped = ItCliBagAdd(inventory, ITEM_BAG_EQUIPPED, 0, 50, ITEM_EQUIP_SLOTS, nullptr);
    ItCliItemPut(equipped, ItCliItemCreate({901, 0x1111, 3, 0x21, 0x0A0B, 0, 0, 0, 0}), 2);
    ItCliItemPut(equipped, ItCliItemCreate({902, 0x2222, 3, 0x05, 0x0C0D, 0, 0, 0, 0}), 6);
    Play(HeroAddWithLooks(8, 0, u""));

    HeroSetLooks(8, 3);
    const CharHeroData* hero = CharCliHeroGetData(8);
    EXPECT_EQ(hero->ownerSlot, 3u);
    // A look packs two item words, the fourth shifted up by 16 bits over the file: 0x21 and 0x1111
    // give 0x211111. The dye is copied as it is.
    EXPECT_EQ(std::vector<uint32_t>(hero->looks, hero->looks + 5), (std::vector<uint32_t>{0x211111, 0, 0, 0, 0x52222}));
    EXPECT_EQ(std::vector<uint32_t>(hero->dyes, hero->dyes + 5), (std::vector<uint32_t>{0x0A0B, 0, 0, 0, 0x0C0D}));
    EXPECT_EQ(std::u16string(hero->ownerName), u"A player with a lon");

    // Slot 0 takes the looks back and keeps the owner name.
    HeroSetLooks(8, 0);
    // The pointer taken before is still used here, because HeroSetLooks changes the pool record in
    // place.
    EXPECT_EQ(hero->ownerSlot, 0u);
    EXPECT_EQ(std::vector<uint32_t>(hero->looks, hero->looks + 5), std::vector<uint32_t>(5, 0));
    EXPECT_EQ(std::vector<uint32_t>(hero->dyes, hero->dyes + 5), std::vector<uint32_t>(5, 0));
    EXPECT_EQ(std::u16string(hero->ownerName), u"A player with a lon");
    ItCliInventoryDestroy(7);
}

TEST_F(ChCliHeroTest, ShownCostumesLendTheirSetsLooksForTheWearersProfession) {
    m_fake->SetPlayerId(OWN_PLAYER);
    uint32_t data[8] = {};
    CharCliPlayerSet(OWN_PLAYER, 7, data, u"Wearer");
    // The wearer gets profession 2, while the costume items name profession 1's files. The
    // expected hat look is therefore 5082 and not the item's own 5081.
    ChCliProfessionSet(7, 2, 0, 0);
    ItemClient::CInventory* inventory = ItCliInventoryCreate(7, false);
    ItemClient::CBag* equipped = ItCliBagAdd(inventory, ITEM_BAG_EQUIPPED, 0, 50, ITEM_EQUIP_SLOTS, nullptr);
    ItCliItemPut(equipped, ItCliItemCreate({901, 0x1111, 3, 0x21, 0x0A0B, 0, 0, 0, 0}), 2);
    // The costumes name their sets by the first profession's values: body set 3 (slot 0 of
    // profession 1 is 1201) and hat set 5 (5081); the looks are the wearer's profession's.
    ItCliItemPut(equipped, ItCliItemCreate({902, 1201, 3, 0x05, 0x0C0D, 0, 0, 0, 0}), 7);
    ItCliItemPut(equipped, ItCliItemCreate({903, 5081, 3, 0x06, 0x0E0F, 0, 0, 0, 0}), 8);
    Play(HeroAddWithLooks(8, 0, u""));
    struct Case {
        const char* name;
        uint32_t shown;
        std::vector<uint32_t> looks, dyes;
    };
    const Case cases[] = {
        {"hidden", 0, {0x211111, 0, 0, 0, 0}, {0x0A0B, 0, 0, 0, 0}},
        {"body shown",
         0x10,
         {0x50000 | 1208, 0x50000 | 1206, 0, 0x50000 | 1205, 0x50000 | 1207},
         {0x0C0D, 0x0C0D, 0, 0x0C0D, 0x0C0D}},
        {"hat shown", 0x40, {0x211111, 0, 0x60000 | 5082, 0, 0}, {0x0A0B, 0, 0x0E0F, 0, 0}},
    };
    // The same hero is dressed again in each case, so traces of the previous one would show. A
    // shown body costume replaces the looks at 0, 1, 3 and 4 with its own dye, and a shown hat
    // replaces just index 2.
    for (const Case& c : cases) {
        // The bits must be set before HeroSetLooks, which reads them while it builds the looks:
        // 0x10 shows the body costume and 0x40 the hat.
        ChCliContextGet()->statVisBits = c.shown;
        HeroSetLooks(8, 3);
        const CharHeroData* hero = CharCliHeroGetData(8);
        EXPECT_EQ(std::vector<uint32_t>(hero->looks, hero->looks + 5), c.looks) << c.name;
        EXPECT_EQ(std::vector<uint32_t>(hero->dyes, hero->dyes + 5), c.dyes) << c.name;
    }
    ChCliContextGet()->statVisBits = 0;
    ItCliInventoryDestroy(7);
}

// Hero 8 starts with borrowed looks in owner slot 4 and hero 9 with none. The cases build on one
// another, so hero 8 is released first and assigned again in the last one.
TEST_F(ChCliHeroTest, MercenaryRequestsLendOrTakeBackTheLooksAndTellTheServer) {
    Play(HeroAddWithLooks(8, 4, u"Owner"));
    Play(HeroAdd(9, 3, 0));
    struct Case {
        uint32_t map;
        bool assign;
        uint32_t hero;
        uint32_t slot;
        std::vector<std::vector<uint32_t>> sent;
        uint32_t ownerSlot;
        bool disabled;
    };
    const Case cases[] = {
        {MISSION_MAP_OUTPOST, false, 8, 0, {{31, 8}, {86, 8, 0}}, 0, true},
        {MISSION_MAP_GAME, false, 9, 0, {{86, 9, 0}}, 0, true},
        {MISSION_MAP_OUTPOST, true, 9, 1, {{31, 9}, {86, 9, 2}}, 2, true},
        {MISSION_MAP_GAME, true, 8, 0, {{86, 8, 1}}, 1, true},
    };
    // The caller's slot counts from 0 and the stored and sent owner slot from 1, since 0 means no
    // owner: assigning slot 1 sends {86, 9, 2}. On an outpost map message 31 with the hero goes
    // out first, on a game map it is left out. The hero ends up disabled either way.
    for (const Case& c : cases) {
        m_fake->SetMap(c.map);
        if (c.assign)
            CharCliMercenaryAssign(c.hero, c.slot);
        else
            CharCliMercenaryRelease(c.hero);
        EXPECT_EQ(Sent(), c.sent) << c.hero;
        EXPECT_EQ(CharCliHeroGetData(c.hero)->ownerSlot, c.ownerSlot);
        EXPECT_EQ(CharCliHeroIsDisabled(c.hero), c.disabled);
    }
    // A bad hero id from the program's own code stops the program, unlike one in a server message,
    // which is logged and dropped.
    EXPECT_FATAL(CharCliMercenaryRelease(0), "hero != HERO_UNUSED");
    EXPECT_FATAL(CharCliMercenaryAssign(39, 0), "hero <= HEROES");
}

}  // namespace

// Without the scripted client, the module's own table answers heroes and pets.
class ChCliHeroOpsTest : public ChCliTestContext {};

// Fills the stores by direct calls and asks through the operation table. Both lookups answer 0 for
// an agent of the wrong kind, so a caller has to treat 0 as none.
TEST_F(ChCliHeroOpsTest, TheOwnNeighbourTableAnswersFromTheStores) {
    const uint32_t values[CHAR_HERO_VALUES] = {};
    // Looks, dyes and owner name may be null, as for a hero without an owner.
    HeroDataAdd(5, 3, values, 0, 0, nullptr, nullptr, nullptr);
    HeroActivate(5, 40, 600, 0);
    PetAdd(50, 41, u"Rex", 0, 0, 0);
    const ChCliOps* ops = ChCliGetOps();
    EXPECT_EQ(ops->heroFindAgent(40), 5u);
    EXPECT_EQ(ops->heroFindAgent(41), 0u);
    EXPECT_EQ(ops->petGetOwner(50), 41u);
    EXPECT_EQ(ops->petGetOwner(40), 0u);
    // HeroSetLevel takes the agent, 40, and reaches pool record 5 through the active hero, so it
    // needs the activation above.
    HeroSetLevel(40, 12);
    EXPECT_EQ(CharCliHeroGetData(5)->level, 12u);
    HeroClearAll();
    PetClearAll();
    EXPECT_EQ(ops->heroFindAgent(40), 0u);
    EXPECT_EQ(ops->petGetOwner(50), 0u);
}

}  // namespace ChCliHeroTest_cpp
