// The guild client: transactions checked by rank, the getters over the records, and the
// guild channel's messages with what they tell the interface, through decoded records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/CliModule.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Support/Journal.h"
#include "Support/MsgRecord.h"

namespace GuildTest_cpp {

namespace {

std::vector<std::string> g_guildJournal;
std::vector<std::vector<uint8_t>> g_sent;
uint32_t g_now = 1000;

void GuildLine(const char* format, auto... args) {
    JournalLine(&g_guildJournal, format, args...);
}

void GuildBroadcast(uint32_t msgId, void* data) {
    const auto* words = static_cast<const uint32_t*>(data);
    switch (msgId) {
        case UI_MSG_GUILD_ALLIANCE_ENTRY:
            GuildLine("alliance-entry %u", static_cast<UiMsgGuildAllianceEntry*>(data)->entry->guildIndex);
            break;
        case UI_MSG_GUILD_ALLIANCE_REMOVED: GuildLine("alliance-removed %u", words[0]); break;
        case UI_MSG_GUILD_ALLIANCE_CLEARED: GuildLine("alliance-cleared"); break;
        case UI_MSG_GUILD_JOINED: GuildLine("joined %s", JournalAscii(static_cast<UiMsgGuildJoined*>(data)->name).c_str()); break;
        case UI_MSG_GUILD_CLEARED: GuildLine("cleared"); break;
        case UI_MSG_GUILD_INVITE_ADDED:
            GuildLine("invite-added %u", static_cast<UiMsgGuildInviteAdded*>(data)->invite->slot);
            break;
        case UI_MSG_GUILD_INVITE_REMOVED: GuildLine("invite-removed %u", words[0]); break;
        case UI_MSG_GUILD_MEMBER_ADDED:
            GuildLine("member-added %s", JournalAscii(static_cast<UiMsgGuildMemberAdded*>(data)->name).c_str());
            break;
        case UI_MSG_GUILD_MEMBER_REMOVED: GuildLine("member-removed %u", words[0]); break;
        case UI_MSG_GUILD_MEMBER_CHANGED: {
            const auto* m = static_cast<UiMsgGuildMemberChanged*>(data);
            GuildLine("member-changed %s %u %u", JournalAscii(m->name).c_str(), m->previousChangeMs, m->previousValueH);
            break;
        }
        case UI_MSG_GUILD_TRANSACTION_FAILED: GuildLine("failed %u %u", words[0], words[1]); break;
        case UI_MSG_GUILD_ANNOUNCEMENT: {
            const auto* m = static_cast<UiMsgGuildAnnouncement*>(data);
            GuildLine("announcement '%s' '%s'", JournalAscii(m->text).c_str(), JournalAscii(m->author).c_str());
            break;
        }
        case UI_MSG_GUILD_RECORD:
        case UI_MSG_GUILD_RECORD_LONG:
            GuildLine("%s %u", msgId == UI_MSG_GUILD_RECORD ? "record" : "record-long", words[0]);
            break;
        case UI_MSG_GUILD_VALUE_E: GuildLine("value-e %u", words[0]); break;
        case UI_MSG_GUILD_LEVEL: GuildLine("level %u %u", words[0], words[1]); break;
        default: GuildLine("ui %X", msgId - FRAME_UI_MSG); break;
    }
}

void Send(uint32_t bytes, const void* record) {
    const auto* p = static_cast<const uint8_t*>(record);
    g_sent.emplace_back(p, p + bytes);
    uint32_t id;
    memcpy(&id, record, 4);
    GuildLine("send %u", id);
}

void Chat(uint32_t type, const char16_t*) {
    GuildLine("chat %u", type);
}
uint32_t Now() {
    return g_now;
}
const char16_t* Name() {
    return u"Ayla";
}

class GuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_guildJournal.clear();
        g_sent.clear();
        g_now = 1000;
        m_ops = {GuildBroadcast, Send, Chat, Now, Name};
        GuCliSetOps(&m_ops);
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        GuCliSetOps(nullptr);
    }

    static std::vector<std::string> Take() { return std::exchange(g_guildJournal, {}); }
    static std::vector<std::vector<uint8_t>> Sent() { return std::exchange(g_sent, {}); }
    static void Recv(const MsgRec& r) { GuCliMsgHandle(r.bytes.data()); }
    static void Recv(std::initializer_list<uint32_t> words) {
        MsgRec r(*words.begin());
        for (auto it = words.begin() + 1; it != words.end(); ++it)
            r.U32(*it);
        Recv(r);
    }
    static MsgRec& Key(MsgRec& r, uint32_t key) { return r.Words({key, 0, 0, 0}); }
    // A short-form record: name, tag "TG", level, emblem words 1..7, faction, points, flags.
    static void Short(uint32_t index, uint32_t key, const std::u16string& name, uint32_t level, uint32_t faction = 4,
                      uint32_t points = 0, uint32_t flags = 0) {
        MsgRec r(287);
        r.U32(index);
        Key(r, key).Text(name, 32).Text(u"TG", 6).U32(level).Words({1, 2, 3, 4, 5, 6, 7});
        r.Words({faction, points, flags});
        Recv(r);
    }
    // The own guild at index 1 (key 11) with a rank.
    static void Own(uint32_t rank, uint32_t level = 10) {
        Short(1, 11, u"Home", level);
        MsgRec r(279);
        r.U32(1);
        Key(r, 11).U32(rank);
        Recv(r);
        Take();
    }
    static void Invite(uint32_t key, uint32_t kind) {
        MsgRec r(290);
        Key(r, key).Text(u"Other", 32).Text(u"OT", 6).Text(u"Bran", 20).Words({5, 6, kind});
        Recv(r);
    }
    static void Member(const std::u16string& name, uint32_t rank, uint32_t valueH = 0) {
        MsgRec r(294);
        r.Text(name, 20).Text(u"", 20).Text(u"third", 20).Text(u"note", 64).Words({0, 7, 8, valueH, rank});
        Recv(r);
    }
    static void Alliance(uint32_t index, uint32_t key, uint32_t relation) {
        MsgRec r(277);
        r.U32(index);
        Key(r, key).Words({relation, 0});
        Recv(r);
    }

    PropContext* m_context = nullptr;
    GuCliOps m_ops{};
};

std::u16string Units(const std::vector<uint8_t>& bytes, size_t at, size_t chars) {
    std::u16string s;
    for (size_t i = 0; i < chars; ++i) {
        const char16_t c = static_cast<char16_t>(bytes[at + 2 * i] | bytes[at + 2 * i + 1] << 8);
        if (!c)
            break;
        s.push_back(c);
    }
    return s;
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v;
    memcpy(&v, bytes.data() + at, 4);
    return v;
}

}  // namespace

TEST_F(GuildTest, TransactionsCheckTheRankBeforeAnythingIsSent) {
    struct Case {
        uint32_t type, rank;
        const char* expect;  // the journal line
    };
    const Case cases[] = {
        {1, 4, "failed 9 25"},  {1, 5, "send 179"},  {2, 4, "failed 9 25"},  {2, 5, "send 180"},
        {6, 4, "failed 9 25"},  {9, 4, "send 181"},  {9, 3, "failed 9 25"},  {11, 4, "send 184"},
        {12, 4, "failed 9 25"}, {12, 5, "send 185"}, {13, 3, "failed 9 25"}, {3, 0, "send 187"},
        {15, 0, "send 187"},    {16, 4, "send 189"}, {17, 4, "send 191"},    {18, 3, "failed 9 25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " rank " << c.rank);
        Recv({284, c.rank});
        Take();
        GuildCliTransaction(c.type, 9, u"Kestrel", 300);
        EXPECT_EQ(Take(), std::vector<std::string>{c.expect});
        const auto sent = Sent();
        if (c.expect[0] == 'f') {
            EXPECT_TRUE(sent.empty());
        }
    }
    // The request's bytes: the id, the transaction id, the name in its 20-unit area.
    Recv({284, 5});
    GuildCliTransaction(1, 9, u"Kestrel", 0);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 4u + 4 + 40);
    EXPECT_EQ(Word(sent[0], 0), 179u);
    EXPECT_EQ(Word(sent[0], 4), 9u);
    EXPECT_EQ(Units(sent[0], 8, 20), u"Kestrel");
    // 191 puts the mode before the 32-unit name; the announcement fills 256 units.
    GuildCliTransaction(18, 4, u"Rook", 0);
    GuildCliSetAnnouncement(5, u"Meet at dawn");
    sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), 4u + 4 + 4 + 64);
    EXPECT_EQ(Word(sent[0], 8), 2u);
    EXPECT_EQ(Units(sent[0], 12, 32), u"Rook");
    EXPECT_EQ(sent[1].size(), 4u + 4 + 512);
    EXPECT_EQ(Units(sent[1], 8, 256), u"Meet at dawn");
}

TEST_F(GuildTest, InvitationsAreAnsweredByTheirSlotUntilTheyAreGone) {
    Invite(21, 1);
    Invite(22, 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"invite-added 1", "invite-added 2"}));
    EXPECT_EQ(GuildCliInviteCount(1), 1u);
    GuildCliInviteAccept(3, 1);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 4u + 4 + 16 + 4);
    EXPECT_EQ(Word(sent[0], 8), 21u);
    EXPECT_EQ(Word(sent[0], 24), 1u);
    // A withdrawal names key and kind; a key without an invitation of that kind changes nothing.
    MsgRec wrongKind(291);
    Key(wrongKind, 21).U32(0);
    Recv(wrongKind);
    EXPECT_EQ(GuildCliInviteCount(1), 1u);
    MsgRec withdraw(291);
    Key(withdraw, 21).U32(1);
    Recv(withdraw);
    Take();
    EXPECT_EQ(GuildCliInviteCount(1), 0u);
    GuildCliInviteAccept(4, 1);
    GuildCliInviteDecline(5, 1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"failed 4 17", "failed 5 17"}));
    EXPECT_TRUE(Sent().empty());
    // The freed slot is taken again, and the cursor walks the occupied slots.
    Invite(23, 2);
    EXPECT_EQ(Take(), std::vector<std::string>{"invite-added 1"});
    uint32_t cursor = 0, seen = 0;
    while (GuildCliInviteNext(&cursor))
        ++seen;
    EXPECT_EQ(seen, 2u);
    // Joining a guild drops invitations of kind 2 silently; an ally of relation 2 those of kind 0.
    Own(0);
    EXPECT_EQ(GuildCliInviteCount(2), 0u);
    EXPECT_EQ(GuildCliInviteGet(1), nullptr);
    Short(2, 12, u"Ally", 5);
    Take();
    Alliance(2, 12, 2);
    EXPECT_EQ(Take(), (std::vector<std::string>{"invite-removed 2", "alliance-entry 2"}));
    EXPECT_EQ(GuildCliInviteCount(0), 0u);
}

TEST_F(GuildTest, GettersAnswerFromTheRecordsAndTheirLevels) {
    EXPECT_EQ(GuildCliGetName(1), nullptr);
    EXPECT_EQ(GuildCliGetTerritory(5), GUILD_TERRITORY_NONE);
    Own(5, 19);
    EXPECT_EQ(GuildCliGetEmblem(0), nullptr);
    Recv({293, 1, 20});
    ASSERT_NE(GuildCliGetEmblem(0), nullptr);
    EXPECT_EQ(GuildCliGetEmblem(1)[6], 7u);
    EXPECT_EQ(JournalAscii(GuildCliGetName(0)), "Home");
    EXPECT_EQ(JournalAscii(GuildCliGetCharacterName()), "Ayla");
    // The hall map only from level 40.
    Recv({301, 120});
    EXPECT_EQ(GuildCliGetHallMap(), MISSIONS);
    Recv({293, 1, 40});
    EXPECT_EQ(GuildCliGetHallMap(), 120u);
    // Leading alone; then another guild leads the alliance.
    EXPECT_TRUE(GuildCliIsLeader());
    Short(2, 12, u"Crown", 30, 1, 500);
    Short(3, 13, u"Spear", 30, 1, 70);
    Short(4, 14, u"Reed", 30, 2, 900);
    Short(5, 15, u"Low", 30, 1, 33);
    Recv({289, 1, 1, 8});
    Alliance(2, 12, 3);
    Alliance(3, 13, 2);
    Alliance(4, 14, 2);
    Alliance(5, 15, 1);
    EXPECT_FALSE(GuildCliIsLeader());
    EXPECT_EQ(GuildCliGetAllianceLeader(), 2u);
    EXPECT_TRUE(GuildCliIsAllied(3));
    // Faction of the first listed guild; points of the listed entries above relation 1 of it.
    uint32_t faction = 0, points = 0;
    GuildCliAllianceFaction(&faction, &points);
    EXPECT_EQ(faction, 1u);
    EXPECT_EQ(points, 570u);
    // Walking the alliance gives the listed entries in order.
    std::vector<uint32_t> order;
    for (const GuildCliAlliance* e = GuildCliAllianceNext(nullptr); e; e = GuildCliAllianceNext(e))
        order.push_back(e->guildIndex);
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 3, 4, 5}));
    // 188 goes only while another guild leads.
    GuildCliRequest188(1);
    EXPECT_EQ(Sent().size(), 1u);
    MsgRec leave(278);
    Key(leave, 12);
    Take();
    Recv(leave);
    EXPECT_EQ(Take(), (std::vector<std::string>{"alliance-removed 2", "alliance-entry 1"}));
    EXPECT_FALSE(GuildCliIsAllied(2));
    EXPECT_EQ(GuildCliGetAllianceLeader(), 1u);
    GuildCliRequest188(2);
    EXPECT_TRUE(Sent().empty());
    // An ally whose guild the table does not hold only logs.
    Alliance(9, 19, 2);
    EXPECT_TRUE(Take().empty());
    // Officers are ranks 3 to 5.
    Member(u"A", 2);
    Member(u"B", 3);
    Member(u"C", 5);
    EXPECT_EQ(GuildCliMemberCountOfficers(), 2u);
}

TEST_F(GuildTest, MembersAreReplacedByNameAndUpdatedInParts) {
    Member(u"Tam", 1, 40);
    EXPECT_EQ(Take(), std::vector<std::string>{"member-added Tam"});
    const GuildCliMember* tam = GuildCliMemberGet(1);
    ASSERT_NE(tam, nullptr);
    EXPECT_EQ(JournalAscii(tam->secondName), "Tam");  // an empty second name is the name
    g_now = 2000;
    Member(u"Tam", 2, 41);
    EXPECT_EQ(Take(), (std::vector<std::string>{"member-removed 1", "member-added Tam"}));
    EXPECT_EQ(GuildCliMemberCount(), 1u);
    EXPECT_EQ(GuildCliMemberCountRank(1), 0u);
    EXPECT_EQ(GuildCliMemberCountRank(2), 1u);
    // An update for a name not held keeps waiting for the next 297.
    MsgRec second(296);
    second.Text(u"Tammy", 20);
    Recv(second);
    Recv({299, 70, 71});
    Recv({300, 4});
    MsgRec nobody(297);
    nobody.Text(u"Nobody", 20);
    Recv(nobody);
    EXPECT_TRUE(Take().empty());
    g_now = 3000;
    MsgRec apply(297);
    apply.Text(u"Tam", 20);
    Recv(apply);
    EXPECT_EQ(Take(), std::vector<std::string>{"member-changed Tam 2000 41"});
    tam = GuildCliMemberGet(1);
    EXPECT_EQ(JournalAscii(tam->secondName), "Tammy");
    EXPECT_EQ(tam->valueF, 70u);
    EXPECT_EQ(tam->valueH, 71u);
    EXPECT_EQ(tam->rank, 4u);
    EXPECT_EQ(tam->changeMs, 3000u);
    // The update went with it: a second 297 finds none and changes nothing.
    Recv(apply);
    EXPECT_TRUE(Take().empty());
    MsgRec gone(295);
    gone.Text(u"Tam", 20);
    Recv(gone);
    EXPECT_EQ(Take(), std::vector<std::string>{"member-removed 1"});
    EXPECT_EQ(GuildCliMemberCount(), 0u);
}

TEST_F(GuildTest, RecordsListsAndValuesFollowTheirMessages) {
    // A long form, then a short form for the same index with another key: flags, C, D and
    // territory start again before the new values.
    MsgRec long288(288);
    long288.U32(6);
    Key(long288, 61).Text(u"Longer", 32).Text(u"LG", 6).Words({33, 3, 1, 2, 3, 4, 5, 6, 7, 2, 90, 5, 6, 7, 0x3});
    Recv(long288);
    EXPECT_EQ(GuildCliGetTerritory(6), 3u);
    EXPECT_EQ(GuildCliGetValueC(6), 7u);
    EXPECT_TRUE(GuildCliIsFlagged(6));
    EXPECT_EQ(GuildCliGetMarkedGuild(), 6u);
    Short(6, 62, u"Renamed", 12);
    EXPECT_EQ(GuildCliGetTerritory(6), GUILD_TERRITORY_NONE);
    EXPECT_EQ(GuildCliGetValueC(6), 0u);
    EXPECT_EQ(GuildCliGetValueD(6), 0u);
    EXPECT_FALSE(GuildCliIsFlagged(6));
    EXPECT_EQ(Take(), (std::vector<std::string>{"record-long 6", "record 6"}));
    // Values of a guild that is not held are dropped.
    Recv({285, 40, 5});
    Recv({293, 40, 5});
    EXPECT_TRUE(Take().empty());
    // The list: entries gather until its end sorts them; an entry after the end starts anew.
    auto entry = [](uint32_t number, uint32_t kind) {
        MsgRec r(281);
        r.Words({number, 1, kind, 2}).Text(u"G", 32).Text(u"T", 6).Words({1, 2, 3, 4, 5, 6, 7});
        Recv(r);
    };
    entry(30, 0);
    entry(10, 1);
    entry(20, 0);
    Recv({282, 5, 9});
    EXPECT_EQ(GuildCliListCount(0), 2u);
    ASSERT_NE(GuildCliListFind(20), nullptr);
    EXPECT_EQ(GuildCliListFind(20)->number, 20u);
    EXPECT_EQ(GuildCliListFind(15), nullptr);
    EXPECT_EQ(GuildCliListGetValue(), 9u);
    entry(40, 1);
    EXPECT_EQ(GuildCliListCount(0), 0u);
    EXPECT_EQ(GuildCliListCount(1), 1u);
    // The login value only grows, and 0 clears it.
    Recv({306, 50});
    Recv({306, 20});
    EXPECT_EQ(GuildCliGetLoginValue(), 50u);
    Recv({306, 0});
    EXPECT_EQ(GuildCliGetLoginValue(), 0u);
}

TEST_F(GuildTest, AnnouncementsGoToTheChatAndResetsForgetWhatTheySay) {
    Own(5, 45);
    Member(u"Tam", 3);
    MsgRec note(302);
    note.Text(u"Gather", 256).Text(u"Tam", 20);
    Recv(note);
    EXPECT_EQ(Take(), (std::vector<std::string>{"member-added Tam", "chat 10", "announcement 'Gather' 'Tam'"}));
    MsgRec empty(302);
    empty.Text(u"", 256).Text(u"Tam", 20);
    Recv(empty);
    EXPECT_EQ(Take(), std::vector<std::string>{"announcement '' ''"});
    // The leave step keeps the roster but forgets the own guild and every record.
    Recv({306, 8});
    CliModuleResetAll();
    EXPECT_EQ(GuildCliGetPlayerGuild(), 0u);
    EXPECT_EQ(GuildCliGetName(1), nullptr);
    EXPECT_EQ(GuildCliMemberCount(), 1u);
    EXPECT_EQ(GuildCliGetLoginValue(), 8u);
    // 280 leaves the guild: alliance, roster and events go, the login value stays.
    Own(5);
    Recv({280});
    EXPECT_EQ(Take(), (std::vector<std::string>{"alliance-cleared", "cleared"}));
    EXPECT_EQ(GuildCliMemberCount(), 0u);
    EXPECT_EQ(GuildCliAllianceNext(nullptr), nullptr);
    EXPECT_EQ(GuildCliGetLoginValue(), 8u);
    // 304 also takes the login value and the invitations; the full clear everything.
    Invite(21, 0);
    Recv({304});
    EXPECT_EQ(GuildCliGetLoginValue(), 0u);
    EXPECT_EQ(GuildCliInviteCount(0), 0u);
    Recv({283});
    GuildCliClear();
    EXPECT_FALSE(GuildCliIsRosterComplete());
    EXPECT_EQ(GuildCliGetCharacterName(), nullptr);
}

}  // namespace GuildTest_cpp
