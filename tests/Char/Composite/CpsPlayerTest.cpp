// Player composites: body scale, costume hiding, items on components, appearance changes,
// substitute textures, refused items and a character without assets.
#include "AgentView/AvCharAnim.h"
#include "AgentView/AvSeq.h"
#include "CpsCompositeFixture.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelViewStack.h"
#include "Const/ConstApi.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace CpsPlayerTest_cpp {

namespace {

// Keeps the players under test on one sample character whose data tests may alter. A test edits
// m_sample or calls SetRecord(), then Reload(), and only then creates or updates the players that
// should see the change.
class CpsPlayerTest : public CpsCompositeTest {
protected:
    // The base set-up has to run before the sample is loaded, and the extra records are put in
    // before Reload() so that the loaded data holds them. The 5200 passed to LoadSample() lies
    // above the highest id set here, 5001, while RefusedItemsChangeNothing takes 6000 as an id
    // outside the data.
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

// Checks the scale as a straight line over the height: the lowest scale for the profession and
// sex, plus (height + 8) * 0.16 / 15.
TEST_F(CpsPlayerTest, HeightsRunFromTheSmallestToTheLargestScale) {
    struct Case {
        uint32_t profession, sex;
        int32_t height;
        float scale;
    };
    // Heights run from -8 to 7, which is fifteen steps over a span of 0.16. Profession 5, sex 1
    // therefore goes from 0.91 to 1.07, and height 0 of profession 1, sex 0 is eight steps up:
    // 0.97 + 0.0853 = 1.0553.
    const Case cases[] = {
        {5, 1, -8, 0.91f}, {5, 1, 7, 1.07f}, {5, 0, -8, 0.97f}, {5, 0, 7, 1.13f},
        {1, 0, 0, 0.97f + 8 * 0.16f / 15}, {3, 1, -1, 0.81f + 7 * 0.16f / 15}, {0, 0, 7, 1.08f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CpsPlayerGetScale(Appearance(c.profession, c.sex, c.height), c.sex, c.profession), c.scale, 1e-5)
            << c.profession << " " << c.sex << " " << c.height;
    // A profession beyond the base table must stop at the assertion instead of reading past its
    // end. Note the argument order: the profession comes last here but first in Appearance().
    EXPECT_FATAL(CpsPlayerGetScale(0, 0, 11), "profession < arrsize(s_scaleBase)");
}

TEST_F(CpsPlayerTest, ANewPlayerWearsItsBasePartsAndScale) {
    HModel model = nullptr;
    float scale = 0;
    HCompositePlayer handle = CpsCreatePlayer(0, 0, Appearance(1, 1, 7), {0, 0, 0}, &model, &scale);
    // The composite's handle is kept in m_handles, while the model's handle belongs to the test
    // and is closed at its end.
    m_handles.push_back(handle);
    EXPECT_NEAR(scale, 1.07f, 1e-5);  // profession 1, sex 1, the tallest: 1.05 + 0.08 - 0.06
    EXPECT_FLOAT_EQ(ModelGetScale(model), scale);
    CICompositePlayer* p = PlayerObj(handle);
    std::vector<uint32_t> base;
    for (const CpsComponent& c : p->m_componentBase)
        base.push_back(c.m_id);
    // The index is the component: 0 face, 1 headpiece, 2 hair, 3 to 6 body, 7 emblem. The body
    // constants do not follow that order, since component 4 holds CPS_SAMPLE_BODY_5, 5 holds
    // CPS_SAMPLE_BODY_6 and 6 holds CPS_SAMPLE_BODY_4. Headpiece and emblem start empty.
    EXPECT_EQ(base, (std::vector<uint32_t>{CPS_SAMPLE_FACE_FEMALE, 0, CPS_SAMPLE_HAIR_FEMALE, CPS_SAMPLE_BODY_3,
                                           CPS_SAMPLE_BODY_5, CPS_SAMPLE_BODY_6, CPS_SAMPLE_BODY_4, 0}));
    // Creation only marks the parts as changed; CpsUpdate() does the building and clears the mark
    // once nothing is left waiting.
    EXPECT_TRUE(p->IsDirty());
    CpsUpdate();
    EXPECT_FALSE(p->IsDirty());
    EXPECT_EQ(FileName(model), Coded(CPS_SAMPLE_SKELETON_FILE));
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{});
    HandleClose(model);
}

// Puts the body costume on and takes it off again, with and without a head costume that hides the
// face by itself. Visibility has to be worked out from what is still worn, not simply switched
// back on.
TEST_F(CpsPlayerTest, TheHidingBodyCostumeHidesFaceHeadpieceAndHair) {
    Item(30, 2801, 3);
    Item(31, 2784, 3);
    for (bool headCostume : {false, true}) {
        CICompositePlayer* p = PlayerObj(Player(Appearance(1, 0)));
        if (headCostume)
            p->SetSlotItem(8, 31, 0);
        // The low three bits stand for face (1), headpiece (2) and hair (4). With the head costume
        // only the face bit is missing, so 7 becomes 6.
        EXPECT_EQ(p->m_baseVisible & 7, headCostume ? 6 : 7);
        // The body costume clears the three bits for base parts and for items alike, whatever the
        // head costume had left.
        p->SetSlotItem(7, 30, 0);
        EXPECT_EQ(p->m_baseVisible & 7, 0);
        EXPECT_EQ(p->m_itemVisible & 7, 0);
        // Updating between putting on and taking off means that IsDirty() below answers for the
        // removal, not for changes left over from putting the costume on.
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

// Emptying one slot can empty two components: the headpiece goes along with the hair item although
// slot 4 was filled with the hair item alone.
TEST_F(CpsPlayerTest, RemovingTheHairItemAlsoEmptiesTheHeadpiece) {
    Item(40, CPS_SAMPLE_HAIR_ITEM, 3, CPS_ITEM_COMPOSITE);
    CICompositePlayer* p = PlayerObj(Player(Appearance(1, 0)));
    CpsSetItem(nullptr, CPS_SAMPLE_HEADPIECE, 0, 0);  // no controlled player: nothing
    EXPECT_EQ(ItemIds(p)[1], 0u);
    // SetItem() takes the id of a composite record, whereas SetSlotItem() takes a slot and the id
    // of an item registered with Item(). Here the headpiece comes in by the first way and the hair
    // by the second, as item 40.
    p->SetItem(CPS_SAMPLE_HEADPIECE, 0, 0, 0);
    p->SetSlotItem(4, 40, 0);
    EXPECT_EQ(ItemIds(p), (std::vector<uint32_t>{0, CPS_SAMPLE_HEADPIECE, CPS_SAMPLE_HAIR_ITEM, 0, 0, 0, 0, 0}));
    CpsUpdate();
    p->SetSlotItem(4, 0, 0);
    EXPECT_EQ(ItemIds(p), std::vector<uint32_t>(8, 0));
    // 6 is bit 1 plus bit 2, the headpiece and the hair: both need their geometry combined again.
    EXPECT_EQ(p->m_geometryDirty & 6, 6);
    EXPECT_TRUE(p->IsDirty());
}

// Guards the order inside the slot change. Were the headpiece emptied after the costume had set
// its own, component 1 would end as 0 instead of 5001.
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

// A change of hair colour must stay cheap: it marks textures only, and the scale is reported even
// though the height is the same.
TEST_F(CpsPlayerTest, ANewHairColourRetintsFaceAndHairWithoutNewGeometry) {
    CICompositePlayer* p = PlayerObj(Player(Appearance(1, 0, 0, 0)));
    // The first update clears the marks left by creation, so the masks below show just what
    // SetAppearance() set.
    CpsUpdate();
    float scale = 0;
    EXPECT_TRUE(p->SetAppearance(Appearance(1, 0, 0, 2), &scale));
    EXPECT_EQ(p->m_geometryDirty, 0);
    // 0x5 is bit 0 plus bit 2, the face and the hair.
    EXPECT_EQ(p->m_textureDirty, 0x5);
    EXPECT_TRUE(p->IsDirty());
    // Hair colour 2 of profession 1 is chapter 0's entry 2.
    uint32_t count = 0;
    // The call returns where the colours of this profession's chapter begin, and the chosen colour
    // is added to that offset. Colour 2 is therefore read at offset + 2.
    const uint32_t offset = ConstColorHairGet(0, 0, 1, &count);
    float expected[5];
    ConstColorDecodeEntry(ConstColorHairGetEntry(0, offset + 2), expected);
    // tint1 is compared on both components, because the face carries the hair colour as well and
    // would otherwise stop matching the hair.
    for (uint32_t c : {0u, 2u})
        EXPECT_EQ(std::vector<float>(p->m_componentBase[c].tint1->m_param, p->m_componentBase[c].tint1->m_param + 5),
                  std::vector<float>(expected, expected + 5))
            << c;
    EXPECT_NEAR(scale, 0.97f + 8 * 0.16f / 15, 1e-5);
    // A new height applies its scale; a new sex needs a new composite.
    EXPECT_TRUE(p->SetAppearance(Appearance(1, 0, 7, 2), &scale));
    EXPECT_NEAR(scale, 1.13f, 1e-5);
    // A refused appearance must leave the stored one alone, so m_appearance still holds sex 0 with
    // height 7 and colour 2 afterwards.
    EXPECT_FALSE(p->SetAppearance(Appearance(1, 1, 7, 2), &scale));
    EXPECT_EQ(p->m_appearance, Appearance(1, 0, 7, 2));
}

// Follows one substitute through its life: picked at creation, kept over updates while the full
// file is absent, and swapped by the first update after that file appears.
TEST_F(CpsPlayerTest, SubstitutesKeepTheCompositeDirtyUntilTheFullFilesArrive) {
    // The face's blit-1 texture is there only at half resolution.
    m_sample.records[CPS_SAMPLE_FACE_MALE].file[1] = 0x2100;
    Reload();
    // The half-resolution file has the id after the full one, so 0x2101 stands in for 0x2100. Its
    // 32 x 16 is half of the 64 x 32 stored later.
    PutDds(0x2101, {32, 16}, 0xFF406080);
    CICompositePlayer* p = PlayerObj(Player(Appearance(1, 0)));
    // m_componentScaled has one bit per component; bit 0 is the face.
    EXPECT_EQ(p->m_componentScaled, 1u);
    // Two updates show that the composite stays dirty for as long as the substitute is in use, not
    // just for one pass.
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
    // Texture index 0 belongs to file slot 1, the slot changed above.
    EXPECT_EQ(CpsTexTest::Obj(p->m_componentBase[0].m_texture[0]), loads[0].destObject);
}

// An item can be refused for its profession, its DEV flag, a type that has no component, or an
// unknown id. Each refusal logs one line and leaves items, masks and dirty state as they were.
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
    // Dropping what creation and the first update logged lets each case compare the log with
    // exactly one line.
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
    // The substitution is logged as LOG_TYPE_PERF, so a check of the error log alone would not
    // notice it.
    EXPECT_EQ(m_log.Take(LOG_TYPE_PERF),
              (std::vector<std::string>{"Composite: Missing skeleton [race 0, sex 0, profession 2]",
                                        "Composite: Substituting [race 0, sex 0, profession 1]"}));
    // Without any skeleton nothing can stand in.
    m_sample.lists.clear();
    Reload();
    HModel model = nullptr;
    HCompositePlayer handle = CpsCreatePlayer(0, 0, Appearance(1, 0), {0, 0, 0}, &model, nullptr);
    m_handles.push_back(handle);
    // The placeholder still has a model handle, which the test closes, but no file name. The
    // update and the item query below must cope with such a composite.
    EXPECT_EQ(FileName(model), u"");
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
              std::vector<std::string>{"Composite: Failed to find any composite assets; shown as the placeholder model"});
    CpsUpdate();
    EXPECT_EQ(ItemIds(PlayerObj(handle)), std::vector<uint32_t>(8, 0));
    HandleClose(model);
}

// Two components wait for their full files, which arrive one at a time. An update may rebuild just
// the component whose file has come, and the composite stays dirty until the second is done.
TEST_F(CpsPlayerTest, OnlyTheComponentsWhoseFullFilesArrivedAreBuiltAgain) {
    // The face's blit-1 texture and the torso's blit-0 texture are there only at half
    // resolution; the torso's full file arrives first.
    m_sample.records[CPS_SAMPLE_FACE_MALE].file[1] = 0x2100;
    m_sample.records[CPS_SAMPLE_BODY_3].file[3] = 0x2200;
    Reload();
    PutDds(0x2101, {32, 16}, 0xFF406080);
    PutDds(0x2201, {64, 64}, 0xFF806040);
    CICompositePlayer* p = PlayerObj(Player(Appearance(1, 0)));
    // 0x9 is bit 0 (face) plus bit 3 (torso). After the torso's file arrives 0x1 is left, and
    // after the face's file 0.
    EXPECT_EQ(p->m_componentScaled, 0x9u);
    CpsUpdate();
    EXPECT_TRUE(p->IsDirty());

    struct Step {
        uint32_t file;
        Coord2u dims;
        uint32_t component;  // whose texture the new file becomes
        uint32_t texture;    // its texture index (file slot - 1)
        uint32_t scaledAfter;
    };
    // File slot 3 of the torso gives texture index 2, and slot 1 of the face gives index 0. The
    // torso's 128 x 128 is again twice its 64 x 64 substitute.
    const Step steps[] = {{0x2200, {128, 128}, 3, 2, 0x1}, {0x2100, {64, 32}, 0, 0, 0}};
    for (const Step& step : steps) {
        PutDds(step.file, step.dims, 0xFF406080);
        g_cpsOps.clear();
        CpsUpdate();
        EXPECT_EQ(p->m_componentScaled, step.scaledAfter) << step.file;
        EXPECT_EQ(p->IsDirty(), step.scaledAfter != 0) << step.file;
        const std::vector<CpsOp> loads = Ops("createFromFile");
        ASSERT_EQ(loads.size(), 1u) << step.file;
        EXPECT_EQ(loads[0].path, Coded(step.file));
        CIGrTexture* rebuilt = CpsTexTest::Obj(p->m_componentBase[step.component].m_texture[step.texture]);
        EXPECT_EQ(rebuilt, loads[0].destObject);
        // Every copy into the blit textures comes from the rebuilt component's new texture
        // (directly or through a tint's temporary made from it); nothing else is drawn again.
        std::set<CIGrTexture*> fromRebuilt = {rebuilt};
        for (const CpsOp& op : g_cpsOps) {
            if (op.name != "blt" && op.name != "bltWhole" && op.name != "clone")
                continue;
            // The destination counts as well as the source, because a masked tint also copies the
            // mask, which is a different texture, into the temporary.
            EXPECT_TRUE(fromRebuilt.count(op.sourceObject) || fromRebuilt.count(op.destObject))
                << step.file << " " << op.name;
            fromRebuilt.insert(op.destObject);
        }
    }
}

// Sets a tabard without and then with a team colour, clears the emblem, and at last tries a
// profession that has no emblem parts. Component 7 is the emblem, so its mask bit is 0x80.
TEST_F(CpsPlayerTest, ATabardTakesTheEmblemPartAndTheTeamColour) {
    // The tabard's shape 1, pattern 2 and emblem 3.
    PutDds(ConstGuildGetTabardPatternFiles(1)[0], {256, 128});
    PutDds(ConstGuildGetTabardPatternFiles(1)[1], {256, 128});
    PutDds(ConstGuildGetTabardFile(2), {256, 128});
    PutDds(ConstGuildGetEmblemFileId(3), {64, 64});
    HModel model = nullptr;
    HCompositePlayer handle = CpsCreatePlayer(0, 0, Appearance(1, 0), {0, 0, 0}, &model, nullptr);
    m_handles.push_back(handle);
    CICompositePlayer* p = PlayerObj(handle);
    CpsUpdate();
    HGrTexture tabardTexture = CpsCompositeOps::ModelBlit(model, CPS_TEX_BLITID_TABARD);
    ASSERT_NE(tabardTexture, nullptr);
    // The fields run: background, pattern and emblem colour, then shape, pattern and emblem, then
    // the effect, here 0.
    const CpsTabard tabard = {ConstColorPackGuild({3, 4}), ConstColorPackGuild({5, 6}), ConstColorPackGuild({7, 8}),
                              1, 2, 3, 0};
    struct Case {
        uint32_t teamColour;
        bool newEmblem;  // the emblem part is new: its geometry is combined again
    };
    // The second pass finds the emblem part already in place. Its texture is marked again, while
    // the geometry bit stays clear.
    for (const Case& c : {Case{0, true}, Case{2, false}}) {
        g_cpsOps.clear();
        CpsSetTabard(handle, &tabard, c.teamColour);
        // The tabard is drawn into the model's own tabard texture.
        const std::vector<CpsOp> adjusts = Ops("adjust");
        ASSERT_FALSE(adjusts.empty());
        EXPECT_EQ(adjusts[0].destObject, CpsTexTest::Obj(tabardTexture));  // its background
        uint32_t intoTabard = 0;
        for (const CpsOp& op : Ops("bltWhole"))
            intoTabard += op.destObject == CpsTexTest::Obj(tabardTexture);
        EXPECT_GE(intoTabard, 1u) << c.teamColour;
        EXPECT_EQ(p->m_componentBase[7].m_id, uint32_t(CPS_SAMPLE_EMBLEM));
        EXPECT_EQ((p->m_geometryDirty & 0x80) != 0, c.newEmblem) << c.teamColour;
        EXPECT_EQ(p->m_textureDirty & 0x80, 0x80);
        EXPECT_TRUE(p->IsDirty());
        // Building here clears the marks, so the masks read in the second pass come from the
        // second CpsSetTabard() call.
        CpsUpdate();
    }
    // The team colour became the model's part colour.
    const uint32_t argb = ConstColorGetArgb(2);
    const float* colour = ModelFromHandle(model)->m_materialParams[3];
    EXPECT_EQ(std::vector<float>(colour, colour + 3),
              (std::vector<float>{float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                                  float(argb & 0xFF) / 255.0f}));
    CpsClearEmblem(handle);
    EXPECT_EQ(p->m_componentBase[7].m_id, 0u);
    EXPECT_EQ(p->m_geometryDirty & 0x80, 0x80);

    // A profession without emblems draws nothing and keeps its parts.
    m_sample.lists.erase(std::remove_if(m_sample.lists.begin(), m_sample.lists.end(),
                                        [](const auto& list) { return list.type == 9; }),
                         m_sample.lists.end());
    Reload();
    CpsUpdate();
    g_cpsOps.clear();
    // Messages from the reload and the update are thrown away, leaving only the line that
    // CpsSetTabard() logs.
    m_log.TakeAll();
    CpsSetTabard(handle, &tabard, 2);
    EXPECT_EQ(g_cpsOps.size(), 0u);
    EXPECT_EQ(p->m_componentBase[7].m_id, 0u);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Composite: no emblems found for profession 1"});
    // ModelBlit() handed out a handle of the test's own, so it is closed here beside the model's.
    HandleClose(tabardTexture);
    HandleClose(model);
}

// An item shown without a wearer uses its own geometry file if it has one. Otherwise it stands on
// a skeleton, whose sex follows the controlled player unless the item has geometry for the other
// sex only.
TEST_F(CpsPlayerTest, AnItemModelStandsOnItsOwnOrOnTheSkeletonOfTheWearersSex) {
    constexpr uint32_t kFemaleSkeleton = 0x3010;
    constexpr uint32_t kWeaponRecord = 20, kFemaleChest = 21;
    std::vector<uint8_t> skeleton;
    // The female skeleton is a copy of the male file's bytes under another id. The content is the
    // same, so the file name alone tells which one was chosen.
    for (const auto& [fileId, bytes] : CpsWriterSampleCharacter(1, false).files)
        if (fileId == CPS_SAMPLE_SKELETON_FILE)
            skeleton = bytes;
    Put(kFemaleSkeleton, skeleton);
    // Slots 0 to 4 of a record serve sex 0 and slots 5 to 9 serve sex 1, so slot 5 is the first
    // file of sex 1. Slot 10, used for the weapon below, belongs to neither.
    m_sample.records[CPS_SAMPLE_SKELETON].file[5] = kFemaleSkeleton;
    SetRecord(kWeaponRecord, 15, 1);
    m_sample.records[kWeaponRecord].file[10] = CPS_SAMPLE_WEAPON_FILE;
    SetRecord(kFemaleChest, 15, 1);
    m_sample.records[kFemaleChest].file[5] = CPS_SAMPLE_PART_FILE + 4;
    Reload();
    Item(50, kWeaponRecord, 2, CPS_ITEM_COMPOSITE);
    Item(51, CPS_SAMPLE_CHEST, 2, CPS_ITEM_COMPOSITE);
    Item(52, kFemaleChest, 2, CPS_ITEM_COMPOSITE);
    Item(53, CPS_SAMPLE_SKELETON, 2, CPS_ITEM_COMPOSITE);
    Item(54, CPS_SAMPLE_HEADPIECE, 2, CPS_ITEM_COMPOSITE);

    struct Case {
        uint32_t item;
        int controlledSex;  // -1: no controlled player
        std::u16string file;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {50, -1, Coded(CPS_SAMPLE_WEAPON_FILE), {}},  // its own geometry file
        {51, -1, Coded(CPS_SAMPLE_SKELETON_FILE), {}},
        {51, 1, Coded(kFemaleSkeleton), {}},
        {52, 0, Coded(kFemaleSkeleton), {}},  // no male geometry: the other sex's
        {53, -1, u"", {"CICompositePlayer::CreateItemModel(): Composite id 1 is not an item."}},
        {54, -1, u"", {"CICompositePlayer::CreateItemModel(): No geometry defined for composite id 12."}},
    };
    for (const Case& c : cases) {
        CpsSetControlledPlayer(c.controlledSex < 0 ? nullptr : Player(Appearance(1, uint32_t(c.controlledSex))));
        // Creating the controlled player may log too; its lines are dropped so that c.errors
        // covers the item model alone.
        m_log.TakeAll();
        HModel model = CpsCreateItemModel(c.item, {0, 0, 0});
        // Even a refused item gives a model handle, one with an empty file name, which has to be
        // closed like the others.
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(FileName(model), c.file) << c.item << " " << c.controlledSex;
        EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), c.errors) << c.item;
        HandleClose(model);
    }
    CpsSetControlledPlayer(nullptr);
    EXPECT_FATAL(CpsCreateItemModel(0, {0, 0, 0}), "itemId");
}

// The walk the viewer's scripts play: the character's walk row resolves to the sample
// skeleton's walk cycle, whose feet land at events 2 and 6, where the footsteps fall.
TEST_F(CpsPlayerTest, TheSampleWalkCycleIsTheWalkRowsSequenceWithItsFeetAtEvents2And6) {
    // The sequence codes are derived from the animation rows themselves, so the sample and the
    // lookup below agree on them by construction.
    const uint32_t idle = SeqCode(CharAnimGetRow(2).sequenceId, 'u'), walk = SeqCode(CharAnimGetRow(17).sequenceId, 'u');
    // Loads the sample a second time, now with the two sequences, in place of the one from
    // SetUp(). The costume records are not needed here.
    LoadSample(1, false, CPS_SAMPLE_RECORDS, {idle, walk});
    HModel model = nullptr;
    m_handles.push_back(CpsCreatePlayer(0, 0, Appearance(1, 0), {0, 0, 0}, &model, nullptr));
    CpsUpdate();
    CAnimSet* set = AnimSetGet(model, 0);
    struct Case {
        uint32_t row, code;
    };
    for (const Case& c : {Case{2, idle}, Case{17, walk}}) {
        SCOPED_TRACE(c.row);
        uint32_t code = 0, index = 0;
        ASSERT_TRUE(AnimSetGetSequence(set, 0, c.row, &code, &index));
        EXPECT_EQ(code, c.code);
        EXPECT_FLOAT_EQ(AvSeqGetDuration(model, int32_t(index)), 1.0f);
    }
    const int32_t index = AvSeqFind(model, walk, 1);
    // AvSeqFind() answers -1 when the model lacks the sequence, and the event lookups below need a
    // real index.
    ASSERT_NE(index, -1);
    EXPECT_FLOAT_EQ(AvSeqGetEventTime(model, index, 2), CPS_SAMPLE_STEP_TIMES[0]);
    EXPECT_FLOAT_EQ(AvSeqGetEventTime(model, index, 6), CPS_SAMPLE_STEP_TIMES[1]);
    // Releases the set taken with AnimSetGet() before the model it came from is closed.
    AnimSetRelease(set);
    HandleClose(model);
}

}  // namespace

}  // namespace CpsPlayerTest_cpp
