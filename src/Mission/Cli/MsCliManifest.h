// Mission manifests: the lists of content files a map and its mission need, sent by the
// server as delta-coded id lists in two phases, turned into download requests; the
// cache (file id 5) of the manifest version already fetched per map and of the mission
// mask that tells the server which maps are current; and the map load request.
//
// Policies:
// - Lists come from the server: decoding never reads past a buffer, and a phase buffer
//   holds at most MANIFEST_PHASE_MAX_BYTES (more drops that manifest, logged).
// - A cache file that is missing, damaged or of another map count is replaced by an
//   empty cache; a mask older than 24 hours is discarded.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr uint32_t MANIFEST_TYPES = 4;
inline constexpr uint32_t MANIFEST_PHASE_NONE = 2;
inline constexpr uint32_t MISSION_MASK_BYTES = 112;
inline constexpr uint32_t MANIFEST_PHASE_MAX_BYTES = 1u << 20;
inline constexpr uint32_t MS_MANIFEST_FILE_ID = 5;
inline constexpr uint32_t MS_MANIFEST_RIFF_TYPE = 4;
inline constexpr uint32_t MS_MANIFEST_MAPS = 877;
// 24 hours in 100 ns units.
inline constexpr uint64_t MS_MANIFEST_MASK_LIFE = 864000000000ull;

// Cache flags.
enum : uint32_t {
    MS_MANIFEST_DIRTY = 0x02,
    MS_MANIFEST_LOADED = 0x04,
};

struct MsManifestCache {
    uint32_t versions[MS_MANIFEST_MAPS] = {};
    uint32_t flags = MS_MANIFEST_DIRTY;
    uint64_t time = 0;
    uint8_t mask[MISSION_MASK_BYTES] = {};
};

// One row of the manifest kinds: download flags, request sequence, whether the done
// callback is registered and its value.
struct MsManifestKind {
    uint32_t downloadFlags;
    uint32_t sequence;
    uint32_t doneCallback;
    uint32_t doneValue;
};
const MsManifestKind& MsManifestKindGet(uint32_t type);

// Decodes a manifest byte list, appending its ids to out; false (out unchanged) when the
// list breaks the format (too short, or a code running past the end).
bool MsManifestDecode(const uint8_t* data, uint32_t bytes, std::vector<uint32_t>* out);

void MissionCliManifestLoad();
void MissionCliManifestSave();
// mapId < 877.
void MissionCliManifestSetVersion(uint32_t mapId, uint32_t version);
void MissionCliManifestNext();
void MissionCliManifestReset();
// Clears the mask, stamps the cache now and writes it (a language changed).
void MissionCliManifestClearMask();
// Broadcasts UI_MSG_MAP_LOAD; report sends 144 when the frame has the file.
void MissionCliMapLoadRequest(uint32_t fileId, float x, float y, uint32_t facing, uint32_t flag, bool report);
// Fills the set of file ids the skills refer to, once per context.
void MissionCliManifestFillSkillFiles();

// Server messages of the manifests; false when the message breaks the protocol (logged).
bool MsManifestOnPhase(uint32_t phase);
bool MsManifestOnBytes(uint32_t bytes, const uint8_t* data);
bool MsManifestOnComplete(uint32_t type, uint32_t mapId, uint32_t version);
// count pairs {map id, version}.
bool MsManifestOnVersions(uint32_t count, const uint32_t* pairs);
// The download's done callback.
uint32_t MsManifestOnDownloadDone();
