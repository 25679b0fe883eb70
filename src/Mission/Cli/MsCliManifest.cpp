/*
 * Turns the file manifests a map server streams to the client into download requests, and keeps a
 * cache file of the version held for each map. A phase message selects a buffer, byte messages
 * fill it, and the complete message decodes both buffers, requests the files and records which
 * manifest they belong to. The done callback reads that record, stores the version where the type
 * calls for it and answers the server. Version lists feed a queue of maps that is worked through
 * one request at a time. All state sits in the mission context's manifest member, and the cache is
 * loaded on first use.
 */
#include "Mission/Cli/MsCliManifest.h"

#include <algorithm>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Riff.h"
#include "Const/ConstApi.h"
#include "Download/DnApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliContext.h"

namespace {

// Chunks of the cache file.
constexpr uint32_t CHUNK_STAMP = 0;
constexpr uint32_t CHUNK_MASK = 1;
constexpr uint32_t CHUNK_VERSIONS = 2;
// The low and high halves of the 64-bit cache time, then the number of maps the file was written
// for; a file with another map count is rejected on reading.
constexpr uint32_t STAMP_BYTES = 12;
constexpr uint32_t VERSIONS_BYTES = MS_MANIFEST_MAPS * 4;

// The map manifest (0) goes first and reports when done; it is what the loading screen
// waits for, so its request ends the progress tracker's hold (the bar then follows it,
// and stands full at once when every file is already here). The mission's own (3) records
// its version when done; the extras (2) wait while the loading screen is up.
constexpr MsManifestKind kKinds[MANIFEST_TYPES] = {
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_HIGH_PRIORITY | DOWNLOAD_FLAG_END_HOLD, 3, 1, 1},
    {DOWNLOAD_FLAG_CANCELABLE, 2, 0, 0},
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_LOW_PRIORITY, 0, 0, 0},
    {DOWNLOAD_FLAG_CANCELABLE, 1, 1, 0},
};

uint32_t Get16(const uint8_t* p) {
    return p[0] | p[1] << 8;
}
// The top byte is cast first because shifting it as a signed int could reach the sign bit.
uint32_t Get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// Writes the low byte first, the order Get32 reads: 877 becomes 6D 03 00 00.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

MsManifestState& State() {
    return MsCliContextGet()->manifest;
}

void EmptyPhases(MsManifestState& s) {
    s.phase[0].clear();
    s.phase[1].clear();
}

void ClearDownload(MsManifestState& s) {
    s.type = MANIFEST_TYPES;
    s.mapId = MISSIONS;
    s.version = 0;
}

// The callback is withdrawn before the requests are cancelled, so nothing the cancel sets off can
// reach MsManifestOnDownloadDone while the old type, map and version are still recorded.
void CancelDownload(MsManifestState& s) {
    MsCliGetOps()->forgetCallback(MsManifestOnDownloadDone);
    MsCliGetOps()->cancelRequests();
    ClearDownload(s);
}

// Copies the three chunks when the block is a valid cache file.
bool ReadCache(const void* data, uint32_t bytes, MsManifestCache* cache) {
    if (RiffGetType(bytes, data) != MS_MANIFEST_RIFF_TYPE)
        return false;
    HRiff riff = RiffOpen(0, bytes, data);
    if (!riff)
        return false;
    uint32_t n[3] = {};
    const auto* stamp = static_cast<const uint8_t*>(RiffChunkLock(riff, CHUNK_STAMP, &n[0]));
    const auto* mask = static_cast<const uint8_t*>(RiffChunkLock(riff, CHUNK_MASK, &n[1]));
    const auto* versions = static_cast<const uint8_t*>(RiffChunkLock(riff, CHUNK_VERSIONS, &n[2]));
    // The order of the tests matters: the map count at offset 8 is read only once the stamp is
    // known to exist and to be 12 bytes long. Nothing is copied into the cache unless all three
    // chunks fit.
    const bool valid = stamp && mask && versions && n[0] == STAMP_BYTES && Get32(stamp + 8) == MS_MANIFEST_MAPS &&
                       n[1] == MISSION_MASK_BYTES && n[2] == VERSIONS_BYTES;
    if (valid) {
        cache->time = Get32(stamp) | static_cast<uint64_t>(Get32(stamp + 4)) << 32;
        memcpy(cache->mask, mask, MISSION_MASK_BYTES);
        for (uint32_t i = 0; i < MS_MANIFEST_MAPS; ++i)
            cache->versions[i] = Get32(versions + 4 * i);
    }
    // Each chunk that was locked is unlocked on the invalid path too, before the handle closes.
    if (stamp)
        RiffChunkUnlock(riff, CHUNK_STAMP);
    if (mask)
        RiffChunkUnlock(riff, CHUNK_MASK);
    if (versions)
        RiffChunkUnlock(riff, CHUNK_VERSIONS);
    HandleClose(riff);
    return valid;
}

void Append(TArray<uint8_t>* out, const uint8_t* data, uint32_t n) {
    out->AppendRun(data, n);
}

// One bit per map, low bit first: map 100 is bit 4 of byte 12. The caller must have checked mapId
// against MISSIONS.
bool IsCurrent(const MsManifestCache& cache, uint32_t mapId) {
    return cache.mask[mapId / 8] & (1u << (mapId % 8));
}

}  // namespace

const MsManifestKind& MsManifestKindGet(uint32_t type) {
    ASSERTMSG(type < MANIFEST_TYPES, "type < MANIFEST_TYPES");
    return kKinds[type];
}

// Appends the decoded ids to out; a rejected list is cut off again, leaving earlier entries alone.
// The layout is a 16-bit count, a 32-bit first id, then steps: a code up to 253 adds code + 1, 254
// adds a 16-bit value + 255, and 255 adds a plain 32-bit value. First id 1000 followed by 4 and by
// 254, 10, 0 gives 1000, 1005 and 1270. No bytes, or a zero count, is a valid empty list.
bool MsManifestDecode(const uint8_t* data, uint32_t bytes, std::vector<uint32_t>* out) {
    if (bytes == 0)
        return true;
    if (bytes < 2)
        return false;
    const uint32_t count = Get16(data);
    if (count == 0)
        return true;
    if (bytes < 6)
        return false;
    const size_t start = out->size();
    // The count comes from the server and serves only as a size hint, capped by the byte length so
    // that a huge count cannot force a huge allocation.
    out->reserve(start + std::min<uint32_t>(count, bytes));
    uint32_t id = Get32(data + 2);
    out->push_back(id);
    uint32_t at = 6;
    while (at < bytes) {
        const uint32_t code = data[at++];
        if (code <= 253) {
            id += code + 1;
        } else if (code == 254) {
            if (bytes - at < 2)
                break;
            id += Get16(data + at) + 255;
            at += 2;
        } else {
            if (bytes - at < 4)
                break;
            id += Get32(data + at);
            at += 4;
        }
        out->push_back(id);
    }
    if (at != bytes) {
        out->resize(start);
        return false;
    }
    return true;
}

void MissionCliManifestLoad() {
    MsManifestCache& cache = State().cache;
    if (cache.flags & MS_MANIFEST_LOADED)
        return;
    uint32_t error = 0;
    bool valid = false;
    if (HFile file = FileOpenById(MS_MANIFEST_FILE_ID, FILE_OPEN_READ, &error)) {
        uint32_t bytes = 0;
        if (const void* data = FileLock(file, &bytes)) {
            valid = ReadCache(data, bytes, &cache);
            FileUnlock(file, data);
        }
        HandleClose(file);
    }
    // Without a usable file the cache starts empty but dirty, so the next save writes a fresh one.
    if (!valid) {
        cache = MsManifestCache{};
        cache.flags = MS_MANIFEST_DIRTY | MS_MANIFEST_LOADED;
        return;
    }
    const uint64_t now = TimeGetFileTime();
    // The mask expires after MS_MANIFEST_MASK_LIFE, and also when its time lies in the future, as
    // after the clock was set back. Only the bits are dropped: the versions stay, so a version
    // list from the server can mark matching maps current again without a download.
    if (cache.time <= now && now - cache.time <= MS_MANIFEST_MASK_LIFE) {
        cache.flags &= ~MS_MANIFEST_DIRTY;
    } else {
        memset(cache.mask, 0, sizeof(cache.mask));
        cache.flags |= MS_MANIFEST_DIRTY;
        cache.time = now;
    }
    cache.flags |= MS_MANIFEST_LOADED;
}

// Does nothing unless the cache is both loaded and changed, so callers may call it freely after
// any step.
void MissionCliManifestSave() {
    MsManifestCache& cache = State().cache;
    if ((cache.flags & (MS_MANIFEST_LOADED | MS_MANIFEST_DIRTY)) != (MS_MANIFEST_LOADED | MS_MANIFEST_DIRTY))
        return;
    cache.flags &= ~MS_MANIFEST_DIRTY;
    HRiff riff = RiffCreate(MS_MANIFEST_RIFF_TYPE);
    uint8_t stamp[STAMP_BYTES];
    Put32(stamp, static_cast<uint32_t>(cache.time));
    Put32(stamp + 4, static_cast<uint32_t>(cache.time >> 32));
    Put32(stamp + 8, MS_MANIFEST_MAPS);
    Append(RiffChunkLockWrite(riff, CHUNK_STAMP), stamp, STAMP_BYTES);
    RiffChunkUnlockWrite(riff, CHUNK_STAMP);
    Append(RiffChunkLockWrite(riff, CHUNK_MASK), cache.mask, MISSION_MASK_BYTES);
    RiffChunkUnlockWrite(riff, CHUNK_MASK);
    TArray<uint8_t>* versions = RiffChunkLockWrite(riff, CHUNK_VERSIONS);
    for (uint32_t v : cache.versions) {
        uint8_t word[4];
        Put32(word, v);
        Append(versions, word, 4);
    }
    RiffChunkUnlockWrite(riff, CHUNK_VERSIONS);
    TArray<uint8_t> out;
    RiffWrite(riff, &out);
    HandleClose(riff);
    uint32_t error = 0;
    HFile file = FileOpenById(MS_MANIFEST_FILE_ID, FILE_OPEN_WRITE, &error);
    if (!file) {
        LogMsgAnsi(LOG_TYPE_ERROR, "MissionCli: the manifest cache could not be written (%u)", error);
        return;
    }
    FileWrite(file, out.Ptr(), out.Count());
    HandleClose(file);
}

void MissionCliManifestSetVersion(uint32_t mapId, uint32_t version) {
    ASSERTMSG(mapId < MISSIONS, "mission < MISSIONS");
    MissionCliManifestLoad();
    MsManifestCache& cache = State().cache;
    // An unchanged entry returns before the dirty flag is set, which spares a needless file write.
    if (IsCurrent(cache, mapId) && cache.versions[mapId] == version)
        return;
    cache.mask[mapId / 8] |= static_cast<uint8_t>(1u << (mapId % 8));
    cache.versions[mapId] = version;
    cache.flags |= MS_MANIFEST_DIRTY;
}

// Asks for one queued map per call. The done callback of a type 3 manifest calls this again, which
// moves the queue on; once it is empty, the server gets the mask of current maps instead.
void MissionCliManifestNext() {
    MissionCliManifestLoad();
    MsManifestState& s = State();
    if (!s.queue.empty()) {
        const uint32_t words[] = {CLI_MSG_MISSION_MANIFEST_REQUEST, s.queue.front()};
        s.queue.pop_front();
        MsCliSend(words, 2);
        return;
    }
    // Words of pointer width are needed here because the third one carries the address of the mask
    // itself.
    const uintptr_t words[] = {CLI_MSG_MISSION_MASK, MISSION_MASK_BYTES, reinterpret_cast<uintptr_t>(s.cache.mask)};
    MsCliGetOps()->sendWords(words, 3);
}

void MissionCliManifestReset() {
    MsManifestState& s = State();
    if (s.type != MANIFEST_TYPES)
        CancelDownload(s);
    // The save must come before the cache is replaced, since the fresh record no longer holds the
    // changed entries. The next use loads the file again.
    MissionCliManifestSave();
    s.cache = MsManifestCache{};
    s.currentPhase = MANIFEST_PHASE_NONE;
    ClearDownload(s);
}

// Drops the current marks but keeps the versions, and restarts the mask's lifetime from now.
void MissionCliManifestClearMask() {
    MissionCliManifestLoad();
    MsManifestCache& cache = State().cache;
    memset(cache.mask, 0, sizeof(cache.mask));
    cache.time = TimeGetFileTime();
    cache.flags |= MS_MANIFEST_DIRTY;
    MissionCliManifestSave();
}

// Collects the non-zero file ids in words 35 to 37 of each skill record, once per context.
// MsManifestOnComplete uses the set to pick out icons to preload.
void MissionCliManifestFillSkillFiles() {
    MsManifestState& s = State();
    if (s.skillFilesFilled)
        return;
    s.skillFilesFilled = true;
    IdCacheInit(&s.skillFiles, 64);
    for (uint32_t i = 0; i < CONST_SKILLS; ++i) {
        const ConstSkillRec* rec = ConstSkillGet(i);
        for (uint32_t w = 35; w <= 37; ++w) {
            if (rec->word[w])
                IdCacheAdd(&s.skillFiles, rec->word[w]);
        }
    }
}

// Offers the map file to the frames and tells the server the outcome. A frame that has the file
// sets found during the broadcast; an id that is none or too large for a path is never broadcast
// and so counts as missing. A found file is reported only when report is set, a missing one in
// either case.
void MissionCliMapLoadRequest(uint32_t fileId, float x, float y, uint32_t facing, uint32_t flag, bool report) {
    const MsCliContext* context = MsCliContextGet();
    uint32_t found = 0;
    if (fileId != FILE_ID_NONE && fileId <= FILE_ID_PATH_MAX) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(fileId, path);
        UiMsgMapLoad msg{};
        msg.path = path;
        msg.mapId = context->mapId;
        msg.mapKind = context->map;
        msg.x = x;
        msg.y = y;
        // The facing arrives as 0 to 255 for a full turn: 51 gives a fifth of a turn, about 1.257
        // radians.
        msg.facing = static_cast<float>(facing) * 2.0f * 3.1415927f / 255.0f;
        msg.flag = flag;
        msg.found = &found;
        MsCliGetOps()->broadcast(UI_MSG_MAP_LOAD, &msg);
    }
    if (!found) {
        uint32_t lowest = 0, highest = 0;
        if (fileId != FILE_ID_NONE && FileGetAliasRange(nullptr, fileId, &lowest, &highest)) {
            FileDeleteId(nullptr, lowest);
            // A file with a single id has equal bounds, and that id was deleted just above.
            if (highest != lowest)
                FileDeleteId(nullptr, highest);
        }
        const uint32_t missing = CLI_MSG_MISSION_MAP_FILE_MISSING;
        MsCliSend(&missing, 1);
    } else if (report) {
        uint8_t record[4 + 16];
        Put32(record, CLI_MSG_MISSION_MAP_FILE_OK);
        MsCliGetOps()->sessionGuid(record + 4);
        MsCliGetOps()->send(sizeof(record), record);
    }
}

bool MsManifestOnPhase(uint32_t phase) {
    if (phase >= MANIFEST_PHASE_NONE) {
        LogMsgAnsi(LOG_TYPE_ERROR, "MissionCli: message 407 dropped: phase < MANIFEST_PHASE_NONE");
        return false;
    }
    MsManifestState& s = State();
    s.phase[phase].clear();
    s.currentPhase = phase;
    return true;
}

// Appends to the phase chosen by the last message 407. Passing the size limit empties both phases
// and deselects the phase, so further bytes are refused until another phase message arrives.
bool MsManifestOnBytes(uint32_t bytes, const uint8_t* data) {
    MsManifestState& s = State();
    if (s.currentPhase >= MANIFEST_PHASE_NONE) {
        LogMsgAnsi(LOG_TYPE_ERROR, "MissionCli: message 405 dropped: context->phase != MANIFEST_PHASE_NONE");
        return false;
    }
    std::vector<uint8_t>& buffer = s.phase[s.currentPhase];
    if (buffer.size() + bytes > MANIFEST_PHASE_MAX_BYTES) {
        LogMsgAnsi(LOG_TYPE_ERROR, "MissionCli: a manifest phase passed %u bytes; the manifest is dropped",
                   MANIFEST_PHASE_MAX_BYTES);
        EmptyPhases(s);
        s.currentPhase = MANIFEST_PHASE_NONE;
        return false;
    }
    buffer.insert(buffer.end(), data, data + bytes);
    return true;
}

bool MsManifestOnComplete(uint32_t type, uint32_t mapId, uint32_t version) {
    MsCliContext* context = MsCliContextGet();
    MsManifestState& s = context->manifest;
    const char* refused = nullptr;
    if (context->map == MISSION_MAPS)
        refused = "context->map != MISSION_MAPS";
    else if (type >= MANIFEST_TYPES)
        refused = "type < MANIFEST_TYPES";
    else if (mapId >= MISSIONS)
        refused = "mission < MISSIONS";
    if (refused) {
        LogMsgAnsi(LOG_TYPE_ERROR, "MissionCli: message 406 dropped: %s", refused);
        EmptyPhases(s);
        return false;
    }
    const MsManifestKind& kind = kKinds[type];
    const MsCliOps* ops = MsCliGetOps();
    if ((kind.downloadFlags & DOWNLOAD_FLAG_LOW_PRIORITY) && ops->downloadSuppressed()) {
        EmptyPhases(s);
        return true;
    }
    // A higher sequence displaces a lower one, and a lower newcomer is dropped: the map manifest
    // (3) cancels the extras (0), while the mission's own (1) gives way to a recorded map
    // manifest. Equal numbers take neither branch.
    if (s.type != MANIFEST_TYPES) {
        const uint32_t running = kKinds[s.type].sequence;
        if (running < kind.sequence) {
            CancelDownload(s);
        } else if (kind.sequence < running) {
            EmptyPhases(s);
            return true;
        }
    }
    std::vector<uint32_t> files;
    std::vector<uint32_t> composites;
    if (!MsManifestDecode(s.phase[0].data(), static_cast<uint32_t>(s.phase[0].size()), &files) ||
        !MsManifestDecode(s.phase[1].data(), static_cast<uint32_t>(s.phase[1].size()), &composites)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "MissionCli: message 406 dropped: a manifest list breaks its format");
        EmptyPhases(s);
        return false;
    }
    // The characters of an outpost are dressed from the composites' files, fetched with the map.
    TArray<uint32_t> compositeFiles;
    if (type == 0 && context->map == MISSION_MAP_OUTPOST && ops->manifestBaseFiles)
        ops->manifestBaseFiles(&compositeFiles);
    if (ops->manifestFiles && !composites.empty())
        ops->manifestFiles(static_cast<uint32_t>(composites.size()), composites.data(), &compositeFiles);
    files.insert(files.end(), compositeFiles.begin(), compositeFiles.end());
    // Icons gather in preload across manifests until a finished map manifest broadcasts them.
    if (type != 2 && context->map == MISSION_MAP_GAME && s.skillFilesFilled) {
        for (uint32_t id : files) {
            if (id && IdCacheContains(&s.skillFiles, id))
                s.preload.push_back(id);
        }
    }
    // The record is filled in before the request, because the done callback reads type, map and
    // version from it and must find them even if it runs at once.
    s.version = version;
    s.mapId = mapId;
    s.currentPhase = MANIFEST_PHASE_NONE;
    s.type = type;
    EmptyPhases(s);
    ops->requestFiles(static_cast<uint32_t>(files.size()), files.data(), kind.downloadFlags);
    if (kind.doneCallback)
        ops->whenIdle(MsManifestOnDownloadDone, kind.doneValue != 0);
    return true;
}

// All pairs are checked before any is applied, so one bad map id leaves the cache and queue
// untouched.
bool MsManifestOnVersions(uint32_t count, const uint32_t* pairs) {
    for (uint32_t i = 0; i < count; ++i) {
        if (pairs[2 * i] >= MISSIONS) {
            LogMsgAnsi(LOG_TYPE_ERROR, "MissionCli: message 414 dropped: mission < MISSIONS");
            return false;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        MissionCliManifestLoad();
        MsManifestState& s = State();
        const uint32_t mapId = pairs[2 * i];
        const uint32_t version = pairs[2 * i + 1];
        // With version 7 cached, a server's 7 just sets the map's bit, while 8 queues the map for
        // a manifest request.
        if (version == s.cache.versions[mapId])
            MissionCliManifestSetVersion(mapId, version);
        else
            s.queue.push_back(mapId);
    }
    MissionCliManifestSave();
    MissionCliManifestNext();
    return true;
}

// Types 0 and 3 are the ones that register this callback. A map manifest stores its version only
// on a game map, but message 136 is sent for outposts as well.
uint32_t MsManifestOnDownloadDone() {
    MsCliContext* context = MsCliContextGet();
    MsManifestState& s = context->manifest;
    if (s.type == 3) {
        MissionCliManifestSetVersion(s.mapId, s.version);
        MissionCliManifestSave();
        MissionCliManifestNext();
    } else if (s.type == 0) {
        if (context->map == MISSION_MAP_GAME) {
            MissionCliManifestSetVersion(s.mapId, s.version);
            MissionCliManifestSave();
            if (!s.preload.empty()) {
                UiMsgPreloadSkillIcons msg{static_cast<uint32_t>(s.preload.size()), s.preload.data()};
                MsCliGetOps()->broadcast(UI_MSG_PRELOAD_SKILL_ICONS, &msg);
                // The context is looked up again because handlers of the broadcast may have
                // changed the slot. The list is cleared only now, as the message pointed into it.
                MsCliContextGet()->manifest.preload.clear();
            }
        }
        const uint32_t done = CLI_MSG_MISSION_MANIFEST_DONE;
        MsCliSend(&done, 1);
    }
    // Comes last, since the steps above still need the recorded map and version.
    ClearDownload(MsCliContextGet()->manifest);
    return 0;
}
