// The observer game list's golden picture: three categories (one closed by its preference)
// of games with one or two known teams, seen on the OpenGL ES 3 device.
#include "../../UiGoldenFixture.h"

#include "Engine/Controls/CtlDef.h"
#include "Pref/PrApi.h"
#include "Ui/Game/Observe/ObGameList.h"

namespace ObGameListGoldenTest_cpp {

namespace {

class ObGameListGoldenTest : public UiGoldenFixture {};

}  // namespace

TEST_F(ObGameListGoldenTest, TheListMatchesItsGolden) {
    const std::u16string red = TextEncode(8, TEXT_PARAM_LIT1, u"Red Guard", TEXT_PARAM_END);
    const std::u16string blue = TextEncode(8, TEXT_PARAM_LIT1, u"Blue Wolves", TEXT_PARAM_END);
    auto game = [&](uint32_t key, uint32_t minutes, uint32_t type, uint32_t teams) {
        MsnObserveGame g{};
        g.gameKey = key;
        g.valueB = minutes;
        g.valueC = type;
        g.teamCount = teams;
        g.teams[0] = {1, 0, 0, {}, red.c_str()};
        g.teams[1] = {2, 0, 0, {}, blue.c_str()};
        return g;
    };
    // Category 7 (type 1) with two games, category 2 (type 8) closed, category 13 (type 12).
    PrefStoreFlag(ObGameCategoryPref(2), 1, false);
    LoadForms();
    const MsnObserveGame games[] = {game(1, 9, 1, 2), game(2, 3, 1, 1), game(3, 5, 8, 2), game(4, 1, 12, 2)};
    const FrameId ground = StartGround();
    const FrameId list = Make(ground, ObGameListProc, nullptr, 0, {10, 10}, {300, 220});
    for (const MsnObserveGame& g : games)
        FrameSendMsg(list, OB_LIST_MSG_ADD, const_cast<MsnObserveGame*>(&g), nullptr);
    Settle();
    Check("Ui/ObserverGameList", SteadyPicture());
    FrameDestroy(list);
}

}  // namespace ObGameListGoldenTest_cpp
