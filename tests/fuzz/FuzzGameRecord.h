// Decoded records of game-channel messages built from fuzz input: every field in its
// record form and within the limits the decoder enforces (counts, texts and agent ids
// biased toward the edges of their fields), as a handler receives them.
#pragma once

#include "FuzzReader.h"
#include "Net/Msg/GameMsgDefs.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz_game_record {

struct Input : FuzzReader {
    // Small values and the edges of a limit come up often.
    uint32_t Count(uint32_t max) {
        uint32_t b = Byte();
        if (b < 64)
            return b % (max + 1);
        return b < 128 ? max : Word() % (max + 1);
    }
};

// A name field of chars units: one of four one-letter names most of the time, so that
// later steps find the names earlier ones used; any units otherwise.
inline void Name(Input& in, char16_t* name, size_t chars) {
    if (in.Byte() & 1) {
        in.Fill(name, chars * sizeof(char16_t));
    } else {
        for (size_t i = 0; i < chars; ++i)
            name[i] = 0;
        name[0] = static_cast<char16_t>(u'A' + in.Byte() % 4);
    }
}

inline void Put32(std::vector<uint8_t>* r, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        r->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// What a target module wants its records biased toward; a null entry takes the default.
struct Bias {
    // An integer field of `bytes` bytes (cut to that width afterwards); default any value.
    uint32_t (*integer)(Input* in, uint32_t bytes) = nullptr;
    // One unit of a text, not 0; default 1 to 255.
    uint32_t (*textUnit)(Input* in) = nullptr;
    // A word of a group's item that has `fields` fields; default any word.
    uint32_t (*groupWord)(Input* in, uint32_t fields) = nullptr;
};

// One decoded record of def from the input: every field in its record form and within the
// limits the decoder enforces.
inline std::vector<uint8_t> Build(const MsgSendDef& def, Input* in, const Bias& bias = {}) {
    std::vector<uint8_t> r;
    Put32(&r, def.cmds[0]);
    uint32_t varCount = 0;
    uint32_t groupItems = 1;
    for (uint32_t i = 1; i < def.count; ++i) {
        uint32_t code = def.cmds[i];
        uint32_t count = MSG_FIELD_COUNT_GET(code);
        switch (MSG_FIELD_TYPE_GET(code)) {
            case MSG_FIELD_DWORD:
            case MSG_FIELD_DWORD_B: {
                uint32_t b = in->Byte();
                // Agents: mostly small ids, some at and past the cap.
                Put32(&r, b < 200 ? b % 32 : in->Word());
                break;
            }
            case MSG_FIELD_DWORD3:
                Put32(&r, in->Word());
                [[fallthrough]];
            case MSG_FIELD_DWORD2:
                Put32(&r, in->Word());
                Put32(&r, in->Word());
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_B: {
                const uint32_t v = bias.integer ? bias.integer(in, count) : in->Word();
                Put32(&r, count >= 4 ? v : v & ((1u << (8 * count)) - 1));
                break;
            }
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_B:
                for (uint32_t b = 0; b < count; ++b)
                    r.push_back(static_cast<uint8_t>(in->Byte()));
                break;
            case MSG_FIELD_VAR_LENGTH:
                varCount = in->Count(count);
                Put32(&r, varCount);
                break;
            case MSG_FIELD_VAR_BYTES: {
                uint32_t elem = 1u << MSG_FIELD_INDEX_GET(def.cmds[i - 1]);
                uint32_t max = MSG_FIELD_COUNT_GET(def.cmds[i - 1]) * elem;
                for (uint32_t b = 0; b < max; ++b)
                    r.push_back(static_cast<uint8_t>(b < varCount * elem ? in->Byte() : 0));
                break;
            }
            case MSG_FIELD_WSTRING: {
                uint32_t length = in->Count(count - 1);
                for (uint32_t c = 0; c < count; ++c) {
                    uint32_t unit = c >= length ? 0 : bias.textUnit ? bias.textUnit(in) : 1 + in->Byte() % 0xFF;
                    r.push_back(static_cast<uint8_t>(unit));
                    r.push_back(static_cast<uint8_t>(unit >> 8));
                }
                break;
            }
            case MSG_FIELD_GROUP: {
                groupItems = in->Count(count);
                Put32(&r, groupItems);
                // Items of plain integers: four bytes a field, one item more reserved.
                const uint32_t fields = def.count - i - 1;
                for (uint32_t item = 0; item <= count; ++item)
                    for (uint32_t j = 0; j < fields; ++j)
                        Put32(&r, item >= groupItems ? 0 : bias.groupWord ? bias.groupWord(in, fields) : in->Word());
                return r;
            }
            default:
                break;
        }
    }
    return r;
}

}  // namespace fuzz_game_record
