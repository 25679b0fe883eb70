/*
 * Provides the message tests with a recording receiver and with sample messages in matching forms.
 * MsgTestRegisterChannel stores the caller's two vectors in file-wide pointers, which Record uses
 * for each message it handles, so registration has to come before any message arrives. Samples are
 * chained together in CBuilder, whose calls must follow the field order of the message definition,
 * and Take then fills in the pointers.
 */
#include "Net/Msg/MsgTestSupport.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

std::vector<MsgReceived>* s_received;
const std::vector<uint32_t>* s_refuse;
MsgRecvDef s_recvDefs[sizeof(MSG_TEST_DEFS) / sizeof(MSG_TEST_DEFS[0])];

// Gets no length, so it reads the id from the first four bytes and takes the size from that id's
// definition. The copy is stored before the refuse list is consulted, so a refused message is
// recorded too.
bool Record(const void* record, void*) {
    uint32_t id;
    memcpy(&id, record, 4);
    const auto* p = static_cast<const uint8_t*>(record);
    s_received->push_back({id, std::vector<uint8_t>(p, p + MsgTestDecodedSize(id))});
    return std::find(s_refuse->begin(), s_refuse->end(), id) == s_refuse->end();
}

// Builds a sample: each call adds one field to the record, the words and the wire.
class CBuilder {
public:
    CBuilder(const char* what, uint32_t id) {
        m_s.what = what;
        // A wire width of 0 puts the id into the record and the words only.
        Word(id, 0);
        m_s.wire.clear();
    }
    // The record gets four bytes whatever the wire width: Word(0xBEEF, 2) adds EF BE 00 00 to the
    // record and EF BE to the wire. The value must fit in wireBytes, or the two forms disagree.
    CBuilder& Word(uint32_t v, uint32_t wireBytes = 4) {
        Put(&m_s.record, v, 4);
        m_s.words.push_back(v);
        Put(&m_s.wire, v, wireBytes);
        return *this;
    }
    // A record word that the wire carries in wireBytes (lengths and counts).
    CBuilder& Count(uint32_t v, uint32_t wireBytes) { return Word(v, wireBytes); }
    // The wire gets just the data, while the record gets a zero-padded slot: {9, 8, 7} with slot
    // 16 adds 3 wire bytes and 16 record bytes. No length is written, so a variable array needs a
    // Count call first.
    CBuilder& Bytes(std::vector<uint8_t> data, uint32_t slot) {
        m_s.wire.insert(m_s.wire.end(), data.begin(), data.end());
        std::vector<uint8_t> padded = data;
        padded.resize(slot);
        m_s.record.insert(m_s.record.end(), padded.begin(), padded.end());
        m_s.bytes.push_back(std::move(data));
        m_s.words.push_back(0);  // set in Take, once the storage stops moving
        m_pointers.push_back({m_s.words.size() - 1, m_s.bytes.size() - 1, false});
        return *this;
    }
    // The wire has a 2-byte length in units and no terminator; the record has no length, only the
    // zero-padded slot. Text must be shorter than slot to stay terminated there. "ab" with slot 8
    // gives 6 wire bytes and 16 record bytes.
    CBuilder& Text(const std::u16string& text, uint32_t slot) {
        Put(&m_s.wire, static_cast<uint32_t>(text.size()), 2);
        for (char16_t ch : text)
            Put(&m_s.wire, ch, 2);
        std::u16string padded = text;
        padded.resize(slot);
        for (char16_t ch : padded)
            Put(&m_s.record, ch, 2);
        m_s.texts.push_back(text);
        m_s.words.push_back(0);
        m_pointers.push_back({m_s.words.size() - 1, m_s.texts.size() - 1, true});
        return *this;
    }
    // Room the record reserves for group items not sent.
    CBuilder& Reserve(uint32_t bytes) {
        m_s.record.resize(m_s.record.size() + bytes);
        return *this;
    }
    // Empties the builder, so call it once. Moving the sample keeps the pointers in words valid,
    // because moved vectors hand over their storage; a copy's words would still point into the
    // source sample.
    MsgSample Take() {
        MsgSample s = std::move(m_s);
        for (const Pointer& p : m_pointers)
            s.words[p.word] = p.text ? reinterpret_cast<uintptr_t>(s.texts[p.index].c_str())
                                     : reinterpret_cast<uintptr_t>(s.bytes[p.index].data());
        return s;
    }

private:
    // Holds positions instead of addresses, since the vectors may reallocate while fields are
    // added. index refers to texts when text is true, otherwise to bytes.
    struct Pointer {
        size_t word;
        size_t index;
        bool text;
    };
    // Writes the low byte first on any host: 0x123456 in 3 bytes becomes 56 34 12. bytes must not
    // exceed 4, the width of v.
    static void Put(std::vector<uint8_t>* out, uint32_t v, uint32_t bytes) {
        for (uint32_t i = 0; i < bytes; ++i)
            out->push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    MsgSample m_s;
    std::vector<Pointer> m_pointers;
};

}  // namespace

void MsgTestRegisterChannel(std::vector<MsgReceived>* received, const std::vector<uint32_t>* refuse) {
    s_received = received;
    s_refuse = refuse;
    const uint32_t count = sizeof(MSG_TEST_DEFS) / sizeof(MSG_TEST_DEFS[0]);
    for (uint32_t i = 0; i < count; ++i)
        s_recvDefs[i] = {MSG_TEST_DEFS[i].cmds, MSG_TEST_DEFS[i].count, Record};
    MsgChannelRegister(MSG_TEST_CHANNEL, 0, MSG_TEST_DEFS, count, s_recvDefs, count);
}

// Row id - 1 describes message id, so ids start at 1 and follow the table's order. Nothing checks
// the range here.
uint32_t MsgTestDecodedSize(uint32_t id) {
    const MsgSendDef& def = MSG_TEST_DEFS[id - 1];
    return MsgDefValidate(def.cmds, def.count, MSG_MAX_FIELD_BYTES_LARGE);
}

std::vector<MsgSample> MsgTestSamples() {
    std::vector<MsgSample> s;
    s.push_back(CBuilder("an id alone", MSG_TEST_EMPTY).Take());
    s.push_back(CBuilder("words, integers and fixed bytes", MSG_TEST_SCALARS)
                    .Word(0x11223344)
                    .Word(0xA1B2C3D4)
                    .Word(5)
                    .Word(6)
                    .Word(7)
                    .Word(8)
                    .Word(0xFFFFFFFF)
                    .Word(0xAB, 1)
                    .Word(0xBEEF, 2)
                    .Word(0x123456, 3)
                    .Word(0xCAFEBABE, 4)
                    .Bytes({'h', 'e', 'l', 'l', 'o'}, 5)
                    .Bytes({1, 2, 3}, 3)
                    .Take());
    // Counts are in elements, not bytes: the second array has 2 elements in 4 bytes.
    s.push_back(CBuilder("variable arrays, short", MSG_TEST_ARRAYS)
                    .Count(3, 2)
                    .Bytes({9, 8, 7}, 16)
                    .Count(2, 2)
                    .Bytes({0x11, 0x11, 0x22, 0x22}, 8)
                    .Take());
    std::vector<uint8_t> sixteen(16);
    for (uint32_t i = 0; i < 16; ++i)
        sixteen[i] = static_cast<uint8_t>(0xF0 + i);
    s.push_back(CBuilder("variable arrays, full and empty", MSG_TEST_ARRAYS)
                    .Count(16, 2)
                    .Bytes(sixteen, 16)
                    .Count(0, 2)
                    .Bytes({}, 8)
                    .Take());
    s.push_back(CBuilder("a short string", MSG_TEST_STRING).Text(u"Zo\u00eb, hi", 32).Take());
    // 31 units are the most that a slot of 32 holds with its terminator.
    s.push_back(CBuilder("a string of 31", MSG_TEST_STRING).Text(std::u16string(31, u'\u4e2d'), 32).Take());
    s.push_back(CBuilder("an empty string", MSG_TEST_STRING).Text(u"", 32).Take());
    // Items: word, 2-byte integer, string of 8 units, 2 bytes: 26 bytes each.
    s.push_back(CBuilder("a group of two", MSG_TEST_GROUP)
                    .Word(77)
                    .Count(2, 1)
                    .Word(1)
                    .Word(0x0102, 2)
                    .Text(u"ab", 8)
                    .Bytes({0xEE, 0xFF}, 2)
                    .Word(2)
                    .Word(0x0304, 2)
                    .Text(u"", 8)
                    .Bytes({0, 1}, 2)
                    .Reserve(2 * 26)
                    .Take());
    s.push_back(CBuilder("a full group", MSG_TEST_GROUP)
                    .Word(78)
                    .Count(4, 1)
                    .Word(1)
                    .Word(1, 2)
                    .Text(u"1234567", 8)
                    .Bytes({1, 1}, 2)
                    .Word(2)
                    .Word(2, 2)
                    .Text(u"a", 8)
                    .Bytes({2, 2}, 2)
                    .Word(3)
                    .Word(3, 2)
                    .Text(u"bc", 8)
                    .Bytes({3, 3}, 2)
                    .Word(4)
                    .Word(4, 2)
                    .Text(u"def", 8)
                    .Bytes({4, 4}, 2)
                    .Take());
    // The wire is only 5 bytes, the word and the 1-byte count, but the record still has room for
    // four items.
    s.push_back(CBuilder("an empty group", MSG_TEST_GROUP).Word(79).Count(0, 1).Reserve(4 * 26).Take());
    return s;
}
