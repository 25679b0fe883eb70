// A recording back end for renderer tests. While one lives it is the entry of every
// interface id (1 DX9, 2 GLES3, 3 null): it walks each buffer as a real back end does,
// keeps a decoded copy of every record (draw-batch records marked as inside their batch),
// answers with scripted statuses, and runs hooks that a test attaches to command types,
// inside the flush, as a back end calling back through the callback table would.
// By default interface 3 answers 7 to every buffer as the null interface does, every
// other record answers 0, and adapter queries report capability bits 0.
#pragma once

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <vector>

struct FakeGrRecord {
    uint32_t cmd = 0;
    uint32_t size = 0;
    bool inBatch = false;           // a record of a draw batch's runs
    std::vector<uint8_t> bytes;     // the whole record

    // The record read through its struct (fields past the record's end read as zero).
    template <class T>
    T As() const {
        T value{};
        std::memcpy(&value, bytes.data(), bytes.size() < sizeof(T) ? bytes.size() : sizeof(T));
        return value;
    }
    // The n 32-bit words that follow a record's struct T (clip planes, preload words).
    template <class T>
    std::vector<uint32_t> Tail(uint32_t n) const {
        std::vector<uint32_t> words(n);
        if (n)
            std::memcpy(words.data(), bytes.data() + sizeof(T), 4 * size_t{n});
        return words;
    }
};

struct FakeGrCall {
    uint32_t interfaceId;
    uint32_t device;      // device index the front end passed
    uint32_t byteCount;
    int32_t status;       // what the entry returned
    std::vector<FakeGrRecord> records;
};

struct FakeGrDisplayMode {
    uint32_t width, height, colorBits, refreshRate;
};

class CFakeGrBackEnd {
public:
    CFakeGrBackEnd();
    ~CFakeGrBackEnd();
    CFakeGrBackEnd(const CFakeGrBackEnd&) = delete;
    CFakeGrBackEnd& operator=(const CFakeGrBackEnd&) = delete;

    // ---- Scripting ----
    // Every buffer to the interface answers status without running hooks (as the null
    // interface does with 7); its records are still recorded. -1 clears it.
    void SetInterfaceStatus(uint32_t interfaceId, int32_t status);
    // Every record of a type answers status (until changed).
    void SetCommandStatus(uint32_t cmd, int32_t status);
    // The next record of a type answers status, once; queued statuses are used in order
    // before the SetCommandStatus one.
    void QueueCommandStatus(uint32_t cmd, int32_t status);
    // Capability bits an interface reports to DDI_CMD_GET_ADAPTER_INFO.
    void SetAdapterCaps(uint32_t interfaceId, uint32_t caps);
    // Display modes every interface reports; past the list, status 6.
    void SetDisplayModes(std::vector<FakeGrDisplayMode> modes);
    // Runs hook(record, device index) when a record of the type is walked, before its
    // status is chosen; the hook may call the callback table or append records.
    using Hook = std::function<void(const FakeGrRecord& record, uint32_t device)>;
    void OnCommand(uint32_t cmd, Hook hook);

    // ---- What was received ----
    const std::vector<FakeGrCall>& Calls() const { return m_calls; }
    // Every record of a type, in order, from every call.
    std::vector<FakeGrRecord> Records(uint32_t cmd) const;
    // The command types of every record, in order (batch records included).
    std::vector<uint32_t> Commands() const;
    // Buffers handed to one interface.
    uint32_t CallCount(uint32_t interfaceId) const;
    // The table the last DDI_CMD_CREATE_DEVICE carried (null before).
    const GrDdiCallbacks* Callbacks() const { return m_callbacks; }
    // Forgets what was received (scripting stays).
    void Clear() { m_calls.clear(); }

    // The entry of one interface (for tests that build their own entry table).
    int32_t Entry(uint32_t interfaceId, uint32_t device, uint32_t byteCount, const void* buffer);

private:
    int32_t Dispatch(const FakeGrRecord& record, const void* raw, uint32_t interfaceId, uint32_t device);

    const GrDdiEntryTable* m_oldTable;
    std::vector<FakeGrCall> m_calls;
    std::map<uint32_t, int32_t> m_interfaceStatus;
    std::map<uint32_t, int32_t> m_commandStatus;
    std::map<uint32_t, std::deque<int32_t>> m_queuedStatus;
    std::map<uint32_t, uint32_t> m_adapterCaps;
    std::vector<FakeGrDisplayMode> m_modes;
    std::map<uint32_t, std::vector<Hook>> m_hooks;
    const GrDdiCallbacks* m_callbacks = nullptr;
};
