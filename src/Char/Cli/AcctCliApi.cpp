/*
 * Turns decoded account messages into calls on the calling thread's account context and answers
 * queries about it. AcctCliMsgRegister ties message ids to handlers; a handler picks the words out
 * of its record and hands them to the context or unlock functions, which do the actual work. The
 * notice is the exception: it is broadcast without touching the context. The getters read the same
 * features and promotions the handlers change, so both must run on the same thread to see the same
 * data.
 */
#include "Char/Cli/AcctCliApi.h"

#include "Char/Cli/AcctCliContext.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Net/Msg/GameMsgCat.h"

#include <cstring>

namespace {

const AcctFeature* FindFeature(uint32_t feature) {
    // A linear search, which does not rely on the list being sorted. The pointer is into the
    // array, so it must not be kept across a change of the features.
    for (const AcctFeature& entry : AcctCliContextGet()->features) {
        if (entry.feature == feature)
            return &entry;
    }
    return nullptr;
}

// Decoded records: the 32-bit id, then each integer widened to 32 bits; a word list or
// group is its count, then room for its largest count.
struct AcctMsgRecord {
    uint32_t id;
    uint32_t field[5];
};

// Copies the id and the first fields words; fields must not exceed 5, the room in AcctMsgRecord.
// Words not asked for read as 0.
AcctMsgRecord Read(const void* record, uint32_t fields) {
    AcctMsgRecord r{};
    memcpy(&r, record, 4 + 4 * fields);
    return r;
}

bool OnFeatureSet(const void* record, void*) {
    AcctMsgRecord r = Read(record, 3);
    AcctCliFeatureSet(AcctCliContextGet(), r.field[0], r.field[1], r.field[2]);
    return true;
}

bool OnPromotionEnd(const void* record, void*) {
    AcctCliPromotionEnd(AcctCliContextGet(), Read(record, 1).field[0]);
    return true;
}

bool OnPromotionSet(const void* record, void*) {
    AcctMsgRecord r = Read(record, 3);
    AcctCliPromotionSet(AcctCliContextGet(), r.field[0], r.field[1], r.field[2]);
    return true;
}

bool OnPromotionUpdate(const void* record, void*) {
    AcctMsgRecord r = Read(record, 2);
    AcctCliPromotionUpdate(AcctCliContextGet(), r.field[0], r.field[1]);
    return true;
}

bool OnNotice(const void* record, void*) {
    // The decoder ends the text within its field (at most 121 characters and the zero).
    const auto* text = reinterpret_cast<const char16_t*>(static_cast<const uint8_t*>(record) + 4);
    FrameBroadcast(UI_MSG_ACCOUNT_NOTICE, const_cast<char16_t*>(text), nullptr);
    return true;
}

// Points into the record itself, for lists too long or variable for Read. Index 0 is the word
// after the id, at byte 4; index 3 is at byte 16.
const uint32_t* Field(const void* record, uint32_t index) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(record) + 4 + 4 * index);
}

AcctUnlocks* Unlocks() {
    return &AcctCliContextGet()->unlocks;
}

bool OnFlagClear(const void* record, void*) {
    AcctCliFlagClear(Unlocks(), Read(record, 1).field[0]);
    return true;
}
bool OnItemUnlockRemove(const void* record, void*) {
    AcctCliUnlockRemove(Unlocks(), Read(record, 1).field[0]);
    return true;
}
bool OnSkillUnlockClear(const void* record, void*) {
    AcctCliSkillUnlockClear(Unlocks(), Read(record, 1).field[0]);
    return true;
}
bool OnFlagSet(const void* record, void*) {
    AcctMsgRecord r = Read(record, 5);
    // The second argument points into the local copy, so it is valid only during this call.
    AcctCliFlagSet(Unlocks(), r.field[0], &r.field[1], r.field[4] != 0);
    return true;
}
bool OnFlagsReplace(const void* record, void*) {
    // Word 0 is the count and the group starts at word 1.
    AcctCliFlagsReplace(Unlocks(), Field(record, 1), *Field(record, 0));
    return true;
}
bool OnItemUnlockSet(const void* record, void*) {
    AcctMsgRecord r = Read(record, 3);
    // Here two plain fields come first: word 2 is the count and the words start at index 3.
    AcctCliUnlockSet(Unlocks(), r.field[0], r.field[1] != 0, Field(record, 3), r.field[2]);
    return true;
}
bool OnItemUnlockStage(const void* record, void*) {
    AcctMsgRecord r = Read(record, 2);
    AcctCliUnlockStage(Unlocks(), r.field[0], Field(record, 2), r.field[1]);
    return true;
}
bool OnItemUnlocksCommit(const void*, void*) {
    AcctCliUnlockCommit(Unlocks());
    return true;
}
bool OnSkillUnlockSet(const void* record, void*) {
    AcctMsgRecord r = Read(record, 2);
    AcctCliSkillUnlockSet(Unlocks(), r.field[0], r.field[1] != 0);
    return true;
}
bool OnSkillUnlocksReplace(const void* record, void*) {
    AcctCliSkillUnlocksReplace(Unlocks(), Field(record, 1), *Field(record, 0));
    return true;
}

}  // namespace

uint32_t AccountCliFeatureGetCount(uint32_t feature) {
    const AcctFeature* entry = FindFeature(feature);
    return entry ? entry->count : 0;
}

uint32_t AccountCliFeatureGetAvailable(uint32_t feature) {
    const AcctFeature* entry = FindFeature(feature);
    // The comparison keeps the unsigned subtraction from wrapping: count 2 with used 3 gives 0,
    // not 4294967295.
    return entry && entry->used < entry->count ? entry->count - entry->used : 0;
}

uint32_t AccountCliPromotionGetCurrent() {
    const AcctCliContext* context = AcctCliContextGet();
    // Promotions stay in arrival order, so the first entry is the current one.
    return context->promotions.Count() ? context->promotions[0].promotion : ACCOUNT_PROMOTIONS;
}

void AccountCliReset() {
    AcctCliContext* context = AcctCliContextGet();
    // Templates are left alone here, and emptying these two lists posts no UI message.
    context->features.Release();
    context->promotions.Release();
    AcctCliUnlockReset(&context->unlocks);
}

void AcctCliMsgRegister() {
    const GameMsgHandler handlers[] = {
        {15, OnFeatureSet},        {16, OnFlagClear},        {17, OnItemUnlockRemove},  {18, OnSkillUnlockClear},
        {19, OnPromotionEnd},      {20, OnPromotionSet},     {21, OnPromotionUpdate},   {22, OnNotice},
        {23, OnFlagSet},           {24, OnFlagsReplace},     {25, OnItemUnlockSet},     {26, OnItemUnlockStage},
        {27, OnItemUnlocksCommit}, {28, OnSkillUnlockSet},   {29, OnSkillUnlocksReplace},
    };
    GameMsgRegister(GAME_MSG_ACCOUNT, handlers, static_cast<uint32_t>(std::size(handlers)));
}
