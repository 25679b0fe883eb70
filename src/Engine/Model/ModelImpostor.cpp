/*
 * Replaces distant models by a flat quad showing a picture of them, rendered on demand into shared
 * texture sheets. A record holds one model's quad, fade and lean, and points to a target set that
 * models with the same geometry, skeleton, flags and facing octant share; a set has a picture slot
 * for each camera angle. ModelUpdateImpostor drives a model's update: choose the angle, make the
 * picture if needed, place the quad and split the opacity between quad and model. ImpostorsUpdate
 * redraws pictures after a device reset and hands sheet space to the most used ones. All of it
 * lives in s_cache, and CreateGraphics must have run before a picture can be placed.
 */
#include "Engine/Model/ModelImpostor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatFlags.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTexSheet.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelAnim.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelSeq.h"
#include "Engine/Model/ModelViewStack.h"

namespace {

// A 256 x 256 sheet has room for at most 64 small or 16 large pictures, so 14 sheets hold no more
// than 896 small or 224 large ones.
constexpr uint32_t kSheetCount = 14, kSheetSize = 256;
constexpr uint32_t kSmall = 32, kLarge = 64;
constexpr int64_t kUpkeepTicks = 50000;  // at most one upkeep pass per half second
constexpr float kCos15 = 0.9659258f;
constexpr uint32_t kLoadOp = 0;  // a single layer that loads its texture
// Render-to-texture and the device's second lighting pass (capability bits of metric 19).
constexpr uint32_t kSecondPassCap = 0x8000;

// Camera direction of each angle: (cos a, sin a) x cos 15 deg with a = -22.5 - 45 i deg.
constexpr float kAngles[MODEL_IMPOSTOR_ANGLES][2] = {
    {0.8924f, -0.3696f}, {0.3696f, -0.8924f}, {-0.3696f, -0.8924f}, {-0.8924f, -0.3696f},
    {-0.8924f, 0.3696f}, {-0.3696f, 0.8924f}, {0.3696f, 0.8924f},   {0.8924f, 0.3696f}};

// Ids are indices into impostors and targetSets. A released entry stays allocated and its id goes
// to a free list, so the vectors do not shrink before shutdown. A sheet is in exactly one of
// freeSheets and fullSheets, and rebalance tells the next upkeep pass that there is something to
// do.
struct Cache {
    uint32_t enabled = 0;
    uint32_t rebalance = 0;
    uint32_t sheetWidth = 0, sheetHeight = 0;
    std::vector<HGrTextureSheet> freeSheets, fullSheets;
    std::vector<ImpostorRecord*> impostors{nullptr};      // id 0 is "none"
    std::vector<ImpostorTargetSet*> targetSets{nullptr};  // id 0 is "none"
    std::unordered_multimap<uint32_t, uint32_t> table;    // key -> target set id (lookups only)
    std::vector<uint32_t> freeImpostors, freeTargetSets;
    uint32_t perf[IMP_COUNTERS] = {};
    HGrMaterial dummyMtl = nullptr;
    uint32_t generation = 0;
    // Far enough in the past that the first ImpostorsUpdate with an ordinary clock runs its upkeep
    // pass.
    int64_t lastRun = std::numeric_limits<int64_t>::min() / 2;
};
// Never destroyed: the records it points to live until the model shutdown frees them, and a
// process that ends without one (a tool, a fuzz target) keeps them reachable to the end.
Cache& s_cache = *new Cache;
// The render list of the model being pictured; RenderModelIntoTarget fills it and empties it
// again.
TArray<HGrModel> s_modelArray;

// Id 0 means no impostor and stops here, so callers that may hold 0 test it first. The id of a
// destroyed record still resolves, because records are kept for reuse.
ImpostorRecord* Record(uint32_t id) {
    ASSERTMSG(id, "impostorId");
    ASSERTMSG(id < s_cache.impostors.size(), "impostorId < m_impostors.Count()");
    return s_cache.impostors[id];
}

ImpostorTargetSet* Set(uint32_t targetId) {
    ASSERTMSG(targetId, "targetId");
    ASSERTMSG(targetId < s_cache.targetSets.size(), "targetId < m_targetSetRef.Count()");
    return s_cache.targetSets[targetId];
}

bool DeviceRendersToTextures() {
    return GrDeviceIsCreated() &&
           (uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) & IMPOSTOR_RENDER_TO_TEXTURE_CAP) != 0;
}

Coord2f Unit2(float x, float y) {
    Coord2f out;
    MathVec2Normalize(&out, {x, y});
    return out;
}

// The facing octant of a horizontal direction; straight up or down counts as (0, 1).
uint32_t FacingOctant(float x, float y) {
    const Coord2f d = (x == 0.0f && y == 0.0f) ? Coord2f{0.0f, 1.0f} : Unit2(x, y);
    return ImpostorAngleIndex(d);
}

// Does nothing on a device that cannot render to textures. enabled then stays 0 and there are no
// sheets, so no picture is ever placed and models draw themselves.
void CreateGraphics(uint32_t count, uint32_t width, uint32_t height) {
    ASSERTMSG(s_cache.freeSheets.empty(), "!m_freeSheetCount");
    if (!DeviceRendersToTextures())
        return;
    s_cache.enabled = 1;
    s_cache.fullSheets.clear();
    s_cache.sheetWidth = width;
    s_cache.sheetHeight = height;
    s_cache.rebalance = 1;
    std::vector<HGrTexture> textures;
    for (uint32_t i = 0; i < count; ++i) {
        HGrTextureSheet sheet = GrTextureSheetCreate({width, height});
        s_cache.freeSheets.push_back(sheet);
        textures.push_back(GrTextureSheetGetTexture(sheet));
    }
    // The sheet textures are loaded ahead of the first picture. The handles were fetched for this
    // call alone and are closed again, while the sheets stay in the free list.
    GrDevicePreloadTextures(nullptr, uint32_t(textures.size()), textures.data());
    for (HGrTexture texture : textures)
        HandleClose(texture);
    // Plain white material that a quad carries while it has no picture. ImpostorUpdate sees that
    // it differs from the picture's material and replaces it.
    HGrTexture white = GrTextureCreateSolid(0xFFFFFFFFu);
    s_cache.dummyMtl = GrMaterialCreate(1, &white, &kLoadOp, nullptr, nullptr, nullptr, 0, 0);
    HandleClose(white);
}

// Sheets that filled up go to the full list; sheets with room again to the free list.
void MoveFullSheets() {
    for (size_t i = 0; i < s_cache.freeSheets.size();) {
        ASSERTMSG(s_cache.freeSheets[i], "(*curr).sheet");
        if (GrTextureSheetIsFull(s_cache.freeSheets[i])) {
            s_cache.fullSheets.push_back(s_cache.freeSheets[i]);
            s_cache.freeSheets.erase(s_cache.freeSheets.begin() + i);
        } else {
            // The index moves on just when nothing was erased, since erasing brings the next sheet
            // to the same position. MoveSheetsWithRoom works the same way in the other direction.
            ++i;
        }
    }
}
void MoveSheetsWithRoom() {
    for (size_t i = 0; i < s_cache.fullSheets.size();) {
        ASSERTMSG(s_cache.fullSheets[i], "(*curr).sheet");
        if (!GrTextureSheetIsFull(s_cache.fullSheets[i])) {
            s_cache.freeSheets.push_back(s_cache.fullSheets[i]);
            s_cache.fullSheets.erase(s_cache.fullSheets.begin() + i);
        } else {
            ++i;
        }
    }
}

// Asks the free list alone, so sheets that regained room must have been moved back by
// MoveSheetsWithRoom beforehand.
bool FreeSheetCanFit(uint32_t width, uint32_t height) {
    for (HGrTextureSheet sheet : s_cache.freeSheets)
        if (GrTextureSheetCanFit(sheet, {width, height}))
            return true;
    return false;
}

// A halved large picture, 64 x 32 or 32 x 64, falls under the other sizes.
uint32_t SizeCounter(const ImpostorTarget& t) {
    if (t.width == kSmall && t.height == kSmall)
        return IMP_COUNTER_SMALL;
    if (t.width == kLarge && t.height == kLarge)
        return IMP_COUNTER_LARGE;
    return IMP_COUNTER_OTHER_SIZE;
}

// Each picture counts three times: in the total, by size and by kind. A step of -1 wraps to the
// unsigned value that subtracts one, so freeing must see the same size and kind as allocating did.
void Count(const ImpostorTargetSet* set, const ImpostorTarget& t, int32_t step) {
    for (uint32_t c : {uint32_t(IMP_COUNTER_TARGETS), SizeCounter(t),
                       set->binary ? uint32_t(IMP_COUNTER_BINARY) : uint32_t(IMP_COUNTER_LAYERED)})
        s_cache.perf[c] += uint32_t(step);
}

// Quads of the set that show a picture go back to the plain white material.
void ShowDummy(uint32_t targetId) {
    // Goes through all records because a set does not know its users. It also resets quads showing
    // another angle of the set; they get their picture back at their next ImpostorUpdate. It has
    // to run before a picture's material is closed, or a record would keep comparing against a
    // dead handle.
    for (ImpostorRecord* r : s_cache.impostors)
        if (r && r->targetId == targetId && r->material != s_cache.dummyMtl) {
            if (r->quad && s_cache.dummyMtl)
                GrModelSetMaterial(r->quad, s_cache.dummyMtl);
            r->material = r->quad ? s_cache.dummyMtl : nullptr;
        }
}

// Takes space in the first free sheet that accepts the size, and returns false when none does. The
// slot is then marked available although it has no picture or material yet, so a call to
// RenderTarget must follow at once.
bool AllocTarget(uint32_t targetId, uint32_t angle) {
    ImpostorTargetSet* set = Set(targetId);
    ImpostorTarget& t = set->targets[angle];
    ASSERTMSG(t.status == IMP_STATUS_NOT_AVAILABLE,
              "m_targetSetRef[id]->targets[angle].status == IMP_STATUS_NOT_AVAILABLE");
    for (HGrTextureSheet sheet : s_cache.freeSheets) {
        uint32_t rect[4] = {};
        HGrTexture texture = GrTextureSheetAlloc(sheet, {t.width, t.height}, rect);
        if (!texture)
            continue;
        // Pixels become fractions of the sheet: on a 256 x 256 sheet the rectangle 64, 32, 128, 96
        // gives 0.25, 0.125, 0.5, 0.375, that is left, top, right, bottom.
        t.window[0] = float(rect[0]) / float(s_cache.sheetWidth);
        t.window[1] = float(rect[1]) / float(s_cache.sheetHeight);
        t.window[2] = float(rect[2]) / float(s_cache.sheetWidth);
        t.window[3] = float(rect[3]) / float(s_cache.sheetHeight);
        ASSERTMSG(!t.renderTarget, "!impostor->renderTarget");
        t.renderTarget = texture;
        t.status = IMP_STATUS_AVAILABLE;
        Count(set, t, 1);
        s_cache.rebalance = 1;
        return true;
    }
    return false;
}

// Gives a picture's space back to its sheet. That sheet may be in the full list, which AllocTarget
// does not search, so callers run MoveSheetsWithRoom afterwards.
void FreeTarget(uint32_t targetId, uint32_t angle) {
    ImpostorTargetSet* set = Set(targetId);
    ImpostorTarget& t = set->targets[angle];
    ASSERTMSG(t.renderTarget, "m_targetSetRef[targetId]->targets[angle].renderTarget");
    ASSERTMSG(s_cache.perf[IMP_COUNTER_TARGETS], "s_perfCounts[IMP_COUNTER_TARGETS]");
    ASSERTMSG(s_cache.dummyMtl, "s_dummyMtl");
    // The quads are switched to white first, while the material they show still exists.
    ShowDummy(targetId);
    HandleCloseSafe(t.mtl);
    HandleCloseSafe(t.renderTarget);
    t.mtl = nullptr;
    t.renderTarget = nullptr;
    t.status = IMP_STATUS_NOT_AVAILABLE;
    t.uses = 0;
    Count(set, t, -1);
}

void RenderModelIntoTarget(HModel handle, const ImpostorTargetSet* set, const ImpostorTarget& t) {
    s_modelArray.SetCount(0, 0);
    // Collects the render models of the posed model. RenderTarget has already set view and
    // projection, which the frustum capture below depends on.
    ModelAnimateModel(ModelFromHandle(handle), 0, &s_modelArray, 0);
    ASSERTMSG(s_modelArray.Count() > 0, "s_modelArray.Count() > 0");
    GrModelCaptureFrustumArray(s_modelArray.Count(), s_modelArray.Ptr());
    ASSERTMSG(t.renderTarget, "tex");
    GrDeviceSetRenderTarget(nullptr, t.renderTarget, true, nullptr);
    // Haze is turned off while the picture is drawn, because it is reused at other distances and
    // must not contain the haze of one of them.
    GrDevicePushHaze(nullptr);
    GrDeviceSetHaze(nullptr, 0, 0.0f, 0.0f);
    GrDeviceSetHazeHeight(nullptr, 0.0f, 0.0f);
    const uint32_t debugMode = GrDeviceGetDebugMode(nullptr);
    if (debugMode != 1)
        GrDeviceSetDebugMode(nullptr, 0);
    // The sheet's texture also holds other pictures, so drawing is confined to this picture's
    // window. Clearing colour to 0 leaves alpha 0 around the model, and that part of the quad
    // later blends away.
    GrDeviceSetViewport(nullptr, t.window);
    GrDeviceClear(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0);
    const bool secondPass = (uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) & kSecondPassCap) != 0;
    auto render = [] {
        GrDeviceRenderModels(nullptr, s_modelArray.Count(), s_modelArray.Ptr(), 0);
        GrDeviceFlush(nullptr);
    };
    // A binary set is drawn once, with effect 2 switched on beforehand if the device has the
    // capability. A layered set is drawn plain first and then, on such a device, a second time
    // with the effect on top.
    if (set->binary) {
        if (secondPass)
            ModelEnableEffect(handle, 2);
        render();
    } else {
        render();
        if (secondPass) {
            ModelEnableEffect(handle, 2);
            render();
        }
    }
    // Target, viewport, haze and debug mode are all put back, since this runs in the middle of the
    // caller's frame.
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    GrDeviceSetViewport(nullptr, whole);
    GrDevicePopHaze(nullptr);
    if (debugMode != 1)
        GrDeviceSetDebugMode(nullptr, debugMode);
    ++s_cache.perf[IMP_COUNTER_RENDERS];
    s_modelArray.SetCount(0, 0);
}

// Draws the set's model from one angle into space already allocated, then builds the material that
// shows it. It works on a temporary model made from the set's records, so the models using the
// impostor are not disturbed.
void RenderTarget(uint32_t targetId, uint32_t angle, uint32_t flags) {
    ASSERTMSG(targetId != 0, "targetId != 0");
    ImpostorTargetSet* set = Set(targetId);
    ImpostorTarget& t = set->targets[angle];
    ASSERTMSG(t.status != IMP_STATUS_NOT_AVAILABLE,
              "m_targetSetRef[targetId]->targets[angle].status != IMP_STATUS_NOT_AVAILABLE");
    // No impostor, no sounds, full detail, drawn without waiting for its materials.
    HModel handle = ModelCreateFromRecords(set->skel, set->geometry, flags ? 0x76 : 0x36, set->position);
    ModelSetPosition(handle, set->position, set->direction, {0.0f, 0.0f, -1.0f});
    ModelPlaySequenceId(handle, IMPOSTOR_SEQUENCE_ID, 2);
    // The caller's projection and view are saved, because the picture needs its own camera: the
    // frustum fitted to the bounding cylinder and the eye stored for this angle.
    GrTransPush(GR_TRANSFORM_PROJECTION);
    GrTransPush(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransPerspective(GR_TRANSFORM_PROJECTION, set->window, set->far);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    const float eye[3] = {t.eye.x, t.eye.y, t.eye.z};
    // The camera aims 76 above the set's position, the same aim ImpostorFitFrustum uses; if the
    // two differed, the model would slip out of its window.
    const float target[3] = {set->position.x, set->position.y, set->position.z - 76.0f};
    const float up[3] = {0.0f, 0.0f, -1.0f};
    GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    RenderModelIntoTarget(handle, set, t);
    GrTransPop(GR_TRANSFORM_VIEW, 1);
    GrTransPop(GR_TRANSFORM_PROJECTION, 1);
    HandleClose(handle);
    // A slot that still had a material would lose its handle here. AllocTarget leaves the field
    // null and Restore closes the old material first.
    ASSERTMSG(!t.mtl, "!m_targetSetRef[targetId]->targets[angle].mtl");
    // The picture unlit, blended by its alpha; the quad's coordinates reach its window
    // through texture transform 0.
    const uint32_t op = 7, texFlags = GR_TEXFLAG_TRANSFORM;
    const int32_t transform = 0;
    t.mtl = GrMaterialCreate(1, &t.renderTarget, &op, &texFlags, nullptr, &transform, 0x80, 0);
}

// Drops all graphics objects but keeps records and sets, so impostors stay registered. Quads are
// made again when next needed, and pictures once CreateGraphics has supplied sheets.
void ReleaseGraphics() {
    for (ImpostorTargetSet* set : s_cache.targetSets) {
        if (!set)
            continue;
        for (ImpostorTarget& t : set->targets) {
            HandleCloseSafe(t.mtl);
            HandleCloseSafe(t.renderTarget);
            t.mtl = nullptr;
            t.renderTarget = nullptr;
            t.status = IMP_STATUS_NOT_AVAILABLE;
        }
    }
    for (ImpostorRecord* r : s_cache.impostors)
        if (r) {
            HandleCloseSafe(r->quad);
            r->quad = nullptr;
            r->material = nullptr;
            // A fresh quad starts at full alpha, so the remembered value must go back with it, or
            // ImpostorSetOpacity would skip a change that is needed.
            r->quadAlpha = 255;
        }
    for (auto* list : {&s_cache.freeSheets, &s_cache.fullSheets}) {
        for (HGrTextureSheet sheet : *list)
            HandleClose(sheet);
        list->clear();
    }
    // The counters that describe existing pictures go to zero with them. The render counter is
    // left alone, as ImpostorsUpdate resets it.
    for (uint32_t c : {IMP_COUNTER_BINARY, IMP_COUNTER_LAYERED, IMP_COUNTER_SMALL, IMP_COUNTER_LARGE,
                       IMP_COUNTER_OTHER_SIZE, IMP_COUNTER_TARGETS})
        s_cache.perf[c] = 0;
    s_cache.enabled = 0;
    HandleCloseSafe(s_cache.dummyMtl);
    s_cache.dummyMtl = nullptr;
}

// A new device generation: the render targets lost their pictures.
void Restore() {
    if (!DeviceRendersToTextures()) {
        ReleaseGraphics();
        return;
    }
    // Sheets are made again when the cache is enabled but has none.
    if (s_cache.enabled && s_cache.freeSheets.empty() && s_cache.fullSheets.empty())
        CreateGraphics(kSheetCount, kSheetSize, kSheetSize);
    for (ImpostorTargetSet* set : s_cache.targetSets) {
        if (!set || !set->count)
            continue;
        for (uint32_t angle = 0; angle < set->numAngles; ++angle) {
            ImpostorTarget& t = set->targets[angle];
            // Pictures that were available are redrawn in the same place on their sheet; the other
            // slots wait until they are asked for.
            if (t.status != IMP_STATUS_AVAILABLE)
                continue;
            ASSERTMSG(t.mtl, "m_targetSetRef[id]->targets[angle].mtl");
            ShowDummy(set->id);
            HandleClose(t.mtl);
            t.mtl = nullptr;
            RenderTarget(set->id, angle, set->flags);
        }
    }
}

// One picture slot in the ranking; score is the number of impostors that used it in the current
// clock.
struct Entry {
    uint32_t score, set, angle;
};

// Hands pictures from little used slots to much used ones when the sheets have no room. All slots
// are ranked by use; those at the end give up their pictures, and slots near the top without one
// get the space.
void Rebalance(int64_t clock) {
    std::vector<Entry> entries;
    for (size_t id = 1; id < s_cache.targetSets.size(); ++id) {
        const ImpostorTargetSet* set = s_cache.targetSets[id];
        ASSERTMSG(set->numAngles == MODEL_IMPOSTOR_ANGLES, "(*imp)->numAngles == MODEL_IMPOSTOR_ANGLES");
        for (uint32_t angle = 0; angle < set->numAngles; ++angle) {
            const ImpostorTarget& t = set->targets[angle];
            // Uses count just when stamped with this very clock, so the pass must run with the
            // clock the impostors were updated with. Released sets are still listed, with a score
            // of 0.
            entries.push_back({t.stamp == clock && set->count ? t.uses : 0, uint32_t(id), angle});
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.score > b.score; });
    auto holds = [](const Entry& e) { return Set(e.set)->targets[e.angle].status == IMP_STATUS_AVAILABLE; };
    // As many slots as there are pictures count as the top of the ranking, less one. With 40
    // pictures held keep is 39: ranks 0 to 38 may receive one, and ranks from 40 on may lose
    // theirs.
    const int64_t keep = int64_t(s_cache.perf[IMP_COUNTER_TARGETS]) - 1;
    int64_t i = int64_t(entries.size()) - 1;
    // First round: unused slots at the end are freed outright. i stops at the last slot that is in
    // use or at keep.
    while (i > keep && entries[size_t(i)].score == 0) {
        if (holds(entries[size_t(i)]))
            FreeTarget(entries[size_t(i)].set, entries[size_t(i)].angle);
        --i;
    }
    MoveSheetsWithRoom();
    // If i reached keep, nothing in use remains at the end that could be traded.
    if (i == keep || keep < 1)
        return;
    for (int64_t j = 0; j < keep; ++j) {
        const Entry& e = entries[size_t(j)];
        if (!e.set || holds(e))
            continue;
        if (i <= keep)
            return;
        bool placed = false;
        // Second round: working upwards from the least used slot, pictures are freed until the
        // wanted one fits. That may take several, because sizes differ and the space may lie on
        // different sheets. i carries over to the next wanted slot, so no slot is examined from
        // scratch.
        while (i > keep) {
            const Entry& tail = entries[size_t(i)];
            if (holds(tail)) {
                FreeTarget(tail.set, tail.angle);
                MoveSheetsWithRoom();
                if (AllocTarget(e.set, e.angle)) {
                    placed = true;
                    break;
                }
            }
            --i;
        }
        // The end of the ranking is used up, so later slots would not fit either.
        if (!placed)
            return;
        RenderTarget(e.set, e.angle, Set(e.set)->flags);
        MoveFullSheets();
    }
}

// Hashes both addresses byte by byte, low byte first. Different pairs may share a key, which is
// why AcquireTargetSet compares the pointers themselves.
uint32_t TargetSetKey(const CMdlGeometry* geometry, const CMdlSkeleton* skeleton) {
    const uint64_t addresses[2] = {uint64_t(uintptr_t(geometry)), uint64_t(uintptr_t(skeleton))};
    uint8_t bytes[16];
    for (int k = 0; k < 16; ++k)
        bytes[k] = uint8_t(addresses[k / 8] >> (8 * (k % 8)));
    return HashBytes(bytes, sizeof(bytes));
}

// Finds or makes the set for an impostor and stores its id in the record. The record must not hold
// a set at that moment, since an old reference would not be given back.
void AcquireTargetSet(uint32_t impostorId, CMdlGeometry* geometry, CMdlSkeleton* skeleton, const Coord3f& position,
                      const Coord3f& dir, uint32_t flags) {
    ImpostorRecord* r = Record(impostorId);
    const uint32_t octant = FacingOctant(dir.x, dir.y);
    const uint32_t key = TargetSetKey(geometry, skeleton);
    const auto range = s_cache.table.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        ImpostorTargetSet* existing = s_cache.targetSets[it->second];
        // Position is not compared: sharers use pictures taken at the place and exact direction of
        // the impostor that made the set. That is why the octant has to match.
        if (existing->geometry != geometry || existing->skel != skeleton || existing->flags != flags ||
            existing->octant != octant)
            continue;
        ASSERTMSG(existing->count, "existing->count");
        ASSERTMSG(existing->skel == skeleton, "existing->skel == skel");
        ++existing->count;
        r->targetId = existing->id;
        return;
    }
    uint32_t id;
    if (!s_cache.freeTargetSets.empty()) {
        id = s_cache.freeTargetSets.back();
        s_cache.freeTargetSets.pop_back();
    } else {
        id = uint32_t(s_cache.targetSets.size());
        s_cache.targetSets.push_back(new ImpostorTargetSet);
    }
    ImpostorTargetSet* set = s_cache.targetSets[id];
    *set = ImpostorTargetSet{};
    set->geometry = geometry;
    set->skel = skeleton;
    set->octant = octant;
    set->flags = flags;
    set->count = 1;
    set->id = id;
    set->position = position;
    ASSERTMSG(r->numAngles, "m_impostors[impostorId]->numAngles");
    set->numAngles = std::min(r->numAngles, MODEL_IMPOSTOR_ANGLES);
    // Binary means the geometry has binary materials and no shader materials; it selects the order
    // of passes in RenderModelIntoTarget.
    set->binary = geometry->m_shaderMtls.empty() && !geometry->m_binaryMtls.empty();
    Coord3f direction;
    MathVec3Normalize(&direction, {dir.x, dir.y, 0.0f});
    // A model facing straight up or down counts as facing +y, which agrees with FacingOctant.
    set->direction = (direction.x == 0.0f && direction.y == 0.0f) ? Coord3f{0.0f, 1.0f, 0.0f} : direction;
    const float* cylinder = skeleton->m_cylinders[0];
    const float distance = skeleton->m_impostorDistance;
    set->far = ImpostorFitFrustum(cylinder, distance, set->window);
    const float radius = cylinder[0], height = std::fabs(cylinder[1] - cylinder[2]);
    uint32_t width = kSmall, tall = kSmall;
    // Radius 50 with height 100 gets 64 x 64. Radius 50 with height 20 is wide (50 > 40) and gets
    // 64 x 32; radius 20 with height 100 is tall (100 > 80) and gets 32 x 64.
    if (radius > 45.0f || height > 90.0f) {
        width = tall = kLarge;
        if (radius > 2.0f * height)
            tall /= 2;
        else if (height > 4.0f * radius)
            width /= 2;
    }
    for (uint32_t i = 0; i < MODEL_IMPOSTOR_ANGLES; ++i) {
        ImpostorTarget& t = set->targets[i];
        t.width = width;
        t.height = tall;
        // The eye is 76 + 129.4 = 205.4 above the position, the height ImpostorFitFrustum also
        // uses. The two places must be changed together, or the fitted window no longer suits the
        // picture.
        t.eye = {position.x + distance * kAngles[i][0], position.y + distance * kAngles[i][1],
                 position.z - 76.0f - 129.4f};
        t.stamp = -1;
    }
    set->key = key;
    s_cache.table.emplace(key, id);
    r->targetId = id;
}

// The last user frees the pictures, takes the set out of the table and hands its id back. Until
// then the call merely lowers the count.
void ReleaseTargetSet(uint32_t targetId) {
    ImpostorTargetSet* set = Set(targetId);
    if (--set->count)
        return;
    for (uint32_t angle = 0; angle < MODEL_IMPOSTOR_ANGLES; ++angle)
        if (set->targets[angle].renderTarget)
            FreeTarget(targetId, angle);
    MoveSheetsWithRoom();
    const auto range = s_cache.table.equal_range(set->key);
    // Several sets can share a key, for example two octants of the same model, so the entry is
    // found by id and just that one is erased.
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == targetId) {
            s_cache.table.erase(it);
            break;
        }
    s_cache.freeTargetSets.push_back(targetId);
}

// Divides without testing for zero: SetLean passes a component of -1 each time, so the length is
// at least 1.
ModelQuat Normalised(float x, float y, float z, float w) {
    const float length = std::sqrt(x * x + y * y + z * z + w * w);
    return {x / length, y / length, z / length, w / length};
}

// Turns the tilt of the up vector into two rotations about y: q1 from its part sideways to the
// facing direction, q0 from its part along it. An upright model has s = c = 0 and gets (0, 0, 0,
// -1) twice, which is no rotation.
void SetLean(ImpostorRecord* r, const Coord3f& up, const Coord3f& dir) {
    const float s = up.x * dir.y - dir.x * up.y, c = up.x * dir.x + up.y * dir.y;
    // Squared with the sign kept. Facing (0, 1) with up.x = 0.5 gives s = 0.5 and s2 = 0.25, so q1
    // is about (0, 0.243, 0, -0.970).
    const float s2 = s * std::fabs(s), c2 = c * std::fabs(c);
    if (up.z <= 0.0f) {
        r->q1 = Normalised(0.0f, s2, 0.0f, -1.0f);
        r->q0 = Normalised(0.0f, c2, 0.0f, -1.0f);
    } else {
        // With up.z above 0 the model is upside down, and the swapped components start from a half
        // turn about y.
        r->q1 = Normalised(0.0f, -1.0f, 0.0f, s2);
        r->q0 = Normalised(0.0f, -1.0f, 0.0f, c2);
    }
}

// Builds the quad in model space, so the record must already have its target set. The size comes
// from the fitted window and the cylinder and not from the picture, so no picture has to exist
// yet.
void MakeQuad(uint32_t id) {
    ImpostorRecord* r = Record(id);
    const ImpostorTargetSet* set = Set(r->targetId);
    ASSERTMSG(set, "id");
    const float* cylinder = set->skel->m_cylinders[0];
    // The window was measured at depth far, but the quad stands at the camera's horizontal
    // distance, so it is scaled by the ratio. With distance 500 and far 600 the factor is about
    // 482.96 / 600 = 0.805.
    const float a = set->skel->m_impostorDistance * kCos15 / set->far;
    // Halfway between the cylinder's two height values, negated because up is -z: 100 and 0 give
    // -50.
    const float m = -(cylinder[1] + cylinder[2]) / 2.0f;
    const float half = a * (set->window[3] - set->window[1]) / 2.0f;
    const float x0 = a * set->window[0], x1 = a * set->window[2];
    // Position and texture coordinates. The picture's texture transform maps v = 0 to the
    // bottom row of its window, so the top (lower z, up is -z) takes v = 1.
    const float vertices[4][5] = {
        {x0, 0.0f, m - half, 0.0f, 1.0f},
        {x1, 0.0f, m - half, 1.0f, 1.0f},
        {x1, 0.0f, m + half, 1.0f, 0.0f},
        {x0, 0.0f, m + half, 0.0f, 0.0f},
    };
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
    HGrMaterial material = s_cache.dummyMtl;
    HGrTexture white = nullptr;
    // Without cache graphics there is no shared white material, so a temporary one is made and
    // released at the end. r->material then stays null and the first real picture counts as a
    // change.
    if (!material) {
        white = GrTextureCreateSolid(0xFFFFFFFFu);
        material = GrMaterialCreate(1, &white, &kLoadOp, nullptr, nullptr, nullptr, 0, 0);
    }
    r->quad = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    ASSERTMSG(r->quad, "grImpostor");
    r->material = s_cache.dummyMtl;
    r->quadAlpha = 255;
    GrModelSetLayer(r->quad, 3);
    GrModelSetOwnerTag(r->quad, ExtractArchiveFileId(set->skel->m_name.c_str(), nullptr) | 0xC0000000u);
    HandleClose(geoset);
    if (white) {
        HandleClose(material);
        HandleClose(white);
    }
}

}  // namespace

void ImpostorsCreateGraphics() {
    CreateGraphics(kSheetCount, kSheetSize, kSheetSize);
}

void ImpostorsCreateGraphicsOf(uint32_t count, uint32_t width, uint32_t height) {
    CreateGraphics(count, width, height);
}

void ImpostorsReleaseGraphics() {
    ReleaseGraphics();
}

bool ImpostorsAvailable() {
    return s_cache.enabled != 0;
}

// Meant to run with the same clock as the impostor updates, since Rebalance counts uses of that
// clock. A changed reset count is handled on the spot, ahead of the time limit, because the
// pictures' contents are gone.
void ImpostorsUpdate(int64_t clock) {
    if (GrDeviceIsCreated()) {
        const uint32_t generation = GrDeviceGetResetCount(nullptr);
        if (generation != s_cache.generation) {
            s_cache.generation = generation;
            Restore();
        }
    }
    if (!(clock > s_cache.lastRun + kUpkeepTicks))
        return;
    s_cache.lastRun = clock;
    s_cache.perf[IMP_COUNTER_RENDERS] = 0;
    if (!s_cache.rebalance)
        return;
    MoveFullSheets();
    MoveSheetsWithRoom();
    // As long as a small picture still fits somewhere, nothing is taken away from another slot.
    if (!FreeSheetCanFit(kSmall, kSmall))
        Rebalance(clock);
    // Cleared last, because AllocTarget sets it again while Rebalance runs.
    s_cache.rebalance = 0;
}

// Handles are released first, as that walks the records and sets deleted afterwards. Assigning a
// new Cache restores the null entries at id 0.
void ImpostorsShutdown() {
    ReleaseGraphics();
    for (ImpostorRecord* r : s_cache.impostors)
        delete r;
    for (ImpostorTargetSet* set : s_cache.targetSets)
        delete set;
    s_cache = Cache{};
    s_modelArray.SetCount(0, 0);
}

uint32_t ImpostorCreate(CMdlGeometry* geometry, CMdlSkeleton* skeleton, const Coord3f& position,
                        const Coord3f& forward, const Coord3f& up, uint32_t angles, uint32_t flags) {
    Coord3f dir;
    MathVec3Normalize(&dir, {forward.x, forward.y, 0.0f});
    uint32_t id;
    if (!s_cache.freeImpostors.empty()) {
        id = s_cache.freeImpostors.back();
        s_cache.freeImpostors.pop_back();
    } else {
        id = uint32_t(s_cache.impostors.size());
        s_cache.impostors.push_back(new ImpostorRecord);
    }
    ASSERTMSG(id, "newIndex");
    ImpostorRecord* r = s_cache.impostors[id];
    *r = ImpostorRecord{};
    r->numAngles = angles;
    r->quadAlpha = 255;
    r->position = position;
    r->lastClock = -1;
    // -1 means undecided: the first ImpostorUpdate starts at fully impostor or fully model, so a
    // new model does not fade in.
    r->fade = -1;
    r->index = id;
    SetLean(r, up, dir);
    // The order matters: the set needs numAngles from the record, and MakeQuad needs the set.
    AcquireTargetSet(id, geometry, skeleton, position, dir, flags);
    MakeQuad(id);
    return id;
}

// The record itself is kept and its id reused, so the caller must drop the id. Releasing the set
// comes before closing the quad, since freeing pictures may still switch that quad to white.
void ImpostorDestroy(uint32_t id) {
    if (!id)
        return;
    ImpostorRecord* r = Record(id);
    if (r->targetId)
        ReleaseTargetSet(r->targetId);
    r->targetId = 0;
    HandleCloseSafe(r->quad);
    r->quad = nullptr;
    ASSERTMSG(r->index == id, "m_impostors[impostorId]->index == impostorId");
    s_cache.freeImpostors.push_back(id);
}

void ImpostorSetPosition(uint32_t id, const Coord3f& position, const Coord3f& forward, const Coord3f& up) {
    if (!id)
        return;
    ImpostorRecord* r = Record(id);
    r->position = position;
    const ImpostorTargetSet* set = Set(r->targetId);
    // Pictures depend on the facing just by octant, so a small turn or a plain move keeps the set.
    if (FacingOctant(forward.x, forward.y) == set->octant)
        return;
    // Copied out before the release: if this was the last user, the set's id is free and
    // AcquireTargetSet may reset that same entry for the new octant.
    CMdlGeometry* geometry = set->geometry;
    CMdlSkeleton* skeleton = set->skel;
    const uint32_t flags = set->flags;
    ReleaseTargetSet(r->targetId);
    AcquireTargetSet(id, geometry, skeleton, position, forward, flags);
    SetLean(r, up, forward);
}

bool ImpostorGetTargetStatus(uint32_t id, uint32_t angle, uint32_t* status) {
    ASSERTMSG(status, "status");
    const ImpostorRecord* r = Record(id);
    const ImpostorTargetSet* set = Set(r->targetId);
    ASSERTMSG(angle < set->numAngles, "angle < m_targetSetRef[targetId]->numAngles");
    const ImpostorTarget& t = set->targets[angle];
    *status = t.status;
    // Tells whether a picture of this size would find room, regardless of whether the slot already
    // has one.
    return FreeSheetCanFit(t.width, t.height);
}

// Decides whether the quad can be drawn this frame and gives it the right picture. *considered is
// 1 once the distance checks are passed, which lets the caller tell "too near" from "no picture".
// Flag 0x1 refuses models nearer than the threshold; flag 0x2 leaves fade and use counts alone.
bool ImpostorUpdate(uint32_t id, const ModelView& view, float thresholdSq, int64_t clock, uint32_t flags,
                    uint32_t* considered) {
    ImpostorRecord* r = Record(id);
    *considered = 0;
    const Coord3f d = MathVec3Sub(r->position, view.eye);
    const float d2 = MathVec3Dot(d, d);
    const uint32_t octant = FacingOctant(d.x, d.y);
    uint32_t status = 0;
    const bool fits = ImpostorGetTargetStatus(id, octant, &status);
    // Being distant is not enough: there must be a picture or room for one, otherwise the fade
    // goes back towards the model.
    const bool far = d2 >= thresholdSq && (fits || status == IMP_STATUS_AVAILABLE);
    if (r->fade == -1) {
        r->lastClock = clock;
        r->fade = far ? IMPOSTOR_FADE_FULL : 0;
    }
    if (!(flags & 0x2)) {
        const int64_t step = clock - r->lastClock;
        // The fade moves by the elapsed ticks, up when far and down when near. From 0, being far
        // for IMPOSTOR_FADE_FULL ticks completes the change, and a longer gap is clamped.
        r->fade = int32_t(std::clamp<int64_t>(r->fade + (far ? step : -step), 0, IMPOSTOR_FADE_FULL));
        r->lastClock = clock;
    }
    if ((flags & 0x1) && d2 < thresholdSq)
        return false;
    ImpostorTargetSet* set = Set(r->targetId);
    ImpostorTarget& t = set->targets[octant];
    if (!(flags & 0x2) && (d2 >= thresholdSq || r->fade != 0)) {
        // The first use in a new clock restarts the counts, so uses is the number of impostors per
        // clock that Rebalance ranks by.
        if (t.stamp != clock) {
            t.stamp = clock;
            t.uses = 0;
            t.fadeMax = 0;
        }
        ++t.uses;
        t.fadeMax = std::max(t.fadeMax, r->fade);
    }
    *considered = 1;
    if (status == IMP_STATUS_NOT_AVAILABLE && !fits)
        return false;
    if (!r->quad)
        MakeQuad(id);
    if (t.status == IMP_STATUS_NOT_AVAILABLE) {
        // A sheet said the picture fits yet could not place it: the model draws itself.
        if (!AllocTarget(set->id, octant))
            return false;
        RenderTarget(set->id, octant, set->flags);
    }
    ASSERTMSG(t.status == IMP_STATUS_AVAILABLE && t.mtl, "mtl");
    // The same material means the same picture and window, so the texture transform set earlier is
    // still right.
    if (t.mtl == r->material)
        return true;
    GrModelSetSubmodelMaterial(r->quad, 0, t.mtl);
    r->material = t.mtl;
    // Moves the edges inwards by 0.006 of the sheet, about 1.5 texels at 256, so that sampling at
    // the quad's border stays off the neighbouring pictures.
    const float l = t.window[0] + 0.006f, top = t.window[1] + 0.006f, right = t.window[2] - 0.006f,
                b = t.window[3] - 0.006f;
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    // The negative scale turns v around. For a window from 0.25 to 0.5 the inset edges are 0.256
    // and 0.494; v = 0 maps to 0.744 and v = 1 to 0.506.
    const float offset[3] = {l, 1.0f - top, 0.0f}, scale[3] = {right - l, -(b - top), 1.0f};
    GrTransTranslate(GR_TRANSFORM_TEXTURE, offset);
    GrTransScale(GR_TRANSFORM_TEXTURE, scale);
    // Takes the matrix now on the texture stack, so it has to come before the pop.
    GrModelSetTextureTransform(r->quad, 0);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    return true;
}

void ImpostorPlace(uint32_t id, const float billboard[3][4], const Coord2f& direction, float scale) {
    ImpostorRecord* r = Record(id);
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    // Takes the rotation from the billboard matrix, but puts this impostor's position in the
    // fourth column.
    const float row0[4] = {billboard[0][0], billboard[0][1], billboard[0][2], r->position.x};
    const float row1[4] = {billboard[1][0], billboard[1][1], billboard[1][2], r->position.y};
    const float row2[4] = {billboard[2][0], billboard[2][1], billboard[2][2], r->position.z};
    GrTransMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
    ModelQuat q1 = r->q1;
    // Seen from the opposite side a sideways lean points the other way, so its sign follows the
    // viewing direction.
    if (direction.y > 0.0f)
        q1.y = -q1.y;
    ModelMatrix34 lean;
    // direction is a horizontal unit vector, so the weight of the blend runs from 0 when looking
    // along x to 1 when looking along y.
    ModelQuatBlendToMatrix(r->q0, q1, direction.y * direction.y, &lean);
    GrTransMultiply(GR_TRANSFORM_WORLD, lean.m[0], lean.m[1], lean.m[2]);
    if (scale != 1.0f)
        GrTransScaleUniform(GR_TRANSFORM_WORLD, scale);
    if (!r->quad)
        MakeQuad(id);
    GrModelSetWorldTransform(r->quad, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

// Splits the requested opacity between quad and model. With opacity 200 and the fade halfway the
// quad gets 100 and the model the remaining 100. Returns true when the fade is complete and the
// model need not be drawn.
bool ImpostorSetOpacity(uint32_t id, uint32_t opacity, uint32_t* modelAlpha) {
    ImpostorRecord* r = Record(id);
    const float f = float(r->fade) / float(IMPOSTOR_FADE_FULL);
    const uint32_t e = uint32_t(MathTruncSaturate<int32_t>(float(opacity) * f));
    *modelAlpha = uint32_t(MathTruncSaturate<int32_t>(float(opacity) - float(e)));
    if (e != r->quadAlpha && r->quad) {
        GrModelSetSubmodelColor(r->quad, 0, 0x00FFFFFFu | (e & 0xFF) << 24);
        r->quadAlpha = uint8_t(e);
    }
    return r->fade > IMPOSTOR_FADE_FULL - 1;
}

int32_t ImpostorGetFade(uint32_t id) {
    return Record(id)->fade;
}

HGrModel ImpostorGetModel(uint32_t id) {
    return Record(id)->quad;
}

// Maps a viewing direction to the angle whose camera stands on the viewer's side. (0.3, 0.9), from
// eye to model, gives 2, and kAngles[2] points to (-0.37, -0.89), back towards the eye. The order
// of cases must therefore stay matched to that table.
uint32_t ImpostorAngleIndex(const Coord2f& d) {
    if (std::fabs(d.x) <= std::fabs(d.y)) {
        if (d.y > 0.0f)
            return d.x >= 0.0f ? 2 : 1;
        return d.x >= 0.0f ? 5 : 6;
    }
    if (d.y > 0.0f)
        return d.x >= 0.0f ? 3 : 0;
    return d.x >= 0.0f ? 4 : 7;
}

// Fits a view frustum around the box that encloses the cylinder and returns the depth of its far
// plane. The window is left, low, right, high on that plane; RenderTarget uses it for the
// projection and MakeQuad for the quad's size.
float ImpostorFitFrustum(const float cylinder[3], float distance, float window[4]) {
    const float r = cylinder[0], h = cylinder[1], z = cylinder[2];
    float corners[8][3];
    for (int i = 0; i < 8; ++i) {
        corners[i][0] = (i & 1) ? r : -r;
        corners[i][1] = (i & 2) ? r : -r;
        corners[i][2] = (i & 4) ? -h : -z;
    }
    // The world stack serves as a calculator here: the look-at matrix moves the corners into
    // camera space and is then dropped.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    const float eye[3] = {distance * kCos15, 0.0f, -205.4f}, target[3] = {0.0f, 0.0f, -76.0f},
                up[3] = {0.0f, 0.0f, -1.0f};
    GrTransLookAt(GR_TRANSFORM_WORLD, eye, target, up);
    GrTransTransformPoints(GR_TRANSFORM_WORLD, false, 8, corners);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    float far = corners[0][2];
    for (const auto& c : corners)
        far = std::max(far, c[2]);
    window[0] = window[1] = std::numeric_limits<float>::max();
    window[2] = window[3] = -std::numeric_limits<float>::max();
    for (const auto& c : corners) {
        // Extends the ray through a corner to the far plane: a corner 40 to the side at depth 400
        // lands at 50 when far is 500. This needs positive depths, so the camera must stand
        // outside the box.
        const float k = far / c[2];
        window[0] = std::min(window[0], c[0] * k);
        window[1] = std::min(window[1], c[1] * k);
        window[2] = std::max(window[2], c[0] * k);
        window[3] = std::max(window[3], c[1] * k);
    }
    return far;
}

// Returns 1 when the quad stands in for the model, 0 when the model still has to be drawn. During
// a fade both happen: the quad is in the list and 0 is returned.
uint32_t ModelUpdateImpostor(CModel* model, TArray<HGrModel>* renderList, uint32_t flags) {
    const ModelView& view = ModelViewGet();
    const Coord2f dir = Unit2(model->m_position.x - view.eye.x, model->m_position.y - view.eye.y);
    uint32_t considered = 0;
    const bool available = ImpostorUpdate(model->m_impostor, view, model->m_impostorDistSq, ModelGetClock(), flags,
                                          &considered);
    const int32_t fade = ImpostorGetFade(model->m_impostor);
    // Fully faded back to the model: it may still have the reduced alpha of an earlier fade, so
    // its requested opacity is applied again.
    if (considered && fade == 0) {
        if (model->m_alpha != model->m_opacity)
            ModelPassOpacity(model, model->m_opacity, false);
        return 0;
    }
    if (!available)
        return 0;
    if (!(model->m_flags2 & MODEL_FLAG2_READY) && !ModelMaterialsReady(model))
        return 0;
    // Without a list the caller just wants to know whether an impostor can be used, and nothing is
    // placed or faded.
    if (!renderList)
        return 1;
    HGrModel quad = ImpostorGetModel(model->m_impostor);
    ASSERTMSG(quad, "impostor");
    renderList->Append(quad);
    ImpostorPlace(model->m_impostor, view.billboard, dir, model->m_scale);
    // With this flag there is no blending: the quad replaces the model outright.
    if (flags & 0x1)
        return 1;
    uint32_t modelAlpha = 0;
    if (ImpostorSetOpacity(model->m_impostor, model->m_opacity, &modelAlpha))
        return 1;
    // Applied and not requested opacity, so m_opacity keeps what was asked for and the fade can
    // return to it.
    ModelPassOpacity(model, modelAlpha, false);
    return 0;
}

const ImpostorRecord* ImpostorGetRecord(uint32_t id) {
    return Record(id);
}

const ImpostorTargetSet* ImpostorGetTargetSet(uint32_t targetId) {
    return Set(targetId);
}

uint32_t ImpostorGetCounter(uint32_t counter) {
    ASSERTMSG(counter < IMP_COUNTERS, "counter < IMP_COUNTERS");
    return s_cache.perf[counter];
}

uint32_t ImpostorGetSheetCount(bool full) {
    // Sheets change lists when MoveFullSheets or MoveSheetsWithRoom runs, so a sheet that has just
    // filled up may still count as free.
    return uint32_t((full ? s_cache.fullSheets : s_cache.freeSheets).size());
}
