/*
 * Puts the character views' questions to a table of optional function pointers and gives a fixed
 * answer where an entry is empty. A wrapper fetches the table, tests the entry and only then calls
 * it, handing arguments and result through unchanged; nothing is kept between calls. Held kind and
 * class flags go a step further: they build on the item-known and class-record wrappers and so
 * inherit those defaults.
 */
#include "AgentView/AvCharQuery.h"

#include "AgentView/AvApi.h"

namespace {

const AvCharQueries& Q() {
    return AvGetCharQueries();
}

}  // namespace

const uint32_t* AvQueryClassRecord(uint32_t classId) {
    return Q().classRecord ? Q().classRecord(classId) : nullptr;
}
uint32_t AvQueryOwnPlayerId() {
    return Q().ownPlayerId ? Q().ownPlayerId() : 0;
}
uint32_t AvQueryCompositeBase(uint32_t agentId) {
    return Q().compositeBase ? Q().compositeBase(agentId) : 0;
}
// The dye comes back through the pointer, which must not be null: it is zeroed before the entry is
// tested, so a caller reads 0 and not an old value when the entry is empty.
uint32_t AvQueryCompositePart(uint32_t agentId, uint32_t part, uint32_t* dye) {
    *dye = 0;
    return Q().compositePart ? Q().compositePart(agentId, part, dye) : 0;
}
bool AvQueryItemKnown(uint32_t itemId) {
    return Q().itemKnown && Q().itemKnown(itemId);
}
const void* AvQueryAgentName(uint32_t agentId) {
    return Q().agentName ? Q().agentName(agentId) : nullptr;
}
bool AvQueryIsCounted(uint32_t agentId, uint32_t classFlags, uint32_t playerId) {
    return Q().isCounted && Q().isCounted(agentId, classFlags, playerId);
}
uint32_t AvQueryLinkedCount(uint32_t playerId) {
    return Q().linkedCount ? Q().linkedCount(playerId) : 0;
}
// Answers 2 rather than 0 for an empty entry, so a 0 can come only from the client's own function.
uint32_t AvQueryMapMode() {
    return Q().mapMode ? Q().mapMode() : 2;
}
uint32_t AvQueryMapId() {
    return Q().mapId ? Q().mapId() : 0;
}
const char16_t* AvQueryOwnName() {
    return Q().ownName ? Q().ownName() : nullptr;
}
const char16_t* AvQueryGuildTag(uint32_t guildId) {
    return Q().guildTag ? Q().guildTag(guildId) : nullptr;
}
uint32_t AvQueryPlayerGuild() {
    return Q().playerGuild ? Q().playerGuild() : 0;
}
bool AvQueryGuildFlagged(uint32_t guildId) {
    return Q().guildFlagged && Q().guildFlagged(guildId);
}
uint32_t AvQueryGuildCount(uint32_t guildId) {
    return Q().guildCount ? Q().guildCount(guildId) : 0;
}
const uint32_t* AvQueryGuildEmblem(uint32_t guildId) {
    return Q().guildEmblem ? Q().guildEmblem(guildId) : nullptr;
}
uint32_t AvQueryMapFlags() {
    return Q().mapFlags ? Q().mapFlags() : 0;
}
uint32_t AvQueryMapClass() {
    return Q().mapClass ? Q().mapClass() : 0;
}
int32_t AvQueryShadowPreference() {
    return Q().shadowPreference ? Q().shadowPreference() : 0;
}
uint32_t AvQueryGameMapValue() {
    return Q().gameMapValue ? Q().gameMapValue() : 0;
}
bool AvQueryIsObserver() {
    return Q().isObserver && Q().isObserver();
}
uint32_t AvQueryAgentEquipment(uint32_t agentId, uint32_t slot) {
    return Q().agentEquipment ? Q().agentEquipment(agentId, slot) : 0;
}
bool AvQueryFullDetail() {
    return Q().fullDetail && Q().fullDetail();
}
bool AvQueryCinematicRunning() {
    return Q().cinematicRunning && Q().cinematicRunning();
}
uint32_t AvQueryHeldKind(uint32_t itemId) {
    // With the item-known entry empty, every nonzero item gives 46 as well and its type is not
    // asked; a known item with an empty type entry gives 0 instead.
    if (!itemId || !AvQueryItemKnown(itemId))
        return 46;
    return Q().itemType ? Q().itemType(itemId) : 0;
}
bool AvQueryItemHeldOption(uint32_t itemId) {
    return Q().itemHeldOption && Q().itemHeldOption(itemId);
}
uint32_t AvQueryItemWeaponSubtype(uint32_t itemId) {
    return Q().itemWeaponSubtype ? Q().itemWeaponSubtype(itemId) : 0;
}
uint32_t AvQueryItemModelFile(uint32_t itemId) {
    return Q().itemModelFile ? Q().itemModelFile(itemId) : 0;
}
uint32_t AvQueryClassFlags(uint32_t classId) {
    // A non-null record must hold at least five words.
    const uint32_t* record = AvQueryClassRecord(classId);
    return record ? record[4] : 0;
}
void AvQueryTargetSync(uint32_t shownTarget, uint32_t autoTarget) {
    if (Q().targetSync)
        Q().targetSync(shownTarget, autoTarget);
}
