// The friend table: ids, categories, client-only entries, statuses and the message
// events of the account server's answers and notices.
#include <cstring>

#include "Mission/ChatTestSupport.h"
#include "Mission/Friend/FriendTable.h"
#include "Net/Cli/GcApi.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

namespace FriendTest_cpp {

namespace {

using Lines = std::vector<std::string>;

// Each test drives the friend code through its public calls or simulated server answers, then
// compares the text lines that Take() hands over. Take() yields what was recorded since the
// previous call, so a test that ignores setup lines has to call it once before the step it checks.
class FriendTest : public ChatTest {
protected:
    // The rest reads category/status and friend name: "1/4 Aa" is a server friend without a
    // received status, "3/1 Cc" a client-only entry, which starts with status 1.
    static std::string Added(uint32_t id, const char* rest) { return "friend-added " + std::to_string(id) + " " + rest; }
    // A server entry of category 1 whose guid starts with the byte.
    static uint32_t Server(uint8_t guidByte, const std::u16string& characterName, const std::u16string& friendName) {
        // The leading 0 is the result code of a successful answer; a code such as 44 would list
        // nothing and the lookup below would have no entry to read.
        FriendUpdate(0, FRIEND_CATEGORY_FRIEND, guidByte, characterName, friendName);
        return FriendFindByFriendName(friendName.c_str())->friendId;
    }
};

// Ids are released in the order a, c and handed out again as c, a. The second half checks that the
// lookups by name, character name and guid, and the counts per category, all follow an entry when
// it is updated or replaced.
TEST_F(FriendTest, FreedIdsAreReusedNewestFirstAndANameReplacesItsEntry) {
    const uint32_t a = Server(1, u"A", u"Aa");
    const uint32_t b = Server(2, u"B", u"Bb");
    const uint32_t c = FriendAdd(u"C", u"Cc", FRIEND_CATEGORY_KNOWN)->friendId;
    EXPECT_TRUE(a && b && c && a != b && b != c && a != c);
    EXPECT_EQ(Take(), (Lines{Added(a, "1/4 Aa"), Added(b, "1/4 Bb"), Added(c, "3/1 Cc")}));
    // Category none in a server answer takes the entry out, while FriendRemove does so at once for
    // c because c is client-only; for a server entry it would only send a request.
    FriendUpdate(0, FRIEND_CATEGORY_NONE, 1, u"", u"Aa");
    FriendRemove(c);
    EXPECT_EQ(Take(), (Lines{"friend-removed " + std::to_string(a), "friend-removed " + std::to_string(c)}));
    EXPECT_EQ(Server(4, u"D", u"Dd"), c);  // the newest released id first
    EXPECT_EQ(Server(5, u"E", u"Ee"), a);
    // A client-only entry of a listed name is returned unchanged; a server answer updates it.
    FriendAdd(u"G", u"Gg", FRIEND_CATEGORY_TRADE);
    // The existing entry wins over both the new category and the new character name, so the result
    // still says trade.
    EXPECT_EQ(FriendAdd(u"Other", u"Gg", FRIEND_CATEGORY_KNOWN)->category, FRIEND_CATEGORY_TRADE);
    FriendUpdate(0, FRIEND_CATEGORY_IGNORED, 7, u"Gee", u"Gg");
    const FriendEntry* g = FriendFindByFriendName(u"Gg");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->category, FRIEND_CATEGORY_IGNORED);
    EXPECT_EQ(U8(g->characterName), "Gee");
    EXPECT_EQ(FriendFindByGuid(g->userGuid), g);
    // The update changed the character name from G to Gee, so the old name must no longer lead to
    // the entry.
    EXPECT_EQ(FriendFindByCharacterName(u"G"), nullptr);
    // Adding a listed friend name replaces the entry: its id is released and taken again.
    const uint8_t guid[16] = {10};
    const uint32_t gId = g->friendId;
    // This goes to the table directly, past the request to the server that FriendAdd would send
    // for category 1.
    const FriendEntry* replaced = FriendTableGet().Add(FRIEND_CATEGORY_FRIEND, 4, guid, u"Gg", u"Other");
    EXPECT_EQ(replaced->friendId, gId);
    EXPECT_EQ(FriendFindByCharacterName(u"Gee"), nullptr);
    EXPECT_EQ(FriendFindByCharacterName(u"Other"), replaced);
    EXPECT_EQ(FriendFindByGuid(guid), replaced);
    EXPECT_EQ(FriendCategoryCount(FRIEND_CATEGORY_IGNORED), 0u);
    EXPECT_EQ(FriendCategoryCount(FRIEND_CATEGORY_TRADE), 0u);
    // The four are Bb, Dd, Ee and the replaced Gg; Aa and Cc left the table earlier.
    EXPECT_EQ(FriendCategoryCount(FRIEND_CATEGORY_FRIEND), 4u);
    // Iteration skips the holes and ends.
    uint32_t index = 0, n = 0;
    while (FriendIterate(&index))
        ++n;
    EXPECT_EQ(n, 4u);
    FriendClear();
    EXPECT_EQ(FriendGetStatus(), FRIEND_STATUSES);
    EXPECT_EQ(FriendCategoryCount(FRIEND_CATEGORY_FRIEND), 0u);
}

// Covers which side may change an entry: client-only entries change locally, entries from the
// server change when its answer arrives, and until then a call just produces a request.
TEST_F(FriendTest, AClientOnlyEntryMovedToCategoryOneComesBackFromTheServer) {
    const uint32_t id = FriendAdd(u"Carl", u"CarlAcct", FRIEND_CATEGORY_KNOWN)->friendId;
    Take();
    FriendSetCategory(id, FRIEND_CATEGORY_FRIEND);
    // The entry disappears together with the request, so the name is unlisted until the answer
    // comes. That answer then takes the id just released, which is why the same id is expected
    // below.
    EXPECT_EQ(Take(), (Lines{"by-name Carl CarlAcct 1", "friend-removed " + std::to_string(id)}));
    EXPECT_EQ(FriendFindByFriendName(u"CarlAcct"), nullptr);
    FriendUpdate(0, FRIEND_CATEGORY_FRIEND, 9, u"Carl", u"CarlAcct");
    EXPECT_EQ(Take(), (Lines{Added(id, "1/4 CarlAcct")}));
    // Server entries change through the server only.
    FriendSetCategory(id, FRIEND_CATEGORY_TRADE);
    FriendSetCategory(id, FRIEND_CATEGORY_IGNORED);
    FriendRemove(id);
    FriendRename(id, u"Karl");
    // The last number is the category asked for: trade is 4 in the client but is sent as 3,
    // ignored goes as 2 and a removal as 0.
    EXPECT_EQ(Take(), (Lines{"by-guid 9 CarlAcct 3", "by-guid 9 CarlAcct 2", "by-guid 9 CarlAcct 0", "rename 9 Karl"}));
    // Requests by name for the server's categories; others go as 3.
    FriendAdd(u"Dora", u"DoraAcct", FRIEND_CATEGORY_IGNORED);
    FriendAdd(u"Dora", u"DoraAcct", 9);
    EXPECT_EQ(Take(), (Lines{"by-name Dora DoraAcct 2", "by-name Dora DoraAcct 3"}));
    // Client-only entries are not renamed.
    const uint32_t eve = FriendAdd(u"Eve", u"EveAcct", FRIEND_CATEGORY_TRADE)->friendId;
    FriendRename(eve, u"Eva");
    EXPECT_EQ(Take(), (Lines{Added(eve, "4/1 EveAcct")}));
}

TEST_F(FriendTest, IgnoredMeansCategoryTwoOfThatCharacterName) {
    Server(1, u"Same", u"FriendAcct");
    FriendUpdate(0, FRIEND_CATEGORY_IGNORED, 2, u"Pest", u"PestAcct");
    EXPECT_FALSE(FriendIsIgnored(u"Same"));
    EXPECT_TRUE(FriendIsIgnored(u"Pest"));
    // The ignore check compares character names, so the friend name of an ignored entry does not
    // match.
    EXPECT_FALSE(FriendIsIgnored(u"PestAcct"));
    EXPECT_FALSE(FriendIsIgnored(u"Nobody"));
}

TEST_F(FriendTest, StatusNoticesAndValuesChangeTheEntry) {
    const uint32_t id = Server(3, u"", u"Ann");
    EXPECT_EQ(U8(FriendGetById(id)->characterName), "Ann");  // the friend name when none is given
    Take();
    // The notice finds the entry by its friend name and brings a new character name with it, which
    // the lookup by Annie below relies on.
    FriendStatus(0, u"Ann", u"Annie", 1);
    const std::string changed = "friend-changed " + std::to_string(id);
    EXPECT_EQ(Take(), (Lines{changed + " 1/1 from 1/4"}));
    EXPECT_EQ(FriendFindByCharacterName(u"Annie")->friendId, id);
    FriendStatus(8, u"Ann", u"", 9);  // out of range: no status received
    EXPECT_EQ(Take(), (Lines{changed + " 1/4 from 1/1"}));
    // The notice also replaced the guid, whose first byte was 3. The rename record further down
    // must therefore use 8 to reach this entry.
    EXPECT_EQ(FriendGetById(id)->userGuid[0], 8);
    FriendStatus(0, u"Nobody", u"", 1);
    EXPECT_EQ(Take(), Lines{});
    GcPlayerRecord value{};
    StrCopy(value.name, u"Ann", GC_CHAR_NAME_CHARS);
    value.a = 42;
    FriendOnGcEvent(FRIEND_EVENT_VALUE, &value, sizeof(value));
    EXPECT_EQ(FriendGetById(id)->extra, 42u);
    FriendSetCategory(id, FRIEND_CATEGORY_IGNORED);  // clears the value at once
    EXPECT_EQ(FriendGetById(id)->extra, 0u);
    // A rename answer: the entry of the guid takes the new name; the result goes out always.
    GcFriendLookupRecord rename{};
    rename.friendId[0] = 8;
    StrCopy(rename.name, u"Anya", GC_CHAR_NAME_CHARS);
    FriendOnGcEvent(FRIEND_EVENT_RENAME, &rename, sizeof(rename));
    // A result other than 0 marks a refused rename, so the entry keeps the name Anya and does not
    // become Bad.
    rename.result = 44;
    StrCopy(rename.name, u"Bad", GC_CHAR_NAME_CHARS);
    FriendOnGcEvent(FRIEND_EVENT_RENAME, &rename, sizeof(rename));
    Take();
    EXPECT_EQ(FriendFindByFriendName(u"Anya")->friendId, id);
    EXPECT_EQ(FriendFindByFriendName(u"Ann"), nullptr);
}

// The refused answer with code 44 gives a chat line and an error broadcast. Removing a name that
// was not listed gives neither, so the expected lines come from the first call alone.
TEST_F(FriendTest, ServerErrorsAndUnknownCategoriesChangeNothing) {
    CtChatInit();
    FriendUpdate(44, FRIEND_CATEGORY_FRIEND, 1, u"X", u"Xena");
    FriendUpdate(0, FRIEND_CATEGORY_NONE, 1, u"X", u"Xena");
    EXPECT_EQ(Take(), (Lines{"events on", "line 7 [1268|'Xena']", "friend-error"}));
    CLogCapture log;
    // 3 and 4 are the client's own categories, which a server answer may not use; 5 and the
    // largest value are no categories at all. Each is dropped with its own error.
    for (uint32_t category : {3u, 4u, 5u, 0xFFFFFFFFu})
        FriendUpdate(0, category, 1, u"X", u"Xena");
    const uint8_t shortRecord[8] = {};
    FriendOnGcEvent(FRIEND_EVENT_STATUS, shortRecord, sizeof(shortRecord));
    EXPECT_EQ(Take(), Lines{});
    EXPECT_EQ(FriendFindByFriendName(u"Xena"), nullptr);
    const Lines errors = log.Take(LOG_TYPE_ERROR);
    // Four errors come from the categories and one from the record of 8 bytes, which is too short
    // for a status event.
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_EQ(errors[0], "Friend: message event 38 dropped: category");
    EXPECT_EQ(errors[4], "Friend: message event 44 dropped: short record");
}

TEST_F(FriendTest, TheOwnStatusGoesToTheServerAndShutdownSendsZero) {
    FriendInit();
    EXPECT_EQ(FriendGetStatus(), FRIEND_STATUSES);
    FriendSetStatus(2);
    EXPECT_EQ(FriendGetStatus(), 2u);
    // Own statuses run from 0 to FRIEND_STATUSES - 1; the bound itself stands for no status set
    // and may not be passed in.
    EXPECT_FATAL(FriendSetStatus(FRIEND_STATUSES), "status < FRIEND_STATUSES");
    const uint32_t id = Server(1, u"A", u"Aa");
    FriendShutdown();
    EXPECT_EQ(FriendGetStatus(), FRIEND_STATUSES);
    // The final status 0 has to go out before the events are switched off. The entries are dropped
    // without a friend-removed line for each.
    EXPECT_EQ(Take(), (Lines{"events on", "status 2", Added(id, "1/4 Aa"), "status 0", "events off"}));
    EXPECT_EQ(FriendFindByFriendName(u"Aa"), nullptr);
}

}  // namespace

}  // namespace FriendTest_cpp
