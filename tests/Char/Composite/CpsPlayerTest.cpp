// Player composites: body scale, costume hiding, items on components, appearance changes,
// substitute textures, refused items and a character without assets.
#include "CpsCompositeFixture.h"
#include "Engine/Model/ModelViewStack.h"
#include "Const/ConstApi.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

namespace {

class CpsPlayerTest : public CpsCompositeTest {
protected:
    void SetUp() override {
        CpsCompositeTest::SetUp();
        LoadSample(1, false, 5200);
        // The costume records profession 1 uses: body set 19 (keyed 2801) puts 2801..2804
        // into the body slots, face-hiding head costume 2784, hat set 1 (5001) and its
        // headpiece.
        for (uint32_t id : {2801u, 2802u, 2803u, 2804u})
            SetRecord(id, 18, 1);
        SetRecord(2784, 19, 1);
        SetRecord(5001, 19, 1);
        Reload();
    }
};

TEST_F(CpsPlayerTest, HeightsRunFromTheSmallestToTheLargestScale) {
    struct Case {
        uint32_t profession, sex;
        int32_t height;
        float scale;
    };
    const Case cases[] = {
        {5, 1, -8, 0.91f}, {5, 1, 7, 1.07f}, {5, 0, -8, 0.97f}, {5, 0, 7, 1.13f},
        {1, 0, 0, 0.97f + 8 * 0.16f / 15}, {3, 1, -1, 0.81f + 7 * 0.16f / 15}, {0, 0, 7, 1.08f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CpsPlayerGetScale(Appearance(c.profession, c.sex, c.height), c.sex, c.profession), c.scale, 1e-5)
            << c.profession << " " << c.sex << " " << c.height;
    EXPECT_FATAL(CpsPlayerGetScale(0, 0, 11), "profession < arrsize(s_scaleBase)");
}

TEST_F(CpsPlayerTest, ANewPlayerWearsItsBasePartsAndScale) {
    HModel model = nullptr;
    float scale = 0;
    HCompositePlayer handle = CpsCreatePlayer(0, 0, Appearance(1, 1, 7), {0, 0, 0}, &model, &scale);
    m_handles.push_back(handle);
    EXPECT_NEAR(scale, 1.07f, 1e-5);  // profession 1, sex 1, the tallest: 1.05 + 0.08 - 0.06
    EXPECT_FLOAT_EQ(ModelGetScale(model), scale);
    CICompositePlayer* p = PlayerObj(handle);
    std::vector<uint32_t> base;
    for (const CpsComponent& c : p->m_componentBase)
        base.push_back(c.m_id);
    EXPECT_EQ(base, (std::vector<uint32_t>{CPS_SAMPLE_FACE_FEMALE, 0, CPS_SAMPLE_HAIR_FEMALE, CPS_SAMPLE_BODY_3,
                                           CPS_SAMPLE_BODY_5, CPS_SAMPLE_BODY_6, CPS_SAMPLE_BODY_4, 0}));
    EXPECT_TRUE(p->IsDirty());
    CpsUpdate();
    EXPECT_FALSE(p->IsDirty());
    EXPECT_EQ(FileName(model), Coded(CPS_SAMPLE_SKELETON_FILE));
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{});
    HandleClose(model);
}

TEST_F(CpsPlayerTest, TheHidingBodyCostumeHidesFaceHeadpieceAndHair) {
    Item(30, 2801, 3);
    Item(31, 2784, 3);
    for (bool headCostume : {false, true}) {
        CICompositePlayer* p = PlayerObj(Player(Appearance(1, 0)));
        if (headCostume)
            p->SetSlotItem(8, 31, 0);
        EXPECT_EQ(p->m_baseVisible & 7, headCostume ? 6 : 7);
        p->SetSlotItem(7, 30, 0);
        EXPECT_EQ(p->m_baseVisible & 7, 0);
        EXPECT_EQ(p->m_itemVisible & 7, 0);
        CpsUpdate();
        p->SetSlotItem(7, 0, 0);
        // Shown again, but a face-hiding head costume keeps the face hidden.
        EXPECT_EQ(p->m_baseVisible & 7, headCostume ? 6 : 7) << headCostume;
        EXPECT_EQ(p->m_itemVisible & 7, headCostume ? 6 : 7) << headCostume;
        EXPECT_TRUE(p->IsDirty());
        // The costume's own pieces left the body slots.
        EXPECT_EQ(p->GetSlotItemData(5).fileId, 0u);
    }
}

TEST_F(CpsPlayerTest, RemovingTheHairItemAlsoEmptiesTheHeadpiece) {
    Item(40, CPS_SAMPLE_HAIR_ITEM, 3, CPS_ITEM_COMPOSITE);
    CICompositePlayer* p = PlayerObj(Player(Appearance(1, 0)));
    CpsSetItem(nullptr, CPS_SAMPLE_HEADPIECE, 0, 0);  // no controlled player: nothing
    EXPECT_EQ(ItemIds(p)[1], 0u);
    p->SetItem(CPS_SAMPLE_HEADPIECE, 0, 0, 0);
    p->SetSlotItem(4, 40, 0);
    EXPECT_EQ(ItemIds(p), (std::vector<uint32_t>{0, CPS_SAMPLE_HEADPIECE, CPS_SAMPLE_HAIR_ITEM, 0, 0, 0, 0, 0}));
    CpsUpdate();
    p->SetSlotItem(4, 0, 0);
    EXPECT_EQ(ItemIds(p), std::vector<uint32_t>(8, 0));
    EXPECT_EQ(p->m_geometryDirty & 6, 6);
    EXPECT_TRUE(p->IsDirty());
}

TEST_F(CpsPlayerTest, AHeadCostumeEmptiesHeadpieceAndHairBeforeItsOwnHeadpiece) {
    Item(41, 5001, 3);
    CICompositePlayer* p = PlayerObj(Player(Appearance(1, 0)));
    p->SetItem(CPS_SAMPLE_HEADPIECE, 0, 0, 0);
    p->SetItem(CPS_SAMPLE_HAIR_ITEM, 0, 0, 0);
    p->SetSlotItem(8, 41, 0);
    // Slot 4 now shows the hat set's headpiece (5001) on component 1; the hair item went.
    EXPECT_EQ(p->GetSlotItemData(4).fileId, 5001u);
    EXPECT_EQ(ItemIds(p), (std::vector<uint32_t>{0, 5001, 0, 0, 0, 0, 0, 0}));
}

TEST_F(CpsPlayerTest, ANewHairColourRetintsFaceAndHairWithoutNewGeometry) {
    CICompositePlayer* p = PlayerObj(Player(Appearance(1, 0, 0, 0)));
    CpsUpdate();
    float scale = 0;
    EXPECT_TRUE(p->SetAppearance(Appearance(1, 0, 0, 2), &scale));
    EXPECT_EQ(p->m_geometryDirty, 0);
    EXPECT_EQ(p->m_textureDirty, 0x5);
    EXPECT_TRUE(p->IsDirty());
    // Hair colour 2 of profession 1 is chapter 0's entry 2.
    uint32_t count = 0;
    const uint32_t offset = ConstColorHairGet(0, 0, 1, &count);
    float expected[5];
    ConstColorDecodeEntry(ConstColorHairGetEntry(0, offset + 2), expected);
    for (uint32_t c : {0u, 2u})
        EXPECT_EQ(std::vector<float>(p->m_componentBase[c].tint1->m_param, p->m_componentBase[c].tint1->m_param + 5),
                  std::vector<float>(expected, expected + 5))
            << c;
    EXPECT_NEAR(scale, 0.97f + 8 * 0.16f / 15, 1e-5);
    // A new height applies its scale; a new sex needs a new composite.
    EXPECT_TRUE(p->SetAppearance(Appearance(1, 0, 7, 2), &scale));
    EXPECT_NEAR(scale, 1.13f, 1e-5);
    EXPECT_FALSE(p->SetAppearance(Appearance(1, 1, 7, 2), &scale));
    EXPECT_EQ(p->m_appearance, Appearance(1, 0, 7, 2));
}

TEST_F(CpsPlayerTest, SubstitutesKeepTheCompositeDirtyUntilTheFullFilesArrive) {
    // The face's blit-1 texture is there only at half resolution.
    m_sample.records[CPS_SAMPLE_FACE_MALE].file[1] = 0x2100;
    Reload();
    PutDds(0x2101, {32, 16}, 0xFF406080);
    CICompositePlayer* p = PlayerObj(Player(Appearance(1, 0)));
    EXPECT_EQ(p->m_componentScaled, 1u);
    CpsUpdate();
    CpsUpdate();
    EXPECT_TRUE(p->IsDirty());
    EXPECT_EQ(p->m_componentScaled, 1u);

    PutDds(0x2100, {64, 32}, 0xFF406080);
    g_cpsOps.clear();
    CpsUpdate();
    EXPECT_FALSE(p->IsDirty());
    EXPECT_EQ(p->m_componentScaled, 0u);
    // The full file replaced the substitute; only the face was built again.
    const std::vector<CpsOp> loads = Ops("createFromFile");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].path, Coded(0x2100));
    EXPECT_EQ(CpsTexTest::Obj(p->m_componentBase[0].m_texture[0]), loads[0].destObject);
}

TEST_F(CpsPlayerTest, RefusedItemsChangeNothing) {
    struct Case {
        uint32_t id;
        std::string line;
    };
    const Case cases[] = {
        {CPS_SAMPLE_OTHER_PROFESSION, "Composite item 14 is not compatible with character profession 1"},
        {CPS_SAMPLE_DEV, "Composite::ValidateComposite(): Composite item 15 marked with DEV flag used in LIVE build"},
        {CPS_SAMPLE_SKELETON, "CICompositePlayer::SetItem(): Undefined component for composite item 1."},
        {6000, "CICompositePlayer::SetItem(): Composite id 6000 is not in the composite data."},
    };
    CICompositePlayer* p = PlayerObj(Player(Appearance(1, 0)));
    CpsUpdate();
    m_log.Take(LOG_TYPE_ERROR);
    for (const Case& c : cases) {
        p->SetItem(c.id, 0x1234, 0, 0);
        EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{c.line});
        EXPECT_EQ(ItemIds(p), std::vector<uint32_t>(8, 0));
        EXPECT_FALSE(p->IsDirty());
        EXPECT_EQ(p->m_textureDirty | p->m_geometryDirty, 0);
    }
}

TEST_F(CpsPlayerTest, ACharacterWithoutAssetsIsThePlaceholder) {
    // Profession 2 has no lists: profession 1 stands in, logged.
    CICompositePlayer* p = PlayerObj(Player(Appearance(2, 0)));
    EXPECT_EQ(p->m_profession, 1u);
    EXPECT_EQ(m_log.Take(LOG_TYPE_PERF),
              (std::vector<std::string>{"Composite: Missing skeleton [race 0, sex 0, profession 2]",
                                        "Composite: Substituting [race 0, sex 0, profession 1]"}));
    // Without any skeleton nothing can stand in.
    m_sample.lists.clear();
    Reload();
    HModel model = nullptr;
    HCompositePlayer handle = CpsCreatePlayer(0, 0, Appearance(1, 0), {0, 0, 0}, &model, nullptr);
    m_handles.push_back(handle);
    EXPECT_EQ(FileName(model), u"");
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
              std::vector<std::string>{"Composite: Failed to find any composite assets; shown as the placeholder model"});
    CpsUpdate();
    EXPECT_EQ(ItemIds(PlayerObj(handle)), std::vector<uint32_t>(8, 0));
    HandleClose(model);
}

}  // namespace
