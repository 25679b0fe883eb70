// libFuzzer target for watching games and following scores: the observer browser and the
// score chart stand while observable game entries (412) of any values and commits (413)
// arrive, score values (190), whole histories (192) and slices (193) of any counts, masks
// and values come, the end of an observe request is broadcast, time passes and the player
// clicks any control, scrolls the chart and picks its score kinds. Nothing may fail an
// assertion, read or write outside a buffer or leak.
#include <cstdint>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Char/CharMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "FuzzEvents.h"
#include "FuzzGameRecord.h"
#include "FuzzGameWindow.h"
#include "FuzzUi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Net/Msg/GameMsgDefs.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/Observe/ObGameList.h"
#include "Ui/Game/Observe/ObGameSelect.h"
#include "Ui/Game/Score/ScoreChart.h"
#include "Ui/Game/Score/ScoreHistory.h"

namespace {

using fuzz_game_record::Input;

constexpr auto Value = fuzz_game_window::Value<200, 12>;
constexpr auto Unit = fuzz_game_window::Letter;

uint32_t s_now = 0;
uint32_t Now() {
    return s_now;
}

const MsgSendDef* Def(uint32_t module, uint32_t id) {
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[module];
    for (uint32_t i = 0; i < defs.recvCount; ++i)
        if (defs.recv[i].cmds[0] == id)
            return &defs.recv[i];
    return nullptr;
}

void Put32(std::vector<uint8_t>* r, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        r->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An observable game (412) as the decoder lays it out: the key, values A to E, the team
// count (now and then past the two the group holds) and both team items, each its first
// byte, colour, seven emblem values and a 48-unit name. The generic builder lays group
// items out as plain words, which this group's name is not.
void PlayGame(Input* in) {
    std::vector<uint8_t> r;
    Put32(&r, 412);
    for (uint32_t i = 0; i < 6; ++i)
        Put32(&r, Value(in, 4));
    Put32(&r, in->Byte() % 4);
    for (uint32_t team = 0; team < 2; ++team) {
        for (uint32_t i = 0; i < 9; ++i)
            Put32(&r, Value(in, 4));
        const uint32_t length = in->Byte() % 49;
        for (uint32_t c = 0; c < 48; ++c) {
            const uint32_t unit = c < length ? Unit(in) : 0;
            r.push_back(static_cast<uint8_t>(unit));
            r.push_back(static_cast<uint8_t>(unit >> 8));
        }
    }
    MsCliDispatch(r.data());
}

void Play(uint32_t module, uint32_t id, Input* in) {
    const MsgSendDef* def = Def(module, id);
    if (!def)
        return;
    std::vector<uint8_t> record = fuzz_game_record::Build(*def, in, {.integer = Value, .textUnit = Unit});
    if (module == GAME_MSG_MISSION)
        MsCliDispatch(record.data());
    else
        CharMsgDispatch(record.data(), nullptr);
}

FrameId AnyFrame(FrameId root, Input* in) {
    return fuzz_game_window::AnyFrame(root, in, 8, 6);
}

void ChartStep(FrameId chart, Input* in) {
    switch (in->Byte() % 4u) {
        case 0: {
            const FrameId scroll = FrameGetChild(chart, SCORE_CHART_CHILD_SCROLL);
            const auto data = static_cast<intptr_t>(static_cast<int32_t>(Value(in, 4)));
            FrameNotifyParent(scroll, 7 + in->Byte() % 6, reinterpret_cast<void*>(data), nullptr);
            break;
        }
        case 1: {
            const FrameId kinds = FrameGetChild(chart, SCORE_CHART_CHILD_KINDS);
            const uint32_t count = CtlDropListGetCount(kinds);
            if (count)
                FrameNotifyParent(kinds, CTL_DROPLIST_NOTIFY_SELECTION, reinterpret_cast<void*>(uintptr_t{in->Byte() % count}),
                                  nullptr);
            break;
        }
        case 2: {
            ScoreHistoryState state{};
            FrameSendMsg(FrameGetChild(chart, SCORE_CHART_CHILD_HISTORY), SCORE_HISTORY_MSG_GET_STATE, nullptr, &state);
            if (!state.teams.empty()) {
                const ScoreHistoryEnable e{in->Byte() % static_cast<uint32_t>(state.teams.size()), in->Byte() & 1u};
                FrameSendMsg(chart, SCORE_CHART_MSG_ENABLE, const_cast<ScoreHistoryEnable*>(&e), nullptr);
            }
            break;
        }
        default: {
            const FrameId history = FrameGetChild(chart, SCORE_CHART_CHILD_HISTORY);
            FrameSetSize(history, {static_cast<float>(in->Byte() * 8), static_cast<float>(in->Byte() * 2)});
            FrameLayoutPass();
            break;
        }
    }
}

void Step(FrameId root, FrameId chart, Input* in) {
    switch (in->Byte() % 10u) {
        case 0:
        case 1: PlayGame(in); break;
        case 2: Play(GAME_MSG_MISSION, 413, in); break;
        case 3: Play(GAME_MSG_CHAR, 190, in); break;
        case 4: Play(GAME_MSG_CHAR, in->Byte() & 1 ? 192 : 193, in); break;
        case 5: FrameBroadcast(OB_UI_MSG_OBSERVE_DONE, nullptr, nullptr); break;
        case 6: {
            const FrameId frame = AnyFrame(root, in);
            if (FrameHasClass(frame, CtlBtnProc)) {
                FrameSendMsg(frame, CTL_BTN_MSG_CLICK, nullptr, nullptr);
            } else {
                FrameMouseMsg mouse{0, in->Byte() & 1u, 1, 1, 1, 1, 0};
                FrMsgSend(FrameFromId(frame), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
                FrMsgSend(FrameFromId(frame), FRAME_MSG_MOUSE_UP, &mouse, nullptr);
            }
            break;
        }
        case 7:
            if (FrameIsValid(chart))
                ChartStep(chart, in);
            break;
        case 8: s_now += Value(in, 4) * 1000; break;
        default: FuzzUiPrepare(in->Byte()); break;
    }
}

void NoSend(uint32_t, const void*) {}
void NoSendWords(const uintptr_t*, uint32_t) {}

// One input, run inside an interactive event context as the client's windows are (the
// browser's automatic observing stores a preference, which marks the event layer's state).
Input* s_input = nullptr;

void RunInput(const EvtMsgHdr*, const void*) {
    fuzz_game_window::Run run(true, false);
    // The requests the browser makes go nowhere: there is no game server here.
    MsCliOps ops = *MsCliGetOps();
    ops.send = NoSend;
    ops.sendWords = NoSendWords;
    MsCliSetOps(&ops);
    ObGameCardSetClock(Now);
    s_now = 0;
    ScoreChartReset();
    Input& in = *s_input;
    MsCliContextGet()->map = MISSION_MAP_GAME;
    const FrameId root = FrameCreate(0, 0, 99, fuzz_game_window::GroundProc, nullptr, nullptr);
    const FrameId browser = FrameCreate(root, 0, 1, ObserveSelectProc, nullptr, nullptr);
    FrameSetSize(browser, {360, 420});
    const FrameId chart = FrameCreate(root, 0, 2, ScoreChartProc, nullptr, nullptr);
    FrameSetSize(chart, {528, 318});
    FrameLayoutPass();
    for (int step = 0; step < 160 && in.size && FrameIsValid(root); ++step)
        Step(root, chart, &in);
    if (FrameIsValid(root))
        FrameDestroy(root);
    ObGameCardSetClock(nullptr);
    MsCliSetOps(nullptr);
    EvtContextQuit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        // The interface's process-wide start comes with the first run, under the default
        // property context, before any event context stands.
        { fuzz_game_window::Run first; }
        FuzzEventsInstall(1000);
        return true;
    }();
    (void)installed;
    Input in{{data, size}};
    s_input = &in;
    FuzzEventsRun(RunInput);
    s_input = nullptr;
    return 0;
}
