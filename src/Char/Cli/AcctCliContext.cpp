/*
 * Holds one account context per thread and applies the server's feature and promotion changes to
 * it. AcctCliContextGet makes the context on first use, and the handlers pass it to the functions
 * below, which change the arrays and then broadcast a record describing the result. Promotions
 * depend on their position: index 0 is current and counts down to the earlier of two times, while
 * the others wait behind it. No timer runs here; countdown warnings are posted only when
 * AcctCliPromotionUpdate is called.
 */
#include "Char/Cli/AcctCliContext.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/AcctCliApi.h"
#include "Char/Cli/AcctCliTemplate.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/CliModule.h"

#include <cstring>
#include <iterator>

namespace {

bool RegisterAccountSlot() {
    PropRegisterCreate(PROP_ID_ACCOUNT, AcctCliContextCreate);
    PropRegisterDestroy(PROP_ID_ACCOUNT, AcctCliContextDestroy);
    // Leaving a game ends the account's features and promotions.
    CliModuleSetReset(CLI_MODULE_ACCOUNT, AccountCliReset);
    return true;
}

// The initialiser is what runs the registration at program start; nothing reads the value.
[[maybe_unused]] const bool s_slotRegistered = RegisterAccountSlot();

// Writes index only on a match; the caller's value stays as it was otherwise.
AcctPromotion* FindPromotion(AcctCliContext* context, uint32_t promotion, uint32_t* index) {
    for (uint32_t i = 0; i < context->promotions.Count(); ++i) {
        if (context->promotions[i].promotion == promotion) {
            *index = i;
            return &context->promotions[i];
        }
    }
    return nullptr;
}

// Seconds until time, 0 when it is not after now.
uint32_t Until(uint32_t time, uint32_t now) {
    // The signed difference keeps the order right when the seconds wrap: now 100 and time 160 give
    // 60, now 160 and time 100 give 0.
    return static_cast<int32_t>(time - now) > 0 ? time - now : 0;
}

// The current promotion counts down to the earlier of its show-until and expiry times.
uint32_t CurrentRemaining(const AcctPromotion& entry, uint32_t now) {
    uint32_t end = static_cast<int32_t>(entry.showUntil - entry.expiry) < 0 ? entry.showUntil : entry.expiry;
    return Until(end, now);
}

void Post(uint32_t msgId, void* record) {
    FrameBroadcast(msgId, record, nullptr);
}

}  // namespace

void* AcctCliContextCreate() {
    auto* context = new AcctCliContext;
    context->templates = AcctTemplateStoreCreate();
    return context;
}

void AcctCliContextDestroy(void* context) {
    auto* account = static_cast<AcctCliContext*>(context);
    // The store is owned through a plain pointer, so deleting the context alone would not free it.
    AcctTemplateStoreDestroy(account->templates);
    delete account;
}

AcctCliContext* AcctCliContextGet() {
    auto* context = static_cast<AcctCliContext*>(PropGet(PROP_ID_ACCOUNT));
    // An empty slot is filled here, so callers never get null from this function.
    if (!context) {
        context = static_cast<AcctCliContext*>(AcctCliContextCreate());
        PropSet(PROP_ID_ACCOUNT, context);
    }
    return context;
}

void AcctCliFeatureSet(AcctCliContext* context, uint32_t feature, uint32_t count, uint32_t used) {
    TArray<AcctFeature>& features = context->features;
    uint32_t at = 0;
    // Stops at the first feature not below the wanted one, which is either the entry itself or its
    // sorted place.
    while (at < features.Count() && features[at].feature < feature)
        ++at;
    if (at == features.Count() || features[at].feature != feature) {
        features.AllocTail(1);
        // Count() already includes the new slot. With 3 entries and at = 1 it is now 4, and the
        // last 2 old entries move up by one.
        memmove(features.Ptr() + at + 1, features.Ptr() + at, (features.Count() - 1 - at) * sizeof(AcctFeature));
    }
    features[at] = {feature, count, used};
    AcctUiFeature ui{feature, count, used};
    Post(UI_MSG_ACCOUNT_FEATURE, &ui);
}

void AcctCliPromotionSet(AcctCliContext* context, uint32_t promotion, uint32_t duration, uint32_t expiryOffset) {
    uint32_t index = 0;
    AcctPromotion* entry = FindPromotion(context, promotion, &index);
    if (!entry) {
        // Taken before the array grows, this is the new entry's position, so the first promotion
        // to arrive gets 0 and is current.
        index = context->promotions.Count();
        entry = context->promotions.AllocTail(1);
    }
    const uint32_t now = TimeGetSeconds();
    *entry = {promotion, duration, now + duration, now + expiryOffset, 0};
    uint32_t remaining;
    if (index == 0) {
        remaining = CurrentRemaining(*entry, now);
    } else {
        // A waiting promotion has the smaller of its time to expiry and its duration: duration
        // 3600 with expiry in 600 leaves 600.
        remaining = Until(entry->expiry, now) ? expiryOffset : 0;
        remaining = remaining < duration ? remaining : duration;
    }
    // Thresholds already passed at the start are never warned.
    for (uint32_t k = 0; k < std::size(ACCOUNT_PROMOTION_WARNINGS) && remaining < ACCOUNT_PROMOTION_WARNINGS[k]; ++k)
        entry->warned |= 1u << k;
    // With 1000 seconds remaining, the 2700 and 1800 bits are set by now, so the first warning to
    // come is the one at 600.
    if (index == 0) {
        AcctUiPromotionCurrent ui{promotion, remaining, expiryOffset, entry->expiry};
        Post(UI_MSG_ACCOUNT_PROMOTION_CURRENT, &ui);
    }
}

void AcctCliPromotionUpdate(AcctCliContext* context, uint32_t promotion, uint32_t duration) {
    uint32_t index = 0;
    AcctPromotion* entry = FindPromotion(context, promotion, &index);
    if (!entry)
        return;
    const uint32_t now = TimeGetSeconds();
    // Only an earlier end is taken, so an update never lengthens the countdown; the warnings below
    // are checked either way.
    if (static_cast<int32_t>(now + duration - entry->showUntil) < 0) {
        entry->duration = duration;
        entry->showUntil = now + duration;
    }
    uint32_t remaining;
    if (index == 0) {
        remaining = CurrentRemaining(*entry, now);
    } else {
        remaining = Until(entry->expiry, now);
        remaining = remaining < entry->duration ? remaining : entry->duration;
    }
    for (uint32_t k = 0; k < std::size(ACCOUNT_PROMOTION_WARNINGS); ++k) {
        if (entry->warned & (1u << k))
            continue;
        // Thresholds descend, so the first one not yet reached ends the search. With 250 left and
        // the first two bits set, 600 and 300 are both warned in this one call.
        if (remaining >= ACCOUNT_PROMOTION_WARNINGS[k])
            break;
        entry->warned |= 1u << k;
        AcctUiPromotionWarning ui{promotion, remaining, 0};
        Post(UI_MSG_ACCOUNT_PROMOTION_WARNING, &ui);
    }
}

void AcctCliPromotionEnd(AcctCliContext* context, uint32_t promotion) {
    uint32_t index = 0;
    // Ending an unknown promotion changes nothing and posts nothing.
    if (!FindPromotion(context, promotion, &index))
        return;
    TArray<AcctPromotion>& promotions = context->promotions;
    memmove(promotions.Ptr() + index, promotions.Ptr() + index + 1, (promotions.Count() - 1 - index) * sizeof(AcctPromotion));
    promotions.SetCount(promotions.Alloc(), promotions.Count() - 1);
    AcctUiPromotionEnd end{promotion};
    Post(UI_MSG_ACCOUNT_PROMOTION_END, &end);
    // Only a new current one restarts its countdown (at its full duration): ending one
    // behind it leaves the current countdown alone.
    if (index != 0 || !promotions.Count())
        return;
    AcctPromotion& first = promotions[0];
    const uint32_t now = TimeGetSeconds();
    // Its expiry and warned bits stay as they were; only the show-until time starts afresh.
    first.showUntil = now + first.duration;
    AcctUiPromotionCurrent ui{first.promotion, first.duration, first.expiry - now, first.expiry};
    Post(UI_MSG_ACCOUNT_PROMOTION_CURRENT, &ui);
}
