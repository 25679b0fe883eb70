// libFuzzer target for the storage windows: the account storage window (with its material
// storage page), the aggregate inventory, the auxiliary bag and the salvage window stand open
// over a player inventory with carried, storage, material and auxiliary bags, and get
// arbitrary sequences of the item module's server messages (decoded records of any values)
// and of the bag, item and gold UI messages themselves with any inventory, bag slot, index
// and item, with layout passes between them. The salvage window is made from a record of
// any components and kit. No assertion may be reached, nothing may be read outside a record
// or a table, and nothing may leak.
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliChat.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "FuzzGameRecord.h"
#include "FuzzUi.h"
#include "Item/Cli/ItCliApi.h"
#include "Net/Msg/GameMsgDefs.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/Inventory/InvAccount.h"
#include "Ui/Game/Inventory/InvAggregate.h"
#include "Ui/Game/Inventory/InvAux.h"
#include "Ui/Game/Inventory/InvSalvage.h"
#include "Ui/UiIcon.h"

namespace {

using fuzz_game_record::Input;

constexpr uint32_t kOwner = 7;

// Small numbers mostly (the few bag slots, indexes and items the sequence names), any
// value sometimes.
uint32_t Value(Input* in, uint32_t bytes) {
    const uint32_t b = in->Byte();
    const uint32_t v = b < 200 ? b % 48 : in->Word();
    return bytes >= 4 ? v : v & ((1u << (8 * bytes)) - 1);
}
uint32_t TextUnit(Input* in) {
    return 0x100 + in->Byte();
}
uint32_t GroupWord(Input* in, uint32_t) {
    return Value(in, 4);
}

void Broadcast(uint32_t msgId, void* data) {
    FrameBroadcast(msgId, data, nullptr);
}
uint32_t WhenIdle(uint32_t (*)(), bool) {
    return 0;
}
const ItCliOps kOps = {.broadcast = Broadcast, .buildTexts = ItCliItemBuildTexts, .whenIdle = WhenIdle};

constexpr uint32_t kMessages[] = {
    UI_MSG_INVENTORY_BAG_ADDED,    UI_MSG_INVENTORY_BAG_COMPACTED, UI_MSG_INVENTORY_BAGS_SWAPPED,
    UI_MSG_INVENTORY_BAG_REMOVED,  UI_MSG_INVENTORY_BAG_RESIZED,   UI_MSG_INVENTORY_ITEM_ADDED,
    UI_MSG_INVENTORY_ITEM_REMOVED, UI_MSG_INVENTORY_GOLD,          UI_MSG_INVENTORY_GOLD_STORAGE,
    UI_MSG_ITEM_CHANGED,
};

// Carried bags 0 and 1, storage bags in bag slots 7 and 8, the material storage (bag slot 5,
// 12 slots: elements 0 to 11) and the auxiliary bag (bag slot 6); an item in most.
void Seed() {
    ItemClient::CInventory* inventory = ItCliInventoryCreate(kOwner, false);
    struct Bag {
        uint32_t type, slot, count;
    };
    const Bag bags[] = {{1, 0, 5}, {1, 1, 3}, {4, 7, 6}, {4, 8, 4}, {5, 5, 12}, {3, 6, 4}};
    uint32_t id = 40;
    for (const Bag& b : bags) {
        ItemClient::CItem* bagItem =
            b.type == 1 ? ItCliItemCreate({id++, 0x100, ITEM_TYPE_BAG, 0, 0, 10, 0, 0, 0}) : nullptr;
        ItemClient::CBag* bag = ItCliBagAdd(inventory, b.type, b.slot, 70 + b.slot, b.count, bagItem);
        ItCliItemPut(bag, ItCliItemCreate({id++, 0x100, 11, 0, 0, 10, 0, 0, 0}), 1);
    }
}

bool Start() {
    static const UiOps uiOps = [] {
        UiOps quiet = *UiDefaultOps();
        quiet.prefValue = [](uint32_t) { return 14u; };  // the material storage's page
        quiet.prefFlag = [](uint32_t) { return 1u; };
        quiet.prefSetValue = quiet.prefSetFlag = [](uint32_t, uint32_t) {};
        return quiet;
    }();
    FuzzUiStart();
    UiSetOps(&uiOps);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    ItCliSetOps(&kOps);
    // The item module's state lives in a property context of the input's own.
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    Seed();
    Input in{{data, size}};
    CharUiAgentNotice report{1, 1, 0};
    GmViewSalvageRecord salvage{Value(&in, 4), {Value(&in, 4), Value(&in, 4), Value(&in, 4)}, {Value(&in, 4), 0}};
    const FrameId windows[] = {
        FrameCreate(0, 0, 1, InvAccountProc, &report, nullptr),
        FrameCreate(0, 0, 2, InvAggregateProc, nullptr, nullptr),
        FrameCreate(0, 0, 3, InvAuxiliaryProc, nullptr, nullptr),
        FrameCreate(0, 0, 4, SalvageProc, &salvage, nullptr),
    };
    for (FrameId window : windows)
        FrameSetRect(window, Coord2f{0, 0}, Coord2f{300, 400});
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_ITEM];
    for (int step = 0; step < 32 && in.size; ++step) {
        const uint32_t pick = in.Byte();
        if (pick < 96) {
            const MsgSendDef& def = defs.recv[pick % defs.recvCount];
            std::vector<uint8_t> record = fuzz_game_record::Build(def, &in, {Value, TextUnit, GroupWord});
            ItCliMsgDispatch(record.data(), nullptr);
        } else if (pick < 224) {
            UiMsgInventory record{in.Byte() < 200 ? kOwner : in.Word(), {Value(&in, 4), Value(&in, 4), Value(&in, 4)}};
            FrameBroadcast(kMessages[pick % std::size(kMessages)], &record, nullptr);
        } else {
            FuzzUiPrepare(in.Byte());
            FrameLayoutPass();
        }
        TextRecycleBuffers();
    }
    for (FrameId window : windows)
        if (FrameIsValid(window))
            FrameDestroy(window);
    FrameReleaseIds();
    UiIconShutdown();
    PropContextSet(saved);
    PropContextDestroy(context);
    ItCliSetOps(nullptr);
    return 0;
}
