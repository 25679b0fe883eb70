// Character channel messages that land in the preference store: the sealed-deck deal (the
// seed, the deal count and the five card flags, with the windows told of the seed and the
// bar) and the character's own preferences.
#include "Char/CharMsg.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Pref/PrefTestSupport.h"

#include <vector>

namespace PrefSealedDeckTest_cpp {

namespace {

std::vector<std::pair<uint32_t, uintptr_t>> g_ui;

uintptr_t Listen(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_SEALED_DECK_SET)
        g_ui.emplace_back(hdr->msgId, reinterpret_cast<uintptr_t>(data));
    else if (hdr->msgId == UI_MSG_SKILLBAR_CHANGED)
        g_ui.emplace_back(hdr->msgId, *static_cast<const uint32_t*>(data));
    return FrameCallBaseProc(hdr, data, result);
}

TEST_F(PrefTest, ASealedDealStoresItsSeedAndTurnsEveryCardFaceUp) {
    Initialize();
    g_ui.clear();
    FrameId listener = FrameCreate(0, 0, 2, Listen, nullptr, nullptr);
    FrameRegisterBroadcast(listener, UI_MSG_SEALED_DECK_SET);
    FrameRegisterBroadcast(listener, UI_MSG_SKILLBAR_CHANGED);
    Run([] {
        PrefSetFlag(PREF_FLAG_SEALED_C2, 0);
        CharMsgDispatch(std::vector<uint32_t>{222, 9, 0xC0FFEE}.data(), nullptr);
    });
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SEALED_SEED), 0xC0FFEEu);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SEALED_COUNT), 20u);
    for (uint32_t pref = PREF_FLAG_SEALED_C0; pref <= PREF_FLAG_SEALED_C4; ++pref)
        EXPECT_EQ(PrefGetFlag(pref), 1u) << pref;
    EXPECT_EQ(g_ui, (std::vector<std::pair<uint32_t, uintptr_t>>{{UI_MSG_SEALED_DECK_SET, 0xC0FFEE},
                                                                 {UI_MSG_SKILLBAR_CHANGED, 9}}));
    g_ui.clear();
}

TEST_F(PrefTest, AnEmptyCharacterBlobFromTheServerLoadsNothingButHidesTheCharacterWindow) {
    Initialize();
    Run([] {
        PrefSetFlag(PREF_FLAG_SEALED_C2, 1);
        PrefSetWindowVisible(96, true);
    });
    // The id, an empty byte list and room for every slot the record may have.
    std::vector<uint32_t> record(4096, 0);
    record[0] = 180;
    Run([&] { CharMsgDispatch(record.data(), nullptr); });
    EXPECT_FALSE(PrefIsWindowVisible(96));
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SEALED_C2), 1u);
}

}  // namespace

}  // namespace PrefSealedDeckTest_cpp
