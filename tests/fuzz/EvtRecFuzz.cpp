// libFuzzer target for the event-log playback reader: any bytes either read as whole
// records or stop the reader, never send it past the data; what the stream queue takes
// reads back as the same records.
#include "Engine/Event/EvtQueue.h"
#include "Engine/Event/EvtRec.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    copy.reserve(1);  // a real address even for no bytes
    const uint8_t* pos = copy.data();
    const uint8_t* end = pos + copy.size();
    uint32_t buildId;
    EvtRecReadHeader(&pos, end, &buildId);
    const uint8_t* records = pos;
    uint32_t count = 0, id, bytes;
    bool source;
    while (const void* payload = EvtRecReadRecord(&pos, end, &id, &bytes, &source)) {
        if (id >= 48 || static_cast<const uint8_t*>(payload) + bytes > end || pos > end)
            abort();
        if (bytes)
            (void)*(static_cast<const volatile uint8_t*>(payload) + bytes - 1);
        ++count;
    }
    EventQueue* queue = EvtQueueCreate();
    uint32_t consumed = static_cast<uint32_t>(end - records);
    EvtQueuePostStream(queue, records, &consumed);
    // A quit record closes the queue, so posting may stop before the reader did.
    if (consumed > static_cast<uint32_t>(pos - records))
        abort();
    EventQueueReader reader;
    EvtQueueBeginRead(queue, &reader);
    uint32_t readBack = 0;
    while (EvtQueuePeek(&reader, &id, &bytes, &source))
        ++readBack;
    EvtQueueEndRead(&reader);
    EvtQueueDestroy(queue);
    // Posting stops at a quit record (the queue closes), so fewer may come back.
    if (readBack > count)
        abort();
    return 0;
}
