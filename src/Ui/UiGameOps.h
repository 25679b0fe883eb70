// What the game frame takes from the modules around it, as one table of operations: the
// mission client, the connection layer, downloads, the map, the preferences and languages,
// and the services of screens built elsewhere. The default table calls the program's own
// modules; tests swap in a table that records every call.
#pragma once

#include <cstdint>

struct UiMsgMapLoad;

struct UiGameOps {
    // Mission client.
    void (*missionStart)();
    void (*missionStop)();
    void (*missionSetText)(const char16_t* text);
    const char16_t* (*missionGetText)();
    void (*missionLeave)();
    void (*missionTravelOwnMap)(uint32_t flag);
    void (*missionCancelTravel)();
    void (*missionTravelRetry)();
    bool (*missionRejoin)();
    bool (*missionHasRejoin)(const uint8_t characterKey[16]);
    void (*missionDeleteRejoin)();
    void (*missionGetCharacterKey)(uint8_t key[16]);
    void (*missionSetCharacterKey)(const uint8_t key[16]);
    void (*missionSetCharacterName)(const char16_t* name);
    bool (*missionIsTravelling)();
    uint32_t (*missionGetMap)();      // MISSION_MAP_OUTPOST, MISSION_MAP_GAME or MISSION_MAPS
    uint32_t (*missionGetMapKind)();  // the mission table's kind word of the current map
    uint32_t (*districtLanguage)();
    int32_t (*districtTerritory)();
    // Connection layer, friends, chat log.
    void (*resetSession)();
    void (*friendStart)();
    void (*friendStop)();
    void (*friendSetStatus)(uint32_t status);
    void (*chatLogClose)();
    // Downloads.
    void (*downloadSetMode)(uint32_t mode);
    void (*downloadRequeue)();
    void (*downloadCancelRequests)();
    // Map, sound and world (travel, world entry and the summary upload).
    bool (*mapIsCreated)();
    bool (*mapLoad)(const UiMsgMapLoad* load);  // loads and warms the map up; false when it failed
    void (*mapUnload)();                        // the agent views and the map go
    void (*fontPurge)();
    void (*clearSummaryPlayer)();
    void (*enterWorld)(uint32_t mapId, uint32_t friendStatus, uint32_t summaryBytes, const uint8_t* summary);
    void (*enterWorldFromCommandLine)();
    void (*sendCharacterSummary)(uint32_t mapId, uint32_t value1, uint32_t value2);
    void (*travelToLastDestination)();
    // The skill image cache of the game dialogs.
    void (*skillImageAddRef)();
    void (*skillImageRelease)();
    void (*skillImagePurge)();
    void (*skillImageMessage)(const void* data);
    // Sign-in: the crash report's sender, preferences, guild, territory and languages.
    void (*setReportSender)(const char16_t* email);
    void (*prefResetLogin)();
    void (*prefLoadAccountData)();
    void (*guildRefresh)();
    uint32_t (*accountRegion)();  // 0xFFFFFFFF when unset
    void (*setTerritory)(uint32_t territory);
    int32_t (*installTerritory)();
    uint32_t (*prefFlag)(uint32_t pref);
    void (*prefSetValue)(uint32_t pref, uint32_t value);
    // Applies the current text language again; false (with the reason) when it is refused.
    bool (*languageRecheck)(uint32_t* reason);
    void (*languageFallback)();
    uint32_t (*languageText)();  // the text language, a pending one counted
    void (*districtCountsPrune)();
};

// The operations in use; the default table is the program's own.
const UiGameOps* UiGameGetOps();
// Replaces the table (null restores the default); the caller keeps it.
void UiGameSetOps(const UiGameOps* ops);
