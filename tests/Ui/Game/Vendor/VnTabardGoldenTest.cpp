// The merchant's tabard designer drawn on the OpenGL ES 3 device, against its golden: a
// guild leader's page opened on the guild's current tabard, with the colour, pattern and
// emblem pickers (emblems drawn by the test) beside the (empty) model view, the price and
// the buttons.
#include "../../UiGoldenFixture.h"

#include <cmath>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Composite/CpsCache.h"
#include "Const/ConstApi.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Frame/FrApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Vendor/VnFrame.h"

namespace VnTabardGoldenTest_cpp {

namespace {

class VnTabardGoldenTest : public UiGoldenFixture {
protected:
    static void Play(uint32_t id, const std::string& words) {
        const std::vector<uint8_t> record = UiGoldenRecord(id, words);
        if (!record.empty())
            GuCliMsgHandle(record.data());
    }
    // Every selectable emblem's art in the archive: a white figure on a clear ground, one of
    // four shapes (disc, diamond, cross, ring) by the emblem's number, growing with it.
    static void PutEmblemArt() {
        constexpr uint32_t side = 64;
        for (uint32_t emblem = 0; emblem < ConstGuildGetValidEmblemCount(); ++emblem) {
            std::vector<uint32_t> pixels(side * side, 0);
            const float size = 14.0f + static_cast<float>(emblem % 7) * 2.5f;
            for (uint32_t y = 0; y < side; ++y)
                for (uint32_t x = 0; x < side; ++x) {
                    const float dx = std::fabs(static_cast<float>(x) + 0.5f - side / 2.0f);
                    const float dy = std::fabs(static_cast<float>(y) + 0.5f - side / 2.0f);
                    const float r = std::hypot(dx, dy);
                    bool in = false;
                    switch (emblem % 4) {
                        case 0: in = r <= size; break;
                        case 1: in = dx + dy <= size * 1.3f; break;
                        case 2: in = (dx <= size / 3 && dy <= size) || (dy <= size / 3 && dx <= size); break;
                        default: in = r <= size && r >= size * 0.6f; break;
                    }
                    if (in)
                        pixels[y * side + x] = 0xFFFFFFFF;
                }
            const void* levels[1] = {pixels.data()};
            TArray<uint8_t> bytes;
            ASSERT_TRUE(GrImageWriteMemory(&bytes, u"tga", levels, nullptr, GR_FORMAT_ARGB8888, Coord2u{side, side}, 1));
            HFile file = FileOpenById(ConstGuildGetEmblemFileId(emblem), FILE_OPEN_WRITE, nullptr);
            ASSERT_NE(file, nullptr);
            FileWrite(file, bytes.Ptr(), bytes.Count());
            HandleClose(file);
        }
    }
};

}  // namespace

TEST_F(VnTabardGoldenTest, TheTabardDesignerMatchesItsGolden) {
    const bool ownSlot = PropGet(PROP_ID_GUILD) == nullptr;
    if (ownSlot)
        PropSet(PROP_ID_GUILD, GuCliContextCreate());
    GmContextCreate();
    // A level-20 guild wearing pattern 2, variant 3, emblem 7; the player leads it.
    Play(287, "3 19 0 0 0" + TextWords(u"Gu", 16) + TextWords(u"TG", 3) + " 20 24 40 255 2 3 7 0 4 0 0");
    Play(279, "3 19 0 0 0 5");
    PutEmblemArt();
    const FrameId ground = StartGround();
    const FrameId window = Make(ground, VendorProc, nullptr, 0, {4, 4}, {312, 232});
    CharUiServiceHead tabard{CHAR_TRANSACTION_GUILD_TABARD, 0, 2000, 1};
    FrameSendMsg(window, VN_FRAME_MSG_ADD_SERVICE, &tabard, nullptr);
    Settle();
    Check("Ui/VnTabard", SteadyPicture());
    FrameDestroy(window);
    GuildCliClear();
    CpsCacheClear();
    GmContextDestroy();
    if (ownSlot) {
        GuCliContextDestroy(PropGet(PROP_ID_GUILD));
        PropSet(PROP_ID_GUILD, nullptr);
    }
}

}  // namespace VnTabardGoldenTest_cpp
