// What the interface shell takes from the modules around it, as one table of operations:
// preferences and switches, the connection layer, the mission client, text and fonts,
// alerts, and the engine settings that start-up pushes. The default table calls the
// program's own modules; tests swap in a table that records every call, so start-up,
// languages and district counts are checked without a server, a display or stored
// preferences.
#pragma once

#include <cstdint>

#include "Engine/Event/EvtDispatch.h"

struct HandleRec;
struct PrefWindow;

struct UiOps {
    // The event context: handlers of engine events and the quit request.
    void (*eventRegister)(uint32_t id, EvtHandler handler);
    void (*eventUnregister)(uint32_t id, EvtHandler handler);
    void (*quit)();
    // Frames and interface state.
    void (*broadcast)(uint32_t msgId, void* data);
    uint32_t (*uiState)();  // UI_STATE_NONE while there is no game frame
    // Preferences and switches.
    uint32_t (*prefValue)(uint32_t pref);
    void (*prefSetValue)(uint32_t pref, uint32_t value);
    uint32_t (*prefFlag)(uint32_t pref);
    void (*prefSetFlag)(uint32_t pref, uint32_t value);
    int32_t (*prefEnum)(uint32_t pref);
    uint32_t (*paramFlag)(uint32_t id);
    uint32_t (*paramValue)(uint32_t id);
    bool (*featureOn)(uint32_t id);
    // Connection layer, install and account.
    bool (*isLoggedIn)();
    void (*portalRelogin)();
    void (*requestDistrictCounts)(uint32_t gameType, uint32_t key, uint32_t key2);
    void (*gcSetLanguage)(uint32_t language);
    uint32_t (*accountRegion)();
    int32_t (*districtRegion)();
    int32_t (*installTerritory)();
    uint32_t (*osDefaultLanguage)();
    bool (*isHandheld)();
    uint32_t (*featureAvailable)(uint32_t feature);  // the account's remaining count
    // Mission client.
    uint32_t (*gameTypeOfMap)(uint32_t mapId);
    uint32_t (*districtLanguage)();
    bool (*isGameMaster)();
    void (*missionSetLanguage)(uint32_t language);
    void (*missionSetAltLanguage)(uint32_t language);
    void (*gameLeave)();  // the leave step of every client module
    // Text and fonts.
    void (*textSetLanguage)(uint32_t language);
    void (*urlSetLanguage)(int32_t language);
    void (*setFontSet)(uint32_t language, uint32_t flags);
    // Alerts (embedded text ids): the message with OK, and the two-button question (1 yes).
    void (*alertModal)(uint32_t textId, uint32_t flags);
    uint32_t (*alertQuestion)(uint32_t textId, uint32_t questionId);
    // Sound.
    void (*sndSetWindow)(void* window);
    void (*sndMasterVolume)(float volume);
    void (*sndVolume)(uint32_t type, float volume);
    void (*sndQuality)(uint32_t quality);
    void (*sndOptimizeStereo)(bool on);
    void (*sndHardware3d)(bool on);
    void (*sndEax)(bool on);
    void (*sndSoftware3d)(bool on);
    void (*sndGlobalFocus)(bool on);
    // Map, agent views, post-processing and models.
    void (*mapSetPref)(uint32_t pref, uint32_t value);
    void (*mapApplyPrefs)();
    void (*avPrefsSet)(uint32_t pref, uint32_t value);
    void (*avHideAll)();
    void (*postProcEnable)();  // with the preferences' effects
    void (*postProcDisable)();
    void (*modelStartup)(uint32_t effectsFileId);
    void (*modelShutdown)();
    // The frame system on the device (and its end), and the pre-game per-frame services.
    void (*frameStartup)(HandleRec* device);
    void (*frameShutdown)();
    void (*downloadFlush)();
    void (*textUpdate)(uint32_t elapsedMs);
    void (*textRecycle)();
    void (*setFlushDelay)(uint32_t ms);
    void (*sndUpdate)();
    // A value of the mission client's configuration table, else def.
    uint32_t (*configValue)(const char* name, uint32_t def);
    // The chat client: the log's life (made for a play session, ended with the root),
    // whispers shown at once in a game, the lines shown, the comm module's last texts and
    // the edit line's channels.
    void (*chatInit)();
    void (*chatShutdown)();
    void (*chatLogEnable)();
    void (*chatLogDisable)();
    void (*chatLogAdd)(const char16_t* codedText, uint32_t commType);
    void (*commReset)();
    void (*chatEditRefresh)();
    // The icons of every message box (the callee keeps its own reference).
    void (*msgBoxSetImageList)(HandleRec* imageList);
    // A window preference: the placement of a heads-up window and whether it is shown.
    void (*prefWindow)(uint32_t pref, PrefWindow* window);
    // Stores a window preference (a dialog's or shortcut's placement and whether it is shown).
    void (*prefSetWindow)(uint32_t pref, const PrefWindow& window);
    // The key bindings (KEYS entries, applied to the key remap table when stored) and the
    // chat filter level (0..2; reads 3 where the account's region forces it).
    const uint32_t* (*prefKeys)();
    void (*prefSetKeys)(uint32_t count, const uint32_t* keys);
    uint32_t (*prefChatFilterLevel)();
    void (*prefSetChatFilterLevel)(uint32_t level);
    // The graphics options: an enumeration preference's value stored, and the map's and
    // the agent views' own copies of their quality settings read back.
    void (*prefSetEnum)(uint32_t pref, int32_t value);
    uint32_t (*mapGetPref)(uint32_t pref);
    uint32_t (*avPrefsGet)(uint32_t pref);
    // Whether the screen's gamma can be set; the gamma slider is disabled where it cannot.
    // Null: it can.
    bool (*gammaAdjustable)();
};

// The operations in use; the default table is the program's own.
const UiOps* UiGetOps();
// Replaces the table (null restores the default).
void UiSetOps(const UiOps* ops);
const UiOps* UiDefaultOps();
