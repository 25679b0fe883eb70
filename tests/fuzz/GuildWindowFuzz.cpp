// libFuzzer target for the guild window: an open window fed the guild channel's messages
// (277-307) in any order and with any values, guild indexes, keys and names biased toward
// the few a sequence names so that guilds, ranks and members meet again; in between, the
// player clicks the travel button and the tabs, opens member menus and chooses their
// entries, answers confirmations, starts transactions of every type, ticks the roster and
// resizes the window. Nothing may fail an assertion, read or write outside a buffer or leak.
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "FuzzGameRecord.h"
#include "FuzzGameWindow.h"
#include "FuzzUi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Net/Msg/GameMsgDefs.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/Guild/GuildMember.h"
#include "Ui/Game/Guild/GuildRoster.h"
#include "Ui/Game/Guild/GuildTransaction.h"

namespace {

using fuzz_game_record::Input;

constexpr auto Value = fuzz_game_window::Value<220, 8>;
constexpr auto Unit = fuzz_game_window::Letter;
uint32_t KeyOffset(uint32_t id) {
    switch (id) {
        case 277:
        case 279:
        case 287:
        case 288: return 8;
        case 278:
        case 290:
        case 291: return 4;
        default: return 0;
    }
}

uint32_t s_nowMs = 0;
const GuCliOps kGuildOps = {[](uint32_t msgId, void* data) { FrameBroadcast(msgId, data, nullptr); },
                            [](uint32_t, const void*) {}, [](uint32_t, const char16_t*) {},
                            [] { return s_nowMs; }, [] { return u"ab"; }};

FrameId Child(FrameId frame, int32_t code) {
    return frame ? FrameGetChild(frame, code) : 0;
}

FrameId AnyFrame(FrameId window, Input* in) {
    return fuzz_game_window::AnyFrame(window, in, 12, 4);
}

void GuildMessage(Input* in) {
    const GameMsgModuleDefs& guild = GAME_MSG_MODULE_DEFS[GAME_MSG_GUILD];
    const MsgSendDef& def = guild.recv[in->Byte() % guild.recvCount];
    std::vector<uint8_t> record = fuzz_game_record::Build(def, in, {.integer = Value, .textUnit = Unit});
    if (const uint32_t at = KeyOffset(def.cmds[0])) {
        memset(record.data() + at, 0, GUILD_KEY_BYTES);
        record[at] = static_cast<uint8_t>(in->Byte() % 4);
    }
    GuCliMsgHandle(record.data());
}

void Step(FrameId window, Input* in) {
    switch (in->Byte() % 9u) {
        case 0:
        case 1:
        case 2: GuildMessage(in); break;
        case 3: {
            // A button, tab or menu anywhere in the window: clicked, opened or chosen.
            const FrameId frame = AnyFrame(window, in);
            switch (in->Byte() % 4u) {
                case 0:
                    // Buttons only: another control reads the message's number as one of its own.
                    if (FrameHasClass(frame, CtlBtnProc))
                        CtlSendMsgNone(frame, CTL_BTN_MSG_CLICK);
                    break;
                case 1:
                    if (FrameGetParent(frame))
                        FrameNotifyParent(frame, UI_DROP_MENU_NOTIFY_FILL, nullptr, nullptr);
                    break;
                case 2:
                    if (FrameGetParent(frame))
                        FrameNotifyParent(frame, UI_DROP_MENU_NOTIFY_CHOSEN,
                                          reinterpret_cast<void*>(uintptr_t{Value(in, 1) % 24}), nullptr);
                    break;
                default: {
                    FrameMouseMsg mouse{0, in->Byte() & 1u, 0, 0, 1, 1, 0};
                    FrMsgSend(FrameFromId(frame), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
                    break;
                }
            }
            break;
        }
        case 4: {
            // A confirmation answered, wherever one is open.
            const FrameId frame = AnyFrame(window, in);
            if (const FrameId box = Child(frame, GUILD_MEMBER_CHILD_CONFIRM))
                FrameNotifyParent(box, in->Byte() & 1 ? DLG_MSG_NOTIFY_YES : DLG_MSG_NOTIFY_NO, nullptr, nullptr);
            break;
        }
        case 5: {
            const uint32_t type = 1 + in->Byte() % (TRANSACTIONS - 1);
            const bool none = type == TRANSACTION_DISBAND || type == TRANSACTION_LEAVE_ALLIANCE || type == TRANSACTION_LEAVE;
            GuildTransactionAdd(type, none ? nullptr : u"ab", none ? 0 : Value(in, 1), in->Byte() & 1 ? u"ab" : nullptr);
            break;
        }
        case 6: {
            s_nowMs += Value(in, 4) * 1000;
            const FrameId frame = AnyFrame(window, in);
            // The tick goes to member lists only: another control reads its number as one of its own.
            if (FrameHasClass(frame, GuildMemberListProc))
                CtlSendMsgArg(frame, GUILD_MEMBER_LIST_MSG_TICK, 0);
            FrameTimerMsg timer{1, 60};
            FrMsgSend(FrameFromId(frame), FRAME_MSG_TIMER, &timer, nullptr);
            break;
        }
        case 7: {
            // Tooltips of the entries made and refreshed.
            const FrameId frame = AnyFrame(window, in);
            if (FrameHasTip(frame)) {
                FrameTipSetActive(FrameFromId(frame));
                FrameTipSetActive(nullptr);
            }
            break;
        }
        default: {
            FrameSetSize(window, {static_cast<float>(in->Byte() * 2), static_cast<float>(in->Byte() * 3)});
            Coord2f size{};
            FrameMeasure(&size, window, {400, 600});
            FuzzUiPrepare(in->Byte());
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_game_window::Run run;
    GuCliSetOps(&kGuildOps);
    s_nowMs = 0;
    Input in{{data, size}};
    // Some of the guild described before the window opens, the rest after.
    for (uint32_t n = in.Byte() % 8; n && in.size; --n)
        GuildMessage(&in);
    const FrameId window = FrameCreate(0, 0, 74, GuildProc, nullptr, u"Guild");
    FrameSetSize(window, {400, 500});
    for (int step = 0; step < 128 && in.size && FrameIsValid(window); ++step)
        Step(window, &in);
    if (FrameIsValid(window))
        FrameDestroy(window);
    for (FrameId error = FrameGetChild(0, GUILD_TRANSACTION_ERROR_CHILD); error;
         error = FrameGetChild(0, GUILD_TRANSACTION_ERROR_CHILD))
        FrameDestroy(error);
    GuildCliClear();
    GuCliSetOps(nullptr);
    return 0;
}
