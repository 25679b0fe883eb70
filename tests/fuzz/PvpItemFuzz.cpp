// libFuzzer target for the PvP equipment window: a PvP character of a profession chosen by
// the input, with its inventory, opens the window, which then gets equipment records (the
// item module's message 347, of any slots, item and unlock indexes and upgrade counts, for
// the player's inventory or another), the item module's other messages, the account's
// unlocks set, staged, committed and removed, profession changes (also past the table),
// attribute changes, items equipped and taken off, and the player's moves: row clicks on
// every page's lists, tabs, the dye pick, the equip check, the create button, the hero
// selector and the answers of the window's questions, with layout passes and time between.
// No assertion may be reached, nothing may be read outside a record or a table, and
// nothing may leak.
#include <cstdint>
#include <iterator>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Char/Cli/AcctCliApi.h"
#include "Char/Cli/AcctCliContext.h"
#include "Char/Cli/AcctCliUnlock.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "FuzzGameRecord.h"
#include "FuzzUi.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Net/Msg/GameMsgDefs.h"
#include "Ui/Game/Controls/GmCtlColorPick.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmPosseRoster.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/PvpItem/PvpItemCreate.h"
#include "Ui/Game/PvpItem/PvpItemList.h"
#include "Ui/UiIcon.h"

namespace {

using fuzz_game_record::Input;

constexpr uint32_t kPvpFuzzPlayer = 77, kPvpFuzzAgent = 40, kPvpFuzzInventory = 7;

void PvpFuzzBroadcast(uint32_t msgId, void* data) {
    FrameBroadcast(msgId, data, nullptr);
}
uint32_t PvpFuzzWhenIdle(uint32_t (*)(), bool) {
    return 0;
}
const ItCliOps kPvpFuzzItemOps = {
    .broadcast = PvpFuzzBroadcast, .buildTexts = ItCliItemBuildTexts, .whenIdle = PvpFuzzWhenIdle};

// Small numbers mostly (slots, counts, professions); indexes near the PvP items and unlocks
// of the table's end often; any value sometimes.
uint32_t PvpFuzzValue(Input* in, uint32_t bytes) {
    const uint32_t b = in->Byte();
    const uint32_t v = b < 120 ? b % 12 : b < 200 ? 320 + b % 72 : in->Word();
    return bytes >= 4 ? v : v & ((1u << (8 * bytes)) - 1);
}
uint32_t PvpFuzzText(Input* in) {
    return 0x100 + in->Byte();
}
uint32_t PvpFuzzGroupWord(Input* in, uint32_t) {
    return PvpFuzzValue(in, 4);
}

const MsgSendDef* PvpFuzzDef(uint32_t id) {
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_ITEM];
    for (uint32_t i = 0; i < defs.recvCount; ++i)
        if (defs.recv[i].cmds[0] == id)
            return &defs.recv[i];
    return nullptr;
}

void PvpFuzzPlay(const MsgSendDef& def, Input* in) {
    std::vector<uint8_t> record =
        fuzz_game_record::Build(def, in, {PvpFuzzValue, PvpFuzzText, PvpFuzzGroupWord});
    ItCliMsgDispatch(record.data(), nullptr);
}

// The player's inventory: two bags with an item each, weapons and armour worn, some of them
// built here (flags 0x10000000, kept with 0x10).
void PvpFuzzSeed(Input* in) {
    MsCliContextGet()->playerId = kPvpFuzzPlayer;
    uint32_t data[8] = {};
    data[CHAR_PLAYER_DATA_FLAGS] = CHAR_PLAYER_FLAG_PVP;
    CharCliPlayerSet(kPvpFuzzPlayer, kPvpFuzzAgent, data, u"Own");
    ChCliProfessionSet(kPvpFuzzAgent, in->Byte() % 12u, in->Byte() % 12u, 0);
    ItemClient::CInventory* inventory = ItCliInventoryCreate(kPvpFuzzInventory, false);
    for (uint32_t slot = 0; slot < 2; ++slot) {
        ItemClient::CItem* bagItem = ItCliItemCreate({30 + slot, 0x100, ITEM_TYPE_BAG, 0, 0, 10, 0, 0, 0});
        ItemClient::CBag* bag = ItCliBagAdd(inventory, 1, slot, 70 + slot, 4, bagItem);
        ItCliItemPut(bag, ItCliItemCreate({2 + slot, 0x100, 2, 0, 0, 5, 0, 0, 0}), 0);
    }
    ItemClient::CBag* worn = ItCliBagAdd(inventory, 2, 0, 79, ITEM_EQUIP_SLOTS, nullptr);
    const uint32_t wornFlags[] = {0, 0x10000000, 0x10000010};
    // A weapon, a shield, gloves, boots and a helm in their slots.
    const uint32_t wornSlots[] = {0, 1, 2, 5, 6}, wornTypes[] = {2, 12, 7, 4, 13};
    for (uint32_t i = 0; i < std::size(wornSlots); ++i)
        if (in->Byte() & 1)
            ItCliItemPut(worn, ItCliItemCreate({20 + i, 0x100, wornTypes[i], 0, 0, 3, wornFlags[in->Byte() % 3u], 0, 0}),
                         wornSlots[i]);
}

FrameId PvpFuzzPage(FrameId window, Input* in) {
    const FrameId pages = FrameGetChild(window, PVP_CHILD_PAGES);
    return pages ? static_cast<FrameId>(CtlSendMsgArgGet(pages, CTL_PAGE_MSG_GET_PAGE_FRAME, in->Byte() % PVP_PAGES))
                 : 0;
}

// A primary press on a shown row of one of a page's lists.
void PvpFuzzClickRow(FrameId window, Input* in) {
    const int32_t lists[] = {PVP_PAGE_CHILD_ITEMS, PVP_PAGE_CHILD_UPGRADE_1, PVP_PAGE_CHILD_UPGRADE_2,
                             PVP_PAGE_CHILD_UPGRADE_3};
    const FrameId page = PvpFuzzPage(window, in);
    const FrameId list = page ? FrameGetChild(page, lists[in->Byte() % 4u]) : 0;
    const FrameId rows = list ? PvpItemListGetRows(list) : 0;
    if (!rows)
        return;
    FrameId row = 0;
    int32_t code = -1;
    CtlFrameListGetRelativeShownItem(rows, CTL_FRAMELIST_REL_FIRST, 0, &row, &code);
    for (uint32_t skip = in->Byte() % 8u; row && skip; --skip) {
        FrameId next = 0;
        CtlFrameListGetRelativeShownItem(rows, CTL_FRAMELIST_REL_AFTER, code, &next, &code);
        if (!next)
            break;
        row = next;
    }
    if (!row)
        return;
    FrameMouseMsg press{};
    press.flags = in->Byte() & 1u;
    FrMsgSend(FrameFromId(row), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
}

void PvpFuzzUnlocks(Input* in) {
    AcctUnlocks* unlocks = &AcctCliContextGet()->unlocks;
    const uint32_t unlock = PvpFuzzValue(in, 4);
    const uint32_t words[2] = {in->Word(), in->Word()};
    switch (in->Byte() % 4u) {
        case 0: AcctCliUnlockSet(unlocks, unlock, in->Byte() & 1u, words, in->Byte() % 3u); break;
        case 1: AcctCliUnlockStage(unlocks, unlock, words, in->Byte() % 3u); break;
        case 2: AcctCliUnlockCommit(unlocks); break;
        default: AcctCliUnlockRemove(unlocks, unlock); break;
    }
}

void PvpFuzzStep(FrameId window, Input* in) {
    switch (in->Byte() % 12u) {
        case 0:
        case 1:
            // An equipment record for the player's inventory, mostly.
            if (const MsgSendDef* def = PvpFuzzDef(347)) {
                std::vector<uint8_t> record =
                    fuzz_game_record::Build(*def, in, {PvpFuzzValue, PvpFuzzText, PvpFuzzGroupWord});
                if (in->Byte() < 200 && record.size() >= 8)
                    record[4] = kPvpFuzzInventory;
                ItCliMsgDispatch(record.data(), nullptr);
            }
            break;
        case 2: {
            const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_ITEM];
            PvpFuzzPlay(defs.recv[in->Byte() % defs.recvCount], in);
            break;
        }
        case 3: PvpFuzzUnlocks(in); break;
        case 4: ChCliProfessionSet(kPvpFuzzAgent, PvpFuzzValue(in, 4), in->Byte() % 12u, 0); break;
        case 5: {
            static const uint32_t kMsgs[] = {UI_MSG_INVENTORY_ITEM_EQUIPPED, UI_MSG_INVENTORY_ITEM_REMOVED,
                                             UI_MSG_INVENTORY_ITEM_UNEQUIPPED, UI_MSG_ATTRIB_CHANGED};
            UiMsgInventory record{in->Byte() < 200 ? kPvpFuzzInventory : in->Word(),
                                  {PvpFuzzValue(in, 4), PvpFuzzValue(in, 4), PvpFuzzValue(in, 4)}};
            FrameBroadcast(kMsgs[in->Byte() % std::size(kMsgs)], &record, nullptr);
            break;
        }
        case 6: PvpFuzzClickRow(window, in); break;
        case 7:
            if (const FrameId pages = FrameGetChild(window, PVP_CHILD_PAGES))
                CtlSendMsgArg(pages, CTL_PAGE_MSG_SELECT_PAGE, in->Byte() % PVP_PAGES);
            break;
        case 8:
            if (const FrameId page = PvpFuzzPage(window, in))
                FrameSendMsg(FrameGetChild(page, PVP_PAGE_CHILD_DYE), GM_CTL_COLOR_MSG_SET_SELECTION,
                             reinterpret_cast<void*>(uintptr_t{in->Byte() % 8u}), nullptr);
            break;
        case 9: {
            // The create button, the equip check, a question's answer.
            const int32_t codes[] = {PVP_CHILD_CREATE, PVP_CHILD_EQUIP, PVP_CHILD_BOX_PVP_ITEM, PVP_CHILD_BOX_REPLACE};
            const int32_t code = codes[in->Byte() % 4u];
            const FrameId child = FrameGetChild(window, code);
            if (!child || !FrameIsEnabled(child))
                break;
            if (code == PVP_CHILD_CREATE || code == PVP_CHILD_EQUIP)
                FrameSendMsg(child, CTL_BTN_MSG_CLICK, nullptr, nullptr);
            else
                FrameNotifyParent(child, DLG_MSG_NOTIFY_CANCEL + in->Byte() % 5u, nullptr, nullptr);
            break;
        }
        case 10:
            if (const FrameId roster = FrameGetChild(window, PVP_CHILD_ROSTER))
                FrameSendMsg(roster, POSSE_MSG_SELECT,
                             reinterpret_cast<void*>(uintptr_t{in->Byte() < 200 ? kPvpFuzzAgent : PvpFuzzValue(in, 4)}),
                             nullptr);
            break;
        default:
            FrameSetSize(window, {static_cast<float>(in->Byte() * 4), static_cast<float>(in->Byte() * 4)});
            FuzzUiPrepare(in->Byte());
            FrameLayoutPass();
            FrTimerRun(static_cast<float>(in->Byte()) / 256);
            break;
    }
    TextRecycleBuffers();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        FuzzUiStart();
        return true;
    }();
    (void)started;
    static const GmViewOps kViewOps{};
    ItCliSetOps(&kPvpFuzzItemOps);
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    GmContextCreate();
    GmViewSetOps(&kViewOps);
    Input in{{data, size}};
    PvpFuzzSeed(&in);
    const FrameId window = FrameCreate(0, 0, 1, PvpItemCreateProc, nullptr, u"PvpItemCreate");
    FrameSetSize(window, {760, 900});
    FrameLayoutPass();
    for (int step = 0; step < 64 && in.size && FrameIsValid(window); ++step)
        PvpFuzzStep(window, &in);
    if (FrameIsValid(window))
        FrameDestroy(window);
    FrameReleaseIds();
    UiIconShutdown();
    AccountCliReset();
    GmViewSetOps(nullptr);
    GmContextDestroy();
    PropContextSet(saved);
    PropContextDestroy(context);
    ItCliSetOps(nullptr);
    return 0;
}
