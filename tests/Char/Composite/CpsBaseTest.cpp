// The composite base: links of item types, costume overrides, the link scale of linked
// models, and monster models (geometry files of the class, the class's shared skin).
#include "Char/Cli/ChCliRoster.h"
#include "Char/Composite/CpsCache.h"
#include "CpsCompositeFixture.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelObj.h"
#include "Support/Fatal.h"
#include "Engine/Model/ModelViewStack.h"
#include "../Cli/ChCliTestContext.h"

#include <gtest/gtest.h>

namespace CpsBaseTest_cpp {

namespace {

// A composite of a profession that records its slot operations.
class CRecordingComposite : public CICompositeBase {
public:
    // The test builds this composite directly, so the constructor supplies the model in m_model
    // that the base's slot code works with.
    explicit CRecordingComposite(uint32_t profession) : m_profession(profession) {
        const float origin[3] = {0, 0, 0};
        m_model = ModelCreate(u"", origin, 0, nullptr);
    }
    // Each override notes its call before handing it to the base. Calls the base makes in turn
    // therefore land after the one that caused them, so m_calls reads from cause to effect: "set
    // 7" comes before the "remove 5" and "set 5" it leads to.
    void OnSlotSet(uint32_t slot) override {
        m_calls.push_back("set " + std::to_string(slot));
        CICompositeBase::OnSlotSet(slot);
    }
    void OnSlotRefresh(uint32_t slot) override {
        m_calls.push_back("refresh " + std::to_string(slot));
        CICompositeBase::OnSlotRefresh(slot);
    }
    void RemoveItem(uint32_t slot) override {
        m_calls.push_back("remove " + std::to_string(slot));
        CICompositeBase::RemoveItem(slot);
    }
    uint32_t GetProfession() override { return m_profession; }

    // Returned by GetProfession, through which the base learns which costume sets apply. With
    // CPS_NO_PROFESSION a costume changes no other slot.
    uint32_t m_profession;
    std::vector<std::string> m_calls;
};

class CpsBaseTest : public CpsCompositeTest {
protected:
    // Wraps a new composite in a handle, because lifetime here goes by handles. m_handles keeps
    // that handle and TearDown closes it, so a test may use the raw pointer until its end but must
    // not delete it.
    CRecordingComposite* Recording(uint32_t profession) {
        auto* composite = new CRecordingComposite(profession);
        m_handles.push_back(HandleCreate(composite, "HComposite", FourCC("comp"), nullptr, nullptr));
        return composite;
    }
};

TEST_F(CpsBaseTest, ItemTypesTakeTheirLinksAndTypeThirtyTwoTakesTwo) {
    struct Case {
        uint32_t type;
        std::vector<uint8_t> links;  // the slot shown at links 0..3
    };
    // Here 9 stands for a link that no slot holds, and 1 is the slot the item is put into. Types 5
    // and 35 take link 0, types 1 and 42 link 1, type 16 link 2 and type 24 link 3. Type 32 takes
    // links 0 and 1 together, and type 7 takes none.
    const Case cases[] = {
        {5, {1, 9, 9, 9}}, {35, {1, 9, 9, 9}}, {1, {9, 1, 9, 9}}, {42, {9, 1, 9, 9}}, {16, {9, 9, 1, 9}},
        {24, {9, 9, 9, 1}}, {32, {1, 1, 9, 9}}, {7, {9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        CRecordingComposite* composite = Recording(CPS_NO_PROFESSION);
        // Item 70 is redefined with the type of the case. This is sound because each round also
        // starts a fresh composite, so no link of an earlier type is left on it.
        Item(70, 0x3000, c.type);
        composite->SetSlotItem(1, 70, 0);
        EXPECT_EQ(std::vector<uint8_t>(composite->m_linkSlot, composite->m_linkSlot + 4), c.links) << c.type;
        // An item without a link leaves nothing for the next update to do, so type 7 must not mark
        // the composite dirty.
        EXPECT_EQ(composite->IsDirty(), c.type != 7) << c.type;
        // Removing the item frees every link it held.
        composite->SetSlotItem(1, 0, 0);
        EXPECT_EQ(std::vector<uint8_t>(composite->m_linkSlot, composite->m_linkSlot + 4),
                  std::vector<uint8_t>(4, CPS_LINK_NO_SLOT))
            << c.type;
        EXPECT_EQ(composite->GetSlotItemId(1), 0u);
        // The update works off the changes left pending by setting and removing the item.
        // Afterwards no link may still be marked invalid, whatever the type was.
        CpsUpdate();
        EXPECT_EQ(composite->m_linkInvalid, 0u);
        EXPECT_FALSE(composite->IsDirty());
    }
}

TEST_F(CpsBaseTest, ABodyCostumeReappliesTheSlotsItCovers) {
    // Profession 1: body set 1 is keyed 1001 and puts 1001..1004 into its four slots; hat
    // set 1 is keyed 5001.
    for (uint32_t slot = 2; slot <= 6; ++slot)
        Item(10 + slot, 0x3000 + slot, 3);
    Item(20, 1001, 3);
    Item(21, 5001, 3);
    // Both values of the CostumeRefreshFix setting are run, each with its own composite. The
    // setting decides whether slot 4 is reapplied as well when the body costume changes.
    for (uint32_t fix : {1u, 0u}) {
        g_cpsRefreshFix = fix;
        CRecordingComposite* composite = Recording(1);
        for (uint32_t slot = 2; slot <= 6; ++slot)
            composite->SetSlotItem(slot, 10 + slot, 0);
        // The costume hat goes into slot 8 but shows in slot 4: that slot's own item 14 has file
        // 0x3004, and the hat replaces it with 5001.
        composite->SetSlotItem(8, 21, 0);
        const uint32_t headFile = composite->GetSlotItemData(4).fileId;
        EXPECT_EQ(headFile, 5001u);
        // Drops the calls made while dressing, so that the next comparison holds just what putting
        // on the costume causes.
        composite->m_calls.clear();

        composite->SetSlotItem(7, 20, 0x1234);
        // The covered slots come in the order 5, 3, 6, 2, and each is removed before it is set
        // again, so the slot's data is built afresh with the costume in place. A change of this
        // order fails the test even if the final files are right.
        std::vector<std::string> expected = {"set 7", "remove 5", "set 5", "remove 3", "set 3",
                                             "remove 6", "set 6", "remove 2", "set 2"};
        // With the setting on, slot 4 follows at the end. The body set has no file for it, so
        // reapplying it must bring back the hat's 5001, which is checked below.
        if (fix)
            expected.insert(expected.end(), {"remove 4", "set 4"});
        EXPECT_EQ(composite->m_calls, expected) << fix;
        // The set's files pair with the slots in the order in which the slots are reapplied: 1001
        // goes to slot 5, 1002 to slot 3, 1003 to slot 6 and 1004 to slot 2.
        const uint32_t covered[][2] = {{5, 1001}, {3, 1002}, {6, 1003}, {2, 1004}};
        for (const auto& [slot, file] : covered) {
            const CpsSlotItemData& data = composite->GetSlotItemData(slot);
            EXPECT_EQ(data.fileId, file) << slot;
            // The slots' own items were defined with flags 0, so these bits can only have come
            // from the costume.
            EXPECT_EQ(data.flags & CPS_ITEM_OVERRIDE_FLAGS, CPS_ITEM_OVERRIDE_FLAGS) << slot;
            EXPECT_EQ(data.colour, 0x1234) << slot;  // the costume's colour
        }
        EXPECT_EQ(composite->GetSlotItemData(7).colour, 0x1234);
        EXPECT_EQ(composite->GetSlotItemData(4).fileId, 5001u);

        // Taking the costume off gives the slots their own items back.
        composite->m_calls.clear();
        // Item id 0 empties the slot. Each covered slot must then read its own item again, for
        // example slot 5 file 0x3005, with the override flags gone too.
        composite->SetSlotItem(7, 0, 0);
        for (uint32_t slot : {5u, 3u, 6u, 2u}) {
            EXPECT_EQ(composite->GetSlotItemData(slot).fileId, 0x3000 + slot);
            EXPECT_EQ(composite->GetSlotItemData(slot).flags, 0u);
        }
    }
}

// Without a profession there is no set to look up. Slot 7 still holds the costume item with its
// file 1001, but slot 2 keeps 0x3002, and the recorded calls show that no covered slot was removed
// or set again.
TEST_F(CpsBaseTest, ASlotWithoutAProfessionTakesNoCostume) {
    Item(12, 0x3002, 3);
    Item(20, 1001, 3);
    CRecordingComposite* composite = Recording(CPS_NO_PROFESSION);
    composite->SetSlotItem(2, 12, 0);
    composite->SetSlotItem(7, 20, 0);
    EXPECT_EQ(composite->GetSlotItemData(2).fileId, 0x3002u);
    EXPECT_EQ(composite->GetSlotItemData(7).fileId, 1001u);
    EXPECT_EQ(composite->m_calls, (std::vector<std::string>{"set 2", "set 7"}));
}

TEST_F(CpsBaseTest, LinkedModelsScaleWithTheBodyHeight) {
    struct Case {
        float height, fileScale, linkScale;
    };
    // With a file scale of 1, a body height of 40 gives links a scale of 0.8, heights 60 and 96
    // both give 1, and 120 gives 1.2. With a file scale of 1.1 the height no longer counts: links
    // take 1.1 at height 40 and at 120 alike.
    const Case cases[] = {{40, 1.0f, 0.8f}, {60, 1.0f, 1.0f}, {96, 1.0f, 1.0f}, {120, 1.0f, 1.2f}, {40, 1.1f, 1.1f},
                          {120, 1.1f, 1.1f}};
    Put(0x3100, CpsWriterBoxModel(3.0f, 30.0f));
    // Counts up once per case, from 0x3200 to 0x3205, so that each body has a file id of its own
    // and is not mistaken for the body of an earlier case.
    uint32_t bodyFile = 0x3200;
    for (const Case& c : cases) {
        Put(bodyFile, CpsWriterLinkBody(c.height, c.fileScale));
        HModel body = nullptr;
        HComposite composite = CpsCreateMonster(bodyFile, 0, {0, 0, 0}, &body, nullptr);
        m_handles.push_back(composite);
        // Type 32 holds two links, so one item lets the loop below check the scale of both linked
        // models.
        Item(80, 0x3100, 32);
        CpsSetSlotItem(composite, 0, 80, 0);
        CpsUpdate();
        for (bool second : {false, true}) {
            HModel link = CpsGetSlotModel(composite, 0, second);
            ASSERT_NE(link, nullptr) << c.height;
            EXPECT_NEAR(ModelGetScale(link), c.linkScale, 1e-6) << c.height << " " << c.fileScale;
            // CpsGetSlotModel hands out a handle that the caller has to close, apart from the link
            // the composite itself keeps.
            HandleClose(link);
        }
        // The body handle from CpsCreateMonster is closed here, while the composite's own handle
        // stays in m_handles until TearDown.
        HandleClose(body);
        ++bodyFile;
    }
}

// While the file is missing the slot keeps its item id and just has no model to show. That
// remembered id is what lets a later refresh finish the link without the item being set again.
TEST_F(CpsBaseTest, ALinkWaitsForItsFile) {
    Put(0x3200, CpsWriterLinkBody(72, 1.0f));
    HComposite composite = CpsCreateMonster(0x3200, 0, {0, 0, 0}, nullptr, nullptr);
    m_handles.push_back(composite);
    Item(80, 0x3100, 5);
    CpsSetSlotItem(composite, 3, 80, 0);
    CpsUpdate();
    EXPECT_EQ(CpsGetSlotModel(composite, 3, false), nullptr);
    EXPECT_EQ(CpsGetSlotItem(composite, 3), 80u);
    // The file arrives; the item's refresh links it.
    Put(0x3100, CpsWriterBoxModel(3.0f, 30.0f));
    // The refresh goes by item id, not by composite or slot: the composite showing item 80 is
    // found from the id alone. The link is looked for after the next update.
    CpsItemChanged(80);
    CpsUpdate();
    HModel link = CpsGetSlotModel(composite, 3, false);
    EXPECT_NE(link, nullptr);
    HandleCloseSafe(link);
}

// ---- Monsters ----

class CpsMonsterTest : public CpsCompositeTest {
protected:
    // Remembers the prop context in force and puts an interactive one in its place for the length
    // of the test, so TearDown can hand the old one back.
    void SetUp() override {
        CpsCompositeTest::SetUp();
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        // Composites go first, while the agents they were made for and the prop context still
        // exist. Closing runs from the newest handle to the oldest; the test before the decrement
        // makes the loop end correctly at index 0 and do nothing on an empty list.
        for (size_t i = m_handles.size(); i-- > 0;)
            HandleClose(m_handles[i]);
        // The base TearDown walks m_handles too, so the list must be empty by then or the handles
        // would be closed twice.
        m_handles.clear();
        AgentClearAll(1);
        // The earlier context is made current again before the test's own is destroyed, so the
        // current context never points at a destroyed one.
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        CpsCompositeTest::TearDown();
    }
    // A monster class (model file, skin file, flag word) with composite geometry ids.
    static void MonsterClass(uint32_t index, uint32_t modelFile, uint32_t skinFile, uint32_t flags,
                             const std::vector<uint32_t>& composites = {}) {
        // Words that are not set below stay zero, so a class carries nothing but its model, its
        // skin and its flags.
        uint32_t words[8] = {};
        words[CHAR_CLASS_WORD_MODEL] = modelFile;
        words[CHAR_CLASS_WORD_TEXTURE] = skinFile;
        words[CHAR_CLASS_WORD_FLAGS] = flags;
        CharCliMonsterClassSet(index, words, u"Monster");
        // An empty list skips this call altogether. It does not clear composites that an earlier
        // call gave the same class index.
        if (!composites.empty())
            CharCliMonsterClassSetComposites(index, uint32_t(composites.size()), composites.data());
    }
    // Creates an agent of a monster class and then gives it its model parameters. The agent has to
    // exist before its parameters can be set, and the tests call this before they create a monster
    // for the agent or ask for its geometry.
    static void Agent(uint32_t agentId, uint32_t classIndex, uint32_t modelParams) {
        AgentCreateParams params{};
        params.agentId = agentId;
        // The test's small class index is moved into the range of monster classes. Calls that take
        // an agent class need the same base added, as the callers of CpsCreateMonsterForAgent do.
        params.agentClass = CHAR_CLASS_MONSTER_BASE + classIndex;
        params.agentDef = KS_AGENTDEF_CHAR;
        params.point = AGENT_INVALID_POSITION;
        params.targetPoint = params.segmentPoint = AGENT_INVALID_POSITION;
        params.facing[0] = 1;
        params.maxSpeed = 200;
        params.moveSpeed = 0.5f;
        params.boundingRadius = 20;
        params.updateTime = AgentGetTime();
        EXPECT_TRUE(AgAgentCreate(params));
        AgentUpdate(0);
        CharCliAgentSetModelParams(agentId, modelParams);
    }

    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

TEST_F(CpsMonsterTest, EightOrMoreGeometryFilesUseTheFirstEight) {
    struct Case {
        uint32_t count;
        uint32_t used;
        bool logged;
    };
    // Up to eight ids pass without a message. With nine or twelve ids the first eight are used in
    // their order and one performance line is logged.
    const Case cases[] = {{3, 3, false}, {8, 8, false}, {9, 8, true}, {12, 8, true}};
    uint32_t agent = 10;
    for (const Case& c : cases) {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < c.count; ++i)
            ids.push_back(0x4000 + i);
        // The counter serves both as class index and as agent id, so each case has a class and an
        // agent of its own, 10 to 13.
        MonsterClass(agent, 0x3200, 0, 0x4, ids);
        Agent(agent, agent, 0x64000000);
        uint32_t files[8] = {};
        EXPECT_EQ(CpsBaseEnumGeometry(agent, files), c.used);
        EXPECT_EQ(std::vector<uint32_t>(files, files + c.used), std::vector<uint32_t>(ids.begin(), ids.begin() + c.used));
        // Taking the lines also removes them from the capture, so the case with twelve ids sees
        // one line and not also the one logged for nine.
        const std::vector<std::string> lines = m_log.Take(LOG_TYPE_PERF);
        const std::vector<std::string> expected = {
            "CharCliCharacterEnumCompositeData() returned more than 7 composite ids and the model geometry was "
            "truncated."};
        EXPECT_EQ(lines, c.logged ? expected : std::vector<std::string>{}) << c.count;
        ++agent;
    }
}

TEST_F(CpsMonsterTest, RefreshingAMonstersGeometryCombinesItsClassPartsAgain) {
    for (const auto& [fileId, bytes] : CpsWriterSampleCharacter(1, false).files)
        Put(fileId, bytes);
    const uint32_t legs = CPS_SAMPLE_PART_FILE, torso = legs + 1, head = legs + 2;
    // Sums the vertices over all geosets of the model's present geometry. The tests below use the
    // sum to count parts, which works because the sample's legs, torso and head have the same
    // number of vertices.
    auto vertices = [](HModel model) {
        uint32_t count = 0;
        for (const auto& geoset : ModelFromHandle(model)->m_geom->m_geosets)
            count += geoset.vertexCount;
        return count;
    };
    struct Case {
        uint32_t flags;
        uint32_t partsAfter;  // parts combined after the class names three
    };
    uint32_t index = 6;
    // Both cases start as a class with flag 0x4 and the legs alone. The second then loses the
    // flag, so its refresh must leave the geometry at one part although the class names three.
    for (const Case& c : {Case{0x4, 3}, Case{0, 1}}) {
        MonsterClass(index, CPS_SAMPLE_SKELETON_FILE, 0, 0x4, {legs});
        Agent(30 + index, index, 0x64000000);
        HModel model = nullptr;
        m_handles.push_back(
            CpsCreateMonsterForAgent(30 + index, CHAR_CLASS_MONSTER_BASE + index, {0, 0, 0}, &model, nullptr));
        // Measured before the class changes: the vertex count of one part, the unit for the
        // comparison after the refresh.
        const uint32_t one = vertices(model);
        ASSERT_GT(one, 0u);
        // The class now names three parts; only a composite class combines them again.
        MonsterClass(index, CPS_SAMPLE_SKELETON_FILE, 0, c.flags, {legs, torso, head});
        // The refresh replaces the geometry inside the existing model. The handle taken at
        // creation stays valid and shows the new count.
        CpsRefreshMonsterGeometry(m_handles.back(), 30 + index);
        EXPECT_EQ(vertices(model), c.partsAfter * one) << c.flags;
        HandleClose(model);
        ++index;
    }
    // A refresh needs an agent to read the class from, so agent id 0 is fatal.
    EXPECT_FATAL(CpsRefreshMonsterGeometry(m_handles.back(), 0), "agentId");
}

TEST_F(CpsMonsterTest, AgentsOfOneClassShareTheFirstOnesSkin) {
    Put(0x3200, CpsWriterLinkBody(72, 1.0f));
    PutDds(0x3300, {16, 16}, 0xFF808080);
    MonsterClass(5, 0x3200, 0x3300, 0);
    Agent(20, 5, 0x64000000 | 0x0A1420);  // hue 0x20, saturation 0x14, value 0x0A
    // The second agent's colours differ clearly from the first's, so a shift applied for it would
    // show up as another adjust operation.
    Agent(21, 5, 0x64000000 | 0xF0F0F0);
    HModel first = nullptr;
    HModel second = nullptr;
    float scale = 0;
    m_handles.push_back(CpsCreateMonsterForAgent(20, CHAR_CLASS_MONSTER_BASE + 5, {0, 0, 0}, &first, &scale));
    EXPECT_FLOAT_EQ(scale, 1.0f);
    // Copied before the second monster is made, so the list holds what the first one alone caused.
    // The full record is counted again afterwards to show that the second added nothing.
    const std::vector<CpsOp> adjusts = Ops("adjust");
    m_handles.push_back(CpsCreateMonsterForAgent(21, CHAR_CLASS_MONSTER_BASE + 5, {0, 0, 0}, &second, nullptr));
    // Only the first agent's hue shift was applied, once, to the skin both models wear.
    ASSERT_EQ(adjusts.size(), 1u);
    EXPECT_EQ(Ops("adjust").size(), 1u);
    // With the first agent's bytes the hue is 32 * 0.0628, about 2.01, the saturation 20 * 0.01 +
    // 1 = 1.2 and the value 10 * 0.01 + 1 = 1.1. A byte of zero would give a hue of 0 and factors
    // of 1, which is no change.
    EXPECT_FLOAT_EQ(adjusts[0].params[2], 0x20 * 0.062800005f);
    EXPECT_FLOAT_EQ(adjusts[0].params[3], 0x14 * 0.01f + 1);
    EXPECT_FLOAT_EQ(adjusts[0].params[4], 0x0A * 0.01f + 1);
    HGrTexture a = CpsCompositeOps::ModelBlit(first, 0);
    HGrTexture b = CpsCompositeOps::ModelBlit(second, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Comparing the texture objects behind the handles proves sharing. Two handles may differ and
    // still stand for one texture.
    EXPECT_EQ(CpsTexTest::Obj(a), CpsTexTest::Obj(b));
    EXPECT_EQ(CpsTexTest::Obj(a), adjusts[0].destObject);
    // The skin file is read once for the whole class, not once per agent.
    EXPECT_EQ(Ops("createFromFile").size(), 1u);
    HandleClose(a);
    HandleClose(b);
    HandleClose(first);
    HandleClose(second);
}

}  // namespace

namespace {

TEST_F(CpsBaseTest, ADyedLinkTintsItsArmourTextureWithinTheFilesAlpha) {
    Put(0x3200, CpsWriterLinkBody(72, 1.0f));
    Put(0x3100, CpsWriterBoxModel(3.0f, 30.0f));     // no armour texture
    PutDds(0x3300, {32, 32}, 0x80C0C0C0);
    Put(0x3101, CpsWriterBoxModel(3.0f, 30.0f, Coded(0x3300)));  // its layer draws blit texture 1
    float dye[5];
    // Decodes the same colour, flag and colour index that the dyed items below carry, which gives
    // the five values the recorded adjust must have.
    ConstItemColorDecode(0x2, ITEM_COLOR_FLAG_DYE, 0, dye);
    struct Case {
        uint32_t file;
        uint16_t colour;
        std::vector<std::string> ops;
        std::vector<std::string> errors;
    };
    // A dyed item with an armour texture runs four texture operations, an undyed one runs none. A
    // dyed item whose model has no armour texture logs an error and is still linked, so a bad file
    // costs the colour but not the model.
    const Case cases[] = {
        {0x3101, 0x2, {"clone", "adjust", "bltWhole", "bltWhole"}, {}},
        {0x3101, 0, {}, {}},  // undyed: the file's own look
        {0x3100, 0x2, {}, {"Linked item specifies a custom color but uses a model file 3100that does not define an "
                           "armor texture."}},
    };
    uint32_t itemId = 90;
    for (const Case& c : cases) {
        HComposite composite = CpsCreateMonster(0x3200, 0, {0, 0, 0}, nullptr, nullptr);
        m_handles.push_back(composite);
        g_cpsItems[itemId] = {c.file, 5, 0, c.colour, 0, ITEM_COLOR_FLAG_DYE};
        // Creating the body may log and use textures as well. Both records are emptied here so
        // that the checks see only what setting and linking the item does.
        m_log.TakeAll();
        g_cpsOps.clear();
        CpsSetSlotItem(composite, 0, itemId, 0);
        CpsUpdate();
        HModel link = CpsGetSlotModel(composite, 0, false);
        ASSERT_NE(link, nullptr) << c.file << " " << c.colour;
        std::vector<std::string> names;
        for (const CpsOp& op : g_cpsOps)
            names.push_back(op.name);
        EXPECT_EQ(names, c.ops) << c.file << " " << c.colour;
        EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), c.errors) << c.file << " " << c.colour;
        if (!c.ops.empty()) {
            // The clone takes the dye, keeps only the file texture's alpha, and is blended
            // into the link's own armour texture.
            EXPECT_EQ(Ops("adjust")[0].params, (std::array<float, 5>{dye[0], dye[1], dye[2], dye[3], dye[4]}));
            const std::vector<CpsOp> blits = Ops("bltWhole");
            HGrTexture armour = nullptr;
            HGrTexture fileTexture = nullptr;
            // Blit texture 1 comes as a pair: the texture the link wears now, which receives the
            // result, and the file's own texture, which supplies the alpha. Both are handles and
            // are closed below.
            ModelGetBlitTextures(link, 1, &armour, &fileTexture);
            EXPECT_EQ(blits[0].destObject, Ops("clone")[0].destObject);
            EXPECT_EQ(blits[0].sourceObject, CpsTexTest::Obj(fileTexture));
            // The first copy leaves the dyed colours of the clone alone and brings in just the
            // file's alpha. The second blends by that alpha into the worn texture and leaves the
            // alpha there untouched. In the other order the blend would run before the file's
            // alpha had been restored.
            EXPECT_EQ(blits[0].mode, uint32_t(GR_BLT_PRESERVE_DEST_RGB));
            EXPECT_EQ(blits[1].destObject, CpsTexTest::Obj(armour));
            EXPECT_EQ(blits[1].sourceObject, blits[0].destObject);
            EXPECT_EQ(blits[1].mode, uint32_t(GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA));
            HandleClose(armour);
            HandleClose(fileTexture);
        }
        HandleClose(link);
        ++itemId;
    }
}

}  // namespace

}  // namespace CpsBaseTest_cpp
