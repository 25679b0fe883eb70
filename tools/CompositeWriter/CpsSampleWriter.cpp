/*
 * Builds the model, texture and composite data of a character whose body is a column of boxes on
 * three stacked transforms. CpsWriterSampleCharacter first fills the records and type lists, which
 * name files by id, then adds the model bytes under those ids. Skeleton lays out the transforms
 * and their keys, and the part boxes use the same segment length, so joints and parts line up at
 * any size. Up is negative z: the feet are around 0 and the hair ends at -120 at size 1.0.
 */
#include "CpsSampleWriter.h"

#include "ModelWriter/ModelWriter.h"

#include <cstring>

namespace {

constexpr uint32_t kTransforms = 3;
// Changing this means changing CPS_SAMPLE_HEIGHT too, since 3 x 40 = 120 is checked below.
constexpr float kSegment = 40.0f;
static_assert(kSegment * kTransforms == CPS_SAMPLE_HEIGHT);
constexpr uint32_t kSkeletonChunk = 3001;
constexpr uint32_t kTextureNames = 3003;
// Byte offset in the skeleton chunk at which CpsWriterLinkBody writes the scale.
constexpr size_t kFileScaleAt = 40;
// Slot codes of the layers: the model's blit texture 0 (skin) or 1.
constexpr uint8_t kSlotBlit0 = 1;
constexpr uint8_t kSlotBlit1 = 2;

uint32_t Word(uint32_t type, uint32_t profession, uint32_t flags = 0) {
    return CpsWriterWord(type, profession, flags);
}

// The walk's keys in the skeleton's time (100000 a second), after the sway's second.
constexpr int32_t kWalkStart = 200000, kWalkEnd = 300000;

// Each pivot sits one segment above its parent's: 0, -40 and -80 by default. The height goes into
// the cylinder only, so a caller who wants other proportions must pass a matching segment.
ModelWriterSkeleton Skeleton(float height, bool attachments, const CpsSampleMoves& moves = {},
                             float segment = kSegment) {
    ModelWriterSkeleton skeleton;
    skeleton.sections = 0x1;
    skeleton.modelSignature = 0xAAAA;
    skeleton.visSignature = 0xBBBB;
    skeleton.cylinders = {{}};
    const float radius = 20.0f;
    // The cylinder is filled as raw bytes, the radius at byte 4 and the height at byte 8.
    std::memcpy(&skeleton.cylinders[0][4], &radius, 4);
    std::memcpy(&skeleton.cylinders[0][8], &height, 4);
    skeleton.sequences = {{1, 0, 100000}};
    skeleton.nodeTracks.resize(kTransforms);
    const uint16_t zero = ModelWriterAngleWord(0);
    for (uint32_t k = 0; k < kTransforms; ++k) {
        ModelWriterNodeTrack& node = skeleton.nodeTracks[k];
        node.pivot = {0.0f, 0.0f, -segment * float(k)};
        // The root gets 0, no parent. Attachment counts are later added from bit 8 up, so this
        // number must stay below 256.
        node.flags = k;  // the parent, k - 1, plus 1
        if (k) {
            // A slight sway, so the idle pose is not a straight column.
            node.rotationTimes = {0, 100000};
            node.rotationWords = {{zero, zero, zero}, {ModelWriterAngleWord(0.35f), zero, zero}};
        }
    }
    // Shares the keys from 0 to 100000 with sequence 1, so the idle code plays the same sway.
    if (moves.idle)
        skeleton.sequences.push_back({moves.idle, 0, 100000});
    if (moves.walk) {
        // The body rocks from side to side, the head against it, upright as each foot lands.
        ModelWriterSequence walk{moves.walk, kWalkStart, kWalkEnd};
        // Matches the two events added below; change them together.
        walk.endEvent = 2;
        skeleton.sequences.push_back(walk);
        // Offsets into the walk, 25000 and 75000, without kWalkStart added, unlike the rotation
        // keys below.
        for (float t : CPS_SAMPLE_STEP_TIMES)
            skeleton.eventTimes.push_back(uint32_t(t * 100000.0f));
        skeleton.eventValues = {2, 6};
        // Zero at the second and fourth keys, 225000 and 275000, when the feet land. The last
        // value equals the first, so the cycle closes without a jump.
        const float lean[5] = {0.3f, 0.0f, -0.3f, 0.0f, 0.3f};
        for (uint32_t k = 1; k < kTransforms; ++k) {
            ModelWriterNodeTrack& node = skeleton.nodeTracks[k];
            // The head turns against the body at 0.6 of its lean: 0.3 becomes -0.18.
            const float sign = k == 1 ? 1.0f : -0.6f;
            for (uint32_t i = 0; i < 5; ++i) {
                // Appended after the sway's keys at 0 and 100000, so the times stay ascending.
                node.rotationTimes.push_back(uint32_t(kWalkStart + i * (kWalkEnd - kWalkStart) / 4));
                node.rotationWords.push_back({ModelWriterAngleWord(sign * lean[i]), zero, zero});
            }
        }
    }
    if (attachments) {
        // Both link points hang on the middle transform, left and right of it.
        skeleton.nodeTracks[1].flags |= 2 << 8;
        // The count set in the node's flags must agree with the number of entries here.
        skeleton.attachments = {{CPS_SAMPLE_ATTACH[0], {26.0f, 0.0f, -20.0f}},
                                {CPS_SAMPLE_ATTACH[1], {-26.0f, 0.0f, -20.0f}}};
    }
    return skeleton;
}

// A part: a box on a transform whose one layer draws a blit texture of the model.
std::vector<uint8_t> Part(float halfWidth, float z0, float z1, uint8_t transform, uint8_t slot) {
    ModelWriterGeometry geometry;
    geometry.modelFlags = 0x1;  // every vertex names its group
    ModelWriterLayer layer;
    layer.texFlags = 0x9;
    layer.slot = slot;
    geometry.materials = {ModelWriterMaterial{0, 0, 0, 0, {layer}}};
    // The transform number refers to the character's separate skeleton file, as a part carries no
    // skeleton of its own.
    geometry.geosets = {ModelWriterBox(halfWidth, z0, z1, transform)};
    return CModelWriter().Geometry(geometry).Names(kTextureNames, {u"blit.dds"}).Bytes(2);
}

// A DDS of one colour with a lighter cross, so tints and placement show.
std::vector<uint8_t> Texture(uint32_t width, uint32_t height, uint32_t colour) {
    std::vector<uint32_t> argb(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // The bars are off centre: at 256 x 256 they cover columns 64 to 127 and rows 128 to
            // 191.
            const bool cross = (x * 4 / width == 1) || (y * 4 / height == 2);
            // 0xFFC02010 becomes 0xFFF03030, while a white such as the mask's 0x80FFFFFF stays as
            // it is and shows no cross.
            argb[size_t(y) * width + x] = cross ? (colour | 0x00303030u) : colour;
        }
    return ModelWriterDds(width, height, argb);
}

// The half-size copy takes fileId + 1, so that id must be left free by the other files.
void AddTexture(CpsSampleFiles* sample, uint32_t fileId, uint32_t width, uint32_t height, uint32_t colour) {
    sample->files.emplace_back(fileId, Texture(width, height, colour));
    sample->files.emplace_back(fileId + 1, Texture(width / 2, height / 2, colour));
}

}  // namespace

std::vector<uint8_t> CpsWriterBoxModel(float halfWidth, float height, const std::u16string& armourTexture) {
    ModelWriterGeometry geometry;
    ModelWriterLayer layer;
    // Without a name the layer keeps its defaults and no texture name is written.
    if (!armourTexture.empty()) {
        layer.texFlags = 0x9;
        layer.slot = kSlotBlit1;
    }
    geometry.materials = {ModelWriterMaterial{0, 0, 0, 0, {layer}}};
    // Centred on the origin, so a box 50 high runs from 25 to -25.
    geometry.geosets = {ModelWriterBox(halfWidth, height / 2, -height / 2, 0)};
    ModelWriterSkeleton skeleton;
    skeleton.cylinders = {{}};
    std::memcpy(&skeleton.cylinders[0][4], &halfWidth, 4);
    std::memcpy(&skeleton.cylinders[0][8], &height, 4);
    skeleton.sequences = {{1, 0, 100000}};
    skeleton.nodeTracks.resize(1);
    CModelWriter writer;
    writer.Geometry(geometry).Skeleton(skeleton);
    if (!armourTexture.empty())
        writer.Names(kTextureNames, {armourTexture});
    return writer.Bytes(2);
}

// The height sets only the cylinder and the box; the pivots stay 40 apart, so the link points do
// not move with it.
std::vector<uint8_t> CpsWriterLinkBody(float height, float fileScale) {
    ModelWriterGeometry geometry;
    geometry.materials = {ModelWriterMaterial{0, 0, 0, 0, {ModelWriterLayer{}}}};
    geometry.geosets = {ModelWriterBox(10.0f, 0.0f, -height, 1)};
    ModelWriterSkeleton skeleton = Skeleton(height, true);
    skeleton.sections = 0;
    // The chunk is built apart so that the scale can be patched into its bytes before it joins the
    // model.
    std::vector<uint8_t> chunk = CModelWriter::SkeletonChunk(skeleton);
    std::memcpy(chunk.data() + kFileScaleAt, &fileScale, 4);
    return CModelWriter().Geometry(geometry).Chunk(kSkeletonChunk, chunk).Bytes(2);
}

CpsSampleFiles CpsWriterSampleCharacter(uint32_t profession, bool textures, const CpsSampleMoves& moves,
                                        float size) {
    CpsSampleFiles sample;
    CpsWriterFile& data = sample.data;
    data.races = 1;
    // The ids run from 1 to 15, so record 0 stays blank.
    data.records.resize(CPS_SAMPLE_RECORDS);
    // A forProfession of 0 means the character's own. Slots 0 and 5, which start two groups of
    // five, get the same geometry, and a geometry of 0 leaves them absent. CpsWriterBuild derives
    // the file bits later, so texture slots can still be filled further down.
    auto record = [&](uint32_t id, uint32_t type, uint32_t geometry, uint32_t flags = 0, uint32_t forProfession = 0) {
        CpsWriterRecord& r = data.records[id];
        r.word = Word(type, forProfession ? forProfession : profession, flags);
        r.file[0] = geometry;
        r.file[5] = geometry;
    };
    const uint32_t legs = CPS_SAMPLE_PART_FILE, torso = legs + 1, head = legs + 2, hair = legs + 3, chest = legs + 4,
                   arms = legs + 5, feet = legs + 6;
    record(CPS_SAMPLE_SKELETON, 1, CPS_SAMPLE_SKELETON_FILE);
    record(CPS_SAMPLE_FACE_MALE, 11, head);
    record(CPS_SAMPLE_FACE_FEMALE, 10, head);
    record(CPS_SAMPLE_HAIR_MALE, 13, hair);
    record(CPS_SAMPLE_HAIR_FEMALE, 12, hair);
    record(CPS_SAMPLE_BODY_3, 3, torso);
    record(CPS_SAMPLE_BODY_4, 4, feet);
    record(CPS_SAMPLE_BODY_5, 5, arms);
    record(CPS_SAMPLE_BODY_6, 6, legs);
    record(CPS_SAMPLE_EMBLEM, 9, 0);
    record(CPS_SAMPLE_CHEST, 15, chest);
    record(CPS_SAMPLE_HEADPIECE, 19, 0);
    record(CPS_SAMPLE_HAIR_ITEM, 17, hair);
    // Wraps within 1 to 10, so it always differs from the character's: 3 gives 4 and 10 gives 1.
    record(CPS_SAMPLE_OTHER_PROFESSION, 15, chest, 0, profession % 10 + 1);
    record(CPS_SAMPLE_DEV, 15, chest, 0x20000);
    // The item records (chest, headpiece, hair item, other profession, development) are in no list
    // and can be reached by record id alone.
    const uint32_t lists[][2] = {{1, CPS_SAMPLE_SKELETON},   {11, CPS_SAMPLE_FACE_MALE}, {10, CPS_SAMPLE_FACE_FEMALE},
                                 {13, CPS_SAMPLE_HAIR_MALE}, {12, CPS_SAMPLE_HAIR_FEMALE}, {3, CPS_SAMPLE_BODY_3},
                                 {4, CPS_SAMPLE_BODY_4},     {5, CPS_SAMPLE_BODY_5},     {6, CPS_SAMPLE_BODY_6},
                                 {9, CPS_SAMPLE_EMBLEM}};
    for (const auto& list : lists)
        data.lists.push_back({0, profession, list[0], {uint16_t(list[1])}});

    // Slots and files are filled together, so without textures no record names a missing one.
    if (textures) {
        // Base parts draw the skin texture into blit 0 (tinted by the skin colour), the face
        // also its own into blit 1; the chest item its texture through a mask.
        for (uint32_t id : {CPS_SAMPLE_FACE_MALE, CPS_SAMPLE_FACE_FEMALE, CPS_SAMPLE_BODY_3, CPS_SAMPLE_BODY_4,
                            CPS_SAMPLE_BODY_5, CPS_SAMPLE_BODY_6, CPS_SAMPLE_HAIR_MALE, CPS_SAMPLE_HAIR_FEMALE})
            for (uint32_t base : {0u, 5u})
                data.records[id].file[base + 3] = CPS_SAMPLE_SKIN_TEXTURE;
        for (uint32_t base : {0u, 5u}) {
            data.records[CPS_SAMPLE_FACE_MALE].file[base + 1] = CPS_SAMPLE_FACE_TEXTURE;
            data.records[CPS_SAMPLE_FACE_FEMALE].file[base + 1] = CPS_SAMPLE_FACE_TEXTURE;
            data.records[CPS_SAMPLE_CHEST].file[base + 3] = CPS_SAMPLE_CHEST_TEXTURE;
            data.records[CPS_SAMPLE_CHEST].file[base + 4] = CPS_SAMPLE_CHEST_MASK;
        }
        AddTexture(&sample, CPS_SAMPLE_SKIN_TEXTURE, 256, 256, 0xFFC02010);
        AddTexture(&sample, CPS_SAMPLE_FACE_TEXTURE, 128, 64, 0xFFC09070);
        AddTexture(&sample, CPS_SAMPLE_CHEST_TEXTURE, 256, 256, 0xFF406090);
        AddTexture(&sample, CPS_SAMPLE_CHEST_MASK, 256, 256, 0x80FFFFFF);
    }

    const float segment = kSegment * size;
    // Height and segment scale together: at size 0.5 the pivots lie at 0, -20 and -40 and the
    // cylinder is 60 high.
    ModelWriterSkeleton body = Skeleton(segment * kTransforms, true, moves, segment);
    // The body point follows the link points on the middle transform.
    body.nodeTracks[1].flags += 1 << 8;
    // Points are relative to their transform's pivot: -80 + 40 = -40, measured from the middle
    // pivot at -40.
    body.attachments.push_back({CPS_SAMPLE_BODY_POINT, {0.0f, 0.0f, (CPS_SAMPLE_BODY_Z + kSegment) * size}, 1});
    // The head point hangs on the top transform (after the middle one's points: they are kept
    // in node order), so that it follows the head's sway.
    body.nodeTracks[kTransforms - 1].flags |= 1 << 8;
    // Here -96 + 80 = -16 from the top pivot, before scaling.
    body.attachments.push_back(
        {CPS_SAMPLE_HEAD_POINT, {0.0f, 0.0f, (CPS_SAMPLE_HEAD_Z + kSegment * (kTransforms - 1)) * size},
         kTransforms - 1});
    sample.files.emplace_back(CPS_SAMPLE_SKELETON_FILE, CModelWriter().Skeleton(body).Bytes(2));
    // At size 1.0 these are 0, -40, -80 and -120: the three pivots and the crown.
    const float z[4] = {0.0f, -segment, -2 * segment, -3 * segment}, u = size;
    sample.files.emplace_back(legs, Part(9.0f * u, z[0], z[1], 0, kSlotBlit0));
    sample.files.emplace_back(torso, Part(14.0f * u, z[1], z[2], 1, kSlotBlit0));
    // The head stops at -112 at size 1.0, where the hair box takes over up to -120.
    sample.files.emplace_back(head, Part(8.0f * u, z[2], z[3] + 8.0f * u, 2, kSlotBlit1));
    sample.files.emplace_back(hair, Part(9.0f * u, z[3] + 8.0f * u, z[3], 2, kSlotBlit0));
    // Wider than the torso, 16 against 14, so the worn item shows around it.
    sample.files.emplace_back(chest, Part(16.0f * u, z[1] - 4.0f * u, z[2] + 4.0f * u, 1, kSlotBlit0));
    sample.files.emplace_back(arms, Part(22.0f * u, z[2] + 6.0f * u, z[2] + 14.0f * u, 1, kSlotBlit0));
    sample.files.emplace_back(feet, Part(12.0f * u, z[0] + 4.0f * u, z[0] - 4.0f * u, 0, kSlotBlit0));
    // The weapon keeps its height of 50 at any character size.
    sample.files.emplace_back(CPS_SAMPLE_WEAPON_FILE, CpsWriterBoxModel(3.0f, 50.0f));
    return sample;
}
