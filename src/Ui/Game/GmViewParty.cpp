#include "Ui/Game/GmViewParty.h"

#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/Party/PtFrame.h"

namespace {

constexpr uint32_t PARTY_STYLES = 0x20;
constexpr uint32_t PARTY_GAMEPAD_FLAGS = 64;

}  // namespace

void GmViewPartyShow(FrameId view, bool show) {
    const FrameId existing = FrameGetChild(view, CONTROL_PARTY_MAIN);
    if (!show) {
        if (existing)
            FrameDestroy(existing);
        return;
    }
    // Observed parties have a window of their own.
    if (MissionCliIsObserver() || !PartyCliGetPlayerParty())
        return;
    if (existing) {
        FrameShow(existing, GmViewGetHideByte(CONTROL_PARTY_MAIN) == 0);
        return;
    }
    const FrameId party = FrameCreate(view, PARTY_STYLES, CONTROL_PARTY_MAIN, PtFrameProc, nullptr, u"Party");
    FrameSetGamepadFlags(party, PARTY_GAMEPAD_FLAGS, 0);
    if (GmViewGetHideByte(CONTROL_PARTY_MAIN))
        FrameShow(party, false);
    FrameApplyForm(view, u"GmView-Party");
    PtResizeWindow(party);
}
