// The trade session: requests, the server's answers and notices, the two offers.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/CliModule.h"
#include "Mission/Cli/CliRecord.h"
#include "Mission/Cli/CliRequest.h"
#include "Mission/Trade/TrdCliApi.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgConn.h"

namespace {

struct Offer {
    // Own gold changes only when the server confirms a submit, so until then the getter shows the
    // earlier amount.
    uint32_t gold = 0;
    std::vector<TrdCliItem> items;

    void Clear() {
        gold = 0;
        items.clear();
    }
    // The view points into the vector without copying it. Adding an item may move the storage, so
    // callers should fetch a new view after each change.
    TrdCliOffer View() const { return {items.data(), static_cast<uint32_t>(items.size()), gold}; }
};

struct TrdCliContext {
    uint32_t flags = 0;
    // Holds at most one request. Begin fills it together with both arguments, and OnAnswer uses
    // them to apply the change once the server agrees.
    uint32_t pending = TRADE_PENDING_NONE;
    uint32_t pendingArg1 = 0;
    uint32_t pendingArg2 = 0;
    Offer ownOffer;
    Offer partnerOffer;
    // Kept apart from the name so that an empty name that was set differs from no name at all.
    bool hasPartner = false;
    std::u16string partnerName;
};


const TrdCliOps kDefaultOps = {.broadcast = CliModuleBroadcast, .send = CliModuleSend};
// Never null: TrdCliSetOps puts the defaults back when given null, so the senders below call
// through it unchecked.
const TrdCliOps* s_ops = &kDefaultOps;

bool RegisterSlot() {
    PropRegisterCreate(PROP_ID_TRADE, TrdCliContextCreate);
    PropRegisterDestroy(PROP_ID_TRADE, TrdCliContextDestroy);
    // Leaving a map closes the trade.
    CliModuleSetReset(CLI_MODULE_TRADE, TrdCliReset);
    return true;
}

// The initializer runs for its side effect of registering the slot; nothing reads the value.
[[maybe_unused]] const bool s_slotRegistered = RegisterSlot();

TrdCliContext* Ctx() {
    // The slot's context must exist before any call that reaches this point, including
    // TrdCliReset.
    auto* context = static_cast<TrdCliContext*>(PropGet(PROP_ID_TRADE));
    ASSERTMSG(context, "s_context");
    return context;
}

class CTrdRequest : public TCliRequest<CTrdRequest> {
public:
    using TCliRequest::TCliRequest;
    // Records leave through s_ops, so replaced ops see each trade request.
    void Send() const { s_ops->send(Size(), Data()); }
};

void Broadcast(uint32_t msgId, void* data = nullptr) {
    s_ops->broadcast(msgId, data);
}

void Withdrawn(uint32_t item) {
    // The item number itself travels in the pointer argument. Listeners must cast it back to an
    // integer and never dereference it.
    Broadcast(UI_MSG_TRADE_ITEM_WITHDRAWN, reinterpret_cast<void*>(static_cast<uintptr_t>(item)));
}

// Pending becomes the request with its arguments, false when another one waits.
bool Begin(TrdCliContext* c, uint32_t pending, uint32_t arg1 = 0, uint32_t arg2 = 0) {
    // Callers test their own conditions before calling this, because a success occupies the single
    // slot until an answer, the end of the trade or a reset frees it.
    if (c->pending != TRADE_PENDING_NONE)
        return false;
    c->pending = pending;
    c->pendingArg1 = arg1;
    c->pendingArg2 = arg2;
    return true;
}

void TradeOver(TrdCliContext* c, uint32_t msgId) {
    // The withdrawn notices and the end message go out while the flags and both offers still
    // stand, so a listener that queries during them sees the trade as it was. Clearing first would
    // leave no items to report.
    for (const TrdCliItem& pair : c->ownOffer.items)
        Withdrawn(pair.item);
    Broadcast(msgId);
    c->flags = 0;
    c->pending = TRADE_PENDING_NONE;
    c->ownOffer.Clear();
    c->partnerOffer.Clear();
}

void OnAnswer(TrdCliContext* c, uint32_t code) {
    // An answer that arrives after the trade has closed is dropped, so it cannot change an emptied
    // offer.
    if (!(c->flags & TRADE_OPEN))
        return;
    switch (code) {
        case 0:
            // Code 0 means agreed, and the waiting request is applied only now. Adding item 7 with
            // quantity 3 leaves the offer unchanged until this point, then appends {7, 3}.
            switch (c->pending) {
                case TRADE_PENDING_ADD_ITEM:
                    c->ownOffer.items.push_back({c->pendingArg1, c->pendingArg2});
                    Broadcast(UI_MSG_TRADE_ITEM_OFFERED, reinterpret_cast<void*>(static_cast<uintptr_t>(c->pendingArg1)));
                    break;
                // Taking back an acceptance also takes back the submission: flags 0x7 become 0x1.
                case TRADE_PENDING_TAKE_BACK_ACCEPT: c->flags &= ~(TRADE_SUBMITTED | TRADE_ACCEPTED); break;
                case TRADE_PENDING_REMOVE_ITEM: {
                    std::vector<TrdCliItem>& items = c->ownOffer.items;
                    for (size_t i = 0; i < items.size(); ++i) {
                        // Item and quantity must both match what TrdCliRemoveItem stored. The loop
                        // stops after the first match, so one answer removes one entry.
                        if (items[i].item == c->pendingArg1 && items[i].quantity == c->pendingArg2) {
                            items.erase(items.begin() + static_cast<ptrdiff_t>(i));
                            Withdrawn(c->pendingArg1);
                            break;
                        }
                    }
                    break;
                }
                case TRADE_PENDING_TAKE_BACK_OFFER: c->flags &= ~TRADE_SUBMITTED; break;
                case TRADE_PENDING_SUBMIT: c->ownOffer.gold = c->pendingArg1; break;
                default: break;
            }
            break;
        case 1:
            // Accept and submit set their marks when sent, so a refusal must undo them: a refused
            // accept turns 0x7 back into 0x3. The other requests changed nothing yet and need no
            // undoing.
            if (c->pending == TRADE_PENDING_ACCEPT)
                c->flags &= ~TRADE_ACCEPTED;
            else if (c->pending == TRADE_PENDING_SUBMIT)
                c->flags &= ~TRADE_SUBMITTED;
            break;
        case 2: return TradeOver(c, UI_MSG_TRADE_CANCELLED);
        // Code 3 and unknown codes return before the reset below, so the request keeps waiting.
        case 3: return Broadcast(UI_MSG_TRADE_ANSWER_OTHER);
        default: LogMsgAnsi(LOG_TYPE_ERROR, "TradeCli: answer code %u ignored", code); return;
    }
    // The slot is freed before the broadcast, so a listener may start its next request from inside
    // the done or refused message.
    c->pending = TRADE_PENDING_NONE;
    c->pendingArg1 = c->pendingArg2 = 0;
    Broadcast(code == 0 ? UI_MSG_TRADE_DONE : UI_MSG_TRADE_REFUSED);
}

void Opened(TrdCliContext* c, uint32_t answered, uint32_t player) {
    c->flags |= TRADE_OPEN;
    // Message 0 is answered with request 0 naming the same player. It bypasses Begin, so it
    // neither needs nor takes the pending slot.
    if (answered)
        CTrdRequest(0).U32(player).Send();
    UiMsgTradeOpened msg{answered, player};
    Broadcast(UI_MSG_TRADE_OPENED, &msg);
}

void Handle(uint32_t id, const void* record) {
    TrdCliContext* c = Ctx();
    CRecord r(record);
    switch (id) {
        case 0: return Opened(c, 1, r.U32());
        case 1: return OnAnswer(c, r.U32());
        case 2: {
            const uint32_t status = r.U32();
            const uint32_t count = r.U32();
            if (status != TRADE_STATUS_OFFER_COUNT) {
                LogMsgAnsi(LOG_TYPE_ERROR, "TradeCli: message 2 dropped: status %u", status);
                return;
            }
            UiMsgTradeOfferCount msg{count};
            return Broadcast(UI_MSG_TRADE_OFFER_COUNT, &msg);
        }
        case 3:
            // The server's value replaces all flags, including marks set here in advance.
            c->flags = r.U32();
            return Broadcast(UI_MSG_TRADE_FLAGS);
        case 4: {
            const uint32_t item = r.U32();
            // Partner items are only appended; messages 7 and 8 empty the offer, gold included,
            // before a new list.
            c->partnerOffer.items.push_back({item, r.U32()});
            return;
        }
        case 5: return Opened(c, 0, r.U32());
        case 6: return Broadcast(UI_MSG_TRADE_NOTICE);
        case 7:
            c->partnerOffer.Clear();
            // Only message 7 also drops the own acceptance; message 8 leaves the flags alone.
            c->flags &= ~TRADE_ACCEPTED;
            return Broadcast(UI_MSG_TRADE_PARTNER_CHANGING);
        case 8:
            c->partnerOffer.Clear();
            return Broadcast(UI_MSG_TRADE_PARTNER_CHANGING);
        case 9: return TradeOver(c, UI_MSG_TRADE_ENDED);
        default: LogMsgAnsi(LOG_TYPE_ERROR, "TradeCli: message %u dropped", id);
    }
}

bool Dispatch(const void* record, void*) {
    TrdCliMsgHandle(record);
    return true;
}

}  // namespace

const TrdCliOps* TrdCliGetOps() {
    return s_ops;
}

void TrdCliSetOps(const TrdCliOps* ops) {
    s_ops = ops ? ops : &kDefaultOps;
}

void* TrdCliContextCreate() {
    return new TrdCliContext();
}

void TrdCliContextDestroy(void* context) {
    delete static_cast<TrdCliContext*>(context);
}

void TrdCliMsgHandle(const void* record) {
    uint32_t id;
    // The id is the first four bytes of the record; copying them avoids any demand on the record's
    // alignment.
    memcpy(&id, record, 4);
    Handle(id, record);
}

void TrdCliMsgRegister() {
    // Makes repeated calls harmless.
    if (GameMsgIsRegistered(GAME_MSG_TRADE))
        return;
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_TRADE];
    GameMsgHandler handlers[GAME_MSG_TRADE_RECV_COUNT];
    // Each trade message goes to the same Dispatch, and Handle tells them apart by id.
    // defs.recvCount must not exceed GAME_MSG_TRADE_RECV_COUNT, the size of the array.
    for (uint32_t i = 0; i < defs.recvCount; ++i)
        handlers[i] = {defs.recv[i].cmds[0], Dispatch};
    GameMsgRegister(GAME_MSG_TRADE, handlers, defs.recvCount);
}

bool TrdCliClose() {
    TrdCliContext* c = Ctx();
    // With no trade open there is nothing to close, so this counts as success and sends nothing,
    // even if a request is waiting.
    if (!(c->flags & TRADE_OPEN))
        return true;
    if (!Begin(c, TRADE_PENDING_CLOSE))
        return false;
    CTrdRequest(1).Send();
    return true;
}

bool TrdCliAccept() {
    TrdCliContext* c = Ctx();
    if (!Begin(c, TRADE_PENDING_ACCEPT))
        return false;
    CTrdRequest(7).Send();
    // The mark shows at once, without waiting for the answer; OnAnswer removes it on code 1.
    c->flags |= TRADE_ACCEPTED;
    return true;
}

bool TrdCliAddItem(uint32_t item, uint32_t quantity) {
    if (!Begin(Ctx(), TRADE_PENDING_ADD_ITEM, item, quantity))
        return false;
    CTrdRequest(2).U32(item).U32(quantity).Send();
    return true;
}

bool TrdCliTakeBackAccept() {
    TrdCliContext* c = Ctx();
    // The flag is tested first, so a call without an acceptance does not occupy the pending slot.
    // The marks stay until the server agrees.
    if (!(c->flags & TRADE_ACCEPTED) || !Begin(c, TRADE_PENDING_TAKE_BACK_ACCEPT))
        return false;
    CTrdRequest(4).Send();
    return true;
}

bool TrdCliRemoveItem(uint32_t item) {
    TrdCliContext* c = Ctx();
    for (const TrdCliItem& pair : c->ownOffer.items) {
        if (pair.item != item)
            continue;
        // The quantity comes from the held offer, since the caller gives only the item. With {7,
        // 3} and {9, 1} offered, removing 9 stores and sends 9 and 1, and the answer then finds
        // that entry.
        if (!Begin(c, TRADE_PENDING_REMOVE_ITEM, item, pair.quantity))
            return false;
        CTrdRequest(5).U32(item).U32(pair.quantity).Send();
        return true;
    }
    // An item that is not in the own offer sends nothing and leaves the pending slot free.
    return false;
}

bool TrdCliTakeBackOffer() {
    TrdCliContext* c = Ctx();
    if (!(c->flags & TRADE_SUBMITTED) || !Begin(c, TRADE_PENDING_TAKE_BACK_OFFER))
        return false;
    CTrdRequest(6).Send();
    return true;
}

bool TrdCliSubmit(uint32_t gold) {
    TrdCliContext* c = Ctx();
    // A second submit is refused until the first is taken back or refused. The gold waits as the
    // first argument and reaches the own offer on answer 0.
    if ((c->flags & TRADE_SUBMITTED) || !Begin(c, TRADE_PENDING_SUBMIT, gold))
        return false;
    c->flags |= TRADE_SUBMITTED;
    CTrdRequest(3).U32(gold).Send();
    return true;
}

bool TrdCliIsBusy() {
    return Ctx()->pending != TRADE_PENDING_NONE;
}

uint32_t TrdCliGetFlags() {
    return Ctx()->flags;
}

TrdCliOffer TrdCliGetOwnOffer() {
    return Ctx()->ownOffer.View();
}

TrdCliOffer TrdCliGetPartnerOffer() {
    return Ctx()->partnerOffer.View();
}

bool TrdCliIsPartner(const char16_t* name) {
    TrdCliContext* c = Ctx();
    // Null is ruled out before the comparison, because comparing a string with a null pointer is
    // undefined.
    return c->hasPartner && name && c->partnerName == name;
}

void TrdCliSetPartnerName(const char16_t* name) {
    TrdCliContext* c = Ctx();
    c->hasPartner = name != nullptr;
    c->partnerName = name ? name : u"";
}

void TrdCliReset() {
    TrdCliContext* c = Ctx();
    // Unlike TradeOver, this announces nothing, and the partner's name stays set. The second
    // pending argument may keep its old value because Begin overwrites both.
    c->ownOffer.Clear();
    c->partnerOffer.Clear();
    c->flags = 0;
    c->pending = TRADE_PENDING_NONE;
    c->pendingArg1 = 0;
}
