// The sign-in road over loopback against the test server's authentication service:
// the connection is found and opened, the channel says hello, the sign-in transaction
// sends its token and the answers complete it; event 14 carries the record and the
// account mirror takes the account.
#include <gtest/gtest.h>

#include <cstring>

#include "Base/Rtl/Str.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthCmd.h"
#include "Net/Cli/GcAuthMsg.h"
#include "Net/Cli/GcConn.h"
#include "Net/Cli/GcTestSupport.h"
#include "Param/Param.h"

namespace GcSignInTest_cpp {

namespace {

// Makes a string object, so that the checks compare the texts and not the addresses. The argument
// has to be terminated and not null.
std::u16string U16(const char16_t* s) {
    return s;
}

class GcSignInTest : public GcTest {
protected:
    // True once the sign-in event has come, which a failed sign-in posts as well; a test that
    // needs success has to look at the record's result.
    bool SignedIn() {
        return Passes([this] { return Has(GC_EVENT_SIGN_IN); });
    }
};

// The account that the test server plays back. The tests find its numbers again: 77 is the session
// value, 12 the account type and 3 the region, then come the two rights masks and the login values
// 5, 6 and 9. A feature line gives an id and its count, so feature 9 has 4. Tests append their own
// lines to a copy.
const std::vector<std::string> kAccount = {
    "session 0x1234 77",
    "account 12 3 0x4000000000000100 0x200 5 6 9",
    "key 000102030405060708090a0b0c0d0e0f",
    "charid f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
    "feature 9 4",
    "feature 2 7",
    "email 2",
    "character Alpha 0a0000000000000000000000000000aa 41 0102",
    "character Beta 0b0000000000000000000000000000bb 42",
    "authdata 6162",
};

TEST_F(GcSignInTest, ATokenSignInFillsTheRecordAndTheMirror) {
    ServeAuth(kAccount);
    Run([] {
        int32_t value = 0;
        // Value starts at 0 so that the -1 below can only have been written by the call.
        EXPECT_EQ(GcApiGetAuthStatus(&value), -1);  // nothing heard yet
        EXPECT_EQ(value, -1);
        GcTestSignIn(u"");
    });
    ASSERT_TRUE(SignedIn());
    // Copied out of the event, so the checks do not depend on the list that Events returns here as
    // a temporary.
    const GcSignInRecord rec = Events(GC_EVENT_SIGN_IN)[0].As<GcSignInRecord>();
    EXPECT_EQ(rec.result, 0u);
    EXPECT_EQ(U16(rec.provider), u"Portal");
    EXPECT_EQ(U16(rec.loginName), u"player@example.com");
    EXPECT_EQ(rec.region, 3u);
    EXPECT_EQ(rec.emailStatus, 2u);
    EXPECT_EQ(rec.loginValueA, 5u);
    EXPECT_EQ(rec.accountType, 12u);
    EXPECT_EQ(rec.accountKey[1], 1);
    EXPECT_EQ(rec.accountKey[15], 15);
    EXPECT_EQ(rec.characterId[0], 0xF0);
    EXPECT_EQ(rec.padding, 0u);
    uint64_t rights1;
    // Reads the mask at byte 320 directly, which also fixes its place in the record. memcpy is
    // used because the bytes need not be aligned for a uint64_t.
    memcpy(&rights1, Events(GC_EVENT_SIGN_IN)[0].data.data() + 320, 8);
    EXPECT_EQ(rights1, 0x4000000000000100ull);
    EXPECT_EQ(rec.rights2, 0x200u);
    EXPECT_EQ(rec.loginValueB, 6u);
    EXPECT_EQ(rec.loginValueC, 9u);
    ASSERT_EQ(Events(GC_EVENT_EMAIL_STATUS).size(), 1u);
    EXPECT_EQ(Events(GC_EVENT_EMAIL_STATUS)[0].As<uint32_t>(), 2u);
    ASSERT_EQ(Events(GC_EVENT_SESSION_VALUE).size(), 1u);
    EXPECT_EQ(Events(GC_EVENT_SESSION_VALUE)[0].As<uint32_t>(), 77u);

    Run([] {
        EXPECT_EQ(GcApiGetLoginKind(), 1u);
        char16_t name[64];
        GcApiGetAccountName(name, 64);
        EXPECT_EQ(U16(name), u"player@example.com");
        EXPECT_EQ(GcApiGetAccountType(), 12u);
        EXPECT_EQ(GcApiGetAccountRegion(), 3u);
        EXPECT_EQ(GcApiGetDistrictRegion(), 3);
        // Bit 62 with type 12: 0x2D joins mask 1; mask 2 stays as received.
        EXPECT_EQ(GcApiGetAccountRights(true), 0x4000000000000100ull | 0x2D);
        // With false the mask comes back as received; with true 0x2D is added, which turns its low
        // bits from 0x100 into 0x12D.
        EXPECT_EQ(GcApiGetAccountRights(false), 0x4000000000000100ull);
        EXPECT_EQ(GcApiGetAccountRightsEx(true), 0x200u);
        EXPECT_EQ(GcApiGetAccountFeatureCount(9), 4u);
        EXPECT_EQ(GcApiGetAccountFeatureCount(2), 7u);
        // An id the account does not have counts 0 and is no error.
        EXPECT_EQ(GcApiGetAccountFeatureCount(3), 0u);
        EXPECT_EQ(GcApiGetLoginValueC(), 9u);
        int32_t value = 0;
        EXPECT_EQ(GcApiGetAuthStatus(&value), 0);
        EXPECT_EQ(value, 77);
        // No character named: the first of the list becomes current.
        GcCharacterEntry entry;
        // A null name asks for the current character.
        GcApiGetCharacterInfo(nullptr, &entry);
        EXPECT_EQ(U16(entry.name), u"Alpha");
        EXPECT_EQ(entry.value, 41u);
        // The script's last field for Alpha, 0102, is hex: two bytes, 1 and 2.
        EXPECT_EQ(entry.summaryBytes, 2u);
        EXPECT_EQ(entry.summary[1], 2);
        ASSERT_TRUE(NetGameClientGetCharacter(1, &entry));
        EXPECT_EQ(U16(entry.name), u"Beta");
        // The account has two characters, so index 2 is past the end. The entry still holds Beta
        // from the call before, and the failed lookup has to empty its name; an unknown name, as
        // with Gamma below, does the same.
        EXPECT_FALSE(NetGameClientGetCharacter(2, &entry));
        EXPECT_EQ(entry.name[0], 0);
        GcApiGetCharacterInfo(u"Gamma", &entry);
        EXPECT_EQ(entry.name[0], 0);
        EXPECT_TRUE(GcApiIsLoggedIn());
        std::vector<uint8_t> data;
        GcApiGetAuthData(&data);
        // The script's 6162 is hex for these two bytes.
        EXPECT_EQ(data, (std::vector<uint8_t>{0x61, 0x62}));
    });
    // The sign-in state follows the sign-in; a sign-in without a character name sends
    // the friend status.
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_LOGIN_STATE) && server_->Count(AUTH_CLI_FRIEND_STATUS); }));
    // The last state is the one that counts, as earlier ones may have been posted on the way.
    EXPECT_EQ(Events(GC_EVENT_LOGIN_STATE).back().As<uint32_t>(), 1u);
    // The hello went out before the request: names, build and GUID, the held file's CRC.
    const auto sent = Sent();
    // The size is asserted first because the rows are indexed right after. Column 0 of a row is
    // the message id.
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0][0], AUTH_CLI_HELLO_NAMES);
    EXPECT_EQ(sent[1][0], AUTH_CLI_HELLO_BUILD);
    EXPECT_EQ(server_->Count(AUTH_CLI_MOTD_CRC), 1u);
    EXPECT_EQ(server_->Count(AUTH_CLI_PORTAL_LOGIN), 1u);
}

TEST_F(GcSignInTest, ARightsUpdateWithoutFeaturesReplacesTheRightsAndEmptiesTheFeatures) {
    std::vector<std::string> script = kAccount;
    // The line names no feature, and that is the point: the update replaces the whole set, so
    // features 9 and 2 from the account script drop to 0 instead of staying as they were.
    script.push_back("rights 0x100 0x3");
    ServeAuth(script);
    Run([] { GcTestSignIn(u""); });
    ASSERT_TRUE(SignedIn());
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_RIGHTS_UPDATED); }));
    Run([] {
        EXPECT_EQ(GcApiGetAccountRights(false), 0x100u);
        EXPECT_EQ(GcApiGetAccountRightsEx(false), 0x3u);
        EXPECT_EQ(GcApiGetAccountFeatureCount(9), 0u);
        EXPECT_EQ(GcApiGetAccountFeatureCount(2), 0u);
    });
}

TEST_F(GcSignInTest, AServerErrorEndsTheSignInAndClearsTheCharacters) {
    std::vector<std::string> script = kAccount;
    // The error number goes through unchanged: the 21 here is the result in the sign-in record
    // below.
    script.push_back("fault 56 error 21");
    ServeAuth(script);
    Run([] { GcTestSignIn(u"Alpha"); });
    ASSERT_TRUE(SignedIn());
    EXPECT_EQ(Events(GC_EVENT_SIGN_IN)[0].As<GcSignInRecord>().result, 21u);
    Run([] {
        GcCharacterEntry entry;
        // The script still lists Alpha and Beta, but after the error even index 0 is empty.
        EXPECT_FALSE(NetGameClientGetCharacter(0, &entry));
        EXPECT_FALSE(GcApiIsLoggedIn());
    });
}

TEST_F(GcSignInTest, DeletingTheCurrentCharacterAlsoPostsTheSignInState) {
    ServeAuth(kAccount);
    Run([] { GcTestSignIn(u"Alpha"); });
    ASSERT_TRUE(SignedIn());
    // The sign-in may post states of its own, so the count is taken before the delete and the test
    // waits for it to grow, not merely for a state event to exist.
    const size_t states = Events(GC_EVENT_LOGIN_STATE).size();
    Run([] { GcApiDeleteCharacter(u"Alpha"); });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_CHARACTER_DELETED); }));
    ASSERT_TRUE(Passes([&] { return Events(GC_EVENT_LOGIN_STATE).size() > states; }));
    // Alpha was the character signed in with, so its deletion brings the state to 0.
    EXPECT_EQ(Events(GC_EVENT_LOGIN_STATE).back().As<uint32_t>(), 0u);
    const auto deleted = Events(GC_EVENT_CHARACTER_DELETED)[0].As<GcDeleteCharacterRecord>();
    EXPECT_EQ(deleted.result, 0u);
    EXPECT_EQ(U16(deleted.name), u"Alpha");
    Run([] {
        GcCharacterEntry entry;
        // The entry is still found by its name after the delete; what changes is its state, now
        // 3600.
        GcApiGetCharacterInfo(u"Alpha", &entry);
        EXPECT_EQ(entry.state, 3600u);
    });
}

TEST_F(GcSignInTest, TheSecondRequestSendsNothingUntilTheFirstHasPosted) {
    std::vector<std::string> script = kAccount;
    // The server takes this request and sends no answer, so the resend stays at the head of the
    // queue and holds up the password reset.
    script.push_back("fault 23 silence");
    ServeAuth(script);
    Run([] { GcTestSignIn(u"Alpha"); });
    ASSERT_TRUE(SignedIn());
    Run([] {
        GcApiResendEmail();
        GcApiResetPassword(u"player@example.com");
    });
    ASSERT_TRUE(Passes([this] { return server_->Count(AUTH_CLI_RESEND_EMAIL) == 1; }));
    // Twenty more passes give a wrongly released second request the chance to reach the server
    // before the count is checked.
    for (int i = 0; i < 20; ++i)
        Pass();
    EXPECT_EQ(server_->Count(AUTH_CLI_RESET_PASSWORD), 0u);
    // Cancelling the waiting head ends it with 1 at the next pump; then the second goes.
    Run([] { NetGameClientCancel(GC_KIND_RESEND_EMAIL); });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_PASSWORD_RESET); }));
    // Waiting for the password reset is enough: the cancelled resend is posted before the second
    // request goes out, so its event is already there.
    ASSERT_EQ(Events(GC_EVENT_EMAIL_RESENT).size(), 1u);
    EXPECT_EQ(Events(GC_EVENT_EMAIL_RESENT)[0].As<uint32_t>(), GC_ERROR_CANCELLED);
    EXPECT_EQ(Events(GC_EVENT_PASSWORD_RESET)[0].data.size(), 132u);
    EXPECT_EQ(server_->Count(AUTH_CLI_RESET_PASSWORD), 1u);
}

TEST_F(GcSignInTest, AccountDataOf1025BytesGoesInChunksOf512) {
    ServeAuth(kAccount);
    Run([] { GcTestSignIn(u"Alpha"); });
    ASSERT_TRUE(SignedIn());
    Run([] {
        const std::vector<uint8_t> same = {0x61, 0x62};
        // The same two bytes as in the account script. The call still returns true, and the single
        // event below shows that it started no request.
        EXPECT_TRUE(GcApiSetAuthData(2, same.data()));  // unchanged: no request
        const std::vector<uint8_t> data(1025, 0x5A);
        EXPECT_TRUE(GcApiSetAuthData(1025, data.data()));
    });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_AUTH_DATA_SET); }));
    EXPECT_EQ(Events(GC_EVENT_AUTH_DATA_SET).size(), 1u);
    EXPECT_EQ(Events(GC_EVENT_AUTH_DATA_SET)[0].As<uint32_t>(), 0u);
    std::vector<uint32_t> sizes;
    for (const auto& line : Sent()) {
        // Column 3 holds the size: the total in the start message, the chunk's own length in the
        // others.
        if (line[0] == AUTH_CLI_AUTH_DATA_START || line[0] == AUTH_CLI_AUTH_DATA_CHUNK)
            sizes.push_back(line[3]);
    }
    // 1025 is announced first and then sent as 512 + 512 + 1, so the last chunk carries a single
    // byte.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{1025, 512, 512, 1}));
}

TEST_F(GcSignInTest, PlayingACharacterTakesItsIdAndGameServer) {
    std::vector<std::string> script = kAccount;
    // The address and the number are what the play record returns: port 6112 and value 17.
    script.push_back("server 127.0.0.9:6112 17");
    ServeAuth(script);
    Run([] { GcTestSignIn(u"Alpha"); });
    ASSERT_TRUE(SignedIn());
    Run([] { GcApiPlayCharacter(u"Beta"); });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_CHARACTER_PLAY); }));
    const auto rec = Events(GC_EVENT_CHARACTER_PLAY)[0].As<GcPlayCharacterRecord>();
    EXPECT_EQ(rec.result, 0u);
    EXPECT_EQ(U16(rec.name), u"Beta");
    // 0xF0 is the first byte of the script's charid line. Beta's id in the character list starts
    // with 0x0B, so the id comes from the server's answer and not from the list.
    EXPECT_EQ(rec.characterId[0], 0xF0);
    EXPECT_EQ(rec.value, 17u);
    EXPECT_EQ(ExeAddrGetPort(&rec.server), 6112u);
}

TEST_F(GcSignInTest, StoreAndDistrictAnswersFillTheirRecords) {
    std::vector<std::string> script = kAccount;
    script.push_back("item 7 Hat");
    script.push_back("item 9 Cape");
    ServeAuth(script);
    Run([] { GcTestSignIn(u"Alpha"); });
    ASSERT_TRUE(SignedIn());
    // Three requests made in one go. They are answered in order, so the test waits for the last
    // one and then finds the events of the first two.
    Run([] {
        NetGameClientShopCatalog();
        GcApiShopPromotionBits();
        GcApiRequestDistrictCounts(1, 2, 3);
    });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_DISTRICT_COUNTS); }));
    const GcEvent catalog = Events(GC_EVENT_SHOP_CATALOG).at(0);
    // Checked before the cast, as a shorter event would be read past its end.
    ASSERT_EQ(catalog.data.size(), sizeof(GcShopCatalogRecord));
    const auto* cat = reinterpret_cast<const GcShopCatalogRecord*>(catalog.data.data());
    EXPECT_EQ(cat->result, 0u);
    EXPECT_EQ(cat->currency, 2u);
    EXPECT_EQ(cat->discountFlag, 1u);
    ASSERT_EQ(cat->itemCount, 2u);
    EXPECT_EQ(cat->itemIds[1], 9u);
    // 9 + 5/4 is 10.25, which a float holds exactly, so comparing for equality is fine.
    EXPECT_EQ(cat->values[5][1], 9.0f + 5.0f / 4);  // value 1, float 1, item 1
    EXPECT_EQ(U16(cat->names[0]), u"Hat");
    const auto bits = Events(GC_EVENT_SHOP_PROMOTION_BITS).at(0).As<std::array<uint32_t, 2>>();
    EXPECT_EQ(bits[1], 0x55u);
    const auto counts = Events(GC_EVENT_DISTRICT_COUNTS)[0].As<GcDistrictCountsRecord>();
    EXPECT_EQ(counts.counts[0], 5u);
    EXPECT_EQ(counts.counts[3], 7u);
    // The counts 5 and 7 add up to 12.
    EXPECT_EQ(counts.total, 12u);
    EXPECT_EQ(counts.request[2], 3u);
}

TEST_F(GcSignInTest, AnswersForRequestsNotWaitingAreIgnoredButDistrictCountsAndGamesGoByKind) {
    std::vector<std::string> script = kAccount;
    // The three kinds of request made below are each answered with an id that does not match the
    // one sent.
    for (const char* id : {"23", "11", "41"})
        script.push_back(std::string("fault ") + id + " wrong-id");
    ServeAuth(script);
    Run([] { GcTestSignIn(u"Alpha"); });
    ASSERT_TRUE(SignedIn());
    Run([] { GcApiResendEmail(); });
    ASSERT_TRUE(Passes([this] { return server_->Count(AUTH_CLI_RESEND_EMAIL) == 1; }));
    // Time for the wrong answer to come in. The resend must still be waiting afterwards, as the
    // answer was not meant for it.
    for (int i = 0; i < 20; ++i)
        Pass();
    EXPECT_FALSE(Has(GC_EVENT_EMAIL_RESENT));  // still waiting
    Run([] {
        // Frees the head of the queue; without this the next two requests would wait behind the
        // resend.
        NetGameClientCancel(GC_KIND_RESEND_EMAIL);
        GcApiRequestDistrictCounts(1, 2, 3);
        GcApiRequestGameDefault();
    });
    // Both complete although their answers carry a wrong id too, since these two are matched by
    // kind.
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_DISTRICT_COUNTS) && Has(GC_EVENT_GAME_REQUEST); }));
    EXPECT_EQ(Events(GC_EVENT_EMAIL_RESENT)[0].As<uint32_t>(), GC_ERROR_CANCELLED);
    EXPECT_EQ(Events(GC_EVENT_DISTRICT_COUNTS)[0].As<GcDistrictCountsRecord>().total, 12u);
    const auto game = Events(GC_EVENT_GAME_REQUEST)[0].As<GcRequestGameRecord>();
    EXPECT_EQ(game.result, 0u);
    EXPECT_EQ(game.value1, 11u);
    EXPECT_EQ(game.value4, 33u);
}

TEST_F(GcSignInTest, BadServerInputEndsTheSessionAndTheWaiter) {
    // The fault sits on message 42, the answer to the rename, so each pass signs in normally first
    // and then meets the bad input with a request waiting.
    for (const char* fault : {"unknown", "long-string", "big-group"}) {
        SCOPED_TRACE(fault);
        std::vector<std::string> script = kAccount;
        script.push_back(std::string("fault 42 ") + fault);
        ServeAuth(script);
        Run([] { GcTestSignIn(u"Alpha"); });
        ASSERT_TRUE(SignedIn());
        Run([] { GcApiRenameCharacter(u"Alpha", u"Omega"); });
        ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_CHARACTER_RENAMED); }));
        // The exact code is left open; what matters is that the waiting rename ends, and ends with
        // an error.
        EXPECT_NE(Events(GC_EVENT_CHARACTER_RENAMED)[0].As<GcRenameRecord>().result, 0u);
        Run([] {
            GcCharacterEntry entry;
            GcApiGetCharacterInfo(u"Alpha", &entry);
            EXPECT_EQ(U16(entry.name), u"Alpha");  // nothing stored changed
            uint32_t key;
            EXPECT_NE(GcAuthCmdQueryServerError(&key), 0);
        });
        // Clears the way for the next fault, so that its checks do not find the events of this
        // pass.
        Reset();
    }
}

}  // namespace

}  // namespace GcSignInTest_cpp
