/*
 * Checks the calls through which the rest of the client searches skills, steers the controlled
 * character, resets the character module and sends preferences. The tests make a character with
 * CreateAgent and then store it as playerControlledChar themselves; until that is done the
 * movement and turning calls find nobody to act on. State is set directly in the character or the
 * context, and the answers are read back through the calls or the same fields.
 */
#include "Char/Cli/ChCliApi.h"

#include "Char/Cli/ChCliTestContext.h"
#include "Engine/Agent/AgContext.h"
#include "Mission/Cli/CliModule.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

namespace ChCliApiTest_cpp {

namespace {

using ChCliApiTest = ChCliTestContext;

TEST_F(ChCliApiTest, SkillFindNextStopsAtTheFirstTemplateSkillWithBothNumbers) {
    // Rows 3420 and 3421 are template skills numbered (7, 9), 3422 one numbered (7, 10);
    // 3419 has the numbers without the mark.
    struct Case {
        uint32_t key, key2, from;
        bool found;
        uint32_t index;
    };
    // The search begins one row after the given index: 3420 leads to 3421, and 0xFFFFFFFF wraps
    // round to row 0. A miss leaves the index at 3433, the end of the table.
    for (Case c : {Case{7, 9, 0xFFFFFFFF, true, 3420}, Case{7, 9, 3400, true, 3420}, Case{7, 9, 3420, true, 3421},
                   Case{7, 9, 3421, false, 3433}, Case{7, 10, 0, true, 3422}, Case{8, 9, 0, false, 3433},
                   Case{7, 9, 3433, false, 3433}}) {
        uint32_t index = c.from, found = 0xDEAD;
        EXPECT_EQ(CharCliSkillFindNext(c.key, c.key2, &index, &found), c.found) << c.key2 << " from " << c.from;
        EXPECT_EQ(index, c.index);
        // A search begun at the end has no row to look at, so its found value is not checked.
        if (c.from != 3433) {
            EXPECT_EQ(found, c.index);
        }
    }
}

TEST_F(ChCliApiTest, TheControlledCharactersMovementAndTurning) {
    EXPECT_FALSE(CharCliOwnRecentlyMoved());
    EXPECT_EQ(CharCliOwnTurningSuspended(), 0u);
    CreateAgent(4, CHAR_CLASS_PLAYER_BASE + 1);
    ChCliBase* own = Chars()[0];
    ChCliContextGet()->playerControlledChar = own;
    CAgTimerQueue& clock = AgContextGet()->world[WORLD_SYNC].timerQueue;
    clock.SetTime(0xFFFFF000);  // the moves straddle the clock's wrap
    EXPECT_FALSE(CharCliOwnRecentlyMoved());  // never moved
    own->m_lastMoveTime = 0xFFFFF800;
    struct Case {
        uint32_t now;
        bool recent;
    };
    // The wrap needs unsigned subtraction: 0xFFFFF800 + 2499 wraps to 451, and 451 - 0xFFFFF800 is
    // 2499 again. At 2500 the move is no longer recent.
    for (Case c : {Case{0xFFFFF800, true}, Case{0xFFFFF800 + 2499, true}, Case{0xFFFFF800 + 2500, false},
                   Case{0xFFFFF800 + 100000, false}}) {
        clock.SetTime(c.now);
        EXPECT_EQ(CharCliOwnRecentlyMoved(), c.recent) << c.now - 0xFFFFF800;
    }
    own->m_flags = CHAR_BASE_FLAG_CONTROLLED | CHAR_BASE_FLAG_TURNING_SUSPENDED;
    EXPECT_EQ(CharCliOwnTurningSuspended(), 1u);
    own->m_flags = CHAR_BASE_FLAG_CONTROLLED;
    EXPECT_EQ(CharCliOwnTurningSuspended(), 0u);
}

TEST_F(ChCliApiTest, TheControlledCharacterTakesAFacingAndTurningUnlessDead) {
    const float east[2] = {1, 0}, north[2] = {0, 1};
    // Without a controlled character nothing is done.
    EXPECT_NE(CharCliOwnSetFacing(east), 0u);
    CharCliOwnEnableTurning(true);
    CreateAgent(4, CHAR_CLASS_PLAYER_BASE + 1);
    ChCliBase* own = Chars()[0];
    own->m_flags = CHAR_BASE_FLAG_CONTROLLED;
    ChCliContextGet()->playerControlledChar = own;

    EXPECT_EQ(CharCliOwnSetFacing(north), 0u);
    EXPECT_EQ(own->m_facing[0], 0.0f);
    EXPECT_EQ(own->m_facing[1], 1.0f);
    CharCliOwnEnableTurning(true);
    // Comparing the whole word shows that no other flag changes.
    EXPECT_EQ(own->m_flags, CHAR_BASE_FLAG_CONTROLLED | CHAR_BASE_FLAG_TURNING_ENABLED);
    CharCliOwnEnableTurning(false);
    EXPECT_EQ(own->m_flags, CHAR_BASE_FLAG_CONTROLLED);

    // Dead: a non-zero answer and the facing stays.
    own->SetStatus(CHAR_STATUS_DEAD);
    // East differs from the north already held, so a facing written in spite of the refusal would
    // show.
    EXPECT_NE(CharCliOwnSetFacing(east), 0u);
    EXPECT_EQ(own->m_facing[0], 0.0f);
    EXPECT_EQ(own->m_facing[1], 1.0f);
    // Alive again, it turns.
    own->SetStatus(0);
    EXPECT_EQ(CharCliOwnSetFacing(east), 0u);
    EXPECT_EQ(own->m_facing[0], 1.0f);
}

TEST_F(ChCliApiTest, ResetEmptiesTheStoresAndKeepsTheFactory) {
    BuffTargetAdd(3, 4, 5, 6, 7);
    // Set to something other than 0 so that the reset's work can be seen.
    ChCliContextGet()->questActive = -1;
    // The reset the leave step runs for the character module.
    CliModuleResetFn reset = CliModuleGetReset(CLI_MODULE_CHAR);
    ASSERT_NE(reset, nullptr);
    reset();
    uint32_t it = 0;
    EXPECT_EQ(BuffEnumTargets(3, &it), nullptr);
    EXPECT_EQ(ChCliContextGet()->questActive, 0);
    // A character can still be made after the reset, and it is the only one in the list.
    CreateAgent(9, CHAR_CLASS_MONSTER_BASE + 1);
    ASSERT_EQ(Chars().size(), 1u);
    EXPECT_EQ(Chars()[0]->m_agent, 9u);
}

TEST_F(ChCliApiTest, PreferencesNeedAControlledCharacterAndFitTheMessage) {
    // One byte more than the largest size accepted, so that both calls name a size the buffer
    // really has.
    uint8_t blob[257] = {};
    CharCliSendPrefData(256, blob);  // no character and no connection: nothing to do
    // The size is checked even with no character to send for.
    EXPECT_FATAL(CharCliSendPrefData(257, blob), "bytes <= sizeof(message.data)");
}

}  // namespace

}  // namespace ChCliApiTest_cpp
