/*
 * Plays a scripted sign-in service for tests. AuthServerLoad fills one global script and registers
 * the channel, which has to happen before a CAuthConn exists. Take then first completes the key
 * exchange and afterwards feeds the client's bytes to a message connection, which calls OnClient
 * and so Handle for each decoded message. Handle looks up a fault for the message, builds answer
 * records with CRec and passes them to Answer, which sends or delays them. The connection's output
 * arrives in m_wire through the Write hook, and Poll hands it to the caller, which owns the real
 * socket.
 */
#include "KsAuthServer.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Str.h"
#include "MsgPeer/MsgPeer.h"
#include "Net/Cli/GcAuthMsg.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgCrypt.h"

namespace {

// The server's side of channel 3: the client's messages are received, the server's sent.
// Bit 7 allows the server's large fields.
constexpr uint32_t SERVER_CHANNEL = 0x80 | GC_AUTH_CHANNEL;
// An id the client has no definition for.
constexpr uint32_t UNKNOWN_ID = 60;
// Must stay below the 512 units of the slot that the long-string fault writes, or Str would cut
// the text.
constexpr uint32_t LONG_STRING_CHARS = 300;
// Has to be no more than the 20 pairs the big-group fault writes, because the count names pairs
// that must be present in the record.
constexpr uint32_t BIG_GROUP_ITEMS = 12;

// Delay and wrong-id let the normal answer be built and only change its time or its request
// number. The other kinds replace the answer or suppress it.
enum FaultKind {
    FAULT_ERROR,
    FAULT_DELAY,
    FAULT_SILENCE,
    FAULT_DISCONNECT,
    FAULT_UNKNOWN,
    FAULT_LONG,
    FAULT_GROUP,
    FAULT_WRONG_ID,
};
struct Fault {
    FaultKind kind;
    // The error code for FAULT_ERROR, milliseconds for FAULT_DELAY, and 0 for the other kinds.
    uint32_t value;
};

struct Character {
    std::u16string name;
    uint8_t id[16];
    uint32_t value;
    std::vector<uint8_t> summary;
};

struct Friend {
    uint8_t id[16];
    uint32_t value;
    uint32_t date;
    std::u16string name1, name2, text;
};

// A friend's status notice (message 11), sent when the client sets its own status.
struct FriendStatus {
    uint8_t id[16];
    uint32_t value;
    std::u16string name1, name2;
};

// The whole scripted account. It is filled while the script loads, gets at most a port afterwards,
// and is only read while messages are handled, so every connection sees the same data.
struct Script {
    uint32_t nonce = 0x600DF00D;
    uint32_t sessionValue = 1;
    uint32_t type = 0, region = 0, valueA = 0, valueB = 0, valueC = 0;
    uint64_t rights1 = 0, rights2 = 0;
    uint8_t key[16] = {}, charId[16] = {};
    std::vector<uint32_t> features;
    // A rights update sent after the sign-in: its two masks; it carries no features.
    bool hasRightsUpdate = false;
    uint64_t updateRights1 = 0, updateRights2 = 0;
    bool hasEmail = false;
    uint32_t email = 0;
    std::vector<Character> characters;
    std::vector<Friend> friends;
    std::vector<FriendStatus> statuses;
    bool hasAuthData = false;
    std::vector<uint8_t> authData;
    bool hasMotd = false;
    std::vector<uint8_t> motd;  // the whole transfer: size, CRC, compressed data
    NetAddress server{};
    bool serverOwnPort = false;  // the server line's port was 0
    uint32_t serverValue = 0;
    std::vector<std::pair<uint32_t, std::u16string>> items;
    // Keyed by the id of the client's message, not of the answer, so one message has at most one
    // fault.
    std::map<uint32_t, Fault> faults;
};

Script g_script;
// Set only after a complete load. The file server reads it to choose between this service and the
// plain message peer.
bool g_enabled = false;
FILE* g_log = nullptr;
// While set, Write drops its data. It is one flag for all connections, which works because the
// server handles them in a single thread.
bool g_discard = false;

std::u16string Wide(const std::string& s) {
    // A UTF-8 text never needs more UTF-16 units than it has bytes, so its byte count plus a
    // terminator is enough room.
    std::vector<char16_t> buffer(s.size() + 1);
    StrFromUtf8(buffer.data(), s.c_str(), static_cast<uint32_t>(buffer.size()));
    return buffer.data();
}

// Two digits make one byte, and an odd last digit is dropped: "0a1" gives the single byte 0x0a.
std::vector<uint8_t> Hex(const std::string& s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<uint8_t>(strtoul(s.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

// Always yields 16 bytes: shorter input is padded with zeros at the end, longer input is cut.
void Hex16(const std::string& s, uint8_t out[16]) {
    const std::vector<uint8_t> b = Hex(s);
    memset(out, 0, 16);
    memcpy(out, b.data(), b.size() < 16 ? b.size() : 16);
}

// A name: one word, or several in double quotes ("Test Tester").
std::string Name(std::istream& in) {
    std::string s;
    in >> s;
    if (s.empty() || s[0] != '"')
        return s;
    s.erase(0, 1);
    // Words are joined with a single space until one ends in a quote, so runs of blanks inside the
    // quotes shrink to one. If the line ends first, the text read so far is the name.
    while (s.empty() || s.back() != '"') {
        std::string more;
        if (!(in >> more))
            return s;
        s += " " + more;
    }
    s.pop_back();
    return s;
}

uint64_t Num(std::istream& in) {
    std::string s;
    in >> s;
    // Base 0 lets the prefix choose the base, so 0x10 is 16, but a leading 0 alone means octal:
    // 010 is 8. A field missing at the end of a line reads as 0.
    return strtoull(s.c_str(), nullptr, 0);
}

// A decoded message record of the server's definitions, built field by field.
class CRec {
public:
    // The id goes in whole (appending it to an empty vector draws a false overflow
    // warning from g++ 12).
    explicit CRec(uint32_t id)
        : m_b(reinterpret_cast<const uint8_t*>(&id), reinterpret_cast<const uint8_t*>(&id) + 4) {}
    CRec& Word(uint32_t v) { return Bytes(&v, 4); }
    CRec& Qword(uint64_t v) { return Bytes(&v, 8); }
    // Fields are appended without padding and in the machine's own byte order, so the order of the
    // chained calls is the record's layout. Returning the object is what allows the chaining.
    CRec& Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        m_b.insert(m_b.end(), b, b + n);
        return *this;
    }
    // Takes count units whatever the text's length, so that later fields keep their offsets. At
    // most count - 1 units are copied, which leaves a terminating zero: with a count of 20, 19
    // units fit and the field takes 40 bytes.
    CRec& Str(const std::u16string& s, uint32_t count) {
        std::vector<char16_t> slot(count, 0);
        memcpy(slot.data(), s.data(), std::min<size_t>(s.size(), count - 1) * 2);
        return Bytes(slot.data(), count * 2);
    }
    // Writes the used length in bytes and then the whole slot, zero filled. Var(nullptr, 0, 200)
    // therefore still adds 204 bytes.
    CRec& Var(const void* p, uint32_t n, uint32_t maxBytes) {
        Word(n);
        std::vector<uint8_t> slot(maxBytes, 0);
        if (n)
            memcpy(slot.data(), p, n);
        return Bytes(slot.data(), maxBytes);
    }
    // The reference is valid only while the CRec lives. A temporary built inside an Answer call
    // lasts until that call returns, and a delayed answer keeps a copy.
    const std::vector<uint8_t>& Get() const { return m_b; }

private:
    std::vector<uint8_t> m_b;
};

// The server's send definitions: the channel's, with two wider than the client's so
// that the faults can break the client's limits, and one the client does not know.
const uint32_t S13_WIDE[] = {13, 0x404, 0x404, 0x20017, 0x10017};
// The first element is the message id, by which Register picks the entry to replace. The normal
// district answer goes out under this definition too, so both places that build the record must
// fill the same 20 pairs.
const uint32_t S26_WIDE[] = {26, 0x404, 0x140C, 0x104, 0x104};
const uint32_t S_UNKNOWN[] = {UNKNOWN_ID, 0x404};

// A friend's account id: the scripted friend's of that name, else the name's first eight
// units.
void FriendIdOf(const char16_t* name, uint8_t out[16]) {
    const std::u16string wanted(name, std::char_traits<char16_t>::length(name));
    // The first scripted friend with the name wins when two share it. Only name1 is compared.
    for (const Friend& f : g_script.friends) {
        if (f.name1 == wanted) {
            memcpy(out, f.id, 16);
            return;
        }
    }
    // Eight units of two bytes fill the 16 bytes, and a shorter name leaves zeros behind it. The
    // same name thus gives the same id each time.
    memset(out, 0, 16);
    for (size_t i = 0; i < 8 && i < wanted.size(); ++i)
        memcpy(out + 2 * i, &wanted[i], 2);
}

// param is the CAuthConn that Take passes to MsgConnReceive. The result is true even when the
// handler wants the connection closed; that wish travels in m_close.
bool OnClient(const void* record, void* param) {
    static_cast<CAuthConn*>(param)->Handle(static_cast<const uint8_t*>(record));
    return true;
}

// There is no socket here: the pointer is the CAuthConn itself, cast in Take when the connection
// is created, and it must be cast back to that same type.
bool Write(NtSockConn* socket, const void* data, uint32_t bytes) {
    if (!g_discard) {
        const auto* p = static_cast<const uint8_t*>(data);
        reinterpret_cast<CAuthConn*>(socket)->m_wire.insert(reinterpret_cast<CAuthConn*>(socket)->m_wire.end(), p,
                                                            p + bytes);
    }
    return true;
}
void NoNagle(NtSockConn*, bool) {}
void NoDestroy(NtSockConn*) {}
const MsgSocketOps s_ops = {Write, NoNagle, NoDestroy};

// The definition vectors are static so that their arrays outlive this call. A second call would
// append to them instead of starting afresh.
void Register() {
    static std::vector<MsgSendDef> s_send;
    static std::vector<MsgRecvDef> s_recv;
    for (const MsgSendDef& d : GcAuthDefs::SERVER) {
        if (d.cmds[0] == AUTH_SRV_MESSAGE_46)
            s_send.push_back({S13_WIDE, sizeof(S13_WIDE) / 4});
        else if (d.cmds[0] == AUTH_SRV_DISTRICT_COUNTS)
            s_send.push_back({S26_WIDE, sizeof(S26_WIDE) / 4});
        else
            s_send.push_back(d);
    }
    s_send.push_back({S_UNKNOWN, sizeof(S_UNKNOWN) / 4});
    // The client's send definitions serve as the server's receive definitions, all with the same
    // handler; Handle tells the messages apart by id.
    for (const MsgSendDef& d : GcAuthDefs::CLIENT)
        s_recv.push_back({d.cmds, d.count, OnClient});
    MsgChannelRegister(SERVER_CHANNEL, 0, s_send.data(), static_cast<uint32_t>(s_send.size()), s_recv.data(),
                       static_cast<uint32_t>(s_recv.size()));
    MsgConnSetSocketOps(&s_ops);
}

// Copies instead of casting, because a field's address need not be aligned for a 32-bit read.
uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

}  // namespace

// Reads one directive a line and ignores lines whose first word it does not know. An unreadable
// script or an unknown fault kind returns false before the channel is registered and the service
// enabled. The log is taken as it stands at the call, so on the command line --log has to come
// before --auth.
bool AuthServerLoad(const char* path, FILE* log) {
    std::ifstream in(path);
    if (!in)
        return false;
    g_log = log;
    Script& s = g_script;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string what;
        l >> what;
        if (what == "session") {
            // Each number is read in a statement of its own, since several reads within one
            // expression would have no fixed order.
            s.nonce = static_cast<uint32_t>(Num(l));
            s.sessionValue = static_cast<uint32_t>(Num(l));
        } else if (what == "account") {
            s.type = static_cast<uint32_t>(Num(l));
            s.region = static_cast<uint32_t>(Num(l));
            s.rights1 = Num(l);
            s.rights2 = Num(l);
            s.valueA = static_cast<uint32_t>(Num(l));
            s.valueB = static_cast<uint32_t>(Num(l));
            s.valueC = static_cast<uint32_t>(Num(l));
        } else if (what == "key" || what == "charid") {
            std::string h;
            l >> h;
            Hex16(h, what == "key" ? s.key : s.charId);
        } else if (what == "feature") {
            const auto id = static_cast<uint32_t>(Num(l));
            // The id takes the low half and the count the high half: "feature 5 3" becomes
            // 0x00030005.
            s.features.push_back(id | static_cast<uint32_t>(Num(l)) << 16);
        } else if (what == "rights") {
            s.hasRightsUpdate = true;
            s.updateRights1 = Num(l);
            s.updateRights2 = Num(l);
        } else if (what == "email") {
            s.hasEmail = true;
            s.email = static_cast<uint32_t>(Num(l));
        } else if (what == "character") {
            Character c{};
            std::string name = Name(l), id, summary;
            l >> id;
            c.name = Wide(name);
            Hex16(id, c.id);
            c.value = static_cast<uint32_t>(Num(l));
            l >> summary;
            c.summary = Hex(summary);
            s.characters.push_back(c);
        } else if (what == "friend") {
            Friend f{};
            std::string id, n1, n2, text;
            l >> id;
            Hex16(id, f.id);
            f.value = static_cast<uint32_t>(Num(l));
            f.date = static_cast<uint32_t>(Num(l));
            l >> n1 >> n2;
            // The text is the rest of the line, blanks included, so it has to be the last field.
            // The two names before it are single words.
            std::getline(l >> std::ws, text);
            f.name1 = Wide(n1);
            f.name2 = Wide(n2);
            f.text = Wide(text);
            s.friends.push_back(f);
        } else if (what == "status") {
            FriendStatus f{};
            std::string id, n1, n2;
            l >> id;
            Hex16(id, f.id);
            f.value = static_cast<uint32_t>(Num(l));
            l >> n1 >> n2;
            f.name1 = Wide(n1);
            f.name2 = Wide(n2);
            s.statuses.push_back(f);
        } else if (what == "authdata") {
            std::string h;
            l >> h;
            s.hasAuthData = true;
            s.authData = Hex(h);
        } else if (what == "motd") {
            std::string file;
            l >> file;
            std::ifstream m(file, std::ios::binary);
            std::vector<uint8_t> content((std::istreambuf_iterator<char>(m)), std::istreambuf_iterator<char>());
            // Leaves eight bytes in front of the compressed data for the size and the CRC, both of
            // the uncompressed content. The buffer is trimmed afterwards: 10000 bytes that
            // compress to 3000 make a payload of 3008.
            std::vector<uint8_t> packed(content.size() + 8);
            uint32_t compressed = 0;
            CmpCompress(packed.data() + 8, &compressed, content.data(), static_cast<uint32_t>(content.size()),
                        nullptr, 0, 0);
            const auto size = static_cast<uint32_t>(content.size());
            const auto crc = static_cast<uint32_t>(CrcCompute(0, content.data(), content.size()));
            memcpy(packed.data(), &size, 4);
            memcpy(packed.data() + 4, &crc, 4);
            packed.resize(8 + compressed);
            s.hasMotd = true;
            s.motd = packed;
        } else if (what == "motd-raw") {
            std::string h;
            l >> h;
            s.hasMotd = true;
            // Nothing is compressed or computed here, so a script can give a payload whose size,
            // CRC or data do not agree. The last motd or motd-raw line wins.
            s.motd = Hex(h);
        } else if (what == "server") {
            std::string a;
            l >> a;
            s.serverOwnPort = a.size() > 2 && a.compare(a.size() - 2, 2, ":0") == 0;
            if (s.serverOwnPort)
                a.resize(a.size() - 2);
            ExeAddrFromString(&s.server, Wide(a).c_str(), s.serverOwnPort ? 1 : 0);
            s.serverValue = static_cast<uint32_t>(Num(l));
        } else if (what == "item") {
            const auto id = static_cast<uint32_t>(Num(l));
            std::string name;
            l >> name;
            s.items.emplace_back(id, Wide(name));
        } else if (what == "fault") {
            const auto id = static_cast<uint32_t>(Num(l));
            std::string kind;
            l >> kind;
            static const std::map<std::string, FaultKind> kinds = {
                {"error", FAULT_ERROR},     {"delay", FAULT_DELAY},     {"silence", FAULT_SILENCE},
                {"disconnect", FAULT_DISCONNECT}, {"unknown", FAULT_UNKNOWN}, {"long-string", FAULT_LONG},
                {"big-group", FAULT_GROUP}, {"wrong-id", FAULT_WRONG_ID}};
            auto it = kinds.find(kind);
            if (it == kinds.end())
                return false;
            const uint32_t value = it->second == FAULT_ERROR || it->second == FAULT_DELAY
                                       ? static_cast<uint32_t>(Num(l))
                                       : 0;
            // A later line for the same message replaces the earlier one.
            s.faults[id] = {it->second, value};
        }
    }
    Register();
    g_enabled = true;
    return true;
}

// Needs the script loaded and the listening port known, so the file server calls it after binding.
// An address with a scripted port is left alone.
void AuthServerSetOwnPort(uint16_t port) {
    if (g_script.serverOwnPort)
        ExeAddrSetPort(port, &g_script.server);
}

bool AuthServerEnabled() {
    return g_enabled;
}

CAuthConn::CAuthConn() = default;

CAuthConn::~CAuthConn() {
    // The message connection exists only once the client's key message has arrived whole, so a
    // connection that ends earlier has nothing to destroy.
    if (m_mc)
        MsgConnDestroy(m_mc, false, 0);
}

// Works in two stages: it gathers the key message byte by byte, then gives the rest to the message
// connection, so both may share one block of input. The file server also calls it with no new
// bytes, which has to be harmless at any stage.
bool CAuthConn::Take(const uint8_t* data, size_t bytes, int64_t nowMs) {
    // Stored before any message is handled, because Answer counts its delays from it.
    m_now = nowMs;
    while (!m_keyed && bytes) {
        m_control.push_back(*data++);
        --bytes;
        // The second byte is the message's whole length, including itself and the byte before it,
        // so a value below 2 could never be reached and ends the connection.
        if (m_control.size() >= 2 && m_control[1] < 2)
            return false;
        if (m_control.size() < 2 || m_control.size() != m_control[1])
            continue;
        uint8_t key[MSG_KEY_BYTES];
        std::vector<uint8_t> reply;
        if (!MsgPeerKeyReply(m_control.data(), m_control[1], key, &reply))
            return false;
        // Queued before the message connection exists, so the key reply comes ahead of anything
        // that connection writes.
        m_wire.insert(m_wire.end(), reply.begin(), reply.end());
        // The server's own connection deciphers and enciphers with the same material:
        // its key reply is made from its own seed's shared value.
        uint8_t seed[MSG_KEY_BYTES] = {1};
        // What the connection writes while it is being created belongs to its own side of a key
        // exchange. The client must not get it, as it has its reply already.
        g_discard = true;
        m_mc = MsgConnCreate(reinterpret_cast<NtSockConn*>(this), SERVER_CHANNEL, nullptr, MSG_KEY_BLOCK_BYTES,
                             MsgPeerKeyBlock(), sizeof(seed), seed);
        g_discard = false;
        if (!m_mc)
            return false;
        uint8_t mine[MSG_KEY_BYTES], pub[MSG_KEY_NUMBER_BYTES];
        uint32_t pubBytes;
        // Uses the same seed as MsgConnCreate above, so that mine equals the value the connection
        // works out for itself. With a different seed the two sides would end up with different
        // keys.
        MsgKeyAgree(MsgPeerKeyBlock(), seed, mine, pub, &pubBytes);
        // Hands the connection the agreed key masked with mine, which it can undo: a key byte 0x5A
        // and a mine byte 0x0F travel as 0x55, and 0x55 ^ 0x0F is 0x5A again.
        uint8_t packet[MSGCONN_CONTROL_KEY_BYTES] = {MSGCONN_CONTROL_KEY, MSGCONN_CONTROL_KEY_BYTES};
        for (uint32_t i = 0; i < MSG_KEY_BYTES; ++i)
            packet[2 + i] = key[i] ^ mine[i];
        if (!MsgConnReceive(m_mc, packet, sizeof(packet), this))
            return false;
        m_keyed = true;
    }
    if (bytes && !MsgConnReceive(m_mc, data, static_cast<uint32_t>(bytes), this))
        return false;
    // The connection is still null while the key message is incomplete. Flushing here lets the
    // answers to this input reach m_wire before the next Poll.
    if (m_mc && MsgConnGetMode(m_mc) == MSGCONN_MODE_ENCRYPTED)
        MsgConnFlushIfPending(m_mc);
    // On false the file server closes the socket without calling Poll, so answers still in m_wire
    // are not sent.
    return !m_close;
}

bool CAuthConn::Poll(int64_t nowMs, std::vector<uint8_t>* out) {
    bool sent = false;
    // Only the front is checked, so held answers leave in the order they were queued. If the front
    // is due at 1500 and the next at 1150, both go at 1500.
    while (!m_held.empty() && m_held.front().due <= nowMs) {
        MsgConnSend(m_mc, static_cast<uint32_t>(m_held.front().record.size()), m_held.front().record.data());
        m_held.pop_front();
        sent = true;
    }
    if (sent)
        MsgConnFlushIfPending(m_mc);
    out->insert(out->end(), m_wire.begin(), m_wire.end());
    m_wire.clear();
    return !m_close;
}

// clientId is the request being answered, since faults are filed under it. An answer without a
// delay is sent at once and can overtake held ones.
void CAuthConn::Answer(uint32_t clientId, const std::vector<uint8_t>& record) {
    auto it = g_script.faults.find(clientId);
    if (it != g_script.faults.end() && it->second.kind == FAULT_DELAY) {
        // A delay of 250 for a message taken at 1000 is due at 1250. Several answers to one
        // request share the due time and keep their order.
        m_held.push_back({m_now + it->second.value, record});
        return;
    }
    MsgConnSend(m_mc, static_cast<uint32_t>(record.size()), record.data());
}

// A record starts with the message id, followed by a word that most answers send back as the
// request's number; the other fields start at offset 8.
void CAuthConn::Handle(const uint8_t* record) {
    const Script& s = g_script;
    const uint32_t id = Get32(record);
    uint32_t tid = Get32(record + 4);
    // Logged before the faults are applied, so a message that is met with silence still shows up.
    // The flush lets a test read the line while the server runs.
    if (g_log) {
        fprintf(g_log, "%u 0 %u %u\n", id, tid, Get32(record + 8));
        fflush(g_log);
    }
    auto fault = s.faults.find(id);
    if (fault != s.faults.end()) {
        switch (fault->second.kind) {
            case FAULT_ERROR: Answer(id, CRec(AUTH_SRV_COMPLETE).Word(tid).Word(fault->second.value).Get()); return;
            case FAULT_SILENCE: return;
            case FAULT_DISCONNECT: m_close = true; return;
            case FAULT_UNKNOWN: Answer(id, CRec(UNKNOWN_ID).Word(tid).Get()); return;
            case FAULT_LONG:
                Answer(id, CRec(AUTH_SRV_MESSAGE_46).Word(1).Word(2).Str(std::u16string(LONG_STRING_CHARS, u'x'), 512)
                               .Str(u"", 256).Get());
                return;
            case FAULT_GROUP: {
                // The count says 12 but all 20 pairs are written, because the record has a fixed
                // size and the count alone tells how many are used.
                CRec r(AUTH_SRV_DISTRICT_COUNTS);
                r.Word(tid).Word(BIG_GROUP_ITEMS);
                for (uint32_t i = 0; i < 20; ++i)
                    r.Word(i).Word(1);
                Answer(id, r.Get());
                return;
            }
            // Flips one bit, so the number is sure to differ: 7 becomes 263. This changes tid
            // before complete and the cases below use it.
            case FAULT_WRONG_ID: tid ^= 0x100; break;  // the answers name another request
            case FAULT_DELAY: break;
        }
    }
    // Captures tid by reference and sends under the request's id, so wrong-id and delay faults
    // affect this closing answer as well.
    auto complete = [&](uint32_t error) { Answer(id, CRec(AUTH_SRV_COMPLETE).Word(tid).Word(error).Get()); };
    switch (id) {
        case AUTH_CLI_HELLO_BUILD:
            Answer(id, CRec(AUTH_SRV_SESSION).Word(s.nonce).Word(s.sessionValue).Get());
            break;
        case AUTH_CLI_MOTD_CRC:
            if (s.hasMotd) {
                // The payload is cut into chunks of 4096 bytes and closed by an empty one: 10000
                // bytes go as 4096, 4096, 1808 and 0. An empty payload sends just the closing
                // chunk.
                for (size_t at = 0; at < s.motd.size(); at += 4096) {
                    const auto n = static_cast<uint32_t>(std::min<size_t>(4096, s.motd.size() - at));
                    Answer(id, CRec(AUTH_SRV_MOTD_CHUNK).Var(s.motd.data() + at, n, 4096).Get());
                }
                Answer(id, CRec(AUTH_SRV_MOTD_CHUNK).Var(nullptr, 0, 4096).Get());
            }
            break;
        case AUTH_CLI_PORTAL_LOGIN: {
            for (const Character& c : s.characters) {
                Answer(id, CRec(AUTH_SRV_CHARACTER).Word(tid).Bytes(c.id, 16).Word(c.value).Str(c.name, 20)
                               .Var(c.summary.data(), static_cast<uint32_t>(c.summary.size()), 64).Get());
            }
            // The feature list's length is in bytes, so three features count as 12, and the
            // 200-byte slot has room for 50.
            Answer(id, CRec(AUTH_SRV_SIGN_IN).Word(tid).Word(s.region).Word(s.valueA).Qword(s.rights1)
                           .Qword(s.rights2).Bytes(s.key, 16).Bytes(s.charId, 16).Word(s.type)
                           .Var(s.features.data(), static_cast<uint32_t>(s.features.size() * 4), 200)
                           .Word(s.valueB).Word(s.valueC).Get());
            if (s.hasEmail)
                Answer(id, CRec(AUTH_SRV_EMAIL_STATUS).Word(tid).Word(s.email).Get());
            if (s.hasAuthData) {
                Answer(id, CRec(AUTH_SRV_AUTH_DATA).Word(tid)
                               .Var(s.authData.data(), static_cast<uint32_t>(s.authData.size()), 2048).Get());
            }
            for (const Friend& f : s.friends) {
                Answer(id, CRec(AUTH_SRV_FRIEND).Word(f.value).Word(f.date).Bytes(f.id, 16).Str(f.name1, 20)
                               .Str(f.name2, 20).Str(f.text, 256).Get());
            }
            if (!s.friends.empty())
                Answer(id, CRec(AUTH_SRV_FRIENDS_DONE).Word(0).Get());
            // Comes last, after the characters, the sign-in data and the friends, so that the
            // request is completed only when all of it has been sent.
            complete(0);
            break;
        }
        case AUTH_CLI_PLAY_CHARACTER:
            Answer(id, CRec(AUTH_SRV_SIGN_IN).Word(tid).Word(s.region).Word(s.valueA).Qword(s.rights1)
                           .Qword(s.rights2).Bytes(s.key, 16).Bytes(s.charId, 16).Word(s.type).Var(nullptr, 0, 200)
                           .Word(s.valueB).Word(s.valueC).Get());
            // The address goes out as raw bytes with its port, so AuthServerSetOwnPort must have
            // run before. This is the last answer here; no completion follows.
            Answer(id, CRec(AUTH_SRV_SERVER).Word(tid).Word(s.serverValue).Bytes(&s.server, 24).Word(0).Get());
            break;
        case AUTH_CLI_FRIEND_UPDATE_BY_NAME: {
            // The friend's account: a scripted friend's by its name, else one the name makes.
            const auto* name = reinterpret_cast<const char16_t*>(record + 12 + 40);
            uint8_t friendId[16] = {};
            // The name lies at offset 52, after three words and a 40-byte field, and has to end
            // with a zero unit because its length is found by searching for one.
            FriendIdOf(name, friendId);
            Answer(id, CRec(AUTH_SRV_FRIEND_STATE).Word(tid).Word(Get32(record + 8)).Bytes(friendId, 16)
                           .Str(name, 20).Get());
            Answer(id, CRec(AUTH_SRV_TEXT).Word(tid).Str(name, 2048).Get());
            complete(0);
            break;
        }
        case AUTH_CLI_FRIEND_LOOKUP:
            // The new name is taken as it was asked for.
            Answer(id, CRec(AUTH_SRV_TEXT).Word(tid).Str(reinterpret_cast<const char16_t*>(record + 8 + 16), 2048)
                           .Get());
            complete(0);
            break;
        case AUTH_CLI_FRIEND_STATUS:
            // A client that sets its status hears how its friends stand.
            for (const FriendStatus& f : s.statuses)
                Answer(id, CRec(AUTH_SRV_MESSAGE_44).Word(f.value).Bytes(f.id, 16).Str(f.name1, 20).Str(f.name2, 20)
                               .Get());
            if (s.hasRightsUpdate) {
                Answer(id, CRec(AUTH_SRV_RIGHTS).Word(0).Qword(s.updateRights1).Qword(s.updateRights2)
                               .Var(nullptr, 0, 200).Get());
            }
            // No completion is sent for this message, so without status or rights lines in the
            // script the client hears nothing back.
            break;
        case AUTH_CLI_DISTRICT_COUNTS:
        {
            // Two (index, count) pairs; the record reserves the group's every item.
            CRec r(AUTH_SRV_DISTRICT_COUNTS);
            r.Word(tid).Word(2).Word(0).Word(5).Word(3).Word(7);
            // Fills pairs 2 to 19 with zeros. Together with the two real pairs, index 0 with count
            // 5 and index 3 with count 7, that makes the 20 the definition expects.
            for (uint32_t i = 2; i < 20; ++i)
                r.Word(0).Word(0);
            Answer(id, r.Get());
            break;
        }
        case AUTH_CLI_GAME_REQUEST:
        case AUTH_CLI_GAME_REQUEST_DEFAULT:
            Answer(id, CRec(AUTH_SRV_GAME_SERVER).Word(tid).Word(11).Word(22).Bytes(&s.server, 24).Word(33).Get());
            break;
        case AUTH_CLI_SHOP_CATALOG:
            for (const auto& item : s.items) {
                float values[12];
                // Gives each of the twelve values its own number derived from the id: item 7 gets
                // 7.0, 7.25 and so on up to 9.75, so a value read from the wrong place can be
                // noticed.
                for (int k = 0; k < 12; ++k)
                    values[k] = static_cast<float>(item.first) + static_cast<float>(k) / 4;
                Answer(id, CRec(AUTH_SRV_SHOP_ITEM).Word(tid).Word(item.first).Bytes(values, sizeof(values))
                               .Str(item.second, 16).Get());
            }
            // Closes the list, and is sent even when the script has no items.
            Answer(id, CRec(AUTH_SRV_SHOP_CATALOG).Word(tid).Word(1).Word(2).Get());
            break;
        case AUTH_CLI_SHOP_CHECKOUT:
            Answer(id, CRec(AUTH_SRV_SHOP_STATUS).Word(tid).Word(5).Get());
            complete(0);
            break;
        case AUTH_CLI_SHOP_PROMOTION_BITS:
            Answer(id, CRec(AUTH_SRV_SHOP_BITS).Word(tid).Word(0x55).Get());
            complete(0);
            break;
        case AUTH_CLI_AUTH_DATA_START:
            m_authDataTotal = Get32(record + 8);
            // Drops what an earlier transfer left, which would otherwise count towards the new
            // total. The start itself gets no answer.
            m_authData.clear();
            break;
        case AUTH_CLI_AUTH_DATA_CHUNK: {
            const uint32_t n = Get32(record + 8);
            m_authData.insert(m_authData.end(), record + 12, record + 12 + n);
            // One completion answers the whole transfer: a total of 5000 sent as 2048, 2048 and
            // 904 bytes is completed after the third chunk.
            if (m_authData.size() >= m_authDataTotal)
                complete(0);
            break;
        }
        case AUTH_CLI_SHOP_INIT:
        case AUTH_CLI_CHANGE_ACCOUNT_NAME:
        case AUTH_CLI_DELETE_CHARACTER:
        case AUTH_CLI_CREATE_CHARACTER:
        case AUTH_CLI_RENAME_CHARACTER:
        case AUTH_CLI_RENAME_CHARACTER_PAID:
        case AUTH_CLI_RESEND_EMAIL:
        case AUTH_CLI_RESET_PASSWORD:
        case AUTH_CLI_CHANGE_PASSWORD:
        case AUTH_CLI_SHOP_END:
        case AUTH_CLI_FRIEND_UPDATE_BY_ID:
            // These requests are reported as successful without changing the script's data, so a
            // later sign-in shows the same account and characters. A fault line is the way to make
            // one fail.
            complete(0);
            break;
        default:
            break;  // keep-alive, hello names, sign-out, status, chat, language, option
    }
}
