// Model file loading: the geometry and skeleton records of one model file, read once from
// the expanded model container (stream 2 of a file id, rebuilt by the expander when it is
// missing or unreadable) and shared by every model made from the file.
// Policies: the expanded bytes come from the archive on disk, so every record is checked
// while it is read (sizes, counts, indices into their tables, key times in order); a
// chunk that breaks a rule is refused with a load code and leaves its record empty, never
// stops the process. Records are found by (kind, name ignoring case) and live until the
// model objects drop them (ModelObj.h). Interactive thread only; no lock.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

struct HandleRec;
using HGrGeoset = HandleRec*;
using HGrTexture = HandleRec*;
using HFile = HandleRec*;

enum : uint32_t { MDL_KIND_SKELETON = 0, MDL_KIND_GEOMETRY = 1 };

// Geometry flags set by loading.
enum : uint32_t {
    MODEL_GEOMETRY_FLAG_UNATTACHED = 0x1,
    MODEL_GEOMETRY_FLAG_ANIMATED_EFFECTS = 0x2,
    MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM = 0x4,
    MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM = 0x8,
    MODEL_GEOMETRY_FLAG_CLASS_1000 = 0x20,
    MODEL_GEOMETRY_FLAG_PLAIN_PATH = 0x40,
};
// Skeleton flags.
enum : uint32_t {
    MODEL_SKELETON_FLAG_IMPOSTOR = 0x1,
    MODEL_SKELETON_FLAG_ANIMATED = 0x2,
    MODEL_SKELETON_FLAG_COMPOSITED = 0x4,
};

// Record sizes of the expanded container.
inline constexpr uint32_t MDL_LIGHT_BYTES = 28;
inline constexpr uint32_t MDL_CLOUD_BYTES = 88;
inline constexpr uint32_t MDL_EMITTER_BYTES = 80;
inline constexpr uint32_t MDL_CLOUD_PARAM_BYTES = 20;
inline constexpr uint32_t MDL_LIGHTNING_BYTES = 48;
inline constexpr uint32_t MDL_STREAK_BYTES = 16;
inline constexpr uint32_t MDL_STREAK_VERTEX_BYTES = 84;
inline constexpr uint32_t MDL_LIGHTNING_SOURCE_BYTES = 24;
inline constexpr uint32_t MDL_LIGHTNING_TARGET_BYTES = 16;
inline constexpr uint32_t MDL_ATTACH_BYTES = 24;

// Fields of a lightning record: u32 flags (MDL_LIGHTNING_*), u32 material, f32 lifetime
// {min, max}, f32 flicker rate, u32 segments, f32 scroll rate, texture length, half width and
// displacement, then its source and target counts.
enum : uint32_t {
    MDL_LIGHTNING_FLAGS = 0,
    MDL_LIGHTNING_MATERIAL = 4,
    MDL_LIGHTNING_LIFETIME = 8,
    MDL_LIGHTNING_FLICKER = 16,
    MDL_LIGHTNING_SEGMENTS = 20,
    MDL_LIGHTNING_SCROLL = 24,
    MDL_LIGHTNING_TEXTURE_LENGTH = 28,
    MDL_LIGHTNING_HALF_WIDTH = 32,
    MDL_LIGHTNING_DISPLACEMENT = 36,
    MDL_LIGHTNING_SOURCE_COUNT = 40,
    MDL_LIGHTNING_TARGET_COUNT = 44,
};
// Lightning flags: targets take only their height from material parameter 2; sources and
// targets come from material parameters 1 and 2; each bolt's texture starts at a random phase.
enum : uint32_t {
    MDL_LIGHTNING_TARGET_HEIGHT = 0x1,
    MDL_LIGHTNING_PARAM_POINTS = 0x2,
    MDL_LIGHTNING_RANDOM_PHASE = 0x4,
};
// A source item: u8 kind, u8 attachment point, u16 0, f32 period, f32 x 3 point, f32 radius.
// A target item: u8 kind, u8 attachment point, u16 0, f32 x 3 point.
inline constexpr uint32_t MDL_LIGHTNING_MAX_SEGMENTS = 64;
inline constexpr uint32_t MDL_LIGHTNING_MAX_POINTS = 32;  // per lightning, of each kind (mask bits)

// A streak set record: u32 0, u32 material, i32 node (-1: none), u32 0. A streak record:
// u32 flags (low three bits the renderer's, 0x8 coloured at the main sequence's time), u32
// set, u32 attachment points A and B, f32 x 3 velocities of A and of B, 28 bytes not read,
// f32 life time, drop period and texture scale, u32 key of its colour track.
enum : uint32_t {
    MDL_STREAK_SET_MATERIAL = 4,
    MDL_STREAK_SET_NODE = 8,
    MDL_STREAK_FLAGS = 0,
    MDL_STREAK_SET = 4,
    MDL_STREAK_ATTACH_A = 8,
    MDL_STREAK_ATTACH_B = 12,
    MDL_STREAK_VELOCITY_A = 16,
    MDL_STREAK_VELOCITY_B = 28,
    MDL_STREAK_LIFE_TIME = 68,
    MDL_STREAK_PERIOD = 72,
    MDL_STREAK_TEXTURE_SCALE = 76,
    MDL_STREAK_COLOUR_KEY = 80,
};
enum : uint32_t { MDL_STREAK_MAIN_TIME = 0x8 };
// Drops a streak keeps alive at once (life time over period), which its ring allocates.
inline constexpr float MDL_STREAK_MAX_DROPS = 1024.0f;
inline constexpr uint32_t MDL_SOUND_EVENT_BYTES = 18;
inline constexpr uint32_t MDL_SOUND_ENTRY_BYTES = 12;

// The file record both kinds derive from; its count of users and its place on the unused
// list belong to the model objects.
class CMdlFileData {
public:
    CMdlFileData(uint32_t kind, const char16_t* name) : m_kind(kind), m_name(name) {}
    virtual ~CMdlFileData();
    CMdlFileData(const CMdlFileData&) = delete;
    CMdlFileData& operator=(const CMdlFileData&) = delete;

    uint32_t m_kind;
    std::u16string m_name;
    uint32_t m_instanceCount = 0;
    std::vector<uint8_t> m_data;  // the loaded chunk bytes the record points into
    uint32_t m_expiry = 0;
    bool m_unused = false;  // linked in the unused list at m_unusedAt
    std::list<CMdlFileData*>::iterator m_unusedAt;
};

struct MdlShaderMaterial {
    uint32_t flags[2];  // converted material words
    uint32_t sortOrder;
    uint32_t animId;
    uint32_t pixelShader;
    uint32_t layerCount;
    uint32_t firstLayer;
    uint32_t colourTrack;  // 1-based section 0x40 track, bound at the first build
};
struct MdlLayer {
    uint32_t texFlags;  // converted
    int32_t coordSource;
    uint32_t transformHash;
    uint32_t op;  // renderer texture operation
    uint32_t path;
    uint32_t slot;
    uint32_t transformSlot;
};
struct MdlBinaryMaterial {
    uint32_t flags[2];
    uint32_t fileIndex;
    uint32_t animId;
    uint32_t texCount, constCount, paramCount;
    uint32_t firstTex, firstConst, firstParam;
    uint32_t colourTrack;
};
struct MdlBinaryTexture {
    uint32_t texFlags;
    uint32_t path;
    uint32_t slot;
    uint32_t transformSlot;
};
// A binary material's constant: value[0] its flags (0x1 follows the main sequence's time;
// 0x2 and 0x4 the kind of its track), value[1] the key of its track, which the first build
// binds (1-based, 0 none) in the list of that kind.
struct MdlConstant {
    uint32_t value[2];
    std::string name;
    uint32_t reg;
    uint32_t track = 0;
};
struct MdlParam {
    uint32_t value[2];
    uint32_t track;
};
struct MdlGeoset {
    uint32_t material;  // low 16 bits of the record's material word
    uint32_t partFlags;  // the byte after it: 0x1 hidden at the lowest level of detail
    uint32_t indexCount, reduced1, reduced2, vertexCount, fvf, grFvf, groupCount, transformCount, seamCount;
    const uint16_t* indices;
    const uint16_t* indices1;  // indices when reduced1 == indexCount
    const uint16_t* indices2;
    const uint8_t* vertices;
    const uint32_t* groupTransforms;
    const uint32_t* transforms;
    const uint8_t* seams = nullptr;  // seamCount entries: vertex, first key, second key
};
struct MdlPosMesh {
    uint32_t indexCount, vertexCount;
    const uint16_t* indices;
    const uint8_t* positions;
    HGrGeoset geoset;
};
struct MdlCloth {
    const uint8_t* record;  // ModelClothHeader and its arrays
    uint32_t bytes;
};

class CMdlGeometry : public CMdlFileData {
public:
    explicit CMdlGeometry(const char16_t* name) : CMdlFileData(MDL_KIND_GEOMETRY, name) {}
    ~CMdlGeometry() override;
    // Counts of everything a model draws.
    uint32_t PieceCount() const {
        return uint32_t(m_geosets.size() + m_cloths.size() + m_lightningCount + m_streakCount + m_cloudCount);
    }

    uint32_t m_geometryFlags = 0;
    uint32_t m_modelSignature = 0, m_visSignature = 0, m_classFlags = 0;
    uint32_t m_slotBytes = 0;  // the materials' slot-byte word
    uint32_t m_nodeCount = 0;
    uint32_t m_lightCount = 0;
    const uint8_t* m_lights = nullptr;
    std::vector<const uint8_t*> m_keyedColours;  // times in ticks after loading
    std::vector<MdlShaderMaterial> m_shaderMtls;
    std::vector<MdlLayer> m_layers;
    std::vector<MdlBinaryMaterial> m_binaryMtls;
    std::vector<MdlBinaryTexture> m_binaryTexs;
    std::vector<MdlConstant> m_constants;
    std::vector<MdlParam> m_params;
    std::vector<MdlCloth> m_cloths;
    uint32_t m_lightningCount = 0;
    const uint8_t* m_lightnings = nullptr;
    const uint8_t* m_lightningSources = nullptr;  // 24-byte items
    const uint8_t* m_lightningTargets = nullptr;  // 16-byte items
    std::vector<MdlGeoset> m_geosets;
    std::vector<MdlPosMesh> m_posMeshes;
    std::vector<const uint8_t*> m_section400;
    uint32_t m_streakCount = 0, m_streakVertexCount = 0;
    const uint8_t* m_streaks = nullptr;
    const uint8_t* m_streakVertices = nullptr;
    std::vector<const uint8_t*> m_section100;
    uint32_t m_cloudCount = 0, m_emitterCount = 0, m_cloudParamCount = 0;
    uint8_t* m_clouds = nullptr;
    uint8_t* m_emitters = nullptr;  // in sorted order
    std::vector<uint8_t> m_emitterOwner, m_emitterRank;
    const uint8_t* m_cloudParams = nullptr;
    uint32_t* m_cloudParamValues = nullptr;
    std::vector<std::u16string> m_textureNames, m_materialFileNames;

    // Left by the first build and kept for every later model of the file.
    bool m_bound = false;
    std::vector<HGrGeoset> m_grGeosets;  // 3 per geoset record
    std::vector<HGrTexture> m_baseTexs;
    HGrTexture m_defaultBlitTexs[6] = {};
    HGrTexture m_resetSources[6] = {};
    std::vector<HGrTexture> m_mipViewTexs;  // made by the first mip-level view
    std::list<struct CModelMaterialSet*> m_materialSets;  // most recently released first
    struct ModelOverlayCache* m_overlayCache = nullptr;    // views of the overlay kinds 1-6
};

struct MdlSequence {
    uint32_t id;
    uint32_t skelIndex;
    int32_t start, end;
    int32_t loopStart;
    float value;
    uint32_t eventCount;
    uint32_t firstEvent;
};
struct MdlSeqEvent {
    uint32_t value;
    float time;
};
struct MdlTrack {
    const uint8_t* header;
    const uint8_t* keys;
};
// A key track copied to 4-byte alignment (the file's runs sit at any offset): count key
// times (i32 ticks), then count values.
struct MdlKeys {
    uint32_t count = 0;
    const void* keys = nullptr;
    const int32_t* Times() const { return static_cast<const int32_t*>(keys); }
};
// A node track ready for posing.
struct MdlNodeAnim {
    float pivot[3];
    uint32_t flags;  // pop count, attachment count, light, slot, billboard bits
    MdlKeys t, r, s;
};
// A texture transform track ready for evaluation.
struct MdlTexAnim {
    float base[3];
    uint32_t flags;  // 0x8000000 loops on the model clock, 0x20000000 flips v
    MdlKeys t, s;
};
// A visibility track: its group bit, initial state and switch times.
struct MdlVisAnim {
    uint32_t group;
    uint32_t initial;
    MdlKeys keys;
};

class CMdlSkeleton : public CMdlFileData {
public:
    explicit CMdlSkeleton(const char16_t* name);
    ~CMdlSkeleton() override;
    bool IsValid() const { return !m_sequences.empty(); }

    uint32_t m_skeletonFlags = 0;
    float m_cylinders[3][3];
    float m_radius = 0.0f;
    uint32_t m_modelSignature = 0, m_visSignature = 0, m_classFlags = 0;
    uint32_t m_linkPoint = 0;
    float m_fileScale = 0.0f;
    float m_impostorDistance = 0.0f;
    uint32_t m_attachCount = 0;
    const uint8_t* m_attachments = nullptr;
    std::vector<MdlTrack> m_nodeTracks;
    uint32_t m_popCount = 0;
    std::vector<const uint8_t*> m_section80;
    std::vector<MdlSeqEvent> m_seqEvents;
    std::vector<MdlSequence> m_sequences;
    std::vector<const uint8_t*> m_deformers;
    uint32_t m_soundEventCount = 0, m_soundEntryCount = 0;
    const uint8_t* m_soundSequences = nullptr;  // u32 per event
    const uint8_t* m_soundEvents = nullptr;     // 18 bytes per event
    const uint8_t* m_soundEntries = nullptr;
    std::vector<MdlTrack> m_texTracks;
    std::vector<const uint8_t*> m_tracks40, m_tracks400, m_tracks800, m_tracks2000, m_tracks1000;
    uint32_t m_spawnCount = 0;
    const uint8_t* m_spawnTimes = nullptr;
    const uint8_t* m_spawnEvents = nullptr;
    std::vector<std::u16string> m_soundNames, m_animNames, m_spawnNames;
    std::vector<CMdlSkeleton*> m_lineage;
    CMdlSkeleton* m_parent = nullptr;

    // Aligned copies of the animated tracks, made once when the chunk is read.
    std::vector<uint32_t> m_keyWords;
    std::vector<MdlNodeAnim> m_nodes;
    std::vector<MdlTexAnim> m_texAnims;
    std::vector<MdlVisAnim> m_visAnims;
    std::vector<MdlKeys> m_colourKeys, m_scalarKeys, m_byteKeys, m_vec4Keys;
};

// Load codes of the chunk readers (0 success).
enum : uint32_t {
    MDL_LOAD_OK = 0,
    MDL_LOAD_SHORT = 3,
    MDL_LOAD_TRAILING = 4,
    MDL_LOAD_VERSION = 6,
};

// Finds or makes the requested records (either pointer may be null) and reads those just
// made; *file (when given) receives the open expanded file when something was read.
void ModelFileLoad(const char16_t* name, CMdlGeometry** geometry, CMdlSkeleton** skeleton, HFile* file);
// The expanded form of a model file for reading (rebuilt from stream 0 when missing), or null.
HFile ModelFileOpenExpanded(const char16_t* name, uint32_t flags);
// The record of a kind and name, or null.
CMdlFileData* ModelFileDataFind(uint32_t kind, const char16_t* name);
bool ModelFileDataIsLoaded(uint32_t kind, const char16_t* name);
// Loads the geometries of cluster members (null for a member that cannot be opened or has
// nothing to draw); each holds an instance reference the caller drops.
void ModelClusterLoadMembers(uint32_t count, const char16_t* const* names, CMdlGeometry** geometries);
// Reads chunk 4000 into an empty geometry; its load code.
uint32_t IMdlLoadModelChunk(CMdlGeometry* geometry, const uint8_t* data, const uint8_t* end);
// Reads chunk 4001 into an empty skeleton; its load code.
uint32_t IMdlLoadSkeletonChunk(CMdlSkeleton* skeleton, const uint8_t* data, const uint8_t* end);
// Converts stored texture flags into the renderer's (refusing pairs the renderer cannot draw
// is the caller's business).
uint32_t IMdlLoadConvertTextureFlags(uint32_t stored);
// Converts the layers of an effects-file record in place (little-endian u32 arrays of
// operation codes, texture flags and coordinate sources); false when a source is below -3 or
// flags name no texture without combining anything.
bool IMdlLoadConvertEffectMaterials(uint32_t layerCount, uint8_t* ops, uint8_t* texFlags, uint8_t* coordSources);
// Logs "Model: load failed on '...' (code)".
void IMdlLoadLogFailure(const char16_t* name, uint32_t code);
// Empties a record's loaded data (renderer objects included); it can be filled again.
void ModelGeomFreeData(CMdlGeometry* geometry);
void ModelSkelFreeData(CMdlSkeleton* skeleton);
// Removes a record from the file table (its destructor does).
void IMdlLoadForget(CMdlFileData* record);
