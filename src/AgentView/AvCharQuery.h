// The character views' questions to the game's clients, each answering its default when
// the queries table (AvApi.h) leaves the entry empty.
#pragma once

#include <cstdint>

const uint32_t* AvQueryClassRecord(uint32_t classId);
// Word 4 of the class record, 0 for an unknown class.
uint32_t AvQueryClassFlags(uint32_t classId);
uint32_t AvQueryOwnPlayerId();
uint32_t AvQueryCompositeBase(uint32_t agentId);
uint32_t AvQueryCompositePart(uint32_t agentId, uint32_t part, uint32_t* dye);
bool AvQueryItemKnown(uint32_t itemId);
const void* AvQueryAgentName(uint32_t agentId);
bool AvQueryIsCounted(uint32_t agentId, uint32_t classFlags, uint32_t playerId);
uint32_t AvQueryLinkedCount(uint32_t playerId);
uint32_t AvQueryMapMode();
uint32_t AvQueryMapFlags();
uint32_t AvQueryMapClass();
uint32_t AvQueryMapId();
const char16_t* AvQueryOwnName();
const char16_t* AvQueryGuildTag(uint32_t guildId);
uint32_t AvQueryPlayerGuild();
bool AvQueryGuildFlagged(uint32_t guildId);
uint32_t AvQueryGuildCount(uint32_t guildId);
const uint32_t* AvQueryGuildEmblem(uint32_t guildId);
uint32_t AvQueryGameMapValue();
bool AvQueryIsObserver();
bool AvQueryFullDetail();
uint32_t AvQueryAgentEquipment(uint32_t agentId, uint32_t slot);
bool AvQueryCinematicRunning();
int32_t AvQueryShadowPreference();
// The held-item kind of an item: its type, or 46 for none or an item the client lacks.
uint32_t AvQueryHeldKind(uint32_t itemId);
bool AvQueryItemHeldOption(uint32_t itemId);
uint32_t AvQueryItemWeaponSubtype(uint32_t itemId);
uint32_t AvQueryItemModelFile(uint32_t itemId);
void AvQueryTargetSync(uint32_t shownTarget, uint32_t autoTarget);
