// The party windows' golden pictures: the game context and the party module's slot in a
// mission outpost (kind 1) for parties of up to 8, party records played as the client
// decodes them, and everything put back when the test ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../../UiGoldenFixture.h"
#include "Base/Rtl/Prop.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Game/GmContext.h"

class PtGoldenFixture : public UiGoldenFixture {
protected:
    static constexpr uint32_t kOutpost = 11;

    void SetUp() override {
        UiGoldenFixture::SetUp();
        ownSlot_ = PropGet(PROP_ID_PARTY) == nullptr;
        if (ownSlot_)
            PropSet(PROP_ID_PARTY, PyCliContextCreate());
        OutpostRecord() = {};
        OutpostRecord().word[3] = 1;
        OutpostRecord().word[7] = 8;
        OutpostRecord().word[9] = 8;
        ops_ = *MsCliGetOps();  // the mission client keeps the pointer
        ops_.mapRecord = [](uint32_t mapId) -> const ConstMissionRec* {
            return mapId == kOutpost ? &OutpostRecord() : nullptr;
        };
        MsCliSetOps(&ops_);
        MsCliContextGet()->map = MISSION_MAP_OUTPOST;
        MsCliContextGet()->mapId = kOutpost;
        GmContextCreate();
    }
    void TearDown() override {
        PartyCliReset();
        GmContextDestroy();
        MsCliContextGet()->playerId = 0;
        MsCliContextGet()->map = 2;
        MsCliContextGet()->mapId = MISSIONS;
        MsCliSetOps(nullptr);
        if (ownSlot_) {
            PyCliContextDestroy(PropGet(PROP_ID_PARTY));
            PropSet(PROP_ID_PARTY, nullptr);
        }
        UiGoldenFixture::TearDown();
    }
    // A party record as the client decodes it, from its words in the test game server's syntax.
    static void Play(uint32_t id, const std::string& words) {
        const std::vector<uint8_t> record = UiGoldenRecord(id, words);
        if (!record.empty())
            PyCliMsgDispatch(record.data(), nullptr);
    }
    static ConstMissionRec& OutpostRecord() {
        static ConstMissionRec s_record{};
        return s_record;
    }

private:
    MsCliOps ops_{};
    bool ownSlot_ = false;
};
