// The account context: what the game server tells the client about the player's account
// as a whole (features with their counts, time-limited promotions with their countdown
// warnings), one per thread in property slot PROP_ID_ACCOUNT. Every change is told to
// the interface by a UI message broadcast with a record built on the stack. Promotion
// times are whole seconds of TimeGetSeconds; their arithmetic is unsigned 32-bit.
// Features and promotions live until AccountCliReset (the end of a game); the unlock
// sets and the template store survive it.
#pragma once

#include "Base/Rtl/Array.h"
#include "Char/Cli/AcctCliUnlock.h"

#include <cstdint>

// Warning thresholds of a promotion, seconds left, one warned bit each (bit 0 first).
inline constexpr uint32_t ACCOUNT_PROMOTION_WARNINGS[] = {2700, 1800, 600, 300, 60, 30};

struct AcctFeature {
    uint32_t feature;
    uint32_t count;
    uint32_t used;
};

struct AcctPromotion {
    uint32_t promotion;  // below ACCOUNT_PROMOTIONS
    uint32_t duration;   // seconds
    uint32_t showUntil;  // seconds
    uint32_t expiry;     // seconds
    uint32_t warned;     // one bit per threshold
};

// UI message records.
struct AcctUiFeature {
    uint32_t feature;
    uint32_t count;
    uint32_t used;
};
struct AcctUiPromotionEnd {
    uint32_t promotion;
};
struct AcctUiPromotionCurrent {
    uint32_t promotion;
    uint32_t countdown;
    uint32_t toExpiry;
    uint32_t expiry;
};
struct AcctUiPromotionWarning {
    uint32_t promotion;
    uint32_t remaining;
    uint32_t reserved;  // 0
};

struct AcctTemplateStore;

struct AcctCliContext {
    TArray<AcctFeature> features{21};      // sorted by feature, no duplicates
    TArray<AcctPromotion> promotions{12};  // arrival order; the first is current
    AcctUnlocks unlocks;                   // survives the end of a game
    AcctTemplateStore* templates;          // saved templates; survive the end of a game
};

void* AcctCliContextCreate();
void AcctCliContextDestroy(void* context);
// The calling thread's account context, made on first use.
AcctCliContext* AcctCliContextGet();

// Sets a feature's counts (inserted at its sorted place when new); posts UI_MSG_ACCOUNT_FEATURE.
void AcctCliFeatureSet(AcctCliContext* context, uint32_t feature, uint32_t count, uint32_t used);
// Starts or restarts a promotion; only the current one posts UI_MSG_ACCOUNT_PROMOTION_CURRENT.
void AcctCliPromotionSet(AcctCliContext* context, uint32_t promotion, uint32_t duration, uint32_t expiryOffset);
// Shortens a promotion and posts a warning for each threshold newly crossed.
void AcctCliPromotionUpdate(AcctCliContext* context, uint32_t promotion, uint32_t duration);
// Ends a promotion; the next one becomes current with its countdown restarted.
void AcctCliPromotionEnd(AcctCliContext* context, uint32_t promotion);
