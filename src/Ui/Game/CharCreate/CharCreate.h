// Character creation, screen 3 of the game frame: six steps (chapter, profession, sex,
// appearance, body and colours, name) whose pages come and go by a page table, the new
// character shown live on the pre-game stage through the creation context, the creation
// request, and on success the play request that hands the new character to the game frame.
// Raises 7 (the play ended with result 1, or the player closed the play-failure dialog),
// 8 (Back on the first step) and 9 (played; data: UiMsgCharacterCreated over the screen's
// created-character record).
// Policies: pages are created once and then only shown and hidden. A created-character
// reply with a summary longer than the record holds is refused like a failed creation
// (code 0); its name is cut to 19 units and a terminator. What the screen sends and reads
// outside goes through CharCreateOps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Frame/FrApi.h"

struct GcCharacterEntry;

// Create parameter.
struct CharCreateParams {
    uint32_t pvp;
    FrameId sceneFrame;
};

inline constexpr uint32_t CHARCREATE_PAGES = 15;
enum : int32_t {
    CHARCREATE_CHILD_APPEARANCE = 0,
    CHARCREATE_CHILD_BODY_SCALE = 1,
    CHARCREATE_CHILD_CAMERA_HELP = 2,
    CHARCREATE_CHILD_CHAPTER = 3,
    CHARCREATE_CHILD_DOLL = 4,
    CHARCREATE_CHILD_ITEM_COLOR = 5,
    CHARCREATE_CHILD_NAME = 6,
    CHARCREATE_CHILD_PROFESSION = 7,
    CHARCREATE_CHILD_SEX = 8,
    CHARCREATE_CHILD_STATE = 9,
    CHARCREATE_CHILD_CANCEL = 10,
    CHARCREATE_CHILD_CREATE = 11,
    CHARCREATE_CHILD_NEXT = 12,
    CHARCREATE_CHILD_PREV = 13,
    CHARCREATE_CHILD_TITLE = 14,
    CHARCREATE_CHILD_WAIT = 16,
    CHARCREATE_CHILD_CREATE_FAILED = 17,
    CHARCREATE_CHILD_PLAY_FAILED = 18,
};
enum : uint32_t {
    CHARCREATE_NOTIFY_ENDED = 7,
    CHARCREATE_NOTIFY_BACK = 8,
    CHARCREATE_NOTIFY_PLAYED = 9,
};
inline constexpr uint32_t CHARCREATE_NAME_CHARS = 20;
inline constexpr uint32_t CHARCREATE_SUMMARY_MAX = 64;
inline constexpr uint32_t CHARCREATE_EVENT_PLAY = 35;

// The created-character record, as the screen keeps it.
struct CharCreateRecord {
    uint8_t characterKey[16];
    char16_t name[CHARCREATE_NAME_CHARS];
    uint32_t mapId;
    uint32_t summaryBytes;
    uint8_t summary[CHARCREATE_SUMMARY_MAX];
};
static_assert(sizeof(CharCreateRecord) == 128 && offsetof(CharCreateRecord, mapId) == 56 &&
              offsetof(CharCreateRecord, summary) == 64);

struct CharCreateOps {
    bool (*getCharacter)(uint32_t index, GcCharacterEntry* entry);
    const char16_t* (*prefGetString)(uint32_t pref);
    void (*prefSetString)(uint32_t pref, const char16_t* text);
    // The creation request: the name (terminated within 20 units) and the appearance word.
    void (*sendCreate)(const char16_t* name, uint32_t appearance);
    void (*play)(const char16_t* name);
    uint32_t (*previewAgent)();  // 0: none
    bool (*isHandheld)();
    void (*releaseCaches)();     // composites and interface icons
    void (*makeIconOverlays)();  // the skill slots' overlay images, closed with the icons
};
const CharCreateOps& CharCreateGetOps();
// Null restores the program's own.
void CharCreateSetOps(const CharCreateOps* ops);

uintptr_t CharCreateProc(const FrameMsgHdr* hdr, void* data, void* result);

// The "SlotOrder" text after a new character named name takes slot: the old text's bytes
// with the byte slot + 1 inserted before the first listed (not hidden) character, in name
// order, whose name sorts after the new one, else after the listed characters' bytes.
std::u16string CharCreateSlotOrder(const char16_t* oldText, const char16_t* name, uint32_t slot,
                                   bool (*getCharacter)(uint32_t index, GcCharacterEntry* entry));
