// libFuzzer target for the automated tournaments window and the feats board as they stand
// open: the mission client's tournament messages (366-376: batches, tournaments,
// registrations, participants and bracket ends) and feat messages (401, 402) of any values
// arrive while the player views tournaments, opens them directly, picks instances and view
// modes, opens and closes party groups, clicks any control, shows feats and turns the
// board's pages, and the windows' timers fire. Ids are biased toward a few small ones so
// that tournaments, brackets and feats meet again. Nothing may fail an assertion, read or
// write outside a buffer, or leak; a window the server's changes close is opened again.
#include <cstdint>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliChat.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "FuzzGameRecord.h"
#include "FuzzUi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Net/Msg/GameMsgDefs.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Game/AutoTourn/AtnMain.h"
#include "Ui/Game/Feat/FeatBoard.h"
#include "Ui/Game/GmContext.h"
#include "Ui/UiOps.h"

namespace {

using fuzz_game_record::Input;

uint32_t Value(Input* in, uint32_t bytes) {
    const uint32_t b = in->Byte();
    const uint32_t v = b < 200 ? b % 6 : b < 230 ? 0xFFFFFFFF - b % 4 : in->Word();
    return bytes >= 4 ? v : v & ((1u << (8 * bytes)) - 1);
}
uint32_t Unit(Input* in) {
    return 'a' + in->Byte() % 3;
}

const MsgSendDef* Def(uint32_t id) {
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_MISSION];
    for (uint32_t i = 0; i < defs.recvCount; ++i)
        if (defs.recv[i].cmds[0] == id)
            return &defs.recv[i];
    return nullptr;
}

void Play(uint32_t id, Input* in) {
    if (const MsgSendDef* def = Def(id)) {
        std::vector<uint8_t> record = fuzz_game_record::Build(*def, in, {.integer = Value, .textUnit = Unit});
        // The generic builder ends a record at its group, while the decoder lays out the
        // fields after it (the feat entry's names): a decoded record is never that short.
        record.resize(record.size() + 4096);
        MsCliDispatch(record.data());
    }
}

uintptr_t AutoTournWindowFuzzGroundProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}

FrameId AnyFrame(FrameId root, Input* in) {
    FrameId at = root;
    for (uint32_t steps = in->Byte() % 10; steps && at; --steps) {
        FrameId next = FrameGetRelative(at, FRAME_RELATION_CHILD_FIRST, 0);
        for (uint32_t skip = in->Byte() % 8; skip && next; --skip) {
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

void Fire(FrameId frame, uint32_t timerId) {
    if (!FrameIsValid(frame))
        return;
    FrameTimerMsg timer{};
    timer.timerId = timerId;
    FrMsgSend(FrameFromId(frame), FRAME_MSG_TIMER, &timer, nullptr);
}

FrameId OpenWindow(FrameId root) {
    const FrameId window = FrameCreate(root, 0, 1, AutoTournProc, nullptr, nullptr);
    FrameSetSize(window, {420, 460});
    FrameLayoutPass();
    return window;
}

// The player's moves on the parties view: an instance, a view mode, a group opened or closed.
void ViewStep(FrameId window, Input* in) {
    const FrameId view = FrameGetChild(window, ATN_CHILD_VIEW);
    switch (in->Byte() % 3u) {
        case 0: {
            const FrameId chooser = FrameGetChild(view, ATN_VIEW_CHILD_INSTANCE);
            const uint32_t count = CtlDropListGetCount(chooser);
            if (count)
                FrameNotifyParent(chooser, CTL_DROPLIST_NOTIFY_SELECTION,
                                  reinterpret_cast<void*>(uintptr_t{in->Byte() % count}), nullptr);
            break;
        }
        case 1:
            FrameNotifyParent(FrameGetChild(view, ATN_VIEW_CHILD_MODE), UI_DROP_MENU_NOTIFY_CHOSEN,
                              reinterpret_cast<void*>(uintptr_t{in->Byte() % 3u}), nullptr);
            break;
        default: {
            FrameId header = AnyFrame(FrameGetChild(view, ATN_VIEW_CHILD_PARTIES), in);
            if (FrameHasClass(header, UiCtlGroupHeaderProc))
                FrameNotifyParent(header, UI_GROUP_HEADER_NOTIFY_TOGGLED, reinterpret_cast<void*>(uintptr_t{in->Byte() & 1u}),
                                  nullptr);
            break;
        }
    }
}

void Step(FrameId root, FrameId* window, FrameId board, Input* in) {
    switch (in->Byte() % 14u) {
        case 0: Play(366, in); break;
        case 1: Play(367, in); break;
        case 2:
        case 3: Play(368, in); break;
        case 4: Play(369 + in->Byte() % 7u, in); break;
        case 5: Play(375, in); break;
        case 6: Play(376, in); break;
        case 7:
            FrameSendMsg(*window, ATN_MSG_OPEN_TOURNAMENT, reinterpret_cast<void*>(uintptr_t{Value(in, 4)}), nullptr);
            break;
        case 8: ViewStep(*window, in); break;
        case 9: {
            const FrameId frame = AnyFrame(in->Byte() & 1 ? *window : board, in);
            if (FrameHasClass(frame, CtlBtnProc)) {
                FrameSendMsg(frame, CTL_BTN_MSG_CLICK, nullptr, nullptr);
            } else {
                FrameMouseMsg mouse{0, in->Byte() & 1u, 1, 1, 1, 1, 0};
                FrMsgSend(FrameFromId(frame), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
                FrMsgSend(FrameFromId(frame), FRAME_MSG_MOUSE_UP, &mouse, nullptr);
            }
            break;
        }
        case 10:
            Fire(*window, ATN_TIMER);
            Fire(board, FEAT_TIMER);
            break;
        case 11: {
            CharUiAgentNotice notice{Value(in, 4), Value(in, 4), 0};
            FrameBroadcast(UI_MSG_FEAT_SHOW, &notice, nullptr);
            break;
        }
        case 12:
            if (in->Byte() & 1)
                Play(in->Byte() & 1 ? 401 : 402, in);
            else
                CtlSendMsgArg(FrameGetChild(board, FEAT_BOARD_CHILD_PAGES), CTL_PAGE_MSG_SELECT_PAGE, in->Byte() % FEAT_PAGES);
            break;
        default:
            FuzzUiPrepare(in->Byte());
            FrameLayoutPass();
            break;
    }
    // A window whose tournament the server removed closes itself: the player opens it again.
    if (!FrameIsValid(*window))
        *window = OpenWindow(root);
}

void NoSend(uint32_t, const void*) {}
void NoSendWords(const uintptr_t*, uint32_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        FuzzUiStart();
        return true;
    }();
    (void)started;
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    // The requests the windows make go nowhere: there is no game server here.
    MsCliOps ops = *MsCliGetOps();
    ops.send = NoSend;
    ops.sendWords = NoSendWords;
    MsCliSetOps(&ops);
    // Preferences change in place: saving them needs the program's event context.
    UiOps uiOps = *UiDefaultOps();
    uiOps.prefSetValue = [](uint32_t pref, uint32_t value) { PrefStoreValue(pref, value, false); };
    uiOps.prefSetFlag = [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); };
    UiSetOps(&uiOps);
    GmContextCreate();
    Input in{{data, size}};
    const FrameId root = FrameCreate(0, 0, 99, AutoTournWindowFuzzGroundProc, nullptr, nullptr);
    FrameId window = OpenWindow(root);
    const FrameId board = FrameCreate(root, 0, 2, FeatBoardProc, nullptr, nullptr);
    FrameSetSize(board, {360, 420});
    FrameLayoutPass();
    for (int step = 0; step < 200 && in.size; ++step)
        Step(root, &window, board, &in);
    FrameDestroy(root);
    FrameReleaseIds();
    GmContextDestroy();
    UiSetOps(nullptr);
    MsCliSetOps(nullptr);
    PropContextSet(saved);
    PropContextDestroy(context);
    TextRecycleBuffers();
    return 0;
}
