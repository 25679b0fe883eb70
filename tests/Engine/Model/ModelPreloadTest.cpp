// The preload cache (reads held back until released), model clusters, effect blocks and the
// default impostor distance.
#include "Engine/Model/ModelPreload.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "Engine/Gr/GrGeo.h"
#include "Engine/Model/Amet/Amet.h"
#include "Engine/Model/ModelFixture.h"

namespace ModelPreloadTest_cpp {

namespace {

using namespace ModelTest;

// Runs the preload cache, cluster queries, effect block loading and the impostor distance against
// small model files that each test builds itself. The fixture swaps in file operations that keep
// the read of a held id pending, so a test can stop a preload halfway, run updates on it and then
// release it. Control passes from the preload call to the read and then to the update, which makes
// the model and trims the cache. The cluster and effect tests read plain files from the temporary
// folder instead.
class ModelPreloadTest : public ModelObjTest {
protected:
    // The held ids and held files are globals that outlive a test, so they are emptied here before
    // a name from an earlier test can block a read.
    void SetUp() override {
        ModelObjTest::SetUp();
        MdlDecompSetFileOps(&kHoldingOps);
        s_held.clear();
        s_heldFiles.clear();
    }
    std::u16string Simple(uint32_t fileId) {
        XGeometry geometry;
        geometry.geosets.resize(1);
        return Expanded(fileId, geometry.Chunk(), XSkeleton{}.Chunk());
    }
    static void Release(uint32_t fileId) { ReleaseHeld(fileId); }
    // A plain expanded model file in the temporary folder.
    std::u16string PlainFile(const char16_t* name, const Bytes& container) {
        // The name is narrowed character by character for the stream, so only ASCII names give a
        // file that matches the returned path. The stream closes on return, so the data is
        // complete before a caller opens it.
        const std::u16string path = m_temp.Sub(name);
        const std::u16string relative(name);
        std::ofstream out(m_temp.SysSub(std::string(relative.begin(), relative.end())), std::ios::binary);
        out.write(reinterpret_cast<const char*>(container.data()), std::streamsize(container.size()));
        return path;
    }
};

TEST_F(ModelPreloadTest, APreloadIsFalseUntilTheStreamIsInAndAnUpdateMadeTheModel) {
    // True means that nothing is left to wait for, not that a model exists: the count stays 0
    // because no entry was made.
    EXPECT_TRUE(ModelPreload(m_temp.Sub(u"plain.mdl").c_str()));
    EXPECT_EQ(ModelPreloadCount(), 0u);
    EXPECT_TRUE(ModelPreload(Coded(0x1600).c_str()));  // no expanded stream: nothing to load
    EXPECT_EQ(ModelPreloadCount(), 0u);

    const std::u16string name = Simple(0x1601);
    // The id has to be held before the preload asks for it, or the read would finish at once as in
    // the trimming test.
    s_held.insert(0x1601);
    EXPECT_FALSE(ModelPreload(name.c_str()));
    EXPECT_EQ(ModelPreloadCount(), 1u);
    ModelPreloadUpdate();
    EXPECT_FALSE(ModelPreload(name.c_str()));
    EXPECT_FALSE(ModelFileDataIsLoaded(MDL_KIND_GEOMETRY, name.c_str()));
    Release(0x1601);
    // The release only lets the read complete. The data counts as loaded after the next update,
    // which builds the model.
    ModelPreloadUpdate();
    EXPECT_TRUE(ModelFileDataIsLoaded(MDL_KIND_GEOMETRY, name.c_str()));
    EXPECT_TRUE(ModelPreload(name.c_str()));
    EXPECT_EQ(ModelGetCount(), 1u);
}

TEST_F(ModelPreloadTest, TrimmingDropsTheLeastRecentlyUsedFinishedEntry) {
    std::vector<std::u16string> names;
    // 33 entries overfill the cache of 32 by one, and the 34th name forces a second trim.
    for (uint32_t i = 0; i < 34; ++i)
        names.push_back(Simple(0x1700 + i));
    // The oldest entry is still loading; the next 32 finish at once.
    s_held.insert(0x1700);
    EXPECT_FALSE(ModelPreload(names[0].c_str()));
    for (uint32_t i = 1; i <= 32; ++i)
        EXPECT_TRUE(ModelPreload(names[i].c_str()));
    ModelPreloadUpdate();
    EXPECT_EQ(ModelPreloadCount(), 32u);  // 33 entries: the pending one is spared, entry 1 goes
    // The record can still be found after its entry went; what the trim gave up is the model
    // instance that used it.
    EXPECT_EQ(ModelFileDataFind(MDL_KIND_GEOMETRY, names[1].c_str())->m_instanceCount, 0u);
    EXPECT_TRUE(ModelFileDataFind(MDL_KIND_GEOMETRY, names[2].c_str())->m_instanceCount);

    // Asking again makes entry 2 the most recent; with one more, entry 3 goes.
    EXPECT_TRUE(ModelPreload(names[2].c_str()));
    EXPECT_TRUE(ModelPreload(names[33].c_str()));
    ModelPreloadUpdate();
    EXPECT_EQ(ModelPreloadCount(), 32u);
    EXPECT_TRUE(ModelFileDataFind(MDL_KIND_GEOMETRY, names[2].c_str())->m_instanceCount);
    EXPECT_FALSE(ModelFileDataFind(MDL_KIND_GEOMETRY, names[3].c_str())->m_instanceCount);
    // Entry 0 is the oldest in both trims but is still loading, so it survives them and still
    // answers false.
    EXPECT_FALSE(ModelPreload(names[0].c_str()));
}

TEST_F(ModelPreloadTest, ClusterMembersShareTexturesOfOneFolder) {
    XGeometry usable;
    usable.geosets.resize(1);
    usable.mtlFlags = 0x1;    // culling off
    usable.texFlags = 0x20;   // texture flag 0x40000 only
    usable.op = 4;            // texture operation 7
    XGeometry unusable = usable;
    unusable.geosets.resize(2);
    auto file = [&](const char16_t* name, const XGeometry& g, const char16_t* texture) {
        return PlainFile(name, Container({{MDL_CHUNK_X_GEOMETRY, g.Chunk()},
                                          {MDL_CHUNK_X_SKELETON, XSkeleton{}.Chunk()},
                                          {MDL_CHUNK_X_TEXTURES, NameList({texture})}}));
    };
    const std::u16string a = file(u"a.mdl", usable, u"Rock.dds"), b = file(u"b.mdl", usable, u"rock.DDS"),
                         c = file(u"c.mdl", usable, u"moss.dds"), d = file(u"d.mdl", unusable, u"rock.dds");
    // Two names differ only in case, one has another texture, one has two geosets and one has no
    // file.
    const char16_t* names[5] = {a.c_str(), b.c_str(), c.c_str(), d.c_str(), u"missing.mdl"};
    HGrGeoset geosets[5];
    HGrTexture textures[5];
    uint32_t indices[5], flags[5], count = 0;
    // Empties the log so that the lines counted below come from this call alone.
    m_log.TakeAll();
    ModelGetClusterInfo(5, names, geosets, indices, textures, flags, &count);
    EXPECT_EQ(count, 2u);
    // Indices point into the texture array: a and b share slot 0 because case is ignored, and c
    // takes slot 1. The slots from count on are null.
    EXPECT_EQ(std::vector<uint32_t>(indices, indices + 3), (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_NE(geosets[0], nullptr);
    EXPECT_NE(geosets[2], nullptr);
    EXPECT_EQ(geosets[3], nullptr);
    EXPECT_EQ(geosets[4], nullptr);
    EXPECT_EQ(textures[2], nullptr);
    const std::string shown(d.begin(), d.end());
    // The renderer also reports the texture files it did not find: one per distinct texture.
    std::vector<std::string> modelLines, textureLines;
    for (const std::string& line : m_log.Take(LOG_TYPE_ERROR))
        (line.rfind("Model:", 0) == 0 ? modelLines : textureLines).push_back(line);
    // Only d is reported this way; the missing file yields a null geoset without such an error
    // line.
    EXPECT_EQ(modelLines, std::vector<std::string>{"Model: GetClusterInfo failed on '" + shown + "' (undefined)"});
    EXPECT_EQ(textureLines.size(), 2u);
    // The members' records went with the call; the geosets stay the caller's.
    EXPECT_FALSE(ModelFileDataIsLoaded(MDL_KIND_GEOMETRY, a.c_str()));
    EXPECT_EQ(IGrGeosetGetIndexCount(IGrGeosetFromHandle(geosets[0])), 3u);
    for (HandleRec* h : {geosets[0], geosets[1], geosets[2], textures[0], textures[1]})
        HandleCloseSafe(h);
}

TEST_F(ModelPreloadTest, EffectBlocksAndTheDefaultImpostorDistance) {
    Bytes block;
    // Three words make 12 bytes, which is too short; the same words padded with zeros to 16 bytes
    // load.
    for (uint32_t w : {AMET_SIGNATURE, 1u, 15u})
        Put(&block, w);
    const std::u16string twelve = PlainFile(u"twelve.amet", block);
    block.resize(16, 0);
    const std::u16string good = PlainFile(u"good.amet", block);
    TArray<uint8_t> buffer;
    // Starts out non-null so that the failed load can be seen to clear it.
    const void* data = &buffer;
    EXPECT_FALSE(AmetLoadFile(twelve.c_str(), &buffer, &data));
    EXPECT_EQ(data, nullptr);
    TArray<uint8_t> second;
    EXPECT_TRUE(AmetLoadFile(good.c_str(), &second, &data));
    // The result points into the caller's buffer, so it is valid only as long as that buffer is.
    EXPECT_EQ(data, second.Ptr());
    EXPECT_FALSE(AmetLoadFile(m_temp.Sub(u"none.amet").c_str(), &second, &data));

    struct Case {
        float radius, height, distance;
    } cases[] = {{36, 72, 3000}, {3000, 72, 16000}, {0, 500, 500 * 5.2083335f / 0.767327f}};
    // By the third case's factor a height of 72 gives about 489, yet 3000 is expected, so small
    // models get a minimum. The wide one gets 16000, and 500 gives about 3394, which lies between.
    for (const Case& c : cases) {
        CMdlSkeleton skeleton(u"x");
        skeleton.m_cylinders[0][0] = c.radius;
        skeleton.m_cylinders[0][1] = c.height;
        EXPECT_FLOAT_EQ(ModelSkelDefaultImpostorDistance(&skeleton), c.distance);
    }
}

}  // namespace

}  // namespace ModelPreloadTest_cpp
