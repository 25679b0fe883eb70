// Model objects: one placed instance of a model file (CModel behind an HModel handle) that
// owns everything drawn for it and shares the file's geometry and skeleton records with
// every other model of the same file. Records whose last model goes wait on an unused list
// for a second so a file dropped and asked for again is not read twice; links hang child
// models on the attachment points of a parent.
// Policies: interactive thread only; only the reference count changes with locked
// instructions. A file that cannot be used gives a placeholder cylinder, never a failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Const/ConstApi.h"  // MODEL_NUM_TEX_BLITIDS

class CMdlFileData;
class CMdlGeometry;
class CMdlSkeleton;
struct MdlSequence;
struct CModelMaterialSet;
using HModel = HandleRec*;
using HGrModel = HandleRec*;
using HGrTexture = HandleRec*;
using HGrCloud = HandleRec*;
using HGrLight = HandleRec*;
using HGrCloth = HandleRec*;
using HGrLightning = HandleRec*;
using HGrStreak = HandleRec*;
using HSound = HandleRec*;

// m_flags bits used across the model modules.
enum : uint32_t {
    MODEL_FLAG_NO_IMPOSTOR = 0x2,
    MODEL_FLAG_NO_SOUNDS = 0x4,
    MODEL_FLAG_EVENT_SOUND_FLAG = 0x8,  // sounds of sequence events get sound flag 0x2000
    MODEL_FLAG_NO_LOD_DROP = 0x10,
    MODEL_FLAG_DRAW_UNREADY = 0x20,
    MODEL_FLAG_TINT_VIEW = 0x1000,
    MODEL_FLAG_PARENT_OPACITY = 0x2000,
    MODEL_FLAG_PARENT_SEQUENCES = 0x4000,
    MODEL_FLAG_WORLD_SPACE_LINK = 0x8000,
    MODEL_FLAG_OVERLAY_BLEND = 0x10000,
    MODEL_FLAG_ORIENTED = 0x20000,
    MODEL_FLAG_ANIMATED = 0x40000,
    MODEL_FLAG_ONE_SHOT_LINK = 0x80000,
    MODEL_FLAG_EMISSION_STOPPED = 0x100000,
    MODEL_FLAG_SHOW_HIDDEN_LINK = 0x200000,
    MODEL_FLAG_LIVE_SOUNDS = 0x400000,
    MODEL_FLAG_LINKED = 0x800000,
    MODEL_FLAG_VALID = 0x1000000,
    MODEL_FLAG_POINTS_COMPUTED = 0x2000000,
    MODEL_FLAG_POSE_DIRTY = 0x4000000,
    MODEL_FLAG_IMPOSTOR = 0x8000000,
    MODEL_FLAG_LIVE_PARTICLES = 0x10000000,
    MODEL_FLAG_COLOURS_DIRTY = 0x20000000,
    MODEL_FLAG_COLOUR_TRACKS = 0x40000000,
    MODEL_FLAG_BINARY_MATERIALS = 0x80000000,
};

// m_flags2 bits.
enum : uint32_t {
    MODEL_FLAG2_LOD_MASK = 0x7,
    MODEL_FLAG2_CLOTH_REDUCED = 0x8,
    MODEL_FLAG2_FADING_IN = 0x10,
    MODEL_FLAG2_READY = 0x20,
    MODEL_FLAG2_CLOUDS_HIDDEN = 0x40,
    MODEL_FLAG2_PARTS_HIDDEN = 0x80,
};

// A sequence player: flags, time (ticks on its source's time line) and the sequence.
struct ModelPlayer {
    uint32_t flags;
    int32_t time;
    const MdlSequence* sequence;
};
// A deformer: a player that poses one node on top of the main pose with a weight.
struct ModelDeformer {
    ModelPlayer player;
    uint32_t node;
    float weight;
};

struct ModelAttachState {
    Coord3f position;
    Coord3f direction;
    uint32_t visible;
    uint32_t attachId;
    std::vector<class CModel*>* children;  // made by the first link
};

struct ModelCloud {
    uint32_t emitting;
    HGrCloud cloud;
};

struct ModelSound {
    HSound sound;
    Coord3f offset;
};

// Per streak: the 1-based colour track of the model's own skeleton (0 none), and the world
// velocities of its two edge points that the pose writes.
struct ModelStreakInfo {
    uint32_t emitter;  // within its set
    uint32_t colourTrack;
    Coord3f velocity[2];
};

class CModel : public CRefObject {
public:
    CModel(CMdlSkeleton* skeleton, CMdlGeometry* geometry, uint32_t flags, const Coord3f& position);
    ~CModel() noexcept(false) override;

    CMdlGeometry* m_geom = nullptr;
    CMdlSkeleton* m_skel = nullptr;
    Coord3f m_position{};
    Coord3f m_forward{0.0f, 1.0f, 0.0f};
    Coord3f m_up{0.0f, 0.0f, -1.0f};
    float m_scale = 1.0f;
    HGrModel m_grModel = nullptr;
    HGrModel m_grEffectModel = nullptr;
    uint32_t m_impostor = 0;
    float m_impostorDistSq = 0.0f;
    uint32_t m_linkCount = 0;
    uint32_t m_playFlags = 0;
    int32_t m_playTime = 0;
    const MdlSequence* m_curSequence = nullptr;
    std::vector<ModelCloud> m_clouds;
    std::vector<HGrLight> m_lights;
    std::vector<HGrCloth> m_iCloths;
    std::vector<HGrLightning> m_iLightnings;
    std::vector<HGrStreak> m_streaks;  // one per streak set
    std::vector<ModelStreakInfo> m_streakInfo;  // one per streak
    CModelMaterialSet* m_materials = nullptr;
    CModelMaterialSet* m_fadeMaterials = nullptr;
    std::vector<ModelAttachState> m_actionPoints;
    HGrTexture m_blitTextures[MODEL_NUM_TEX_BLITIDS] = {};
    uint32_t m_visibleMask = 0xFFFFFFFFu;
    uint32_t m_opacity = 255;
    uint32_t m_alpha = 255;
    uint32_t m_flags = 0;
    uint32_t m_flags2 = 0;
    std::vector<ModelSound> m_sounds;
    std::vector<std::pair<uint32_t, int32_t>> m_soundValues;
    std::vector<ModelSound> m_loopSounds;
    uint8_t m_effectIds[4] = {};     // descending, 0 unused: the effect key
    uint32_t m_materialMode = 0;     // 0 normal, 1 mip-level view, 2 complexity view
    uint32_t m_overlayKind = 0;
    uint32_t m_debugEffect = 0;      // the map's debug display (0 none)
    float m_materialParams[4][4] = {};
    float* m_colour = m_materialParams[3];

    // Animation: readiness, the blend player and its envelope, deformers, effect upkeep.
    int64_t m_readyTime = 0;  // model clock when the materials were found ready
    ModelPlayer m_blend{0, 0, nullptr};
    int32_t m_blendElapsed = 0;
    float m_blendRatio = 0.0f;
    int32_t m_blendTime = 0;
    int32_t m_blendRampIn = 0, m_blendRampOut = 0;
    std::vector<ModelDeformer> m_deformers;
    int32_t m_cloudTicks = 0;
    // Files above this model in the chain of spawns that made it.
    std::vector<std::u16string> m_spawnChain;
    std::vector<std::pair<uint32_t, uint32_t>> m_keyedValues;  // (key, value), ModelSetKeyedValue
};

// A model of the file (never null; a placeholder when the file is unusable).
HModel ModelCreateFromFile(const char16_t* fileName, const Coord3f& position, uint32_t flags,
                           const HGrTexture* blitTextures);
// A built model of loaded records (an impostor picture's private model).
HModel ModelCreateFromRecords(CMdlSkeleton* skeleton, CMdlGeometry* geometry, uint32_t flags,
                              const Coord3f& position);
// ModelCreateFromFile with flags 0 and no blit textures.
HModel ModelCreateAt(const char16_t* fileName, const Coord3f& position);
// A model spawned by another: chain lists the files of the spawns above it.
HModel ModelCreateSpawned(const char16_t* fileName, std::vector<std::u16string> chain);
// The object behind a model handle (fatal for a null or stale handle).
CModel* ModelFromHandle(HModel model);
// Whether the model was built from a usable file.
bool ModelIsValid(HModel model);
// Hangs link on the parent's first attachment point with attachId; flags 1 the link must be
// valid, 2 no opacity passed on, 4 drawn while the point is hidden, 8 placed in world space,
// 0x10 no sequences passed on.
void ModelLink(HModel model, uint32_t attachId, HModel link, uint32_t linkFlags);
// Undoes one link.
void ModelUnlink(HModel model, uint32_t attachId, HModel link);
void ModelLinkAttach(CModel* parent, uint32_t attachId, CModel* child, uint32_t linkFlags);
void ModelUnlinkAttach(CModel* parent, uint32_t attachId, CModel* child);
// Drops the parent's references on the children of one attachment point.
void ModelReleaseLinks(ModelAttachState* state);
// Frees unused file records whose grace time has run out.
void ModelPurgeUnused();
// Frees every unused record and the shared resources (after the last model).
void ModelObjShutdown();
// Live model count.
uint32_t ModelGetCount();

// Instance references of file records.
void ModelFileAddRef(CMdlFileData* record);
void ModelFileRelease(CMdlFileData* record, bool freeNow);
// Takes a record off the unused list (its destructor does).
void ModelFileUnlinkUnused(CMdlFileData* record);
// The records waiting on the unused list, oldest first.
uint32_t ModelGetUnusedCount();

// The geometry's renderer geosets (full, first and second reduced level of each record),
// made once per file.
void ModelGeomCreateGeosets(CMdlGeometry* geometry);
// Builds the renderer objects of a freshly constructed model (ModelBuild.cpp).
void ModelBuild(CModel* model);
// Points the child's model-shaped emitters at the parent's renderer model (or none).
void ModelLinkClouds(CModel* parent, CModel* child, bool attach);
// The renderer's source or target shape of a lightning item's kind (3 and above: 0).
uint32_t ModelLightningShape(uint32_t kind);
// The renderer's emitter shape of an emitter kind of the file (3 and 4 swap; above 4: 4).
uint32_t ModelEmitterShape(uint32_t kind);
// The material index of each submodel in renderer order: parts, clouds, cloths, lightnings,
// streak sets.
uint32_t ModelGeomSubmodelMaterial(const CMdlGeometry* geometry, uint32_t submodel);
// First submodel of each group.
uint32_t ModelGeomFirstCloud(const CMdlGeometry* geometry);
uint32_t ModelGeomFirstCloth(const CMdlGeometry* geometry);
uint32_t ModelGeomFirstLightning(const CMdlGeometry* geometry);
uint32_t ModelGeomFirstStreak(const CMdlGeometry* geometry);
// Gives the submodels the opaque or the translucent material set.
void ModelApplyMaterialSet(CModel* model, bool translucent);
// The impostor distance of a skeleton without one of its own.
float ModelSkelDefaultImpostorDistance(const CMdlSkeleton* skeleton);
