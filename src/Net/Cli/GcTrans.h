// Transactions as the channels see them: the base class with its six operations and
// the kinds whose records the channels' answers fill. Only the Gc layer and its
// channels include this header; the interface uses GcApi.h.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Crypt/SecretBuf.h"
#include "Net/Cli/GcApi.h"

namespace Gc {

enum : uint32_t {
    GC_TRANS_NEW = 0,
    GC_TRANS_ANSWERED = 1,
    GC_TRANS_CONNECTING = 2,
    GC_TRANS_SENT = 3,
};

class GcTrans {
public:
    virtual ~GcTrans();  // Destroy: unlinks from the pending list
    // Makes sure the connection is being made; false stays in state 0.
    virtual bool OnConnect();
    virtual void OnSendTrans() = 0;
    // Copies the error into the record's result and posts the kind's event.
    virtual void OnPostEvent() = 0;
    virtual void OnRecvText(const char16_t* /*text*/) {}
    virtual void OnRecvServer(const NetAddress* /*server*/, uint32_t /*value*/) {}

    uint32_t KindId() const { return m_kind & 0xFFFF; }

    uint32_t m_kind = 0;
    uint32_t m_protocol = 0;
    uint32_t m_state = GC_TRANS_NEW;
    uint32_t m_error = 0;
    uint32_t m_connKey = 0;
    uint32_t m_transId = 0;
};

// The transaction with that id in state 3, or null.
GcTrans* GcTransFindWaiting(uint32_t transId);
// The first pending transaction of a kind id, in any state, or null.
GcTrans* GcTransFindKind(uint32_t kindId);

class GcTransSignIn : public GcTrans {
public:
    bool OnConnect() override;
    void OnSendTrans() override;
    void OnPostEvent() override;
    GcSignInRecord m_rec{};
    bool m_noCharacterNamed = false;
    std::vector<uint32_t> m_features;  // at most 50
    CSecretBuf m_portalUserId{16};
    CSecretBuf m_token{16};
};

class GcTransDistrictCounts : public GcTrans {
public:
    void OnSendTrans() override;
    void OnPostEvent() override;
    GcDistrictCountsRecord m_rec{};
};

class GcTransRequestGame : public GcTrans {
public:
    void OnSendTrans() override;
    void OnPostEvent() override;
    void OnRecvServer(const NetAddress* server, uint32_t value) override;
    GcRequestGameRecord m_rec{};
};

class GcTransPlayCharacter : public GcTrans {
public:
    void OnSendTrans() override;
    void OnPostEvent() override;
    void OnRecvServer(const NetAddress* server, uint32_t value) override;
    GcPlayCharacterRecord m_rec{};
};

class GcTransShopCatalog : public GcTrans {
public:
    void OnSendTrans() override;
    void OnPostEvent() override;
    GcShopCatalogRecord m_rec{};
};

class GcTransShopCheckout : public GcTrans {
public:
    void OnSendTrans() override;
    void OnPostEvent() override;
    GcShopCheckoutRecord m_rec{};
    std::vector<uint32_t> m_itemIds;
    std::vector<uint32_t> m_quantities;
    uint32_t m_value = 0;
};

class GcTransShopPromotionBits : public GcTrans {
public:
    void OnSendTrans() override;
    void OnPostEvent() override;
    uint32_t m_rec[2] = {};
};

}  // namespace Gc

struct MsgQueue;

// The mirror of the signed-in account, written by the transactions and the channel.
struct GcAccount {
    uint32_t loginKind = 0;
    char16_t accountName[GC_ACCOUNT_NAME_CHARS] = {};
    char16_t characterName[GC_CHAR_NAME_CHARS] = {};
    uint8_t characterId[16] = {};
    uint8_t accountKey[16] = {};
    uint32_t accountType = 0;
    uint32_t accountRegion = 0;
    int32_t districtRegion = 0;
    uint64_t rights1 = 0, rights2 = 0;                    // as received
    uint64_t effectiveRights1 = 0, effectiveRights2 = 0;  // with the account type's
    std::vector<uint32_t> features;                       // id in the low 16 bits, sorted
    uint32_t loginValueC = 0;
    uint32_t emailStatus = 0;
    int32_t sessionValue = -1;
    int sessionState = -1;
    int motdState = -1;
    std::vector<uint8_t> authData;
    int authDataState = -1;
    std::vector<GcCharacterEntry> characters;
    std::vector<GcFriendEntry> friends;
    uint32_t latency[10] = {};
    float netInfoValue = 0;
    uint32_t netInfoCount = 0;
};
GcAccount& GcAcct();
// Takes the account from a successful sign-in; a failed one clears the characters.
void GcAcctSignIn(const Gc::GcTransSignIn* trans);
void GcAcctSignInFailed();
// Clears the current character's name and id.
void GcAcctClearCharacter();
// Forgets everything (tests, shutdown).
void GcAcctReset();
// The layer's flush queue.
MsgQueue* GcApiGetMsgQueue();
// Ends the current session at once (a new authentication lookup replaced it).
void GcAuthCmdDropSession();
