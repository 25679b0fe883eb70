// libFuzzer target for the quest log and the task tracker: the quest and mission objective
// messages built from the input (ids biased toward a few quests, texts toward task marks
// and braces), played into an open log and tracker, with entries selected, groups toggled,
// the abandon asked and confirmed, and layout passes between the steps. Nothing may read
// or write outside a buffer, fail an assertion, hang or leak.
#include "Base/Rtl/Prop.h"
#include "Char/CharMsg.h"
#include "Download/DnApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "FuzzGameRecord.h"
#include "FuzzUi.h"
#include "FuzzDevice.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Game/Quest/QuestList.h"
#include "Ui/Game/Quest/QuestLog.h"
#include "Ui/Game/Quest/QuestTaskTracker.h"

#include <vector>

using namespace fuzz_game_record;

namespace {

// Quests, their descriptions, markers, removal and activation; objectives.
constexpr uint32_t kMsgs[] = {72, 75, 79, 80, 81, 82, 83, 186, 187, 188};

const MsgSendDef& DefOf(uint32_t id) {
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_CHAR];
    for (uint32_t i = 0; i < defs.recvCount; ++i)
        if (defs.recv[i].cmds[0] == id)
            return defs.recv[i];
    abort();
}

uint32_t Integer(Input* in, uint32_t) {
    const uint32_t b = in->Byte();
    return b < 200 ? b % 6 : in->Word();
}

// Task marks, braces and letters often; any unit sometimes.
uint32_t TextUnit(Input* in) {
    static const char16_t kUnits[] = u"{s}{sc}{SC}ab {";
    const uint32_t b = in->Byte();
    if (b < 224)
        return kUnits[b % (sizeof kUnits / sizeof kUnits[0] - 1)];
    return 1 + in->Word() % 0xFFFF;
}

std::vector<FrameId> Children(FrameId list) {
    std::vector<FrameId> out;
    for (FrameId f = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); f;
         f = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, f))
        out.push_back(f);
    return out;
}

// A group and an entry of the log picked by the input.
void PickEntry(FrameId log, Input* in, FrameId* group, FrameId* entry) {
    *group = *entry = 0;
    const FrameId page = CtlViewGetPage(FrameGetChild(log, QUEST_LOG_CHILD_LIST));
    const std::vector<FrameId> groups = Children(FrameGetChild(page, QUEST_LIST_CHILD_GROUPS));
    if (groups.empty())
        return;
    *group = groups[in->Byte() % groups.size()];
    const std::vector<FrameId> entries = Children(FrameGetChild(*group, QUEST_GROUP_CHILD_ENTRIES));
    if (!entries.empty())
        *entry = entries[in->Byte() % entries.size()];
}

void Pass() {
    FrameLayoutPass();
    FrContentUpdate(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        FuzzBackEnd();
        FrTickReset(GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr));
        FuzzUiStart();
        FrTickClientSize(640, 480);
        return true;
    }();
    (void)started;
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    QuestGroupStaticReset();
    Input in{{data, size}};
    const Bias bias{Integer, TextUnit, nullptr};
    const FrameId log = FrameCreate(0, 0, 1, QuestProc, nullptr, nullptr);
    FrameSetRect(log, Coord2f{0, 0}, Coord2f{500, 400});
    const FrameId tracker = FrameCreate(0, 0, 2, QuestTaskTrackerProc, nullptr, nullptr);
    FrameSetRect(tracker, Coord2f{0, 0}, Coord2f{275, 400});
    Pass();
    for (int step = 0; step < 64 && in.size; ++step) {
        switch (in.Byte() % 6u) {
            case 0:
            case 1:
            case 2: {
                std::vector<uint8_t> record = Build(DefOf(kMsgs[in.Byte() % (sizeof kMsgs / sizeof kMsgs[0])]), &in, bias);
                CharMsgDispatch(record.data(), nullptr);
                break;
            }
            case 3: {
                FrameId group = 0, entry = 0;
                PickEntry(log, &in, &group, &entry);
                if (entry && in.Byte() & 1) {
                    FrameMouseMsg mouse{0, 0, 0, 0, 1, 1, 0};
                    FrMsgSend(FrameFromId(entry), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
                } else if (group) {
                    FrameNotifyParent(FrameGetChild(group, QUEST_GROUP_CHILD_HEADER), UI_GROUP_HEADER_NOTIFY_TOGGLED,
                                      reinterpret_cast<void*>(uintptr_t{in.Byte() & 1u}), nullptr);
                }
                break;
            }
            case 4: {
                const FrameId button = FrameGetChild(log, QUEST_LOG_CHILD_ABANDON);
                if (FrameIsShown(button) && FrameIsEnabled(button))
                    FrameNotifyParent(button, 7, nullptr, nullptr);
                if (const FrameId box = FrameGetChild(log, QUEST_LOG_CHILD_CONFIRM); box && in.Byte() & 1)
                    FrameNotifyParent(box, in.Byte() & 1 ? DLG_MSG_NOTIFY_OK : DLG_MSG_NOTIFY_CANCEL, nullptr, nullptr);
                break;
            }
            default:
                FrameSetRect(tracker, Coord2f{static_cast<float>(in.Byte() * 3), 0}, Coord2f{275, 400});
                Pass();
                break;
        }
    }
    FrameDestroy(tracker);
    FrameDestroy(log);
    FrameReleaseIds();
    // No file client runs here to finish the map pictures the windows ask for (which would
    // free their request records): they end with the input.
    DownloadCancelRequests();
    PropContextSet(saved);
    PropContextDestroy(context);
    FuzzBackEnd().Clear();
    return 0;
}
