// Composite character tests: the writer's sample character (composite data file, part
// models, textures) in the private archive; items given by the test instead of the item
// client; the renderer's texture operations recorded, with the models' own blit textures.
// After each test the composites are gone, the models shut down and, as for the texture
// tests, every texture made during the test released.
#pragma once

#include "Char/Composite/CpsApi.h"
#include "Char/Composite/CpsBase.h"
#include "Char/Composite/CpsCache.h"
#include "Char/CharData.h"
#include "Base/Rtl/FourCC.h"
#include "Char/Composite/CpsPlayer.h"
#include "CompositeWriter/CpsSampleWriter.h"
#include "CpsTexFixture.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Support/LogCapture.h"

#include <map>
#include <string>
#include <vector>

// Items by id, as the composite code sees them through ItemGetData. The variable is inline so that
// test sources including this header share one map; TearDown empties it, so items do not carry
// over to the next test.
inline std::map<uint32_t, CpsSlotItemData> g_cpsItems;
// The answer to the CostumeRefreshFix setting. A test may change it freely, since TearDown puts it
// back to 1.
inline uint32_t g_cpsRefreshFix = 1;

struct CpsCompositeOps {
    // An unknown id fails the test but still returns an empty item, so the code under test runs on
    // with defined data.
    static CpsSlotItemData ItemGetData(uint32_t itemId) {
        auto found = g_cpsItems.find(itemId);
        EXPECT_NE(found, g_cpsItems.end()) << "item " << itemId;
        return found == g_cpsItems.end() ? CpsSlotItemData{} : found->second;
    }
    // One setting is under the test's control. Other names get the default the caller passed in,
    // as if they had not been configured.
    static uint32_t ConfigGet(const char* name, uint32_t defaultValue) {
        return std::string(name) == "CostumeRefreshFix" ? g_cpsRefreshFix : defaultValue;
    }
    // The model hands out two handles, the current texture and the default one. The default is
    // closed here; the current one passes to the caller, who must close it.
    static HGrTexture ModelBlit(HModel model, uint32_t blitId) {
        HGrTexture current = nullptr;
        HGrTexture defaultTexture = nullptr;
        ModelGetBlitTextures(model, blitId, &current, &defaultTexture);
        HandleCloseSafe(defaultTexture);
        return current;
    }
    // The entries of both tables are matched by position, so their order has to follow the fields
    // of CpsBaseOps and CpsTexOps. Being static constants, the tables outlive the tests that
    // install pointers to them.
    static constexpr CpsBaseOps kBase = {ItemGetData, ConfigGet};
    static constexpr CpsTexOps kTex = {CpsRecordingOps::CreateEmpty, CpsRecordingOps::Create,
                                       CpsRecordingOps::CreateFromFile, CpsRecordingOps::CreateSolid,
                                       CpsRecordingOps::Clone, CpsRecordingOps::Blt,
                                       CpsRecordingOps::BltWhole, CpsRecordingOps::Adjust,
                                       CpsRecordingOps::Unpack, CpsRecordingOps::RemoveLevel,
                                       ModelBlit};
};

class CpsCompositeTest : public CpsTexTest {
protected:
    // The operations are installed after the base SetUp, so this table, with ModelBlit in it, is
    // the one in force when the test body runs.
    void SetUp() override {
        CpsTexTest::SetUp();
        CpsTexSetOps(&CpsCompositeOps::kTex);
        CpsBaseSetOps(&CpsCompositeOps::kBase);
        ModelSetKeepUnused(1);
    }
    void TearDown() override {
        // The handles are closed before CpsReleaseAll and the two counts. A composite that a test
        // made but did not put into m_handles is thus reported here and does not leak into the
        // next test.
        for (size_t i = m_handles.size(); i-- > 0;)
            HandleClose(m_handles[i]);
        m_handles.clear();
        CpsReleaseAll();
        EXPECT_EQ(CpsBaseGetCount(), 0u);
        EXPECT_EQ(CpsCacheGetCount(), 0u);
        // Undoes the setting from SetUp before the models are shut down.
        ModelSetKeepUnused(0);
        ModelShutdown();
        CpsBaseSetOps(nullptr);
        g_cpsItems.clear();
        g_cpsRefreshFix = 1;
        CpsTexTest::TearDown();
    }

    // The sample character of a profession, with extra records from the callback.
    void LoadSample(uint32_t profession, bool textures = false, uint32_t records = CPS_SAMPLE_RECORDS,
                    const CpsSampleMoves& moves = {}) {
        // Writes the sample's files into the archive and keeps its data in m_sample as the
        // starting point for SetRecord and Reload.
        CpsSampleFiles sample = CpsWriterSampleCharacter(profession, textures, moves);
        // Grows the record list and never shortens it. The added records are empty until SetRecord
        // fills them.
        if (records > sample.data.records.size())
            sample.data.records.resize(records);
        m_sample = sample.data;
        for (const auto& [fileId, bytes] : sample.files)
            Put(fileId, bytes);
    }
    // Replaces the data file with m_sample.
    void Reload() { LoadData(m_sample); }
    // Changes m_sample alone; the data file follows with the next Reload. An id past the end grows
    // the list, with empty records in between.
    void SetRecord(uint32_t id, uint32_t type, uint32_t profession, uint32_t geometry = 0, uint32_t flags = 0) {
        if (id >= m_sample.records.size())
            m_sample.records.resize(id + 1);
        CpsWriterRecord& r = m_sample.records[id];
        r.word = CpsWriterWord(type, profession, flags);
        r.file = {};
        // The files are cleared first, so the record ends with the one geometry in slots 0 and 5
        // and no textures. With a geometry of 0 it has no files at all.
        r.file[0] = r.file[5] = geometry;
    }
    // An item the composites may be given.
    static void Item(uint32_t itemId, uint32_t fileId, uint32_t type, uint32_t flags = 0, uint16_t colour = 0,
                     uint8_t colourIndex = 0) {
        // Replaces an item already defined under the same id. Composites wearing it are not told;
        // that takes CpsItemChanged.
        g_cpsItems[itemId] = {fileId, static_cast<uint8_t>(type), colourIndex, colour, 0, flags};
    }
    // An appearance word: profession, race 0, sex, height (-8..7), and colour and face values.
    static uint32_t Appearance(uint32_t profession, uint32_t sex, int32_t height = 0, uint32_t hairColour = 0,
                               uint32_t face = 0) {
        // The height is stored in four bits as two's complement: -1 becomes 0xF, -8 becomes 0x8
        // and 7 stays 7. Without the mask a negative height would carry bits above that field.
        return CharDataAppearancePack(3, profession) | CharDataAppearancePack(6, sex) |
               CharDataAppearancePack(5, static_cast<uint32_t>(height) & 0xF) |
               CharDataAppearancePack(1, hairColour) | CharDataAppearancePack(0, face);
    }
    // Closes the model handle at once, because the tests reach the model through the composite.
    // The composite's handle goes into m_handles, so the caller must not close it.
    HCompositePlayer Player(uint32_t appearance, uint32_t resolution = 0) {
        HModel model = nullptr;
        HCompositePlayer handle = CpsCreatePlayer(0, resolution, appearance, {0, 0, 0}, &model, nullptr);
        HandleClose(model);
        m_handles.push_back(handle);
        return handle;
    }
    // The checked cast gives null when the handle's object is not a player composite. Base below
    // does not check, since it needs just the common base class.
    static CICompositePlayer* PlayerObj(HCompositePlayer handle) {
        return dynamic_cast<CICompositePlayer*>(HandleGetObject(handle, FourCC("comp")));
    }
    static CICompositeBase* Base(HComposite handle) {
        return static_cast<CICompositeBase*>(HandleGetObject(handle, FourCC("comp")));
    }
    static std::vector<uint32_t> ItemIds(const CICompositePlayer* p) {
        std::vector<uint32_t> ids;
        for (const CpsComponent& c : p->m_componentItem)
            ids.push_back(c.m_id);
        return ids;
    }

    static std::u16string FileName(HModel model) {
        char16_t name[64];
        ModelGetFileName(model, 64, name);
        return name;
    }

    CpsWriterFile m_sample;
    // Closed by TearDown from last to first. A handle put here must not be closed by the test as
    // well.
    std::vector<HandleRec*> m_handles;
    CLogCapture m_log;
};
