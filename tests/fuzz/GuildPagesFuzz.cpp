// libFuzzer target for the guild window's status, invitations and alliance pages: the pages
// open (in the window and on their own, with the invitation lists of every kind) while
// invitation, alliance, history, message-of-the-day, rank, record and answer messages arrive
// with any values and any text units; in between, the player clicks buttons and rows, types
// and submits names and messages, answers confirmations, starts transactions, lets time run
// for the guest invitations' timers and resizes. Nothing may fail an assertion, read or write
// outside a buffer or leak.
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "FuzzGameRecord.h"
#include "FuzzGameWindow.h"
#include "FuzzUi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Net/Msg/GameMsgDefs.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/Guild/GuildAlliance.h"
#include "Ui/Game/Guild/GuildContext.h"
#include "Ui/Game/Guild/GuildHistory.h"
#include "Ui/Game/Guild/GuildInvitation.h"
#include "Ui/Game/Guild/GuildInvitationList.h"
#include "Ui/Game/Guild/GuildTransaction.h"

namespace {

using fuzz_game_record::Input;

// The messages the pages follow.
constexpr uint32_t kMessages[] = {277, 278, 279, 280, 284, 286, 287, 289, 290, 291, 293, 302, 305};

constexpr auto Value = fuzz_game_window::Value<200, 8>;
// Mostly three letters, so that names meet again; any unit otherwise (coded texts too).
uint32_t Unit(Input* in) {
    const uint32_t b = in->Byte();
    if (b < 160)
        return 'a' + b % 3;
    const uint32_t unit = in->Word() & 0xFFFF;
    return unit ? unit : 1;
}
uint32_t KeyOffset(uint32_t id) {
    switch (id) {
        case 277:
        case 279:
        case 287: return 8;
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

const MsgSendDef* Def(uint32_t id) {
    const GameMsgModuleDefs& guild = GAME_MSG_MODULE_DEFS[GAME_MSG_GUILD];
    for (uint32_t i = 0; i < guild.recvCount; ++i)
        if (guild.recv[i].cmds[0] == id)
            return &guild.recv[i];
    return nullptr;
}

void GuildMessage(Input* in) {
    const MsgSendDef* def = Def(kMessages[in->Byte() % (sizeof(kMessages) / sizeof(kMessages[0]))]);
    if (!def)
        return;
    std::vector<uint8_t> record = fuzz_game_record::Build(*def, in, {.integer = Value, .textUnit = Unit});
    if (const uint32_t at = KeyOffset(def->cmds[0])) {
        memset(record.data() + at, 0, GUILD_KEY_BYTES);
        record[at] = static_cast<uint8_t>(in->Byte() % 4);
    }
    GuCliMsgHandle(record.data());
}

FrameId AnyFrame(FrameId root, Input* in) {
    return fuzz_game_window::AnyFrame(root, in, 12, 4);
}

void Step(const std::vector<FrameId>& roots, Input* in) {
    const FrameId root = roots[in->Byte() % roots.size()];
    if (!FrameIsValid(root))
        return;
    switch (in->Byte() % 8u) {
        case 0:
        case 1:
        case 2: GuildMessage(in); break;
        case 3: {
            const FrameId frame = AnyFrame(root, in);
            if (in->Byte() & 1) {
                if (FrameHasClass(frame, CtlBtnProc) || FrameHasClass(frame, UiCtlBtnProc))
                    CtlSendMsgNone(frame, CTL_BTN_MSG_CLICK);
            } else {
                FrameMouseMsg mouse{0, in->Byte() & 1u, 0, 0, 1, 1, 0};
                FrMsgSend(FrameFromId(frame), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
            }
            break;
        }
        case 4: {
            // An edit box typed into, then changed, entered or escaped.
            const FrameId frame = AnyFrame(root, in);
            if (!FrameHasClass(frame, UiCtlEditBoxReleaseFocusProc))
                break;
            const char16_t* texts[] = {u"", u"ab", u"a<b>c</b>"};
            CtlEditSetText(frame, texts[in->Byte() % 3]);
            const uint32_t notices[] = {CTL_EDIT_NOTIFY_CHANGED, CTL_EDIT_NOTIFY_ENTER, CTL_EDIT_NOTIFY_ESCAPE};
            FrameNotifyParent(frame, notices[in->Byte() % 3], nullptr, nullptr);
            break;
        }
        case 5: {
            // A confirmation answered, wherever one is open.
            const FrameId frame = AnyFrame(root, in);
            if (FrameGetParent(frame))
                FrameNotifyParent(frame, in->Byte() & 1 ? DLG_MSG_NOTIFY_YES : DLG_MSG_NOTIFY_NO, nullptr, nullptr);
            break;
        }
        case 6: {
            s_nowMs += Value(in, 4) * 60000;
            FrameTimerMsg timer{GUILD_INVITATION_TIMER, GUILD_INVITATION_TICK_SECONDS};
            FrMsgSend(FrameFromId(AnyFrame(root, in)), FRAME_MSG_TIMER, &timer, nullptr);
            break;
        }
        default: {
            FrameSetSize(root, {static_cast<float>(in->Byte() * 2), static_cast<float>(in->Byte() * 3)});
            Coord2f size{};
            FrameMeasure(&size, root, {400, 600});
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
    for (uint32_t n = in.Byte() % 8; n && in.size; --n)
        GuildMessage(&in);
    GuildContextGet()->selectedPage = in.Byte() % GUILD_PAGES;
    // The window owns the transaction queue; the pages also stand on their own beside it.
    std::vector<FrameId> roots = {FrameCreate(0, 0, 74, GuildProc, nullptr, u"Guild"),
                                  FrameCreate(0, 0, 75, GuildStatusProc, nullptr, nullptr),
                                  FrameCreate(0, 0, 76, GuildAllianceProc, nullptr, nullptr)};
    for (uintptr_t kind = 0; kind < GUILD_INVITE_KINDS; ++kind)
        roots.push_back(FrameCreate(0, 0, static_cast<int32_t>(77 + kind), GuildInvitationListProc,
                                    reinterpret_cast<void*>(kind), nullptr));
    for (FrameId root : roots)
        FrameSetSize(root, {400, 500});
    for (int step = 0; step < 128 && in.size; ++step)
        Step(roots, &in);
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        if (FrameIsValid(*it))
            FrameDestroy(*it);
    for (FrameId error = FrameGetChild(0, GUILD_TRANSACTION_ERROR_CHILD); error;
         error = FrameGetChild(0, GUILD_TRANSACTION_ERROR_CHILD))
        FrameDestroy(error);
    GuildCliClear();
    GuCliSetOps(nullptr);
    return 0;
}
