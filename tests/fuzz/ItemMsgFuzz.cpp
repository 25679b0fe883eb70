// libFuzzer target for the item module's server side: sequences of decoded item messages
// (308 to 364) built from the input within the limits the decoder enforces, with ids
// biased toward the few items, bags and inventories a sequence names, modifier words
// toward the ids the name builder reads, the agent world's clock advanced and the module
// reset between them. Nothing may fail an assertion, read outside a table or a record, or
// leak.
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgContext.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliFile.h"
#include "FuzzGameRecord.h"
#include "Net/Msg/GameMsgDefs.h"

namespace {

using fuzz_game_record::Input;

// Ids and small numbers mostly, any value sometimes: a sequence names the same few items,
// bags and inventories.
uint32_t Value(Input* in, uint32_t bytes) {
    const uint32_t b = in->Byte();
    const uint32_t v = b < 200 ? b % 24 : in->Word();
    return bytes >= 4 ? v : v & ((1u << (8 * bytes)) - 1);
}

// Modifier words: an id the name builder reads with arguments, or anything.
uint32_t CodeWord(Input* in) {
    const uint32_t b = in->Byte();
    if (b < 160) {
        const uint32_t id = b < 20 ? 1 + b : 513 + in->Byte() % 140;
        return id << 20 | (in->Word() & 0xFFFFF);
    }
    return in->Word();
}

// Texts are often coded (units from 0x100), plain ones take any unit but the terminator.
uint32_t TextUnit(Input* in) {
    return in->Byte() < 128 ? 0x100 + in->Byte() : 1 + in->Word() % 0xFFFF;
}

// A group of one field carries modifier words.
uint32_t GroupWord(Input* in, uint32_t fields) {
    return fields == 1 ? CodeWord(in) : Value(in, 4);
}

// The shared record builder with the item biases.
std::vector<uint8_t> BuildItemRecord(const MsgSendDef& def, Input* in) {
    return fuzz_game_record::Build(def, in, {Value, TextUnit, GroupWord});
}

void Broadcast(uint32_t, void*) {}
uint32_t WhenIdle(uint32_t (*)(), bool) {
    return 0;
}
const ItCliOps kOps = {.broadcast = Broadcast, .buildTexts = ItCliItemBuildTexts, .getBook = ConstItemGetBook,
                       .whenIdle = WhenIdle};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ItCliSetOps(&kOps);
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    Input in{{data, size}};
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_ITEM];
    for (int m = 0; m < 32 && in.size; ++m) {
        const uint32_t pick = in.Byte();
        if (pick >= 250) {
            // The clock moves (assignments end), the download layer is done, or the game is left.
            if (pick == 250)
                AgContextGet()->world[WORLD_SYNC].timerQueue.Advance(in.Word() % 100000);
            else if (pick == 251)
                ItemFileTableOnComplete();
            else if (pick == 252)
                ItemCliArmFileNotify();
            else
                ItCliReset();
            continue;
        }
        const MsgSendDef& def = defs.recv[pick % defs.recvCount];
        std::vector<uint8_t> record = BuildItemRecord(def, &in);
        ItCliMsgDispatch(record.data(), nullptr);
        TextRecycleBuffers();
    }
    AgentClearAll(1);
    PropContextSet(saved);
    PropContextDestroy(context);
    ItCliSetOps(nullptr);
    return 0;
}
