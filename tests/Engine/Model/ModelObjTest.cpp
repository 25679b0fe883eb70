// Models from files: shared file records and their unused list, load codes and load rules,
// links between models, and the build into renderer objects, over a temporary archive with
// writer-made files expanded by the download's expansion, or expanded containers written
// straight into stream 2, and the recording renderer back end.
#include "Engine/Model/ModelObj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelBloat.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "ModelWriter/ModelWriter.h"
#include "Engine/Model/ModelFixture.h"
#include "Support/FilesIdle.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"
#include "fakes/FakeGrBackEnd.h"

namespace ModelObjTest_cpp {

namespace {

using namespace ModelTest;

// One triangle whose parallel arrays have to agree: three positions, normals and texture
// coordinates, one vertex group covering all three vertices (groupSizes adds up to 3), and one
// transform index for that group (groupTransforms adds up to the length of transforms). Change one
// array and the matching one must follow.
ModelWriterGeoset Triangle() {
    ModelWriterGeoset g;
    g.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    g.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    g.texCoords = {{{0, 0}, {1, 0}, {0, 1}}};
    g.indices = {0, 1, 2};
    g.groupSizes = {3};
    g.groupTransforms = {1};
    g.transforms = {0};
    return g;
}

// Builds the bytes of a stored model, which the tests pass to Received rather than to Expanded.
// The default is one sequence, because a model without sequences becomes the placeholder and
// ModelIsValid fails. The sequences are numbered from 100 upward, so two sequences give 100 and
// 101.
Bytes StoredModel(uint32_t sequences = 1, std::vector<std::u16string> anims = {}) {
    ModelWriterGeometry geometry;
    geometry.materials = {ModelWriterMaterial{0, 0, 0, 0, {ModelWriterLayer{}}}};
    geometry.geosets = {Triangle()};
    ModelWriterSkeleton skeleton;
    skeleton.cylinders = {{}};
    skeleton.nodeTracks.resize(1);
    for (uint32_t s = 0; s < sequences; ++s)
        skeleton.sequences.push_back({100 + s});
    CModelWriter writer;
    writer.Geometry(geometry).Skeleton(skeleton);
    // The animation names chunk is written just when names are given, so by default the file names
    // no animation file.
    if (!anims.empty())
        writer.Names(MDL_CHUNK_ANIM_FILES, anims);
    return writer.Bytes();
}

// ---- Records ----

TEST_F(ModelObjTest, ModelsOfOneFileShareTheirRecordsAndTheUnusedListKeepsThemASecond) {
    const std::u16string name = Received(0x100, StoredModel());
    // The second Create finds the records the first one loaded. Geometry and skeleton are counted
    // apart, and each count rises to 2.
    HModel a = Create(name), b = Create(name);
    ASSERT_TRUE(ModelIsValid(a));
    CMdlGeometry* geometry = Obj(a)->m_geom;
    CMdlSkeleton* skeleton = Obj(a)->m_skel;
    EXPECT_EQ(Obj(b)->m_geom, geometry);
    EXPECT_EQ(Obj(b)->m_skel, skeleton);
    EXPECT_EQ(geometry->m_instanceCount, 2u);
    EXPECT_EQ(skeleton->m_instanceCount, 2u);
    // With b still holding the records, dropping a lowers the counts but puts nothing on the
    // unused list.
    Drop(a);
    EXPECT_EQ(geometry->m_instanceCount, 1u);
    EXPECT_EQ(ModelGetUnusedCount(), 0u);
    Drop(b);
    // The last drop moves both records to the list, one entry for the geometry and one for the
    // skeleton. The raw pointers can still be read below because the list keeps the records alive.
    EXPECT_EQ(ModelGetUnusedCount(), 2u);
    EXPECT_TRUE(geometry->m_unused && skeleton->m_unused);

    // Within the second a new model finds both records without opening the file.
    s_tick += 999;
    // The records are 999 ticks old here, one short of the expiry, so this purge has to leave them
    // alone.
    ModelPurgeUnused();
    // Reset right before Create, so that the count covers this one call and not the first load.
    s_archiveOpens = 0;
    HModel c = Create(name);
    EXPECT_EQ(s_archiveOpens, 0u);
    EXPECT_EQ(Obj(c)->m_geom, geometry);
    // Reuse takes both records off the list again, otherwise a later purge could free records that
    // a live model points to.
    EXPECT_EQ(ModelGetUnusedCount(), 0u);
    EXPECT_TRUE(ModelIsValid(c));
}

TEST_F(ModelObjTest, APurgeFreesOnlyPastTheExpiryAndRetainZeroFreesWithTheLastModel) {
    const std::u16string name = Received(0x100, StoredModel());
    Drop(Create(name));
    ASSERT_EQ(ModelGetUnusedCount(), 2u);
    // The age is compared strictly: at exactly 1000 ticks both records stay, and at 1001 the next
    // purge frees them.
    s_tick += 1000;  // exactly the expiry
    ModelPurgeUnused();
    EXPECT_EQ(ModelGetUnusedCount(), 2u);
    EXPECT_TRUE(ModelFileDataIsLoaded(MDL_KIND_GEOMETRY, name.c_str()));
    s_tick += 1;
    ModelPurgeUnused();
    EXPECT_EQ(ModelGetUnusedCount(), 0u);
    EXPECT_FALSE(ModelFileDataIsLoaded(MDL_KIND_GEOMETRY, name.c_str()));

    // With a retain time of zero there is no waiting on the list. The records are gone at this
    // point, so the first Create below loads the file afresh and the second shares its records.
    ModelSetKeepUnused(0);
    HModel a = Create(name), b = Create(name);
    Drop(a);
    // Model b still holds the skeleton, so dropping a must not free it even with a retain time of
    // zero.
    EXPECT_TRUE(ModelFileDataIsLoaded(MDL_KIND_SKELETON, name.c_str()));
    Drop(b);
    // The last drop frees the records without any call to ModelPurgeUnused.
    EXPECT_EQ(ModelGetUnusedCount(), 0u);
    EXPECT_FALSE(ModelFileDataIsLoaded(MDL_KIND_SKELETON, name.c_str()));
    EXPECT_FALSE(ModelFileDataIsLoaded(MDL_KIND_GEOMETRY, name.c_str()));
}

// ---- Load codes ----

TEST_F(ModelObjTest, LoadCodesOfDamagedChunks) {
    // The undamaged chunks. Each case below damages one thing in one chunk, so the code in the
    // error line can be traced to that damage alone.
    XGeometry geometry;
    geometry.geosets.resize(1);
    XSkeleton skeleton;
    // The chunk is built whole and then cut to 83 bytes, which is reported as code 3, while one
    // byte too many is code 4.
    Bytes shortGeometry = geometry.Chunk();
    shortGeometry.resize(83);
    XGeometry trailingGeometry = geometry;
    trailingGeometry.trailing = 1;
    XSkeleton trailingSkeleton = skeleton;
    trailingSkeleton.trailing = 1;
    XGeometry nanMesh = geometry;
    nanMesh.meshHeights = {std::nanf("")};
    Bytes oldVersion = geometry.Chunk();
    // The version is the 32-bit word at offset 0 of the chunk. Overwriting it after the chunk is
    // built leaves its length and the rest of its contents intact, so no other check is set off
    // first.
    PutAt<uint32_t>(&oldVersion, 0, 37);
    struct Case {
        const char* what;
        Bytes geometry, skeleton;
        const char* line;  // the error line, or null
        bool valid;
    } cases[] = {
        {"83 bytes", shortGeometry, skeleton.Chunk(), "Model: load failed on '0x000200' (3)", false},
        {"a trailing byte", trailingGeometry.Chunk(), skeleton.Chunk(), "Model: load failed on '0x000200' (4)", false},
        {"another version", oldVersion, skeleton.Chunk(), "Model: load failed on '0x000200' (6)", false},
        {"a collision mesh off the numbers", nanMesh.Chunk(), skeleton.Chunk(), "Model: load failed on '0x000200' (14)",
         false},
        {"a trailing byte in 4001", geometry.Chunk(), trailingSkeleton.Chunk(), nullptr, true},
    };
    // The geometry cases make the model invalid and log one line with their code. The trailing
    // byte in the skeleton chunk is tolerated: the model stays valid and nothing is logged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string name = Expanded(0x200, c.geometry, c.skeleton);
        // Empties the log, so that the messages taken after Create come from this load.
        m_log.TakeAll();
        HModel model = Create(name);
        EXPECT_EQ(ModelIsValid(model), c.valid);
        const auto errors = m_log.Take(LOG_TYPE_ERROR);
        if (c.line)
            EXPECT_EQ(errors, std::vector<std::string>{c.line});
        else
            EXPECT_TRUE(errors.empty());
        Drop(model);
        // All cases use file id 0x200. A record kept from one case would answer the next Create in
        // place of the new bytes, so the model code is shut down between cases and the retain time
        // is then put back to 1.
        ModelSetKeepUnused(0);
        ModelShutdown();
        ModelSetKeepUnused(1);
    }
}

TEST_F(ModelObjTest, AnAnimationFileWithoutSequencesRebloatsTheModelOnce) {
    // The animation file has no skeleton chunk, so no sequence.
    PutStream(0x301, MDL_STREAM_EXPANDED, Container({{MDL_CHUNK_X_GEOMETRY, XGeometry{}.Chunk()}}));
    // The name by which a model refers to file 0x301 through its id.
    const std::u16string anim = Coded(0x301);
    // The stored model has to be written first. Received produces an expanded stream as well,
    // which the Expanded call below then replaces with one that names the animation file; in the
    // other order that stream would be lost.
    const std::u16string name = Received(0x300, StoredModel());
    // Stream 2 of the model names the animation file as if it had been merged.
    Bytes names;
    // Layout of a names chunk: a 32-bit count, then each name as 16-bit characters closed by a
    // zero character.
    Put<uint32_t>(&names, 1);
    for (char16_t ch : anim)
        Put(&names, ch);
    Put<char16_t>(&names, 0);
    XGeometry geometry;
    geometry.geosets.resize(1);
    Expanded(0x300, geometry.Chunk(), XSkeleton{}.Chunk(), {{MDL_CHUNK_X_ANIM_FILES, names}});
    m_log.TakeAll();
    HModel model = Create(name);
    // Comparing the whole list also proves that the rebuild ran once, since a second attempt would
    // add a second line.
    const auto perf = m_log.Take(LOG_TYPE_PERF);
    // The rebuilt stream names no animation file, so the second read succeeds.
    EXPECT_EQ(perf, std::vector<std::string>{"Model: rebloating '0x000300'"});
    EXPECT_TRUE(ModelIsValid(model));
    // The lineage holds no animation file, because the records now come from the rebuilt stream.
    EXPECT_TRUE(Obj(model)->m_skel->m_lineage.empty());
}

// Covers three names that an archived model may not use: a plain file name, the id of the model
// itself, and an absolute path. Each one is refused with an error, and the model is invalid.
TEST_F(ModelObjTest, AnArchivedModelNamesItsAnimationFilesByIdAndNeverItself) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    struct Case {
        uint32_t fileId;
        std::u16string anim;
        const char* shown;
    } cases[] = {{0x310, u"walk.mdl", "walk.mdl"}, {0x311, Coded(0x311), "0x000311"}, {0x312, u"/etc/passwd", "/etc/passwd"}};
    // In the second case the name is coded from 0x311, the id of the model being loaded, so
    // following it would make the file its own animation file. The error shows such a name as its
    // six-digit id.
    for (const Case& c : cases) {
        Bytes names;
        Put<uint32_t>(&names, 1);
        for (char16_t ch : c.anim)
            Put(&names, ch);
        Put<char16_t>(&names, 0);
        const std::u16string name =
            Expanded(c.fileId, geometry.Chunk(), XSkeleton{}.Chunk(), {{MDL_CHUNK_X_ANIM_FILES, names}});
        m_log.TakeAll();
        HModel model = Create(name);
        EXPECT_FALSE(ModelIsValid(model));
        const auto errors = m_log.Take(LOG_TYPE_ERROR);
        // Stops the test before errors[0] is read from an empty list. Just the first line is
        // compared, so further errors from the same failed load are allowed.
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0], std::string("Model: animation file '") + c.shown + "' refused");
        // The skeleton record exists even for the failed model, and the refused name must not have
        // entered its lineage.
        EXPECT_TRUE(Obj(model)->m_skel->m_lineage.empty());
    }
}

TEST_F(ModelObjTest, AMissingFileIsAWhiteCylinderOf36By72) {
    // No file is written under id 0x999, yet Create still returns a handle with a renderer object
    // behind it. The caller learns of the failure from ModelIsValid, not from a null handle.
    HModel model = Create(Coded(0x999));
    EXPECT_FALSE(ModelIsValid(model));
    EXPECT_FALSE(Obj(model)->m_flags & MODEL_FLAG_VALID);
    const CGrModel* gr = Gr(model);
    ASSERT_EQ(gr->m_submodel.size(), 1u);
    const CGrGeoset* geoset = gr->m_submodel[0].geoset;
    ASSERT_NE(geoset, nullptr);
    // The same cylinder built directly.
    const float centre[2] = {0, 0}, heights[2] = {-72, 0};
    // Radius 36 with heights from -72 to 0, so the cylinder hangs below the origin. It is compared
    // by vertex and index counts, not by positions.
    HGrGeoset expected = GrBuildCylinder(centre, 36, heights, 4);
    EXPECT_EQ(IGrGeosetGetVertexCount(geoset), IGrGeosetGetVertexCount(IGrGeosetFromHandle(expected)));
    EXPECT_EQ(IGrGeosetGetIndexCount(geoset), IGrGeosetGetIndexCount(IGrGeosetFromHandle(expected)));
    // The test owns this geoset, so it closes the handle, and does so after the last use of the
    // object behind it.
    HandleClose(expected);
    EXPECT_EQ(gr->m_submodel[0].colour, 0xFFFFFFFFu);
}

// ---- Load rules ----

TEST_F(ModelObjTest, FewReducedIndicesDropTheImpostorUnlessACloudAndATallCylinderKeepIt) {
    XSkeleton skeleton;
    skeleton.sections = 0x2;  // impostor allowed
    XGeometry small;
    small.geosets.resize(1);
    // 300 indices with one real triangle at the front (0, 1, 2). The rest stay zero, since for
    // this rule the number of indices matters and not their shape.
    small.geosets[0].indices.assign(300, 0);
    small.geosets[0].indices[1] = 1;
    small.geosets[0].indices[2] = 2;
    small.geosets[0].reduced1 = 290;
    small.geosets[0].reduced2 = 290;
    XGeometry withCloud = small;
    withCloud.clouds.resize(1);
    XSkeleton flat = skeleton;
    flat.cylinder = {36.0f, 1.0f, 0.0f};
    // The three cases change one thing at a time. The geoset alone loses the impostor flag, a
    // cloud keeps it, and the same cloud in a cylinder of height 1 loses it again.
    struct Case {
        const char* what;
        XGeometry geometry;
        XSkeleton skeleton;
        bool impostor;
    } cases[] = {
        {"one geoset", small, skeleton, false},
        {"and a cloud", withCloud, skeleton, true},
        {"and a cloud in a flat cylinder", withCloud, flat, false},
    };
    uint32_t id = 0x400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a file id of its own (0x401 to 0x403). The checked flag sits on the
        // skeleton record, which is shared per file, so a reused id could show the result of the
        // case before.
        HModel model = Create(Expanded(++id, c.geometry.Chunk(), c.skeleton.Chunk()));
        ASSERT_TRUE(ModelIsValid(model));
        EXPECT_EQ((Obj(model)->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR) != 0, c.impostor);
    }
}

TEST_F(ModelObjTest, GeneratedCoordinateSourcesAreKeptAndLowerOnesRefused) {
    XGeometry geometry;
    geometry.materials = 3;
    // One source for each of the three materials. Sources -1 to -3 load and are kept as they are,
    // without being turned into a coordinate set index.
    geometry.coordSources = {-1, -2, -3};
    geometry.geosets.resize(1);
    HModel model = Create(Expanded(0x500, geometry.Chunk(), XSkeleton{}.Chunk()));
    ASSERT_TRUE(ModelIsValid(model));
    const auto& layers = Obj(model)->m_geom->m_layers;
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0].coordSource, -1);
    EXPECT_EQ(layers[1].coordSource, -2);
    EXPECT_EQ(layers[2].coordSource, -3);

    // The bad source sits in the middle layer between two valid ones, so a check of just the first
    // or the last layer would miss it. The load fails with code 11.
    geometry.coordSources = {-1, -4, 0};
    m_log.TakeAll();
    HModel refused = Create(Expanded(0x501, geometry.Chunk(), XSkeleton{}.Chunk()));
    EXPECT_FALSE(ModelIsValid(refused));
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Model: load failed on '0x000501' (11)"});
}

TEST_F(ModelObjTest, EmittersAreSortedByKeyWithTheirOwnersAndRanks) {
    XGeometry geometry;
    geometry.clouds.resize(2);
    // As stored, the four emitters are (key 2, cloud 0), (key 0, cloud 0), (key 2, cloud 1), (key
    // 1, cloud 1). Sorted by key they become (0, cloud 0), (1, cloud 1), (2, cloud 0), (2, cloud
    // 1).
    geometry.clouds[0].emitterKeys = {2, 0};
    geometry.clouds[1].emitterKeys = {2, 1};
    HModel model = Create(Expanded(0x600, geometry.Chunk(), XSkeleton{}.Chunk()));
    ASSERT_TRUE(ModelIsValid(model));
    const CMdlGeometry* g = Obj(model)->m_geom;
    ASSERT_EQ(g->m_emitterCount, 4u);
    std::vector<uint32_t> keys, owners, ranks;
    for (uint32_t e = 0; e < 4; ++e) {
        // The key is read at byte 16 of each record of MDL_EMITTER_BYTES bytes. One byte is enough
        // because the keys used here go no higher than 2.
        keys.push_back(g->m_emitters[MDL_EMITTER_BYTES * e + 16]);
        owners.push_back(g->m_emitterOwner[e]);
        ranks.push_back(g->m_emitterRank[e]);
    }
    EXPECT_EQ(keys, (std::vector<uint32_t>{0, 1, 2, 2}));
    EXPECT_EQ(owners, (std::vector<uint32_t>{0, 1, 0, 1}));  // equal keys keep their order
    // The rank counts an emitter among those of its own cloud in sorted order: cloud 0 has key 0
    // at rank 0 and key 2 at rank 1, cloud 1 has key 1 at rank 0 and key 2 at rank 1.
    EXPECT_EQ(ranks, (std::vector<uint32_t>{0, 0, 1, 1}));
}

// ---- Links ----

class ModelLinkTest : public ModelObjTest {
protected:
    // Writes a parent with attachment points 7 and 9 and a child, once for each test. Id 8 is left
    // out between them, so that a test can name a point that does not exist.
    void SetUp() override {
        ModelObjTest::SetUp();
        XGeometry geometry;
        geometry.geosets.resize(1);
        XSkeleton parent;
        parent.attachIds = {7, 9};
        m_parentName = Expanded(0x700, geometry.Chunk(), parent.Chunk());
        m_childName = Expanded(0x701, geometry.Chunk(), XSkeleton{}.Chunk());
    }
    std::u16string m_parentName, m_childName;
};

TEST_F(ModelLinkTest, LinksHoldTheirChildrenUntilUnlinkedOrTheParentGoes) {
    HModel parent = Create(m_parentName), child = Create(m_childName);
    // A link to an unknown point changes nothing: the parent counts no link, and the child keeps
    // the single reference of its handle and stays unmarked.
    ModelLink(parent, 8, child, 0);  // no such point
    EXPECT_EQ(Obj(parent)->m_linkCount, 0u);
    EXPECT_EQ(Obj(child)->m_refCount.load(), 1);
    EXPECT_FALSE(Obj(child)->m_flags & MODEL_FLAG_LINKED);

    ModelLink(parent, 9, child, 0x4);
    m_log.TakeAll();
    // Point 7 is free, so the refusal is about the child, which can hang on one point at a time.
    // The first link and its marks must survive the refused call.
    ModelLink(parent, 7, child, 0);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
              std::vector<std::string>{"ModelLink(): Trying to link model that is already linked"});
    EXPECT_EQ(Obj(parent)->m_linkCount, 1u);
    const uint32_t flags = Obj(child)->m_flags;
    EXPECT_TRUE(flags & MODEL_FLAG_LINKED);
    EXPECT_TRUE(flags & MODEL_FLAG_SHOW_HIDDEN_LINK);
    EXPECT_TRUE(flags & MODEL_FLAG_PARENT_OPACITY);

    // A closed child lives on the link until it is unlinked.
    CModel* childObj = Obj(child);
    Drop(child);
    EXPECT_EQ(ModelGetCount(), 2u);
    EXPECT_TRUE(childObj->m_flags & MODEL_FLAG_LINKED);
    // Unlinking releases the last reference and destroys the child, so childObj must not be read
    // after this call. The one model still counted is the parent.
    ModelUnlinkAttach(Obj(parent), 9, childObj);
    EXPECT_EQ(ModelGetCount(), 1u);
    EXPECT_EQ(Obj(parent)->m_linkCount, 0u);
}

TEST_F(ModelLinkTest, ADestroyedParentFreesLinkOnlyChildrenAndUnmarksTheOthers) {
    HModel parent = Create(m_parentName), kept = Create(m_childName), linkOnly = Create(m_childName);
    ModelLink(parent, 7, kept, 0);
    ModelLink(parent, 9, linkOnly, 0);
    // Closing this handle leaves the link as the child's sole owner, so all three models are still
    // counted.
    Drop(linkOnly);
    EXPECT_EQ(ModelGetCount(), 3u);
    // The parent takes linkOnly with it, so the count falls from 3 to 1. The child kept survives
    // through its open handle and loses the linked mark.
    Drop(parent);
    EXPECT_EQ(ModelGetCount(), 1u);
    EXPECT_FALSE(Obj(kept)->m_flags & MODEL_FLAG_LINKED);
}

TEST_F(ModelLinkTest, AnInvalidChildIsRefusedAOneShotLink) {
    HModel parent = Create(m_parentName), invalid = Create(Coded(0x799));
    m_log.TakeAll();
    // Point 7 exists, so what is refused is the child's failed load. Neither the link mark nor the
    // one-shot mark may be left on it.
    ModelLink(parent, 7, invalid, 0x1);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
              std::vector<std::string>{"Model 0x000799: invalid model file cannot be linked"});
    EXPECT_EQ(Obj(parent)->m_linkCount, 0u);
    EXPECT_EQ(Obj(invalid)->m_refCount.load(), 1);
    EXPECT_FALSE(Obj(invalid)->m_flags & (MODEL_FLAG_LINKED | MODEL_FLAG_ONE_SHOT_LINK));
    // A valid one links with the one-shot mark.
    HModel valid = Create(m_childName);
    // The refused link did not occupy point 7, so a valid child can take it.
    ModelLink(parent, 7, valid, 0x1);
    EXPECT_TRUE(Obj(valid)->m_flags & MODEL_FLAG_ONE_SHOT_LINK);
    EXPECT_EQ(Obj(valid)->m_playFlags, 6u);
}

TEST_F(ModelLinkTest, BlitTexturesAreDuplicated) {
    HGrTexture texture = GrTextureCreateSolid(0xFF00FF00u);
    // The slots after the texture are null by aggregate initialization. Slot 0 is null as well, to
    // show that empty slots stay empty in the model.
    HGrTexture blit[MODEL_NUM_TEX_BLITIDS] = {nullptr, texture};
    HModel model = Create(m_childName, 0, blit);
    // The caller closes its own handle while the model is alive. The model has to hold a handle of
    // its own, which the lookup below must still resolve to an object.
    HandleClose(texture);
    HGrTexture held = Obj(model)->m_blitTextures[1];
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, texture);
    EXPECT_NE(HandleGetObject(held, FourCC("grtx")), nullptr);
    EXPECT_EQ(Obj(model)->m_blitTextures[0], nullptr);
}

// ---- Build ----

TEST_F(ModelObjTest, NoSequencesGiveThePlaceholderEvenWithGeosets) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    XSkeleton skeleton;
    // The geoset is intact, so the missing sequences alone make the model invalid. No renderer
    // geosets are made from the file either, as the empty list shows.
    skeleton.sequences = 0;
    HModel model = Create(Expanded(0x800, geometry.Chunk(), skeleton.Chunk()));
    EXPECT_FALSE(ModelIsValid(model));
    EXPECT_TRUE(Obj(model)->m_geom->m_grGeosets.empty());
}

TEST_F(ModelObjTest, GeosetsAreMadeOncePerFileWithTheirReducedLevels) {
    XGeometry geometry;
    geometry.geosets.resize(2);
    // Six indices with a reduced level of three. The second geoset has no reduced list, so its
    // levels all show the same thing.
    geometry.geosets[0].indices = {0, 1, 2, 0, 2, 1};
    geometry.geosets[0].reduced1 = 3;  // the second level repeats the first
    const std::u16string name = Expanded(0x900, geometry.Chunk(), XSkeleton{}.Chunk());
    HModel a = Create(name);
    const CMdlGeometry* g = Obj(a)->m_geom;
    // Two geosets in three levels, stored level by level: index = level * 2 + geoset. Entries 0
    // and 1 are the full geosets, 2 and 3 the first reduced level, 4 and 5 the second.
    ASSERT_EQ(g->m_grGeosets.size(), 6u);
    // A copy and not a reference: both models share this record, so a reference would later be
    // compared with itself.
    const std::vector<HGrGeoset> first = g->m_grGeosets;
    // Same list: the same geoset under a second handle; a reduced list: a copy.
    EXPECT_EQ(IGrGeosetFromHandle(first[3]), IGrGeosetFromHandle(first[5]));
    // Each entry has its own handle even where the object is the same, so every entry can be
    // closed once.
    EXPECT_NE(first[3], first[5]);
    EXPECT_NE(IGrGeosetFromHandle(first[0]), IGrGeosetFromHandle(first[2]));
    EXPECT_EQ(IGrGeosetGetIndexCount(IGrGeosetFromHandle(first[2])), 3u);
    EXPECT_EQ(IGrGeosetFromHandle(first[1]), IGrGeosetFromHandle(first[3]));

    HModel b = Create(name);
    EXPECT_EQ(Obj(b)->m_geom->m_grGeosets, first);
    EXPECT_EQ(Gr(b)->m_submodel[0].geoset, IGrGeosetFromHandle(first[0]));
    EXPECT_EQ(Gr(b)->m_submodel[1].geoset, IGrGeosetFromHandle(first[1]));
}

TEST_F(ModelObjTest, AnUnattachedCloudGetsIdentityTransformsInSlotZeroAndAfterTheLastNode) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    // Node 2 is the highest node used, which gives the file three nodes, 0 to 2. The slot after
    // the last node is therefore slot 3.
    geometry.geosets[0].node = 2;
    geometry.clouds.resize(1);
    geometry.clouds[0].node = -1;
    HModel model = Create(Expanded(0xA00, geometry.Chunk(), XSkeleton{}.Chunk()));
    const CMdlGeometry* g = Obj(model)->m_geom;
    ASSERT_TRUE(g->m_geometryFlags & MODEL_GEOMETRY_FLAG_UNATTACHED);
    ASSERT_EQ(g->m_nodeCount, 3u);
    const CGrModel* gr = Gr(model);
    EXPECT_EQ(gr->m_submodel.size(), 2u);
    // The matrices are compared bit for bit with a default-constructed GrMatrix, so a merely close
    // result would fail.
    for (uint32_t slot : {0u, 3u}) {
        const GrMatrix* m = IGrModelGetWorldMatrix(gr, slot);
        ASSERT_NE(m, nullptr);
        const GrMatrix identity;
        EXPECT_EQ(std::memcmp(m->m, identity.m, sizeof(identity.m)), 0) << slot;
    }
}

// The three vector tracks take slots 0 to 2 and the reserved transforms follow. With both class
// flags set, identity is slot 3 and projection slot 4, so the count is 5; with one flag its
// transform takes slot 3 and the count is 4.
TEST_F(ModelObjTest, ReservedTextureTransformsFollowTheVectorTracks) {
    struct Case {
        uint32_t classFlags;
        int32_t identitySlot, projectionSlot;
    } cases[] = {{0x8000 | 0x10000, 3, 4}, {0x10000, -1, 3}, {0x8000, 3, -1}};
    uint32_t id = 0xB00;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classFlags);
        XGeometry geometry;
        geometry.geosets.resize(1);
        geometry.classFlags = c.classFlags;
        XSkeleton skeleton;
        skeleton.texTracks = 3;
        HModel model = Create(Expanded(++id, geometry.Chunk(), skeleton.Chunk()));
        uint32_t count = 0;
        const GrMatrix* slots = nullptr;
        IGrModelGetTexTransform(Gr(model), &count, &slots);
        const GrMatrix identity;
        if (c.identitySlot >= 0) {
            ASSERT_GT(count, uint32_t(c.identitySlot));
            EXPECT_EQ(std::memcmp(slots[c.identitySlot].m, identity.m, sizeof(identity.m)), 0);
        }
        if (c.projectionSlot >= 0) {
            ASSERT_EQ(count, uint32_t(c.projectionSlot) + 1);
            // Read as rows with the offset last, this maps -1..1 to 0..1 with y turned over: x =
            // -1 gives 0, and y = 1 gives 0.
            const float expected[3][4] = {{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}, {0, 0, 1, 0}};
            EXPECT_EQ(std::memcmp(slots[c.projectionSlot].m, expected, sizeof(expected)), 0);
        } else {
            EXPECT_EQ(count, uint32_t(c.identitySlot) + 1);
        }
    }
}

TEST_F(ModelObjTest, AFadingModelIsBuiltWithTheTranslucentSet) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    const std::u16string name = Expanded(0xC00, geometry.Chunk(), XSkeleton{}.Chunk());
    HModel opaque = Create(name);
    EXPECT_EQ(Gr(opaque)->m_submodel[0].material, IGrMaterialFromHandle(Obj(opaque)->m_materials->mtls[0]));
    EXPECT_EQ(Gr(opaque)->m_submodel[0].colour, 0xFF66667Fu);

    // The model is put together by hand because its alpha has to be set between construction and
    // ModelBuild, which chooses the material set. Create gives no chance to step in there.
    CMdlGeometry* g = nullptr;
    CMdlSkeleton* s = nullptr;
    ModelFileLoad(name.c_str(), &g, &s, nullptr);
    auto* fading = new CModel(s, g, 0, {0, 0, 0});
    fading->m_alpha = 128;
    ModelBuild(fading);
    HModel handle = Keep(HandleCreate(fading, "HModel", FourCC("mdl "), nullptr, nullptr));
    // The fading model shares its file with the opaque one, so the different material comes from
    // the alpha of the model and not from its records.
    EXPECT_EQ(Gr(handle)->m_submodel[0].material, IGrMaterialFromHandle(fading->m_fadeMaterials->mtls[0]));
}

TEST_F(ModelObjTest, SoundsOfNoSequenceStartWithTheModelUnlessItHasNoSounds) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    XSkeleton skeleton;
    skeleton.loopSounds = 2;
    Bytes names;
    Put<uint32_t>(&names, 1);
    // The sound is named by file id in the same names layout as animation files: a count, the
    // characters, and a closing zero.
    for (char16_t ch : Coded(0xE01))
        Put(&names, ch);
    Put<char16_t>(&names, 0);
    const std::u16string name = Expanded(0xE00, geometry.Chunk(), skeleton.Chunk(), {{MDL_CHUNK_X_SOUNDS, names}});
    HModel sounding = Create(name);
    ASSERT_EQ(Obj(sounding)->m_loopSounds.size(), 2u);
    EXPECT_NE(Obj(sounding)->m_loopSounds[0].sound, nullptr);
    EXPECT_EQ(Obj(sounding)->m_loopSounds[0].offset.z, 3.0f);
    EXPECT_TRUE(Obj(sounding)->m_flags & MODEL_FLAG_LIVE_SOUNDS);
    // The same file again, so the records are shared. The flag acts on the single model, whose
    // sound list stays empty while the first model keeps its sounds.
    HModel silent = Create(name, MODEL_FLAG_NO_SOUNDS);
    EXPECT_TRUE(Obj(silent)->m_loopSounds.empty());
    EXPECT_FALSE(Obj(silent)->m_flags & MODEL_FLAG_LIVE_SOUNDS);
}

TEST_F(ModelObjTest, EmitterKindsReachTheRendererAsItsShapes) {
    XGeometry geometry;
    geometry.clouds.resize(1);
    // Three emitters in one cloud still make one cloud object in the model, as the last check
    // shows.
    geometry.clouds[0].emitterKeys = {0, 1, 2};
    geometry.clouds[0].emitterKinds = {3, 4, 7};
    HModel model = Create(Expanded(0xD00, geometry.Chunk(), XSkeleton{}.Chunk()));
    ASSERT_TRUE(ModelIsValid(model));
    // The mapping is not the identity: 3 and 4 change places, 7 also becomes 4, and 2 stays 2.
    EXPECT_EQ(ModelEmitterShape(3), 4u);
    EXPECT_EQ(ModelEmitterShape(4), 3u);
    EXPECT_EQ(ModelEmitterShape(7), 4u);
    EXPECT_EQ(ModelEmitterShape(2), 2u);
    EXPECT_EQ(Obj(model)->m_clouds.size(), 1u);
}

}  // namespace

}  // namespace ModelObjTest_cpp
