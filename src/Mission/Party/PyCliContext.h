// The party client's context record, shared by the module's own sources only.
#pragma once

#include <cstdint>
#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/SparePool.h"
#include "Mission/Cli/CliRequest.h"
#include "Mission/Party/PyCliApi.h"

// An id and the position of its members entry.
struct PartyCliKey {
    uint32_t key;
    uint32_t position;
};

struct PartyClient {
    struct Party {
        uint32_t partyId;
        TArray<PartyCliPlayer> players{21};
        TArray<PartyCliHenchman> henchmen{4};
        TArray<PartyCliHero> heroes{10};
        TArray<uint32_t> minions{64};
        TArray<PartyCliMember> members{21};
        TArray<PartyCliKey> agentIndex{32};
        TArray<PartyCliKey> playerIndex{32};
        uint32_t value = 0;
        uint32_t dirty = 0;
        uint32_t rebuilds = 0;  // how often the members list was built (diagnostics)
        TLink link;

        explicit Party(uint32_t id) : partyId(id) {}
    };

    PartyClient();
    ~PartyClient();
    PartyClient(const PartyClient&) = delete;
    PartyClient& operator=(const PartyClient&) = delete;

    TArray<PartyCliBattle*> battles{64};
    uint32_t flags = 0;
    uint32_t state = 0;
    TList<Party> listA;
    uint32_t listACount = 0;
    TList<Party> listB;
    uint32_t listBCount = 0;
    uint32_t m_membershipLockRefCount = 0;
    TArray<Party*> parties{64};
    Party* m_partyBuilding = nullptr;
    Party* m_partyClient = nullptr;
    uint32_t mode = 0;
    CSparePool pool;
    TArray<uint32_t> calledOrder{64};
};

struct PyCliSearch {
    uint32_t ownIndex = 0;
    CBitArray sent{64};
    CBitArray received{64};
    TArray<PartyCliSearchEntry*> entries{64};
};

// Context flags.
inline constexpr uint32_t PY_CONTEXT_LISTS = 0x1;

struct PyCliContext {
    uint32_t flags = 0;
    PartyClient party;
    PyCliLists lists;
    PyCliSearch search;
};

// The current property context's record; fatal "s_context" when the slot is empty.
PyCliContext* PyCliContextGet();
void PyCliBroadcast(uint32_t msgId, void* data = nullptr);
// Party p (0: the own party), null when not held.
PartyClient::Party* PyCliFind(PartyClient* party, uint32_t partyId);
// The id a UI message reports: 0 for the own party.
uint32_t PyCliReportId(const PartyClient* party, const PartyClient::Party* record);
// A new empty record from the pool.
PartyClient::Party* PyCliPartyNew(PartyClient* party, uint32_t partyId);
void PyCliPartyFree(PartyClient* party, PartyClient::Party* record);
// Stores a record as party p, growing the array.
void PyCliPartyStore(PartyClient* party, uint32_t partyId, PartyClient::Party* record);
// The agent-view refreshes (skipped while the view is not offered).
void PyCliRefreshAgent(uint32_t agentId);
void PyCliRefreshAll();
// Takes the membership lock; releases it (the count must be non-zero).
void PyCliLockTake(PartyClient* party);
void PyCliLockRelease(PartyClient* party);
void PyCliFreeBattles(PartyClient* party);
// The own party's player at a position left the party: its called position goes and
// the positions after it move down.
void PyCliCalledRemovePosition(PartyClient* party, uint32_t position);
// Posts a coded text to the chat log.
void PyCliChatLine(const char16_t* text);
// Frees every search entry and empties the array.
void PyCliSearchFreeEntries(PyCliSearch* search);
// The search messages 474-480 (a decoded record).
void PyCliSearchOnMsg(uint32_t id, const void* record);
// Sends a request record.
void PyCliSend(uint32_t bytes, const void* record);

// A party request record; Send hands it to the game channel.
class CPyRequest : public TCliRequest<CPyRequest> {
public:
    using TCliRequest::TCliRequest;
    void Send() const { PyCliSend(Size(), Data()); }
};
