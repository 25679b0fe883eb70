// Golden pictures of windows that show the player's own character and heroes: the party
// fixture with a character module of the test's own (players, agents and heroes played
// from server records) and the composites' stand-ins, everything put back at the end.
#pragma once

#include <string>

#include "../../UiChFake.h"
#include "PtGoldenFixture.h"
#include "Base/Rtl/Prop.h"
#include "Char/CharMsg.h"
#include "Char/Cli/ChCliContext.h"

class PtCharGoldenFixture : public PtGoldenFixture {
protected:
    void SetUp() override {
        PtGoldenFixture::SetUp();
        if (IsSkipped())
            return;
        m_charBefore = PropGet(PROP_ID_CHAR);
        PropSet(PROP_ID_CHAR, ChCliContextCreate());
        UiChFakeStart();
    }
    void TearDown() override {
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
        UiChFakeStop();
        if (void* own = PropGet(PROP_ID_CHAR); own != m_charBefore) {
            ChCliContextDestroy(own);
            PropSet(PROP_ID_CHAR, m_charBefore);
        }
        PtGoldenFixture::TearDown();
    }
    // A character record ("words ID W...") as the client decodes it.
    static void PlayChar(const std::string& step) { EXPECT_TRUE(UiGoldenServe(step, CharMsgDispatch)) << step; }

    void* m_charBefore = nullptr;
};
