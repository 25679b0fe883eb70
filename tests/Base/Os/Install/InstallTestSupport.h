// Shared set-up of the installer tests: a temporary home, the install strings, and
// recorded message boxes, folder picks and free space in place of the system's.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Os/Install/Install.h"
#include "Base/Os/Install/InstallAction.h"
#include "Support/TempHome.h"

class InstallFixture : public ::testing::Test {
public:
    struct Box {
        std::string text;
        std::string caption;
    };

    // What the recording operations saw and answer.
    static std::vector<Box> s_boxes;
    static int s_pick;               // what the picker answers
    static std::u16string s_picked;  // the folder it picks
    static uint64_t s_freeBytes;

protected:
    void SetUp() override;
    void TearDown() override;

    CTempHome home_;
};
