// Composite models: part files combined on one skeleton (material sets, texture names, vis
// tracks, blit slots, levels of detail), shared vertex groups and welded seams, skeleton
// pruning and attachment points, refused parts, and the rebuild of a composite around a new
// part list, over expanded files in a temporary archive and the recording renderer.
#include "Engine/Model/ModelComposite.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelFixture.h"
#include "Engine/Model/ModelFvf.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelSeq.h"
#include "Support/TempFolder.h"

namespace ModelCompositeTest_cpp {

namespace {

using namespace ModelTest;

// Position 12, group 4, normal 12 and one texture coordinate pair 8: a vertex of 36 bytes, which
// is the size Chunk tests for.
constexpr uint32_t kFvf = MDL_FVF_POSITION | MDL_FVF_GROUP | MDL_FVF_NORMAL | MDL_FVF_TEXCOORD0;

// An expanded part file: layered materials, geosets with groups and seams, vis tracks, clouds.
struct XPart {
    // The signature must agree with the skeleton's for the part to be taken, and tests set another
    // value to have it passed over. The class flags 0x100 are also the result the tests expect for
    // an accepted part, where a refused one gives 0.
    uint32_t modelSignature = 0, classFlags = 0x100;
    uint32_t lights = 0;
    struct Layer {
        uint16_t texFlags = 0x5;  // a texture file, modulated
        uint8_t op = 1;
        uint8_t path = 0;
        uint8_t slot = 0;  // stored slot code: 1 to 6 are blit slots 0 to 5
        int8_t coord = 0;
    };
    struct Material {
        uint8_t flags = 0;
        std::vector<Layer> layers{Layer{}};
        uint8_t pixelShader = 0;
    };
    std::vector<Material> materials{Material{}};
    struct Vertex {
        std::array<float, 3> p{};
        uint32_t group = 0;
        std::array<float, 3> n{0, 0, 1};
        std::array<float, 2> uv{};
    };
    // The defaults describe a geoset with one group on transform 0 and no seams. Triangle and the
    // tests replace what they need.
    struct Geoset {
        uint16_t material = 0;
        uint32_t fvf = kFvf;
        std::vector<Vertex> verts;
        std::vector<uint16_t> indices;
        std::vector<std::vector<uint32_t>> groups{{0}};  // transforms per local group
        // Each seam is a vertex number followed by two key words. The list must be ordered by
        // vertex, and two parts meet where both keys are equal.
        std::vector<std::array<uint32_t, 3>> seams;
    };
    std::vector<Geoset> geosets;
    // One list per vis track, each entry a kind and an index. Kind 0 is a geoset and kind 3 an
    // attachment point; others make the combination refuse the part.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> vis;
    struct Cloud {
        uint32_t node = 0xFFFFFFFFu;
        uint32_t material = 0;
        std::vector<uint32_t> emitterTransforms;
    };
    std::vector<Cloud> clouds;
    struct Obstacle {
        std::array<float, 5> planeAndDrag{};
        uint32_t type = 0;
    };
    std::vector<Obstacle> obstacles;  // the clouds' parameters
    uint32_t lightnings = 0, streaks = 0;  // of material 0 on node 0

    // Serialises the part as an expanded geometry chunk. The header is laid down as zeros and
    // patched by offset while sections are appended behind it. The sections have no markers, so
    // their order here is the format: moving one would make the reader take its bytes for another.
    Bytes Chunk() const {
        Bytes out(MDL_GEO_HEADER, 0);
        PutAt<uint32_t>(&out, 0, MDL_FILE_VERSION);
        PutAt<uint32_t>(&out, 12, modelSignature);
        PutAt<uint32_t>(&out, 36, classFlags);
        // The header keeps the number of materials and the total of layers in one byte each, so a
        // part must stay at or below 255 of both.
        uint32_t layers = 0;
        for (const Material& m : materials)
            layers += uint32_t(m.layers.size());
        out[24] = uint8_t(materials.size());
        out[28] = uint8_t(layers);
        PutAt<uint32_t>(&out, 32, 1);  // slot bytes present
        out[48] = uint8_t(lights);
        for (uint32_t l = 0; l < lights; ++l)
            out.resize(out.size() + MDL_LIGHT_BYTES, 0);
        for (const Material& m : materials) {
            Put<uint8_t>(&out, m.flags);
            Put<uint8_t>(&out, 0);
            Put<uint32_t>(&out, 0);
            Put<uint8_t>(&out, m.pixelShader);
            Put<uint8_t>(&out, uint8_t(m.layers.size()));
        }
        // Layers are stored column by column, not record by record: one field for all layers, then
        // the next field. With one layer in material 0 and two in material 1, each pass writes
        // three values, in material order.
        auto each = [&](auto put) {
            for (const Material& m : materials)
                for (const Layer& l : m.layers)
                    put(l);
        };
        each([&](const Layer& l) { Put<uint16_t>(&out, l.texFlags); });
        each([&](const Layer& l) { Put<int8_t>(&out, l.coord); });
        each([&](const Layer&) { Put<uint32_t>(&out, 0); });
        each([&](const Layer& l) { Put<uint8_t>(&out, l.op); });
        each([&](const Layer& l) { Put<uint8_t>(&out, l.path); });
        each([&](const Layer& l) { Put<uint8_t>(&out, l.slot); });
        // Lightning needs a flag in the header and a count at offset 82. Then come three arrays in
        // turn, the records, all sources and all targets, and each record claims one source and
        // one target.
        if (lightnings) {
            PutAt<uint32_t>(&out, 8, MDL_GEO_LIGHTNING);
            PutAt<uint16_t>(&out, 82, uint16_t(lightnings));
            for (uint32_t l = 0; l < lightnings; ++l) {
                Bytes r(MDL_LIGHTNING_BYTES, 0);
                PutAt(&r, MDL_LIGHTNING_LIFETIME, 0.5f);
                PutAt(&r, MDL_LIGHTNING_LIFETIME + 4, 0.5f);
                PutAt(&r, MDL_LIGHTNING_SEGMENTS, 1u);
                PutAt(&r, MDL_LIGHTNING_TEXTURE_LENGTH, 10.0f);
                PutAt(&r, MDL_LIGHTNING_HALF_WIDTH, 1.0f);
                PutAt(&r, MDL_LIGHTNING_SOURCE_COUNT, 1u);
                PutAt(&r, MDL_LIGHTNING_TARGET_COUNT, 1u);
                out.insert(out.end(), r.begin(), r.end());
            }
            for (uint32_t l = 0; l < lightnings; ++l) {
                Bytes r(MDL_LIGHTNING_SOURCE_BYTES, 0);
                r[1] = 0xFF;  // no attachment point
                PutAt(&r, 4, 0.05f);
                out.insert(out.end(), r.begin(), r.end());
            }
            for (uint32_t l = 0; l < lightnings; ++l) {
                Bytes r(MDL_LIGHTNING_TARGET_BYTES, 0);
                r[1] = 0xFF;
                out.insert(out.end(), r.begin(), r.end());
            }
        }
        PutAt<uint32_t>(&out, 68, uint32_t(geosets.size()));
        for (const Geoset& g : geosets) {
            uint32_t transforms = 0;
            for (const auto& group : g.groups)
                transforms += uint32_t(group.size());
            Put<uint16_t>(&out, g.material);
            Put<uint16_t>(&out, 0);
            // The index count is written three times, once for each level of detail, so all levels
            // draw the same triangles. The combined geometry can then share one renderer geoset
            // between them.
            for (uint32_t v : {uint32_t(g.indices.size()), uint32_t(g.indices.size()), uint32_t(g.indices.size()),
                               uint32_t(g.verts.size()), g.fvf, uint32_t(g.groups.size()), transforms,
                               uint32_t(g.seams.size())})
                Put<uint32_t>(&out, v);
            for (uint16_t i : g.indices)
                Put(&out, i);
            // The size comes from the renderer's own format conversion, so a test can change fvf
            // and still get vertices of the right length.
            const uint32_t size = GrFvfGetVertexSize(MdlFvfToGrFvf(g.fvf));
            for (const Vertex& v : g.verts) {
                Bytes vertex(size, 0);
                std::memcpy(vertex.data(), v.p.data(), 12);
                if (g.fvf & MDL_FVF_GROUP)
                    PutAt<uint32_t>(&vertex, 12, v.group);
                // Texture coordinates take the last 8 bytes of a full vertex. Smaller formats,
                // such as the one without normals at 24 bytes, keep zeros there.
                if (size >= 36)
                    std::memcpy(vertex.data() + size - 8, v.uv.data(), 8);
                // Offset 16 assumes that position and group come before the normal, so a format
                // with normals must have groups too.
                if (g.fvf & MDL_FVF_NORMAL)
                    std::memcpy(vertex.data() + 16, v.n.data(), 12);
                out.insert(out.end(), vertex.begin(), vertex.end());
            }
            // First the size of every group, then all transforms in one flat list. The start of a
            // group's transforms is the sum of the sizes before it, and several tests below find
            // it that way.
            for (const auto& group : g.groups)
                Put<uint32_t>(&out, uint32_t(group.size()));
            for (const auto& group : g.groups)
                for (uint32_t t : group)
                    Put<uint32_t>(&out, t);
            for (const auto& seam : g.seams)
                for (uint32_t w : seam)
                    Put<uint32_t>(&out, w);
        }
        // One streak set with the given number of streak vertices. The set's record stays zero,
        // which points it at material 0 and node 0.
        if (streaks) {
            out[49] = 1;
            out[50] = uint8_t(streaks);
            out.resize(out.size() + MDL_STREAK_BYTES, 0);  // the set: material 0, node 0
            for (uint32_t k = 0; k < streaks; ++k) {
                Bytes r(MDL_STREAK_VERTEX_BYTES, 0);
                PutAt(&r, MDL_STREAK_ATTACH_B, 1u);
                PutAt(&r, MDL_STREAK_LIFE_TIME, 1.0f);
                PutAt(&r, MDL_STREAK_PERIOD, 0.1f);
                PutAt(&r, MDL_STREAK_TEXTURE_SCALE, 1.0f);
                out.insert(out.end(), r.begin(), r.end());
            }
        }
        // Each track is a count followed by that many pairs, so an empty track still takes four
        // bytes and keeps the numbers of later tracks right.
        PutAt<uint32_t>(&out, 72, uint32_t(vis.size()));
        for (const auto& list : vis) {
            Put<uint32_t>(&out, uint32_t(list.size()));
            for (const auto& [kind, index] : list) {
                Put(&out, kind);
                Put(&out, index);
            }
        }
        // Obstacles live in the cloud section, so a part with obstacles but no clouds writes none
        // of them.
        if (!clouds.empty()) {
            uint32_t emitters = 0;
            for (const Cloud& c : clouds)
                emitters += uint32_t(c.emitterTransforms.size());
            // Offset 52 holds the byte size of the whole section: clouds, emitters, and for each
            // obstacle its parameters plus a 4-byte type. It must match what is appended below.
            PutAt<uint32_t>(&out, 52, uint32_t(clouds.size()) * MDL_CLOUD_BYTES + emitters * MDL_EMITTER_BYTES +
                                          uint32_t(obstacles.size()) * (MDL_CLOUD_PARAM_BYTES + 4));
            PutAt<uint32_t>(&out, 56, uint32_t(clouds.size()));
            PutAt<uint32_t>(&out, 60, emitters);
            PutAt<uint32_t>(&out, 64, uint32_t(obstacles.size()));
            for (const Cloud& c : clouds) {
                Bytes r(MDL_CLOUD_BYTES, 0);
                PutAt<uint32_t>(&r, 4, c.node);
                PutAt<uint32_t>(&r, 8, c.material);
                PutAt<float>(&r, 20, 1.0f);
                PutAt<float>(&r, 52, 1.0f);
                PutAt<float>(&r, 56, 2.0f);
                PutAt<uint32_t>(&r, 80, uint32_t(c.emitterTransforms.size()));
                PutAt<uint32_t>(&r, 84, uint32_t(c.emitterTransforms.size()));
                out.insert(out.end(), r.begin(), r.end());
            }
            // All emitters follow all clouds in one list. A cloud finds its own by the counts of
            // the clouds before it.
            for (const Cloud& c : clouds)
                for (uint32_t t : c.emitterTransforms) {
                    Bytes r(MDL_EMITTER_BYTES, 0);
                    PutAt<uint32_t>(&r, 0, t);
                    // x equals the transform number, so a test can recognise an emitter's point
                    // after sorting: the one on transform 9 lies at x = 9.
                    PutAt<float>(&r, 4, float(t));  // the attachment point's position
                    PutAt<float>(&r, 24, 0.5f);
                    PutAt<float>(&r, 72, 1.0f);
                    PutAt<float>(&r, 76, 1.0f);
                    out.insert(out.end(), r.begin(), r.end());
                }
            // Two passes, because the planes of all obstacles come before the types of all
            // obstacles.
            for (const Obstacle& o : obstacles)
                for (float f : o.planeAndDrag)
                    Put(&out, f);
            for (const Obstacle& o : obstacles)
                Put(&out, o.type);
        }
        return out;
    }
};

// A triangle of one group on a transform, offset by x; seams optional.
XPart::Geoset Triangle(float x, std::vector<uint32_t> transforms = {0}, uint16_t material = 0) {
    // The offset x makes a triangle recognisable later: the first vertex sits at x, so reading one
    // position tells which part it came from. All three vertices use group 0, so several
    // transforms in the list blend on each vertex.
    XPart::Geoset g;
    g.material = material;
    g.verts = {{{x, 0, 0}, 0, {0, 0, 1}, {0, 0}}, {{x + 1, 0, 0}, 0, {0, 0, 1}, {1, 0}},
               {{x, 1, 0}, 0, {0, 0, 1}, {0, 1}}};
    g.indices = {0, 1, 2};
    g.groups = {std::move(transforms)};
    return g;
}

// A skeleton of n transforms (parents as given, -1 a root) that a composite accepts.
XSkeleton Bones(const std::vector<int32_t>& parents) {
    XSkeleton s;
    s.sections = 0x1;  // composited
    for (int32_t p : parents) {
        // The parent is stored plus one: a root's -1 becomes 0 and parent 2 becomes 3.
        XSkeleton::Node node;
        node.flags = uint32_t(p + 1);
        s.nodes.push_back(node);
    }
    return s;
}

// The track counts from 1, and 0 means none. Track 1 is the first entry of the combined vis
// tracks.
struct Attach {
    uint32_t id, transform, track = 0;
};

class ModelCompositeTest : public ModelObjTest {
protected:
    // Attachment points are written in two steps. Their ids go in before Chunk, so that it makes
    // room for the records, and transform and track are then patched into the bytes. The skeleton
    // is taken by value because its id list is changed.
    std::u16string Skeleton(uint32_t fileId, XSkeleton s, const std::vector<Attach>& attachments = {}) {
        for (const Attach& a : attachments)
            s.attachIds.push_back(a.id);
        Bytes chunk = s.Chunk();
        for (size_t a = 0; a < attachments.size(); ++a) {
            // The records start after the header and one 16-byte cylinder. A skeleton with more
            // cylinders would need another offset.
            const size_t at = MDL_SKEL_HEADER + 16 + MDL_ATTACH_BYTES * a;
            PutAt<uint32_t>(&chunk, at + 16, attachments[a].transform);
            PutAt<uint32_t>(&chunk, at + 20, attachments[a].track);
        }
        PutStream(fileId, MDL_STREAM_EXPANDED, Container({{MDL_CHUNK_X_SKELETON, chunk}}));
        return Coded(fileId);
    }
    std::u16string Part(uint32_t fileId, const XPart& part, const std::vector<std::u16string>& textures = {u"a.dds"}) {
        PutStream(fileId, MDL_STREAM_EXPANDED, PartContainer(part, textures));
        return Coded(fileId);
    }
    // Apart from Part, because one test writes the same bytes to ordinary files in folders instead
    // of the archive.
    static Bytes PartContainer(const XPart& part, const std::vector<std::u16string>& textures) {
        return Container({{MDL_CHUNK_X_TEXTURES, NameList(textures)}, {MDL_CHUNK_X_GEOMETRY, part.Chunk()}});
    }
    // Follows the order a caller has to use: the skeleton creates the model, and the part list is
    // then combined on it. Flags and blit textures belong to the first step.
    HModel Composite(const std::u16string& skeleton, const std::vector<std::u16string>& parts,
                     std::vector<uint32_t>* results = nullptr, uint32_t flags = 0, const HGrTexture* blit = nullptr) {
        HModel model = Keep(ModelCreateSkeleton(skeleton.c_str(), {0, 0, 0}, flags, blit));
        Set(model, parts, results);
        return model;
    }
    static void Set(HModel model, const std::vector<std::u16string>& parts, std::vector<uint32_t>* results = nullptr) {
        std::vector<const char16_t*> names;
        for (const auto& p : parts)
            names.push_back(p.c_str());
        // The filler is neither 0 nor 0x100, so a result that was never written fails the
        // comparison instead of passing for a refusal.
        std::vector<uint32_t> out(parts.size(), 0xDEADu);
        ModelSetGeometryFiles(model, uint32_t(names.size()), names.data(), out.data());
        if (results)
            *results = out;
    }
    // Error lines other than those of textures the test files do not ship.
    std::vector<std::string> Errors() {
        // Taking the lines also empties the log, so a second call sees just what was logged in
        // between.
        std::vector<std::string> out;
        for (std::string& line : m_log.Take(LOG_TYPE_ERROR))
            if (line.rfind("Texture '", 0) != 0)
                out.push_back(std::move(line));
        return out;
    }
    static const CMdlGeometry* Geom(HModel model) { return Obj(model)->m_geom; }
    // The combined vertex of a geoset's index.
    static const uint8_t* VertexAt(const MdlGeoset& g, uint32_t index) {
        return g.vertices + size_t{GrFvfGetVertexSize(g.grFvf)} * index;
    }
    static std::array<float, 3> Position(const uint8_t* v) {
        std::array<float, 3> p;
        // Copied with memcpy, since a vertex is raw bytes and need not be aligned for floats.
        std::memcpy(p.data(), v, 12);
        return p;
    }
    // The matrix numbers of the geoset, all groups in one flat list. A group's own share starts
    // after the sizes of the groups before it.
    static std::vector<uint32_t> Matrices(const MdlGeoset& g) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < g.transformCount; ++i)
            out.push_back(MdlLoad32(g.transforms + i));
        return out;
    }
    // The vertex bytes and index lists of every combined geoset, for comparing combinations.
    static Bytes Snapshot(HModel model) {
        // Joins everything a combination decides: vertices, indices, matrix numbers, node flags
        // and attachment points. No counts are written between them, which is enough for comparing
        // two combinations of the same input.
        Bytes out;
        for (const MdlGeoset& g : Geom(model)->m_geosets) {
            out.insert(out.end(), g.vertices, g.vertices + size_t{g.vertexCount} * GrFvfGetVertexSize(g.grFvf));
            const auto* idx = reinterpret_cast<const uint8_t*>(g.indices);
            out.insert(out.end(), idx, idx + 2 * size_t{g.indexCount});
            for (uint32_t m : Matrices(g))
                Put(&out, m);
        }
        const CMdlSkeleton* s = Obj(model)->m_skel;
        for (const MdlNodeAnim& n : s->m_nodes)
            Put(&out, n.flags);
        out.insert(out.end(), s->m_attachments, s->m_attachments + MDL_ATTACH_BYTES * s->m_attachCount);
        return out;
    }
};

// ---- Composites ----

TEST_F(ModelCompositeTest, ASkeletonAloneIsAPlaceholderWithAPrivateCopyOfTheSharedSkeleton) {
    const std::u16string skeleton = Skeleton(0x10, Bones({-1, 0}));
    HModel model = Keep(ModelCreateSkeleton(skeleton.c_str(), {0, 0, 0}, 0, nullptr));
    // Without parts the model is not valid, yet it has a renderer model that shows the skeleton's
    // cylinder.
    EXPECT_FALSE(ModelIsValid(model));
    ASSERT_NE(Obj(model)->m_grModel, nullptr);
    EXPECT_EQ(Gr(model)->m_submodel.size(), 1u);  // the cylinder
    const CMdlSkeleton* own = Obj(model)->m_skel;
    auto* shared = static_cast<CMdlSkeleton*>(ModelFileDataFind(MDL_KIND_SKELETON, skeleton.c_str()));
    ASSERT_NE(shared, nullptr);
    // The model works on its own skeleton object, since pruning changes the nodes and the shared
    // one may serve other models.
    EXPECT_NE(own, shared);
    EXPECT_EQ(own->m_parent, shared);
    EXPECT_EQ(shared->m_instanceCount, 1u);
    // The private copy has no file bytes. Its track pointers lead into the shared skeleton's data,
    // so the shared one must live as long as the copy, which m_parent and the instance count
    // provide for.
    EXPECT_TRUE(own->m_data.empty());
    EXPECT_EQ(own->m_nodeTracks[1].header, shared->m_nodeTracks[1].header);
    EXPECT_TRUE(Geom(model)->m_name.empty());
    EXPECT_TRUE(Obj(model)->m_flags & MODEL_FLAG_NO_IMPOSTOR);
}

TEST_F(ModelCompositeTest, CombiningTheSameListTwiceEqualsCombiningItOnce) {
    // Transforms 0, 1 and 2 form a chain used by the parts, and transform 3 is held by the
    // attachment point. Nothing can be pruned, which is why four nodes are expected at the end.
    const std::u16string skeleton = Skeleton(0x10, Bones({-1, 0, 1, -1}), {{5, 3}});
    XPart a, b;
    a.geosets = {Triangle(0, {2})};
    b.geosets = {Triangle(5, {1, 2})};
    const std::vector<std::u16string> parts{Part(0x20, a), Part(0x21, b)};
    std::vector<uint32_t> results;
    HModel model = Composite(skeleton, parts, &results);
    ASSERT_TRUE(ModelIsValid(model));
    EXPECT_EQ(results, (std::vector<uint32_t>{0x100, 0x100}));
    const Bytes once = Snapshot(model);
    auto* shared = static_cast<CMdlSkeleton*>(ModelFileDataFind(MDL_KIND_SKELETON, skeleton.c_str()));
    // Read before the second combination, to show that it neither prunes the shared skeleton nor
    // adds a reference to it.
    const uint32_t sharedNodes = uint32_t(shared->m_nodes.size()), sharedCount = shared->m_instanceCount;
    Set(model, parts, &results);
    EXPECT_TRUE(ModelIsValid(model));
    EXPECT_EQ(Snapshot(model), once);
    // The shared skeleton is never pruned and its references do not pile up.
    EXPECT_EQ(shared->m_nodes.size(), sharedNodes);
    EXPECT_EQ(shared->m_instanceCount, sharedCount);
    EXPECT_EQ(Obj(model)->m_skel->m_nodes.size(), 4u);
    EXPECT_EQ(Gr(model)->m_submodel.size(), 1u);
}

TEST_F(ModelCompositeTest, LinksStayAtAttachmentIdsThatSurviveAndGoWithThoseThatVanish) {
    // Flag 0x1 makes the combination leave out the skeleton's own attachment points.
    struct Case {
        uint32_t flags;
        bool linked;
    } cases[] = {{0, true}, {0x1, false}};
    const HGrTexture blit[6] = {};
    XPart part;
    part.geosets = {Triangle(0, {0})};
    const std::u16string skeleton = Skeleton(0x10, Bones({-1, 0}), {{7, 1}});
    const std::u16string name = Part(0x20, part);
    XGeometry childGeometry;
    childGeometry.geosets.resize(1);
    const std::u16string childFile = Expanded(0x30, childGeometry.Chunk(), XSkeleton{}.Chunk());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        HModel model = Keep(ModelCreateSkeleton(skeleton.c_str(), {0, 0, 0}, c.flags, blit));
        HModel child = Keep(ModelCreateAt(childFile.c_str(), {0, 0, 0}));
        ModelLink(model, 7, child, 0);
        // Counted after linking, so it includes the link's own reference. When the point vanishes
        // that one is released and the count falls by one.
        const uint32_t refs = Obj(child)->m_refCount.load();
        Set(model, {name});
        EXPECT_EQ((Obj(child)->m_flags & MODEL_FLAG_LINKED) != 0, c.linked);
        EXPECT_EQ(Obj(child)->m_refCount.load(), c.linked ? refs : refs - 1);
        EXPECT_EQ(Obj(model)->m_linkCount, c.linked ? 1u : 0u);
        if (c.linked) {
            ASSERT_EQ(Obj(model)->m_actionPoints.size(), 1u);
            // A surviving id must have the child again in the rebuilt list of action points; the
            // link count alone would not show where it hangs.
            ASSERT_NE(Obj(model)->m_actionPoints[0].children, nullptr);
            EXPECT_EQ(Obj(model)->m_actionPoints[0].children->at(0), Obj(child));
        } else {
            EXPECT_TRUE(Obj(model)->m_actionPoints.empty());
        }
    }
}

TEST_F(ModelCompositeTest, DeformersRestartWithTheirWeightsOnThePrunedTransforms) {
    XSkeleton bones = Bones({-1, -1, 1});
    bones.seqs = {{100}, {200}};
    bones.deformers = {{200, 0, {3}}};  // transform 2, 1-based
    const std::u16string skeleton = Skeleton(0x10, bones);
    XPart part;
    part.geosets = {Triangle(0, {2})};
    const std::u16string name = Part(0x20, part);
    HModel model = Keep(ModelCreateSkeleton(skeleton.c_str(), {0, 0, 0}, 0, nullptr));
    ModelStartDeformer(model, 200, 0.25f, 0);
    ASSERT_EQ(Obj(model)->m_deformers.size(), 1u);
    // The file stores transform 3 counted from 1, which is node 2 here. The rebuild has to
    // translate it once more.
    EXPECT_EQ(Obj(model)->m_deformers[0].node, 2u);
    Set(model, {name});
    // Transform 0 is dropped: transform 2 is now the second kept one.
    ASSERT_EQ(Obj(model)->m_deformers.size(), 1u);
    const ModelDeformer& d = Obj(model)->m_deformers[0];
    // The part skins transform 2, whose parent is 1. The kept transforms 1 and 2 become nodes 0
    // and 1, so the deformer moves from node 2 to node 1.
    EXPECT_EQ(d.node, 1u);
    EXPECT_FLOAT_EQ(d.weight, 0.25f);
    ASSERT_NE(d.player.sequence, nullptr);
    EXPECT_EQ(d.player.sequence->id, 200u);
    // The rebuild replaces the sequence list, so the pointer must lead into the new one. Comparing
    // the id alone would also pass for a pointer into old data.
    EXPECT_EQ(d.player.sequence, &Obj(model)->m_skel->m_sequences[1]);
    EXPECT_EQ(Obj(model)->m_curSequence, &Obj(model)->m_skel->m_sequences[0]);
}

TEST_F(ModelCompositeTest, ATranslucentRebuildUsesTheTranslucentSet) {
    XPart part;
    part.geosets = {Triangle(0)};
    const std::u16string skeleton = Skeleton(0x10, Bones({-1}));
    const std::u16string name = Part(0x20, part);
    HModel model = Composite(skeleton, {name});
    ModelPassOpacity(Obj(model), 100, false);
    ASSERT_NE(Obj(model)->m_alpha, 255u);
    // Cleared by hand, so that finding it set at the end proves the rebuild did it and not the
    // change of opacity.
    Obj(model)->m_flags &= ~MODEL_FLAG_COLOURS_DIRTY;
    Set(model, {name});
    ASSERT_TRUE(ModelIsValid(model));
    ASSERT_NE(Obj(model)->m_fadeMaterials, nullptr);
    // An opaque material here would draw the rebuilt model at full strength until the next change
    // of opacity.
    EXPECT_EQ(Gr(model)->m_submodel[0].material, IGrMaterialFromHandle(Obj(model)->m_fadeMaterials->mtls[0]));
    EXPECT_TRUE(Obj(model)->m_flags & MODEL_FLAG_COLOURS_DIRTY);
}

// ---- Combining ----

TEST_F(ModelCompositeTest, OneMaterialGivesOneGeosetPerVisTrack) {
    // In the last case the first part's geoset is on track 0 and the second's on track 1. They
    // could share a draw call by material, but must be shown and hidden apart, so they stay two
    // geosets.
    struct Case {
        const char* what;
        std::vector<std::vector<std::pair<uint32_t, uint32_t>>> visA, visB;
        size_t geosets;
    } cases[] = {
        {"no track", {}, {}, 1},
        {"the same track", {{{0, 0}}}, {{{0, 0}}}, 1},
        {"two tracks", {{{0, 0}}}, {{}, {{0, 0}}}, 2},
    };
    XSkeleton bones = Bones({-1});
    bones.vis = {{1, 1, {}}, {2, 1, {}}};
    const std::u16string skeleton = Skeleton(0x10, bones);
    uint32_t id = 0x20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XPart a, b;
        a.geosets = {Triangle(0)};
        b.geosets = {Triangle(3)};
        a.vis = c.visA;
        b.vis = c.visB;
        HModel model = Composite(skeleton, {Part(id, a), Part(id + 1, b)});
        // New file ids for each case, so that no case meets part data loaded by an earlier one.
        id += 2;
        EXPECT_EQ(Geom(model)->m_geosets.size(), c.geosets);
        EXPECT_EQ(Geom(model)->m_shaderMtls.size(), c.geosets);
        EXPECT_EQ(Geom(model)->m_textureNames, std::vector<std::u16string>{u"a.dds"});
        // Each track lists its geoset.
        ASSERT_EQ(Geom(model)->m_section100.size(), 2u);
        // The first word of a track is its number of entries. Added up, they give each geoset once
        // when the parts use tracks, and nothing when they do not.
        uint32_t listed = 0;
        for (const uint8_t* r : Geom(model)->m_section100)
            listed += MdlLoad32(r);
        EXPECT_EQ(listed, c.visA.empty() ? 0u : c.geosets);
    }
}

TEST_F(ModelCompositeTest, RelativeTextureNamesAreMergedPerFolder) {
    struct Case {
        const char* what;
        std::u16string folderA, folderB;
        size_t names;
    } cases[] = {{"one folder", u"one", u"one", 1}, {"two folders", u"one", u"two", 2}};
    const std::u16string skeleton = Skeleton(0x10, Bones({-1}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XPart a, b;
        a.geosets = {Triangle(0)};
        b.geosets = {Triangle(3)};
        std::vector<std::u16string> parts;
        // The parts are real files in folders, because a relative texture name is completed with
        // the folder of the part that uses it. Both parts call their texture skin.dds.
        for (const auto& [folder, part, file] : {std::tuple{c.folderA, a, u"a.mdl"}, std::tuple{c.folderB, b, u"b.mdl"}}) {
            const std::string sysDir = m_temp.SysSub(std::string(folder.begin(), folder.end()));
            std::filesystem::create_directories(sysDir);
            const Bytes bytes = PartContainer(part, {u"skin.dds"});
            const std::u16string fileName(file);
            std::ofstream(sysDir + "/" + std::string(fileName.begin(), fileName.end()), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            parts.push_back(m_temp.Sub((folder + u"/" + fileName).c_str()));
        }
        HModel model = Composite(skeleton, parts);
        const auto& names = Geom(model)->m_textureNames;
        // With one folder both parts end up at one name and one geoset, and names[0] and
        // names.back() are the same entry. With two folders the names differ, and so do the
        // materials.
        ASSERT_EQ(names.size(), c.names);
        EXPECT_EQ(names[0], m_temp.Sub((c.folderA + u"\\skin.dds").c_str()));
        EXPECT_EQ(names.back(), m_temp.Sub((c.folderB + u"\\skin.dds").c_str()));
        EXPECT_EQ(Geom(model)->m_geosets.size(), c.names);
    }
}

TEST_F(ModelCompositeTest, APartWhoseTexturesWouldPassTheLastTextureNumberIsLeftOut) {
    // A path word keeps seven bits of texture number: 128 names at most. 100 + 28 fill them;
    // a part of 40 more in between is left out rather than wrapping its numbers.
    const std::u16string skeleton = Skeleton(0x10, Bones({-1}));
    // Makes a part with one material, one texture and one triangle per number, so that nothing
    // merges inside it. The prefix tells the parts' names apart.
    auto part = [&](uint32_t fileId, char16_t prefix, uint32_t count) {
        XPart p;
        std::vector<std::u16string> names;
        p.materials.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            p.materials[i].layers[0].path = uint8_t(i);
            p.geosets.push_back(Triangle(float(i), {0}, uint16_t(i)));
            // Appended piece by piece: gcc 12 at -O3 takes the joins of temporaries for an
            // overlapping copy (-Wrestrict, a false positive).
            const std::string digits = std::to_string(i);
            std::u16string name(1, prefix);
            name.append(digits.begin(), digits.end());
            name += u".dds";
            names.push_back(name);
        }
        return Part(fileId, p, names);
    };
    const std::u16string a = part(0x20, u'a', 100), b = part(0x21, u'b', 40), c = part(0x22, u'c', 28);
    m_log.TakeAll();
    std::vector<uint32_t> results;
    HModel model = Composite(skeleton, {a, b, c}, &results);
    // The first part fills numbers 0 to 99. The second would reach 140 names and is refused as a
    // whole, leaving the table as it was, so the third still fits exactly with 28.
    EXPECT_EQ(Errors(), std::vector<std::string>{"Model: part '0x000021' left out of the combination (too many "
                                                 "texture names)"});
    EXPECT_EQ(results, (std::vector<uint32_t>{0x100, 0, 0x100}));
    const CMdlGeometry* g = Geom(model);
    ASSERT_EQ(g->m_textureNames.size(), 128u);
    ASSERT_EQ(g->m_layers.size(), 128u);
    for (const MdlLayer& l : g->m_layers) {
        // The low seven bits are the texture number. No layer may point at one of the refused
        // part's names.
        const std::u16string& name = g->m_textureNames[l.path & 0x7F];
        EXPECT_TRUE(name[0] == u'a' || name[0] == u'c');
    }
    // Number 127 is the third part's last texture, 100 + 27.
    EXPECT_EQ(g->m_textureNames[127], u"c27.dds");
    // Masked with all eight bits, to show that the largest number has not spilled into bit 7.
    EXPECT_EQ(g->m_layers.back().path & 0xFF, 127u);
}

TEST_F(ModelCompositeTest, APartOfAnotherSkeletonGivesZeroSilently) {
    const std::u16string skeleton = Skeleton(0x10, Bones({-1}));
    XPart good, other;
    good.geosets = {Triangle(0)};
    other.geosets = {Triangle(3)};
    // Another signature marks the part as made for a different skeleton. That is passed over
    // without a log line, unlike the damaged parts further down.
    other.modelSignature = 0x99;
    m_log.TakeAll();
    std::vector<uint32_t> results;
    HModel model = Composite(skeleton, {Part(0x20, other), Part(0x21, good)}, &results);
    EXPECT_EQ(results, (std::vector<uint32_t>{0, 0x100}));
    EXPECT_TRUE(Errors().empty());
    ASSERT_EQ(Geom(model)->m_geosets.size(), 1u);
    EXPECT_EQ(Geom(model)->m_geosets[0].vertexCount, 3u);
    // x = 0 identifies the accepted part's triangle; the other one starts at x = 3.
    EXPECT_EQ(Position(VertexAt(Geom(model)->m_geosets[0], 0))[0], 0.0f);
}

TEST_F(ModelCompositeTest, AnEmptyBlitSlotDropsItsGeometryWhenTheModelAsks) {
    const std::u16string skeleton = Skeleton(0x10, Bones({-1}), {{9, 0}});
    XPart part;
    part.materials = {XPart::Material{0, {XPart::Layer{0x5, 1, 0, 1}}},   // blit slot 0
                      XPart::Material{0, {XPart::Layer{0x5, 1, 0, 3}}}};  // blit slot 2
    part.geosets = {Triangle(0, {0}, 0), Triangle(3, {0}, 1)};
    const std::u16string name = Part(0x20, part);
    // Slot 0 is the single slot with a texture. The second material uses slot 2, which stays
    // empty.
    HGrTexture blit[6] = {};
    blit[0] = GrTextureCreateSolid(0xFF00FF00u);
    // With flags 0 both triangles and the skeleton's attachment point stay. With 0x1 the triangle
    // on the empty slot goes, and so does the point.
    struct Case {
        uint32_t flags;
        size_t geosets, attachments;
    } cases[] = {{0, 2, 1}, {0x1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        HModel model = Composite(skeleton, {name}, nullptr, c.flags, blit);
        EXPECT_EQ(Geom(model)->m_geosets.size(), c.geosets);
        EXPECT_EQ(Obj(model)->m_skel->m_attachCount, c.attachments);
        EXPECT_EQ(Position(VertexAt(Geom(model)->m_geosets[0], 0))[0], 0.0f);
    }
    // The test holds its own handle to the texture and gives it back after the last model has been
    // built.
    HandleClose(blit[0]);
}

TEST_F(ModelCompositeTest, MoreThan256GroupsLogOnceAndCombine) {
    std::vector<int32_t> roots(257, -1);
    const std::u16string skeleton = Skeleton(0x10, Bones(roots));
    XPart part;
    XPart::Geoset g;
    // Vertex i belongs to group i, which uses transform i. A new geoset already has one group, so
    // the list grows to 258.
    for (uint32_t i = 0; i < 257; ++i) {
        g.verts.push_back({{float(i), 0, 0}, i, {0, 0, 1}, {0, 0}});
        g.groups.push_back({i});
    }
    // Without this, the leftover first group would shift every vertex to the transform before its
    // own.
    g.groups.erase(g.groups.begin());  // the default group
    g.indices = {0, 1, 2};
    part.geosets = {g};
    m_log.TakeAll();
    HModel model = Composite(skeleton, {Part(0x20, part)});
    EXPECT_EQ(Errors(), std::vector<std::string>{"Too many groups for '0x000010'"});
    ASSERT_EQ(Geom(model)->m_geosets.size(), 1u);
    // The message is a warning, not a refusal: all 257 groups are kept and the model is valid.
    EXPECT_EQ(Geom(model)->m_geosets[0].groupCount, 257u);
    EXPECT_TRUE(ModelIsValid(model));
}

TEST_F(ModelCompositeTest, EqualIndexCountsOnThreeLevelsGiveOneGeosetAndTwoDuplicates) {
    const std::u16string skeleton = Skeleton(0x10, Bones({-1}));
    XPart part;
    part.geosets = {Triangle(0)};
    HModel model = Composite(skeleton, {Part(0x20, part)});
    const auto& handles = Geom(model)->m_grGeosets;
    ASSERT_EQ(handles.size(), 3u);
    // The three levels have handles of their own, so each can be closed separately, but behind
    // them is one geoset object, because equal index counts mean equal triangles.
    EXPECT_NE(handles[0], handles[1]);
    EXPECT_EQ(IGrGeosetFromHandle(handles[0]), IGrGeosetFromHandle(handles[1]));
    EXPECT_EQ(IGrGeosetFromHandle(handles[0]), IGrGeosetFromHandle(handles[2]));
}

// ---- Seams ----

// Two parts meeting at a seam vertex with keys (5, 6); b's copy of it sits elsewhere.
struct SeamPair {
    XPart a, b;
    SeamPair(uint16_t materialB, std::vector<uint32_t> groupA, std::vector<uint32_t> groupB) {
        // Both parts have the same two materials, which differ in the layer operation. materialB
        // chooses whether the second triangle falls into the first one's set or into another.
        a.materials = b.materials = {XPart::Material{}, XPart::Material{0, {XPart::Layer{0x5, 2, 0, 0}}}};
        a.geosets = {Triangle(0, std::move(groupA))};
        b.geosets = {Triangle(10, std::move(groupB), materialB)};
        // Vertex 1 of the first part and vertex 0 of the second carry the keys 5 and 6. They lie
        // at x = 1 and x = 10, so the position shows whose copy was used.
        a.geosets[0].seams = {{{1, 5, 6}}};
        b.geosets[0].seams = {{{0, 5, 6}}};
        // Leaves the two copies equal in texture coordinates and normal, so they differ in
        // position and group alone.
        b.geosets[0].verts[0].uv = a.geosets[0].verts[1].uv;
    }
};

TEST_F(ModelCompositeTest, EqualSeamKeysInOneSetWeldIntoOneVertex) {
    const std::u16string skeleton = Skeleton(0x10, Bones({-1, -1}));
    SeamPair pair(0, {0}, {1});
    HModel model = Composite(skeleton, {Part(0x20, pair.a), Part(0x21, pair.b)});
    ASSERT_EQ(Geom(model)->m_geosets.size(), 1u);
    const MdlGeoset& g = Geom(model)->m_geosets[0];
    // Two triangles have six vertices, and the welded seam saves one.
    EXPECT_EQ(g.vertexCount, 5u);
    // a's vertex 1 and b's vertex 0 are the same combined vertex, at a's position.
    const uint16_t fromA = MdlLoad16(g.indices + 1), fromB = MdlLoad16(g.indices + 3);
    EXPECT_EQ(fromA, fromB);
    EXPECT_EQ(Position(VertexAt(g, fromA)), (std::array<float, 3>{1, 0, 0}));
    // It blends both transforms: its group is the collected one.
    const uint32_t group = MdlLoad32(VertexAt(g, fromA) + 12);
    // Adds up the sizes of the earlier groups to find where this group's matrices start in the
    // flat list.
    uint32_t at = 0;
    for (uint32_t e = 0; e < group; ++e)
        at += MdlLoad32(g.groupTransforms + e);
    // Two transforms, one from each part, even though each part's own group had just one.
    ASSERT_EQ(MdlLoad32(g.groupTransforms + group), 2u);
    EXPECT_EQ(Matrices(g)[at], 0u);
    EXPECT_EQ(Matrices(g)[at + 1], 1u);
}

TEST_F(ModelCompositeTest, EqualSeamKeysInTwoSetsStayTwoVerticesAtTheFirstPosition) {
    const std::u16string skeleton = Skeleton(0x10, Bones({-1, -1}));
    SeamPair pair(1, {0}, {1});
    HModel model = Composite(skeleton, {Part(0x20, pair.a), Part(0x21, pair.b)});
    ASSERT_EQ(Geom(model)->m_geosets.size(), 2u);
    for (uint32_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const MdlGeoset& g = Geom(model)->m_geosets[s];
        // Vertices cannot be shared between two material sets, so nothing is saved here and each
        // set keeps three.
        EXPECT_EQ(g.vertexCount, 3u);
        // The seam vertex is corner 1 in the first part's set and corner 0 in the second's.
        const uint16_t seam = MdlLoad16(g.indices + (s == 0 ? 1 : 0));
        // The second part's copy has moved from x = 10 to the first part's position, so no gap
        // opens between the sets.
        EXPECT_EQ(Position(VertexAt(g, seam)), (std::array<float, 3>{1, 0, 0}));
        const uint32_t group = MdlLoad32(VertexAt(g, seam) + 12);
        EXPECT_EQ(MdlLoad32(g.groupTransforms + group), 2u);
    }
}

TEST_F(ModelCompositeTest, FiveSeamTransformsLogOnceAndBlendFour) {
    const std::u16string skeleton = Skeleton(0x10, Bones({-1, -1, -1, -1, -1}));
    // The groups share transform 2, so together they have five different ones, and a vertex can
    // blend four.
    SeamPair pair(0, {0, 1, 2}, {2, 3, 4});
    // Every transform skins something else, so all five are in use.
    pair.a.geosets.push_back(Triangle(20, {3, 4}));
    m_log.TakeAll();
    HModel model = Composite(skeleton, {Part(0x20, pair.a), Part(0x21, pair.b)});
    EXPECT_EQ(Errors(), std::vector<std::string>{"too many seam groups for combine"});
    const MdlGeoset& g = Geom(model)->m_geosets[0];
    const uint16_t seam = MdlLoad16(g.indices + 1);
    const uint32_t group = MdlLoad32(VertexAt(g, seam) + 12);
    uint32_t at = 0;
    for (uint32_t e = 0; e < group; ++e)
        at += MdlLoad32(g.groupTransforms + e);
    ASSERT_EQ(MdlLoad32(g.groupTransforms + group), 4u);
    const std::vector<uint32_t> matrices = Matrices(g);
    // The first four in order of collection stay, and transform 4 is the one dropped.
    EXPECT_EQ(std::vector<uint32_t>(matrices.begin() + at, matrices.begin() + at + 4),
              (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST_F(ModelCompositeTest, AGeosetWithoutSeamsIsCopiedInRunsOfEqualGroups) {
    const std::u16string skeleton = Skeleton(0x10, Bones({-1, -1}));
    XPart part;
    XPart::Geoset g;
    // Group 0 appears in two separate runs, which the combination has to bring together.
    const uint32_t groups[] = {0, 0, 1, 1, 0};
    for (uint32_t v = 0; v < 5; ++v)
        g.verts.push_back({{float(v), 0, 0}, groups[v], {0, 0, 1}, {0, 0}});
    g.groups = {{0}, {1}};
    g.indices = {0, 1, 2, 2, 3, 4};
    part.geosets = {g};
    HModel model = Composite(skeleton, {Part(0x20, part)});
    const MdlGeoset& out = Geom(model)->m_geosets[0];
    // Group 0's runs (0-1, 4) come first, then group 1's run (2-3).
    const float expected[] = {0, 1, 4, 2, 3};
    for (uint32_t v = 0; v < 5; ++v)
        EXPECT_EQ(Position(VertexAt(out, v))[0], expected[v]) << v;
    // The last index named vertex 4, which now lies at place 2. Indices must follow their vertices
    // when the runs are moved.
    EXPECT_EQ(MdlLoad16(out.indices + 5), 2u);
    EXPECT_EQ(MdlLoad32(VertexAt(out, 2) + 12), 0u);
    EXPECT_EQ(MdlLoad32(VertexAt(out, 3) + 12), 1u);
}

// ---- Pruning ----

TEST_F(ModelCompositeTest, PruningKeepsTheSkinningTransformAndItsAncestors) {
    // Transform 7's chain is 7 -> 3 -> 0; the rest hang elsewhere.
    const std::u16string skeleton = Skeleton(0x10, Bones({-1, 0, 1, 0, 3, 3, 5, 3, 7, -1}));
    XPart part;
    // One skinned transform decides what stays: 7 and its ancestors 3 and 0, three nodes out of
    // ten.
    part.geosets = {Triangle(0, {7})};
    HModel model = Composite(skeleton, {Part(0x20, part)});
    const CMdlSkeleton* s = Obj(model)->m_skel;
    ASSERT_EQ(s->m_nodes.size(), 3u);
    ASSERT_EQ(s->m_nodeTracks.size(), 3u);
    // 0x10000000 marks a node without a matrix, kept because something below it needs it. The last
    // node skins and has no such mark. The low byte is how many levels to leave before the node is
    // entered.
    const uint32_t flags[] = {0x10000000, 0x10000000, 0};  // pop counts 0, 0, 0
    for (uint32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(s->m_nodes[n].flags, flags[n]) << n;
        // The flags also stand in the track header, and the two copies must agree after pruning.
        EXPECT_EQ(MdlLoad32(s->m_nodeTracks[n].header + 12), flags[n]) << n;
    }
    EXPECT_EQ(s->m_popCount & 0xFF, 3u);
    // Matrix numbers count just the nodes that have a matrix. Old transform 7 is now node 2 but
    // matrix 0.
    EXPECT_EQ(Matrices(Geom(model)->m_geosets[0]), std::vector<uint32_t>{0});
}

TEST_F(ModelCompositeTest, AnAttachmentPointKeepsItsTransformWithoutAMatrix) {
    const std::u16string skeleton = Skeleton(0x10, Bones({-1, 0, 0, 2}), {{4, 3}});
    XPart part;
    part.geosets = {Triangle(0, {1})};
    HModel model = Composite(skeleton, {Part(0x20, part)});
    const CMdlSkeleton* s = Obj(model)->m_skel;
    // 0 (ancestor), 1 (skins), 2 (ancestor), 3 (attachment point, one of them): pops 0, 0, 1, 0.
    const uint32_t flags[] = {0x10000000, 0, 0x10000000 | 1, 0x10000000 | 0x100};
    ASSERT_EQ(s->m_nodes.size(), 4u);
    for (uint32_t n = 0; n < 4; ++n)
        EXPECT_EQ(s->m_nodes[n].flags, flags[n]) << n;
    ASSERT_EQ(s->m_attachCount, 1u);
    EXPECT_EQ(MdlLoad32(s->m_attachments + 16), 3u);
}

TEST_F(ModelCompositeTest, EmittersMapToTheirSortedAttachmentPoints) {
    const std::vector<int32_t> roots(10, -1);
    const std::u16string skeleton = Skeleton(0x10, Bones(roots));
    XPart part;
    part.geosets = {Triangle(0, {0})};
    // The emitters are given with transform 9 first, so the order of the result shows that they
    // were sorted.
    part.clouds = {{0xFFFFFFFFu, 0, {9, 2}}};
    HModel model = Composite(skeleton, {Part(0x20, part)});
    const CMdlSkeleton* s = Obj(model)->m_skel;
    ASSERT_EQ(s->m_attachCount, 2u);
    // The points come in the order of their transforms. The record keeps the number from the
    // source skeleton, 2 and 9, not the place among the kept nodes.
    EXPECT_EQ(MdlLoad32(s->m_attachments + 16), 2u);
    EXPECT_EQ(MdlLoad32(s->m_attachments + 24 + 16), 9u);
    const CMdlGeometry* g = Geom(model);
    ASSERT_EQ(g->m_emitterCount, 2u);
    // Sorted by attachment point: the second emitter (transform 2) comes first.
    EXPECT_EQ(MdlLoad32(g->m_emitters + 16), 0u);
    // The point takes its position from the emitter it was made for, so both must have the same x,
    // here 2.
    EXPECT_EQ(MdlLoad32(g->m_emitters + 4), MdlLoad32(s->m_attachments + 4));
    EXPECT_EQ(MdlLoad32(g->m_emitters + MDL_EMITTER_BYTES + 16), 1u);
    EXPECT_EQ(g->m_emitterRank, (std::vector<uint8_t>{0, 1}));
}

TEST_F(ModelCompositeTest, CloudObstaclesTravelWithTheFirstCloudOfTheirPart) {
    const std::u16string skeleton = Skeleton(0x10, Bones({-1}));
    XPart a, b, c;
    a.geosets = {Triangle(0)};
    a.clouds = {{0xFFFFFFFFu, 0, {0}}};
    // A type the combination does not know becomes 0, while the obstacle's plane and drag are
    // still taken over.
    a.obstacles = {{{0, 0, -1, 5, 0.5f}, 1}, {{1, 0, 0, 7, 0.25f}, 7}};  // type 7 reads as 0
    b.geosets = {Triangle(3)};
    b.clouds = {{0xFFFFFFFFu, 0, {0}}, {0xFFFFFFFFu, 0, {0}}};
    b.obstacles = {{{0, 1, 0, 9, 1.0f}, 3}};
    c.geosets = {Triangle(6)};
    c.modelSignature = 0x99;  // not taken, and neither are its obstacles
    c.clouds = {{0xFFFFFFFFu, 0, {0}}};
    c.obstacles = {{{0, 0, 1, 2, 0.0f}, 2}};
    HModel model = Composite(skeleton, {Part(0x20, a), Part(0x21, b), Part(0x22, c)});
    const CMdlGeometry* g = Geom(model);
    ASSERT_EQ(g->m_cloudCount, 3u);
    // Two obstacles from the first part and one from the second. The second part has two clouds,
    // but its obstacle must not appear twice.
    ASSERT_EQ(g->m_cloudParamCount, 3u);
    const float planes[3][5] = {{0, 0, -1, 5, 0.5f}, {1, 0, 0, 7, 0.25f}, {0, 1, 0, 9, 1.0f}};
    const uint32_t types[3] = {1, 0, 3};
    for (uint32_t o = 0; o < 3; ++o) {
        float plane[5];
        std::memcpy(plane, g->m_cloudParams + MDL_CLOUD_PARAM_BYTES * o, sizeof(plane));
        for (uint32_t k = 0; k < 5; ++k)
            EXPECT_EQ(plane[k], planes[o][k]) << o << " " << k;
        EXPECT_EQ(MdlLoad32(g->m_cloudParamValues + o), types[o]) << o;
    }
}

TEST_F(ModelCompositeTest, AttachmentVisEntriesNameTheMergedPoint) {
    XSkeleton bones = Bones({-1, -1, -1, -1});
    bones.vis = {{1, 1, {}}};
    // The point has id 4, sits on transform 3 and belongs to the first vis track.
    const std::u16string skeleton = Skeleton(0x10, bones, {{4, 3, 1}});
    XPart part;
    part.geosets = {Triangle(0, {0})};
    part.clouds = {{0xFFFFFFFFu, 0, {1}}};  // its attachment point sorts before the skeleton's
    HModel model = Composite(skeleton, {Part(0x20, part)});
    const CMdlSkeleton* s = Obj(model)->m_skel;
    ASSERT_EQ(s->m_attachCount, 2u);
    // The cloud's point on transform 1 sorts first and pushes the skeleton's own point from place
    // 0 to place 1.
    EXPECT_EQ(MdlLoad32(s->m_attachments + MDL_ATTACH_BYTES), 4u);
    ASSERT_EQ(Geom(model)->m_section100.size(), 1u);
    const uint8_t* track = Geom(model)->m_section100[0];
    ASSERT_EQ(MdlLoad32(track), 1u);
    EXPECT_EQ(MdlLoad32(track + 4), 3u);
    // The entry must hold the new place 1. With 0 the track would hide the cloud's point instead.
    EXPECT_EQ(MdlLoad32(track + 8), 1u);
}

TEST_F(ModelCompositeTest, ASkeletonThatCannotBePrunedLeavesThePlaceholder) {
    // Transform 4's parent 2 is no longer on the matrix stack when 4 is walked.
    const std::vector<Attach> crowded(31, Attach{1, 1});
    // In the first case the walk goes 0, 1, 2 and then to transform 3, a root, which empties the
    // stack. Transform 4 wants 2 as its parent and cannot get it back. In the second, 31 points
    // are too many.
    struct Case {
        const char* why;
        XSkeleton bones;
        std::vector<Attach> attachments;
    } cases[] = {
        {"transform order", Bones({-1, 0, 0, -1, 2}), {}},
        {"too many attachment points", Bones({-1, -1}), crowded},
    };
    XPart part;
    part.geosets = {Triangle(0, {0})};
    const std::u16string name = Part(0x20, part);
    uint32_t id = 0x10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The id is stepped on after use, so the expected text below names id - 1.
        const std::u16string skeleton = Skeleton(id++, c.bones, c.attachments);
        m_log.TakeAll();
        std::vector<uint32_t> results;
        HModel model = Composite(skeleton, {name}, &results);
        char expected[128];
        std::snprintf(expected, sizeof(expected), "Model: skeleton '0x%06x' cannot be combined (%s)", id - 1, c.why);
        EXPECT_EQ(Errors(), std::vector<std::string>{expected});
        // The part itself is good. Its 0 comes from the skeleton, since without a pruned skeleton
        // no part can be taken.
        EXPECT_EQ(results, std::vector<uint32_t>{0});
        // The model is back to what it was before any part list: no geosets and not valid.
        EXPECT_FALSE(ModelIsValid(model));
        EXPECT_TRUE(Geom(model)->m_geosets.empty());
    }
}

TEST_F(ModelCompositeTest, AMaterialTheRendererCannotDrawIsRefusedByTheLoader) {
    // These parts never reach the combination. Loading the file fails, so the log line is the
    // loader's and names the file, not the reason for leaving out a part.
    struct Case {
        const char* what;
        XPart::Material material;
    } cases[] = {
        {"coordinate set 1 without set 0", {0, {XPart::Layer{0x5, 1, 0, 0, 1}}}},
        {"an unknown program", {0, {XPart::Layer{}}, 3}},
        {"sixteen layers", {0, std::vector<XPart::Layer>(16), 0}},
    };
    const std::u16string skeleton = Skeleton(0x10, Bones({-1}));
    uint32_t id = 0x20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XPart part;
        part.materials = {c.material};
        part.geosets = {Triangle(0)};
        const std::u16string name = Part(id++, part);
        m_log.TakeAll();
        std::vector<uint32_t> results;
        HModel model = Composite(skeleton, {name}, &results);
        char expected[64];
        std::snprintf(expected, sizeof(expected), "Model: load failed on '0x%06x' (11)", id - 1);
        EXPECT_EQ(Errors(), std::vector<std::string>{expected});
        // The refused part was the only one, so the composite has nothing to draw and stays
        // invalid.
        EXPECT_EQ(results, std::vector<uint32_t>{0});
        EXPECT_FALSE(ModelIsValid(model));
    }
}

// ---- Refused parts ----

TEST_F(ModelCompositeTest, APartThatCannotBeCombinedIsLeftOutWithOneLine) {
    const std::u16string skeleton = Skeleton(0x10, Bones({-1, -1}));
    // Starts from a good part with one triangle at x = 5 and lets each case spoil one thing, so
    // the reason in the log can come from nothing else.
    auto part = [](auto change) {
        XPart p;
        p.geosets = {Triangle(5)};
        change(p);
        return p;
    };
    // 31 emitters on transform 1 need 31 attachment points, more than a combination takes.
    XPart crowded = part([](XPart& p) { p.clouds = {{0xFFFFFFFFu, 0, std::vector<uint32_t>(31, 1)}}; });
    // The skeleton has transforms 0 and 1, so a group on transform 2 is out of range. The vis
    // index 1 is too high for a part with one geoset. A group of five exceeds the four transforms
    // a vertex can blend. One vertex format lacks normals and the other adds tangents. The seams
    // name vertex 2 before vertex 1.
    struct Case {
        const char* why;
        XPart part;
    } cases[] = {
        {"lights", part([](XPart& p) { p.lights = 1; })},
        {"lightning or streaks", part([](XPart& p) { p.lightnings = 1; })},
        {"lightning or streaks", part([](XPart& p) { p.streaks = 2; })},
        {"unsupported visobject", part([](XPart& p) { p.vis = {{{1, 0}}}; })},
        {"unknown visobject", part([](XPart& p) { p.vis = {{{7, 0}}}; })},
        {"vis index out of range", part([](XPart& p) { p.vis = {{{0, 1}}}; })},
        {"vertex format", part([](XPart& p) { p.geosets[0].fvf = MDL_FVF_POSITION | MDL_FVF_GROUP | MDL_FVF_TEXCOORD0; })},
        {"vertex format", part([](XPart& p) { p.geosets[0].fvf = kFvf | MDL_FVF_TANGENT; })},
        {"transform out of range", part([](XPart& p) { p.geosets[0].groups = {{2}}; })},
        {"too many transforms in a group", part([](XPart& p) { p.geosets[0].groups = {{0, 1, 0, 1, 0}}; })},
        {"seam out of order", part([](XPart& p) { p.geosets[0].seams = {{{2, 1, 1}}, {{1, 1, 1}}}; })},
        {"too many attachment points", crowded},
    };
    XPart good;
    good.geosets = {Triangle(0)};
    const std::u16string goodName = Part(0x20, good);
    uint32_t id = 0x30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::u16string name = Part(id++, c.part);
        m_log.TakeAll();
        std::vector<uint32_t> results;
        // The good part comes first, so each case also shows that a refusal leaves earlier parts
        // in place.
        HModel model = Composite(skeleton, {goodName, name}, &results);
        const auto errors = Errors();
        char expected[128];
        std::snprintf(expected, sizeof(expected), "Model: part '0x%06x' left out of the combination (%s)", id - 1,
                      c.why);
        // One line for each refused part, even where several of its records are at fault.
        EXPECT_EQ(errors, std::vector<std::string>{expected});
        EXPECT_EQ(results, (std::vector<uint32_t>{0x100, 0}));
        EXPECT_TRUE(ModelIsValid(model));
        ASSERT_EQ(Geom(model)->m_geosets.size(), 1u);
        // Three vertices are the good part's triangle alone: nothing of the refused part was
        // copied before it was found unfit.
        EXPECT_EQ(Geom(model)->m_geosets[0].vertexCount, 3u);
    }
}

}  // namespace

}  // namespace ModelCompositeTest_cpp
