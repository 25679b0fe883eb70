/*
 * Checks that a credential store whose library cannot be loaded reports failure through the
 * callbacks: false for writing and deleting, and a null credential for reading.
 */
#include "Platform/Cred/CredSecretService.h"

#include <gtest/gtest.h>

namespace CredSecretServiceTest_cpp {

namespace {

void OnRead(const OsCredential* credential, void* param) {
    *static_cast<int*>(param) = credential ? 1 : 0;
}

void OnResult(bool success, void* param) {
    *static_cast<int*>(param) = success ? 1 : 0;
}

TEST(CredSecretService, WithoutTheServiceNothingIsStored) {
    OsCredSetStore(CredSecretServiceStore("libsecret-not-installed.so.0"));
    // Neither callback writes -1, so a callback that has not run by the time the call returns
    // fails the check.
    int result = -1;
    OsCredWrite(u"me", u"secret", OnResult, &result);
    EXPECT_EQ(result, 0);
    int found = -1;
    OsCredRead(OnRead, &found);
    EXPECT_EQ(found, 0);
    OsCredDelete(OnResult, &result);
    EXPECT_EQ(result, 0);
    OsCredSetStore(nullptr);
}

}  // namespace

}  // namespace CredSecretServiceTest_cpp
