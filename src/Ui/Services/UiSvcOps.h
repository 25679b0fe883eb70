// What the root's controls and the shared interface services take from outside the frame
// system, as one table of operations: the renderer's debug mode and graphs, the connection
// layer's rates and server figures, the agent views, map and model detail, the device
// window, the chat window's lines, the back buffer and the user data folder, map pictures,
// tabard painting and the own guild's emblem. The default
// table calls the program's own modules; tests swap in one that records every call.
#pragma once

#include <cstdint>

struct HandleRec;

struct UiSvcOps {
    // The renderer: debug mode of the default device, performance graphs of two series.
    void (*setDebugMode)(uint32_t mode);
    HandleRec* (*graphCreate)(const char16_t* title, const char16_t* const names[2], const uint32_t colors[2],
                              float scale);
    void (*graphUpdate)(HandleRec* graph, const float values[2]);
    // The connection layer: bytes per second (0 in, 1 out), ping, the server context's CPU
    // share (0..1) and tick rate, the account type.
    uint32_t (*netRate)(uint32_t counter);
    void (*pingStats)(uint32_t* current, uint32_t* average);
    void (*serverCpu)(float* cpu, float* tickRate);
    uint32_t (*accountType)();
    // Agent views and their preference 0 (shadows), map preferences, model impostors.
    void (*avShowAll)();
    void (*avHideAll)();
    uint32_t (*avPref)(uint32_t pref);
    void (*avSetPref)(uint32_t pref, uint32_t value);
    uint32_t (*mapPref)(uint32_t pref);
    void (*mapSetPref)(uint32_t pref, uint32_t value);
    void (*mapApplyPrefs)();
    void (*suppressImpostors)(uint32_t suppress);
    // The process and its window.
    void (*requestQuit)();
    void (*minimizeWindow)();
    // A coded chat line on a channel.
    void (*chatAddCoded)(uint32_t channel, const char16_t* codedText);
    // The back buffer into an ARGB 8888 image of width x height.
    bool (*readPixels)(uint32_t width, uint32_t height, void* bits);
    // The per-user data folder (ends in a separator).
    void (*userDataPath)(char16_t* out, uint32_t chars);
    // The text-language key pressed and released.
    void (*languageKeyDown)();
    void (*languageKeyUp)();
    // The picture file of a map (word 5 of its mission client data; 0 none), and a file
    // asked of the download system.
    uint32_t (*mapPictureFile)(uint32_t mapId);
    void (*requestFile)(uint32_t fileId, uint32_t priority);
    // A tabard texture painted (resolution 0 full, 1 half) with a colour and an emblem of
    // seven words (null: none), unpacked; and the player's own guild's emblem (null below
    // the emblem level or without a guild).
    HandleRec* (*tabardTexture)(uint32_t resolution, uint32_t color, const uint32_t* emblem);
    const uint32_t* (*ownGuildEmblem)();
};

// The operations in use; the default table is the program's own.
const UiSvcOps* UiSvcGetOps();
// Replaces the table (null restores the default).
void UiSvcSetOps(const UiSvcOps* ops);
const UiSvcOps* UiSvcDefaultOps();
