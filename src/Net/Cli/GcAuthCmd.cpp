/*
 * Runs the client's side of the authentication channel: socket events become sessions, received
 * messages become transaction results or posted events, and outgoing calls become word messages.
 * GcAuthCmdRegister pairs the message definitions with their handlers, and GcAuthCmdOnSocket
 * creates a Session for a new connection and feeds it the received bytes. Once keys are agreed the
 * hello goes out, and the server's session message then makes that Session current. The send
 * wrappers reach the server through the current Session and send nothing without one. One
 * AuthState also caches the server address, the client GUID and the message-of-the-day checksum.
 */
#include "Net/Cli/GcAuthCmd.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Crypt/AcctDigest.h"
#include "Base/Crypt/RandomPool.h"
#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtApi.h"
#include "Net/Cli/GcAuthMsg.h"
#include "Net/Cli/GcConn.h"
#include "Net/Cli/GcPlatform.h"
#include "Net/Cli/GcSrv.h"
#include "Net/Cli/GcTrans.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgCrypt.h"

namespace {

// Bits of Session::flags. FLAG_CONNECTING must be cleared through ClearConnecting, because
// AuthState::connecting counts the sessions that carry it.
constexpr uint32_t FLAG_CONNECTING = 1;
constexpr uint32_t FLAG_LOGGED_IN = 4;
constexpr uint32_t NAME_HASH_CHARS = 256;
constexpr uint32_t AUTH_DATA_CHUNK_BYTES = 512;

// State of one connection, created on GC_SOCKET_CONNECTED and deleted on GC_SOCKET_CLOSED. Between
// those events the socket's state word, AuthState::sessions and possibly AuthState::current point
// to it.
struct Session {
    // The connection id. It also names the keep-alive timer, so a timer can be matched to its
    // session without holding a pointer that might be gone.
    uint32_t key = 0;
    // Zero until the server's session message arrives; Proof mixes it into credential proofs.
    uint32_t serverNonce = 0;
    NtSockConn* socket = nullptr;
    MsgConnection* mc = nullptr;
    uint32_t flags = 0;
    std::vector<uint8_t> file;  // message-of-the-day chunks
    // Stays set from the chunk that exceeds the limit until the transfer's end, so that later
    // chunks are not mistaken for the start of a file.
    bool fileTooLarge = false;
};

struct AuthState {
    // Set by the first session message and cleared when that session is lost. It does not own the
    // Session.
    Session* current = nullptr;
    // Number of sessions with FLAG_CONNECTING. While it is not zero, GcAuthCmdQueryServerError
    // answers -1 instead of an error.
    uint32_t connecting = 0;
    std::vector<Session*> sessions;
    // Held open from registration until HeldMotdCrc computes the checksum, then null.
    HFile motdFile = nullptr;
    uint32_t motdCrc = 0;
    uint32_t language = 0;
    NetAddress server{};
    // Set when an address has been written to the archive. An address that was merely read back
    // does not set it.
    bool serverValid = false;
    uint8_t guid[16] = {};
    uint32_t guidState = 0;  // 0 not loaded, 1 loaded, 2 failed
};

AuthState& S() {
    static AuthState s;
    return s;
}

// ---- Records ------------------------------------------------------------------------

// Reads a decoded message record field by field (packed, no alignment beyond 2).
class CReader {
public:
    // Skips the record's first four bytes, the message id, so the first read returns the field
    // after it. Reads are not bounded: a handler has to take the fields in the order and sizes of
    // the message definition.
    explicit CReader(const void* record) : m_pos(static_cast<const uint8_t*>(record) + 4) {}
    uint32_t Word() {
        uint32_t v;
        memcpy(&v, m_pos, 4);
        m_pos += 4;
        return v;
    }
    // The low word comes first: words 2 and 1 give 0x100000002. Reading it in its own statement
    // fixes the order of the two reads.
    uint64_t Qword() {
        const uint32_t low = Word();
        return low | static_cast<uint64_t>(Word()) << 32;
    }
    // The result points into the record and is no copy, so it must not be kept after the handler
    // returns.
    const uint8_t* Bytes(uint32_t n) {
        const uint8_t* p = m_pos;
        m_pos += n;
        return p;
    }
    const char16_t* String(uint32_t count) { return reinterpret_cast<const char16_t*>(Bytes(count * 2)); }
    // A variable array: its length, then its slot of maxBytes.
    const uint8_t* Var(uint32_t maxBytes, uint32_t* bytes) {
        *bytes = Word();
        // Steps over the whole slot, not just the used part: with maxBytes 200 and a length of 8,
        // the next field still starts 200 bytes on.
        return Bytes(maxBytes);
    }

private:
    const uint8_t* m_pos;
};

Session* Current() {
    return S().current;
}

// Sends to the current session and drops the message silently if there is none. Callers that must
// know ask GcAuthCmdQueryServerError first. Pointers travel as words, so what they point to has to
// live until the call returns.
void SendWords(std::initializer_list<uintptr_t> words) {
    Session* s = Current();
    if (!s)
        return;
    MsgConnSendWords(s->mc, words.begin(), static_cast<uint32_t>(words.size()));
}

uintptr_t P(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Testing the flag first makes a second call harmless: RecvSession and Lose may both run for one
// session, yet the count falls once.
void ClearConnecting(Session* s) {
    if (s->flags & FLAG_CONNECTING) {
        s->flags &= ~FLAG_CONNECTING;
        --S().connecting;
    }
}

void KeepAlive(const EvtMsgHdr*, const void* data);

// Does nothing for a session that is not current, so losing a second connection leaves the active
// one and its timer alone.
void StopBeingCurrent(Session* s) {
    if (S().current != s)
        return;
    S().current = nullptr;
    EvtTimerDestroy(KeepAlive, s->key);
}

// Sends one keep-alive and creates the timer for the next, which makes the chain run until
// StopBeingCurrent destroys the timer. It uses the session's own connection rather than SendWords.
void SendKeepAlive(Session* s) {
    // Setting the lowest bit keeps the time value from being zero: 1000 becomes 1001 and 0 becomes
    // 1.
    const uintptr_t words[] = {AUTH_CLI_KEEP_ALIVE, TimeGetMs() | 1};
    MsgConnSendWords(s->mc, words, 2);
    // The constant holds the bit pattern of a float, so it is reinterpreted; a numeric conversion
    // would give a wholly different interval.
    EvtTimerCreate(std::bit_cast<float>(GC_AUTH_KEEP_ALIVE_BITS), KeepAlive, s->key);
}

// The timer's data is the session key. If that session is no longer current, nothing is sent and
// no new timer is created, so the chain ends.
void KeepAlive(const EvtMsgHdr*, const void* data) {
    uint32_t key;
    memcpy(&key, data, 4);
    if (S().current && S().current->key == key)
        SendKeepAlive(S().current);
}

// Loss of the session; logged and announced when asked.
void Lose(Session* s, bool announce) {
    ClearConnecting(s);
    StopBeingCurrent(s);
    // Clearing the flag means a loss is announced once: after GC_SOCKET_DISCONNECTED has reported
    // it, the Lose call on GC_SOCKET_CLOSED finds nothing left to do.
    if (s->flags & FLAG_LOGGED_IN) {
        s->flags &= ~FLAG_LOGGED_IN;
        if (announce) {
            LogMsg(LOG_TYPE_DEBUG, u"Login server connection lost");
            GcApiPostLoginState();
        }
    }
}

// Callback for the end of the key agreement; a nonzero code refuses the connection. The param is
// the Session that GcAuthCmdOnSocket passes to MsgConnReceive, since none exists yet when the
// connection is created. The hello goes straight to s->mc because this session is not current yet
// and SendWords would drop it.
bool GcAuthCmdOnKeyAgreed(void* param, uint32_t code) {
    if (code)
        return false;
    auto* s = static_cast<Session*>(param);
    // The hello's user and computer names are not sent: empty.
    struct {
        uint32_t id;
        char16_t user[32];
        char16_t computer[32];
    } hello{AUTH_CLI_HELLO_NAMES, {}, {}};
    MsgConnSend(s->mc, sizeof(hello), &hello);
    uint8_t guid[16];
    GcAuthCmdGetClientGuid(guid);
    const uintptr_t build[] = {AUTH_CLI_HELLO_BUILD, ProductGetBuildId(), P(guid)};
    MsgConnSendWords(s->mc, build, 3);
    // Zero counts as not set. A language chosen before there was a session was just stored by
    // GcApiSetLanguage and reaches the server here.
    if (S().language) {
        const uintptr_t language[] = {AUTH_CLI_LANGUAGE, S().language};
        MsgConnSendWords(s->mc, language, 2);
    }
    MsgConnFlushIfPending(s->mc);
    MsgConnSetNagle(s->mc, false);
    MsgConnSetQueue(s->mc, GcApiGetMsgQueue());
    return true;
}

// Computes the checksum of the stored file on the first call and returns the cached value
// afterwards. If there is no file or it cannot be locked, the cached value stands, which is zero
// after registration.
uint32_t HeldMotdCrc() {
    AuthState& a = S();
    if (!a.motdFile)
        return a.motdCrc;
    uint32_t bytes = 0;
    if (const void* data = FileLock(a.motdFile, &bytes)) {
        a.motdCrc = static_cast<uint32_t>(CrcCompute(0, data, bytes));
        FileUnlock(a.motdFile, data);
    }
    // The read handle is given up here, before any transfer that leads EndMotd to open the same
    // file id for writing.
    HandleClose(a.motdFile);
    a.motdFile = nullptr;
    return a.motdCrc;
}

// ---- Server messages ----------------------------------------------------------------------

Gc::GcTrans* WaitingOfKind(uint32_t transId, uint32_t kindId) {
    // The kind check is what makes the callers' static_cast to a concrete transaction type valid;
    // a missing transaction and one of another kind both give null.
    Gc::GcTrans* t = Gc::GcTransFindWaiting(transId);
    return t && t->KindId() == kindId ? t : nullptr;
}

// The account's feature words (at most 50): an account without features sends an empty
// array, and then nothing is copied (an empty vector's data() may be null).
std::vector<uint32_t> ReadFeatures(CReader* r) {
    uint32_t bytes;
    const uint8_t* data = r->Var(200, &bytes);
    // Division drops a partial word: 200 bytes give 50 features, 10 bytes give 2.
    std::vector<uint32_t> features(bytes / 4);
    if (!features.empty())
        memcpy(features.data(), data, features.size() * 4);
    return features;
}

// For messages that need no action. Every receiver in the table returns true, even when its
// transaction is gone, so a late answer is not treated as bad data.
bool RecvAccepted(const void*, void*) {
    return true;
}

// The first such message, when no session is current, turns the connection into the usable
// session: keep-alives start, the server learns which message of the day is held, and connecting
// ends. A later one refreshes just the nonce and the account's session value.
bool RecvSession(const void* record, void* param) {
    auto* s = static_cast<Session*>(param);
    CReader r(record);
    s->serverNonce = r.Word();
    const uint32_t value = r.Word();
    if (!S().current) {
        S().current = s;
        SendKeepAlive(s);
        const uintptr_t crc[] = {AUTH_CLI_MOTD_CRC, HeldMotdCrc()};
        MsgConnSendWords(s->mc, crc, 2);
        ClearConnecting(s);
    }
    GcAcct().sessionValue = static_cast<int32_t>(value);
    GcAcct().sessionState = 0;
    GcApiPostEvent(GC_EVENT_SESSION_VALUE, &value, sizeof(value));
    return true;
}

bool RecvBetaInvites(const void*, void*) {
    LogMsg(LOG_TYPE_DEBUG, u"%S", "Gc::RecvAuthSrv_BetaInviteCount");
    LogMsg(LOG_TYPE_DEBUG, u"%S", "Gc::IGcApiAuth_RecvBetaInviteCount");
    return true;
}

bool RecvComplete(const void* record, void*) {
    CReader r(record);
    // Read in its own statement because the order in which call arguments are evaluated is not
    // fixed; two reads inside one call could swap id and result.
    const uint32_t transId = r.Word();
    GcTransComplete(transId, r.Word());
    return true;
}

bool RecvText(const void* record, void*) {
    CReader r(record);
    if (Gc::GcTrans* t = Gc::GcTransFindWaiting(r.Word()))
        t->OnRecvText(r.String(2048));
    return true;
}

// Accepted while a sign-in waits, one message for one character. The entry is found by name, so a
// repeated name overwrites its entry instead of adding another.
bool RecvCharacter(const void* record, void*) {
    CReader r(record);
    if (!WaitingOfKind(r.Word(), GC_KIND_SIGN_IN))
        return true;
    const uint8_t* id = r.Bytes(16);
    const uint32_t value = r.Word();
    const char16_t* name = r.String(GC_CHAR_NAME_CHARS);
    uint32_t bytes;
    const uint8_t* summary = r.Var(64, &bytes);
    GcCharacterEntry* e = GcApiCharacterFindOrAdd(name, true);
    e->state = 0;
    e->summaryBytes = bytes;
    memcpy(e->id, id, 16);
    // Cleared first because the entry may be reused: a 30-byte summary written over a 40-byte one
    // would otherwise leave 10 old bytes behind it.
    memset(e->summary, 0, sizeof(e->summary));
    memcpy(e->summary, summary, bytes);
    e->value = value;
    return true;
}

bool RecvServer(const void* record, void*) {
    CReader r(record);
    const uint32_t transId = r.Word();
    Gc::GcTrans* t = Gc::GcTransFindWaiting(transId);
    if (!t)
        return true;
    const uint32_t value = r.Word();
    NetAddress server;
    memcpy(&server, r.Bytes(sizeof(server)), sizeof(server));
    // The address is handed over before the completion below, so the transaction has its result
    // when it ends.
    t->OnRecvServer(&server, value);
    GcTransComplete(transId, r.Word());
    return true;
}

// Reads past the transaction id without using it and looks the request up by kind. It marks the
// transaction answered directly instead of calling GcTransComplete.
bool RecvGameServer(const void* record, void*) {
    CReader r(record);
    r.Word();
    auto* t = static_cast<Gc::GcTransRequestGame*>(Gc::GcTransFindKind(GC_KIND_REQUEST_GAME));
    if (!t)
        return true;
    t->m_rec.value1 = r.Word();
    t->m_rec.value2 = r.Word();
    memcpy(&t->m_rec.server, r.Bytes(sizeof(NetAddress)), sizeof(NetAddress));
    t->m_rec.value4 = r.Word();
    t->m_state = Gc::GC_TRANS_ANSWERED;
    return true;
}

// The waiting transaction serves as a gate here: its id must still be known for the event to be
// posted, but the transaction itself is neither changed nor completed.
bool RecvFriendState(const void* record, void*) {
    CReader r(record);
    if (!Gc::GcTransFindWaiting(r.Word()))
        return true;
    GcFriendUpdateRecord rec{};
    rec.state = r.Word();
    memcpy(rec.friendId, r.Bytes(16), 16);
    StrCopy(rec.friendName, r.String(GC_CHAR_NAME_CHARS), GC_CHAR_NAME_CHARS);
    GcApiPostEvent(GC_EVENT_FRIEND_UPDATE, &rec, sizeof(rec));
    return true;
}

bool RecvMessage44(const void* record, void*) {
    CReader r(record);
    GcMessage44Record rec{};
    rec.value = r.Word();
    memcpy(rec.id, r.Bytes(16), 16);
    StrCopy(rec.name1, r.String(GC_CHAR_NAME_CHARS), GC_CHAR_NAME_CHARS);
    StrCopy(rec.name2, r.String(GC_CHAR_NAME_CHARS), GC_CHAR_NAME_CHARS);
    GcApiPostEvent(GC_EVENT_MESSAGE_44, &rec, sizeof(rec));
    return true;
}

bool RecvMessage45(const void* record, void*) {
    CReader r(record);
    const uint32_t value = r.Word();
    const char16_t* name = r.String(GC_CHAR_NAME_CHARS);
    const char16_t* text = r.String(256);
    // Counts the terminator. A text of 5 characters gives 6, so the event holds 4 bytes of value,
    // the fixed name slot and 12 bytes of text.
    const uint32_t chars = StrLen(text) + 1;
    std::vector<uint8_t> data(4 + GC_CHAR_NAME_CHARS * 2 + chars * 2, 0);
    memcpy(data.data(), &value, 4);
    StrCopy(reinterpret_cast<char16_t*>(data.data() + 4), name, GC_CHAR_NAME_CHARS);
    memcpy(data.data() + 4 + GC_CHAR_NAME_CHARS * 2, text, chars * 2);
    GcApiPostEvent(GC_EVENT_MESSAGE_45, data.data(), static_cast<uint32_t>(data.size()));
    return true;
}

bool RecvMessage46(const void* record, void*) {
    CReader r(record);
    GcMessage46Record rec{};
    rec.a = r.Word();
    rec.b = r.Word();
    StrCopy(rec.text1, r.String(256), 256);
    StrCopy(rec.text2, r.String(256), 256);
    GcApiPostEvent(GC_EVENT_MESSAGE_46, &rec, sizeof(rec));
    return true;
}

// Reads one friend and adds it to the list; the id is passed back for RecvFriendAdded, which
// announces it. All fields but the last are read into locals first, so that they leave the record
// in order.
void AddFriend(CReader* r, uint8_t id[16]) {
    const uint32_t value = r->Word();
    const uint32_t date = r->Word();
    memcpy(id, r->Bytes(16), 16);
    const char16_t* name1 = r->String(GC_CHAR_NAME_CHARS);
    const char16_t* name2 = r->String(GC_CHAR_NAME_CHARS);
    GcApiFriendAdd(id, value, date, name1, name2, r->String(256));
}

bool RecvFriend(const void* record, void*) {
    CReader r(record);
    uint8_t id[16];
    AddFriend(&r, id);
    return true;
}

bool RecvFriendAdded(const void* record, void*) {
    CReader r(record);
    uint8_t id[16];
    AddFriend(&r, id);
    GcApiPostEvent(GC_EVENT_FRIEND_ADDED, id, 16);
    return true;
}

// A nonzero value is passed on as a message 46 event with empty texts. With zero, the number of
// friends is posted, and an empty list posts nothing.
bool RecvFriendsDone(const void* record, void*) {
    CReader r(record);
    const uint32_t value = r.Word();
    if (value) {
        GcMessage46Record rec{};
        rec.a = value;
        GcApiPostEvent(GC_EVENT_MESSAGE_46, &rec, sizeof(rec));
    } else if (!GcAcct().friends.empty()) {
        const auto count = static_cast<uint32_t>(GcAcct().friends.size());
        GcApiPostEvent(GC_EVENT_FRIEND_COUNT, &count, sizeof(count));
    }
    return true;
}

bool RecvSignIn(const void* record, void* param) {
    // Set before the lookup, so the session counts as logged in even if the transaction that asked
    // is no longer waiting.
    static_cast<Session*>(param)->flags |= FLAG_LOGGED_IN;
    CReader r(record);
    Gc::GcTrans* t = Gc::GcTransFindWaiting(r.Word());
    if (!t || (t->KindId() != GC_KIND_SIGN_IN && t->KindId() != GC_KIND_PLAY_CHARACTER))
        return true;
    const uint32_t region = r.Word();
    const uint32_t valueA = r.Word();
    const uint64_t rights1 = r.Qword();
    const uint64_t rights2 = r.Qword();
    const uint8_t* key = r.Bytes(16);
    const uint8_t* characterId = r.Bytes(16);
    // Playing a character needs just the character id from this message; the fields behind it are
    // left unread.
    if (t->KindId() == GC_KIND_PLAY_CHARACTER) {
        memcpy(static_cast<Gc::GcTransPlayCharacter*>(t)->m_rec.characterId, characterId, 16);
        return true;
    }
    auto* signIn = static_cast<Gc::GcTransSignIn*>(t);
    GcSignInRecord& rec = signIn->m_rec;
    rec.region = region;
    rec.loginValueA = valueA;
    rec.rights1 = rights1;
    rec.rights2 = rights2;
    memcpy(rec.accountKey, key, 16);
    memcpy(rec.characterId, characterId, 16);
    // These reads follow the record's layout: the feature slot lies between the account type and
    // the last two values, so ReadFeatures must run in this place.
    rec.accountType = r.Word();
    signIn->m_features = ReadFeatures(&r);
    rec.loginValueB = r.Word();
    rec.loginValueC = r.Word();
    return true;
}

bool RecvEmailStatus(const void* record, void*) {
    CReader r(record);
    auto* t = static_cast<Gc::GcTransSignIn*>(WaitingOfKind(r.Word(), GC_KIND_SIGN_IN));
    if (!t)
        return true;
    const uint32_t status = r.Word();
    t->m_rec.emailStatus = status;
    GcAcct().emailStatus = status;
    GcApiPostEvent(GC_EVENT_EMAIL_STATUS, &status, sizeof(status));
    return true;
}

bool RecvAuthData(const void* record, void*) {
    CReader r(record);
    if (!WaitingOfKind(r.Word(), GC_KIND_SIGN_IN))
        return true;
    uint32_t bytes;
    const uint8_t* data = r.Var(GC_AUTH_DATA_MAX_BYTES, &bytes);
    // Replaces what an earlier sign-in left, and empty data clears it.
    GcAcct().authData.assign(data, data + bytes);
    GcAcct().authDataState = 0;
    return true;
}

// The end of a message-of-the-day transfer: the file is replaced or deleted only when the
// whole transfer checks out.
void EndMotd(Session* s) {
    const std::vector<uint8_t>& buffer = s->file;
    // The transfer starts with the unpacked size and the checksum, 4 bytes each, and the packed
    // data follows. A transfer of 108 bytes thus carries 100 packed bytes; one under 8 bytes has
    // no complete header.
    if (!s->fileTooLarge && buffer.size() >= 8) {
        uint32_t outputBytes, crc;
        memcpy(&outputBytes, buffer.data(), 4);
        memcpy(&crc, buffer.data() + 4, 4);
        // The size comes from the server, so it is bounded before a buffer of that size is
        // allocated.
        if (outputBytes <= GC_MOTD_MAX_BYTES) {
            std::vector<uint8_t> output(outputBytes);
            // Packed data never outgrows what it unpacks to; a transfer whose packed part
            // does is refused like a bad CRC.
            const auto compressedBytes = static_cast<uint32_t>(buffer.size() - 8);
            // An unpacked size of zero passes only with no packed data. The decompressor is then
            // skipped, and the branch below deletes the stored file.
            const bool ok = compressedBytes <= outputBytes &&
                            (!outputBytes || CmpDecompress(output.data(), outputBytes, buffer.data() + 8,
                                                           compressedBytes, nullptr, 0));
            if (ok && static_cast<uint32_t>(CrcCompute(0, output.data(), outputBytes)) == crc) {
                if (outputBytes) {
                    uint32_t error = 0;
                    if (HFile file = FileOpenById(GC_MOTD_FILE_ID, FILE_OPEN_WRITE, &error)) {
                        FileWrite(file, output.data(), outputBytes);
                        HandleClose(file);
                    }
                } else {
                    FileDeleteId(nullptr, GC_MOTD_FILE_ID);
                }
                S().motdCrc = crc;
            }
        }
    }
    // Reached by refused transfers too, so a listener learns that the transfer ended. The event
    // carries no data and does not tell whether the file changed.
    GcAcct().motdState = 0;
    GcApiPostEvent(GC_EVENT_MOTD_DONE, nullptr, 0);
    s->file.clear();
    // The session lives on after the transfer, so the buffer's memory is given back rather than
    // just emptied.
    s->file.shrink_to_fit();
    s->fileTooLarge = false;
}

// Collects the chunks of one transfer in the Session; an empty chunk is the end mark that makes
// EndMotd check and store them.
bool RecvMotdChunk(const void* record, void* param) {
    auto* s = static_cast<Session*>(param);
    CReader r(record);
    uint32_t bytes;
    const uint8_t* data = r.Var(4096, &bytes);
    if (!bytes) {
        EndMotd(s);
        return true;
    }
    // Tested before the bytes are added. With 10 bytes left to the limit, a chunk of 10 still fits
    // and one of 11 discards the transfer; all further chunks are then swallowed until the end
    // mark.
    if (s->fileTooLarge || s->file.size() + bytes > GC_MOTD_MAX_TRANSFER_BYTES) {
        s->fileTooLarge = true;
        s->file.clear();
        return true;
    }
    s->file.insert(s->file.end(), data, data + bytes);
    return true;
}

bool RecvRights(const void* record, void*) {
    LogMsg(LOG_TYPE_DEBUG, u"%S", "Gc::RecvAuthSrv_AccountRightsUpdated");
    CReader r(record);
    r.Word();
    const uint64_t rights1 = r.Qword();
    const uint64_t rights2 = r.Qword();
    const std::vector<uint32_t> features = ReadFeatures(&r);
    GcApiSetRights(rights1, rights2, static_cast<uint32_t>(features.size()), features.data());
    return true;
}

bool RecvDistrictCounts(const void* record, void*) {
    CReader r(record);
    r.Word();
    auto* t = static_cast<Gc::GcTransDistrictCounts*>(Gc::GcTransFindKind(GC_KIND_DISTRICT_COUNTS));
    if (!t)
        return true;
    const uint32_t pairs = r.Word();
    for (uint32_t i = 0; i < pairs; ++i) {
        const uint32_t index = r.Word();
        const uint32_t count = r.Word();
        // Indexes from 11 up have no slot but still count in the total: the pairs (2, 30) and (15,
        // 5) store 30 in slot 2 and add 35 to the total.
        if (index < 11)
            t->m_rec.counts[index] = count;
        t->m_rec.total += count;
    }
    t->m_state = Gc::GC_TRANS_ANSWERED;
    return true;
}

bool RecvCompleteValues(const void* record, void*) {
    CReader r(record);
    const uint32_t transId = r.Word();
    Gc::GcTrans* t = Gc::GcTransFindWaiting(transId);
    if (!t)
        return true;
    const uint32_t x = r.Word();
    const uint32_t y = r.Word();
    // The two values are kept for a sign-in alone, but a waiting transaction of any kind is
    // completed below. Storing comes first so that the record is full when the transaction ends.
    if (t->KindId() == GC_KIND_SIGN_IN) {
        static_cast<Gc::GcTransSignIn*>(t)->m_rec.valueX = x;
        static_cast<Gc::GcTransSignIn*>(t)->m_rec.valueY = y;
    }
    GcTransComplete(transId, r.Word());
    return true;
}

// Records the status in the checkout transaction without ending it.
bool RecvShopStatus(const void* record, void*) {
    CReader r(record);
    const uint32_t transId = r.Word();
    const uint32_t status = r.Word();
    LogMsg(LOG_TYPE_DEBUG, u"%S", "Gc::RecvAuthSrv_ShopStatusResponse");
    LogMsg(LOG_TYPE_DEBUG, u"%S trans %u statusNum %u", "Gc::IGcApiAuth_RecvShopStatus", transId, status);
    if (auto* t = static_cast<Gc::GcTransShopCheckout*>(WaitingOfKind(transId, GC_KIND_SHOP_CHECKOUT)))
        t->m_rec.status = status;
    return true;
}

bool RecvShopCatalog(const void* record, void*) {
    CReader r(record);
    const uint32_t transId = r.Word();
    const uint32_t discount = r.Word();
    const uint32_t currency = r.Word();
    LogMsg(LOG_TYPE_DEBUG, u"%S", "Gc::RecvAuthSrv_ShopCatalogGenResponse");
    LogMsg(LOG_TYPE_DEBUG, u"%S transId %u currency = %u; discount flag = %u", "Gc::IGcApiAuth_RecvShopGenCatalog",
           transId, currency, discount);
    // Fills in the catalog's general values and marks the request answered. The items come in
    // messages of their own, which RecvShopItem appends to the same record.
    if (auto* t = static_cast<Gc::GcTransShopCatalog*>(WaitingOfKind(transId, GC_KIND_SHOP_CATALOG))) {
        t->m_rec.currency = currency;
        t->m_rec.discountFlag = discount;
        t->m_state = Gc::GC_TRANS_ANSWERED;
    }
    return true;
}

// Shared by the two player messages, which differ just in the event they post. The record's second
// word goes to rec.b.
bool RecvPlayer(const void* record, uint32_t eventId) {
    CReader r(record);
    GcPlayerRecord rec{};
    rec.a = r.Word();
    const uint32_t b = r.Word();
    rec.c = r.Word();
    rec.d = r.Word();
    rec.b = b;
    StrCopy(rec.name, r.String(GC_CHAR_NAME_CHARS), GC_CHAR_NAME_CHARS);
    GcApiPostEvent(eventId, &rec, sizeof(rec));
    return true;
}

bool RecvPlayer40(const void* record, void*) {
    return RecvPlayer(record, GC_EVENT_PLAYER_40);
}

bool RecvPlayer41(const void* record, void*) {
    return RecvPlayer(record, GC_EVENT_PLAYER_41);
}

bool RecvShopItem(const void* record, void*) {
    CReader r(record);
    auto* t = static_cast<Gc::GcTransShopCatalog*>(WaitingOfKind(r.Word(), GC_KIND_SHOP_CATALOG));
    if (!t)
        return true;
    GcShopCatalogRecord& rec = t->m_rec;
    // A full catalog ends the request with an error instead of dropping items quietly; the check
    // also keeps the index below within the arrays.
    if (rec.itemCount >= GC_SHOP_MAX_ITEMS) {
        t->m_state = Gc::GC_TRANS_ANSWERED;
        t->m_error = GC_ERROR_TOO_MANY_ITEMS;
        return true;
    }
    const uint32_t i = rec.itemCount++;
    rec.itemIds[i] = r.Word();
    // Spreads three 16-byte values over twelve rows of words with one column for each item: word 2
    // of value 1 goes to row 4 * 1 + 2 = 6, column i.
    for (uint32_t j = 0; j < 3; ++j) {
        const uint8_t* value = r.Bytes(16);
        for (uint32_t k = 0; k < 4; ++k)
            memcpy(&rec.values[4 * j + k][i], value + 4 * k, 4);
    }
    StrCopy(rec.names[i], r.String(16), 16);
    return true;
}

bool RecvShopBits(const void* record, void*) {
    CReader r(record);
    if (auto* t = static_cast<Gc::GcTransShopPromotionBits*>(WaitingOfKind(r.Word(), GC_KIND_SHOP_PROMOTION_BITS)))
        t->m_rec[1] = r.Word();
    return true;
}

struct Receiver {
    uint32_t id;
    MsgHandler handler;
};
// Entries are matched to GcAuthDefs::SERVER by position, so a new message has to be inserted at
// the same index in both tables.
constexpr Receiver RECEIVERS[] = {
    {AUTH_SRV_KEEP_ALIVE, RecvAccepted},
    {AUTH_SRV_SESSION, RecvSession},
    {AUTH_SRV_BETA_INVITES, RecvBetaInvites},
    {AUTH_SRV_COMPLETE, RecvComplete},
    {AUTH_SRV_TEXT, RecvText},
    {AUTH_SRV_CHARACTER, RecvCharacter},
    {AUTH_SRV_SERVER, RecvServer},
    {AUTH_SRV_GAME_SERVER, RecvGameServer},
    {AUTH_SRV_FRIEND_STATE, RecvFriendState},
    {AUTH_SRV_MESSAGE_44, RecvMessage44},
    {AUTH_SRV_MESSAGE_45, RecvMessage45},
    {AUTH_SRV_MESSAGE_46, RecvMessage46},
    {AUTH_SRV_FRIEND, RecvFriend},
    {AUTH_SRV_SIGN_IN, RecvSignIn},
    {AUTH_SRV_FRIEND_ADDED, RecvFriendAdded},
    {AUTH_SRV_FRIENDS_DONE, RecvFriendsDone},
    {AUTH_SRV_EMAIL_STATUS, RecvEmailStatus},
    {AUTH_SRV_AUTH_DATA, RecvAuthData},
    {AUTH_SRV_MOTD_CHUNK, RecvMotdChunk},
    {AUTH_SRV_RIGHTS, RecvRights},
    {AUTH_SRV_DISTRICT_COUNTS, RecvDistrictCounts},
    {AUTH_SRV_COMPLETE_VALUES, RecvCompleteValues},
    {AUTH_SRV_SHOP_STATUS, RecvShopStatus},
    {AUTH_SRV_SHOP_CATALOG, RecvShopCatalog},
    {AUTH_SRV_PLAYER_40, RecvPlayer40},
    {AUTH_SRV_PLAYER_41, RecvPlayer41},
    {AUTH_SRV_SHOP_ITEM, RecvShopItem},
    {AUTH_SRV_SHOP_BITS, RecvShopBits},
};
// Catches a missing or extra entry at compile time; whether the order agrees is asserted in
// GcAuthCmdRegister.
static_assert(sizeof(RECEIVERS) / sizeof(RECEIVERS[0]) == GcAuthDefs::SERVER_COUNT);

// ---- Archive records -----------------------------------------------------------------------

bool ReadStream(uint8_t stream, void* out, uint32_t bytes) {
    uint32_t error = 0;
    HFile file = FileOpenArchiveId(nullptr, GC_AUTH_FILE_ID, stream, FILE_OPEN_READ, &error);
    if (!file)
        return false;
    uint32_t size = 0;
    const void* data = FileLock(file, &size);
    // All or nothing: a stream whose size differs from the expected record counts as absent, and
    // out is left untouched. The callers can therefore read fixed offsets.
    const bool ok = data && size == bytes;
    if (ok)
        memcpy(out, data, bytes);
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    return ok;
}

bool WriteStream(uint8_t stream, const void* data, uint32_t bytes) {
    uint32_t error = 0;
    HFile file = FileOpenArchiveId(nullptr, GC_AUTH_FILE_ID, stream, FILE_OPEN_WRITE, &error);
    if (!file)
        return false;
    FileWrite(file, data, bytes);
    HandleClose(file);
    return true;
}

}  // namespace

// ---- Registration and the protocol handler -------------------------------------------------

void GcAuthCmdRegister() {
    // Static storage keeps the table valid after this function returns.
    static MsgRecvDef s_recv[GcAuthDefs::SERVER_COUNT];
    for (uint32_t i = 0; i < GcAuthDefs::SERVER_COUNT; ++i) {
        ASSERT(GcAuthDefs::SERVER[i].cmds[0] == RECEIVERS[i].id);
        s_recv[i] = {GcAuthDefs::SERVER[i].cmds, GcAuthDefs::SERVER[i].count, RECEIVERS[i].handler};
    }
    MsgChannelRegister(GC_AUTH_CHANNEL, 0, GcAuthDefs::CLIENT, GcAuthDefs::CLIENT_COUNT, s_recv,
                       GcAuthDefs::SERVER_COUNT);
    uint32_t error = 0;
    // Opening is all that happens here. The contents are read by HeldMotdCrc when the first
    // session message arrives.
    S().motdFile = FileOpenById(GC_MOTD_FILE_ID, FILE_OPEN_READ, &error);
}

// Resets the cached values so that a new registration starts afresh. Sessions are not touched;
// they end through their socket events.
void GcAuthCmdUnregister() {
    MsgChannelUnregister(GC_AUTH_CHANNEL, 0);
    AuthState& a = S();
    HandleCloseSafe(a.motdFile);
    a.motdFile = nullptr;
    a.motdCrc = 0;
    a.language = 0;
    a.server = NetAddress{};
    a.serverValid = false;
    a.guidState = 0;
    memset(a.guid, 0, sizeof(a.guid));
}

// Drives a Session through its socket's events. The Session pointer is kept in *state between
// calls and is null before a successful connect and after the close. Returns 1 when a connection
// or its data was accepted, otherwise 0.
int GcAuthCmdOnSocket(uint32_t code, NtSockConn* socket, uint32_t bytes, const void* data, uintptr_t* state) {
    AuthState& a = S();
    auto* s = reinterpret_cast<Session*>(*state);
    switch (code) {
        case GC_SOCKET_CONNECT_FAILED: {
            // Storing an all-zero address replaces the remembered server, so the next load does
            // not offer the one that just failed.
            const NetAddress none{};
            GcAuthCmdSaveServerAddress(&none);
            return 0;
        }
        case GC_SOCKET_CONNECTED: {
            // Refuses a further connection while a session is current, and connect data that is
            // not exactly one GcConnectRecord.
            if (a.current || bytes != sizeof(GcConnectRecord))
                return 0;
            GcConnectRecord connect;
            memcpy(&connect, data, sizeof(connect));
            uint32_t keyBytes = 0;
            const uint8_t* keyBlock = MsgGetKeyBlock(&keyBytes);
            MsgConnection* mc = MsgConnCreate(socket, GC_AUTH_CHANNEL, GcAuthCmdOnKeyAgreed, keyBytes, keyBlock,
                                              sizeof(connect.seed), connect.seed);
            // Wiped right after its use and before the check below, so the seed does not stay on
            // the stack when creation fails either.
            SecretWipe(connect.seed, sizeof(connect.seed));
            if (!mc)
                return 0;
            s = new Session;
            s->key = connect.connId;
            s->socket = socket;
            s->mc = mc;
            s->flags = FLAG_CONNECTING;
            ++a.connecting;
            a.sessions.push_back(s);
            *state = reinterpret_cast<uintptr_t>(s);
            // The address is remembered now that a connection to it has been made.
            GcAuthCmdSaveServerAddress(&connect.address);
            return 1;
        }
        case GC_SOCKET_DISCONNECTED:
            // The Session outlives this event: it stops being current, but its memory and message
            // connection stay until GC_SOCKET_CLOSED.
            if (s)
                Lose(s, true);
            return 0;
        case GC_SOCKET_CLOSED:
            if (s) {
                // Silent, since a loss worth telling was announced on disconnect. It has to
                // precede the delete, as it reads the flags and uses the key to cancel the timer.
                Lose(s, false);
                MsgConnDestroy(s->mc, false, 0);
                // The search needs no check for failure, because each Session was put in the list
                // when *state was set.
                a.sessions.erase(std::find(a.sessions.begin(), a.sessions.end(), s));
                delete s;
                *state = 0;
            }
            return 0;
        case GC_SOCKET_DATA:
            if (!s)
                return 0;
            // The last argument reaches the handlers as their param, which is why they can cast it
            // to Session.
            if (MsgConnReceive(s->mc, data, bytes, s))
                return 1;
            LogMsg(LOG_TYPE_ERROR, u"Authentication session %u ended: bad data from the server", s->key);
            Lose(s, true);
            return 0;
        default:
            FATAL_SWITCH(code);
    }
}

// Ends the login without closing anything: the Session stays allocated until its socket reports
// the close.
void GcAuthCmdDropSession() {
    if (Session* s = S().current)
        Lose(s, true);
}

// Tells whether messages can be sent: 0 with the session's key if one is current, -1 while a
// connection is still being set up, otherwise the connection's error. In the last two cases the
// key is set to 0.
int GcAuthCmdQueryServerError(uint32_t* sessionKey) {
    if (Session* s = S().current) {
        *sessionKey = s->key;
        return 0;
    }
    *sessionKey = 0;
    if (S().connecting)
        return -1;
    const int error = GcConnGetError();
    // Zero is the answer for a usable session, so an error of zero here would make callers believe
    // that one exists.
    ASSERTMSG(error, "error");
    if (error != -1)
        LogMsg(LOG_TYPE_DEBUG, u"%S returned %u", "Gc::GcAuthCmdQueryServerError", error);
    return error;
}

bool GcAuthCmdIsLoggedIn() {
    return S().current && (S().current->flags & FLAG_LOGGED_IN);
}

// Returns the address of the last successful save, or else the archived one. A missing, wrongly
// sized or outdated record gives an all-zero address. The archive is read again on each call until
// a save succeeds.
NetAddress GcAuthCmdLoadServerAddress() {
    AuthState& a = S();
    if (!a.serverValid) {
        // Layout: 24 bytes of address, then the 4-byte time of writing.
        uint8_t record[28];
        a.server = NetAddress{};
        if (ReadStream(GC_AUTH_STREAM_SERVER, record, sizeof(record))) {
            uint32_t written;
            memcpy(&written, record + 24, 4);
            // The record's age: written at second 1000 and read at 1500, it is 500 seconds old.
            // From GC_AUTH_SERVER_KEEP_SECONDS on, the zero address stays.
            if (TimeGetSeconds() - written < GC_AUTH_SERVER_KEEP_SECONDS)
                memcpy(&a.server, record, sizeof(a.server));
        }
    }
    return a.server;
}

void GcAuthCmdSaveServerAddress(const NetAddress* address) {
    AuthState& a = S();
    // Saves an archive write for an address already saved in this registration; the time in the
    // record then stays that of the earlier write.
    if (a.serverValid && memcmp(&a.server, address, sizeof(*address)) == 0)
        return;
    uint8_t record[28];
    memcpy(record, address, 24);
    const uint32_t now = TimeGetSeconds();
    memcpy(record + 24, &now, 4);
    // The cache changes after this succeeds, so a failed attempt is repeated when the same address
    // is saved again.
    if (!WriteStream(GC_AUTH_STREAM_SERVER, record, sizeof(record)))
        return;
    a.server = *address;
    a.serverValid = true;
}

// Finds the GUID on the first call and serves the cached copy afterwards, until
// GcAuthCmdUnregister resets the state. The record holds the GUID, a generation count and a hash
// of the computer name.
void GcAuthCmdGetClientGuid(uint8_t guid[16]) {
    AuthState& a = S();
    if (!a.guidState) {
        char16_t name[NAME_HASH_CHARS] = {};
        OsGetComputerName(NAME_HASH_CHARS, name);
        const uint32_t nameHash = StrHashI(name, NAME_HASH_CHARS);
        uint8_t record[24];
        uint32_t generation = 0;
        bool have = false;
        if (ReadStream(GC_AUTH_STREAM_GUID, record, sizeof(record))) {
            uint32_t storedHash;
            memcpy(&generation, record + 16, 4);
            memcpy(&storedHash, record + 20, 4);
            // A record whose computer name hash differs is replaced by a new GUID with the next
            // generation, 2 becoming 3 for example. Once the count reaches the limit the GUID is
            // kept whatever the name, which stops endless renewal.
            have = storedHash == nameHash || generation >= GC_AUTH_GUID_KEEP_GENERATION;
        }
        if (have) {
            memcpy(a.guid, record, 16);
            a.guidState = 1;
        } else if (OsCreateGuid(a.guid)) {
            memcpy(record, a.guid, 16);
            // Without a readable record the generation is still 0, so the first GUID is stored as
            // generation 1.
            const uint32_t next = generation + 1;
            memcpy(record + 16, &next, 4);
            memcpy(record + 20, &nameHash, 4);
            WriteStream(GC_AUTH_STREAM_GUID, record, sizeof(record));
            a.guidState = 1;
        } else {
            memset(a.guid, 0, 16);
            // The failure is remembered too: later calls return the zero GUID without trying
            // again.
            a.guidState = 2;
        }
    }
    memcpy(guid, a.guid, 16);
}

// Returns the cached value without reading the file, so it is zero until HeldMotdCrc or EndMotd
// has set it.
uint32_t GcAuthCmdGetMotdCrc() {
    return S().motdCrc;
}

// ---- Send wrappers ---------------------------------------------------------------------------

void GcAuthCmdSendPortalLogin(uint32_t transId, const uint8_t portalUserId[16], const uint8_t token[16],
                              const char16_t* characterName, const char16_t* provider) {
    SendWords({AUTH_CLI_PORTAL_LOGIN, transId, P(portalUserId), P(token), P(characterName), P(provider)});
}

// The proof of a credential digest for the current session.
static void Proof(const uint8_t digest[20], uint32_t* nonce, uint8_t proof[20]) {
    *nonce = 0;
    RandomPoolGetBytes(4, nonce);
    // The digest is combined with a fresh client nonce and the server's nonce, so a proof fits one
    // session and the digest itself is not what is sent. Without a session the server nonce counts
    // as 0, and SendWords then drops the message anyway.
    AcctChallengeDigest(*nonce, Current() ? Current()->serverNonce : 0, digest, proof);
}

void GcAuthCmdSendAccountChangeName(uint32_t transId, const uint8_t currentDigest[20], const uint8_t newDigest[20],
                                    const char16_t* newName) {
    LogMsg(LOG_TYPE_DEBUG, u"%S", "Gc::GcAuthCmdSendAccountChangeName");
    uint32_t nonce;
    // Holds the proof while SendWords uses its address. The nonce is sent beside it, as the server
    // needs it to repeat the calculation.
    CSecretBuf proof(20);
    Proof(currentDigest, &nonce, proof.Data());
    SendWords({AUTH_CLI_CHANGE_ACCOUNT_NAME, transId, nonce, P(proof.Data()), P(newDigest), P(newName)});
}

void GcAuthCmdSendAccountResendEmail(uint32_t transId) {
    LogMsg(LOG_TYPE_DEBUG, u"%S", "Gc::GcAuthCmdSendAccountResendEmail");
    SendWords({AUTH_CLI_RESEND_EMAIL, transId});
}

void GcAuthCmdSendAccountResetPass(uint32_t transId, const char16_t* accountName) {
    LogMsg(LOG_TYPE_DEBUG, u"%S", "Gc::GcAuthCmdSendAccountResetPass");
    SendWords({AUTH_CLI_RESET_PASSWORD, transId, P(accountName)});
}

void GcAuthCmdSendAccountChangePass(uint32_t transId, const uint8_t oldDigest[20], const uint8_t newDigest[20]) {
    LogMsg(LOG_TYPE_DEBUG, u"%S", "Gc::GcAuthCmdSendAccountChangePass");
    uint32_t nonce;
    CSecretBuf proof(20);
    Proof(oldDigest, &nonce, proof.Data());
    SendWords({AUTH_CLI_CHANGE_PASSWORD, transId, nonce, P(proof.Data()), P(newDigest)});
}

void GcAuthCmdSendAuthData(uint32_t transId, uint32_t bytes, const void* data) {
    // Announces the total first; the chunks that follow carry the same transaction id.
    SendWords({AUTH_CLI_AUTH_DATA_START, transId, bytes});
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t sent = 0;
    // Runs at least once: 1300 bytes go out as 512, 512 and 276, and zero bytes still send one
    // empty chunk.
    do {
        const uint32_t n = std::min(bytes - sent, AUTH_DATA_CHUNK_BYTES);
        SendWords({AUTH_CLI_AUTH_DATA_CHUNK, transId, n, P(p + sent)});
        sent += n;
    } while (sent < bytes);
}

void GcAuthCmdSendCharacterDelete(uint32_t transId, const char16_t* name) {
    SendWords({AUTH_CLI_DELETE_CHARACTER, transId, P(name)});
}

void GcAuthCmdSendCharacterCreate(uint32_t transId, const char16_t* name, uint32_t summaryBytes,
                                  const void* summary) {
    SendWords({AUTH_CLI_CREATE_CHARACTER, transId, P(name), summaryBytes, P(summary)});
}

void GcAuthCmdSendCharacterPlay(uint32_t transId, const char16_t* name) {
    SendWords({AUTH_CLI_PLAY_CHARACTER, transId, P(name)});
}

void GcAuthCmdSendCharacterRename(uint32_t transId, const char16_t* oldName, const char16_t* newName) {
    LogMsg(LOG_TYPE_DEBUG, u"%S", "Gc::GcAuthCmdSendCharacterRename");
    SendWords({AUTH_CLI_RENAME_CHARACTER, transId, P(oldName), P(newName)});
}

void GcAuthCmdSendCharacterPaidRename(uint32_t transId, const char16_t* oldName, const char16_t* newName) {
    LogMsg(LOG_TYPE_DEBUG, u"%S", "Gc::GcAuthCmdSendCharacterPaidRename");
    SendWords({AUTH_CLI_RENAME_CHARACTER_PAID, transId, P(oldName), P(newName)});
}

void GcAuthCmdSendDistrictCounts(uint32_t transId, uint32_t value1, uint32_t value2, uint32_t value3) {
    // The message wants the third value before the second, unlike the parameter list.
    SendWords({AUTH_CLI_DISTRICT_COUNTS, transId, value1, value3, value2});
}

void GcAuthCmdSendGameRequest(uint32_t transId, int32_t gameType, uint32_t value1, uint32_t value2, int32_t region,
                              const uint8_t value16[16], uint32_t value3) {
    const auto type = static_cast<uint32_t>(gameType);
    const auto where = static_cast<uint32_t>(region);
    // The low five bits select the form, so 2, 34 and 66 send the 16-byte value and other types
    // send value3. The sign test is needed because a negative type such as -30 also has 2 in those
    // bits.
    if (gameType >= 0 && (gameType & 31) == 2)
        SendWords({AUTH_CLI_GAME_REQUEST, transId, type, value1, value2, where, P(value16)});
    else
        SendWords({AUTH_CLI_GAME_REQUEST_DEFAULT, transId, type, value1, value2, where, value3});
}

void GcAuthCmdSendFriendUpdate(uint32_t transId, const uint8_t friendId[16], uint32_t state) {
    char16_t text[40];
    Guid guid;
    // The text form of the id is for the log; the message carries the raw bytes.
    memcpy(&guid, friendId, sizeof(guid));
    GuidToString(guid, 40, text);
    LogMsg(LOG_TYPE_DEBUG, u"GcAuthCmdSendFriendUpdate trans %u; user you; friend %s; new state %u", transId, text,
           state);
    SendWords({AUTH_CLI_FRIEND_UPDATE_BY_ID, transId, state, P(friendId)});
}

void GcAuthCmdSendFriendUpdateByName(uint32_t transId, uint32_t state, const char16_t* characterName,
                                     const char16_t* friendName) {
    SendWords({AUTH_CLI_FRIEND_UPDATE_BY_NAME, transId, state, P(characterName), P(friendName)});
}

void GcAuthCmdSendFriendLookup(uint32_t transId, const uint8_t friendId[16], const char16_t* name) {
    SendWords({AUTH_CLI_FRIEND_LOOKUP, transId, P(friendId), P(name)});
}

void GcAuthCmdSendSignOut(uint32_t value) {
    Session* s = Current();
    if (!s) {
        uint32_t key;
        // Called for the error it logs; key and result are not used.
        GcAuthCmdQueryServerError(&key);
        return;
    }
    // The session stays current after signing out, but with the flag clear its later loss is not
    // announced.
    s->flags &= ~FLAG_LOGGED_IN;
    SendWords({AUTH_CLI_SIGN_OUT, value});
}

void GcAuthCmdSendShopInit(uint32_t transId) {
    SendWords({AUTH_CLI_SHOP_INIT, transId});
}

void GcAuthCmdSendShopCatalog(uint32_t transId) {
    SendWords({AUTH_CLI_SHOP_CATALOG, transId});
}

void GcAuthCmdSendShopCheckout(uint32_t transId, uint32_t itemCount, const uint32_t* itemIds,
                               const uint32_t* quantities, uint32_t value) {
    LogMsg(LOG_TYPE_DEBUG, u"%S transId %u", "Gc::GcAuthCmdSendShopCheckout", transId);
    uint64_t userId = 0;
    // Reads the leading decimal digits and stops at the first other character: 123x gives 1, 12,
    // then 123. A text without a leading digit gives 0.
    for (const char16_t* p = GcPlatformGetUserIdText(); *p >= u'0' && *p <= u'9'; ++p)
        userId = userId * 10 + static_cast<uint64_t>(*p - u'0');
    // The 64-bit id goes by address because it may not fit in one word. The item count appears
    // twice, once before each array.
    SendWords({AUTH_CLI_SHOP_CHECKOUT, transId, P(&userId), value, itemCount, P(itemIds), itemCount,
               P(quantities)});
}

void GcAuthCmdSendShopEnd(uint32_t transId) {
    LogMsg(LOG_TYPE_DEBUG, u"%S", "Gc::GcAuthCmdSendShopEnd");
    SendWords({AUTH_CLI_SHOP_END, transId});
}

void GcAuthCmdSendShopPromotionBits(uint32_t transId) {
    SendWords({AUTH_CLI_SHOP_PROMOTION_BITS, transId});
}

// ---- Messages outside transactions -----------------------------------------------------------

void GcApiSetLanguage(uint32_t language) {
    // Accepts 0 to 10 and ignores a repeated choice. The value is stored even without a session,
    // and GcAuthCmdOnKeyAgreed sends it with the next hello.
    if (language > 10 || language == S().language)
        return;
    S().language = language;
    SendWords({AUTH_CLI_LANGUAGE, language});
}

void GcApiSendFriendStatus(uint32_t status) {
    uint32_t key;
    // Any nonzero answer means that no session is current, so the message is dropped; the query
    // also logs a connection error.
    if (GcAuthCmdQueryServerError(&key))
        return;
    SendWords({AUTH_CLI_FRIEND_STATUS, status});
}

void GcApiSendChatText(const char16_t* text) {
    uint32_t key;
    if (GcAuthCmdQueryServerError(&key))
        return;
    char16_t slot[256];
    StrCopy(slot, text, 256);  // the field's length
    SendWords({AUTH_CLI_CHAT_TEXT, P(slot)});
}

void GcApiSendLoginOption(uint8_t value) {
    uint32_t key;
    if (GcAuthCmdQueryServerError(&key))
        return;
    SendWords({AUTH_CLI_LOGIN_OPTION, value});
}
