// The material storage page and the salvage window drawn on the OpenGL ES 3 device, against
// their goldens.
#include <sstream>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Char/Composite/CpsApi.h"
#include "Char/Composite/Data/CpsData.h"
#include "CompositeWriter/CpsSampleWriter.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDds.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "GamePeer/GamePeer.h"
#include "Item/Cli/ItCliApi.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/Inventory/InvElementBag.h"
#include "Ui/Game/Inventory/InvSalvage.h"
#include "Ui/UiGoldenFixture.h"
#include "Ui/UiIcon.h"

namespace InvGoldenTest_cpp {

namespace {

const UiIconOps kItemIcons = {UiGoldenIcon, nullptr, nullptr, nullptr};

// An item with full detail and an element (none at 41).
std::string Item(uint32_t id, uint32_t type, uint32_t quantity, uint32_t flags, uint32_t formula, uint32_t element) {
    std::string record = "words 352 " + std::to_string(id) + " 256 " + std::to_string(type) + " 0 0 " +
                         std::to_string(formula) + " 1 " + std::to_string(flags) + " 10 " + std::to_string(4000 + id) +
                         " " + std::to_string(quantity);
    if (element < 41) {
        for (int i = 0; i < 32; ++i)
            record += " 0";
        record += " 1 " + std::to_string(592u << 20 | element << 8);
    }
    return record;
}

class InvGoldenTest : public UiGoldenFixture {
protected:
    void TearDown() override {
        UiIconShutdown();
        UiIconSetOps(nullptr);
        UiGoldenFixture::TearDown();
    }
    // The material storage (8 slots) with 250 of element 1 and 7 of element 3; a sword with
    // two components; a salvage kit.
    void Seed() {
        UiIconSetOps(&kItemIcons);
        for (const std::string& step :
             {std::string("words 323 7 0"), Item(60, 11, 250, 0, 0, 1), Item(61, 11, 7, 0, 0, 3),
              std::string("words 318 7 5 5 85 8 0"), std::string("words 317 7 60 85 1"),
              std::string("words 317 7 61 85 3"), Item(70, 2, 1, 0x20000, 5, 41), Item(71, 8, 1, 0, 0, 41),
              Item(72, 8, 1, 0, 0, 41)})
            UiGoldenServe(step, ItCliMsgDispatch);
    }
    void CheckClean(const char* golden, CLogCapture* log) {
        Settle();
        const GoldenArt picture = SteadyPicture();
        for (const std::string& line : log->Take(LOG_TYPE_ERROR))
            ADD_FAILURE() << line;
        Check(golden, picture);
    }
};

TEST_F(InvGoldenTest, TheMaterialStoragePageMatchesItsGolden) {
    Seed();
    CLogCapture log;
    const FrameId ground = StartGround();
    const FrameId page = Make(ground, InvElementBagProc, reinterpret_cast<void*>(uintptr_t{INV_BAG_SLOT_MATERIALS}),
                              0x1000, {4, 4}, {208, 64});
    CheckClean("Ui/InvMaterialStorage", &log);
    FrameDestroy(page);
}

TEST_F(InvGoldenTest, TheSalvageWindowMatchesItsGolden) {
    Seed();
    CLogCapture log;
    const FrameId ground = StartGround();
    GmViewSalvageRecord record{70, {71, 72, 0}, {0, 70}};
    const FrameId window = Make(ground, SalvageProc, &record, 0, {4, 4}, {312, 232});
    FrameAddClass(window, UiCtlDlgProc, UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_TITLE);
    CheckClean("Ui/InvSalvage", &log);
    FrameDestroy(window);
}

// An armour piece (a composite item) shows the picture the composites keep with its model:
// the item image draws the icon the program's own icon maker gives.
TEST_F(InvGoldenTest, AnArmourPiecesIconMatchesItsGolden) {
    // The sample's composite data and part models; its chest piece's model keeps a 64 x 64
    // picture, a dark breastplate with a sloping neckline and a light strap down its middle,
    // on clear ground.
    const CpsSampleFiles sample = CpsWriterSampleCharacter(1, false);
    std::vector<uint32_t> picture(64 * 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const bool plate = x >= 12 && x < 52 && y >= 8 + (x < 32 ? 32 - x : x - 31) / 4 && y < 56;
            const bool strap = x >= 28 && x < 36;
            picture[y * 64 + x] = !plate ? 0x00000000 : strap ? 0xFFF0F0F0 : 0xFF202020;
        }
    auto put = [this](uint32_t fileId, uint8_t stream, const std::vector<uint8_t>& bytes) {
        HFile file = FileOpenArchiveId(m_archive, fileId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
        HandleClose(file);
    };
    put(CPS_DATA_FILE_ID, 0, CpsWriterBuild(sample.data));
    for (const auto& [fileId, bytes] : sample.files)
        put(fileId, 0, bytes);
    const uint32_t chestModel = CPS_SAMPLE_PART_FILE + 4;
    // The picture block-compressed with explicit alpha, as interface pictures are kept.
    std::vector<uint8_t> blocks(ImgCalcFormatLevelSize(GR_FORMAT_DXT3, {64, 64}, 0));
    void* destBits[1] = {blocks.data()};
    const void* sourceBits[1] = {picture.data()};
    ImgBlt(destBits, nullptr, GR_FORMAT_DXT3, nullptr, sourceBits, nullptr, GR_FORMAT_ARGB8888, nullptr, {64, 64}, 1,
           0, nullptr);
    TArray<uint8_t> dds;
    const void* ddsBits[1] = {blocks.data()};
    ASSERT_TRUE(ImgDdsWrite(ddsBits, nullptr, GR_FORMAT_DXT3, {64, 64}, 1, &dds));
    put(chestModel, 1, std::vector<uint8_t>(dds.begin(), dds.end()));
    CpsInitialize();
    struct Unload {
        ~Unload() { CpsDataReset(); }
    } unload;
    ASSERT_EQ(CpsGetItemGeometry(CPS_SAMPLE_CHEST), chestModel);

    UiIconSetOps(nullptr);
    // Item 80: the chest piece (its file the composite id), flag 4 composite, undyed.
    ASSERT_TRUE(UiGoldenServe("words 352 80 " + std::to_string(CPS_SAMPLE_CHEST) + " 3 0 57400 0 1 4 10 4080 1",
                              ItCliMsgDispatch));
    CLogCapture log;
    const FrameId ground = StartGround();
    const GmCtlItemImageParam param{GM_CTL_ITEM_STYLE_NO_TIP, 0, 80, GM_CTL_ITEM_TYPE_ITEM};
    const FrameId image = Make(ground, GmCtlItemImageProc, &param, 0, {4, 4}, {64, 64});
    // The first paint asks for the picture, which loads from the archive in the background:
    // drawn once it is there.
    Tick();
    for (int i = 0; i < 200 && IGrTextureFileGetPendingCount(); ++i) {
        WaitFilesIdle(1);
        IGrTextureFrameUpdate();
    }
    CheckClean("Ui/InvArmourIcon", &log);
    FrameDestroy(image);
}

}  // namespace

}  // namespace InvGoldenTest_cpp
