/*
 * Holds one heap record for the process and ties the district counts and the game view's context
 * to its lifetime. UiContextCreate must run before UiContextSetAccount and UiContextGet, which
 * assert the record.
 */
#include "Ui/UiContext.h"

#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Time.h"
#include "Ui/Game/GmContext.h"
#include "Ui/UiDistrict.h"

namespace {

UiContext* s_context;

}  // namespace

void UiContextCreate() {
    ASSERTMSG(!s_context, "!s_context");
    s_context = new UiContext{};
    s_context->playStart = s_context->lastReminder = TimeGetMinutes();
    UiDistrictCountsCreate();
    GmContextCreate();
}

void UiContextDestroy() {
    if (!s_context)
        return;
    UiDistrictCountsDestroy();
    GmContextDestroy();
    delete s_context;
    s_context = nullptr;
}

void UiContextSetAccount(const uint8_t accountId[16]) {
    ASSERTMSG(s_context, "s_context");
    // A repeated sign-in stops here, so counts, game context and play time carry on.
    if (!memcmp(s_context->accountId, accountId, sizeof(s_context->accountId)))
        return;
    UiDistrictCountsReset();
    GmContextReset();
    memcpy(s_context->accountId, accountId, sizeof(s_context->accountId));
    s_context->playStart = s_context->lastReminder = TimeGetMinutes();
}

UiContext* UiContextGet() {
    ASSERTMSG(s_context, "s_context");
    return s_context;
}
