// The skill list's golden picture on the OpenGL ES 3 device: the stored view (rows, the
// preferences' default) and the small grid, each in two groups and the card of the selected
// skill.
#include "../../UiGoldenFixture.h"

#include "Pref/PrIds.h"
#include "Ui/UiOps.h"
#include "Ui/Game/Controls/GmCtlSkList.h"

namespace GmCtlSkListGoldenTest_cpp {

namespace {

class GmCtlSkListGoldenTest : public UiGoldenFixture {};

}  // namespace

TEST_F(GmCtlSkListGoldenTest, StoredViewInTwoGroupsWithTheCard) {
    LoadForms();
    FrameId ground = StartGround();
    const FrameId list = Make(ground, GmCtlSkListProc, nullptr, 0, {0, 0}, {kWidth, kHeight});
    // Attribute 2 holds two skills, the skills without attribute one.
    for (uint32_t skill : {3360u, 3361u, 3364u}) {
        GmCtlSkListEntryData entry{skill, 0};
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_ADD_ENTRY, &entry, nullptr);
    }
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SELECT_SKILL, reinterpret_cast<void*>(uintptr_t{3360}), nullptr);
    Settle();
    Check("Ui/GmCtlSkList", SteadyPicture());
}

TEST_F(GmCtlSkListGoldenTest, SmallGridInTwoGroupsWithTheCard) {
    LoadForms();
    // The view preference says small grid.
    const UiOps* saved = UiGetOps();
    UiOps ops = *saved;
    ops.prefValue = [](uint32_t pref) {
        return pref == PREF_VALUE_SKILL_LIST_VIEW_MODE ? uint32_t{SKILL_LIST_VIEW_SMALL} : UiDefaultOps()->prefValue(pref);
    };
    UiSetOps(&ops);
    FrameId ground = StartGround();
    const FrameId list = Make(ground, GmCtlSkListProc, nullptr, 0, {0, 0}, {kWidth, kHeight});
    for (uint32_t skill : {3360u, 3361u, 3364u}) {
        GmCtlSkListEntryData entry{skill, 0};
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_ADD_ENTRY, &entry, nullptr);
    }
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SELECT_SKILL, reinterpret_cast<void*>(uintptr_t{3364}), nullptr);
    Settle();
    Check("Ui/GmCtlSkListGrid", SteadyPicture());
    FrameDestroy(list);
    UiSetOps(saved);
}

}  // namespace GmCtlSkListGoldenTest_cpp
