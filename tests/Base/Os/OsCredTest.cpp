/*
 * Runs the credential calls against a fake store that is installed before each test and removed
 * after it. Results arrive through callbacks that write into a variable passed as the parameter.
 * The tests look at that variable as soon as the call returns, so they rely on the callback having
 * run by then.
 */
#include "Base/Os/OsCred.h"

#include "fakes/FakeCredStore.h"

#include <gtest/gtest.h>

#include <string>

namespace OsCredTest_cpp {

namespace {

struct ReadResult {
    bool called = false;
    bool found = false;
    std::u16string user, password;
};

// A null credential means nothing was found; the separate called flag tells that apart from a
// callback that never ran.
void OnRead(const OsCredential* credential, void* param) {
    auto* r = static_cast<ReadResult*>(param);
    r->called = true;
    if (credential) {
        r->found = true;
        r->user = credential->userName;
        r->password = credential->password;
    }
}

void OnResult(bool success, void* param) {
    *static_cast<int*>(param) = success ? 1 : 0;
}

class OsCredTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeCredStoreReset();
        OsCredSetStore(FakeCredStore());
    }
    void TearDown() override {
        OsCredSetStore(nullptr);
        FakeCredStoreReset();
    }
};

TEST_F(OsCredTest, SavedPasswordsRoundTripUnderTheProductsName) {
    // Neither callback value, so a result that is never delivered shows up.
    int result = -1;
    OsCredWrite(u"j\u00F6rg@example.org", u"pa\u00DFword", OnResult, &result);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(FakeCredStoreEntries().count("Kesterun"), 1u);
    const FakeCredEntry& entry = FakeCredStoreEntries()["Kesterun"];
    EXPECT_EQ(entry.userName, "j\xC3\xB6rg@example.org");
    // Seven UTF-16 units of two bytes each make 14.
    EXPECT_EQ(entry.secret.size(), 14u);  // UTF-16 without a terminator
    ReadResult r;
    OsCredRead(OnRead, &r);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.user, u"j\u00F6rg@example.org");
    EXPECT_EQ(r.password, u"pa\u00DFword");
    OsCredDelete(OnResult, &result);
    EXPECT_EQ(result, 1);
    // Cleared so that the successful first read cannot pass for the second.
    r = ReadResult{};
    OsCredRead(OnRead, &r);
    EXPECT_TRUE(r.called);
    EXPECT_FALSE(r.found);
    // Nothing is left to delete, which is reported as failure.
    OsCredDelete(OnResult, &result);
    EXPECT_EQ(result, 0);
}

TEST_F(OsCredTest, OddOrEmptySecretsReadAsNone) {
    // Three bytes cannot be whole UTF-16 units, and an empty secret also counts as no credential.
    for (std::vector<uint8_t> secret : {std::vector<uint8_t>{'a', 0, 'b'}, std::vector<uint8_t>{}}) {
        FakeCredStoreEntries()["Kesterun"] = FakeCredEntry{"me", secret};
        ReadResult r;
        OsCredRead(OnRead, &r);
        EXPECT_TRUE(r.called);
        EXPECT_FALSE(r.found) << secret.size();
    }
}

}  // namespace

namespace {

TEST_F(OsCredTest, TheStoreSaysWhetherItCanKeepASecret) {
    EXPECT_TRUE(OsCredIsAvailable());
    FakeCredStoreSetAvailable(false);
    EXPECT_FALSE(OsCredIsAvailable());
    FakeCredStoreSetAvailable(true);
    EXPECT_TRUE(OsCredIsAvailable());
}

}  // namespace

}  // namespace OsCredTest_cpp
