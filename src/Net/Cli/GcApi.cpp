/*
 * Queues client requests to the auth and game servers, runs them one at a time in order of
 * creation, and reports their outcomes as events. A creator allocates a request, which enters the
 * queue at once, fills its record and calls GcTransPump. The pump steps the head through connect,
 * send and answer; OnPostEvent then puts the error in the record, updates the cached account and
 * posts the event, after which the request is deleted. Channels hand in answers through
 * GcTransComplete. The queue, the id counter, the event context and the send queue sit in one
 * shared state, which GcApiInitialize sets up and GcApiShutdown clears.
 */
#include "Net/Cli/GcApi.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "Base/Crypt/AcctDigest.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/EvtApi.h"
#include "Net/Cli/GcAuthCmd.h"
#include "Net/Cli/GcConn.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcPlatform.h"
#include "Net/Cli/GcPortalWeb.h"
#include "Net/Cli/GcSrv.h"
#include "Net/Cli/GcTrans.h"
#include "Net/Msg/MsgConn.h"
#include "Param/Param.h"

namespace {

// Starting delay of the send queue in milliseconds; GcApiSetFlushDelay can replace it later.
constexpr uint32_t FLUSH_DELAY_MS = 16;

// State shared by the functions below. The pending deque owns its requests: the front one is in
// progress and the others wait behind it.
struct ApiState {
    std::deque<Gc::GcTrans*> pending;
    uint32_t idCounter = 0;
    EvtContext* context = nullptr;
    MsgQueue* queue = nullptr;
    // Set while GcTransPump runs, so that a creator called from inside a step only queues its
    // request.
    bool pumping = false;
    // This flag and openAl record which libraries GcApiInitialize loaded, so GcApiShutdown unloads
    // just those.
    bool gles = false;
    bool openAl = false;
};

ApiState& A() {
    static ApiState s;
    return s;
}

// Ids start at 1 and skip 0 on wrap-around: after 0xFFFFFFFF comes 1 again. No request therefore
// carries id 0.
uint32_t NextTransId() {
    ApiState& a = A();
    a.idCounter = a.idCounter == 0xFFFFFFFFu ? 1 : a.idCounter + 1;
    return a.idCounter;
}

// Gives the request its id and appends it to the queue, which owns it from here on. Its fields are
// still unfilled at this point, so the creator must set them before it calls GcTransPump.
void GcTransInit(Gc::GcTrans* t, uint32_t kind, uint32_t protocol) {
    t->m_kind = kind;
    t->m_protocol = protocol;
    t->m_transId = NextTransId();
    A().pending.push_back(t);
}

// For kinds that need no constructor arguments. The returned pointer is good for filling in fields
// up to the GcTransPump call; the pump may finish and delete the request before it returns.
template <class T>
T* Create(uint32_t kind, uint32_t protocol = GC_PROTOCOL_AUTH) {
    T* t = new T;
    GcTransInit(t, kind, protocol);
    return t;
}

// Asks the channel of the request's protocol how its link stands: -1 means no result yet, 0 means
// connected, and other values are taken as the error. The game channel has no session key, so key
// is 0 there and the comparison with m_connKey in GcTransStep holds for game requests.
int QueryServer(const Gc::GcTrans* t, uint32_t* key) {
    switch (t->m_protocol) {
        case GC_PROTOCOL_AUTH: return GcAuthCmdQueryServerError(key);
        case GC_PROTOCOL_GAME: *key = 0; return GcGameCmdQueryServerError();
        default: FATAL_SWITCH(protocol);
    }
}

// Ends a request. The kind flag is read after OnPostEvent because some kinds, such as
// GcTransRequestGame, set it only there. The login state event therefore follows the request's own
// event. The destructor takes the request off the queue.
void Finish(Gc::GcTrans* t) {
    t->OnPostEvent();
    if (t->m_error == 14 || (t->m_kind & GC_KIND_FLAG_POST_LOGIN_STATE))
        GcApiPostLoginState();
    delete t;
}

// Moves one request as far as it can go without waiting. A plain return leaves it at the head of
// the queue, to be resumed by a later pump. For example, a new request on a link that is already
// up goes from NEW through CONNECTING to SENT in one call, then returns on the next pass to wait
// for its answer.
void GcTransStep(Gc::GcTrans* t) {
    for (;;) {
        // Checked before the state, so a request cancelled while still NEW is finished without
        // connecting or sending anything.
        if (t->m_error || t->m_state == Gc::GC_TRANS_ANSWERED) {
            Finish(t);
            return;
        }
        const uint32_t oldState = t->m_state;
        uint32_t key = 0;
        switch (t->m_state) {
            case Gc::GC_TRANS_NEW:
                // False means the connection can't be started yet. The state stays NEW, and
                // OnConnect is called again on the next pump.
                if (!t->OnConnect())
                    return;
                t->m_state = Gc::GC_TRANS_CONNECTING;
                break;
            case Gc::GC_TRANS_CONNECTING: {
                const int result = QueryServer(t, &key);
                if (result == -1)
                    return;
                if (result) {
                    t->m_error = static_cast<uint32_t>(result);
                } else {
                    // Remembers the session the request goes out on, so the SENT state can tell
                    // when that session has been replaced.
                    t->m_connKey = key;
                    t->OnSendTrans();
                    t->m_state = Gc::GC_TRANS_SENT;
                }
                break;
            }
            // An answer can only come over the session that carried the request. If the link is
            // gone (-1) or now has another key, the request ends with an error instead of waiting
            // for good.
            case Gc::GC_TRANS_SENT: {
                const int result = QueryServer(t, &key);
                if (result == -1)
                    t->m_error = GC_ERROR_SESSION_CHANGED;
                else if (result)
                    t->m_error = static_cast<uint32_t>(result);
                else if (key == t->m_connKey)
                    return;  // waits for the answer
                else
                    t->m_error = GC_ERROR_SESSION_CHANGED;
                break;
            }
            default:
                FATAL_SWITCH(m_state);
        }
        // Each pass that gets here must have set an error or changed the state; otherwise the loop
        // would spin forever on the same step.
        ASSERTMSG(t->m_error || t->m_state != oldState, "m_error || (m_state != oldState)");
    }
}

// Copies a name into a buffer of the given number of characters, not bytes. A null source becomes
// an empty name.
void CopyName(char16_t* dst, const char16_t* src, uint32_t chars) {
    StrCopy(dst, src ? src : u"", chars);
}

// Requests wait in the flush queue for at most its delay: each update sends what is due.
void GcApiOnUpdate(const EvtMsgHdr*, const void*) {
    if (A().queue && MsgQueueGetTimeout(A().queue) <= 0)
        MsgQueueFlush(A().queue);
}

void Post(uint32_t msgId, const void* data, uint32_t bytes) {
    GcApiPostEvent(msgId, data, bytes);
}

// ---- Kinds ---------------------------------------------------------------------------

class GcTransChangeAccountName : public Gc::GcTrans {
public:
    void OnSendTrans() override {
        // When both names are equal, an empty new name is sent in place of the repeated one. Both
        // digests go out either way.
        const bool same = StrCmp(m_rec.currentName, m_rec.newName, GC_ACCOUNT_NAME_CHARS) == 0;
        GcAuthCmdSendAccountChangeName(m_transId, m_digests.Data(), m_digests.Data() + 20,
                                       same ? u"" : m_rec.newName);
    }
    void OnPostEvent() override {
        // The cached name changes only on success, and before the event is posted, so a handler
        // that reads the account sees the new one.
        m_rec.result = m_error;
        if (!m_error && m_applyAtOnce)
            StrCopy(GcAcct().accountName, m_rec.newName, GC_ACCOUNT_NAME_CHARS);
        Post(GC_EVENT_ACCOUNT_NAME_CHANGED, &m_rec, sizeof(m_rec));
    }
    // This record is the payload of the event. The fixed size of 260 is 4 bytes of result plus two
    // names of 64 two-byte characters, 4 + 128 + 128.
    struct {
        uint32_t result;
        char16_t currentName[GC_ACCOUNT_NAME_CHARS];
        char16_t newName[GC_ACCOUNT_NAME_CHARS];
    } m_rec{};
    static_assert(sizeof(m_rec) == 260);
    // Two digests of 20 bytes each, the second at offset 20. The account name is an input to the
    // digest, so a new name needs a new digest even though the password stays the same.
    CSecretBuf m_digests{40};  // with the current name, with the new name
    // Set by GcApiChangeAccountName from the e-mail status at the time of the request, not at the
    // time of the answer.
    bool m_applyAtOnce = false;
};

// Requests whose record is the result alone.
class GcTransResultOnly : public Gc::GcTrans {
public:
    // The name is kept as a pointer, so it must outlive the request; the creators pass string
    // literals. A null name turns logging off, and logAlways also logs a result of 0.
    GcTransResultOnly(uint32_t eventId, void (*send)(uint32_t), const char* name, bool logAlways)
        : m_eventId(eventId), m_send(send), m_name(name), m_logAlways(logAlways) {}
    void OnSendTrans() override { m_send(m_transId); }
    void OnPostEvent() override {
        if (m_name && (m_logAlways || m_error))
            LogMsg(LOG_TYPE_DEBUG, u"%S error = %u", m_name, m_error);
        const uint32_t result = m_error;
        Post(m_eventId, &result, sizeof(result));
    }
    uint32_t m_eventId;
    void (*m_send)(uint32_t);
    const char* m_name;
    bool m_logAlways;
};

// Event payload for the two password requests: 4 bytes of result and a name of 64 two-byte
// characters, 132 bytes in all. The digests are kept outside it and so don't reach the event.
struct NameRecord {
    uint32_t result;
    char16_t name[GC_ACCOUNT_NAME_CHARS];
};
static_assert(sizeof(NameRecord) == 132);

class GcTransResetPassword : public Gc::GcTrans {
public:
    void OnSendTrans() override { GcAuthCmdSendAccountResetPass(m_transId, m_rec.name); }
    void OnPostEvent() override {
        m_rec.result = m_error;
        Post(GC_EVENT_PASSWORD_RESET, &m_rec, sizeof(m_rec));
    }
    NameRecord m_rec{};
};

class GcTransChangePassword : public Gc::GcTrans {
public:
    void OnSendTrans() override {
        GcAuthCmdSendAccountChangePass(m_transId, m_digests.Data(), m_digests.Data() + 20);
    }
    void OnPostEvent() override {
        m_rec.result = m_error;
        Post(GC_EVENT_PASSWORD_CHANGED, &m_rec, sizeof(m_rec));
    }
    NameRecord m_rec{};
    CSecretBuf m_digests{40};  // old password, new password
};

class GcTransSetAuthData : public Gc::GcTrans {
public:
    void OnSendTrans() override {
        // The cached copy is replaced when the data is sent, not when it is queued, so with
        // several queued requests it matches the one sent last.
        GcAcct().authData = m_data;
        GcAuthCmdSendAuthData(m_transId, static_cast<uint32_t>(m_data.size()), m_data.data());
    }
    void OnPostEvent() override {
        const uint32_t result = m_error;
        // A state of 0 marks the cached data as accepted, which lets GcApiSetAuthData skip an
        // identical upload. After an error the state is not 0, and the same data can be sent
        // again.
        GcAcct().authDataState = static_cast<int>(m_error);
        Post(GC_EVENT_AUTH_DATA_SET, &result, sizeof(result));
    }
    std::vector<uint8_t> m_data;
};

class GcTransDeleteCharacter : public Gc::GcTrans {
public:
    void OnSendTrans() override {
        GcAuthCmdSendCharacterDelete(m_transId, m_rec.name);
        // Deleting the character that is currently selected also clears the selection. The flag is
        // set at sending, so the login state event follows even if the server refuses the
        // deletion.
        if (StrCmp(m_rec.name, GcAcct().characterName, GC_CHAR_NAME_CHARS) == 0) {
            GcAcctClearCharacter();
            m_kind |= GC_KIND_FLAG_POST_LOGIN_STATE;
        }
    }
    void OnPostEvent() override {
        m_rec.result = m_error;
        if (!m_error)
            GcApiCharacterFindOrAdd(m_rec.name, true)->state = 3600;
        Post(GC_EVENT_CHARACTER_DELETED, &m_rec, sizeof(m_rec));
    }
    GcDeleteCharacterRecord m_rec{};
};

class GcTransConnectGame : public Gc::GcTrans {
public:
    // While an earlier game connection is still being set up this returns false, which holds the
    // request in NEW at the head of the queue.
    bool OnConnect() override {
        if (GcGameCmdIsConnecting())
            return false;
        uint8_t block[GC_GAME_CONNECT_BYTES];
        GcGameCmdMakeConnectBlock(m_rec.gameType, m_rec.mapId, m_rec.transferKey, m_rec.guildLogin, m_rec.extra,
                                  block);
        // Latency figures from the previous game link are dropped before the new connection
        // starts.
        GcApiClearLatency();
        GcGameCmdConnect(m_transId, &m_rec.server, GC_GAME_CONNECT_BYTES, block);
        return true;
    }
    // Nothing to send: the connect block built in OnConnect already carried the request's values
    // and its id. The request still moves to SENT and waits there for its answer.
    void OnSendTrans() override {}
    void OnPostEvent() override {
        m_rec.result = m_error;
        Post(GC_EVENT_GAME_CONNECT, &m_rec, sizeof(m_rec));
    }
    GcConnectGameRecord m_rec{};
};

class GcTransCreateCharacter : public Gc::GcTrans {
public:
    void OnSendTrans() override {
        GcAuthCmdSendCharacterCreate(m_transId, m_rec.name, m_rec.summaryBytes, m_rec.summary);
    }
    void OnPostEvent() override {
        m_rec.result = m_error;
        // The character joins the cached list only once the server has accepted it. The whole
        // summary array is copied, and since m_rec starts zeroed, the bytes past summaryBytes are
        // zero.
        if (!m_error) {
            GcCharacterEntry* e = GcApiCharacterFindOrAdd(m_rec.name, true);
            memcpy(e->id, m_id, 16);
            e->summaryBytes = m_rec.summaryBytes;
            memcpy(e->summary, m_rec.summary, sizeof(e->summary));
        }
        Post(GC_EVENT_CHARACTER_CREATED, &m_rec, sizeof(m_rec));
    }
    GcCreateCharacterRecord m_rec{};
    // Kept beside the record because it is meant for the cached list and is not sent with the
    // create message.
    uint8_t m_id[16] = {};
};

class GcTransRename : public Gc::GcTrans {
public:
    explicit GcTransRename(bool paid) : m_paid(paid) {}
    void OnSendTrans() override {
        if (m_paid)
            GcAuthCmdSendCharacterPaidRename(m_transId, m_rec.oldName, m_rec.newName);
        else
            GcAuthCmdSendCharacterRename(m_transId, m_rec.oldName, m_rec.newName);
    }
    void OnPostEvent() override {
        m_rec.result = m_error;
        if (!m_error) {
            // A character that isn't in the cached list is not added here; the rename then only
            // shows in the event.
            if (GcCharacterEntry* e = GcApiCharacterFindOrAdd(m_rec.oldName, false)) {
                StrCopy(e->name, m_rec.newName, GC_CHAR_NAME_CHARS);
                e->value = 0;
            }
        }
        Post(m_paid ? GC_EVENT_CHARACTER_PAID_RENAME : GC_EVENT_CHARACTER_RENAMED, &m_rec, sizeof(m_rec));
    }
    GcRenameRecord m_rec{};
    bool m_paid;
};

class GcTransFriendUpdate : public Gc::GcTrans {
public:
    void OnSendTrans() override {
        // By id, only the id and state are sent; the friend's name stays in the record for the
        // event. By name, both names are sent.
        if (m_byId)
            GcAuthCmdSendFriendUpdate(m_transId, m_rec.friendId, m_rec.state);
        else
            GcAuthCmdSendFriendUpdateByName(m_transId, m_rec.state, m_rec.characterName, m_rec.friendName);
    }
    // An empty text keeps the name given by the caller, so the event still names the friend.
    void OnRecvText(const char16_t* text) override {
        if (text[0])
            StrCopy(m_rec.friendName, text, GC_CHAR_NAME_CHARS);
    }
    void OnPostEvent() override {
        m_rec.result = m_error;
        Post(GC_EVENT_FRIEND_UPDATE, &m_rec, sizeof(m_rec));
    }
    GcFriendUpdateRecord m_rec{};
    bool m_byId = false;
};

class GcTransFriendLookup : public Gc::GcTrans {
public:
    void OnSendTrans() override { GcAuthCmdSendFriendLookup(m_transId, m_rec.friendId, m_rec.name); }
    // Here the received text replaces the caller's name even when it is empty.
    void OnRecvText(const char16_t* text) override { StrCopy(m_rec.name, text, GC_CHAR_NAME_CHARS); }
    void OnPostEvent() override {
        m_rec.result = m_error;
        Post(GC_EVENT_FRIEND_LOOKUP, &m_rec, sizeof(m_rec));
    }
    GcFriendLookupRecord m_rec{};
};

}  // namespace

// ---- Kinds the channels fill ---------------------------------------------------------

namespace Gc {

// Deleting a request is what takes it off the queue. Finish and the loop in GcApiShutdown both
// depend on this: without it the queue would keep a dangling pointer and never get shorter.
GcTrans::~GcTrans() {
    auto& pending = A().pending;
    auto it = std::find(pending.begin(), pending.end(), this);
    if (it != pending.end())
        pending.erase(it);
}

// Default for kinds that don't override it. It starts the lookup from the stored server address
// and reports success at once; whether the link came up is found out later through QueryServer.
bool GcTrans::OnConnect() {
    const NetAddress cached = GcAuthCmdLoadServerAddress();
    GcConnLookupAuth(1, &cached);
    return true;
}

// Finds the request an answer belongs to. Only SENT requests qualify, so a second answer to the
// same id, or one for a request not sent yet, finds nothing.
GcTrans* GcTransFindWaiting(uint32_t transId) {
    for (GcTrans* t : A().pending) {
        if (t->m_transId == transId && t->m_state == GC_TRANS_SENT)
            return t;
    }
    return nullptr;
}

// Returns the oldest queued request of the kind, whatever its state, or null if there is none.
GcTrans* GcTransFindKind(uint32_t kindId) {
    for (GcTrans* t : A().pending) {
        if (t->KindId() == kindId)
            return t;
    }
    return nullptr;
}

// Unlike the default, this passes 0 to the lookup and drops the current session if the lookup
// returns true.
bool GcTransSignIn::OnConnect() {
    const NetAddress cached = GcAuthCmdLoadServerAddress();
    if (GcConnLookupAuth(0, &cached))
        GcAuthCmdDropSession();
    return true;
}

void GcTransSignIn::OnSendTrans() {
    GcAuthCmdSendPortalLogin(m_transId, m_portalUserId.Data(), m_token.Data(), m_rec.characterName,
                             m_rec.provider);
    // Account data from an earlier sign-in is reset as soon as the new login is sent. The flag
    // makes the login state event follow on success and on failure alike.
    GcApiResetAccount();
    m_kind |= GC_KIND_FLAG_POST_LOGIN_STATE;
}

void GcTransSignIn::OnPostEvent() {
    m_rec.result = m_error;
    // A cancelled sign-in also closes the auth connection. In each case the account is updated
    // before the event is posted, so handlers see the new state.
    if (m_error == GC_ERROR_CANCELLED)
        GcConnCloseProtocol(GC_PROTOCOL_AUTH);
    if (!m_error)
        GcAcctSignIn(this);
    else
        GcAcctSignInFailed();
    Post(GC_EVENT_SIGN_IN, &m_rec, sizeof(m_rec));
}

void GcTransDistrictCounts::OnSendTrans() {
    GcAuthCmdSendDistrictCounts(m_transId, m_rec.request[0], m_rec.request[1], m_rec.request[2]);
}

void GcTransDistrictCounts::OnPostEvent() {
    m_rec.result = m_error;
    Post(GC_EVENT_DISTRICT_COUNTS, &m_rec, sizeof(m_rec));
}

void GcTransRequestGame::OnSendTrans() {
    GcAuthCmdSendGameRequest(m_transId, m_rec.gameType, m_rec.value1, m_rec.value2, m_rec.region, m_rec.value16,
                             m_rec.value3);
}

// The server's answer overwrites the requested region with the one it assigned; on success
// OnPostEvent stores that value in the account for later requests.
void GcTransRequestGame::OnRecvServer(const NetAddress* server, uint32_t value) {
    m_rec.server = *server;
    m_rec.region = static_cast<int32_t>(value);
}

void GcTransRequestGame::OnPostEvent() {
    m_rec.result = m_error;
    if (!m_error) {
        GcAcct().districtRegion = m_rec.region;
        m_kind |= GC_KIND_FLAG_POST_LOGIN_STATE;
    }
    Post(GC_EVENT_GAME_REQUEST, &m_rec, sizeof(m_rec));
}

void GcTransPlayCharacter::OnSendTrans() {
    GcAuthCmdSendCharacterPlay(m_transId, m_rec.name);
    // The selection is cleared when the message goes out, and the id is set again only on success.
    // A failed request therefore leaves no character selected.
    GcAcctClearCharacter();
    m_kind |= GC_KIND_FLAG_POST_LOGIN_STATE;
}

void GcTransPlayCharacter::OnRecvServer(const NetAddress* server, uint32_t value) {
    m_rec.server = *server;
    m_rec.value = value;
}

void GcTransPlayCharacter::OnPostEvent() {
    m_rec.result = m_error;
    if (!m_error)
        memcpy(GcAcct().characterId, m_rec.characterId, 16);
    Post(GC_EVENT_CHARACTER_PLAY, &m_rec, sizeof(m_rec));
}

void GcTransShopCatalog::OnSendTrans() {
    GcAuthCmdSendShopCatalog(m_transId);
}

void GcTransShopCatalog::OnPostEvent() {
    m_rec.result = m_error;
    if (m_error)
        LogMsg(LOG_TYPE_DEBUG, u"%S error = %u", "Gc::GcTransShopCatalog::OnPostEvent", m_error);
    Post(GC_EVENT_SHOP_CATALOG, &m_rec, sizeof(m_rec));
}

void GcTransShopCheckout::OnSendTrans() {
    LogMsg(LOG_TYPE_DEBUG, u"%S transId = %u", "Gc::GcTransShopCheckout::OnSendTrans", m_transId);
    GcAuthCmdSendShopCheckout(m_transId, static_cast<uint32_t>(m_itemIds.size()), m_itemIds.data(),
                              m_quantities.data(), m_value);
}

void GcTransShopCheckout::OnPostEvent() {
    m_rec.result = m_error;
    LogMsg(LOG_TYPE_DEBUG, u"%S transId = %u error = %u", "Gc::GcTransShopCheckout::OnPostEvent", m_transId,
           m_error);
    Post(GC_EVENT_SHOP_CHECKOUT, &m_rec, sizeof(m_rec));
}

void GcTransShopPromotionBits::OnSendTrans() {
    GcAuthCmdSendShopPromotionBits(m_transId);
}

void GcTransShopPromotionBits::OnPostEvent() {
    // The record is a plain array whose first element holds the result.
    m_rec[0] = m_error;
    if (m_error)
        LogMsg(LOG_TYPE_DEBUG, u"%S error = %u", "Gc::GcTransShopPromotionBits::OnPostEvent", m_error);
    Post(GC_EVENT_SHOP_PROMOTION_BITS, m_rec, sizeof(m_rec));
}

}  // namespace Gc

MsgQueue* GcApiGetMsgQueue() {
    return A().queue;
}

// ---- The pump ---------------------------------------------------------------------------

void GcTransPump() {
    ApiState& a = A();
    // Steps can lead back here, for example when code they call creates a request. A nested run
    // would step the head a second time while it is still in use.
    if (a.pumping)
        return;  // the running pump moves on to whatever a step queued
    a.pumping = true;
    while (!a.pending.empty()) {
        Gc::GcTrans* head = a.pending.front();
        GcTransStep(head);
        // A head that is still in front after its step is waiting for the network, so the pump
        // stops. Requests behind it don't overtake it, even cancelled ones: their events are
        // posted once they reach the front.
        if (!a.pending.empty() && a.pending.front() == head)
            break;
    }
    a.pumping = false;
}

// Records an answer but doesn't step the queue; the request is finished by the next GcTransPump.
// Returns true only if a waiting request was found and the error is 0, so false covers both a
// failed request and an unknown id.
bool GcTransComplete(uint32_t transId, uint32_t error) {
    Gc::GcTrans* t = Gc::GcTransFindWaiting(transId);
    if (!t)
        return false;
    t->m_state = Gc::GC_TRANS_ANSWERED;
    t->m_error = error;
    return error == 0;
}

// The upper 16 bits of the mask are flags, and one shared flag is enough for a match; the lower 16
// bits must equal the kind id. Requests are only marked here, and GcTransPump must run afterwards
// to finish them.
void GcTransCancelMatching(uint32_t mask) {
    for (Gc::GcTrans* t : A().pending) {
        if ((t->m_kind & mask & 0xFFFF0000u) || t->KindId() == (mask & 0xFFFF))
            t->m_error = GC_ERROR_CANCELLED;
    }
    if (mask & GC_CANCEL_LEAVE_GAME)
        GcGameCmdDisconnect(0);
}

void NetGameClientCancel(uint32_t kindId) {
    LogMsg(LOG_TYPE_DEBUG, u"%S", "NetGameClientCancel");
    if (kindId == GC_KIND_SIGN_IN)
        GcPortalWebCancel();
    GcTransCancelMatching(kindId);
    GcTransPump();
}

// Events are dropped while there is no context, that is before GcApiInitialize and after
// GcApiShutdown. Target 0 is the value GcApiReadEvent looks for.
void GcApiPostEvent(uint32_t msgId, const void* data, uint32_t bytes) {
    if (A().context)
        EvtPost(A().context, 0, msgId, data, bytes);
}

void GcApiPostLoginState() {
    const uint32_t state = GcApiIsLoggedIn() ? 1 : 0;
    GcApiPostEvent(GC_EVENT_LOGIN_STATE, &state, sizeof(state));
}

void GcApiSetFlushDelay(uint32_t ms) {
    MsgQueueSetDelay(A().queue, ms);
    // With a shorter delay, queued messages may already be due, so they are flushed now instead of
    // at the next update.
    if (MsgQueueGetTimeout(A().queue) <= 0)
        MsgQueueFlush(A().queue);
}

void GcApiLogout() {
    // With every bit set, the mask matches any request that carries a flag, and it also
    // disconnects the game. The pump then finishes the cancelled requests and posts their events
    // before the sign-out is sent, unless a pump is already running further up the stack.
    GcTransCancelMatching(0xFFFFFFFFu);
    GcTransPump();
    GcAuthCmdSendSignOut(0);
    GcApiResetAccount();
    GcApiPostLoginState();
    GcAccount& acct = GcAcct();
    acct.characters.clear();
    acct.rights1 = acct.rights2 = acct.effectiveRights1 = acct.effectiveRights2 = 0;
}

void GcApiPoll() {}

// Splits a raw event into message id, record and size. The header is three 32-bit words: target,
// message id and byte count. Returns false for null data or a target other than 0. The record
// pointer points into data and is valid only as long as data is.
bool GcApiReadEvent(const void* data, uint32_t* msgId, const uint8_t** record, uint32_t* bytes) {
    uint32_t head[3];
    if (!data)
        return false;
    memcpy(head, data, sizeof(head));
    if (head[0] != 0)
        return false;
    *msgId = head[1];
    *record = static_cast<const uint8_t*>(data) + sizeof(head);
    *bytes = head[2];
    return true;
}

// Overwrites secret fields of an event in place with zeros; other events stay as they are.
void GcApiRedactEvent(uint32_t id, void* data, uint32_t bytes) {
    // Event 36 records: {target, msgId, bytes} and the data.
    constexpr uint32_t HEAD = 12;
    constexpr uint32_t SEED_AT = offsetof(GcConnectRecord, seed);
    constexpr uint32_t PASSWORD_AT = 4 + 64 * 2;  // code, user name
    constexpr uint32_t PASSWORD_BYTES = 101 * 2;
    // The size checks keep the writes inside the buffer. For saved credentials the password starts
    // at 12 + 132 = 144 and takes 202 bytes, so the event must have at least 346.
    if (id != EVENT_MESSAGE || bytes < HEAD)
        return;
    auto* p = static_cast<uint8_t*>(data);
    uint32_t msgId;
    memcpy(&msgId, p + 4, 4);
    if (msgId == GC_EVENT_CONNECTED && bytes >= HEAD + sizeof(GcConnectRecord))
        memset(p + HEAD + SEED_AT, 0, sizeof(GcConnectRecord::seed));
    else if (msgId == GC_EVENT_SAVED_CREDENTIALS && bytes >= HEAD + PASSWORD_AT + PASSWORD_BYTES)
        memset(p + HEAD + PASSWORD_AT, 0, PASSWORD_BYTES);
}

// ---- Start-up and shutdown --------------------------------------------------------------

bool GcApiInitialize(uint32_t serverPort) {
    ApiState& a = A();
    a.context = EventContextGetActive();
    // The context and the queue come first, so that the later steps can already post events and
    // use the send queue.
    a.queue = MsgQueueCreate(FLUSH_DELAY_MS);
    if (!GcWriteNotices())
        return false;
    if (!GcPortalWebInit(ParamGetString(PARAM_STRING_PORTAL)))
        return false;
    if (!GcPlatformInitialize())
        return false;
    if (ParamGetFlag(PARAM_FLAG_OPENGL)) {
        if (!GcLoadGlesLibraries())
            return false;
        a.gles = true;
    }
    if (!ParamGetFlag(PARAM_FLAG_MIXR)) {
        if (!GcLoadOpenAl())
            return false;
        a.openAl = true;
    }
    ParamSetFlag(PARAM_FLAG_FQDN, ParamGetFlag(PARAM_FLAG_NOFQDN) ? 0 : 1);
    GcAuthCmdRegister();
    GcGameCmdRegister();
    GcConnInitialize(serverPort);
    GcSrvRegister();
    EvtRegisterHandler(EVENT_UPDATE, GcApiOnUpdate, 0);
    // A server given by parameter is applied before the first lookup below. An empty string leaves
    // the choice as it is.
    if (const char16_t* authSrv = ParamGetString(PARAM_STRING_AUTHSRV); authSrv[0])
        GcApiSetAuthServer(authSrv);
    const NetAddress cached = GcAuthCmdLoadServerAddress();
    // Starts looking up the auth server at once, without waiting for the first request.
    GcConnLookupAuth(0, &cached);
    return true;
}

void GcApiShutdown() {
    ApiState& a = A();
    // Each delete removes the front entry through the destructor, so the loop ends. The requests
    // are dropped without posting their events.
    while (!a.pending.empty())
        delete a.pending.front();
    // Messages still held back by the delay are flushed while the connections are open. The queue
    // itself is destroyed only after the connections are gone.
    if (a.queue)
        MsgQueueFlush(a.queue);
    EvtUnregisterHandler(EVENT_UPDATE, GcApiOnUpdate);
    GcSrvCloseAll();
    GcConnCloseAll();
    GcSrvDestroyAll();
    GcConnDestroy();
    GcAuthCmdUnregister();
    GcGameCmdUnregister();
    GcWebClose();
    GcPortalWebFreeAccounts();
    GcPlatformShutdown();
    if (a.gles)
        GcUnloadGlesLibraries();
    if (a.openAl)
        GcUnloadOpenAl();
    a.gles = a.openAl = false;
    if (a.queue)
        MsgQueueDestroy(a.queue);
    a.queue = nullptr;
    a.context = nullptr;
    GcAcctReset();
}

// ---- Creators ------------------------------------------------------------------------

void GcApiLoginWithToken(const uint8_t portalUserId[16], const uint8_t token[16], const char16_t* provider,
                         const char16_t* loginName, const char16_t* characterName, bool noCharacterNamed) {
    auto* t = Create<Gc::GcTransSignIn>(GC_KIND_FLAG_AUTH | GC_KIND_SIGN_IN);
    memcpy(t->m_portalUserId.Data(), portalUserId, 16);
    memcpy(t->m_token.Data(), token, 16);
    CopyName(t->m_rec.provider, provider, 32);
    CopyName(t->m_rec.loginName, loginName, GC_ACCOUNT_NAME_CHARS);
    CopyName(t->m_rec.characterName, characterName, GC_CHAR_NAME_CHARS);
    t->m_noCharacterNamed = noCharacterNamed;
    // From here the request may already be deleted, so t must not be used after the pump. The same
    // holds for the other creators.
    GcTransPump();
}

void GcApiChangeAccountName(const char16_t* newName, const char16_t* password) {
    auto* t = Create<GcTransChangeAccountName>(GC_KIND_FLAG_AUTH | GC_KIND_CHANGE_ACCOUNT_NAME);
    CopyName(t->m_rec.currentName, GcAcct().accountName, GC_ACCOUNT_NAME_CHARS);
    CopyName(t->m_rec.newName, newName, GC_ACCOUNT_NAME_CHARS);
    // The digests are made from the names as stored in the record, the same copies that
    // OnSendTrans sends, so name and digest agree.
    AcctCredentialDigest(t->m_rec.currentName, password, t->m_digests.Data());
    AcctCredentialDigest(t->m_rec.newName, password, t->m_digests.Data() + 20);
    t->m_applyAtOnce = GcAcct().emailStatus == 2 || GcAcct().emailStatus == 3;
    GcTransPump();
}

void GcApiResendEmail() {
    auto* t = new GcTransResultOnly(GC_EVENT_EMAIL_RESENT, GcAuthCmdSendAccountResendEmail, nullptr, false);
    GcTransInit(t, GC_KIND_FLAG_AUTH | GC_KIND_RESEND_EMAIL, GC_PROTOCOL_AUTH);
    GcTransPump();
}

void GcApiResetPassword(const char16_t* accountName) {
    auto* t = Create<GcTransResetPassword>(GC_KIND_FLAG_AUTH | GC_KIND_RESET_PASSWORD);
    CopyName(t->m_rec.name, accountName, GC_ACCOUNT_NAME_CHARS);
    GcTransPump();
}

void GcApiChangePassword(const char16_t* oldPassword, const char16_t* newPassword) {
    auto* t = Create<GcTransChangePassword>(GC_KIND_FLAG_AUTH | GC_KIND_CHANGE_PASSWORD);
    CopyName(t->m_rec.name, GcAcct().accountName, GC_ACCOUNT_NAME_CHARS);
    AcctCredentialDigest(t->m_rec.name, oldPassword, t->m_digests.Data());
    AcctCredentialDigest(t->m_rec.name, newPassword, t->m_digests.Data() + 20);
    GcTransPump();
}

// Returns true if the data was queued or is already accepted by the server, and false if it was
// refused. In the already accepted case no request is made and no event follows.
bool GcApiSetAuthData(uint32_t bytes, const void* data) {
    GcAccount& acct = GcAcct();
    if (acct.authDataState == -1)
        return false;
    if (bytes > GC_AUTH_DATA_MAX_BYTES) {
        LogMsg(LOG_TYPE_ERROR, u"GcApiSetAuthData: %u bytes refused (at most %u)", bytes, GC_AUTH_DATA_MAX_BYTES);
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> copy(p, p + bytes);
    if (acct.authDataState == 0 && copy == acct.authData)
        return true;
    // Created only after the checks, since a request enters the queue the moment it is created.
    auto* t = Create<GcTransSetAuthData>(GC_KIND_FLAG_AUTH | GC_KIND_SET_AUTH_DATA);
    t->m_data = std::move(copy);
    GcTransPump();
    return true;
}

void GcApiDeleteCharacter(const char16_t* name) {
    auto* t = Create<GcTransDeleteCharacter>(GC_KIND_FLAG_AUTH | GC_KIND_DELETE_CHARACTER);
    CopyName(t->m_rec.name, name, GC_CHAR_NAME_CHARS);
    GcTransPump();
}

void GcApiRequestDistrictCounts(uint32_t value1, uint32_t value2, uint32_t value3) {
    auto* t = Create<Gc::GcTransDistrictCounts>(GC_KIND_FLAG_AUTH | GC_KIND_FLAG_GAME_JOIN | GC_KIND_DISTRICT_COUNTS);
    t->m_rec.request[0] = value1;
    t->m_rec.request[1] = value2;
    t->m_rec.request[2] = value3;
    GcTransPump();
}

void GcApiRequestGame(int32_t gameType, uint32_t value1, uint32_t value2, int32_t region, const char16_t* name,
                      const uint8_t characterId[16], const uint8_t value16[16], uint32_t value3) {
    GcAccount& acct = GcAcct();
    // The selected character is stored in the account before the answer arrives;
    // GcApiRequestGameDefault later reads the id from there.
    CopyName(acct.characterName, name, GC_CHAR_NAME_CHARS);
    memcpy(acct.characterId, characterId, 16);
    auto* t = Create<Gc::GcTransRequestGame>(GC_KIND_FLAG_AUTH | GC_KIND_FLAG_GAME_JOIN | GC_KIND_REQUEST_GAME);
    t->m_rec.gameType = gameType;
    t->m_rec.value1 = value1;
    t->m_rec.value2 = value2;
    // A region of -3 stands for the region of the last successful game request. If that one ended
    // in region 2, passing -3 sends 2.
    t->m_rec.region = region == -3 ? acct.districtRegion : region;
    t->m_rec.value3 = value3;
    memcpy(t->m_rec.characterId, characterId, 16);
    memcpy(t->m_rec.value16, value16, 16);
    GcTransPump();
}

void GcApiRequestGameDefault() {
    auto* t = Create<Gc::GcTransRequestGame>(GC_KIND_FLAG_AUTH | GC_KIND_FLAG_GAME_JOIN | GC_KIND_REQUEST_GAME);
    t->m_rec.gameType = 11;
    t->m_rec.region = GcAcct().districtRegion;
    memcpy(t->m_rec.characterId, GcAcct().characterId, 16);
    GcTransPump();
}

void GcApiConnectGame(uint32_t value1, uint32_t value2, const NetAddress* server, uint32_t value3,
                      uint32_t value4, uint32_t value5) {
    // The one request here that runs over the game protocol. It shares the game-join flag with the
    // district count and game requests, so a single mask bit can cancel all three kinds.
    auto* t = Create<GcTransConnectGame>(GC_KIND_FLAG_AUTH | GC_KIND_FLAG_GAME_JOIN | GC_KIND_CONNECT_GAME,
                                         GC_PROTOCOL_GAME);
    t->m_rec.gameType = value1;
    t->m_rec.mapId = value2;
    t->m_rec.server = *server;
    t->m_rec.transferKey = value3;
    t->m_rec.guildLogin = value4;
    t->m_rec.extra = value5;
    GcTransPump();
}

void GcApiPlayCharacter(const char16_t* name) {
    auto* t = Create<Gc::GcTransPlayCharacter>(GC_KIND_FLAG_AUTH | GC_KIND_PLAY_CHARACTER);
    CopyName(t->m_rec.name, name, GC_CHAR_NAME_CHARS);
    GcTransPump();
}

void GcApiCreateCharacter(const char16_t* name, const uint8_t id[16], uint32_t summaryBytes, const void* summary) {
    auto* t = Create<GcTransCreateCharacter>(GC_KIND_FLAG_AUTH | GC_KIND_CREATE_CHARACTER);
    CopyName(t->m_rec.name, name, GC_CHAR_NAME_CHARS);
    memcpy(t->m_id, id, 16);
    // A summary longer than the record's array is cut to fit, and the server, the cached list and
    // the event all get the shortened size.
    t->m_rec.summaryBytes = std::min<uint32_t>(summaryBytes, sizeof(t->m_rec.summary));
    memcpy(t->m_rec.summary, summary, t->m_rec.summaryBytes);
    GcTransPump();
}

// Built by hand because Create can't pass constructor arguments. Both variants share one kind id,
// so cancelling that kind hits paid and free renames alike.
static void Rename(const char16_t* oldName, const char16_t* newName, bool paid) {
    auto* t = new GcTransRename(paid);
    GcTransInit(t, GC_KIND_FLAG_AUTH | GC_KIND_RENAME_CHARACTER, GC_PROTOCOL_AUTH);
    CopyName(t->m_rec.oldName, oldName, GC_CHAR_NAME_CHARS);
    CopyName(t->m_rec.newName, newName, GC_CHAR_NAME_CHARS);
    GcTransPump();
}

void GcApiRenameCharacter(const char16_t* oldName, const char16_t* newName) {
    Rename(oldName, newName, false);
}

void GcApiRenameCharacterPaid(const char16_t* oldName, const char16_t* newName) {
    Rename(oldName, newName, true);
}

void GcApiUpdateFriendByName(const char16_t* characterName, const char16_t* friendName, uint32_t state) {
    auto* t = Create<GcTransFriendUpdate>(GC_KIND_FLAG_AUTH | GC_KIND_FRIEND_UPDATE);
    CopyName(t->m_rec.characterName, characterName, GC_CHAR_NAME_CHARS);
    CopyName(t->m_rec.friendName, friendName, GC_CHAR_NAME_CHARS);
    t->m_rec.state = state;
    GcTransPump();
}

void GcApiUpdateFriendById(const uint8_t friendId[16], const char16_t* friendName, uint32_t state) {
    auto* t = Create<GcTransFriendUpdate>(GC_KIND_FLAG_AUTH | GC_KIND_FRIEND_UPDATE);
    memcpy(t->m_rec.friendId, friendId, 16);
    CopyName(t->m_rec.friendName, friendName, GC_CHAR_NAME_CHARS);
    t->m_rec.state = state;
    // Selects the id form in OnSendTrans; without it the message would go out by name.
    t->m_byId = true;
    GcTransPump();
}

void GcApiFriendLookup(const uint8_t friendId[16], const char16_t* name) {
    auto* t = Create<GcTransFriendLookup>(GC_KIND_FLAG_AUTH | GC_KIND_FRIEND_LOOKUP);
    memcpy(t->m_rec.friendId, friendId, 16);
    CopyName(t->m_rec.name, name, GC_CHAR_NAME_CHARS);
    GcTransPump();
}

void GcApiShopInit() {
    auto* t = new GcTransResultOnly(GC_EVENT_SHOP_INIT, GcAuthCmdSendShopInit, "Gc::GcTransShopInit::OnPostEvent",
                                    false);
    GcTransInit(t, GC_KIND_FLAG_AUTH | GC_KIND_SHOP_INIT, GC_PROTOCOL_AUTH);
    GcTransPump();
}

void NetGameClientShopCatalog() {
    LogMsg(LOG_TYPE_DEBUG, u"%S", "NetGameClientShopCatalog");
    // This kind has no fields to fill, so the returned pointer is ignored; the queue owns the
    // request.
    Create<Gc::GcTransShopCatalog>(GC_KIND_FLAG_AUTH | GC_KIND_SHOP_CATALOG);
    GcTransPump();
}

void NetGameClientShopCheckout(uint32_t itemCount, const uint32_t* itemIds, const uint32_t* quantities,
                               uint32_t value) {
    LogMsg(LOG_TYPE_DEBUG, u"%S", "NetGameClientShopCheckout");
    auto* t = Create<Gc::GcTransShopCheckout>(GC_KIND_FLAG_AUTH | GC_KIND_SHOP_CHECKOUT);
    // The count is limited before the copies, so both arrays need to hold only that many entries.
    // Item and quantity belong together by index.
    itemCount = std::min(itemCount, GC_SHOP_MAX_ITEMS);
    t->m_itemIds.assign(itemIds, itemIds + itemCount);
    t->m_quantities.assign(quantities, quantities + itemCount);
    t->m_value = value;
    GcTransPump();
}

void NetGameClientShopEnd() {
    LogMsg(LOG_TYPE_DEBUG, u"%S", "NetGameClientShopEnd");
    auto* t =
        new GcTransResultOnly(GC_EVENT_SHOP_END, GcAuthCmdSendShopEnd, "Gc::GcTransShopEnd::OnPostEvent", true);
    GcTransInit(t, GC_KIND_FLAG_AUTH | GC_KIND_SHOP_END, GC_PROTOCOL_AUTH);
    GcTransPump();
}

void GcApiShopPromotionBits() {
    Create<Gc::GcTransShopPromotionBits>(GC_KIND_FLAG_AUTH | GC_KIND_SHOP_PROMOTION_BITS);
    GcTransPump();
}
