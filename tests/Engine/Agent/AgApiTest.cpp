// The agent module's minimal body: it holds the game connection it is given until it
// is taken away or the module shuts down; a negative frame time is fatal.
#include "Engine/Agent/AgApi.h"

#include <gtest/gtest.h>

#include "Support/Fatal.h"

namespace {

TEST(AgApiTest, HoldsTheGameConnectionUntilTakenAway) {
    auto* conn = reinterpret_cast<MsgConnection*>(uintptr_t{0x1000});
    AgSetGameConnection(conn);
    EXPECT_EQ(AgGetGameConnection(), conn);
    AgSetGameConnection(nullptr);
    EXPECT_EQ(AgGetGameConnection(), nullptr);
    AgSetGameConnection(conn);
    AgentShutdown(1);
    EXPECT_EQ(AgGetGameConnection(), nullptr);
    AgentUpdate(16);
    EXPECT_FATAL(AgentUpdate(0x80000000u), "(int)elapsedMs >= 0");
}

}  // namespace
