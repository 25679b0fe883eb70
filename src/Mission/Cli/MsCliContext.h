// The mission client's context record, shared by the module's own sources only.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Services/IdCache.h"
#include "Mission/Cli/MsCliManifest.h"
#include "Mission/Msn/MsnContext.h"

struct MsCliTravel {
    uint32_t gameType;
    uint32_t mapId;
    uint32_t kindFlag;
    NetAddress server;
    uint32_t transferKey;
    uint32_t guildLogin;
    uint32_t extra;
};

struct MsCliLookup {
    uint32_t kind;
    uint32_t gameType;
    uint32_t mapId;
    uint8_t guildKey[16];
    int32_t region;
    uint32_t district;
    int32_t language;
    uint32_t ownMapFlag;
};

struct MsManifestState {
    std::vector<uint8_t> phase[MANIFEST_PHASE_NONE];
    uint32_t currentPhase = MANIFEST_PHASE_NONE;
    uint32_t type = MANIFEST_TYPES;
    uint32_t mapId = 877;
    uint32_t version = 0;
    std::deque<uint32_t> queue;
    std::vector<uint32_t> preload;
    CIdCache skillFiles;
    bool skillFilesFilled = false;
    MsManifestCache cache;
};

struct MsCliContext {
    uint8_t characterKey[16] = {};
    char16_t characterName[20] = {};
    MsManifestState manifest;
    uint32_t travelFlags = 0;
    MsCliTravel travel = {};
    MsCliTravel pending = {};
    MsCliLookup lookup = {};
    int32_t districtInstance = -1;
    uint32_t districtLanguage = 18;
    uint32_t mapId = 877;
    uint32_t playerMapId = 877;
    uint32_t map = 2;
    uint32_t playerMap = 2;
    uint32_t playerFlags = 0;
    uint32_t playerId = 0;
    int64_t serverTimeOffset = 0;
    uint32_t mapSummary = 0;
    char16_t text[64] = {};
    // Clock, feats, bars, notices, named values, observer mode, tournaments, teams, scores.
    MsnState msn;
};

// The current property context's record; fatal "s_context" when the slot is empty.
MsCliContext* MsCliContextGet();
// Sends a request record of words.
void MsCliSend(const uint32_t* words, uint32_t count);
// The ready check: 137 or 145 once connected and placed on the map.
void MsCliReadyCheck(MsCliContext* context);
// The rejoin timer starts (message 397).
void MsCliStartRejoinTimer(MsCliContext* context);
// Connects to a map server; mark is 1 when the server or a lookup started it.
void MsCliStartConnect(MsCliContext* context, const MsCliTravel& travel, uint32_t mark);
// Registers the channel's handlers on the game channel.
void MsCliRegisterChannel();
