// libFuzzer target for the inventory window: the window stands open, on its backpack's page,
// over a player inventory of five bags, and gets arbitrary sequences of the item module's
// server messages (decoded records of any values, as ItemMsgFuzz builds them) and of the
// bag and item UI messages themselves with any inventory, bag slot, index, item and count,
// with layout passes and timers between them. No assertion may be reached, nothing may be
// read outside a record or a table, and nothing may leak.
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "FuzzGameRecord.h"
#include "FuzzUi.h"
#include "Item/Cli/ItCliApi.h"
#include "Net/Msg/GameMsgDefs.h"
#include "Ui/Game/Inventory/Inv.h"
#include "Ui/UiIcon.h"

namespace {

using fuzz_game_record::Input;

constexpr uint32_t kOwner = 7;

// Small numbers mostly (the few bag slots, indexes and items the sequence names), any
// value sometimes.
uint32_t Value(Input* in, uint32_t bytes) {
    const uint32_t b = in->Byte();
    const uint32_t v = b < 200 ? b % 24 : in->Word();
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

// The UI messages the window's parts hear, with records of words.
constexpr uint32_t kMessages[] = {
    UI_MSG_INVENTORY_BAG_ADDED,   UI_MSG_INVENTORY_BAG_COMPACTED,  UI_MSG_INVENTORY_BAGS_SWAPPED,
    UI_MSG_INVENTORY_BAG_REMOVED, UI_MSG_INVENTORY_BAG_RESIZED,    UI_MSG_INVENTORY_ITEM_ADDED,
    UI_MSG_INVENTORY_ITEM_REMOVED, UI_MSG_INVENTORY_ITEM_EQUIPPED, UI_MSG_INVENTORY_ITEM_UNEQUIPPED,
    UI_MSG_ITEM_CHANGED,
};

// The player's inventory: five bags of a few slots, an item in each of the first two.
void Seed() {
    ItemClient::CInventory* inventory = ItCliInventoryCreate(kOwner, false);
    for (uint32_t slot = 0; slot < 5; ++slot) {
        ItemClient::CItem* bagItem = ItCliItemCreate({30 + slot, 0x100, ITEM_TYPE_BAG, 0, 0, 10, 0, 0, 0});
        ItemClient::CBag* bag = ItCliBagAdd(inventory, 1, slot, 70 + slot, 3 + slot * 2, bagItem);
        if (slot < 2)
            ItCliItemPut(bag, ItCliItemCreate({50 + slot, 0x100, 2 + slot * 9, 0, 0, 10, 0, 0, 0}), slot);
    }
    ItCliBagAdd(inventory, 2, 0, 79, ITEM_EQUIP_SLOTS, nullptr);
}

bool Start() {
    static const UiOps uiOps = [] {
        UiOps quiet = *UiDefaultOps();
        quiet.prefValue = [](uint32_t) { return 1u; };  // the backpack's page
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
    const FrameId window = FrameCreate(0, 0, 1, InventoryProc, nullptr, nullptr);
    FrameSetRect(window, Coord2f{0, 0}, Coord2f{300, 600});
    Input in{{data, size}};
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
        } else if (pick < 240) {
            FrameSendMsg(window, INV_MSG_SHOW_EQUIPMENT_PACK + pick % 4, reinterpret_cast<void*>(uintptr_t{Value(&in, 4)}),
                         nullptr);
        } else {
            FuzzUiPrepare(in.Byte());
            FrameLayoutPass();
        }
        TextRecycleBuffers();
    }
    if (FrameIsValid(window))
        FrameDestroy(window);
    FrameReleaseIds();
    UiIconShutdown();
    PropContextSet(saved);
    PropContextDestroy(context);
    ItCliSetOps(nullptr);
    return 0;
}
