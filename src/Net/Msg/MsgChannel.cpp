// The channel registry and the definition checks.
#include "Net/Msg/MsgChannel.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"

// The count starts at 1 for the registry's own reference, and each connection adds one. Both
// arrays are indexed by message id, with unused ids left as slots of count 0. decodedSize is the
// largest decoded size among the receive definitions.
struct MsgChannelInfo {
    std::atomic<int32_t> refCount{1};
    TLink link;
    uint32_t channel = 0;
    uintptr_t key = 0;
    uint32_t decodedSize = 0;
    TArray<MsgSendDef> m_sendMsgs;
    TArray<MsgRecvDef> m_recvMsgs;

    uint32_t GetRefCount() const { return static_cast<uint32_t>(refCount.load()); }
    ~MsgChannelInfo() { ASSERTMSG(!refCount.load(), "!m_refCount"); }
};

namespace {

struct Registry {
    OsCritSect lock;
    TList<MsgChannelInfo> channels{static_cast<uint32_t>(offsetof(MsgChannelInfo, link))};
    Registry() { OsCritSectInit(&lock); }
};

// Built on first use, so that registrations in any module's static initialisers find it.
Registry& Reg() {
    static Registry* s_registry = new Registry;  // lives to the end of the process
    return *s_registry;
}

// Empties the registry at exit; connections still holding a channel keep it alive.
struct AtExit {
    ~AtExit() { MsgChannelShutdown(); }
} s_atExit;

// The caller holds the registry lock. fetch_sub returns the value before the subtraction, so 1
// means this was the last reference.
void ReleaseLocked(MsgChannelInfo* channel) {
    if (channel->refCount.fetch_sub(1) == 1) {
        channel->link.Unlink();
        delete channel;
    }
}

// The small limit applies to one direction at most, depending on the key. For channel 0 with key
// 0, sending is limited to 512 bytes a field while receiving allows 4096.
uint32_t FieldLimit(const MsgChannelInfo* channel, bool receive) {
    const bool bit7 = (channel->channel & 0x80) != 0;
    const bool small = receive ? (channel->key && !bit7) : (!channel->key && !bit7);
    return small ? MSG_MAX_FIELD_BYTES_SMALL : MSG_MAX_FIELD_BYTES_LARGE;
}

// Grows an id-indexed array to cover the largest id of defs, zeroing new slots.
template <class Def>
void GrowFor(TArray<Def>* array, const Def* defs, uint32_t count) {
    // With an empty array and a largest id of 5, the array grows to 6 slots and all 6 are zeroed;
    // a later batch ending at id 3 changes nothing. An empty batch still leaves at least slot 0.
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERTMSG(defs[i].count, "msgs[i].count");
        largest = defs[i].cmds[0] > largest ? defs[i].cmds[0] : largest;
    }
    const uint32_t old = array->Count();
    if (largest + 1 > old) {
        array->Grow(largest + 1, largest + 1);
        // Zeroing starts at the old end so that definitions of earlier modules survive, and the
        // zero count is what marks a new slot as free.
        memset(array->Ptr() + old, 0, (largest + 1 - old) * sizeof(Def));
    }
}

void AddSendDefs(MsgChannelInfo* channel, const MsgSendDef* defs, uint32_t count) {
    GrowFor(&channel->m_sendMsgs, defs, count);
    const uint32_t limit = FieldLimit(channel, false);
    for (uint32_t i = 0; i < count; ++i) {
        const MsgSendDef* src = defs + i;
        MsgSendDef* dst = &channel->m_sendMsgs[src->cmds[0]];
        // A taken slot means the id was defined before, by another module or earlier in this same
        // batch, since each entry is stored before the next is checked.
        ASSERTMSG(!dst->count, "!dst->count");
        const uint32_t bytes = MsgDefValidate(src->cmds, src->count, limit);
        ASSERTMSG(bytes <= MSG_MAX_BUFFER_SIZE, "bytes <= MSG_MAX_BUFFER_SIZE");
        *dst = *src;
    }
}

void AddRecvDefs(MsgChannelInfo* channel, const MsgRecvDef* defs, uint32_t count) {
    GrowFor(&channel->m_recvMsgs, defs, count);
    const uint32_t limit = FieldLimit(channel, true);
    for (uint32_t i = 0; i < count; ++i) {
        const MsgRecvDef* src = defs + i;
        MsgRecvDef* dst = &channel->m_recvMsgs[src->cmds[0]];
        ASSERTMSG(!dst->count, "!dst->count");
        ASSERTMSG(src->dispatch, "src->dispatch");
        const uint32_t bytes = MsgDefValidate(src->cmds, src->count, limit);
        ASSERTMSG(bytes <= MSG_MAX_BUFFER_SIZE, "bytes <= MSG_MAX_BUFFER_SIZE");
        *dst = *src;
        // Connections size their single record buffer from this maximum, so it has to cover the
        // receive definitions of every module on the channel.
        if (bytes > channel->decodedSize)
            channel->decodedSize = bytes;
    }
}

}  // namespace

void MsgChannelLock() {
    OsCritSectEnter(&Reg().lock);
}

void MsgChannelUnlock() {
    OsCritSectLeave(&Reg().lock);
}

// Neither locks nor adds a reference: the result stays valid only while the caller holds the lock
// or a reference of its own.
MsgChannelInfo* MsgChannelFind(uint32_t channel, uintptr_t key) {
    Registry& reg = Reg();
    for (MsgChannelInfo* c = reg.channels.Head(); c; c = reg.channels.Next(c)) {
        if (c->channel == channel && c->key == key)
            return c;
    }
    return nullptr;
}

void MsgChannelRegister(uint32_t channel, uintptr_t key, const MsgSendDef* sendDefs, uint32_t sendCount,
                        const MsgRecvDef* recvDefs, uint32_t recvCount) {
    COsCritSectLock lock(&Reg().lock);
    MsgChannelInfo* info = MsgChannelFind(channel, key);
    if (!info) {
        info = new MsgChannelInfo;
        info->channel = channel;
        info->key = key;
        Reg().channels.LinkTail(info);
    }
    // A count of 1 means that only the registry holds the record. Connections read the arrays
    // without the lock and have sized their buffers already, so growing the arrays or raising
    // decodedSize under them would break both.
    ASSERTMSG(info->GetRefCount() == 1, "channel->GetRefCount() == 1");
    AddSendDefs(info, sendDefs, sendCount);
    AddRecvDefs(info, recvDefs, recvCount);
}

void MsgChannelUnregister(uint32_t channel, uintptr_t key) {
    COsCritSectLock lock(&Reg().lock);
    if (MsgChannelInfo* info = MsgChannelFind(channel, key)) {
        // Once unlinked, the record can't be found, so a later registration under the same number
        // and key starts a fresh one while connections go on with the old.
        info->link.Unlink();
        ReleaseLocked(info);
    }
}

// The search and the added reference share one lock, so the record can't be destroyed between
// them. Each successful call needs a matching MsgChannelRelease.
MsgChannelInfo* MsgChannelAcquire(uint32_t channel, uintptr_t key, uint32_t* decodedSize) {
    COsCritSectLock lock(&Reg().lock);
    MsgChannelInfo* info = MsgChannelFind(channel, key);
    if (info)
        info->refCount.fetch_add(1);
    *decodedSize = info ? info->decodedSize : 0;
    return info;
}

void MsgChannelRelease(MsgChannelInfo* channel) {
    COsCritSectLock lock(&Reg().lock);
    ReleaseLocked(channel);
}

// The decoder passes ids straight from the wire, so an id past the array or in a gap is an
// ordinary result, not a fatal one.
const MsgRecvDef* MsgChannelGetRecvDef(const MsgChannelInfo* channel, uint32_t id) {
    if (id >= channel->m_recvMsgs.Count())
        return nullptr;
    const MsgRecvDef* def = &channel->m_recvMsgs[id];
    return def->count ? def : nullptr;
}

const MsgSendDef* MsgChannelGetSendDef(const MsgChannelInfo* channel, uint32_t id) {
    ASSERTMSG(id < channel->m_sendMsgs.Count(), "messageId < channel->m_sendMsgs.Count()");
    const MsgSendDef* sendMsg = &channel->m_sendMsgs[id];
    ASSERTMSG(sendMsg->count, "sendMsg->count");
    return sendMsg;
}

void MsgChannelShutdown() {
    COsCritSectLock lock(&Reg().lock);
    // Each pass unlinks the head before releasing it, so the loop ends even when a connection's
    // reference keeps the record alive.
    while (MsgChannelInfo* info = Reg().channels.Head()) {
        info->link.Unlink();
        ReleaseLocked(info);
    }
}

// Adds up the record form, not the wire form, starting with 4 bytes for the id. An id, one
// MSG_FIELD_DWORD and a string of 20 units give 4 + 4 + 40 = 48 bytes.
uint32_t MsgDefValidate(const uint32_t* cmds, uint32_t count, uint32_t maxFieldBytes) {
    ASSERTMSG(count, "count");
    ASSERTMSG(cmds, "cmds");
    // 64-bit sums: counts reach 2^24 and shifts 15, which must not wrap into range.
    uint64_t bytes = sizeof(uint32_t);
    // Non-zero between a length field and the array it belongs to; it holds the room that the
    // array will need.
    uint64_t lastFieldMaxVarBytes = 0;
    uint64_t structCmdStartBytes = 0;
    uint32_t structMaxCount = 0;
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t type = MSG_FIELD_TYPE_GET(cmds[i]);
        const uint32_t fieldCount = MSG_FIELD_COUNT_GET(cmds[i]);
        // An array must follow its length field directly. The encoder relies on this when it looks
        // one code back for the array's maximum.
        if (type != MSG_FIELD_VAR_BYTES && type != MSG_FIELD_VAR_BYTES_B)
            ASSERTMSG(!lastFieldMaxVarBytes, "!lastFieldMaxVarBytes");
        switch (type) {
            case MSG_FIELD_DWORD:
            case MSG_FIELD_DWORD_B:
                bytes += 4;
                break;
            case MSG_FIELD_DWORD2:
                bytes += 8;
                break;
            case MSG_FIELD_DWORD3:
                bytes += 12;
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_B: {
                const uint32_t cmdBytes = fieldCount;
                ASSERTMSG(cmdBytes && (cmdBytes <= maxFieldBytes), "cmdBytes && (cmdBytes <= maxFieldBytes)");
                ASSERTMSG(cmdBytes <= sizeof(uint32_t), "cmdBytes <= sizeof(dword)");
                // The count is the number of bytes on the wire, 1 to 4, but the record holds the
                // value as a full 32-bit word.
                bytes += 4;
                break;
            }
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_B: {
                const uint32_t cmdBytes = fieldCount;
                ASSERTMSG(cmdBytes && (cmdBytes <= maxFieldBytes), "cmdBytes && (cmdBytes <= maxFieldBytes)");
                bytes += cmdBytes;
                break;
            }
            case MSG_FIELD_VAR_LENGTH: {
                // The count is in elements and the index is the shift to bytes: 100 elements with
                // index 2 need 400 bytes, which fits the 512 limit, while 200 need 800 and do not.
                const uint64_t currFieldMaxVarBytes = uint64_t{fieldCount} << MSG_FIELD_INDEX_GET(cmds[i]);
                ASSERTMSG(currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes),
                          "currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)");
                bytes += 4;
                lastFieldMaxVarBytes = currFieldMaxVarBytes;
                break;
            }
            case MSG_FIELD_VAR_BYTES:
            case MSG_FIELD_VAR_BYTES_B:
                ASSERTMSG(lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes),
                          "lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes)");
                // The full maximum is reserved whatever length arrives, which keeps the offsets of
                // later fields fixed.
                bytes += lastFieldMaxVarBytes;
                lastFieldMaxVarBytes = 0;
                break;
            case MSG_FIELD_WSTRING: {
                const uint32_t strChars = fieldCount;
                ASSERTMSG(strChars && (strChars <= maxFieldBytes / sizeof(char16_t)),
                          "strChars && (strChars <= maxFieldBytes / sizeof(wchar))");
                // An even number of units makes the string's slot a multiple of 4 bytes: 20 units
                // take 40 bytes, while 21 would take 42 and are refused.
                ASSERTMSG(!(strChars & (sizeof(uint32_t) / sizeof(char16_t) - 1)),
                          "! (strChars & (sizeof(dword) / sizeof(wchar) - 1))");
                ASSERTMSG(1u << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(char16_t),
                          "1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)");
                bytes += uint64_t{strChars} * sizeof(char16_t);
                break;
            }
            case MSG_FIELD_GROUP:
                // Only one group is allowed, and the fields after it up to the end of the
                // definition form its item.
                ASSERTMSG(!structCmdStartBytes, "!structCmdStartBytes");
                structMaxCount = fieldCount;
                ASSERTMSG(structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT),
                          "structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT)");
                bytes += 4;
                // This also serves as the mark that a group is open, which works because bytes is
                // at least 4 from the start.
                structCmdStartBytes = bytes;
                break;
            default:
                FATAL_SWITCH(cmds[i]);
        }
    }
    ASSERTMSG(!lastFieldMaxVarBytes, "!lastFieldMaxVarBytes");
    if (structCmdStartBytes) {
        const uint64_t structItemBytes = bytes - structCmdStartBytes;
        // A group as the last code has no item fields and is refused here.
        ASSERTMSG(structItemBytes, "structItemBytes");
        bytes += structMaxCount * structItemBytes;
    }
    // Far beyond any buffer: the caller's size check fails on the saturated value.
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}
