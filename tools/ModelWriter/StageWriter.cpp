#include "StageWriter.h"

#include "AgentView/AvCharAnim.h"
#include "AgentView/AvSeq.h"
#include "CompositeWriter/CpsSampleWriter.h"

#include <cstring>
#include <utility>

namespace {

// A box moved by (dx, dy) on the plane.
ModelWriterGeoset Box(float w, float z0, float z1, float dx = 0.0f, float dy = 0.0f) {
    ModelWriterGeoset g = ModelWriterBox(w, z0, z1, 0);
    for (auto& p : g.positions) {
        p[0] += dx;
        p[1] += dy;
    }
    return g;
}

// The same box seen from inside: every triangle turned and the normals inward.
ModelWriterGeoset Inside(ModelWriterGeoset g) {
    for (size_t i = 0; i + 2 < g.indices.size(); i += 3)
        std::swap(g.indices[i + 1], g.indices[i + 2]);
    for (auto& n : g.normals)
        for (float& c : n)
            c = -c;
    return g;
}

MdlBytes Model(std::vector<ModelWriterGeoset> geosets, float radius, float height,
               const std::vector<ModelWriterAttachment>& attachments = {}, ModelWriterLayer layer = {}) {
    ModelWriterGeometry geometry;
    geometry.materials = {ModelWriterMaterial{0, 0, 0, 0, {layer}}};
    geometry.geosets = std::move(geosets);
    ModelWriterSkeleton skeleton;
    skeleton.cylinders = {{}};
    std::memcpy(&skeleton.cylinders[0][4], &radius, 4);
    std::memcpy(&skeleton.cylinders[0][8], &height, 4);
    skeleton.sequences = {{1, 0, 100000}};
    skeleton.nodeTracks.resize(1);
    skeleton.nodeTracks[0].flags |= uint32_t(attachments.size()) << 8;
    skeleton.attachments = attachments;
    return CModelWriter().Geometry(geometry).Skeleton(skeleton).Bytes(2);
}

}  // namespace

MdlBytes ModelWriterStageModel(uint32_t role, uint32_t stagePoint) {
    switch (role) {
    case STAGE_MODEL_MAIN:
        // A platform of two steps, the stage point on its top.
        return Model({Box(160.0f, 30.0f, 12.0f), Box(110.0f, 12.0f, 0.0f)}, 160.0f, 30.0f,
                     {{stagePoint, {0.0f, 0.0f, 0.0f}}});
    case STAGE_MODEL_FOCUS:
        // Four marks at the corners of a square around the focused character.
        return Model({Box(2.0f, 1.0f, -1.0f, -34.0f, -34.0f), Box(2.0f, 1.0f, -1.0f, 34.0f, -34.0f),
                      Box(2.0f, 1.0f, -1.0f, -34.0f, 34.0f), Box(2.0f, 1.0f, -1.0f, 34.0f, 34.0f)},
                     36.0f, 2.0f);
    case STAGE_MODEL_DETAIL:
    case STAGE_MODEL_DETAIL_RICH:
        // Low blocks along the back of the platform.
        return Model({Box(14.0f, 12.0f, -16.0f, -70.0f, -90.0f), Box(14.0f, 12.0f, -16.0f, 70.0f, -90.0f)}, 120.0f,
                     28.0f);
    case STAGE_MODEL_REFLECTIVE:
        return Model({Box(900.0f, 60.0f, 30.0f)}, 900.0f, 30.0f);
    case STAGE_MODEL_MARKER:
        return Model({Box(24.0f, 0.0f, -2.0f)}, 24.0f, 2.0f);
    case STAGE_MODEL_BACKDROP:
        return Model({Inside(Box(4000.0f, 2000.0f, -4000.0f))}, 4000.0f, 6000.0f);
    case STAGE_MODEL_PART_A:
        return Model({Box(18.0f, 12.0f, -220.0f, -130.0f, -130.0f)}, 200.0f, 232.0f);
    case STAGE_MODEL_PART_B:
        return Model({Box(18.0f, 12.0f, -220.0f, 130.0f, -130.0f)}, 200.0f, 232.0f);
    default:
        return {};
    }
}

CpsSampleMoves StageWriterCharacterMoves() {
    constexpr uint32_t kStandRow = 2, kWalkRow = 17;
    return {SeqCode(CharAnimGetRow(kStandRow).sequenceId, 'u'), SeqCode(CharAnimGetRow(kWalkRow).sequenceId, 'u')};
}

std::vector<std::pair<uint32_t, MdlBytes>> StageWriterFiles(const uint32_t (&modelIds)[STAGE_MODELS],
                                                            uint32_t stagePoint, uint32_t dataFileId,
                                                            float characterScale) {
    CpsSampleFiles sample = CpsWriterSampleCharacter(1, true, StageWriterCharacterMoves(), characterScale);
    sample.files.emplace_back(dataFileId, CpsWriterBuild(sample.data));
    for (uint32_t role = 0; role < STAGE_MODELS; ++role)
        sample.files.emplace_back(modelIds[role], ModelWriterStageModel(role, stagePoint));
    return sample.files;
}

std::vector<std::pair<uint32_t, MdlBytes>> StageWriterStoreBackdrop(const uint32_t (&modelIds)[5]) {
    constexpr float DEPTH = 40.0f, ROW = 100.0f, HALF_WIDTH = 5.0f, FOOT = 30.0f;
    // The store fades each model by its alpha and shows one at a time: the layer takes
    // colour and alpha from the model's colour (no texture, no light) and blends (stored
    // operation 4). With the default layer every model drew opaque and unlit, all five at
    // once.
    ModelWriterLayer faded;
    faded.texFlags = 0x815;  // 0x1 combine, 0x4 and 0x800 colour and alpha of the model, 0x10 no texture
    faded.op = 4;
    std::vector<std::pair<uint32_t, MdlBytes>> files;
    for (uint32_t m = 0; m < 5; ++m) {
        const uint32_t pillars = m + 2;
        const float spacing = ROW / static_cast<float>(pillars);
        std::vector<ModelWriterGeoset> geosets;
        for (uint32_t i = 0; i < pillars; ++i) {
            const float top = -15.0f - 12.0f * static_cast<float>((i + m) % 3);
            const float y = -ROW / 2 + spacing * (static_cast<float>(i) + 0.5f);
            geosets.push_back(Box(HALF_WIDTH, FOOT, top, DEPTH, y));
        }
        files.emplace_back(modelIds[m], Model(std::move(geosets), ROW, FOOT + 39.0f, {}, faded));
    }
    return files;
}

MdlBytes StageWriterEffects() {
    ModelWriterEffects effects;
    effects.colours = {0xFFFFF0C8u, 0xFFC8E0FFu};
    effects.keys = {{4, 0, {ModelWriterEffectLayer{1, 0, 0}}, {}}, {5, 0, {ModelWriterEffectLayer{1, 0, 1}}, {}}};
    return ModelWriterEffectsBytes(effects);
}
