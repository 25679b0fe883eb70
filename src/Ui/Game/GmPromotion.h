// The promotion notice: what the game view shows when an account promotion becomes current,
// warns that it runs out, or ends — the promotion's title over its body text and, while it
// runs, the time it has left. The view places it, adds the hint frame around it and fades
// it in; a new notice replaces the old one.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr float GM_PROMOTION_WIDTH = 350.0f, GM_PROMOTION_HEIGHT = 128.0f;

enum : uint32_t {
    GM_PROMOTION_END = 0,      // record: AcctUiPromotionEnd
    GM_PROMOTION_CURRENT = 1,  // record: AcctUiPromotionCurrent
    GM_PROMOTION_WARNING = 2,  // record: AcctUiPromotionWarning
};
enum : int32_t {
    GM_PROMOTION_CHILD_TITLE = 0,
    GM_PROMOTION_CHILD_BODY = 1,
    GM_PROMOTION_CHILD_TIME = 2,
};

// Create parameter (required).
struct GmPromotionCreate {
    uint32_t kind;
    const void* record;
};

uintptr_t GmPromotionProc(const FrameMsgHdr* hdr, void* data, void* result);
