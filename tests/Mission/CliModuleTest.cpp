// The client module frame: records live in their slots and are destroyed from the last
// slot down; the leave step empties the mission state and then every module in its
// fixed order, and a second leave step changes nothing.
#include "Mission/Cli/CliModule.h"

#include <gtest/gtest.h>

#include "Mission/MsCliTestSupport.h"

namespace CliModuleTest_cpp {

namespace {

std::vector<std::string> g_order;

template <uint32_t Slot>
void* Create() {
    g_order.push_back("create " + std::to_string(Slot));
    return &g_order;
}
template <uint32_t Slot>
void Destroy(void*) {
    g_order.push_back("destroy " + std::to_string(Slot));
}

template <CliModuleStep Step>
void Reset() {
    // The mission state is already empty when the modules' resets run.
    g_order.push_back("reset " + std::to_string(Step) + (MissionCliGetMapId() == MISSIONS ? "" : " early"));
}

}  // namespace

TEST(CliModuleTest, SlotsAreCreatedUpAndDestroyedDown) {
    g_order.clear();
    PropRegisterCreate(4, Create<4>);
    PropRegisterDestroy(4, Destroy<4>);
    PropRegisterCreate(18, Create<18>);
    PropRegisterDestroy(18, Destroy<18>);
    PropRegisterCreate(23, Create<23>);
    PropRegisterDestroy(23, Destroy<23>);
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    EXPECT_NE(context->slot[PROP_ID_MISSION], nullptr);
    PropContextDestroy(context);
    for (uint32_t slot : {4, 18, 23}) {
        PropRegisterCreate(slot, nullptr);
        PropRegisterDestroy(slot, nullptr);
    }
    EXPECT_EQ(g_order, (std::vector<std::string>{"create 4", "create 18", "create 23", "destroy 23", "destroy 18",
                                                 "destroy 4"}));
}

TEST_F(MsCliTest, TheLeaveStepResetsEveryModuleInOrderAndTwiceIsOnce) {
    // The modules built so far registered theirs: they come back afterwards.
    CliModuleResetFn built[CLI_MODULE_STEPS];
    for (uint32_t step = 0; step < CLI_MODULE_STEPS; ++step) {
        built[step] = CliModuleGetReset(static_cast<CliModuleStep>(step));
        CliModuleSetReset(static_cast<CliModuleStep>(step), nullptr);
    }
    CliModuleSetReset(CLI_MODULE_ACCOUNT, Reset<CLI_MODULE_ACCOUNT>);
    CliModuleSetReset(CLI_MODULE_CINEMATIC, Reset<CLI_MODULE_CINEMATIC>);
    CliModuleSetReset(CLI_MODULE_COMM, Reset<CLI_MODULE_COMM>);
    CliModuleSetReset(CLI_MODULE_PARTY, Reset<CLI_MODULE_PARTY>);
    CliModuleSetReset(CLI_MODULE_CHAR, Reset<CLI_MODULE_CHAR>);
    CliModuleSetReset(CLI_MODULE_ITEM, Reset<CLI_MODULE_ITEM>);
    CliModuleSetReset(CLI_MODULE_GUILD, Reset<CLI_MODULE_GUILD>);
    CliModuleSetReset(CLI_MODULE_TRADE, Reset<CLI_MODULE_TRADE>);
    Travel(kMapKind2);
    ASSERT_TRUE(Recv({365, 7}));
    ASSERT_TRUE(Recv({426, 99}));
    ASSERT_TRUE(Recv({414, 1, 5, 3}));  // a queued manifest and a loaded cache
    Take();
    g_order.clear();
    MissionCliReset();
    for (uint32_t step = 0; step < CLI_MODULE_STEPS; ++step) {
        CliModuleSetReset(static_cast<CliModuleStep>(step), nullptr);
        CliModuleSetReset(static_cast<CliModuleStep>(step), built[step]);
    }
    EXPECT_EQ(g_order, (std::vector<std::string>{"reset 0", "reset 1", "reset 2", "reset 3", "reset 4", "reset 5",
                                                 "reset 6", "reset 7"}));
    EXPECT_EQ(Take(), std::vector<std::string>{});  // nothing is broadcast
    const auto snapshot = [] {
        return std::vector<uint32_t>{MissionCliGetMap(), MissionCliGetMapId(), MissionCliGetPlayerMapId(),
                                     static_cast<uint32_t>(MissionCliGetDistrictInstance()),
                                     MissionCliGetDistrictLanguage(), MissionCliGetPlayerFlags(),
                                     MissionCliGetTravelFlags(), MissionCliGetMapSummaryValue(),
                                     MissionCliGetPlayerId()};
    };
    const std::vector<uint32_t> once = snapshot();
    EXPECT_EQ(once, (std::vector<uint32_t>{MISSION_MAPS, MISSIONS, kMapKind2, ~0u, 18, 0, 0, 0, 55}));
    MissionCliReset();
    EXPECT_EQ(snapshot(), once);
    EXPECT_EQ(Take(), std::vector<std::string>{});
}

}  // namespace CliModuleTest_cpp
