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
using fuzz_game_record::Put32;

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

// The shared record builder with the item biases: integers through Value, texts that are
// often coded, modifier words through CodeWord.
std::vector<uint8_t> BuildItemRecord(const MsgSendDef& def, Input* in) {
    std::vector<uint8_t> r;
    Put32(&r, def.cmds[0]);
    uint32_t varCount = 0;
    for (uint32_t i = 1; i < def.count; ++i) {
        const uint32_t code = def.cmds[i];
        const uint32_t count = MSG_FIELD_COUNT_GET(code);
        switch (MSG_FIELD_TYPE_GET(code)) {
            case MSG_FIELD_INT: Put32(&r, Value(in, count)); break;
            case MSG_FIELD_VAR_LENGTH:
                varCount = in->Count(count);
                Put32(&r, varCount);
                break;
            case MSG_FIELD_VAR_BYTES: {
                const uint32_t elem = 1u << MSG_FIELD_INDEX_GET(def.cmds[i - 1]);
                const uint32_t max = MSG_FIELD_COUNT_GET(def.cmds[i - 1]) * elem;
                for (uint32_t b = 0; b < max; ++b)
                    r.push_back(static_cast<uint8_t>(b < varCount * elem ? in->Byte() : 0));
                break;
            }
            case MSG_FIELD_WSTRING: {
                // Coded texts (a name) or plain ones: any units but the terminator.
                const uint32_t length = in->Count(count - 1);
                for (uint32_t c = 0; c < count; ++c) {
                    const uint32_t unit = c < length ? (in->Byte() < 128 ? 0x100 + in->Byte() : 1 + in->Word() % 0xFFFF) : 0;
                    r.push_back(static_cast<uint8_t>(unit));
                    r.push_back(static_cast<uint8_t>(unit >> 8));
                }
                break;
            }
            case MSG_FIELD_GROUP: {
                const uint32_t items = in->Count(count);
                const uint32_t fields = def.count - i - 1;
                Put32(&r, items);
                for (uint32_t item = 0; item <= count; ++item)
                    for (uint32_t j = 0; j < fields; ++j)
                        Put32(&r, item >= items ? 0 : fields == 1 ? CodeWord(in) : Value(in, 4));
                return r;
            }
            default: break;
        }
    }
    return r;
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
    Input in{data, size};
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_ITEM];
    for (int m = 0; m < 32 && in.n; ++m) {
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
