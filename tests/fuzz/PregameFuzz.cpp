// libFuzzer target for the pre-game scene's slots: the selection screen announces arbitrary
// account-list entries (any name, summary length and bytes), some with equipment whose files
// are or are not there, and then deletes, renames, selects and clears them, begins and
// abandons a new character, and lets the dressing timer and the prepare pass run. No
// assertion may be reached, whatever the order.
//
// Input: a byte choosing the composites' world, then a run of steps; each step's first
// byte chooses what it is, the next bytes give its words.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Base/Os/Exe/ExeAddr.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "FuzzArchive.h"
#include "FuzzUi.h"
#include "FuzzGameRecord.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/UiContext.h"
#include "Ui/UiDnStat.h"
#include "Ui/UiOps.h"
#include "Ui/UiPregame.h"
#include "../Ui/UiChFake.h"

namespace {

using Reader = fuzz_game_record::Input;

bool Start() {
    FuzzUiStartPregame();
    return true;
}

// Names from a small set most of the time, so that deletes and renames find their slot.
void Name(Reader& in, char16_t name[UI_CH_NAME_CHARS]) {
    fuzz_game_record::Name(in, name, UI_CH_NAME_CHARS);
}

void Step(Reader& in, FrameId scene) {
    const FrameId select = FrameGetChild(scene, UI_PREGAME_CHILD_SELECT);
    char16_t name[UI_CH_NAME_CHARS];
    switch (in.Byte() % 8) {
        case 0: {
            GcCharacterEntry entry{};
            Name(in, entry.name);
            entry.summaryBytes = (in.Byte() & 1) ? in.Word() : in.Byte() % 70;
            in.Fill(entry.summary, sizeof(entry.summary));
            UiChModel* model = (in.Byte() % 8) ? UiChModel::Create() : nullptr;
            UiChSelectPrepare prepare{(in.Byte() % 8) ? &entry : nullptr, model};
            FrameNotifyParent(select, CHSELECT_NOTIFY_PREPARE_MODEL, &prepare, nullptr);
            if (model)
                model->Release();
            return;
        }
        case 1:
            Name(in, name);
            FrameNotifyParent(select, CHSELECT_NOTIFY_DELETED, name, nullptr);
            return;
        case 2:
            Name(in, name);
            FrameNotifyParent(select, CHSELECT_NOTIFY_SELECTED, (in.Byte() & 1) ? name : nullptr, nullptr);
            return;
        case 3: {
            UiChSelectRename rename;
            Name(in, rename.oldName);
            Name(in, rename.newName);
            FrameNotifyParent(select, CHSELECT_NOTIFY_NAME_CHANGED, &rename, nullptr);
            return;
        }
        case 4: FrameNotifyParent(select, CHSELECT_NOTIFY_LIST_CLEARED, nullptr, nullptr); return;
        case 5: {
            // A new character in an existing slot, begun when a slot is free, then abandoned or kept.
            UiPregameView view{};
            UiPregameGetView(&view);
            if (!view.slotCount || view.charCreation != -1 || !FrameIsShown(select))
                return;
            const uint32_t slot = in.Byte() % view.slotCount;
            FrameNotifyParent(select, CHSELECT_NOTIFY_CREATE, reinterpret_cast<void*>(uintptr_t{slot}), nullptr);
            bool freeSlot = false;
            for (uint32_t i = 0; i < view.slotCount; ++i)
                freeSlot = freeSlot || !UiPregameGetSlotModel(i);
            if (freeSlot)
                FrameSendMsg(scene, PREGAME_MSG_CREATION_BEGIN, nullptr, nullptr);
            if (in.Byte() & 1) {
                FrameSendMsg(scene, PREGAME_MSG_CREATION_BACK, nullptr, nullptr);
                FrameNotifyParent(FrameGetChild(scene, UI_PREGAME_CHILD_TYPE), 7, nullptr, nullptr);
            }
            return;
        }
        case 6: {
            const uint32_t file = 9000 + in.Byte() % 4;
            if (in.Byte() & 1)
                g_chWorld.files.insert(file);
            else
                g_chWorld.files.erase(file);
            FrTimerRun(1.5f);
            return;
        }
        default: FuzzUiPrepare(in.Byte()); return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    if (size > 4096)
        return 0;
    Reader in{{data, size}};
    UiChFakeStart();
    // Composite ids 700-703 have kinds 12-19 and need file 9000-9003.
    const uint8_t world = in.Byte();
    for (uint32_t i = 0; i < 4; ++i) {
        g_chWorld.kinds[700 + i] = 12 + (world >> (2 * i) & 7);
        g_chWorld.manifests[700 + i] = {9000 + i};
    }
    UiContextCreate();
    const FrameId scene = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, UiPregameProc, nullptr, nullptr);
    while (in.size)
        Step(in, scene);
    FrameDestroy(scene);
    FrameReleaseIds();
    UiContextDestroy();
    UiChFakeStop();
    return 0;
}
