// The unlock blurb: a short-lived notice that something new was unlocked (a hero, a map, a
// skill, or a reward given by its own texts and picture). It shows a picture with a title, a
// name and a description, fades in, stays for the description's reading time (at least six
// seconds), fades out and leaves its queue; on showing it writes a line into the chat. The
// game view keeps such blurbs in a frame queue so that one shows at a time.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

enum : uint32_t {
    UNLOCK_TYPE_HERO = 0,    // data: const AcctUiFlagSet* {hero index, model file, geometry file}
    UNLOCK_TYPE_CUSTOM = 1,  // data: const AcctUiItemUnlocked* {-, name, description, picture file}
    UNLOCK_TYPE_MAP = 2,     // data: the map id first (const uint32_t*)
    UNLOCK_TYPE_SKILL = 3,   // data: const uint32_t* skill id
};

// Create parameter.
struct GmUnlockBlurbRecord {
    uint32_t type;
    const void* data;
};

inline constexpr int32_t GM_UNLOCK_BLURB_CHILD_PICTURE = 0;
inline constexpr int32_t GM_UNLOCK_BLURB_CHILD_DOLL = 1;
inline constexpr int32_t GM_UNLOCK_BLURB_CHILD_SKILL = 2;
inline constexpr int32_t GM_UNLOCK_BLURB_CHILD_MAP = 3;
inline constexpr int32_t GM_UNLOCK_BLURB_CHILD_TITLE = 4;
inline constexpr int32_t GM_UNLOCK_BLURB_CHILD_NAME = 5;
inline constexpr int32_t GM_UNLOCK_BLURB_CHILD_DESCRIPTION = 6;

inline constexpr float GM_UNLOCK_BLURB_MIN_SECONDS = 6;
inline constexpr uint32_t GM_UNLOCK_BLURB_CHAT_CHANNEL = 10;
// Title and chat texts per type.
inline constexpr uint32_t GM_UNLOCK_BLURB_TITLE[4] = {55785, 1154, 1155, 1156};
inline constexpr uint32_t GM_UNLOCK_BLURB_CHAT[4] = {55786, 1157, 1158, 1159};

// The blurb's display time for a decoded description: its reading time, at least six seconds.
float GmUnlockBlurbDisplaySeconds(const char16_t* decodedDescription);

uintptr_t GmUnlockBlurbProc(const FrameMsgHdr* hdr, void* data, void* result);
