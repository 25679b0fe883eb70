// libFuzzer target for the mission client: arbitrary mission records in every travel
// state (looking up, connecting, connected, placed on the map, map loaded), arbitrary
// events of the connection layer, rejoin records, manifest cache files and manifest
// lists. Nothing reads outside its input or a table, and nothing fails an assertion.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "FuzzArchive.h"
#include "Mission/Cli/CliModule.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliManifest.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Net/Cli/GcApi.h"

namespace {

// Static storage starts zeroed; the one-time setup in LLVMFuzzerTestOneInput fills word 3 of
// entries 10, 11 and 12, and the rest stay zero.
ConstMissionRec g_maps[MISSIONS];
uint32_t g_found;

// The map load message is a question as well as a notice: the answer goes back through the
// record's found pointer, and g_found holds the one chosen for this input.
void Broadcast(uint32_t msgId, void* data) {
    if (msgId == UI_MSG_MAP_LOAD && data)
        *static_cast<UiMsgMapLoad*>(data)->found = g_found;
}
// Outgoing requests are dropped, so the client sees replies only when EnterState or the fuzz input
// delivers them.
void Send(uint32_t, const void*) {}
void SendWords(const uintptr_t*, uint32_t) {}
void LookupOwn() {}
void Lookup(int32_t, uint32_t, uint32_t, int32_t, const char16_t*, const uint8_t*, const uint8_t*, int32_t) {}
void Connect(uint32_t, uint32_t, const NetAddress*, uint32_t, uint32_t, uint32_t) {}
void Cancel(uint32_t) {}
void Close() {}
int32_t Region() {
    return 0;
}
void SetRegion(int32_t) {}
uint32_t AccountRegion() {
    return 0;
}
uint32_t Pref(uint32_t pref) {
    return pref * 3;
}
// There is no range check here, so mapId must be below MISSIONS.
const ConstMissionRec* Map(uint32_t mapId) {
    return &g_maps[mapId];
}
bool Created() {
    return true;
}
void SetMapId(uint32_t) {}
void Timer(float, EvtHandler) {}
void TimerStop(EvtHandler) {}
void Guid(uint8_t guid[16]) {
    memset(guid, 1, 16);
}
uint32_t Files(uint32_t, const uint32_t*, uint32_t) {
    return 1;
}
void CancelFiles() {}
// The callback runs inside this call, so the client is re-entered before whenIdle returns to it.
uint32_t WhenIdle(MsCliDownloadDone done, bool) {
    return done();  // nothing outstanding: at once
}
void Forget(MsCliDownloadDone) {}
bool Suppressed() {
    return false;
}

// Every neighbour a no-op; the ones not built yet stay absent.
MsCliOps MakeOps() {
    // Value initialization leaves every operation not assigned below null.
    MsCliOps ops{};
    ops.broadcast = Broadcast;
    ops.send = Send;
    ops.sendWords = SendWords;
    ops.lookupOwnMap = LookupOwn;
    ops.lookupMap = Lookup;
    ops.connectMap = Connect;
    ops.cancel = Cancel;
    ops.closeGame = Close;
    ops.getDistrictRegion = Region;
    ops.setDistrictRegion = SetRegion;
    ops.getAccountRegion = AccountRegion;
    ops.prefValue = Pref;
    ops.mapRecord = Map;
    ops.mapIsCreated = Created;
    ops.setMapId = SetMapId;
    ops.timerStart = Timer;
    ops.timerStop = TimerStop;
    ops.sessionGuid = Guid;
    ops.requestFiles = Files;
    ops.cancelRequests = CancelFiles;
    ops.whenIdle = WhenIdle;
    ops.forgetCallback = Forget;
    ops.downloadSuppressed = Suppressed;
    return ops;
}

const MsCliOps g_ops = MakeOps();

void Store(uint32_t fileId, const uint8_t* data, size_t size) {
    HFile file = FileOpenById(fileId, FILE_OPEN_WRITE, nullptr);
    if (!file)
        std::abort();
    FileWrite(file, data, static_cast<uint32_t>(size));
    HandleClose(file);
}

// Brings the client into one of the travel states.
void EnterState(uint32_t state) {
    // The steps add up: state 3 travels, gets the game request and then the connect event, while 0
    // does nothing. States 5 to 7 run the same steps and differ only in the values taken from
    // state, such as state % 3 giving 2, 0 and 1.
    if (state >= 1)
        MissionCliTravelToMap(state % 3, 10, -3, 0, -1);
    if (state >= 2) {
        GcRequestGameRecord rec{};
        // The same 10 is passed to the travel call above and put in word 2 of the record below;
        // keep them in step.
        rec.value1 = 10;
        MissionCliOnGcEvent(GC_EVENT_GAME_REQUEST, &rec, sizeof(rec));
    }
    if (state >= 3) {
        uint32_t rec[12] = {};
        MissionCliOnGcEvent(GC_EVENT_GAME_CONNECT, rec, sizeof(rec));
    }
    if (state >= 4) {
        std::vector<uint32_t> record(1024, 0);
        record[0] = 408;
        record[2] = 10;
        record[3] = state & 1;
        MsCliDispatch(record.data());
    }
    if (state >= 5) {
        const uint32_t ready = 392;
        std::vector<uint32_t> record(1024, 0);
        record[0] = ready;
        MsCliDispatch(record.data());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        FuzzArchive();
        g_maps[10].word[3] = 2;
        g_maps[11].word[3] = 1;
        g_maps[12].word[3] = 19;
        MsCliSetOps(&g_ops);
        // Only the mission client's slot exists here: the leave step resets no other module.
        for (uint32_t step = 0; step < CLI_MODULE_STEPS; ++step)
            CliModuleSetReset(static_cast<CliModuleStep>(step), nullptr);
        return true;
    }();
    (void)started;
    // The first byte picks the branch and the second holds its options, so both must exist before
    // data + 2 is formed.
    if (size < 2)
        return 0;
    // Each input gets its own context, made current before PropSet, which takes no context
    // argument.
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    PropContextSet(context);
    PropSet(PROP_ID_MISSION, MsCliCreate());
    // The second byte is shared: bit 0 is this answer and bits 1 to 3 the travel state. 0x0B gives
    // found 1 and state 5.
    g_found = data[1] & 1;
    const uint8_t* p = data + 2;
    size_t left = size - 2;
    switch (data[0] % 5) {
        case 0:
        case 1: {
            // Records: an id byte, a length byte, then that many bytes of the record.
            EnterState(data[1] >> 1 & 7);
            while (left >= 2) {
                // Ids run from 365 to 432, which takes in the 392 and 408 that EnterState sends.
                const uint32_t id = 365 + p[0] % 68;
                // The length byte counts units of 16 bytes, cut to what is left: 3 with 20 bytes
                // left gives min(48, 18) = 18. The largest, 255 * 16 = 4080, still fits the
                // 4096-byte record after the 4-byte id.
                const size_t n = std::min<size_t>(p[1] * 16u, left - 2);
                std::vector<uint8_t> record(4096, 0);
                memcpy(record.data(), &id, 4);
                memcpy(record.data() + 4, p + 2, n);
                MsCliDispatch(record.data());
                p += 2 + n;
                left -= 2 + n;
            }
            break;
        }
        case 2: {
            // Events 29, 30 and 31 of exactly the given size.
            EnterState(data[1] >> 1 & 7);
            // A heap copy of the exact size lets a memory checker catch a read past its end.
            std::vector<uint8_t> record(p, p + left);
            MissionCliOnGcEvent(29 + data[1] % 3, record.data(), static_cast<uint32_t>(record.size()));
            break;
        }
        case 3: {
            Store(data[1] & 1 ? MS_REJOIN_FILE_ID : MS_MANIFEST_FILE_ID, p, left);
            uint8_t key[16] = {};
            MissionCliHasRejoinRecord(key);
            MissionCliRejoin();
            MissionCliManifestLoad();
            MissionCliManifestNext();
            MissionCliManifestSetVersion(5, 1);
            MissionCliManifestSave();
            break;
        }
        default: {
            std::vector<uint8_t> list(p, p + left);
            std::vector<uint32_t> ids;
            MsManifestDecode(list.data(), static_cast<uint32_t>(list.size()), &ids);
            break;
        }
    }
    // Every branch must break rather than return, so that the context is detached here and then
    // destroyed.
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
