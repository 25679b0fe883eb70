// libFuzzer target for the party window: the window stands open (in a game map or an outpost
// of one of a few maps, mostly over a party the player leads) while the party messages
// (433-484) arrive in any order with any values, the window's own messages (act on the
// target, a confirmed invitation or removal of any member, placement, enter, observed party,
// busy) come with any data, and the player clicks any of its frames. As the game view does,
// the window is made again when the player's party is set anew. Nothing may fail an
// assertion, read or write outside a buffer or leak.
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrFrame.h"
#include "FuzzGameRecord.h"
#include "FuzzGameWindow.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Mission/Party/PyCliApi.h"
#include "Net/Msg/GameMsgDefs.h"
#include "Ui/Game/Party/PtFormation.h"
#include "Ui/Game/Party/PtFrame.h"
#include "Ui/Game/Party/PtObserve.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

using fuzz_game_record::Input;

constexpr auto Value = fuzz_game_window::Value<220, 12>;
constexpr auto Unit = fuzz_game_window::Letter;
constexpr int32_t kWindowCode = 1;

void PartyMessage(Input* in) {
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_PARTY];
    const MsgSendDef& def = defs.recv[in->Byte() % defs.recvCount];
    // 467 belongs to the mission client's notice.
    if (def.cmds[0] == 467)
        return;
    std::vector<uint8_t> record = fuzz_game_record::Build(def, in, {.integer = Value, .textUnit = Unit});
    PyCliMsgDispatch(record.data(), nullptr);
}

// A record of a party message with the given field values (0 past them).
struct ScriptedRecord {
    uint32_t id;
    uint32_t fields[3];
    uint32_t count;
};
const ScriptedRecord* s_scripted = nullptr;
uint32_t s_fieldIndex = 0;
uint32_t Field(Input*, uint32_t) {
    return s_fieldIndex < s_scripted->count ? s_scripted->fields[s_fieldIndex++] : 0;
}
void PartyRecord(const ScriptedRecord& scripted) {
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_PARTY];
    for (uint32_t i = 0; i < defs.recvCount; ++i) {
        if (defs.recv[i].cmds[0] != scripted.id)
            continue;
        s_scripted = &scripted;
        s_fieldIndex = 0;
        Input none{{nullptr, 0}};
        std::vector<uint8_t> record = fuzz_game_record::Build(defs.recv[i], &none, {.integer = Field});
        PyCliMsgDispatch(record.data(), nullptr);
        return;
    }
}
// The player (1) leading a party (5) of two players.
constexpr ScriptedRecord kOwnParty[] = {
    {465, {5}, 1}, {458, {5, 1, 1}, 3}, {458, {5, 2, 1}, 3}, {466, {5}, 1}, {433, {5, 1}, 2},
};

// The window as the game view keeps it: made while the player has a party, made again
// when the party is set.
void ShowWindow(FrameId ground) {
    if (const FrameId old = FrameGetChild(ground, kWindowCode))
        FrameDestroy(old);
    if (!PartyCliGetPlayerParty())
        return;
    const FrameId window = FrameCreate(ground, 0x20, kWindowCode, PtFrameProc, nullptr, u"Party");
    FrameSetRect(window, Coord2f{10, 10}, Coord2f{200, 300});
    PtResizeWindow(window);
}

uintptr_t ViewGroundProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_PARTY_SET);
    else if (hdr->msgId == UI_MSG_PARTY_SET)
        ShowWindow(hdr->frameId);
    return FrameCallBaseProc(hdr, data, result);
}

void WindowMessage(FrameId window, Input* in) {
    switch (in->Byte() % 6u) {
        case 0: FrameSendMsg(window, PT_FRAME_MSG_ACT_ON_TARGET, nullptr, nullptr); break;
        case 1: {
            const PtConfirmedAction action{in->Byte() % 4u, Value(in, 4), Value(in, 4)};
            FrameSendMsg(window, PT_FRAME_MSG_CONFIRMED, const_cast<PtConfirmedAction*>(&action), nullptr);
            break;
        }
        case 2: {
            uintptr_t placement = 0;
            FrameSendMsg(window, PT_FRAME_MSG_PLACEMENT, nullptr, &placement);
            break;
        }
        case 3: {
            // The mission chooser hands on only maps of the table (its choices are checked
            // there), so the map is one of them; the parameter is any.
            const PtEnterMission enter{Value(in, 4) % MISSIONS, Value(in, 4)};
            FrameSendMsg(window, PT_FRAME_MSG_ENTER, const_cast<PtEnterMission*>(&enter), nullptr);
            break;
        }
        case 4: {
            const PtObserveRecord observed{0, 100, 100, 0, Value(in, 4)};
            FrameSendMsg(window, PT_FRAME_MSG_SHOW_PARTY, const_cast<PtObserveRecord*>(&observed), nullptr);
            break;
        }
        default: FrameSendMsg(window, PT_FRAME_MSG_BUSY, PtWord(in->Byte() & 1u), nullptr); break;
    }
}

void Step(FrameId ground, Input* in) {
    const FrameId window = FrameGetChild(ground, kWindowCode);
    switch (in->Byte() % 8u) {
        case 0:
        case 1:
        case 2:
        case 3: PartyMessage(in); break;
        case 4:
            if (window)
                WindowMessage(window, in);
            break;
        case 5: {
            if (!window)
                break;
            const FrameId frame = fuzz_game_window::AnyFrame(window, in, 6, 8);
            if (in->Byte() & 1) {
                // Control messages mean something else to other classes.
                if (FrameHasClass(frame, CtlBtnProc))
                    FrameSendMsg(frame, CTL_BTN_MSG_CLICK, nullptr, nullptr);
            } else {
                // A click or a double click (flag 1) of the left button.
                FrameMouseMsg mouse{0, in->Byte() & 1u, 1, 1, 1, 1, 0};
                FrMsgSend(FrameFromId(frame), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
            }
            break;
        }
        default:
            if (window)
                PtResizeWindow(window);
            FrameLayoutPass();
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_game_window::Run run;
    Input in{{data, size}};
    // A game map or an outpost of one of a few maps (their kinds come from the constant tables).
    const uint32_t maps[] = {1, 11, 29, 100, 876};
    MsCliContextGet()->map = in.Byte() & 1 ? MISSION_MAP_GAME : 0;
    MsCliContextGet()->mapId = maps[in.Byte() % 5];
    // Mostly the player (1) leads a party of two (5) from the start; the messages change it.
    MsCliContextGet()->playerId = 1;
    if (in.Byte() < 224)
        for (const ScriptedRecord& record : kOwnParty)
            PartyRecord(record);
    for (uint32_t n = in.Byte() % 8; n && in.size; --n)
        PartyMessage(&in);
    const FrameId ground = FrameCreate(0, 0, 99, ViewGroundProc, nullptr, nullptr);
    ShowWindow(ground);
    for (int step = 0; step < 128 && in.size && FrameIsValid(ground); ++step)
        Step(ground, &in);
    if (FrameIsValid(ground))
        FrameDestroy(ground);
    return 0;
}
