// The feats board (floating dialog "FeatBoard"): the best results of one feat on three tabbed
// pages of ranked entries (a medal for the first three places, then the place number, the
// score and the name), each with a tooltip naming the entry's members.
// Policies:
// - The board is pointed at a feat by UI_MSG_FEAT_SHOW; it asks the mission client for the
//   shown page at once and every 30 seconds, and whenever the page changes (the mission
//   client answers from its cache younger than a minute, else asks the server).
// - Entries of another feat than the shown one are ignored; a feat index outside the feat
//   table is logged and ignored.
// - A tooltip lays out at most eight member names.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Msn/MsnApi.h"

// {agent, feat index, 0} (CharUiAgentNotice): show this feat, titled by the agent's name.
inline constexpr uint32_t UI_MSG_FEAT_SHOW = UI_MSG_CHAR_AGENT_NOTICE_2;
// {feat index, page} (UiMsgMissionFeatReady): the entries of a page arrived.
inline constexpr uint32_t UI_MSG_FEAT_ENTRIES = UI_MSG_MISSION_FEAT_READY;

inline constexpr uint32_t FEAT_NONE = 13;
inline constexpr uint32_t FEAT_PAGES = 3;
inline constexpr uint32_t FEAT_TIMER = 0;
inline constexpr float FEAT_REFRESH_SECONDS = 30;
inline constexpr uint32_t FEAT_DETAIL_NAMES = MSN_FEAT_NAMES;

enum : int32_t {
    FEAT_BOARD_CHILD_DESCRIPTION = 0,
    FEAT_BOARD_CHILD_PAGES = 1,
};
// The category page (a page's content): heading and entry list.
enum : int32_t {
    FEAT_CATEGORY_CHILD_HEADING = 0,
    FEAT_CATEGORY_CHILD_LIST = 1,
};
enum : uint32_t {
    FEAT_CATEGORY_MSG_ADD = 84,    // data: const MsnFeat*
    FEAT_CATEGORY_MSG_CLEAR = 85,
};
// An entry (item code = its rank).
enum : int32_t {
    FEAT_ENTRY_CHILD_PLACE = 0,
    FEAT_ENTRY_CHILD_SCORE = 1,
    FEAT_ENTRY_CHILD_NAME = 2,
    FEAT_ENTRY_CHILD_MEDAL = 3,
};
inline constexpr uint32_t FEAT_ENTRY_SHADE = 0x20FFFFFF;
// The detail tooltip: medal 0, place line 1, map name 2, names 3.., bullets 11...
enum : int32_t {
    FEAT_DETAIL_CHILD_MEDAL = 0,
    FEAT_DETAIL_CHILD_PLACE = 1,
    FEAT_DETAIL_CHILD_MAP = 2,
    FEAT_DETAIL_CHILD_NAME = 3,
    FEAT_DETAIL_CHILD_BULLET = 11,
};
// The detail's create parameter.
struct FeatDetailKey {
    uint32_t feat;
    uint32_t page;
    uint32_t entryIndex;
};

uintptr_t FeatBoardProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t FeatCategoryProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t FeatEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t FeatDetailProc(const FrameMsgHdr* hdr, void* data, void* result);
