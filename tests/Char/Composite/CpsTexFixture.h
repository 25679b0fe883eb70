// Composite texture tests: the composite data file and part textures (DDS files of our image
// writer) in a private archive, and the renderer's operations recorded on their way to the
// renderer. The fake model's blit textures are textures the test makes. After each test the
// cache is emptied and every texture made during the test must be gone.
#pragma once

#include "Base/Rtl/Array.h"
#include "Char/Composite/CpsCache.h"
#include "Char/Composite/CpsTex.h"
#include "CompositeWriter/CpsDataWriter.h"
#include "CpsArchiveFixture.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTex2dInt.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "fakes/FakeGrBackEnd.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

// One recorded renderer call. Fields that an operation does not use keep their defaults, so a test
// can compare just those that matter to it.
struct CpsOp {
    std::string name;
    HGrTexture dest = nullptr;
    HGrTexture source = nullptr;
    // The objects behind the handles (a duplicated handle names the same object).
    CIGrTexture* destObject = nullptr;
    CIGrTexture* sourceObject = nullptr;
    std::vector<uint32_t> words;  // position and rectangle, or format, dims, levels and flags
    uint32_t mode = 0;
    std::array<float, 5> params = {};
    std::u16string path;
};

// Shared by the recording functions and the tests, in call order. Tests clear it just before the
// step they examine.
inline std::vector<CpsOp> g_cpsOps;
// Indexed by blit id. An empty entry means that the model has no such texture, a case some tests
// make on purpose.
inline std::array<HGrTexture, 6> g_cpsBlit = {};

// Stands between the composite code and the renderer: each call is noted and then really carried
// out, so tests can check the order of calls as well as the resulting textures. Creating functions
// note afterwards, since they need the new handle.
struct CpsRecordingOps {
    static void Note(std::string name, HGrTexture dest, HGrTexture source, std::vector<uint32_t> words = {},
                     uint32_t mode = 0, std::array<float, 5> params = {}, std::u16string path = {}) {
        CpsOp op;
        op.name = std::move(name);
        op.dest = dest;
        op.source = source;
        // The object is looked up while the handle is still valid. Afterwards the pointer serves
        // for comparing identity, even when the code has closed the handle.
        op.destObject = dest ? IGrTextureFromHandle(dest) : nullptr;
        op.sourceObject = source ? IGrTextureFromHandle(source) : nullptr;
        op.words = std::move(words);
        op.mode = mode;
        op.params = params;
        op.path = std::move(path);
        g_cpsOps.push_back(std::move(op));
    }
    static HGrTexture CreateEmpty(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t flags) {
        HGrTexture texture = GrTextureCreateEmpty(format, dims, levels, flags);
        Note("createEmpty", texture, nullptr, {format, dims.x, dims.y, levels, flags});
        return texture;
    }
    static HGrTexture Create(const void* bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                             uint32_t flags) {
        HGrTexture texture = GrTextureCreate(bits, format, dims, levels, flags);
        Note("create", texture, nullptr, {format, dims.x, dims.y, levels, flags});
        return texture;
    }
    static HGrTexture CreateFromFile(const char16_t* path, uint32_t flags) {
        HGrTexture texture = GrTextureCreateFromFile(path, flags);
        Note("createFromFile", texture, nullptr, {flags}, 0, {}, path);
        return texture;
    }
    static HGrTexture CreateSolid(uint32_t colour) {
        HGrTexture texture = GrTextureCreateSolid(colour);
        Note("createSolid", texture, nullptr, {colour});
        return texture;
    }
    static HGrTexture Clone(HGrTexture texture) {
        HGrTexture clone = GrTextureClone(texture);
        Note("clone", clone, texture);
        return clone;
    }
    static void Blt(HGrTexture dest, const uint32_t pos[2], HGrTexture source, const uint32_t rect[4],
                    uint32_t level, uint32_t mode) {
        // Seven words: the destination x and y, the source rectangle as left, top, right and
        // bottom, then the level.
        Note("blt", dest, source, {pos[0], pos[1], rect[0], rect[1], rect[2], rect[3], level}, mode);
        GrTextureBlt(dest, pos, source, rect, level, mode);
    }
    static void BltWhole(HGrTexture dest, const uint32_t pos[2], HGrTexture source, uint32_t mode) {
        Note("bltWhole", dest, source, {pos[0], pos[1]}, mode);
        GrTextureBltWhole(dest, pos, source, mode);
    }
    static void Adjust(HGrTexture texture, float p0, float p1, float p2, float p3, float p4) {
        Note("adjust", texture, nullptr, {}, 0, {p0, p1, p2, p3, p4});
        GrTextureAdjust(texture, p0, p1, p2, p3, p4);
    }
    static void Unpack(HGrTexture texture, uint32_t key) {
        Note("unpack", texture, nullptr, {key});
        GrTextureUnpack(texture, key);
    }
    static void RemoveLevel(HGrTexture texture, bool release) {
        Note("removeLevel", texture, nullptr, {release});
        GrTextureRemoveLevel(texture, release);
    }
    // Gives out a duplicate, so the caller can close its handle without taking the test's own
    // reference. The model argument is ignored.
    static HGrTexture GetBlitTexture(HModel, uint32_t blitId) {
        return g_cpsBlit[blitId] ? HandleDuplicate(g_cpsBlit[blitId]) : nullptr;
    }
    // The entries are matched by position, so their order must be that of the fields in CpsTexOps.
    static constexpr CpsTexOps kOps = {CreateEmpty, Create, CreateFromFile, CreateSolid, Clone, Blt,
                                       BltWhole,    Adjust, Unpack,         RemoveLevel, GetBlitTexture};
};

// Runs the texture code against a fake back end and counts textures to find leaks. Whatever a test
// creates has to be closed before TearDown() compares the count.
class CpsTexTest : public CpsArchiveTest {
protected:
    void SetUp() override {
        CpsArchiveTest::SetUp();
        GrTextureSetModifyBudget(0);
        // The baseline is taken before the test makes any texture and before the recording table
        // is in place.
        m_startCount = IGrTextureGetCount();
        g_cpsOps.clear();
        CpsTexSetOps(&CpsRecordingOps::kOps);
    }
    void TearDown() override {
        // The cache and the blit textures hold references of their own. They are let go before the
        // count is compared, or they would show up as leaks.
        CpsCacheClear();
        for (HGrTexture& texture : g_cpsBlit) {
            HandleCloseSafe(texture);
            texture = nullptr;
        }
        CpsTexSetOps(nullptr);
        g_cpsOps.clear();
        EXPECT_EQ(IGrTextureGetCount(), m_startCount);
        EXPECT_EQ(IGrTextureFileGetPendingCount(), 0u);
        GrTextureSetModifyBudget(1);
        CpsArchiveTest::TearDown();
    }

    // DXT5 levels of dims (a full chain), every pixel the colour; freed with GrImageFree.
    static void** Dxt5Bits(Coord2u dims, uint32_t colour, uint32_t* levels) {
        *levels = GrImageCalcLevelCount(dims);
        void** argb = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr);
        for (uint32_t level = 0; level < *levels; ++level) {
            auto* pixels = static_cast<uint32_t*>(argb[level]);
            // Four bytes make one ARGB pixel: a 64 x 32 level has 8192 bytes and so 2048 pixels.
            uint32_t count = ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, dims, level) / 4;
            for (uint32_t i = 0; i < count; ++i)
                pixels[i] = colour;
        }
        void** bits = ImgMemAlloc(GR_FORMAT_DXT5, dims, 0, nullptr);
        // The picture is filled as ARGB because single pixels cannot be written in a block format.
        // This call compresses the whole chain to DXT5.
        GrImageBltAll(bits, nullptr, GR_FORMAT_DXT5, argb, nullptr, GR_FORMAT_ARGB8888, dims, *levels, 0);
        GrImageFree(argb);
        return bits;
    }
    // A DXT5 DDS file, as the part textures are stored.
    static std::vector<uint8_t> Dds(Coord2u dims, uint32_t colour) {
        uint32_t levels = 0;
        void** bits = Dxt5Bits(dims, colour, &levels);
        TArray<uint8_t> sink;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(GrImageWriteMemory(&sink, u"dds", bits, nullptr, GR_FORMAT_DXT5, dims, levels));
        GrImageFree(bits);
        return std::vector<uint8_t>(sink.Ptr(), sink.Ptr() + sink.Count());
    }
    // A modifiable DXT5 texture of one colour (a part texture already loaded).
    static HGrTexture MakePart(Coord2u dims, uint32_t colour = 0xFF808080) {
        uint32_t levels = 0;
        void** bits = Dxt5Bits(dims, colour, &levels);
        HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_DXT5, dims, levels, GR_TEXTURE_ENABLE_MODIFICATION);
        GrImageFree(bits);
        return texture;
    }
    // Interface pictures use other streams of the same file id; part textures use stream 0.
    void PutDds(uint32_t fileId, Coord2u dims, uint32_t colour = 0xFF808080, uint8_t stream = 0) {
        Put(fileId, Dds(dims, colour), stream);
    }
    // A failed ASSERT leaves only this helper, so the calling test goes on after it.
    void LoadData(const CpsWriterFile& file) {
        Put(CPS_DATA_FILE_ID, CpsWriterBuild(file));
        ASSERT_TRUE(CpsDataLoad(CPS_DATA_FILE_ID));
    }
    // The model's blit textures, as the composite would make them.
    void MakeBlitTextures(uint32_t resolution) {
        // Overwrites the handles in g_cpsBlit, so a test that calls this twice must close the old
        // ones in between.
        for (uint32_t blitId = 0; blitId < 3; ++blitId)
            g_cpsBlit[blitId] = CpsTexCreateBlitTexture(blitId, resolution, 0);
        // Making the textures was recorded too; clearing lets tests count from their own first
        // operation.
        g_cpsOps.clear();
    }
    static std::vector<CpsOp> Ops(const std::string& name) {
        // Returns copies in call order, which stay usable after g_cpsOps is cleared.
        std::vector<CpsOp> found;
        for (const CpsOp& op : g_cpsOps)
            if (op.name == name)
                found.push_back(op);
        return found;
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const CpsOp& op : g_cpsOps)
            names.push_back(op.name);
        return names;
    }
    static CIGrTexture2dData* Data(HGrTexture texture) {
        CIGrTexture* object = IGrTextureFromHandle(texture);
        // Loading may still be under way, so it is finished before sizes or pixels are read.
        IGrTextureCompleteLoad(object);
        return IGrTexture2dData(object);
    }
    static CIGrTexture* Obj(HGrTexture texture) { return IGrTextureFromHandle(texture); }
    static Coord2u Dims(HGrTexture texture) { return Data(texture)->m_dims; }
    static std::u16string Coded(uint32_t fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(fileId, path);
        return path;
    }
    // Any model: the recording table answers for its blit textures.
    static HModel Model() { return reinterpret_cast<HModel>(uintptr_t{0x1000}); }

    // Lives as long as the test object and so outlasts the textures made during the test.
    CFakeGrBackEnd m_fake;
    uint32_t m_startCount = 0;
};
