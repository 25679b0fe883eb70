/*
 * Checks how composite part textures are loaded, shared, tinted and copied into a model's blit
 * textures, and how tabards and interface pictures are put together. A test stores DDS files,
 * often loads the records of Parts(), runs one function and reads the recorded renderer calls,
 * whose order, modes, rectangles and tint values are the result. Resolution 0 is full and 1 is
 * half, so expected sizes and positions are often divided by two. The recording list is shared and
 * therefore cleared before each step examined, and handles are closed so that the leak count at
 * the end holds.
 */
#include "Char/Composite/CpsTex.h"

#include "Base/Services/Riff.h"
#include "Char/Composite/CpsComponent.h"
#include "Const/ConstApi.h"
#include "CpsTexFixture.h"
#include "Mission/Gadget/GdCliApi.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <fstream>

namespace CpsTexTest_cpp {

namespace {

// Record 1 a face (a base part) with all four sex-0 textures; 2 a chest item tinted whole;
// 3 a chest item with a masked blit-1 texture; 4 an item without geometry; 5 an item whose
// interface picture comes from model file 7000.
CpsWriterFile Parts() {
    // The record's index in the list is its id. Entry 0 stays unused, because id 0 is refused by
    // CpsComponentSet().
    CpsWriterFile file;
    file.races = 1;
    file.records.resize(6);
    file.records[1].word = CpsWriterWord(11, 0);
    // Slots 1 to 4 are the four textures of sex 0. The ids go up in twos because the odd id after
    // each one is its half-resolution file.
    file.records[1].file = {0, 1000, 1002, 1004, 1006, 0, 0, 0, 0, 0, 0};
    file.records[2].word = CpsWriterWord(15, 1, CPS_WORD_TINT_BLIT0 | CPS_WORD_OVERLAY);
    file.records[2].file[3] = 1100;
    file.records[3].word = CpsWriterWord(15, 1);
    // Slot 1 is the blit-1 texture and slot 2 its mask. Record 2 has no such pair: it fills slot
    // 3, the blit-0 texture, and its word asks for a tint without a mask.
    file.records[3].file[1] = 1200;
    file.records[3].file[2] = 1202;
    file.records[4].word = CpsWriterWord(14, 1);
    file.records[4].file[1] = 1300;
    file.records[5].word = CpsWriterWord(14, 1);
    file.records[5].file[10] = 7000;
    return file;
}

// Clears the component when the scope ends, even if an ASSERT leaves the test early, so its
// texture references are gone before the leak check.
struct Component {
    Component() { CpsComponentInit(&c); }
    ~Component() { CpsComponentClear(&c); }
    CpsComponent c;
};

// Shows which file and which cache entry each combination of flags leads to. For 1004 these are
// file 1005 under the half key, and file 1004 under the plain id.
TEST_F(CpsTexTest, HalfResolutionLoadsTheNextFileUnderTheHighKey) {
    PutDds(1004, {64, 32});
    PutDds(1005, {32, 16});
    // Starts as true, so the check below proves that the call wrote false and did not just leave
    // the variable alone.
    bool scaled = true;
    HGrTexture half = CpsCacheGetTexture(1004, CPS_CACHE_HALF, &scaled);
    EXPECT_FALSE(scaled);
    ASSERT_EQ(Ops("createFromFile").size(), 1u);
    EXPECT_EQ(Ops("createFromFile")[0].path, Coded(1005));
    EXPECT_EQ(Dims(half).x, 32u);
    // The entry's key is the file id with bit 31 set.
    HGrTexture byKey = CpsCacheGetTexture(1004 | CPS_CACHE_HALF_KEY, 0, nullptr);
    EXPECT_EQ(IGrTextureFromHandle(byKey), IGrTextureFromHandle(half));
    // Still one load: asking by the finished key found the entry that the half request had made.
    EXPECT_EQ(Ops("createFromFile").size(), 1u);
    // A full request is another entry, loaded from N itself.
    HGrTexture full = CpsCacheGetTexture(1004, CPS_CACHE_SUBSTITUTE, &scaled);
    EXPECT_FALSE(scaled);
    EXPECT_EQ(Ops("createFromFile").back().path, Coded(1004));
    EXPECT_EQ(Dims(full).x, 64u);
    EXPECT_EQ(CpsCacheGetCount(), 2u);
    // Half resolution from the full file (tabards): its top level is dropped.
    PutDds(1010, {64, 32});
    // With both flags and no file 1011, the full file is loaded and its 64 x 32 level removed,
    // which leaves 32 x 16 on top.
    HGrTexture dropped = CpsCacheGetTexture(1010, CPS_CACHE_HALF | CPS_CACHE_SUBSTITUTE, nullptr);
    EXPECT_EQ(Ops("createFromFile").back().path, Coded(1010));
    ASSERT_EQ(Ops("removeLevel").size(), 1u);
    EXPECT_EQ(Ops("removeLevel")[0].dest, Ops("createFromFile").back().dest);
    for (HGrTexture texture : {half, byKey, full, dropped})
        HandleClose(texture);
    EXPECT_FATAL(CpsCacheGetTexture(0, 0, nullptr), "fileId");
}

// Two components share one enlarged substitute. The refresh of the first loads the full file and
// puts it in the cache, where the second finds it without another load.
TEST_F(CpsTexTest, ASubstituteStandsInUntilTheFullFileArrives) {
    LoadData(Parts());
    // Only the half file of record 2 is stored, 1100 + 1, so a full-resolution request has to fall
    // back on it.
    PutDds(1101, {32, 16}, 0xFF4080C0);
    Component first, second;
    bool scaled = false;
    CpsComponentSet(&first.c, 2, 0, 0, &scaled);
    EXPECT_TRUE(scaled);
    // 0x1E0 covers four bits, one per texture. Record 2 has only its third texture, index 2, hence
    // the shift by 2.
    EXPECT_EQ(first.c.flags & 0x1E0, CPS_COMPONENT_SCALED_FIRST << 2);
    // Twice the half-resolution file's size, with one level more.
    ASSERT_EQ(Ops("create").size(), 1u);
    // A 64 x 32 chain has seven levels (64, 32, 16, 8, 4, 2, 1), where the 32 x 16 file has six.
    EXPECT_EQ(Ops("create")[0].words, (std::vector<uint32_t>{GR_FORMAT_DXT5, 64, 32, 7, 0x40}));
    EXPECT_EQ(Dims(first.c.m_texture[2]).x, 64u);
    // Below the scaled level the half-resolution file's own levels.
    uint32_t levels = 0;
    void** half = Dxt5Bits({32, 16}, 0xFF4080C0, &levels);
    // Level 1 of the substitute is compared byte by byte with level 0 of a freshly made 32 x 16
    // picture, so only the top level may be made up.
    EXPECT_EQ(std::memcmp(Data(first.c.m_texture[2])->m_bits[1], half[0],
                          ImgCalcFormatLevelSize(GR_FORMAT_DXT5, {32, 16}, 0)),
              0);
    GrImageFree(half);
    CpsComponentSet(&second.c, 2, 0, 0, &scaled);
    EXPECT_TRUE(scaled);
    // Both components name the same object: the substitute is cached and not built once for each
    // character.
    EXPECT_EQ(IGrTextureFromHandle(second.c.m_texture[2]), IGrTextureFromHandle(first.c.m_texture[2]));

    bool pending = false;
    CpsComponentRefreshScaled(&first.c, &pending);
    EXPECT_TRUE(pending);
    // While the full file is missing, a refresh must not even try to load it; it only reports that
    // it is still waiting.
    EXPECT_TRUE(Ops("createFromFile").empty());

    PutDds(1100, {64, 32});
    CpsComponentRefreshScaled(&first.c, &pending);
    EXPECT_FALSE(pending);
    EXPECT_EQ(first.c.flags & 0x1E0, 0u);
    ASSERT_EQ(Ops("createFromFile").size(), 1u);
    EXPECT_EQ(Ops("createFromFile")[0].path, Coded(1100));
    EXPECT_EQ(IGrTextureFromHandle(first.c.m_texture[2]), Ops("createFromFile")[0].destObject);
    // The other character picks up the full file from the cache.
    CpsComponentRefreshScaled(&second.c, &pending);
    EXPECT_FALSE(pending);
    EXPECT_EQ(IGrTextureFromHandle(second.c.m_texture[2]), IGrTextureFromHandle(first.c.m_texture[2]));
    // The full texture took the place of the substitute, so one entry remains, not two.
    EXPECT_EQ(CpsCacheGetCount(), 1u);
}

// Sharing is by file and resolution: a and b get the same objects, while c, at half resolution,
// gets others.
TEST_F(CpsTexTest, SamePartsShareOneTexturePerFileAndResolution) {
    LoadData(Parts());
    for (uint32_t file : {1000u, 1002u, 1004u, 1006u}) {
        PutDds(file, {64, 64});
        PutDds(file + 1, {32, 32});
    }
    Component a, b, c;
    CpsComponentSet(&a.c, 1, 0, 0, nullptr);
    CpsComponentSet(&b.c, 1, 0, 0, nullptr);
    CpsComponentSet(&c.c, 1, 0, 1, nullptr);
    for (uint32_t i = 0; i < CPS_COMPONENT_TEXTURES; ++i) {
        EXPECT_EQ(IGrTextureFromHandle(a.c.m_texture[i]), IGrTextureFromHandle(b.c.m_texture[i])) << i;
        EXPECT_NE(IGrTextureFromHandle(a.c.m_texture[i]), IGrTextureFromHandle(c.c.m_texture[i])) << i;
        EXPECT_EQ(Dims(c.c.m_texture[i]).x, 32u) << i;
    }
    // Twelve textures are asked for, four for each component, yet only eight are loaded: four full
    // files and four half ones.
    EXPECT_EQ(Ops("createFromFile").size(), 8u);
    EXPECT_EQ(CpsCacheGetCount(), 8u);
    // The cache keeps its own references: it empties without taking the characters' ones.
    CpsCacheClear();
    EXPECT_EQ(CpsCacheGetCount(), 0u);
    // The component can still read its texture after the cache is emptied, which holds only if it
    // has a reference of its own.
    EXPECT_EQ(Dims(a.c.m_texture[0]).x, 64u);
}

// Compares the whole flag word, so a stray bit fails just as a missing one does.
TEST_F(CpsTexTest, ComponentFlagsFollowTheRecord) {
    LoadData(Parts());
    struct Case {
        uint32_t id, sex, resolution, flags, geometry;
        bool overlay;
    };
    for (const Case& k : {
             // The face is tinted in both blits without any tint bits in its word. Records 2 and
             // 3, which are items, get just the blit that their word or their mask calls for.
             Case{1, 0, 0, CPS_COMPONENT_TINT_BLIT1 | CPS_COMPONENT_TINT_BLIT0, 0, false},
             Case{1, 1, 1, CPS_COMPONENT_TINT_BLIT1 | CPS_COMPONENT_TINT_BLIT0 | CPS_COMPONENT_HALF, 0, false},
             Case{2, 0, 1, CPS_COMPONENT_TINT_BLIT0 | CPS_COMPONENT_OVERLAY | CPS_COMPONENT_HALF, 0, true},
             Case{3, 0, 1, CPS_COMPONENT_TINT_BLIT1 | CPS_COMPONENT_HALF, 0, false},
             Case{4, 0, 1, CPS_COMPONENT_HALF, 0, false},
             Case{5, 0, 1, CPS_COMPONENT_HALF, 0, false},
         }) {
        Component part;
        CpsComponentSet(&part.c, k.id, k.sex, k.resolution, nullptr);
        EXPECT_EQ(part.c.flags, k.flags) << k.id << " " << k.sex;
        // The base is the first of the five file slots of that sex: 0 for sex 0 and 5 for sex 1.
        EXPECT_EQ(part.c.fileBase, k.sex ? 5u : 0u);
        // Starting from the opposite of the expected value shows that the call really writes the
        // flag.
        bool overlay = !k.overlay;
        EXPECT_EQ(CpsComponentGetGeometry(&part.c, &overlay), k.geometry);
        EXPECT_EQ(overlay, k.overlay) << k.id;
    }
    Component empty;
    bool overlay = false;
    // A component that was only initialised has no id, and asking for its geometry must stop
    // instead of reading record 0.
    EXPECT_FATAL(CpsComponentGetGeometry(&empty.c, &overlay), "m_id");
    EXPECT_FATAL(CpsComponentSet(&empty.c, 0, 0, 0, nullptr), "id");
}

// One part is drawn at both resolutions, and sizes, target positions and source rectangles must
// shrink together, or the pieces would land beside their places.
TEST_F(CpsTexTest, HalfResolutionHalvesEveryRectangle) {
    HGrTexture part = MakePart({256, 256});
    for (uint32_t resolution : {0u, 1u}) {
        MakeBlitTextures(resolution);
        EXPECT_EQ(Dims(g_cpsBlit[0]).x, 512u >> resolution);
        EXPECT_EQ(Dims(g_cpsBlit[1]).y, 512u >> resolution);
        EXPECT_EQ(Dims(g_cpsBlit[2]).y, 128u >> resolution);
        EXPECT_EQ(Data(g_cpsBlit[0])->m_flags & CPS_TEX_FLAG_HALF, resolution ? CPS_TEX_FLAG_HALF : 0u);
        // Profession 1, component 3 in blit 0: (256, 128, 512, 256) and (384, 0, 512, 128),
        // the source holding their box from (256, 0).
        CpsTexBlit(Model(), part, 1, 0, 0, 3, resolution, 1);
        // Works as the divisor because only resolutions 0 and 1 occur: 1 leaves the numbers alone
        // and 2 halves them.
        const uint32_t s = resolution + 1;
        const std::vector<std::vector<uint32_t>> expected = {
            {256 / s, 128 / s, 0, 128 / s, 256 / s, 256 / s, 0},
            {384 / s, 0, 128 / s, 0, 256 / s, 128 / s, 0},
        };
        std::vector<std::vector<uint32_t>> got;
        for (const CpsOp& op : Ops("blt")) {
            EXPECT_EQ(op.destObject, Obj(g_cpsBlit[0]));
            EXPECT_EQ(op.mode, 1u);
            got.push_back(op.words);
        }
        EXPECT_EQ(got, expected) << resolution;
        // MakeBlitTextures() overwrites these handles on the next round, so they are closed here.
        // Leaving them null also sets up the case below, a model without blit textures.
        for (HGrTexture& texture : g_cpsBlit) {
            HandleCloseSafe(texture);
            texture = nullptr;
        }
    }
    // Without a blit texture on the model nothing happens.
    g_cpsOps.clear();
    CpsTexBlit(Model(), part, 1, 0, 0, 3, 0, 1);
    EXPECT_TRUE(g_cpsOps.empty());
    // Each call has one index out of range, and the asserted text names it, which proves that the
    // matching check fired and not another one.
    EXPECT_FATAL(CpsTexBlit(Model(), part, 11, 0, 0, 3, 0, 1), "profession < CHAR_PROFESSIONS");
    EXPECT_FATAL(CpsTexBlit(Model(), part, 1, 0, 6, 3, 0, 1), "blitId < MODEL_NUM_TEX_BLITIDS");
    EXPECT_FATAL(CpsTexBlit(Model(), part, 1, 0, 0, 8, 0, 1), "component < COMPOSITE_COMPONENTS");
    EXPECT_FATAL(CpsTexBlit(Model(), part, 1, 0, 0, 3, 2, 1), "resolution < arrsize(s_scaleR)");
    HandleClose(part);
}

// A masked tint must change only the masked pixels. It is worked out in a temporary with
// power-of-two sides, which is then laid over the untinted part.
TEST_F(CpsTexTest, MaskedTintsUseAPowerOfTwoTemporary) {
    struct Size {
        uint32_t width, height, tempWidth, tempHeight;
    };
    // Sides are rounded up: 40 x 24 gives 64 x 32, and 256 x 192 gives 256 x 256. For 24 x 40 the
    // width goes on to 64 instead of 32, so that it is not below the height.
    for (const Size& k : {Size{40, 24, 64, 32}, Size{24, 40, 64, 64}, Size{256, 192, 256, 256},
                          Size{128, 128, 128, 128}, Size{256, 64, 256, 64}}) {
        Coord2u dims = CpsTexMaskTemporaryDims(k.width, k.height);
        EXPECT_EQ(dims.x, k.tempWidth) << k.width << " x " << k.height;
        EXPECT_EQ(dims.y, k.tempHeight) << k.width << " x " << k.height;
    }
    // Profession 0, sex 0, component 2 in blit 1: (256, 256, 512, 384) and (256, 384, 512,
    // 448), a box of 256 x 192 (128 x 96 at half resolution).
    HGrTexture part = MakePart({256, 256});
    HGrTexture mask = MakePart({256, 256}, 0x80000000);
    const float params[5] = {0.1f, 1.2f, 0.5f, 0.9f, 1.1f};
    CpsTint tint(params);
    for (uint32_t resolution : {0u, 1u}) {
        MakeBlitTextures(resolution);
        Composite::ITextureBlit(Model(), part, 0, 0, 1, 2, resolution, 0, &tint, mask);
        const uint32_t s = resolution + 1;
        // The temporary is made, receives the part and then the mask's alpha, and is tinted. After
        // that come two rectangles of the plain part and two of the temporary. ASSERT guards the
        // indexing of g_cpsOps up to 7 below.
        ASSERT_EQ(Names(), (std::vector<std::string>{"createEmpty", "bltWhole", "bltWhole", "adjust", "blt", "blt",
                                                     "blt", "blt"}));
        const CpsOp& temporary = g_cpsOps[0];
        EXPECT_EQ(temporary.words, (std::vector<uint32_t>{GR_FORMAT_DXT5, 256 / s, 256 / s, 0, 0}));
        EXPECT_EQ(g_cpsOps[1].source, part);
        EXPECT_EQ(g_cpsOps[1].mode, 0u);
        EXPECT_EQ(g_cpsOps[2].source, mask);
        // Only the alpha of the mask may arrive: its colour would otherwise replace the part's
        // picture copied just before.
        EXPECT_EQ(g_cpsOps[2].mode, uint32_t(GR_BLT_PRESERVE_DEST_RGB));
        EXPECT_EQ(g_cpsOps[3].dest, temporary.dest);
        EXPECT_EQ(g_cpsOps[3].params, (std::array<float, 5>{0.1f, 1.2f, 0.5f, 0.9f, 1.1f}));
        // The untinted part first, then the tinted temporary over it keeping the alpha.
        for (uint32_t i = 4; i < 8; ++i) {
            EXPECT_EQ(g_cpsOps[i].destObject, Obj(g_cpsBlit[1]));
            EXPECT_EQ(g_cpsOps[i].source, i < 6 ? part : temporary.dest);
            EXPECT_EQ(g_cpsOps[i].mode, i < 6 ? 0u : 3u);
        }
        // The second rectangle is (256, 384, 512, 448) and its box begins at (256, 256), so the
        // source is (0, 128, 256, 192). Halved, the position is (128, 192) and the source (0, 64,
        // 128, 96).
        EXPECT_EQ(g_cpsOps[5].words, (std::vector<uint32_t>{256 / s, 384 / s, 0, 128 / s, 256 / s, 192 / s, 0}));
        for (HGrTexture& texture : g_cpsBlit) {
            HandleCloseSafe(texture);
            texture = nullptr;
        }
    }
    // Without a mask the tint goes on a clone; without a blit texture it is logged.
    MakeBlitTextures(0);
    // Two rectangles and not four: the tinted clone covers the whole part, so no plain layer is
    // needed under it.
    Composite::ITextureBlit(Model(), part, 0, 0, 1, 2, 0, 0, &tint, nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"clone", "adjust", "blt", "blt"}));
    // Takes away just the blit texture that the next call needs, to reach the logged failure.
    HandleClose(g_cpsBlit[1]);
    g_cpsBlit[1] = nullptr;
    CLogCapture log;
    Composite::ITextureBlit(Model(), part, 0, 0, 1, 2, 0, 0, &tint, mask);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              std::vector<std::string>{"Composite::ITextureBlit(): ModelGetTexture() with blit id 1 failed"});
    HandleClose(part);
    HandleClose(mask);
}

// A tint needs both the record's flag and a tint set on the component. Without a tint the part is
// copied as it is.
TEST_F(CpsTexTest, ComponentsBlitTintedOnlyWithATint) {
    LoadData(Parts());
    for (uint32_t file : {1000u, 1002u, 1004u, 1006u, 1100u, 1200u, 1202u})
        PutDds(file, {256, 256});
    MakeBlitTextures(0);
    struct Case {
        uint32_t id;
        bool tinted;
        std::vector<std::string> ops;
    };
    const std::vector<std::string> masked = {"createEmpty", "bltWhole", "bltWhole", "adjust", "blt", "blt"};
    for (const Case& k : {
             // Face, component 0: one rectangle in each blit; blit 0 first.
             Case{1, false, {"blt", "blt"}},
             Case{1, true, {"createEmpty", "bltWhole", "bltWhole", "adjust", "blt", "blt", "createEmpty",
                            "bltWhole", "bltWhole", "adjust", "blt", "blt"}},
             // Tinted whole: a clone, no mask.
             Case{2, true, {"clone", "adjust", "blt", "blt"}},
             Case{3, false, {"blt", "blt"}},
         }) {
        Component part;
        CpsComponentSet(&part.c, k.id, 0, 0, nullptr);
        // The scale differs by position: the first byte gives 0 at 128, the second and fourth give
        // 1 at 64, the third gives 0 at 0 and the last gives 1 at 128. The result is the tint {0,
        // 1, 0, 1, 1} expected below.
        const uint8_t skin[5] = {128, 64, 0, 64, 128};
        if (k.tinted) {
            CpsComponentSetTint0(&part.c, skin);
            CpsComponentSetTint1(&part.c, skin);
        }
        g_cpsOps.clear();
        // The face belongs to component 0, and the other records, chest items, to component 3.
        CpsComponentBlit(&part.c, Model(), 1, 0, k.id == 1 ? 0 : 3, 0);
        EXPECT_EQ(Names(), k.ops) << k.id << " " << k.tinted;
        for (const CpsOp& op : Ops("adjust"))
            EXPECT_EQ(op.params, (std::array<float, 5>{0, 1, 0, 1, 1}));
    }
    Component part;
    EXPECT_FATAL(CpsComponentBlit(&part.c, nullptr, 1, 0, 0, 0), "model");
}

// Stores the files that the tabard tests draw from. Shape 0 is stored beside shape 1 because a
// team colour without a tabard uses the background of shape 0.
class CpsTabardTest : public CpsTexTest {
protected:
    void SetUp() override {
        CpsTexTest::SetUp();
        for (uint32_t shape : {0u, 1u}) {
            const uint32_t* files = ConstGuildGetTabardPatternFiles(shape);
            PutDds(files[0], {256, 128});
            PutDds(files[1], {256, 128});
        }
        PutDds(ConstGuildGetTabardFile(2), {256, 128});
        PutDds(ConstGuildGetEmblemFileId(3), {64, 64});
    }
    static CpsTabard Tabard(uint32_t effect) {
        // Shape 1, pattern 2 and emblem 3 match the files stored above. Only the effect varies
        // between tests, since it decides how many layers are drawn.
        return {ConstColorPackGuild({3, 4}), ConstColorPackGuild({5, 6}), ConstColorPackGuild({7, 8}), 1, 2, 3,
                effect};
    }
    static std::array<float, 5> Guild(uint32_t packed) {
        std::array<float, 5> tint;
        ConstColorGetGuildColor(packed, tint.data());
        return tint;
    }
};

// The layers must be drawn from back to front, and the order of the tint calls and of the copies
// into the target shows it.
TEST_F(CpsTabardTest, LayersBackgroundPatternEffectAndEmblem) {
    for (uint32_t resolution : {0u, 1u}) {
        HGrTexture target = CpsTexCreateBlitTexture(CPS_TEX_BLITID_TABARD, resolution, 0);
        g_cpsOps.clear();
        CpsTabard tabard = Tabard(9);
        CpsTexDrawTabard(target, resolution, 0, &tabard);
        std::vector<CpsOp> adjusts = Ops("adjust");
        // One tint each for background, pattern, effect and emblem, in that order; only the
        // background is tinted in the target itself.
        ASSERT_EQ(adjusts.size(), 4u);
        EXPECT_EQ(adjusts[0].dest, target);
        EXPECT_EQ(adjusts[0].params, Guild(tabard.backgroundColor));
        EXPECT_EQ(adjusts[1].params, Guild(tabard.patternColor));
        EXPECT_EQ(adjusts[2].params, (std::array<float, 5>{0.15f, 0, 0, 0, 0}));
        EXPECT_EQ(adjusts[3].params, Guild(tabard.emblemColor));
        // Background, pattern, effect twice, emblem twice into the target.
        std::vector<uint32_t> modes, xs;
        // Copies into temporaries are left out, as only what reaches the target makes up the
        // layers.
        for (const CpsOp& op : Ops("bltWhole"))
            if (op.dest == target) {
                modes.push_back(op.mode);
                xs.push_back(op.words[0]);
            }
        // Six copies: the background replaces the target (mode 0), the pattern goes over it (3),
        // then effect and emblem take a pair each (5, then 3).
        EXPECT_EQ(modes, (std::vector<uint32_t>{0, 3, 5, 3, 5, 3}));
        const uint32_t x = resolution ? 52 : 104;
        EXPECT_EQ(xs, (std::vector<uint32_t>{0, 0, 0, 0, x, x}));
        EXPECT_EQ(Ops("unpack").size(), 2u);
        // At half resolution the full files lose their top level.
        EXPECT_EQ(Ops("removeLevel").size(), resolution ? 4u : 0u);
        HandleClose(target);
        CpsCacheClear();
    }
}

TEST_F(CpsTabardTest, TeamColoursAndUnknownEffects) {
    HGrTexture target = CpsTexCreateBlitTexture(CPS_TEX_BLITID_TABARD, 0, 0);
    // A team colour alone: the background tinted, nothing more.
    g_cpsOps.clear();
    // No tabard is allowed as long as there is a team colour; with neither, the last check of this
    // test shows the assertion.
    CpsTexDrawTabard(target, 0, 2, nullptr);
    std::array<float, 5> team;
    ConstColorGetTint(2, team.data());
    EXPECT_EQ(Names(), (std::vector<std::string>{"createFromFile", "bltWhole", "adjust"}));
    EXPECT_EQ(Ops("adjust")[0].params, team);
    EXPECT_EQ(Ops("createFromFile")[0].path, Coded(ConstGuildGetTabardPatternFiles(0)[0]));
    // With a tabard the pattern takes the team colour a quarter darker; an effect the
    // client does not know is left out and logged.
    g_cpsOps.clear();
    CLogCapture log;
    CpsTabard tabard = Tabard(14);
    CpsTexDrawTabard(target, 0, 2, &tabard);
    std::vector<CpsOp> adjusts = Ops("adjust");
    // Three and not four: the unknown effect leaves out its tint, and the emblem is still drawn
    // after it.
    ASSERT_EQ(adjusts.size(), 3u);
    EXPECT_EQ(adjusts[0].params, team);
    std::array<float, 5> darker = team;
    // Only the first of the five values is lowered, by 0.25; the other four must stay those of the
    // team colour.
    darker[0] -= 0.25f;
    EXPECT_EQ(adjusts[1].params, darker);
    EXPECT_EQ(adjusts[2].params, Guild(tabard.emblemColor));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Tabard effect 14 is unknown; drawn without it"});
    EXPECT_FATAL(CpsTexDrawTabard(target, 0, 0, nullptr), "teamColorId || tabard");
    HandleClose(target);
}

// A gadget prop's team painter draws its team's tabard at the size the prop's texture was
// made at: the emblem lands at 104 on a full texture and at 52 on a half one.
TEST_F(CpsTabardTest, APropsTeamTabardIsDrawnAtItsTexturesResolution) {
    const CpsTabard tabard = Tabard(9);
    // Static because the lambdas below become plain function pointers and so cannot capture a
    // local variable.
    static uint32_t s_emblem[7];
    const uint32_t words[7] = {tabard.backgroundColor, tabard.patternColor, tabard.emblemColor, tabard.shape,
                               tabard.pattern,         tabard.emblem,       tabard.effect};
    std::copy(words, words + 7, s_emblem);
    // Starts from the current table and replaces just the four team functions. The table is a
    // local that the code is pointed at, so the default is put back before the test ends.
    GdCliOps ops = *GdCliGetOps();
    ops.validateTeam = [](uint32_t token) { return token == 7; };
    // The comma expression stores party 1 for the caller and then returns true.
    ops.teamFromToken = [](uint32_t, uint32_t* party) { return *party = 1, true; };
    ops.teamColor = [](uint32_t) { return 2u; };
    ops.teamEmblem = [](uint32_t) -> const uint32_t* { return s_emblem; };
    GdCliSetOps(&ops);
    for (uint32_t resolution : {0u, 1u}) {
        HGrTexture target = CpsTexCreateBlitTexture(CPS_TEX_BLITID_TABARD, resolution, 0);
        g_cpsOps.clear();
        // The painter is not told the resolution: it gets only the texture, the team token 7 and
        // the emblem flag. The expected 104 or 52 must therefore come from the texture itself.
        GdCliPaintTeam(target, 7, 1);
        std::vector<uint32_t> xs;
        for (const CpsOp& op : Ops("bltWhole"))
            if (op.dest == target)
                xs.push_back(op.words[0]);
        const uint32_t x = resolution ? 52 : 104;
        EXPECT_EQ(xs, (std::vector<uint32_t>{0, 0, 0, 0, x, x})) << resolution;
        EXPECT_EQ(Ops("removeLevel").size(), resolution ? 4u : 0u);
        std::array<float, 5> team;
        ConstColorGetTint(2, team.data());
        ASSERT_FALSE(Ops("adjust").empty());
        // The stubbed team has colour 2, which takes the place of the tabard's own background
        // colour.
        EXPECT_EQ(Ops("adjust")[0].params, team);
        // Without the emblem flag (the prop has no second blit texture) the texture is only tinted.
        g_cpsOps.clear();
        GdCliPaintTeam(target, 7, 0);
        EXPECT_TRUE(Ops("bltWhole").empty());
        HandleClose(target);
        CpsCacheClear();
    }
    GdCliSetOps(nullptr);
}

// Covers the four outcomes of LoadUiTexture(): a white square, the plain picture, a dyed picture
// and the default one.
TEST_F(CpsTexTest, InterfacePicturesOfModelsAndComposites) {
    LoadData(Parts());
    // Stream 1 of the model file holds the picture and stream 12 its mask; both have the same file
    // id.
    PutDds(7000, {64, 64}, 0xFF808080, 1);
    PutDds(7000, {64, 64}, 0x80000000, 12);
    PutDds(CPS_UI_DEFAULT_TEXTURE, {64, 64});
    PutDds(CPS_UI_DEFAULT_MASK, {64, 64});
    CLogCapture log;

    // A composite without geometry: a white 4 x 4.
    HGrTexture white = LoadUiTexture(4, ITEM_FLAG_COMPOSITE, 0, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"createSolid"}));
    EXPECT_EQ(Ops("createSolid")[0].words[0], 0xFFFFFFFFu);
    EXPECT_EQ(Dims(white).x, 4u);
    EXPECT_EQ(Dims(white).y, 4u);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{
                  "CICompositePlayer::GetCompositeGeometry(): Composite id 4 does not have a geometry file.",
                  "LoadUiTexture(): Composite 4 does not have geometry."}));
    HandleClose(white);

    // Identity colour: the picture as it is, the mask dropped.
    g_cpsOps.clear();
    HGrTexture plain = LoadUiTexture(5, ITEM_FLAG_COMPOSITE | ITEM_COLOR_FLAG_DYE, ITEM_COLOR_IDENTITY, 0);
    std::vector<CpsOp> files = Ops("createFromFile");
    // The mask is loaded even though the identity colour needs no tint. The result is the first
    // loaded object itself, neither a clone nor a new texture.
    ASSERT_EQ(files.size(), 2u);
    char16_t stream[FILE_ID_PATH_STREAM_CHARS];
    FileMakeIdPathStream(7000, 1, stream);
    EXPECT_EQ(files[0].path, stream);
    EXPECT_EQ(files[0].words[0], 0x70u);
    FileMakeIdPathStream(7000, 12, stream);
    EXPECT_EQ(files[1].path, stream);
    EXPECT_EQ(files[1].words[0], 2u);
    EXPECT_EQ(IGrTextureFromHandle(plain), files[0].destObject);
    HandleClose(plain);

    // A dye: the tinted picture through the mask over the plain one, in a new 64 x 64.
    g_cpsOps.clear();
    HGrTexture dyed = LoadUiTexture(7000, ITEM_COLOR_FLAG_DYE, 0x2, 0);
    // The clone is tinted and receives the mask's alpha, then a new texture takes the plain
    // picture and the tinted clone over it. The modes checked below follow the same three copies.
    EXPECT_EQ(Names(), (std::vector<std::string>{"createFromFile", "createFromFile", "clone", "adjust", "bltWhole",
                                                 "createEmpty", "bltWhole", "bltWhole"}));
    float dye[5];
    ConstItemColorDecode(0x2, ITEM_COLOR_FLAG_DYE, 0, dye);
    EXPECT_EQ(Ops("adjust")[0].params, (std::array<float, 5>{dye[0], dye[1], dye[2], dye[3], dye[4]}));
    EXPECT_EQ(Ops("createEmpty")[0].words, (std::vector<uint32_t>{GR_FORMAT_DXT3, 64, 64, 0, 0x70}));
    EXPECT_EQ(dyed, Ops("createEmpty")[0].dest);
    std::vector<uint32_t> modes;
    for (const CpsOp& op : Ops("bltWhole"))
        modes.push_back(op.mode);
    EXPECT_EQ(modes, (std::vector<uint32_t>{GR_BLT_PRESERVE_DEST_RGB, 0, 3}));
    HandleClose(dyed);

    // A model without an interface picture: the default one, logged.
    g_cpsOps.clear();
    // 7100 is 0x1bbc, the id in the logged line. No picture is stored for it, so the default
    // picture and mask are loaded instead.
    HGrTexture fallback = LoadUiTexture(7100, 0, 0, 0);
    files = Ops("createFromFile");
    ASSERT_GE(files.size(), 2u);
    EXPECT_EQ(files[0].path, Coded(CPS_UI_DEFAULT_TEXTURE));
    EXPECT_EQ(files[1].path, Coded(CPS_UI_DEFAULT_MASK));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              std::vector<std::string>{"LoadUiTexture(): Model (fileId = 0x1bbc) missing ui texture."});
    HandleClose(fallback);
}

// Writes model containers with a picture chunk and varies the container type and the offset in the
// chunk's header. Types 2 and 5 are read, type 3 is not.
TEST_F(CpsTexTest, ChunkPicturesOfModelFiles) {
    std::vector<uint8_t> image = Dds({16, 8}, 0xFF00FF00);
    auto container = [&](uint32_t type, uint32_t offset) {
        HRiff riff = RiffCreate(type);
        TArray<uint8_t>* chunk = RiffChunkLockWrite(riff, CPS_UI_CHUNK_PICTURE);
        // Four words are 16 bytes, so an offset of 16, counted from the start of the chunk, points
        // exactly at the picture. With 20 or 8 the reader lands inside the picture or the header,
        // and the texture comes out 4 wide.
        const uint32_t header[4] = {1, 77, 1, offset};
        chunk->AppendRun(reinterpret_cast<const uint8_t*>(header), sizeof(header));
        chunk->AppendRun(image.data(), static_cast<uint32_t>(image.size()));
        RiffChunkUnlockWrite(riff, CPS_UI_CHUNK_PICTURE);
        TArray<uint8_t> bytes;
        RiffWrite(riff, &bytes);
        HandleClose(riff);
        // The length is passed along because the bytes contain zeros, at which a plain C string
        // would end.
        return std::string(reinterpret_cast<const char*>(bytes.Ptr()), bytes.Count());
    };
    struct Case {
        const char* name;
        uint32_t type, offset;
        uint32_t width;  // 0: no texture
    };
    for (const Case& k : {Case{"type 2", 2, 16, 16}, Case{"type 5", 5, 16, 16}, Case{"offset 20", 2, 20, 4},
                          Case{"offset 8", 5, 8, 4}, Case{"type 3", 3, 16, 0}}) {
        std::string sys = m_temp.SysSub(k.name);
        std::string bytes = container(k.type, k.offset);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is loaded below.
        std::ofstream(sys, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::u16string path(sys.begin(), sys.end());
        // A handle that is not null and never used: the checks for null then prove that the call
        // itself wrote the result.
        HGrTexture texture = reinterpret_cast<HGrTexture>(uintptr_t{1});
        HGrTexture mask = texture;
        g_cpsOps.clear();
        CpsLoadUiTextureFiles(path.c_str(), &texture, 0x70, &mask, 2);
        EXPECT_EQ(mask, nullptr) << k.name;
        if (!k.width) {
            EXPECT_EQ(texture, nullptr) << k.name;
            continue;
        }
        ASSERT_NE(texture, nullptr) << k.name;
        EXPECT_EQ(Dims(texture).x, k.width) << k.name;
        if (k.width == 16) {
            ASSERT_EQ(Ops("create").size(), 1u) << k.name;
            // The requested flags 0x70 arrive with bit 0 added, since this picture is created from
            // memory and not from a file.
            EXPECT_EQ(Ops("create")[0].words[4], 0x71u) << k.name;
        }
        HandleClose(texture);
    }
    // Only a texture request reads the file.
    HGrTexture mask = nullptr;
    // Without a place for the texture the call returns with no mask either, and the missing file
    // does no harm.
    CpsLoadUiTextureFiles(u"no such file", nullptr, 0x70, &mask, 2);
    EXPECT_EQ(mask, nullptr);
}

}  // namespace

}  // namespace CpsTexTest_cpp
