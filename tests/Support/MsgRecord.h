// A decoded game-channel record built field by field, as the server's side hands it to
// its connection or a channel hands it to a handler: the id, then each integer field in
// a 32-bit word, texts in their slots, lists and groups as their count and their items
// (padded to the room the definition gives, when one is named).
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct MsgRec {
    std::vector<uint8_t> bytes;
    explicit MsgRec(uint32_t id) { U32(id); }
    MsgRec& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    MsgRec& F32(float f) { return U32(std::bit_cast<uint32_t>(f)); }
    MsgRec& Words(std::initializer_list<uint32_t> values) {
        for (uint32_t v : values)
            U32(v);
        return *this;
    }
    MsgRec& Text(const std::u16string& s, uint32_t slots) {
        for (uint32_t i = 0; i < slots; ++i) {
            const char16_t c = i < s.size() ? s[i] : 0;
            bytes.push_back(static_cast<uint8_t>(c));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        return *this;
    }
    // The count, then the words padded with zeros to room words.
    MsgRec& List(const std::vector<uint32_t>& values, uint32_t room) {
        U32(static_cast<uint32_t>(values.size()));
        for (uint32_t i = 0; i < room; ++i)
            U32(i < values.size() ? values[i] : 0);
        return *this;
    }
    // The count, then just the words.
    MsgRec& List(const std::vector<uint32_t>& values) {
        return List(values, static_cast<uint32_t>(values.size()));
    }
    MsgRec& Bytes(const std::vector<uint8_t>& values, uint32_t room) {
        U32(static_cast<uint32_t>(values.size()));
        for (uint32_t i = 0; i < room; ++i)
            bytes.push_back(i < values.size() ? values[i] : 0);
        return *this;
    }
};
