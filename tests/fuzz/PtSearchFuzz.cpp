// libFuzzer target for the party search window: the window open in an outpost while the
// party messages arrive in any order with any values, biased toward the listing messages
// (474-480) and listing ids a sequence names again, the own party's henchmen come and go,
// the heroes and henchmen of the map are announced and removed, preferences and the chat
// filter level change, and the player clicks any control, chooses tabs, rows and categories,
// types descriptions and resizes the window. Nothing may fail an assertion, read or write
// outside a buffer or leak.
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "FuzzGameRecord.h"
#include "FuzzGameWindow.h"
#include "FuzzUi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Mission/Party/PyCliApi.h"
#include "Net/Msg/GameMsgDefs.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/Party/PtSearch.h"
#include "Ui/Game/Party/PtUtil.h"
#include "Ui/UiOps.h"

namespace {

using fuzz_game_record::Input;

constexpr auto Value = fuzz_game_window::Value<220, 12>;
uint32_t Unit(Input* in) {
    static const char16_t kUnits[] = u"a<c=[;]>/";
    return kUnits[in->Byte() % 9];
}

FrameId AnyFrame(FrameId root, Input* in) {
    return fuzz_game_window::AnyFrame(root, in, 10, 6);
}

// A party message: the listing messages mostly, any party message sometimes.
void PartyMessage(Input* in) {
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_PARTY];
    static const uint32_t kListing[] = {474, 475, 476, 476, 477, 478, 479, 480, 446, 447};
    const MsgSendDef* def = nullptr;
    if (in->Byte() < 200) {
        const uint32_t id = kListing[in->Byte() % std::size(kListing)];
        for (uint32_t i = 0; i < defs.recvCount && !def; ++i)
            if (defs.recv[i].cmds[0] == id)
                def = &defs.recv[i];
    } else {
        def = &defs.recv[in->Byte() % defs.recvCount];
    }
    // 467 belongs to the mission client's notice.
    if (!def || def->cmds[0] == 467)
        return;
    std::vector<uint8_t> record = fuzz_game_record::Build(*def, in, {.integer = Value, .textUnit = Unit});
    PyCliMsgDispatch(record.data(), nullptr);
}

void Step(FrameId root, Input* in) {
    switch (in->Byte() % 10u) {
        case 0:
        case 1:
        case 2:
        case 3: PartyMessage(in); break;
        case 4: {
            // The map's heroes and henchmen.
            const uint32_t id = 1 + in->Byte() % 6;
            switch (in->Byte() % 4u) {
                case 0: {
                    const uint32_t values[CHAR_HERO_VALUES] = {Value(in, 1) % 12, Value(in, 1) % 12, 0, 0, 0};
                    HeroDataAdd(id, 10, values, 0, 0, nullptr, nullptr, nullptr);
                    break;
                }
                case 1: HeroActivate(id, 100 + id, 0, 0); break;
                case 2: CharCliHenchmanAdd(200 + id); break;
                default: CharCliAgentRemove(in->Byte() & 1 ? 200 + id : 100 + id); break;
            }
            break;
        }
        case 5: {
            const FrameId frame = AnyFrame(root, in);
            switch (in->Byte() % 5u) {
                case 0:
                    // Control messages mean something else to other classes.
                    if (FrameHasClass(frame, CtlBtnProc))
                        FrameSendMsg(frame, CTL_BTN_MSG_CLICK, nullptr, nullptr);
                    break;
                case 1:
                    if (FrameHasClass(frame, CtlEditProc)) {
                        const char16_t* texts[] = {u"", u"<c=@Warning>x", u"abcdefghijklmnopqrstuvwxyzabcdefghij"};
                        CtlEditSetText(frame, texts[in->Byte() % 3]);
                        FrameNotifyParent(frame, in->Byte() & 1 ? CTL_EDIT_NOTIFY_ENTER : CTL_EDIT_NOTIFY_CHANGED,
                                          nullptr, nullptr);
                    }
                    break;
                case 2:
                    if (FrameHasClass(frame, CtlDropListProc) && CtlDropListGetCount(frame))
                        CtlSendMsgArg(frame, CTL_DROPLIST_MSG_SET_SELECTION, in->Byte() % CtlDropListGetCount(frame));
                    else if (FrameHasClass(frame, UiCtlGroupHeaderProc) && FrameGetParent(frame))
                        FrameNotifyParent(frame, UI_GROUP_HEADER_NOTIFY_TOGGLED, PtWord(in->Byte() & 1), nullptr);
                    break;
                case 3:
                    if (FrameHasClass(frame, CtlFrameListSelectProc)) {
                        int32_t code = 0;
                        FrameId item = 0;
                        CtlFrameListGetRelativeShownItem(frame, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
                        if (item)
                            CtlSendMsgArg(frame, CTL_FRAMELIST_MSG_SET_SELECTION, static_cast<uintptr_t>(code));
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
        case 6: PrefStoreFlag(38 + in->Byte() % 6, in->Byte() & 1, false); break;
        case 7: {
            const uint32_t level = in->Byte() % 4;
            FrameBroadcast(UI_MSG_CHAT_FILTER_LEVEL_CHANGED, PtWord(level), nullptr);
            break;
        }
        case 8: {
            const FrameId frame = AnyFrame(root, in);
            if (FrameHasTip(frame)) {
                FrameTipSetActive(FrameFromId(frame));
                FrameTipSetActive(nullptr);
            }
            break;
        }
        default: {
            Coord2f size{};
            FrameMeasure(&size, AnyFrame(root, in), {static_cast<float>(in->Byte() * 3), 0});
            FrameLayoutPass();
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_game_window::Run run;
    // The real preference store without the saves (which need an event context), so that
    // the window's changes come back as its UI messages.
    static const UiOps kUiOps = [] {
        UiOps ops = *UiDefaultOps();
        ops.prefFlag = PrefGetFlag;
        ops.prefSetFlag = [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); };
        return ops;
    }();
    const UiOps* savedOps = UiGetOps();
    UiSetOps(&kUiOps);
    Input in{{data, size}};
    const uint32_t maps[] = {1, 11, 29, 100, 876};
    MsCliContextGet()->map = 0;
    MsCliContextGet()->mapId = maps[in.Byte() % 5];
    GmContextGet()->partySearchTab = in.Byte() % PT_SEARCH_LISTS;
    for (uint32_t n = in.Byte() % 8; n && in.size; --n)
        PartyMessage(&in);
    const FrameId root = FrameCreate(0, 0, 99, fuzz_game_window::GroundProc, nullptr, nullptr);
    const FrameId window = FrameCreate(root, 0, 1, PartySearchProc, nullptr, nullptr);
    FrameSetSize(window, {600, 400});
    for (int step = 0; step < 128 && in.size && FrameIsValid(root); ++step)
        Step(root, &in);
    if (FrameIsValid(root))
        FrameDestroy(root);
    for (uint32_t pref = 38; pref < 44; ++pref)
        PrefStoreFlag(pref, 0, false);
    HeroClearAll();
    UiSetOps(savedOps);
    return 0;
}
