/*
 * Takes the place of the renderer's back ends by swapping the device layer's entry table for the
 * lifetime of one object. Each buffer arrives at Entry, which checks and copies its records and
 * passes the top-level ones to Dispatch, unless the interface has a fixed status. Dispatch fills
 * in query answers, runs the test's hooks and then picks the status. Malformed buffers are
 * reported as test failures and end the walk.
 */
#include "fakes/FakeGrBackEnd.h"

#include <gtest/gtest.h>

namespace {

// The entry functions are plain function pointers with no context argument, so they find the
// living fake here.
CFakeGrBackEnd* s_fake;

int32_t FakeEntryDx9(uint32_t device, uint32_t byteCount, const void* buffer) {
    return s_fake->Entry(GR_INTERFACE_DX9, device, byteCount, buffer);
}
int32_t FakeEntryGles3(uint32_t device, uint32_t byteCount, const void* buffer) {
    return s_fake->Entry(GR_INTERFACE_GLES3, device, byteCount, buffer);
}
int32_t FakeEntryNull(uint32_t device, uint32_t byteCount, const void* buffer) {
    return s_fake->Entry(GR_INTERFACE_NULL, device, byteCount, buffer);
}

// Indexed by interface id, with nothing at 0. An entry is not told which interface it serves,
// hence one function for each.
constexpr GrDdiEntryTable kFakeEntries = {{nullptr, FakeEntryDx9, FakeEntryGles3, FakeEntryNull}};

// Copies as many bytes as the header claims, so RecordFits must have accepted the record first.
FakeGrRecord Decode(const uint8_t* at, bool inBatch) {
    FakeGrRecord record;
    const auto* hdr = reinterpret_cast<const DdiCmdRecord*>(at);
    record.cmd = hdr->cmd;
    record.size = hdr->size;
    record.inBatch = inBatch;
    record.bytes.assign(at, at + hdr->size);
    return record;
}

// A record must hold its header, keep the alignment and end inside what contains it.
bool RecordFits(const uint8_t* at, const uint8_t* end) {
    if (end - at < static_cast<ptrdiff_t>(sizeof(DdiCmdRecord))) {
        ADD_FAILURE() << "fake back end: truncated record header";
        return false;
    }
    uint32_t size = reinterpret_cast<const DdiCmdRecord*>(at)->size;
    // The lower bound also keeps the walk moving: a size of 0 would leave it on the same record
    // for ever.
    if (size < sizeof(DdiCmdRecord) || size % DDI_RECORD_ALIGN || size > static_cast<size_t>(end - at)) {
        ADD_FAILURE() << "fake back end: bad record size " << size;
        return false;
    }
    return true;
}

}  // namespace

CFakeGrBackEnd::CFakeGrBackEnd() {
    EXPECT_EQ(s_fake, nullptr) << "one fake back end at a time";
    s_fake = this;
    m_interfaceStatus[GR_INTERFACE_NULL] = DDI_STATUS_NULL;  // as the real null interface
    m_oldTable = GrDevSetEntryTable(&kFakeEntries);
}

CFakeGrBackEnd::~CFakeGrBackEnd() {
    GrDevSetEntryTable(m_oldTable);
    s_fake = nullptr;
}

// A negative status removes the entry, for the null interface too, whose buffers are then
// dispatched like those of the others.
void CFakeGrBackEnd::SetInterfaceStatus(uint32_t interfaceId, int32_t status) {
    if (status < 0)
        m_interfaceStatus.erase(interfaceId);
    else
        m_interfaceStatus[interfaceId] = status;
}

void CFakeGrBackEnd::SetCommandStatus(uint32_t cmd, int32_t status) {
    m_commandStatus[cmd] = status;
}

void CFakeGrBackEnd::QueueCommandStatus(uint32_t cmd, int32_t status) {
    m_queuedStatus[cmd].push_back(status);
}

void CFakeGrBackEnd::SetAdapterCaps(uint32_t interfaceId, uint32_t caps) {
    m_adapterCaps[interfaceId] = caps;
}

void CFakeGrBackEnd::SetDisplayModes(std::vector<FakeGrDisplayMode> modes) {
    m_modes = std::move(modes);
}

void CFakeGrBackEnd::OnCommand(uint32_t cmd, Hook hook) {
    m_hooks[cmd].push_back(std::move(hook));
}

// Calls are listed in the order they began. If a hook on A flushes C while a buffer holding A and
// B is being walked, the order is A, B, C, although C was walked before B.
std::vector<FakeGrRecord> CFakeGrBackEnd::Records(uint32_t cmd) const {
    std::vector<FakeGrRecord> found;
    for (const FakeGrCall& call : m_calls)
        for (const FakeGrRecord& record : call.records)
            if (record.cmd == cmd)
                found.push_back(record);
    return found;
}

std::vector<uint32_t> CFakeGrBackEnd::Commands() const {
    std::vector<uint32_t> cmds;
    for (const FakeGrCall& call : m_calls)
        for (const FakeGrRecord& record : call.records)
            cmds.push_back(record.cmd);
    return cmds;
}

uint32_t CFakeGrBackEnd::CallCount(uint32_t interfaceId) const {
    uint32_t count = 0;
    for (const FakeGrCall& call : m_calls)
        count += call.interfaceId == interfaceId;
    return count;
}

int32_t CFakeGrBackEnd::Entry(uint32_t interfaceId, uint32_t device, uint32_t byteCount, const void* buffer) {
    // Hooks may flush other devices and so call in again: the call is stored by index.
    size_t callIndex = m_calls.size();
    // Stored before the walk, so an outer call comes ahead of the calls its hooks make. The index
    // holds only while m_calls is not cleared, so hooks must not call Clear.
    m_calls.push_back(FakeGrCall{interfaceId, device, byteCount, DDI_STATUS_OK, {}});

    const auto* at = static_cast<const uint8_t*>(buffer);
    const uint8_t* end = at + byteCount;
    auto fixed = m_interfaceStatus.find(interfaceId);
    int32_t status = DDI_STATUS_OK;
    while (at < end && RecordFits(at, end)) {
        // A local copy, because a nested call can grow m_calls and move the stored records while
        // hooks still read this one.
        FakeGrRecord record = Decode(at, false);
        m_calls[callIndex].records.push_back(record);
        uint32_t step = DdiCmdStep(reinterpret_cast<const DdiCmdRecord*>(at));
        if (record.cmd == DDI_CMD_DRAW_BATCH) {
            // The step spans the batch record and the records inside it: a 32-byte batch record
            // with a step of 96 leaves 64 bytes of inner records. It may neither fall short of the
            // record nor run past the buffer.
            if (step < record.size || step > static_cast<size_t>(end - at)) {
                ADD_FAILURE() << "fake back end: bad batch size " << step;
                break;
            }
            const uint8_t* batchEnd = at + step;
            for (const uint8_t* inner = at + record.size; inner < batchEnd && RecordFits(inner, batchEnd);
                 inner += reinterpret_cast<const DdiCmdRecord*>(inner)->size)
                m_calls[callIndex].records.push_back(Decode(inner, true));
        }
        if (fixed == m_interfaceStatus.end()) {
            // Each dispatched record overwrites the status, so the buffer answers with that of its
            // last one. Device-lost and skipped are turned into OK here and do not reach the
            // caller.
            status = Dispatch(record, at, interfaceId, device);
            if (status == DDI_STATUS_DEVICE_LOST || status == DDI_STATUS_SKIPPED)
                status = DDI_STATUS_OK;
        }
        at += step;
    }
    if (fixed != m_interfaceStatus.end())
        status = fixed->second;
    m_calls[callIndex].status = status;
    return status;
}

int32_t CFakeGrBackEnd::Dispatch(const FakeGrRecord& record, const void* raw, uint32_t interfaceId,
                                 uint32_t device) {
    int32_t status = DDI_STATUS_OK;
    switch (record.cmd) {
    case DDI_CMD_CREATE_DEVICE:
        // Only the pointer is kept, so the table belongs to the caller and must outlive its use
        // through Callbacks.
        m_callbacks = record.As<DdiCmdCreateDevice>().callbacks;
        break;
    case DDI_CMD_GET_ADAPTER_INFO: {
        const auto* cmd = static_cast<const DdiCmdGetAdapterInfo*>(raw);
        // The answers go through pointers carried in the command; caps and name may each be null.
        if (cmd->caps)
            *cmd->caps = m_adapterCaps.count(interfaceId) ? m_adapterCaps[interfaceId] : 0;
        if (cmd->name && cmd->nameCapacity) {
            const char16_t name[] = u"Fake adapter";
            uint32_t n = 0;
            // Stops one short of the capacity to leave room for the terminator: a capacity of 5
            // gives "Fake".
            for (; n + 1 < cmd->nameCapacity && name[n]; ++n)
                cmd->name[n] = name[n];
            cmd->name[n] = 0;
        }
        break;
    }
    case DDI_CMD_GET_DISPLAY_MODE: {
        const auto* cmd = static_cast<const DdiCmdGetDisplayMode*>(raw);
        // Past the last mode the four outputs stay unwritten, which is how a caller counting
        // upwards finds the end of the list.
        if (cmd->mode >= m_modes.size()) {
            status = DDI_STATUS_BAD_MODE;
            break;
        }
        const FakeGrDisplayMode& mode = m_modes[cmd->mode];
        *cmd->width = mode.width;
        *cmd->height = mode.height;
        *cmd->colorBits = mode.colorBits;
        *cmd->refreshRate = mode.refreshRate;
        break;
    }
    default:
        break;
    }
    // Hooks run on a copy of the list, so one that calls OnCommand for the same type cannot
    // invalidate the loop; its addition first runs on the next such record. As statuses are chosen
    // afterwards, a hook can still queue the one for its own record.
    if (auto hooks = m_hooks.find(record.cmd); hooks != m_hooks.end())
        for (const Hook& hook : std::vector<Hook>(hooks->second))
            hook(record, device);
    // A scripted status replaces the built-in one, bad mode included. With 3 queued and 4 set for
    // the type, the first record answers 3 and later ones 4.
    if (auto queued = m_queuedStatus.find(record.cmd); queued != m_queuedStatus.end() && !queued->second.empty()) {
        status = queued->second.front();
        queued->second.pop_front();
    } else if (auto fixed = m_commandStatus.find(record.cmd); fixed != m_commandStatus.end()) {
        status = fixed->second;
    }
    return status;
}
