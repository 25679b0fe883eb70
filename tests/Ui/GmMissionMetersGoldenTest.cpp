// The mission progress meters' golden picture on the OpenGL ES 3 device: two meters stacked
// in a wide host in the upper left, each with its label, one two-thirds full, the other a
// quarter full with two rate arrows.
#include "UiGoldenFixture.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Engine/Text/TextApi.h"
#include "GamePeer/GamePeer.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmMissionProgress.h"

namespace GmMissionMetersGoldenTest_cpp {

namespace {

class GmMissionMetersGoldenTest : public UiGoldenFixture {
protected:
    // The words of a text area of a record: pairs of units, zero-filled to words.
    static std::string TextWords(const std::u16string& text, uint32_t words) {
        std::string out;
        for (uint32_t i = 0; i < words; ++i) {
            const uint32_t lo = 2 * i < text.size() ? text[2 * i] : 0;
            const uint32_t hi = 2 * i + 1 < text.size() ? text[2 * i + 1] : 0;
            // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
            // for an overlapping copy (-Wrestrict, a false positive).
            out += ' ';
            out += std::to_string(lo | hi << 16);
        }
        return out;
    }
    static std::string FloatWord(float f) {
        uint32_t w = 0;
        std::memcpy(&w, &f, 4);
        return std::to_string(w);
    }
    // A progress record (415): id, label, tooltip, rate arrows, value.
    static void Meter(uint32_t id, const std::u16string& label, int32_t arrows, float value) {
        const std::u16string coded = TextEncode(8, TEXT_PARAM_LIT1, label.c_str(), TEXT_PARAM_END);
        std::istringstream in(std::to_string(id) + TextWords(coded, 61) + TextWords(u"", 61) + " " +
                              std::to_string(arrows) + " 0 " + FloatWord(value) + " 0 0");
        const MsgSendDef* def = GamePeerFindDef(false, 415);
        ASSERT_NE(def, nullptr);
        std::vector<uint8_t> record = GamePeerFullRecord(*def, in);
        ASSERT_TRUE(MsCliDispatch(record.data()));
    }
};

}  // namespace

TEST_F(GmMissionMetersGoldenTest, TwoStackedMetersWithLabelsAndArrowsMatchTheirGolden) {
    const bool ownSlot = PropGet(PROP_ID_MISSION) == nullptr;
    if (ownSlot)
        PropSet(PROP_ID_MISSION, MsCliCreate());
    const FrameId ground = StartGround();
    const FrameId host = Make(ground, GmMissionProgressHostProc, nullptr, 0, {8, 120}, {200, 112});
    Meter(3, u"Gates held", 0, 0.66f);
    Meter(4, u"Relics carried", 2, 0.25f);
    Settle();
    Check("Ui/GmMissionMeters", SteadyPicture());
    FrameDestroy(host);
    if (ownSlot) {
        MsCliDestroy(PropGet(PROP_ID_MISSION));
        PropSet(PROP_ID_MISSION, nullptr);
    }
}

}  // namespace GmMissionMetersGoldenTest_cpp
