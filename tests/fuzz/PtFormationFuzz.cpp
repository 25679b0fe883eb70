// libFuzzer target for the formation panel and the battle guide: both open in an outpost of
// a battle or mission map while the party messages (433-484) arrive in any order with any
// values (enter lists, battles, modes, locks, leaders, notices), request results of any code,
// kind and text and battles chosen on the status display are broadcast, and the player
// clicks any control, answers the boxes and types names. Nothing may fail an assertion,
// read or write outside a buffer or leak.
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "FuzzGameRecord.h"
#include "FuzzGameWindow.h"
#include "FuzzUi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Mission/Party/PyCliApi.h"
#include "Net/Msg/GameMsgDefs.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/Party/PtBattleGuide.h"
#include "Ui/Game/Party/PtFormation.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

using fuzz_game_record::Input;

constexpr auto Value = fuzz_game_window::Value<220, 12>;
constexpr auto Unit = fuzz_game_window::Letter;

uint32_t s_now = 0;
uint32_t Now() {
    return s_now;
}

FrameId AnyFrame(FrameId root, Input* in) {
    return fuzz_game_window::AnyFrame(root, in, 8, 6);
}

void PartyMessage(Input* in) {
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_PARTY];
    const MsgSendDef& def = defs.recv[in->Byte() % defs.recvCount];
    // 467 belongs to the mission client's notice.
    if (def.cmds[0] == 467)
        return;
    std::vector<uint8_t> record = fuzz_game_record::Build(def, in, {.integer = Value, .textUnit = Unit});
    PyCliMsgDispatch(record.data(), nullptr);
}

void Step(FrameId root, Input* in) {
    switch (in->Byte() % 8u) {
        case 0:
        case 1:
        case 2: PartyMessage(in); break;
        case 3: {
            // A request result of any code, kind and text (empty ones too).
            const char16_t* texts[] = {u"", u"ab", nullptr};
            UiMsgPartyActionResult msg{Value(in, 4), Value(in, 4) % 10, texts[in->Byte() % 3]};
            FrameBroadcast(UI_MSG_PARTY_REQUEST_RESULT, &msg, nullptr);
            break;
        }
        case 4: FrameBroadcast(UI_MSG_PARTY_ENTER_BATTLE, PtWord(Value(in, 4)), nullptr); break;
        case 5: {
            const FrameId frame = AnyFrame(root, in);
            switch (in->Byte() % 4u) {
                case 0:
                    // Control messages mean something else to other classes.
                    if (FrameHasClass(frame, CtlBtnProc))
                        FrameSendMsg(frame, CTL_BTN_MSG_CLICK, nullptr, nullptr);
                    break;
                case 1:
                    if (FrameGetParent(frame))
                        FrameNotifyParent(frame, in->Byte() & 1 ? DLG_MSG_NOTIFY_YES : DLG_MSG_NOTIFY_NO, nullptr,
                                          nullptr);
                    break;
                case 2:
                    if (FrameHasClass(frame, CtlEditProc)) {
                        const char16_t* names[] = {u"", u"Rin", u"abcdefghijklmnopqrstuvwxyzabcdefghij"};
                        CtlEditSetText(frame, names[in->Byte() % 3]);
                        FrameNotifyParent(frame, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
                    }
                    break;
                default: {
                    FrameMouseMsg mouse{0, in->Byte() & 1u, 1, 1, 1, 1, 0};
                    FrMsgSend(FrameFromId(frame), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
                    break;
                }
            }
            break;
        }
        case 6: s_now += Value(in, 4) * 100; break;
        default: {
            Coord2f size{};
            FrameMeasure(&size, AnyFrame(root, in), {static_cast<float>(in->Byte() * 2), 0});
            FrameLayoutPass();
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_game_window::Run run;
    PtFormationSetClock(Now);
    s_now = 0;
    Input in{{data, size}};
    // An outpost of one of a few maps (their kinds come from the constant tables).
    const uint32_t maps[] = {1, 11, 29, 100, 876};
    MsCliContextGet()->map = 0;
    MsCliContextGet()->mapId = maps[in.Byte() % 5];
    for (uint32_t n = in.Byte() % 8; n && in.size; --n)
        PartyMessage(&in);
    const FrameId root = FrameCreate(0, 0, 99, fuzz_game_window::GroundProc, nullptr, nullptr);
    const FrameId panel = FrameCreate(root, 0x380, 1, PtFormationProc, nullptr, nullptr);
    FrameSetSize(panel, {200, 300});
    const FrameId guide = FrameCreate(root, 0, 2, PartyBattleProc, nullptr, nullptr);
    FrameSetSize(guide, {300, 300});
    for (int step = 0; step < 128 && in.size && FrameIsValid(root); ++step)
        Step(root, &in);
    if (FrameIsValid(root))
        FrameDestroy(root);
    PtFormationSetClock(nullptr);
    return 0;
}
