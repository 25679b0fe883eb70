// libFuzzer target for the explored world map and the hero, pet and quest stores: explored
// map transfers with sizes, byte counts and chunks taken from the input (biased toward the
// edges of the caps and toward transfers that complete), cell marks, and the hero, pet,
// quest, marker and progress messages built from the input, all through the character
// channel's handler. Nothing may read or write outside a buffer, fail an assertion or leak.
#include "Base/Rtl/Prop.h"
#include "Char/CharMsg.h"
#include "FuzzGameRecord.h"

#include <cstring>
#include <vector>

using namespace fuzz_game_record;

namespace {

// The messages of the stores beside the explored map.
constexpr uint32_t STORE_MSGS[] = {72, 73, 74, 75, 76, 77, 79, 80, 81, 82, 83, 97, 98, 101, 102, 107, 113,
                                   114, 115, 116, 117, 118, 119, 120, 140, 141, 142, 143, 147, 148, 149, 152,
                                   175, 177, 178, 179, 184, 185, 186, 187, 188, 247, 249, 250};

const MsgSendDef* FindRecv(uint32_t id) {
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_CHAR];
    for (uint32_t i = 0; i < defs.recvCount; ++i)
        if (defs.recv[i].cmds[0] == id)
            return &defs.recv[i];
    return nullptr;
}

void Dispatch(const std::vector<uint32_t>& words) {
    CharMsgDispatch(words.data(), nullptr);
}

// A side: mostly a multiple of 32 up to the cap, sometimes anything.
uint32_t Side(Input* in) {
    uint32_t b = in->Byte();
    if (b < 192)
        return (b % 130) * 32;
    return b < 224 ? b : in->Word();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    Input in{{data, size}};
    for (int step = 0; step < 64 && in.size; ++step) {
        switch (in.Byte() % 5) {
            case 0: {
                uint32_t x = Side(&in), y = Side(&in);
                uint32_t b = in.Byte();
                Dispatch({138, x, y, b < 128 ? b * 4 : b < 192 ? in.Count(4096) : in.Word()});
                break;
            }
            case 1:
            case 2: {
                // Chunks of band data: a 16-bit length and run bytes, as much as the input gives.
                std::vector<uint32_t> record = {137, in.Count(64)};
                record.resize(2 + 64, 0);
                auto* bytes = reinterpret_cast<uint8_t*>(record.data() + 2);
                for (uint32_t i = 0; i < record[1] * 4; ++i)
                    bytes[i] = static_cast<uint8_t>(in.Byte());
                Dispatch(record);
                break;
            }
            case 3: {
                uint32_t b = in.Byte();
                Dispatch({139, b < 128 ? in.Byte() * 17 : in.Word(), b < 128 ? in.Byte() * 17 : in.Word()});
                break;
            }
            default: {
                const MsgSendDef* def = FindRecv(STORE_MSGS[in.Byte() % (sizeof(STORE_MSGS) / sizeof(STORE_MSGS[0]))]);
                std::vector<uint8_t> record = Build(*def, &in);
                CharMsgDispatch(record.data(), nullptr);
                break;
            }
        }
    }
    PropContextSet(saved);
    PropContextDestroy(context);
    return 0;
}
