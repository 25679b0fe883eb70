// The game frame's neighbours as the tests see them: every call of the game frame's and
// the status indicator's operations is written to one journal, answers come from a scripted
// world (mission state, rejoin records, downloads, ping).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeAddr.h"
#include "Char/Composite/CpsPlayer.h"
#include "UiTest.h"
#include "Ui/UiOps.h"

struct UiGameFakeWorld {
    uint32_t map = 2;  // MISSION_MAPS: none
    uint32_t mapKind = 0;
    uint32_t districtLanguage = 0;
    int32_t districtTerritory = 0;
    bool rejoin = false;     // a rejoin record exists for every character key
    bool rejoinStarts = true;
    bool travelling = false;
    bool mapCreated = false;
    bool mapLoads = true;
    uint32_t accountRegion = 0;
    int32_t installTerritory = 0;
    uint32_t language = 0;
    bool languageAllowed = true;
    uint32_t languageReason = 0;
    std::map<uint32_t, uint32_t> flags;  // preference flags (unset: 0)
    // The indicator's downloads and connection.
    uint32_t bytes = 0;
    bool pending = false;
    uint32_t ping = 0, averagePing = 0;
    NetAddress server{};
    // Travel and world entry.
    bool connected = false, observer = false, mapLoaded = false;
    uint32_t playerMapId = 877, mapId = 877, summaryValue = 0;
    std::map<uint32_t, uint32_t> mapKinds;  // mission table kind words (unset: outside the table)
    bool redirectAccepted = true;
    int32_t preferredTerritory = 0;
    uint32_t preferredLanguage = 0;
    bool resetMap = false;
    // The controlled character and its guild.
    bool hasComposite = false;
    CpsSummary equipment{};
    uint32_t invalidItem = 0xFFFFFFFF;
    uint32_t level = 0, secondary = 0;
    uint32_t guildLevel = 0, guildMarked = 0;
    bool guildFlagged = false;
    const uint8_t* guildId = nullptr;
    std::vector<uint8_t> uploaded;
};

extern UiGameFakeWorld g_gameWorld;

// Installs the recording operations with an empty world and journal; Stop restores the
// program's own.
void UiGameFakeStart();
// Creation context operations that do nothing and offer no look choices (installed by
// UiGameFakeStart with a quiet creation screen).
struct CrContextOps;
const CrContextOps* UiGameFakeQuietCreation();
void UiGameFakeStop();
// The journal since the last call.
std::vector<std::string> UiGameFakeTake();

class CLogCapture;
// The game frame's error lines since the last take (the test strings lack the wait
// dialog's texts, whose complaints are left out).
std::vector<std::string> UiGameErrorLines(CLogCapture& log);

// The frame fixture of the shell's screens: the recording neighbours, engine events that
// go nowhere, preference flags from the fake world, and the interface context.
class UiShellTest : public UiFrameTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A writer-made map file with this rectangle in the archive's stream 1, as the
    // download leaves it (expanded).
    void PutMapFile(uint32_t fileId, const float rect[4]);
    // The loading screen after the agent set-up: half faded after 750 ms, gone after 1.5 s.
    void ExpectFadesOut(FrameId loading);

    UiOps m_ops{};
};
