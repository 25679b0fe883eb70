// libFuzzer target for the guild and trade clients: sequences of decoded guild messages
// (277-307) and trade messages (0-9) in any order, with guild indexes, keys and names
// biased toward the few a sequence names so that records, alliances, invitations and
// members meet again, mixed with the transactions, trade requests, getters and resets.
// Nothing may fail an assertion, read outside a record or an array, or leak; the roster's
// count and slots and the invitation counts must agree after every step.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Text/TextApi.h"
#include "FuzzGameRecord.h"
#include "Mission/Guild/GuCliApi.h"
#include "Mission/Trade/TrdCliApi.h"
#include "Net/Msg/GameMsgDefs.h"

namespace {

using fuzz_game_record::Input;

uint32_t Value(Input* in, uint32_t bytes) {
    const uint32_t b = in->Byte();
    const uint32_t v = b < 220 ? b % 8 : in->Word();
    return bytes >= 4 ? v : v & ((1u << (8 * bytes)) - 1);
}
// Names of one or two letters from a small alphabet meet often.
uint32_t Unit(Input* in) {
    return 'a' + in->Byte() % 3;
}

// Where each guild message carries its key after the id word.
uint32_t KeyOffset(uint32_t id) {
    switch (id) {
        case 277:
        case 279:
        case 287:
        case 288: return 8;
        case 278:
        case 290:
        case 291: return 4;
        default: return 0;
    }
}

void Broadcast(uint32_t msgId, void* data) {
    // A pointer a record carries must still be alive: read the first word.
    if (!data || msgId == 0x10000102 || msgId == 0x10000103)
        return;
    volatile uint32_t sink = *static_cast<const uint32_t*>(data);
    (void)sink;
}
void Send(uint32_t, const void*) {}
void Chat(uint32_t, const char16_t*) {}
uint32_t Now() {
    return 5;
}
const char16_t* Name() {
    return u"ab";
}

const GuCliOps kGuildOps = {Broadcast, Send, Chat, Now, Name};
const TrdCliOps kTradeOps = {Broadcast, Send};

void Check() {
    uint32_t members = 0;
    for (uint32_t cursor = 0; GuildCliMemberNext(&cursor);) {
        if (GuildCliMemberGet(cursor)->slot != cursor)
            std::abort();
        ++members;
    }
    if (members != GuildCliMemberCount())
        std::abort();
    uint32_t invites[GUILD_INVITE_KINDS] = {};
    for (uint32_t cursor = 0; GuildCliInviteNext(&cursor);) {
        if (GuildCliInviteGet(cursor)->kind < GUILD_INVITE_KINDS)
            ++invites[GuildCliInviteGet(cursor)->kind];
    }
    for (uint32_t kind = 0; kind < GUILD_INVITE_KINDS; ++kind) {
        if (invites[kind] != GuildCliInviteCount(kind))
            std::abort();
    }
    for (const GuildCliAlliance* e = GuildCliAllianceNext(nullptr); e; e = GuildCliAllianceNext(e)) {
    }
}

void Call(Input* in) {
    const uint32_t a = in->Byte() % 8;
    const uint32_t b = in->Byte();
    switch (in->Byte() % 6) {
        case 0: GuildCliTransaction(b % 20, a, u"ab", a); break;
        case 1: {
            uint32_t faction, points;
            GuildCliAllianceFaction(&faction, &points);
            GuildCliGetFaction(a, &faction, &points);
            GuildCliGetEmblem(a);
            GuildCliGetHallMap();
            GuildCliIsLeader();
            GuildCliListFind(a);
            GuildCliEventGet(a);
            GuildCliMemberCountOfficers();
            break;
        }
        case 2:
            switch (b % 4) {
                case 0: GuildCliReset(); break;
                case 1: GuildCliResetOwn(); break;
                case 2: GuildCliClear(); break;
                default: TrdCliReset(); break;
            }
            break;
        case 3:
            TrdCliAddItem(a, b);
            TrdCliRemoveItem(a);
            break;
        case 4:
            TrdCliSubmit(b);
            TrdCliAccept();
            break;
        default:
            TrdCliTakeBackAccept();
            TrdCliTakeBackOffer();
            TrdCliClose();
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GuCliSetOps(&kGuildOps);
    TrdCliSetOps(&kTradeOps);
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    PropContextSet(context);
    PropSet(PROP_ID_GUILD, GuCliContextCreate());
    PropSet(PROP_ID_TRADE, TrdCliContextCreate());
    Input in{{data, size}};
    const GameMsgModuleDefs& guild = GAME_MSG_MODULE_DEFS[GAME_MSG_GUILD];
    const GameMsgModuleDefs& trade = GAME_MSG_MODULE_DEFS[GAME_MSG_TRADE];
    while (in.size) {
        const uint32_t pick = in.Byte();
        if (pick >= 240) {
            Call(&in);
        } else if (pick >= 200) {
            std::vector<uint8_t> record =
                fuzz_game_record::Build(trade.recv[pick % trade.recvCount], &in, {.integer = Value});
            TrdCliMsgHandle(record.data());
        } else {
            const MsgSendDef& def = guild.recv[pick % guild.recvCount];
            std::vector<uint8_t> record = fuzz_game_record::Build(def, &in, {.integer = Value, .textUnit = Unit});
            if (const uint32_t at = KeyOffset(def.cmds[0])) {
                memset(record.data() + at, 0, GUILD_KEY_BYTES);
                record[at] = static_cast<uint8_t>(in.Byte() % 4);
            }
            GuCliMsgHandle(record.data());
        }
        Check();
    }
    GuCliContextDestroy(PropGet(PROP_ID_GUILD));
    PropSet(PROP_ID_GUILD, nullptr);
    TrdCliContextDestroy(PropGet(PROP_ID_TRADE));
    PropSet(PROP_ID_TRADE, nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    TextRecycleBuffers();
    GuCliSetOps(nullptr);
    TrdCliSetOps(nullptr);
    return 0;
}
