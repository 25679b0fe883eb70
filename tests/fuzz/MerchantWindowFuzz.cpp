// libFuzzer target for the merchant window: the character client's merchant closings of any
// kind (0-255) and words, each handed to the window as the game view does (a new
// conversation replaces it), the transaction answers of any service and code, the guild and
// gold notices, and the player's clicks, selections, typed text and tab changes on its
// pages. The buy, sell and customize pages stand over a player inventory of a few bags and
// hear the item module's messages of any values and the item and gold UI messages with any
// records. The unlock pages hear offers of items, skills and heroes, replacements, account
// allowances and skill unlocks of any values. The trader, collector, crafting and trainer
// pages hear trader items and prices, quotes, trainer offers, gained skills and profession
// changes of any values, in any order. Nothing may fail an assertion, read or write outside
// a buffer or leak.
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Char/Cli/AcctCliApi.h"
#include "Char/Cli/AcctCliContext.h"
#include "Char/Cli/AcctCliUnlock.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSkill.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrMsgIds.h"
#include "FuzzGameRecord.h"
#include "FuzzReader.h"
#include "FuzzUi.h"
#include "Item/Cli/ItCliApi.h"
#include "Net/Msg/GameMsgDefs.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/UiIcon.h"
#include "Ui/Game/Vendor/VnFrame.h"

namespace {

FrameId s_window;

constexpr uint32_t kOwner = 7;

void Broadcast(uint32_t msgId, void* data) {
    FrameBroadcast(msgId, data, nullptr);
}
uint32_t WhenIdle(uint32_t (*)(), bool) {
    return 0;
}
const ItCliOps kItemOps = {.broadcast = Broadcast, .buildTexts = ItCliItemBuildTexts, .whenIdle = WhenIdle};

// The item and gold UI messages the pages hear.
constexpr uint32_t kItemMessages[] = {
    UI_MSG_INVENTORY_BAG_ADDED,    UI_MSG_INVENTORY_BAG_REMOVED,   UI_MSG_INVENTORY_ITEM_ADDED,
    UI_MSG_INVENTORY_ITEM_REMOVED, UI_MSG_INVENTORY_ITEM_EQUIPPED, UI_MSG_INVENTORY_ITEM_UNEQUIPPED,
    UI_MSG_ITEM_CHANGED,           UI_MSG_INVENTORY_GOLD,          UI_MSG_ITEM_ICON_CHANGED,
};

// The player's inventory: five bags with an item or two each, a worn item, some gold.
void SeedInventory() {
    ItemClient::CInventory* inventory = ItCliInventoryCreate(kOwner, false);
    for (uint32_t slot = 0; slot < 5; ++slot) {
        ItemClient::CItem* bagItem = ItCliItemCreate({30 + slot, 0x100, ITEM_TYPE_BAG, 0, 0, 10, 0, 0, 0});
        ItemClient::CBag* bag = ItCliBagAdd(inventory, 1, slot, 70 + slot, 4, bagItem);
        for (uint32_t i = 0; i < 2; ++i)
            ItCliItemPut(bag, ItCliItemCreate({2 + slot * 2 + i, 0x100, 2, 0, 0, 5 * i, 0x2000000 * i, 0, 0}), i);
    }
    ItemClient::CBag* worn = ItCliBagAdd(inventory, 2, 0, 79, ITEM_EQUIP_SLOTS, nullptr);
    ItCliItemPut(worn, ItCliItemCreate({20, 0x100, 2, 0, 0, 3, 0x2000000, 0, 0}), 3);
    inventory->gold = 50;
}

fuzz_game_record::Input* AsRecordInput(FuzzReader* in) {
    return static_cast<fuzz_game_record::Input*>(in);
}
uint32_t RecordValue(fuzz_game_record::Input* in, uint32_t bytes) {
    const uint32_t b = in->Byte();
    const uint32_t v = b < 200 ? b % 24 : in->Word();
    return bytes >= 4 ? v : v & ((1u << (8 * bytes)) - 1);
}
uint32_t RecordText(fuzz_game_record::Input* in) {
    return 0x100 + in->Byte();
}
uint32_t RecordGroupWord(fuzz_game_record::Input* in, uint32_t) {
    return RecordValue(in, 4);
}

// What the game view does with a service record.
uintptr_t HostProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_CHAR_TRANSACTION_OPEN && data) {
        const auto& record = *static_cast<const CharUiServiceHead*>(data);
        if (record.newConversation && s_window) {
            FrameDestroy(s_window);
            s_window = 0;
        }
        if (!s_window || !FrameIsValid(s_window) || FrameIsDestroying(s_window))
            s_window = FrameCreate(hdr->frameId, 0, 1, VendorProc, nullptr, u"Vendor");
        FrameSendMsg(s_window, VN_FRAME_MSG_ADD_SERVICE, data, nullptr);
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uint32_t Value(FuzzReader* in) {
    const uint32_t b = in->Byte();
    return b < 200 ? b % 20 : in->Word();
}

FrameId Page(FuzzReader* in) {
    if (!s_window || !FrameIsValid(s_window) || FrameIsDestroying(s_window))
        return 0;
    uintptr_t page = 0;
    FrameSendMsg(FrameGetChild(s_window, VN_FRAME_CHILD_PAGE), CTL_PAGE_MSG_GET_PAGE_FRAME,
                 reinterpret_cast<void*>(uintptr_t{in->Byte() % 4u}), &page);
    return static_cast<FrameId>(page);
}

// A descendant of the page down a path of child codes.
FrameId Descend(FrameId frame, FuzzReader* in) {
    for (uint32_t depth = in->Byte() % 4; frame && depth; --depth)
        frame = FrameGetChild(frame, static_cast<int32_t>(in->Byte() % 12));
    return frame;
}

// The unlock pages' offers and the account's allowances and unlocks.
void Unlocks(FuzzReader* in) {
    // Near the items of the inventory, or near the table's skills.
    uint32_t values[3];
    for (uint32_t& value : values) {
        value = Value(in);
        value += (in->Byte() & 1) ? 3370 : 0;
    }
    const uint32_t count = in->Byte() % 4u;
    switch (in->Byte() % 6u) {
        case 0:
            CharCliIntList0Append(count, values);
            CharCliIntList0Deliver(in->Byte() < 200 ? CHAR_TRANSACTION_UNLOCK_ITEM : Value(in));
            break;
        case 1:
            CharCliIntList0Append(count, values);
            CharCliIntList1Append(in->Byte() % 4u, values);
            CharCliIntListsDeliverUnlock(in->Byte() < 200 ? CHAR_TRANSACTION_UNLOCK_SKILL : Value(in));
            break;
        case 2: {
            uint32_t heroes[3][5];
            for (auto& hero : heroes)
                for (uint32_t& word : hero)
                    word = Value(in);
            HeroOffer(Value(in), count % 4u, heroes);
            break;
        }
        case 3: CharCliPostMerchantPair(values[0], values[1]); break;
        case 4: AcctCliFeatureSet(AcctCliContextGet(), Value(in), Value(in), Value(in)); break;
        default: AcctCliSkillUnlockSet(&AcctCliContextGet()->unlocks, values[1], false); break;
    }
}

// The traders' items and prices, their quotes, the trainer's offers, skills gained and
// profession changes.
void Traders(FuzzReader* in) {
    // Near the items of the inventory, or near the table's skills.
    uint32_t values[4];
    for (uint32_t& value : values) {
        value = Value(in);
        value += (in->Byte() & 1) ? 3370 : 0;
    }
    const uint32_t count = in->Byte() % 5u;
    switch (in->Byte() % 5u) {
        case 0:
            CharCliIntList0Append(count, values);
            CharCliIntList1Append(in->Byte() < 200 ? count : in->Byte() % 5u, values);
            CharCliIntListsDeliver(in->Byte() < 200 ? CHAR_TRANSACTION_TRADE_BUY + in->Byte() % 2u : Value(in));
            break;
        case 1: CharCliPostTradeValue(values[0], values[1]); break;
        case 2:
            CharCliIntList0Append(count, values);
            CharCliMerchantItemList(in->Byte() < 200 ? CHAR_TRANSACTION_LEARN_SKILL : Value(in));
            break;
        case 3: {
            CharUiSkillGained gained{values[0], 0, -1};
            FrameBroadcast(UI_MSG_SKILL_GAINED, &gained, nullptr);
            break;
        }
        default: {
            CharUiProfessions professions{Value(in), Value(in), Value(in)};
            FrameBroadcast(UI_MSG_PROFESSIONS_CHANGED, &professions, nullptr);
            break;
        }
    }
}

void Step(FuzzReader* in) {
    switch (in->Byte() % 12u) {
        case 11: Traders(in); break;
        case 10: Unlocks(in); break;
        case 8: {
            const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_ITEM];
            const MsgSendDef& def = defs.recv[in->Byte() % defs.recvCount];
            std::vector<uint8_t> record =
                fuzz_game_record::Build(def, AsRecordInput(in), {RecordValue, RecordText, RecordGroupWord});
            ItCliMsgDispatch(record.data(), nullptr);
            break;
        }
        case 9: {
            UiMsgInventory record{in->Byte() < 200 ? kOwner : in->Word(), {Value(in), Value(in), Value(in)}};
            const uint32_t msgId = kItemMessages[in->Byte() % std::size(kItemMessages)];
            // The icon message carries the item id itself.
            FrameBroadcast(msgId, msgId == UI_MSG_ITEM_ICON_CHANGED ? reinterpret_cast<void*>(uintptr_t{record.word[0]})
                                                                     : static_cast<void*>(&record),
                           nullptr);
            break;
        }
        case 0: {
            const uint32_t kind = in->Byte(), a = Value(in), b = Value(in), c = Value(in);
            if (in->Byte() & 1)
                CharCliMerchantSet(Value(in));
            const uint32_t values[] = {a, b, c};
            switch (in->Byte() % 7u) {
                case 0: CharCliMerchantResult194(kind, a); break;
                case 1:
                    CharCliIntList0Append(in->Byte() % 4u, values);
                    CharCliMerchantResult196(kind, u"t");
                    break;
                case 2: CharCliMerchantResult198(kind, a, in->Byte() % 4u, values); break;
                case 3: CharCliMerchantResult199(kind, a, b); break;
                case 4: CharCliMerchantResult200(kind, a); break;
                case 5:
                    CharCliIntList0Append(in->Byte() % 4u, values);
                    CharCliMerchantResult201(kind, a);
                    break;
                default: CharCliMerchantResult204(kind, a, b, c); break;
            }
            break;
        }
        case 1:
            if (in->Byte() & 1)
                CharCliPostMerchantValue(in->Byte() % 18u, Value(in));
            else
                CharCliPostMerchantByte(in->Byte() % 18u);
            break;
        case 2: {
            static const uint32_t kMsgs[] = {UI_MSG_INVENTORY_GOLD, UI_MSG_GUILD_JOINED, UI_MSG_GUILD_CLEARED,
                                             UI_MSG_GUILD_FACTION, UI_MSG_GUILD_PLAYER_RANK, UI_MSG_STAT_CHANGED};
            uint32_t record[4] = {Value(in), Value(in), 0, 0};
            FrameBroadcast(kMsgs[in->Byte() % std::size(kMsgs)], record, nullptr);
            break;
        }
        case 3:
            // Buttons' notifications; lists name their rows, which the row clicks below choose.
            if (const FrameId child = Descend(Page(in), in); child && FrameHasClass(child, CtlBtnProc))
                FrameNotifyParent(child, FRAME_NOTIFY_EX + in->Byte() % 4u, nullptr, nullptr);
            break;
        case 4:
            // A click on a list's row: only a row the list shows can be clicked.
            if (const FrameId child = Descend(Page(in), in); child && FrameHasClass(child, CtlFrameListSelectProc)) {
                void* code = reinterpret_cast<void*>(uintptr_t{in->Byte() % 16u});
                FrameId row = 0;
                FrameSendMsg(child, CTL_FRAMELIST_MSG_GET_ITEM_FRAME, code, &row);
                if (row && FrameIsShown(row))
                    FrameSendMsg(child, CTL_FRAMELIST_MSG_SET_SELECTION, code, nullptr);
            }
            break;
        case 5:
            // Typing reaches edit boxes only.
            if (const FrameId child = Descend(Page(in), in); child && FrameHasClass(child, CtlEditProc)) {
                const std::u16string text(in->Byte() % 24u, static_cast<char16_t>(u'A' + in->Byte() % 3));
                CtlEditSetText(child, text.c_str());
                FrameNotifyParent(child, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
            }
            break;
        case 6:
            if (s_window && FrameIsValid(s_window) && !FrameIsDestroying(s_window)) {
                // Only a page that exists can be chosen (a tab click names one).
                const FrameId pages = FrameGetChild(s_window, VN_FRAME_CHILD_PAGE);
                const auto code = reinterpret_cast<void*>(uintptr_t{in->Byte() % 4u});
                uintptr_t page = 0;
                FrameSendMsg(pages, CTL_PAGE_MSG_GET_PAGE_FRAME, code, &page);
                if (page)
                    FrameSendMsg(pages, CTL_PAGE_MSG_SELECT_PAGE, code, nullptr);
            }
            break;
        default:
            if (s_window && FrameIsValid(s_window) && !FrameIsDestroying(s_window)) {
                FrameSetSize(s_window, {static_cast<float>(in->Byte() * 3), static_cast<float>(in->Byte() * 3)});
                FuzzUiPrepare(in->Byte());
            }
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        FuzzUiStart();
        // Preferences (the pages' bag choices) change in place: saving them needs the
        // program's event context.
        static UiOps uiOps = *UiDefaultOps();
        uiOps.prefSetValue = [](uint32_t pref, uint32_t value) { PrefStoreValue(pref, value, false); };
        uiOps.prefSetFlag = [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); };
        UiSetOps(&uiOps);
        return true;
    }();
    (void)started;
    static const GmViewOps kViewOps{};
    ItCliSetOps(&kItemOps);
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    SeedInventory();
    GmViewSetOps(&kViewOps);
    const FrameId host = FrameCreate(0, 0, 74, HostProc, nullptr, u"Host");
    FrameRegisterBroadcast(host, UI_MSG_CHAR_TRANSACTION_OPEN);
    s_window = 0;
    fuzz_game_record::Input in{{data, size}};
    for (int step = 0; step < 96 && in.size; ++step)
        Step(&in);
    FrameDestroy(host);
    s_window = 0;
    AccountCliReset();
    FrameReleaseIds();
    UiIconShutdown();
    GmViewSetOps(nullptr);
    PropContextSet(saved);
    PropContextDestroy(context);
    ItCliSetOps(nullptr);
    return 0;
}
