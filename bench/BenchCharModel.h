// A writer-made character model received into the shared bench archive, and the composites
// and queries that make every character view a model of it: benches whose characters are
// to be collected and drawn (a view without a model is never queued).
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvCharAnim.h"
#include "AgentView/AvSeq.h"
#include "BenchArchive.h"
#include "BenchRatio.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelBloat.h"
#include "ModelWriter/ModelWriter.h"
#include "fakes/NullCharComposites.h"

namespace BenchCharModel {

// The stored model's path once Store() has run (the composites open it).
inline std::u16string s_file;

// Two boxes on a skeleton whose upper node sways, with every animation row's sequence (one
// second each, events 2 and 6 at 0.2 and 0.7 s): choice and update hand sequences to real
// models, and collection advances them. Returns the model's path.
inline std::u16string Store() {
    constexpr uint32_t kFileId = 0x7300;
    ModelWriterGeometry geometry;
    geometry.materials = {ModelWriterMaterial{0, 0, 0, 0, {ModelWriterLayer{}}}};
    geometry.geosets = {ModelWriterBox(20.0f, 0.0f, -36.0f, 0), ModelWriterBox(12.0f, -36.0f, -72.0f, 1)};
    ModelWriterSkeleton skeleton;
    // The bounding cylinder (slot 0 serves all three): radius 20, 80 high. A view's radius
    // places it in the partition's cells; without one it is never collected.
    std::array<uint8_t, 16> cylinder{};
    const float bounds[3] = {20.0f, 0.0f, -80.0f};
    std::memcpy(cylinder.data() + 4, bounds, sizeof bounds);
    skeleton.cylinders = {cylinder};
    skeleton.nodeTracks.resize(2);
    const uint16_t zero = ModelWriterAngleWord(0);
    ModelWriterNodeTrack& swinging = skeleton.nodeTracks[1];
    swinging.pivot = {0.0f, 0.0f, -36.0f};
    swinging.flags = 1;  // hangs on the root
    swinging.rotationTimes = {0, 50000, 100000};
    swinging.rotationWords = {{zero, zero, zero}, {ModelWriterAngleWord(0.5f), zero, zero}, {zero, zero, zero}};
    skeleton.eventTimes = {20000, 70000};
    skeleton.eventValues = {2, 6};
    std::vector<uint32_t> codes;
    for (uint32_t row = 0; row < CHAR_ANIMATIONS; ++row) {
        const uint32_t id = CharAnimGetRow(row).sequenceId;
        if (id < 0xFFFFFFFC)
            codes.push_back(SeqCode(id, 'u'));
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    for (uint32_t code : codes)
        skeleton.sequences.push_back({code, 0, 100000, 0, 2});
    const MdlBytes bytes = CModelWriter().Geometry(geometry).Skeleton(skeleton).Bytes(MDL_RIFF_MODEL);
    HFile file = FileOpenArchiveId(BenchSharedArchive(), kFileId, MDL_STREAM_STORED, FILE_OPEN_WRITE, nullptr);
    BenchCheck(file != nullptr, "the character model cannot be stored");
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(file);
    BenchCheck(ModelBloatFile(kFileId, uint32_t(bytes.size()), bytes.data(), nullptr) == 1,
               "the character model expands");
    char16_t name[FILE_ID_PATH_CHARS];
    FileMakeIdPath(kFileId, name);
    return name;
}

inline HComposite ModelComposite(uint32_t, uint32_t, const Coord3f& position, HModel* model, float* scale) {
    const float at[3] = {position.x, position.y, position.z};
    HComposite composite = ModelCreate(s_file.c_str(), at, 0, nullptr);
    *model = composite ? HandleDuplicate(composite) : nullptr;
    *scale = 1.0f;
    return composite;
}
inline HModel CompositeModel(HComposite composite) {
    return composite ? HandleDuplicate(composite) : nullptr;
}
inline void CompositeRelease(HComposite composite) {
    if (composite)
        HandleClose(composite);
}
inline constexpr AvCharCompositeOps kComposites = {
    NullCharComposites::Player,        ModelComposite,           NullCharComposites::SetItem,
    NullCharComposites::SetSlotItem,   NullCharComposites::GetSlotItem, NullCharComposites::SetControlled,
    NullCharComposites::Refresh,       NullCharComposites::TeamColour,  CompositeModel,
    CompositeRelease};

// The class the characters are: a model of their own, one-off sequence codes.
inline constexpr uint32_t kClassRecord[8] = {1234, 0, 0, 0, 0x200, 0, 0, 1};
inline constexpr AvCharQueries kQueries = {
    .ownAgent = [] { return 0u; },
    .agentGetRelation = [](uint32_t) { return 1u; },
    .markerGetPosition = [](uint32_t, AgentPoint* p) { *p = {}; return false; },
    .classRecord = [](uint32_t) { return static_cast<const uint32_t*>(kClassRecord); },
};

}  // namespace BenchCharModel
