/*
 * Runs the message stream of a connection: key exchange, encoding, decoding and buffered output,
 * with the channel's field codes driving both directions. Creation derives a key and sends the
 * public part; received bytes are then taken as control packets until the key reply turns
 * encryption on, and messages sent before that are dropped. After it, input is deciphered in
 * pieces and decoded with state that survives between calls, so a message may be split anywhere.
 * Both send calls feed one encoder, which fills a fixed buffer that a flush enciphers and writes.
 * A queue collects connections with new output and flushes them together.
 */
#include "Net/Msg/MsgConn.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "Base/Crypt/RandomPool.h"
#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgCrypt.h"
#include "Net/Msg/MsgPerf.h"
#include "Net/Msg/MsgProp.h"

namespace {

// Where the secret parts sit in a connection's wiping storage.
struct MsgSecrets {
    uint8_t key[MSG_KEY_BYTES];
    MsgCipherState recv;
    MsgCipherState send;
};

// A control packet's length is one byte.
constexpr uint32_t CONTROL_MAX_BYTES = 255;
// Deciphered input is decoded in pieces of this size.
constexpr uint32_t RECV_CHUNK_BYTES = 4096;

bool SocketWrite(NtSockConn* socket, const void* data, uint32_t bytes) {
    return IoSocketWrite(socket, data, bytes);
}

const MsgSocketOps s_ioOps = {SocketWrite, IoSocketSetNagle, IoSocketDelete};
// Socket calls of all connections go through this table, which MsgConnSetSocketOps can replace.
const MsgSocketOps* s_ops = &s_ioOps;

// Reads little-endian bytes at any alignment. The top byte is cast before the shift because a
// value of 0x80 or more would not fit a signed int.
uint32_t Get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

struct MsgConnection {
    NtSockConn* socket = nullptr;
    uint32_t channel = 0;
    MsgChannelInfo* channelInfo = nullptr;
    TLink queueLink;
    MsgQueue* queue = nullptr;

    // Decoder state, kept across receive calls.
    const MsgRecvDef* recvDef = nullptr;  // null between messages
    const uint32_t* recvCmd = nullptr;
    const uint32_t* recvStructCmd = nullptr;  // first code of a group item
    // Progress within the current field: words done for the MSG_FIELD_DWORD types, bytes done for
    // arrays and strings. It must be back at 0 when a field ends.
    uint32_t recvFieldOffset = 0;
    // Bytes that really arrive for a variable array or string, as opposed to the room reserved for
    // it in the record.
    uint32_t recvFieldBytes = 0;
    // The reserved room. For a string, a non-zero value also says that its character count has
    // been read.
    uint32_t recvFieldMaxBytes = 0;
    // Group items still to finish, including the current one.
    uint32_t recvStructCount = 0;
    uint32_t recvMsgId = 0;
    uint8_t* recvWrite = nullptr;
    // Cleared at the first refused input and not set again, because the position in the stream is
    // lost from then on.
    bool recvAllowed = true;

    // Byte reader over the current deciphered input.
    const uint8_t* readPos = nullptr;
    const uint8_t* readEnd = nullptr;
    // Holds the bytes of an integer that was cut off by the end of the input; rackBits says how
    // many bits are filled.
    uint32_t rack = 0;
    uint32_t rackBits = 0;

    // False for one message only: Encode leaves the batch bit out of that message's id and sets
    // this back to true.
    bool batch = true;
    uint32_t mode = MSGCONN_MODE_KEY_AGREEMENT;
    MsgConnCallback callback = nullptr;
    CSecretBuf secrets{sizeof(MsgSecrets)};

    // A control packet that arrived in pieces.
    uint8_t control[CONTROL_MAX_BYTES];
    uint32_t controlBytes = 0;

    uint8_t sendBuffer[MSGCONN_SEND_BUFFER_BYTES];
    uint32_t sendBytes = 0;

    std::vector<uint8_t> record;  // not a unique_ptr: the queue link's offsetof needs a standard-layout record
    uint32_t recordBytes = 0;

    MsgSecrets* Secrets() { return reinterpret_cast<MsgSecrets*>(secrets.Data()); }
};
static_assert(std::is_standard_layout_v<MsgConnection>, "the queue finds its records by offsetof");

struct MsgQueue {
    TList<MsgConnection> conns{static_cast<uint32_t>(offsetof(MsgConnection, queueLink))};
    uint32_t lastFlushMs = 0;
    uint32_t delayMs = 0;
};

namespace {

bool CountTraffic() {
    return PropIsInteractive();
}

// ---- Sending ------------------------------------------------------------------------

void WriteBytes(MsgConnection* mc, const void* data, uint32_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes) {
        // The buffer is flushed the moment it is full, so there is room for at least one byte here
        // and the loop always advances. A message larger than the free space simply spans two or
        // more flushes.
        uint32_t n = MSGCONN_SEND_BUFFER_BYTES - mc->sendBytes;
        n = n < bytes ? n : bytes;
        memcpy(mc->sendBuffer + mc->sendBytes, p, n);
        mc->sendBytes += n;
        p += n;
        bytes -= n;
        if (mc->sendBytes == MSGCONN_SEND_BUFFER_BYTES)
            MsgConnFlush(mc);
    }
}

void WriteLe(MsgConnection* mc, uint32_t value, uint32_t bytes) {
    uint8_t b[4];
    // Sends the low bytes first; the local array limits bytes to 4.
    for (uint32_t i = 0; i < bytes; ++i)
        b[i] = static_cast<uint8_t>(value >> (8 * i));
    WriteBytes(mc, b, bytes);
}

[[noreturn]] void DefError(uint32_t id) {
    IoFatalFmt("MsgDefErr: %u", id & ~MSGCONN_ID_BATCH_BIT);
}

// A message record as the sender filled it: fields packed in definition order.
class CRecordSource {
public:
    CRecordSource(const uint8_t* record, uint32_t bytes, uint32_t id) : m_pos(record), m_end(record + bytes), m_id(id) {}
    const uint8_t* Take(uint32_t bytes) {
        // Compares the remaining size instead of moving the pointer first, so that an oversized
        // request can't push it past the end.
        if (static_cast<size_t>(m_end - m_pos) < bytes)
            DefError(m_id);
        const uint8_t* p = m_pos;
        m_pos += bytes;
        return p;
    }
    uint32_t Word() { return Get32(Take(4)); }
    const uint8_t* Bytes(uint32_t bytes) { return Take(bytes); }
    // The slot of a variable array: its maximum size, the data at the front.
    const uint8_t* VarBytes(uint32_t /*bytes*/, uint32_t maxBytes) { return Take(maxBytes); }
    // A string's slot of count units; its length up to the terminator.
    const char16_t* String(uint32_t count, uint32_t* length) {
        const uint8_t* slot = Take(count * 2);
        // Without a terminator the length comes out as count, which the encoder then refuses.
        // Units are tested byte by byte, so the slot needs no alignment here.
        uint32_t n = 0;
        while (n < count && (slot[2 * n] | slot[2 * n + 1]))
            ++n;
        *length = n;
        return reinterpret_cast<const char16_t*>(slot);
    }
    const uint8_t* GroupStart() const { return m_pos; }
    // After the items sent: the group reserves room for maxCount items.
    void GroupEnd(const uint8_t* start, uint32_t count, uint32_t maxCount) {
        // With no item consumed the item size can't be measured. The group is the last part of a
        // definition, so the rest of the record is its unused room and is skipped.
        if (!count) {
            m_pos = m_end;
            return;
        }
        // The item size comes from what the encoder consumed: 2 items over 24 bytes make 12 each,
        // so with a maximum of 8 the group occupies 96 bytes. The record must contain all of them,
        // even the unused ones.
        const size_t itemBytes = static_cast<size_t>(m_pos - start) / count;
        if (static_cast<size_t>(m_end - start) < itemBytes * maxCount)
            DefError(m_id);
        m_pos = start + itemBytes * maxCount;
    }
    bool AtEnd() const { return m_pos == m_end; }

private:
    const uint8_t* m_pos;
    const uint8_t* m_end;
    uint32_t m_id;
};

// A message as words: values, and pointers for arrays and strings.
class CWordSource {
public:
    CWordSource(const uintptr_t* words, uint32_t count, uint32_t id) : m_pos(words), m_end(words + count), m_id(id) {}
    uintptr_t Next() {
        if (m_pos == m_end)
            DefError(m_id);
        return *m_pos++;
    }
    uint32_t Word() { return static_cast<uint32_t>(Next()); }
    // A pointer word carries no size, so the caller must provide as many bytes as the definition,
    // or the length word before it, calls for.
    const uint8_t* Bytes(uint32_t /*bytes*/) { return reinterpret_cast<const uint8_t*>(Next()); }
    const uint8_t* VarBytes(uint32_t /*bytes*/, uint32_t /*maxBytes*/) {
        return reinterpret_cast<const uint8_t*>(Next());
    }
    const char16_t* String(uint32_t count, uint32_t* length) {
        const auto* text = reinterpret_cast<const char16_t*>(Next());
        ASSERT(text);
        uint32_t n = 0;
        while (n < count && text[n])
            ++n;
        *length = n;
        return text;
    }
    // Group items are passed as consecutive words with no room kept for absent ones, so there is
    // nothing to skip afterwards.
    const uint8_t* GroupStart() const { return nullptr; }
    void GroupEnd(const uint8_t*, uint32_t, uint32_t) {}
    bool AtEnd() const { return m_pos == m_end; }

private:
    const uintptr_t* m_pos;
    const uintptr_t* m_end;
    uint32_t m_id;
};

// Writes the codes from cmd to end once. A group calls this again for each item with the codes
// that follow it, so both sources share the same walk.
template <class Source>
void EncodeFields(MsgConnection* mc, Source* src, const uint32_t* cmd, const uint32_t* end) {
    uint32_t varBytes = 0;
    for (; cmd < end; ++cmd) {
        const uint32_t count = MSG_FIELD_COUNT_GET(*cmd);
        switch (MSG_FIELD_TYPE_GET(*cmd)) {
            case MSG_FIELD_DWORD:
            case MSG_FIELD_DWORD_B:
                WriteLe(mc, src->Word(), 4);
                break;
            case MSG_FIELD_DWORD2:
                WriteLe(mc, src->Word(), 4);
                WriteLe(mc, src->Word(), 4);
                break;
            case MSG_FIELD_DWORD3:
                WriteLe(mc, src->Word(), 4);
                WriteLe(mc, src->Word(), 4);
                WriteLe(mc, src->Word(), 4);
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_B:
                // Only the low count bytes travel: 0x1234 in a one-byte field is sent as 0x34.
                WriteLe(mc, src->Word(), count);
                break;
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_B:
                WriteBytes(mc, src->Bytes(count), count);
                break;
            case MSG_FIELD_VAR_LENGTH: {
                const uint32_t length = src->Word();
                ASSERTMSG(length <= count, "*msg <= MSG_FIELD_COUNT_GET(*cmd)");
                WriteLe(mc, length, 2);
                // The length counts elements, the array that follows counts bytes: 5 elements with
                // index 2 make 20 bytes.
                varBytes = length << MSG_FIELD_INDEX_GET(*cmd);
                break;
            }
            case MSG_FIELD_VAR_BYTES:
            case MSG_FIELD_VAR_BYTES_B: {
                // The previous code is the matching length field; MsgDefValidate accepted no other
                // order at registration.
                const uint32_t maxVarBytes = MSG_FIELD_COUNT_GET(cmd[-1]) << MSG_FIELD_INDEX_GET(cmd[-1]);
                ASSERTMSG(varBytes <= maxVarBytes, "varBytes <= maxVarBytes");
                WriteBytes(mc, src->VarBytes(varBytes, maxVarBytes), varBytes);
                varBytes = 0;
                break;
            }
            case MSG_FIELD_WSTRING: {
                uint32_t strLen;
                const char16_t* text = src->String(count, &strLen);
                // The length must stay below the slot size because the receiver adds a terminator,
                // which is not sent.
                ASSERTMSG(strLen < count, "strLen < MSG_FIELD_COUNT_GET(*cmd)");
                WriteLe(mc, strLen, 2);
                WriteBytes(mc, text, strLen * 2);
                break;
            }
            case MSG_FIELD_GROUP: {
                const uint32_t structCount = src->Word();
                ASSERTMSG(structCount <= count, "structCount <= MSG_FIELD_COUNT_GET(*cmd)");
                // One byte is enough, since registration limits a group to 128 items.
                WriteLe(mc, structCount, 1);
                const uint8_t* start = src->GroupStart();
                for (uint32_t i = 0; i < structCount; ++i)
                    EncodeFields(mc, src, cmd + 1, end);
                src->GroupEnd(start, structCount, count);
                return;  // the group runs to the end of the definition
            }
            default:
                FATAL_SWITCH(*cmd);
        }
    }
}

// Looks the definition up first, so an unknown id is fatal before a byte is written. The mode must
// already be encrypted, as a full buffer flushes in the middle of encoding.
template <class Source>
void Encode(MsgConnection* mc, Source* src, uint32_t id) {
    const MsgSendDef* def = MsgChannelGetSendDef(mc->channelInfo, id);
    WriteLe(mc, (id & 0xFFFF) | (mc->batch ? MSGCONN_ID_BATCH_BIT : 0), 2);
    mc->batch = true;
    EncodeFields(mc, src, def->cmds + 1, def->cmds + def->count);
    // Data left over means that the caller and the definition disagree about the message's layout.
    if (!src->AtEnd())
        DefError(id);
    if (MsgQueue* queue = mc->queue) {
        // Unlinking first keeps a connection in the queue once however many messages it encodes,
        // and moves it behind the others.
        mc->queueLink.Unlink();
        queue->conns.LinkTail(mc);
    }
}

// ---- Receiving ----------------------------------------------------------------------

// Reads bits (8 to 32, whole bytes) through the rack; false when the input ran out, the
// bytes read so far staying in the rack for the next call.
bool ReadBits(MsgConnection* mc, uint32_t bits, uint32_t* value) {
    // Takes no more bytes than the value needs. If 3 bytes of a 32-bit value are left, the rack
    // keeps 24 bits and the next call adds the fourth byte; success empties the rack.
    while (mc->rackBits < bits) {
        if (mc->readPos == mc->readEnd)
            return false;
        mc->rack |= static_cast<uint32_t>(*mc->readPos++) << mc->rackBits;
        mc->rackBits += 8;
    }
    *value = mc->rack;
    mc->rack = 0;
    mc->rackBits = 0;
    return true;
}

// Copies the rest of a field of bytes; false when the input ran out first.
bool ReadRun(MsgConnection* mc, uint32_t bytes) {
    // A run of 0 bytes succeeds at once without input, which is how an empty array or string
    // completes.
    const uint32_t want = bytes - mc->recvFieldOffset;
    const auto avail = static_cast<uint32_t>(mc->readEnd - mc->readPos);
    const uint32_t n = want < avail ? want : avail;
    memcpy(mc->recvWrite + mc->recvFieldOffset, mc->readPos, n);
    mc->readPos += n;
    mc->recvFieldOffset += n;
    return mc->recvFieldOffset == bytes;
}

void PutWord(MsgConnection* mc, uint32_t value) {
    // Copied bytewise because the write position may be unaligned, for example after a 3-byte
    // array.
    memcpy(mc->recvWrite, &value, 4);
    mc->recvWrite += 4;
}

// DECODE_MORE keeps the field's state for the next call, and DECODE_MESSAGE_DONE ends a message
// before its last code, which happens for an empty group.
enum DecodeStep { DECODE_MORE, DECODE_FIELD_DONE, DECODE_MESSAGE_DONE, DECODE_FAIL };

// Decodes (the rest of) the current field.
DecodeStep DecodeField(MsgConnection* mc) {
    const uint32_t code = *mc->recvCmd;
    const uint32_t count = MSG_FIELD_COUNT_GET(code);
    uint32_t value;
    switch (MSG_FIELD_TYPE_GET(code)) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_DWORD_B:
        case MSG_FIELD_DWORD2:
        case MSG_FIELD_DWORD3: {
            const uint32_t type = MSG_FIELD_TYPE_GET(code);
            const uint32_t words = type == MSG_FIELD_DWORD2 ? 2 : type == MSG_FIELD_DWORD3 ? 3 : 1;
            // The counter lets a split field resume: if 8 bytes of a MSG_FIELD_DWORD3 have
            // arrived, two words are stored and only the third is read next time.
            while (mc->recvFieldOffset < words) {
                if (!ReadBits(mc, 32, &value))
                    return DECODE_MORE;
                PutWord(mc, value);
                ++mc->recvFieldOffset;
            }
            mc->recvFieldOffset = 0;
            return DECODE_FIELD_DONE;
        }
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_B:
            if (!ReadBits(mc, 8 * count, &value))
                return DECODE_MORE;
            PutWord(mc, value);
            return DECODE_FIELD_DONE;
        case MSG_FIELD_BYTES:
        case MSG_FIELD_BYTES_B:
            if (!ReadRun(mc, count))
                return DECODE_MORE;
            mc->recvWrite += count;
            mc->recvFieldOffset = 0;
            return DECODE_FIELD_DONE;
        case MSG_FIELD_VAR_LENGTH:
            if (!ReadBits(mc, 16, &value))
                return DECODE_MORE;
            // A longer array would run past the room that registration counted for it.
            if (value > count)
                return DECODE_FAIL;
            PutWord(mc, value);
            // Both sizes are left for the next code, the array itself, which copies by one and
            // advances by the other.
            mc->recvFieldBytes = value << MSG_FIELD_INDEX_GET(code);
            mc->recvFieldMaxBytes = count << MSG_FIELD_INDEX_GET(code);
            return DECODE_FIELD_DONE;
        case MSG_FIELD_VAR_BYTES:
        case MSG_FIELD_VAR_BYTES_B:
            if (!ReadRun(mc, mc->recvFieldBytes))
                return DECODE_MORE;
            // Moves past the whole slot: 3 of at most 10 four-byte elements copy 12 bytes and
            // advance 40. The unused part is not cleared, so a handler must go by the length word.
            mc->recvWrite += mc->recvFieldMaxBytes;
            mc->recvFieldOffset = 0;
            mc->recvFieldBytes = 0;
            mc->recvFieldMaxBytes = 0;
            return DECODE_FIELD_DONE;
        case MSG_FIELD_WSTRING:
            if (!mc->recvFieldMaxBytes) {  // the character count comes first
                if (!ReadBits(mc, 16, &value))
                    return DECODE_MORE;
                // A count equal to the slot size is refused as well, since the terminator needs
                // the last unit.
                if (value >= count)
                    return DECODE_FAIL;
                mc->recvFieldBytes = value * 2;
                mc->recvFieldMaxBytes = count * 2;
            }
            if (!ReadRun(mc, mc->recvFieldBytes))
                return DECODE_MORE;
            ASSERTMSG(mc->recvFieldOffset + sizeof(char16_t) <= mc->recvFieldMaxBytes,
                      "mc->recvFieldOffset + sizeof(wchar) <= mc->recvFieldMaxBytes");
            mc->recvWrite[mc->recvFieldOffset] = 0;
            mc->recvWrite[mc->recvFieldOffset + 1] = 0;
            mc->recvWrite += mc->recvFieldMaxBytes;
            mc->recvFieldOffset = 0;
            mc->recvFieldBytes = 0;
            mc->recvFieldMaxBytes = 0;
            return DECODE_FIELD_DONE;
        case MSG_FIELD_GROUP:
            if (!ReadBits(mc, 8, &value))
                return DECODE_MORE;
            if (value > count)
                return DECODE_FAIL;
            PutWord(mc, value);
            // No items follow, so the remaining codes, which describe an item, must be passed
            // over.
            if (!value)
                return DECODE_MESSAGE_DONE;
            mc->recvStructCount = value;
            // Remembers the first code of an item, to which Decode returns for each further one.
            mc->recvStructCmd = mc->recvCmd + 1;
            return DECODE_FIELD_DONE;
        default:
            FATAL_SWITCH(MsgField);
    }
}

void ResetDecoder(MsgConnection* mc) {
    mc->recvDef = nullptr;
    mc->recvCmd = nullptr;
    mc->recvStructCmd = nullptr;
    mc->recvStructCount = 0;
}

// Decodes the deciphered bytes [data, data + bytes); false when the input is refused.
bool Decode(MsgConnection* mc, const uint8_t* data, uint32_t bytes, void* param) {
    mc->readPos = data;
    mc->readEnd = data + bytes;
    while (mc->readPos != mc->readEnd || mc->rackBits) {
        if (!mc->recvDef) {
            uint32_t id;
            // Half an id is not an error; its first byte waits in the rack for more input.
            if (!ReadBits(mc, 16, &id))
                return true;
            id &= ~MSGCONN_ID_BATCH_BIT;
            const MsgRecvDef* def = MsgChannelGetRecvDef(mc->channelInfo, id);
            if (!def)
                return false;
            // Progress left from an earlier message would make the first field start in the wrong
            // place.
            ASSERTMSG(!mc->recvFieldOffset, "!mc->recvFieldOffset");
            ASSERTMSG(!mc->recvFieldBytes, "!mc->recvFieldBytes");
            ASSERTMSG(!mc->recvFieldMaxBytes, "!mc->recvFieldMaxBytes");
            ASSERTMSG(!mc->recvStructCount, "!mc->recvStructCount");
            mc->recvDef = def;
            mc->recvMsgId = id;
            mc->recvWrite = mc->record.data();
            PutWord(mc, id);
            mc->recvCmd = def->cmds + 1;
        }
        const uint32_t* end = mc->recvDef->cmds + mc->recvDef->count;
        bool done = false;
        // Does not stop merely because the input is used up: fields that need no bytes, such as an
        // empty array at the end, still complete and the message is delivered now.
        while (!done) {
            if (mc->recvCmd == end) {
                // The count includes the item just finished, so 3 items send the codes back twice,
                // going 3, 2, 1, and the end of the third finishes the message.
                if (mc->recvStructCount > 1) {  // the next item
                    --mc->recvStructCount;
                    mc->recvCmd = mc->recvStructCmd;
                    continue;
                }
                done = true;
                break;
            }
            switch (DecodeField(mc)) {
                case DECODE_MORE:
                    return true;
                case DECODE_FAIL:
                    return false;
                case DECODE_MESSAGE_DONE:
                    done = true;
                    break;
                case DECODE_FIELD_DONE:
                    ++mc->recvCmd;
                    break;
            }
        }
        const MsgRecvDef* def = mc->recvDef;
        const uint32_t id = mc->recvMsgId;
        // The decoder is reset before the handler runs, which is why the definition and id are
        // copied out first.
        ResetDecoder(mc);
        if (!def->dispatch(mc->record.data(), param)) {
            LogMsg(LOG_TYPE_ERROR, u"%S - msgId = %u", "DispatchStream", id);
            return false;
        }
    }
    return true;
}

// One whole control packet; false fails the receive.
bool TakeControl(MsgConnection* mc, const uint8_t* packet, uint32_t length, void* param) {
    switch (packet[0]) {
        case MSGCONN_CONTROL_KEY: {
            if (mc->mode != MSGCONN_MODE_KEY_AGREEMENT || length != MSGCONN_CONTROL_KEY_BYTES)
                return false;
            MsgSecrets* s = mc->Secrets();
            CSecretBuf material(MSG_KEY_BYTES);
            // The payload after the two header bytes is combined with the agreed key by XOR; the
            // result, not the agreed key itself, initialises the cipher.
            for (uint32_t i = 0; i < MSG_KEY_BYTES; ++i)
                material.Data()[i] = packet[2 + i] ^ s->key[i];
            mc->mode = MSGCONN_MODE_ENCRYPTED;
            MsgCipherInit(&s->recv, material.Data(), MSG_KEY_BYTES);
            // Both cipher states are ready before the callback runs and the mode is already
            // switched, so the callback can send messages.
            s->send = s->recv;
            return !mc->callback || mc->callback(param, 0);
        }
        case MSGCONN_CONTROL_REFUSE:
            // The callback learns the code from the packet, but its answer is ignored: a refusal
            // ends reception either way.
            if (mc->mode == MSGCONN_MODE_KEY_AGREEMENT && length >= MSGCONN_CONTROL_REFUSE_MIN_BYTES && mc->callback)
                mc->callback(param, Get32(packet + 2));
            return false;
        default:  // the client's own packet, or no packet at all
            return false;
    }
}

// Takes control packets from the input until encryption starts or the input ends.
// A packet split across calls is kept until whole.
bool ReceiveControl(MsgConnection* mc, const uint8_t** data, uint32_t* size, void* param) {
    while (mc->mode != MSGCONN_MODE_ENCRYPTED && *size) {
        // The two header bytes are collected first, because the second gives the whole length,
        // header included. A 22-byte packet arriving as 1, 10 and 11 bytes is thus filled to 1,
        // then 2 and 11, then 22.
        const uint32_t need = mc->controlBytes < 2 ? 2 : mc->control[1];
        uint32_t n = need - mc->controlBytes;
        n = n < *size ? n : *size;
        memcpy(mc->control + mc->controlBytes, *data, n);
        mc->controlBytes += n;
        *data += n;
        *size -= n;
        if (mc->controlBytes < 2)
            return true;
        const uint32_t length = mc->control[1];
        // Must come before the next pass, where a length below 2 would make the unsigned
        // subtraction of need and controlBytes wrap around.
        if (length < 2 || mc->control[0] > MSGCONN_CONTROL_REFUSE)
            return false;
        if (mc->controlBytes < length)
            continue;
        mc->controlBytes = 0;
        const bool ok = TakeControl(mc, mc->control, length, param);
        SecretWipe(mc->control, length);  // the key reply's material
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

const MsgSocketOps* MsgConnGetSocketOps() {
    return s_ops;
}

void MsgConnSetSocketOps(const MsgSocketOps* ops) {
    s_ops = ops ? ops : &s_ioOps;
}

// Returns null for an invalid key block or a channel that nobody registered. On success the
// connection holds a channel reference until MsgConnDestroy.
MsgConnection* MsgConnCreate(NtSockConn* socket, uint32_t channel, MsgConnCallback callback, uint32_t keyBlockBytes,
                             const void* keyBlock, uint32_t seedBytes, const void* seed) {
    if (!MsgKeyBlockIsValid(keyBlockBytes, keyBlock)) {
        // Without the server's parameters no key can be agreed: refuse rather than
        // encipher under a key of zeros.
        LogMsg(LOG_TYPE_ERROR, u"MsgConnCreate: no valid key block for channel %u", channel);
        return nullptr;
    }
    uint32_t decodedSize;
    MsgChannelInfo* info = MsgChannelAcquire(channel, 0, &decodedSize);
    if (!info)
        return nullptr;
    auto* mc = new MsgConnection;
    mc->socket = socket;
    mc->channel = channel;
    mc->channelInfo = info;
    mc->callback = callback;
    // At least 4 bytes, since the decoder stores the id word even when the channel has no receive
    // definitions.
    mc->recordBytes = decodedSize < 4 ? 4 : decodedSize;
    mc->record.assign(mc->recordBytes, 0);

    CSecretBuf seedBuf(MSG_KEY_BYTES);
    // Only the first MSG_KEY_BYTES of a given seed are used; a size of 0 asks for random bytes
    // instead.
    if (seedBytes)
        memcpy(seedBuf.Data(), seed, seedBytes < MSG_KEY_BYTES ? seedBytes : MSG_KEY_BYTES);
    else
        RandomPoolGetBytes(MSG_KEY_BYTES, seedBuf.Data());
    uint8_t packet[2 + MSG_KEY_NUMBER_BYTES];
    uint32_t publicBytes;
    MsgKeyAgree(keyBlock, seedBuf.Data(), mc->Secrets()->key, packet + 2, &publicBytes);
    // Without a socket the key is still derived, but no public packet goes out.
    if (socket) {
        packet[0] = MSGCONN_CONTROL_PUBLIC;
        // The length byte covers the two header bytes too, matching how ReceiveControl counts.
        packet[1] = static_cast<uint8_t>(publicBytes + 2);
        s_ops->write(socket, packet, publicBytes + 2);
    }
    return mc;
}

// Output still in the buffer is not flushed, so a caller that wants it delivered must flush first.
void MsgConnDestroy(MsgConnection* msgConn, bool deleteSocket, uint32_t playerId) {
    ASSERT(msgConn);
    MsgChannelRelease(msgConn->channelInfo);
    if (deleteSocket && msgConn->socket)
        s_ops->destroy(msgConn->socket);
    if (playerId)
        MsgPropClearConn(playerId, msgConn);
    // The queue links connections in place, so the record has to leave the list before its memory
    // goes.
    msgConn->queueLink.Unlink();
    delete msgConn;
}

bool MsgConnReceive(MsgConnection* msgConn, const void* bytes, uint32_t size, void* param) {
    ASSERT(msgConn);
    if (CountTraffic())
        MsgPerfAddBytes(MSGPERF_RECV, size + MSGPERF_PACKET_OVERHEAD);
    if (!msgConn->recvAllowed)
        return false;
    const auto* data = static_cast<const uint8_t*>(bytes);
    // Advances data and size past what it consumed, so enciphered bytes behind the key reply in
    // the same call go on to the decoder.
    if (!ReceiveControl(msgConn, &data, &size, param)) {
        msgConn->recvAllowed = false;
        return false;
    }
    uint8_t plain[RECV_CHUNK_BYTES];
    while (size) {
        // Piece boundaries need not match messages, as the decoder resumes in the middle of a
        // field.
        const uint32_t n = size < RECV_CHUNK_BYTES ? size : RECV_CHUNK_BYTES;
        MsgCipherApply(&msgConn->Secrets()->recv, plain, data, n);
        data += n;
        size -= n;
        const bool ok = Decode(msgConn, plain, n, param);
        // The wipe comes before the result is tested, so refused input is cleared from the stack
        // as well.
        SecretWipe(plain, n);
        if (!ok) {
            msgConn->recvAllowed = false;
            return false;
        }
    }
    return true;
}

void MsgConnSend(MsgConnection* msgConn, uint32_t bytes, const void* record) {
    ASSERT(msgConn);
    ASSERT(record);
    // The batch flag travels inside the size and must be removed before the size is checked. It is
    // noted even if the message is then dropped, and so applies to the next one encoded.
    if (bytes & MSGCONN_NEW_BATCH) {
        msgConn->batch = false;
        bytes &= ~MSGCONN_NEW_BATCH;
    }
    ASSERTMSG(bytes >= sizeof(uint32_t), "bytes >= sizeof(dword)");
    if (msgConn->mode != MSGCONN_MODE_ENCRYPTED)
        return;
    const auto* p = static_cast<const uint8_t*>(record);
    const uint32_t id = Get32(p);
    // The id was read separately, so the source begins at the first field.
    CRecordSource src(p + 4, bytes - 4, id);
    Encode(msgConn, &src, id);
}

void MsgConnSendWords(MsgConnection* msgConn, const uintptr_t* words, uint32_t count) {
    ASSERT(msgConn);
    ASSERT(words);
    // Here the flag sits in the word count, which otherwise includes the id word.
    if (count & MSGCONN_NEW_BATCH) {
        msgConn->batch = false;
        count &= ~MSGCONN_NEW_BATCH;
    }
    ASSERTMSG(count, "count");
    if (msgConn->mode != MSGCONN_MODE_ENCRYPTED)
        return;
    const auto id = static_cast<uint32_t>(words[0]);
    CWordSource src(words + 1, count - 1, id);
    Encode(msgConn, &src, id);
}

void MsgConnFlushIfPending(MsgConnection* msgConn) {
    if (msgConn->sendBytes)
        MsgConnFlush(msgConn);
}

void MsgConnFlush(MsgConnection* msgConn) {
    ASSERTMSG(msgConn->mode == MSGCONN_MODE_ENCRYPTED, "mc->mode == MSGCONN_MODE_ENCRYPTED");
    const uint32_t bytes = msgConn->sendBytes;
    uint8_t wire[MSGCONN_SEND_BUFFER_BYTES];
    // Enciphering advances the send state, so buffers must be written in the order they are
    // enciphered. This happens without a socket too, where the bytes are then discarded.
    MsgCipherApply(&msgConn->Secrets()->send, wire, msgConn->sendBuffer, bytes);
    SecretWipe(msgConn->sendBuffer, bytes);
    msgConn->sendBytes = 0;
    if (msgConn->socket)
        s_ops->write(msgConn->socket, wire, bytes);
    if (CountTraffic())
        MsgPerfAddBytes(MSGPERF_SEND, bytes + MSGPERF_PACKET_OVERHEAD);
}

void MsgConnSetQueue(MsgConnection* msgConn, MsgQueue* queue) {
    // Takes effect with the next encoded message and does not move a connection that is already
    // linked; null stops queueing.
    msgConn->queue = queue;
}

void MsgConnSetNagle(MsgConnection* msgConn, bool on) {
    if (msgConn->socket)
        s_ops->setNagle(msgConn->socket, on);
}

uint32_t MsgConnGetMode(const MsgConnection* msgConn) {
    return msgConn->mode;
}

// ---- Flush queues -----------------------------------------------------------------------

MsgQueue* MsgQueueCreate(uint32_t delayMs) {
    auto* queue = new MsgQueue;
    queue->delayMs = delayMs;
    queue->lastFlushMs = TimeGetMs() - delayMs - 1;  // due at once
    return queue;
}

void MsgQueueDestroy(MsgQueue* queue) {
    if (!queue)
        return;
    // The connections live on but keep their queue pointer, so each needs another queue or null
    // before it encodes again.
    queue->conns.UnlinkAll();
    delete queue;
}

void MsgQueueFlush(MsgQueue* queue) {
    if (!queue->conns.Head())
        return;
    // Not reached for an empty queue, whose last flush time therefore stays as it was.
    queue->lastFlushMs = TimeGetMs();
    while (MsgConnection* mc = queue->conns.Head()) {
        // The buffer may be empty already if it filled up exactly and was flushed while encoding.
        // Unlinking afterwards is what lets the loop end.
        MsgConnFlushIfPending(mc);
        mc->queueLink.Unlink();
    }
}

float MsgQueueGetTimeout(const MsgQueue* queue) {
    if (!queue->conns.Head())
        return std::numeric_limits<float>::infinity();
    // Unsigned arithmetic copes with the clock wrapping, and the signed cast makes overdue times
    // negative. With a flush at 1000 and a delay of 50, time 1030 gives 0.02 seconds and time 1060
    // gives -0.01.
    const auto ms = static_cast<int32_t>(queue->lastFlushMs + queue->delayMs - TimeGetMs());
    return static_cast<float>(ms) * 0.001f;
}

void MsgQueueSetDelay(MsgQueue* queue, uint32_t delayMs) {
    // Also shifts the deadline of output already waiting, because the timeout is worked out afresh
    // on each query.
    queue->delayMs = delayMs;
}
