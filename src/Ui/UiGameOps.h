// What the game frame takes from the modules around it, as one table of operations: the
// mission client, the connection layer, downloads, the map, the preferences and languages,
// and the services of screens built elsewhere. The default table calls the program's own
// modules; tests swap in a table that records every call.
#pragma once

#include <cstdint>

struct UiMsgMapLoad;
struct CpsSummary;

inline constexpr uint32_t UI_GAME_MAP_KIND_NONE = 0xFFFFFFFF;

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
    void (*framePurgeModels)();
    // Travel: where the player is, the mission table's kind word of a map (UI_GAME_MAP_KIND_NONE
    // outside the table), the redirects of the mission client and the party client's requests.
    bool (*missionIsPlayerConnected)();
    bool (*missionIsObserver)();
    bool (*missionIsMapLoaded)();
    uint32_t (*missionGetPlayerMapId)();
    uint32_t (*missionGetMapId)();
    uint32_t (*missionGetMapSummaryValue)();
    uint32_t (*mapKindOf)(uint32_t mapId);
    bool (*missionTravelToMap)(uint32_t gameType, uint32_t mapId, int32_t territory, uint32_t district,
                               int32_t language);
    void (*missionTravelGuildHall)(uint32_t gameType, const uint8_t guildId[16]);
    void (*partyTravelGuild)(const uint8_t guildId[16], uint32_t partyFlag);
    void (*partyTravelMap)(uint32_t mapId, int32_t territory, uint32_t district, int32_t language, uint32_t partyFlag);
    void (*partyTravelOther)(uint32_t partyFlag);
    void (*preferredDistrict)(uint32_t mapId, int32_t* territory, uint32_t* language);
    // The switches of the world entry: "resetmap".
    bool (*resetMap)();
    // The controlled character's summary: its composite's equipment (false without one),
    // item check, level and secondary profession, the guild, and the upload.
    bool (*controlledSummary)(CpsSummary* summary);
    bool (*itemIsValid)(uint32_t compositeId);
    uint32_t (*characterLevel)();
    uint32_t (*characterSecondaryProfession)();
    const char16_t* (*missionGetCharacterName)();
    uint32_t (*guildLevel)();
    uint32_t (*guildMarked)();  // 0: none
    bool (*guildIsFlagged)(uint32_t guildIndex);
    const uint8_t* (*guildPlayerId)();  // null: no guild
    void (*uploadSummary)(const char16_t* name, const uint8_t key[16], uint32_t bytes, const uint8_t* summary);
    // The skill images' icon cache: held for the frame's life, trimmed on leaving the game,
    // and given the icons a map preloads (UiMsgPreloadSkillIcons).
    void (*skillImageAddRef)();
    void (*skillImageRelease)();
    void (*skillImageTrimIcons)();
    void (*skillImagePreloadIcons)(const void* data);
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
