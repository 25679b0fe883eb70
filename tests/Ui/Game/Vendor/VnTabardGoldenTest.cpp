// The merchant's tabard designer drawn on the OpenGL ES 3 device, against its golden: a
// guild leader's page opened on the guild's current tabard, with the colour, pattern and
// emblem pickers beside the (empty) model view, the price and the buttons.
#include "../../UiGoldenFixture.h"

#include <vector>

#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Composite/CpsCache.h"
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
