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

uint32_t Value(Input* in, uint32_t bytes) {
    const uint32_t b = in->Byte();
    const uint32_t v = b < 220 ? b % 12 : in->Word();
    return bytes >= 4 ? v : v & ((1u << (8 * bytes)) - 1);
}
uint32_t Unit(Input* in) {
    return 'a' + in->Byte() % 3;
}

uintptr_t GroundProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}

uint32_t s_now = 0;
uint32_t Now() {
    return s_now;
}

FrameId AnyFrame(FrameId root, Input* in) {
    FrameId at = root;
    for (uint32_t steps = in->Byte() % 8; steps && at; --steps) {
        FrameId next = FrameGetRelative(at, FRAME_RELATION_CHILD_FIRST, 0);
        for (uint32_t skip = in->Byte() % 6; skip && next; --skip) {
            const FrameId sibling = FrameGetRelative(at, FRAME_RELATION_CHILD_NEXT, next);
            if (!sibling)
                break;
            next = sibling;
        }
        if (!next)
            break;
        at = next;
    }
    return at;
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
    static const bool started = [] {
        FuzzUiStart();
        return true;
    }();
    (void)started;
    static const GmViewOps kViewOps{};
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    GmContextCreate();
    GmViewSetOps(&kViewOps);
    PtFormationSetClock(Now);
    s_now = 0;
    Input in{{data, size}};
    // An outpost of one of a few maps (their kinds come from the constant tables).
    const uint32_t maps[] = {1, 11, 29, 100, 876};
    MsCliContextGet()->map = 0;
    MsCliContextGet()->mapId = maps[in.Byte() % 5];
    for (uint32_t n = in.Byte() % 8; n && in.size; --n)
        PartyMessage(&in);
    const FrameId root = FrameCreate(0, 0, 99, GroundProc, nullptr, nullptr);
    const FrameId panel = FrameCreate(root, 0x380, 1, PtFormationProc, nullptr, nullptr);
    FrameSetSize(panel, {200, 300});
    const FrameId guide = FrameCreate(root, 0, 2, PartyBattleProc, nullptr, nullptr);
    FrameSetSize(guide, {300, 300});
    for (int step = 0; step < 128 && in.size && FrameIsValid(root); ++step)
        Step(root, &in);
    if (FrameIsValid(root))
        FrameDestroy(root);
    FrameReleaseIds();
    PtFormationSetClock(nullptr);
    GmViewSetOps(nullptr);
    GmContextDestroy();
    PropContextSet(saved);
    PropContextDestroy(context);
    TextRecycleBuffers();
    return 0;
}
