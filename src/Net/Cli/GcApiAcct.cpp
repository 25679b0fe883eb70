// The account mirror and its queries.
#include <algorithm>
#include <cstring>

#include "Base/Crypt/AcctDigest.h"
#include "Base/Os/Assert.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthCmd.h"
#include "Net/Cli/GcTrans.h"

namespace {

// A longer sample is dropped by GcApiAddLatencySample instead of being stored, so one stalled
// reply cannot distort the average.
constexpr uint32_t LATENCY_MAX_MS = 5000;
// Both the shift in GcApiAddLatencySample and the loop in GcApiGetLatency run to this bound, so
// the account's latency array must hold at least this many entries.
constexpr uint32_t LATENCY_SAMPLES = 10;

// Starts again from the raw rights on each call, so an adjustment for an earlier account type does
// not linger. The account type must be set before the call.
void ApplyRights(GcAccount& a) {
    a.effectiveRights1 = a.rights1;
    a.effectiveRights2 = a.rights2;
    AccountRightsApplyType(&a.effectiveRights1, &a.effectiveRights2, a.accountType);
}

// An entry packs the feature id in its low 16 bits and the count in its high 16: 0x00030005 is
// feature 5 with count 3. GcApiGetAccountFeatureCount does a binary search on the id, so the list
// must stay sorted this way; the stable sort keeps entries with equal ids in their arrival order.
void SetFeatures(GcAccount& a, const uint32_t* features, uint32_t count) {
    a.features.assign(features, features + count);
    std::stable_sort(a.features.begin(), a.features.end(),
                     [](uint32_t x, uint32_t y) { return (x & 0xFFFF) < (y & 0xFFFF); });
}

}  // namespace

// GcAcctReset assigns into this same object, so a reference to the account stays valid across a
// reset, while pointers into its lists do not.
GcAccount& GcAcct() {
    static GcAccount s_account;
    return s_account;
}

void GcAcctReset() {
    GcAcct() = GcAccount{};
}

void GcAcctClearCharacter() {
    memset(GcAcct().characterName, 0, sizeof(GcAcct().characterName));
    memset(GcAcct().characterId, 0, sizeof(GcAcct().characterId));
}

// Copies a finished sign-in into the mirror. The account type has to be stored before ApplyRights,
// which reads it, and the character list must already be filled, because the default character
// comes from it.
void GcAcctSignIn(const Gc::GcTransSignIn* trans) {
    GcAccount& a = GcAcct();
    const GcSignInRecord& rec = trans->m_rec;
    a.loginKind = StrCmp(rec.provider, u"Portal", 32) == 0 ? 1 : 2;
    a.accountRegion = rec.region;
    a.districtRegion = static_cast<int32_t>(rec.region);
    memcpy(a.accountKey, rec.accountKey, 16);
    memcpy(a.characterId, rec.characterId, 16);
    a.rights1 = rec.rights1;
    a.rights2 = rec.rights2;
    a.accountType = rec.accountType;
    a.loginValueC = rec.loginValueC;
    SetFeatures(a, trans->m_features.data(), static_cast<uint32_t>(trans->m_features.size()));
    ApplyRights(a);
    StrCopy(a.accountName, rec.loginName, GC_ACCOUNT_NAME_CHARS);
    // A name in the record wins. Without one the first listed character becomes current, and with
    // an empty list the name ends up empty, which makes GcApiIsLoggedIn return false.
    if (rec.characterName[0] || a.characters.empty())
        StrCopy(a.characterName, rec.characterName, GC_CHAR_NAME_CHARS);
    else
        StrCopy(a.characterName, a.characters[0].name, GC_CHAR_NAME_CHARS);
    uint32_t key;
    if (trans->m_noCharacterNamed && GcAuthCmdQueryServerError(&key) == 0)
        GcApiSendFriendStatus(1);
}

// Only the characters go; the account name, rights and region keep their values.
void GcAcctSignInFailed() {
    GcAcct().characters.clear();
    GcAcctClearCharacter();
}

uint32_t GcApiGetLoginKind() {
    return GcAcct().loginKind;
}

void GcApiGetAccountName(char16_t* buffer, uint32_t chars) {
    ASSERTMSG(buffer, "buffer");
    StrCopy(buffer, GcAcct().accountName, chars);
}

uint32_t GcApiGetAccountType() {
    return GcAcct().accountType;
}

uint32_t GcApiGetAccountRegion() {
    return GcAcct().accountRegion;
}

int32_t GcApiGetDistrictRegion() {
    return GcAcct().districtRegion;
}

// The value -3 leaves the current region in place.
void GcApiSetDistrictRegion(int32_t region) {
    if (region != -3)
        GcAcct().districtRegion = region;
}

uint64_t GcApiGetAccountRights(bool effective) {
    return effective ? GcAcct().effectiveRights1 : GcAcct().rights1;
}

uint64_t GcApiGetAccountRightsEx(bool effective) {
    return effective ? GcAcct().effectiveRights2 : GcAcct().rights2;
}

uint32_t GcApiGetAccountFeatureCount(uint32_t featureId) {
    const std::vector<uint32_t>& f = GcAcct().features;
    auto it = std::lower_bound(f.begin(), f.end(), featureId & 0xFFFF,
                               [](uint32_t entry, uint32_t id) { return (entry & 0xFFFF) < id; });
    // An id that is not listed gives 0, the same as a listed one with count 0. With the entry
    // 0x00030005, asking for 5 gives 3 and asking for 6 gives 0.
    return it != f.end() && (*it & 0xFFFF) == (featureId & 0xFFFF) ? *it >> 16 : 0;
}

uint32_t GcApiGetLoginValueC() {
    return GcAcct().loginValueC;
}

void GcApiAddLoginValueC() {
    ++GcAcct().loginValueC;
}

int GcApiGetAuthStatus(int32_t* value) {
    uint32_t key;
    // A server error takes precedence over the stored session state: the caller gets the error as
    // the return value and -1 as the session value.
    if (const int error = GcAuthCmdQueryServerError(&key)) {
        *value = -1;
        return error;
    }
    *value = GcAcct().sessionValue;
    return GcAcct().sessionState;
}

int GcApiGetMotdState() {
    return GcAcct().motdState;
}

bool GcApiHasAuthData() {
    return GcAcct().authDataState != -1;
}

// Hands out a copy. Check GcApiHasAuthData first, since a state of -1 means the data is still
// pending and trips the assertion.
void GcApiGetAuthData(std::vector<uint8_t>* data) {
    ASSERTMSG(data, "data");
    ASSERTMSG(GcAcct().authDataState != -1, "s_authDataError != NET_PENDING");
    *data = GcAcct().authData;
}

// Callers can count up from 0 until this returns false; past the end the entry is blanked.
bool NetGameClientGetCharacter(uint32_t index, GcCharacterEntry* entry) {
    const auto& list = GcAcct().characters;
    if (index >= list.size()) {
        *entry = GcCharacterEntry{};
        return false;
    }
    *entry = list[index];
    return true;
}

// A null name means the current character. The lookup never adds, and an unknown name leaves a
// zeroed entry.
void GcApiGetCharacterInfo(const char16_t* name, GcCharacterEntry* entry) {
    *entry = GcCharacterEntry{};
    if (GcCharacterEntry* e = GcApiCharacterFindOrAdd(name ? name : GcAcct().characterName, false))
        *entry = *e;
}

// When the id is unknown the caller's entry is left untouched, unlike in the character queries.
bool GcApiGetFriendInfo(const uint8_t friendId[16], GcFriendEntry* entry) {
    ASSERTMSG(entry, "info");
    for (const GcFriendEntry& f : GcAcct().friends) {
        if (memcmp(f.id, friendId, 16) == 0) {
            *entry = f;
            return true;
        }
    }
    return false;
}

int GcApiCheckServer() {
    uint32_t key;
    const int error = GcAuthCmdQueryServerError(&key);
    // Negative values are reported as 0 here, whereas GcApiGetAuthStatus passes them on.
    return error > 0 ? error : 0;
}

bool GcApiIsLoggedIn() {
    return GcAcct().characterName[0] && GcAuthCmdIsLoggedIn();
}

bool GcApiIsFriendServiceReady() {
    return GcAuthCmdIsLoggedIn();
}

void GcApiGetClientGuid(uint8_t guid[16]) {
    ASSERTMSG(guid, "guid");
    GcAuthCmdGetClientGuid(guid);
}

void GcApiGetLatency(uint32_t* latest, uint32_t* average) {
    const uint32_t* s = GcAcct().latency;
    *latest = s[0];
    uint64_t sum = 0;
    uint32_t n = 0;
    // Unused slots are zero, so the first zero ends the count: samples 40, 60, 0 give a latest of
    // 40 and an average of 50.
    while (n < LATENCY_SAMPLES && s[n])
        sum += s[n++];
    *average = n ? static_cast<uint32_t>(sum / n) : 0;
}

void GcApiSetNetInfo(float value, uint32_t count) {
    GcAcct().netInfoValue = value;
    GcAcct().netInfoCount = count;
}

void GcApiGetNetInfo(float* value, uint32_t* count) {
    *value = GcAcct().netInfoValue;
    *count = GcAcct().netInfoCount;
}

void GcApiClearLatency() {
    memset(GcAcct().latency, 0, sizeof(GcAcct().latency));
}

void GcApiClientSuspended(uint64_t gap) {
    // The samples taken before the pause measured the connection as it was then.
    LogMsgAnsi(LOG_TYPE_DEBUG, "Gc: the client was suspended for %llu ms",
               static_cast<unsigned long long>(gap / 10000));
    GcApiClearLatency();
    // The event carries no data; listeners ask GcApiGetLatency, which now reports 0 for both
    // values.
    GcApiPostEvent(GC_EVENT_LATENCY, nullptr, 0);
}

void GcApiAddLatencySample(uint32_t ms) {
    uint32_t* s = GcAcct().latency;
    if (ms <= LATENCY_MAX_MS) {
        // The newest sample sits in front. Nine entries move up by one and the oldest falls off;
        // the ranges overlap, hence memmove.
        memmove(s + 1, s, (LATENCY_SAMPLES - 1) * sizeof(uint32_t));
        s[0] = ms;
    }
    GcApiPostEvent(GC_EVENT_LATENCY, nullptr, 0);
}

// The returned pointer leads into the character vector, so a later add may invalidate it; use it
// at once. An added entry is zero apart from its name.
GcCharacterEntry* GcApiCharacterFindOrAdd(const char16_t* name, bool add) {
    auto& list = GcAcct().characters;
    for (GcCharacterEntry& e : list) {
        if (StrCmp(e.name, name, GC_CHAR_NAME_CHARS) == 0)
            return &e;
    }
    if (!add)
        return nullptr;
    list.push_back(GcCharacterEntry{});
    StrCopy(list.back().name, name, GC_CHAR_NAME_CHARS);
    return &list.back();
}

// Appends without searching for the id, and GcApiGetFriendInfo returns the first match.
void GcApiFriendAdd(const uint8_t friendId[16], uint32_t value, uint32_t packedDate, const char16_t* name1,
                    const char16_t* name2, const char16_t* text) {
    GcFriendEntry f{};
    memcpy(f.id, friendId, 16);
    f.value = value;
    StrCopy(f.name1, name1, GC_CHAR_NAME_CHARS);
    StrCopy(f.name2, name2, GC_CHAR_NAME_CHARS);
    f.time = OsTimeFromPackedDate(packedDate);
    StrCopy(f.text, text, 256);
    GcAcct().friends.push_back(f);
}

void GcApiSetRights(uint64_t rights1, uint64_t rights2, uint32_t featureCount, const uint32_t* features) {
    GcAccount& a = GcAcct();
    a.rights1 = rights1;
    a.rights2 = rights2;
    ApplyRights(a);
    SetFeatures(a, features, featureCount);
    // Posted last, so that listeners querying the mirror see the new rights and features together.
    GcApiPostEvent(GC_EVENT_RIGHTS_UPDATED, nullptr, 0);
}

// Narrower than GcAcctReset: the character list, account name and rights stay. Setting the state
// to -1 marks the account data as pending again.
void GcApiResetAccount() {
    GcAccount& a = GcAcct();
    GcAcctClearCharacter();
    a.friends.clear();
    a.loginKind = 0;
    a.authDataState = -1;
    a.features.clear();
}
