/*
 * Caches district counts per key pair and tells the interface when new ones arrive.
 * UiDistrictCountsRequest creates the record and sends the query; the answer returns later as an
 * event through OnEventMessage to UiDistrictCountsOnAnswer, which fills the record and broadcasts.
 * Callers then read it with GetState and GetCount. The list exists between Create and Destroy, and
 * the functions in between assert it, except the answer handler, which ignores answers without it.
 */
#include "Ui/UiDistrict.h"

#include <cstring>
#include <list>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Net/Cli/GcApi.h"
#include "Ui/UiOps.h"

namespace DistrictCounts {

struct QueryRecord {
    int32_t key;
    int32_t key2;
    uint32_t districtCounts[UI_DISTRICT_LANGUAGES];
    // Set by the first good answer and kept while the record lives, so the old counts stay
    // readable during a later query.
    uint32_t answered;
    uint32_t pending;
    uint32_t answerTime;  // ~0 before the first answer
};

// Newest first.
std::list<QueryRecord>* s_context;

}  // namespace DistrictCounts

namespace {

// The pointer leads into a list node: adding records leaves it valid, but a prune or reset may
// free it, so it must not be kept across those.
DistrictCounts::QueryRecord* Find(int32_t key, int32_t key2) {
    for (DistrictCounts::QueryRecord& record : *DistrictCounts::s_context)
        if (record.key == key && record.key2 == key2)
            return &record;
    return nullptr;
}

// The game client layer's events reach the interface as event 36 records without a target.
void OnEventMessage(const EvtMsgHdr*, const void* data) {
    uint32_t msgId, bytes;
    const uint8_t* record;
    if (GcApiReadEvent(data, &msgId, &record, &bytes))
        UiDistrictCountsOnAnswer(msgId, record, bytes);
}

}  // namespace

void UiDistrictCountsCreate() {
    ASSERTMSG(!DistrictCounts::s_context, "!DistrictCounts::s_context");
    DistrictCounts::s_context = new std::list<DistrictCounts::QueryRecord>;
    UiGetOps()->eventRegister(EVENT_MESSAGE, OnEventMessage);
}

void UiDistrictCountsDestroy() {
    // Unregistered before the list is freed, so no further event is delivered to a deleted list.
    UiGetOps()->eventUnregister(EVENT_MESSAGE, OnEventMessage);
    ASSERTMSG(DistrictCounts::s_context, "DistrictCounts::s_context");
    delete DistrictCounts::s_context;
    DistrictCounts::s_context = nullptr;
}

void UiDistrictCountsReset() {
    ASSERTMSG(DistrictCounts::s_context, "DistrictCounts::s_context");
    DistrictCounts::s_context->clear();
}

void UiDistrictCountsRequest(int32_t key, int32_t key2) {
    ASSERTMSG(DistrictCounts::s_context, "DistrictCounts::s_context");
    DistrictCounts::QueryRecord* record = Find(key, key2);
    if (!record) {
        DistrictCounts::s_context->push_front(DistrictCounts::QueryRecord{key, key2, {}, 0, 0, ~0u});
        record = &DistrictCounts::s_context->front();
    }
    // One query at a time per record: repeated requests, say from a view that asks on each
    // refresh, end here until the answer clears the mark.
    if (record->pending)
        return;
    // The unsigned difference stays right when the millisecond clock wraps. An answer taken at
    // 1,000 blocks new queries up to 31,999 and lets one through at 32,000.
    if (record->answered && TimeGetMs() - record->answerTime < UI_DISTRICT_FRESH_MS)
        return;
    const UiOps* ops = UiGetOps();
    if (!ops->isLoggedIn())
        ops->portalRelogin();
    ops->requestDistrictCounts(ops->gameTypeOfMap(static_cast<uint32_t>(key)), static_cast<uint32_t>(key),
                               static_cast<uint32_t>(key2));
    record->pending = 1;
}

uint32_t UiDistrictCountsGetState(int32_t key, int32_t key2) {
    ASSERTMSG(DistrictCounts::s_context, "DistrictCounts::s_context");
    const DistrictCounts::QueryRecord* record = Find(key, key2);
    if (!record)
        return UI_DISTRICT_NONE;
    // The answered test comes first because answerTime holds no real time before the first answer.
    if (!record->answered || TimeGetMs() - record->answerTime < UI_DISTRICT_FRESH_MS)
        return UI_DISTRICT_FRESH;
    return UI_DISTRICT_STALE;
}

uint32_t UiDistrictCountsGetCount(int32_t key, int32_t key2, uint32_t language) {
    ASSERTMSG(DistrictCounts::s_context, "DistrictCounts::s_context");
    const DistrictCounts::QueryRecord* queryRecord = Find(key, key2);
    ASSERTMSG(queryRecord, "queryRecord");
    ASSERTMSG(language < UI_DISTRICT_LANGUAGES,
              "language < marrsize(DistrictCounts::QueryRecord, districtCounts)");
    return queryRecord->districtCounts[language];
}

void UiDistrictCountsPrune() {
    ASSERTMSG(DistrictCounts::s_context, "DistrictCounts::s_context");
    const uint32_t now = TimeGetMs();
    // Unsigned: a record never answered (time ~0) goes once the clock passes 300,998.
    DistrictCounts::s_context->remove_if([now](const DistrictCounts::QueryRecord& r) { return now - r.answerTime > UI_DISTRICT_PRUNE_MS; });
}

void UiDistrictCountsOnAnswer(uint32_t msgId, const void* record, uint32_t bytes) {
    if (msgId != GC_EVENT_DISTRICT_COUNTS || !DistrictCounts::s_context || bytes < sizeof(GcDistrictCountsRecord))
        return;
    GcDistrictCountsRecord answer;
    // Copied out because the record arrives as plain bytes with no promise of alignment.
    memcpy(&answer, record, sizeof(answer));
    if (answer.result != 0)
        return;
    UiMsgDistrictCounts msg{static_cast<int32_t>(answer.request[1]), static_cast<int32_t>(answer.request[2])};
    DistrictCounts::QueryRecord* query = Find(msg.key, msg.key2);
    // The record may have been pruned or reset while the query was under way; such a late answer
    // is dropped.
    if (!query)
        return;
    memcpy(query->districtCounts, answer.counts, sizeof(query->districtCounts));
    query->answered = 1;
    query->pending = 0;
    query->answerTime = TimeGetMs();
    // Sent last, so a listener that reads the counts at once finds the new ones.
    UiGetOps()->broadcast(UI_MSG_DISTRICT_COUNTS, &msg);
}
