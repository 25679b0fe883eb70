// The material storage page and the salvage window drawn on the OpenGL ES 3 device, against
// their goldens.
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "GamePeer/GamePeer.h"
#include "Item/Cli/ItCliApi.h"
#include "Support/LogCapture.h"
#include "Ui/Controls/UiCtlDlg.h"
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

}  // namespace

}  // namespace InvGoldenTest_cpp
