// libFuzzer target for the trade window and its carts: the trade client's records in any
// order (its answers, the partner's offers, locks, cancels and completions), the trade UI
// messages broadcast on their own, and the player's clicks, cart entries, drops, drags, gold
// entries, confirmations and closes, over an invited or an asked trade. Nothing may fail an
// assertion, read or write outside a buffer or leak; and a window whose trade client waits
// for nothing must leave the player a way out (cancel or decline enabled): no request the
// window started may be left hanging.
#include <cstdlib>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Dialog/DlgMsg.h"
#include "FuzzGameRecord.h"
#include "FuzzGameWindow.h"
#include "FuzzUi.h"
#include "Mission/Trade/TrdCliApi.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/Trade/GmTrade.h"
#include "Ui/Game/Trade/GmTradeCart.h"

namespace {

using fuzz_game_record::Input;

constexpr uint32_t kPartner = 42;

// Small values meet again: item ids, answer codes, counts.
constexpr auto Value = fuzz_game_window::Value<220, 8>;

const TrdCliOps kTradeOps = {[](uint32_t msgId, void* data) { FrameBroadcast(msgId, data, nullptr); },
                             [](uint32_t, const void*) {}};

FrameId Child(FrameId frame, int32_t code) {
    return frame ? FrameGetChild(frame, code) : 0;
}
FrameId Slot(FrameId trade, int32_t cart, uint32_t index) {
    const FrameId list = Child(Child(trade, cart), GMTRADECART_CHILD_SLOTS);
    return list ? CtlFrameListGetItemFrameId(list, static_cast<int32_t>(index % GMTRADECART_SLOTS)) : 0;
}
int32_t Cart(Input* in) {
    return in->Byte() & 1 ? GMTRADE_CHILD_CART_PLAYER : GMTRADE_CHILD_CART_PARTNER;
}
bool Enabled(FrameId trade, int32_t code) {
    const FrameId child = Child(trade, code);
    return child && FrameIsEnabled(child);
}

void Step(FrameId trade, Input* in) {
    switch (in->Byte() % 10u) {
        case 0:
        case 1: {
            const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_TRADE];
            const std::vector<uint8_t> record =
                fuzz_game_record::Build(defs.recv[in->Byte() % defs.recvCount], in, {.integer = Value});
            TrdCliMsgHandle(record.data());
            break;
        }
        case 2:
            if (const FrameId child = Child(trade, static_cast<int32_t>(in->Byte() % 15)))
                FrameNotifyParent(child, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
            break;
        case 3: {
            // An entry the player's cart took (or any cart told to take one).
            GmTradeCartEntry entry{in->Byte() % 8u, Value(in, 1)};
            const FrameId cart = Child(trade, Cart(in));
            if (!cart)
                break;
            if (in->Byte() & 1)
                FrameSendMsg(cart, GMTRADECART_MSG_ADD, &entry, nullptr);
            else
                FrameNotifyParent(cart, in->Byte() & 1 ? GMTRADECART_NOTIFY_ADDED : GMTRADECART_NOTIFY_REMOVED,
                                  &entry, nullptr);
            break;
        }
        case 4: {
            const FrameId slot = Slot(trade, Cart(in), in->Byte());
            if (!slot)
                break;
            uint32_t item = in->Byte() % 8u, accepted = 0;
            switch (in->Byte() % 4u) {
                case 0: {
                    FrameDropMsg drop{0, 0, 5u + in->Byte() % 3u, &item, &accepted, 0, 0};
                    FrMsgSend(FrameFromId(slot), in->Byte() & 1 ? FRAME_MSG_DROP : FRAME_MSG_DRAG_OVER, &drop, nullptr);
                    break;
                }
                case 1: {
                    FrameDragMsg end{0, 0, GM_DRAG_TYPE_TRADE_ITEM, &item, in->Byte() % 6u, 0, 0};
                    FrMsgSend(FrameFromId(slot), FRAME_MSG_DRAG_END, &end, nullptr);
                    break;
                }
                case 2: {
                    FrameMouseMsg mouse{0, in->Byte() & 1u, 0, 0, 1, 1, 0};
                    FrMsgSend(FrameFromId(slot), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
                    break;
                }
                default: FrameSendMsg(Child(trade, Cart(in)), GMTRADECART_MSG_TAKE_BACK + in->Byte() % 3u,
                                      reinterpret_cast<void*>(uintptr_t{in->Byte() & 1u}), nullptr);
            }
            break;
        }
        case 5:
            if (const FrameId gold = Child(trade, GMTRADE_CHILD_GOLD_PLAYER))
                FrameNotifyParent(gold, GMGOLDEDIT_NOTIFY_VALUE, reinterpret_cast<void*>(uintptr_t{Value(in, 4)}),
                                  nullptr);
            break;
        case 6: FrameClose(trade); break;
        case 7: {
            // A trade UI message on its own, out of any order the client keeps.
            static const uint32_t kMsgs[] = {UI_MSG_TRADE_CANCELLED, UI_MSG_TRADE_FLAGS,       UI_MSG_TRADE_ENDED,
                                             UI_MSG_TRADE_NOTICE,    UI_MSG_TRADE_PARTNER_CHANGING,
                                             UI_MSG_TRADE_ANSWER_OTHER, UI_MSG_TRADE_OFFER_COUNT,
                                             UI_MSG_TRADE_REFUSED,   UI_MSG_TRADE_DONE};
            UiMsgTradeOfferCount count{Value(in, 4)};
            FrameBroadcast(kMsgs[in->Byte() % std::size(kMsgs)], &count, nullptr);
            break;
        }
        case 8: {
            if (const FrameId box = Child(trade, GMTRADE_CHILD_CONFIRM))
                FrameNotifyParent(box, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
            GmItemSplitResult chosen{in->Byte() % 8u, static_cast<int32_t>(Value(in, 4))};
            if (const FrameId split = Child(Child(trade, GMTRADE_CHILD_CART_PLAYER), GMTRADECART_CHILD_SPLIT))
                FrameNotifyParent(split, GM_ITEM_SPLIT_NOTIFY_OK, &chosen, nullptr);
            FrameSendMsg(trade, GMTRADE_MSG_VIEW, nullptr, nullptr);
            break;
        }
        default: {
            FrameSetSize(trade, {static_cast<float>(in->Byte() * 2), static_cast<float>(in->Byte() * 2)});
            Coord2f size{};
            FrameMeasure(&size, trade, {400, 600});
            FuzzUiPrepare(in->Byte());
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_game_window::Run run(false);
    TrdCliSetOps(&kTradeOps);
    const uint32_t playerData[8] = {};
    CharCliPlayerSet(kPartner, 0, playerData, u"Tam");
    Input in{{data, size}};
    const UiMsgTradeOpened opened{in.Byte() & 1u, kPartner};
    TrdCliMsgHandle((std::vector<uint32_t>{opened.answered ? 0u : 5u, kPartner}).data());
    const FrameId trade = FrameCreate(0, 0, 73, GmTradeProc, const_cast<UiMsgTradeOpened*>(&opened), u"DlgTrade");
    for (int step = 0; step < 96 && in.size && FrameIsValid(trade) && !FrameIsDestroying(trade); ++step) {
        Step(trade, &in);
        if (FrameIsValid(trade) && !FrameIsDestroying(trade) && !TrdCliIsBusy() &&
            !Enabled(trade, GMTRADE_CHILD_CANCEL) && !Enabled(trade, GMTRADE_CHILD_DECLINE))
            abort();  // the window waits for an answer that cannot come
    }
    if (FrameIsValid(trade))
        FrameDestroy(trade);
    TrdCliSetOps(nullptr);
    return 0;
}
