// The help guide: a floating game window of web help pages that fit what the player is
// doing — the quests and the current map, the guild, the maps visited last, the skills
// looked at last, the character's professions and skill bar, a few fixed links — and a
// search box for the wiki. Every entry is a wiki link button; the guide decides which
// entries exist and in which group, and keeps the two short histories other windows feed.
// Policies:
// - The histories live with the game-UI context (one at a time; a second creation is
//   fatal) and are emptied, not rebuilt, when another account signs in.
// - A group without an entry that has a page is hidden until its first page appears. The
//   groups' open state is shared by every guide of the process and survives its closing.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

// Broadcast when a history changes (no data).
inline constexpr uint32_t UI_MSG_HELP_GUIDE_MISSIONS_CHANGED = FRAME_UI_MSG + 0x197;
inline constexpr uint32_t UI_MSG_HELP_GUIDE_SKILLS_CHANGED = FRAME_UI_MSG + 0x198;

inline constexpr uint32_t HELP_GUIDE_RECENT_MISSIONS = 5;
inline constexpr uint32_t HELP_GUIDE_RECENT_SKILLS = 18;
inline constexpr uint32_t HELP_GUIDE_SKILLS_SHOWN = 10;

enum : uint32_t {
    HELP_ENTRY_GROUP_QUESTS = 0,
    HELP_ENTRY_GROUP_GUILDS = 1,
    HELP_ENTRY_GROUP_MISSIONS = 2,
    HELP_ENTRY_GROUP_SKILLS = 3,
    HELP_ENTRY_GROUP_CHARACTER = 4,
    HELP_ENTRY_GROUP_LINKS = 5,
    HELP_ENTRY_GROUP_TYPES = 6,
};

enum : int32_t {
    HELP_GUIDE_CHILD_SEARCH = 0,
    HELP_GUIDE_CHILD_EDIT = 1,
    HELP_GUIDE_CHILD_HINT = 2,
    HELP_GUIDE_CHILD_VIEW = 3,
};
// The group page's children.
enum : int32_t {
    HELP_GUIDE_PAGE_LINKS = 0,   // the list of the fixed links' group
    HELP_GUIDE_PAGE_GROUPS = 1,  // the list of the other groups (child code = group type)
    HELP_GUIDE_PAGE_LINKS_TEXT = 2,
    HELP_GUIDE_PAGE_GROUPS_TEXT = 3,
};
// A group's children.
enum : int32_t {
    HELP_GUIDE_GROUP_HEADER = 0,
    HELP_GUIDE_GROUP_LIST = 1,
};
inline constexpr uint32_t GM_HELP_GUIDE_MSG_HAS_PAGES = 84;  // to a group; result: uintptr_t
inline constexpr uint32_t HELP_GUIDE_GROUP_STYLE_HEADER = 0x1000;

struct HelpGuideMission {
    uint32_t mapId;
    uint32_t mapKind;  // 0 outpost, 1 game map
    bool operator==(const HelpGuideMission&) const = default;
};

// The histories, with the game-UI context.
void GmHelpGuideCreate();
void GmHelpGuideDestroy();
void GmHelpGuideReset();
// A map entered / a skill shown: to the front of its history (at most 5 maps, 18 skills).
void GmHelpGuideNoteMission(uint32_t mapId, uint32_t mapKind);
void GmHelpGuideNoteSkill(uint32_t skillId);
// The histories, most recent first.
std::vector<HelpGuideMission> GmHelpGuideRecentMissions();
std::vector<uint32_t> GmHelpGuideRecentSkills();

// The window (the floating dialog "HelpGuide") and its groups (create parameter: the type).
uintptr_t HelpGuideProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmHelpGuideGroupProc(const FrameMsgHdr* hdr, void* data, void* result);
// The text id saying what kind of place a map is, by its location type and map kind (0
// outpost, 1 game map); 3 where there is none (logged).
uint32_t GmHelpGuideMapTypeText(uint32_t mapId, uint32_t locationType, uint32_t mapKind);
