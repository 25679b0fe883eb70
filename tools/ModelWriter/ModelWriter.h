// Writes stored model files for tests, fuzz seeds and benchmarks: the chunk container and
// the stored chunks (geometry with its geosets, skeleton with key tracks, sequences and
// events, name lists, animation file lists), with the encoders the client never needs
// (delta-delta key times, signed-delta angle words, packed unit vectors, run-length texture
// coordinates). Written from the file format, independently of the client's decoders, so
// tests can check one against the other.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using MdlBytes = std::vector<uint8_t>;

// Key times (non-decreasing) as second differences; the decoder's inverse.
MdlBytes ModelWriterDeltaDelta(const std::vector<uint32_t>& values);
// One u16 as a change of previous.
MdlBytes ModelWriterSignedDelta(uint16_t value, uint16_t previous);
// A unit vector as two words.
std::array<uint16_t, 2> ModelWriterPackUnit(float x, float y, float z);

struct ModelWriterGeoset {
    uint32_t flags = 0;  // 0x2, 0x4 no reduced lists; 0x8 tangents; 0x10 binormals; 0x20 marked
    uint32_t material = 0;
    std::vector<uint16_t> indices;
    std::vector<std::array<float, 3>> positions, normals, tangents, binormals;
    // Per set, per vertex (u, v); written as integer-part runs and fraction words.
    std::vector<std::vector<std::array<float, 2>>> texCoords;
    std::vector<uint16_t> groupSizes;
    std::vector<uint8_t> groupTransforms;  // per group: transform count
    std::vector<uint8_t> transforms;
    std::vector<std::array<uint32_t, 3>> seams;
};

struct ModelWriterLayer {
    uint16_t texFlags = 0x19;  // 0x10: no texture file, combining (0x1) the diffuse colour (0x8)
    int8_t coordSource = 0;
    uint32_t transformHash = 0;
    uint8_t op = 0;
    uint8_t path = 0;  // bits 0-6 a texture name
    uint8_t slot = 0;  // 0: the named texture; 1..6: the model's blit texture 0..5 instead
};

// A layered material (8-byte record and its layers).
struct ModelWriterMaterial {
    uint8_t flags = 0;
    uint8_t sortOrder = 0;
    uint32_t animId = 0;
    uint8_t pixelShader = 0;
    std::vector<ModelWriterLayer> layers;
};

struct ModelWriterGeometry {
    uint32_t modelFlags = 0;  // bit 0x1: geosets always carry a group index
    uint32_t classFlags = 0;
    float reduce1 = 0.0f, reduce2 = 0.0f;
    std::vector<std::array<uint8_t, 28>> lights;
    std::vector<ModelWriterMaterial> materials;
    std::vector<ModelWriterGeoset> geosets;
};

struct ModelWriterNodeTrack {
    std::array<float, 3> pivot{};
    uint32_t flags = 0;
    std::vector<uint32_t> translationTimes;
    std::vector<std::array<float, 3>> translations;
    std::vector<uint32_t> rotationTimes;
    std::vector<std::array<uint16_t, 3>> rotationWords;  // angle words per key
    std::vector<uint32_t> scaleTimes;
    std::vector<std::array<float, 3>> scales;
};

struct ModelWriterSequence {
    uint32_t id;
    int32_t start = 0, end = 1000;
    uint8_t firstEvent = 0, endEvent = 0;
    int32_t loopStart = 0;
    float value = 0.0f;
};

struct ModelWriterSoundEvent {
    int32_t time;
    uint32_t sequenceId;
    uint8_t variant;
    uint8_t sound;
    float range = 1.0f;
    std::array<int16_t, 3> offset{};
};

// An attachment point: its id and its offset from the node it hangs on. A combined (composite)
// skeleton hangs it on the node the record names; a plain one by its nodes' counts.
struct ModelWriterAttachment {
    uint32_t id;
    std::array<float, 3> offset{};
    uint32_t node = 0;
};

struct ModelWriterSkeleton {
    uint32_t modelSignature = 0x1234, visSignature = 0x5678, classFlags = 0;
    uint32_t sections = 0;  // further section bits (0x1: a composite's skeleton)
    std::vector<std::array<uint8_t, 16>> cylinders;
    std::vector<ModelWriterAttachment> attachments;  // in node order
    std::vector<ModelWriterNodeTrack> nodeTracks;
    bool withTracks = true;  // the node track section, even empty
    std::vector<uint32_t> eventTimes;
    std::vector<uint8_t> eventValues;
    std::vector<ModelWriterSequence> sequences;
    std::vector<ModelWriterSoundEvent> soundEvents;
    std::vector<std::array<uint32_t, 3>> soundEntries;
};

class CModelWriter {
public:
    CModelWriter& Geometry(const ModelWriterGeometry& geometry);
    CModelWriter& Skeleton(const ModelWriterSkeleton& skeleton);
    // A stored name list (version 1, count, packed wide strings).
    CModelWriter& Names(uint32_t id, const std::vector<std::u16string>& names);
    // Any chunk's bytes as given.
    CModelWriter& Chunk(uint32_t id, const MdlBytes& data);
    // The container of the given type with the chunks in the order written.
    MdlBytes Bytes(uint32_t type = 2) const;

    static MdlBytes GeometryChunk(const ModelWriterGeometry& geometry);
    static MdlBytes SkeletonChunk(const ModelWriterSkeleton& skeleton);

private:
    std::vector<std::pair<uint32_t, MdlBytes>> m_chunks;
};

// A box from z0 up to z1 (z points down), half width w, on one transform: eight vertices
// with normals and one texture set, one group.
ModelWriterGeoset ModelWriterBox(float w, float z0, float z1, uint8_t transform);
// A ground-cover sprite: an upright w x h quad standing on its origin (z up is negative),
// drawn from both sides, with one material of one layer on the named texture: stored
// operation 4 (the renderer's 7) and texture flag 0x20 alone, as sprite clusters require.
MdlBytes ModelWriterSprite(float w, float h, const std::u16string& texture);
// The angle word of a rotation in radians.
uint16_t ModelWriterAngleWord(float radians);
// A composite's skeleton: a chain of count transforms 40 apart (each naming its parent plus
// 1), bending 60 degrees about x at each joint over sequence 1, with the signatures of the
// writer's geometry.
MdlBytes ModelWriterCompositeSkeleton(uint32_t count);
// Part k of such a composite: a box on transform k whose bottom corners meet part k - 1's
// top corners; meeting corners share seam keys (the joint's number, the corner) and
// texture coordinates. Its texture is "skin.dds".
MdlBytes ModelWriterCompositePart(uint32_t k, uint32_t count);

// A DDS texture file of one level of width x height ARGB 8888 pixels (rows top down).
MdlBytes ModelWriterDds(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb);

// The chunks of a container (id, bytes) in file order; empty when it is no container.
std::vector<std::pair<uint32_t, MdlBytes>> ModelWriterReadChunks(const MdlBytes& container);

// ---- Model effects files ("AMET") ----
struct ModelWriterEffectLayer {
    uint32_t op = 1;  // stored operation code (1: the renderer's 3)
    uint32_t kind = 1;  // 0 colour, 1 texture, 2 none
    uint32_t index = 0;
    uint32_t texFlags = 0x9;  // stored texture flags
    int32_t coordSource = 0;
};
struct ModelWriterEffectEntry {
    uint32_t fileId = 0;    // file-id mode (0: no entry)
    std::u16string path;    // path mode (empty: no entry)
    std::vector<uint32_t> texKinds, texIndices;
    std::vector<uint32_t> paramNames, paramKinds, paramValues;
};
struct ModelWriterEffectKey {
    uint32_t key = 0;
    uint32_t flags = 0;  // 0x1 tint, 0x2 projection
    std::vector<ModelWriterEffectLayer> layers;
    std::vector<ModelWriterEffectEntry> entries;  // one per identifier
};
struct ModelWriterEffects {
    bool byFileId = true;
    std::vector<ModelWriterEffectKey> keys;  // ascending
    std::vector<uint32_t> idFiles;           // identifiers, file-id mode (ascending)
    std::vector<std::u16string> idPaths;     // identifiers, path mode (sorted ignoring case)
    std::vector<uint32_t> textureIds;
    std::vector<std::u16string> texturePaths;
    std::vector<uint32_t> colours;
    std::vector<std::string> names;
    std::vector<std::array<float, 4>> values;
};
// The file's bytes: the 76-byte header, then each table, every offset self-relative.
MdlBytes ModelWriterEffectsBytes(const ModelWriterEffects& effects);

// ---- Collision stream of a prop model ----
// An outline vertex (chunk 4004): layer 0 ground or a walkable layer; flags 1 seed point, 2
// last of an outline; portal number (0 none) and the layer beyond it.
struct ModelWriterCollisionVertex {
    uint8_t layer = 0, flags = 0, portal = 0, portalLayer = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
// A convex solid (chunk 4011): its stored kind (0 blocks both sight categories) and planes
// (nx, ny, nz, d; inside where n . p + d <= 0).
struct ModelWriterSolid {
    uint32_t kind = 0;
    std::vector<std::array<float, 4>> planes;
};
// The collision container: outline vertices (4004), radius entries {kind, value} (4007) and
// solids (4011); an empty list leaves its chunk out.
MdlBytes ModelWriterCollision(const std::vector<ModelWriterCollisionVertex>& vertices,
                              const std::vector<std::pair<uint32_t, float>>& radii,
                              const std::vector<ModelWriterSolid>& solids);
// The planes of an axis-aligned box from lo to hi.
ModelWriterSolid ModelWriterBoxSolid(const std::array<float, 3>& lo, const std::array<float, 3>& hi);
// The writer's prop: a 200 x 200 square around the origin with a deck (layer 1, z -50, seed
// point at its centre) joined to the ground by two portals, a collinear vertex on the
// ground's east side, collision radius 150, and a cube solid of side 100.
MdlBytes ModelWriterPropCollision();
// A bridge: a 600 x 200 footprint closed on the ground, with a deck (layer 1, z -50, seed point
// at its centre) over it whose west and east edges are portals onto the ground's.
MdlBytes ModelWriterBridgeCollision();
