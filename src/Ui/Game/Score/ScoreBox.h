// The current game's score boxes: the container is child 0 of the mission status panel and
// holds one box per score the mission client publishes (UI_MSG_MISSION_SCORE, removed with
// UI_MSG_MISSION_SCORE_REMOVED). A box shows an optional caption, a value text, an optional
// tinted icon and an optional running timer; a changed value text plays a short burst.
// The container arranges the boxes in a row along the screen edge nearest to it, or in a
// column when it is taller than wide, and flips sides when moved across the screen's centre.
#pragma once

#include "Engine/Frame/FrApi.h"

// The mission client's score record under the names the box uses: flags, caption (text1)
// and its colour (value1), value text (text2) and its colour (value2), icon kind (value3)
// and the icon's tint colour id (value4).
inline constexpr uint32_t SCORE_BOX_FLAG_STYLE_10 = 0x1;
inline constexpr uint32_t SCORE_BOX_FLAG_TIMER = 0x2;
inline constexpr uint32_t SCORE_BOX_FLAG_FRAMED = 0x4;
inline constexpr uint32_t SCORE_BOX_ICONS = 18;  // kinds 0..17; 18: none

enum : int32_t {
    SCORE_BOX_CHILD_BURST = 0,
    SCORE_BOX_CHILD_ICON = 1,
    SCORE_BOX_CHILD_TIMER = 2,
    SCORE_BOX_CHILD_VALUE = 3,
    SCORE_BOX_CHILD_CAPTION = 4,
};
// Data: UiMsgMissionScore*.
inline constexpr uint32_t SCORE_BOX_MSG_SET = 84;
inline constexpr uint32_t SCORE_BOX_TIMER = 0;
inline constexpr float SCORE_BOX_ICON_SIZE = 52;
inline constexpr float SCORE_BOX_CELL_WIDTH = 150, SCORE_BOX_CELL_HEIGHT = 100, SCORE_BOX_CELL_GAP = 8;
inline constexpr uint32_t SCORE_BOX_ICON_ART = 455120;

// Arrangement bits of the container.
inline constexpr uint32_t SCORE_BOXES_RIGHT = 0x1;
inline constexpr uint32_t SCORE_BOXES_ABOVE = 0x2;
inline constexpr uint32_t SCORE_BOXES_TALL = 0x4;

// The container (child 0 of the mission status panel).
uintptr_t GmScoreBoxProc(const FrameMsgHdr* hdr, void* data, void* result);
// One box; its child code in the container is the score id.
uintptr_t ScoreBoxProc(const FrameMsgHdr* hdr, void* data, void* result);
// Whether an icon kind shows an icon.
bool ScoreBoxIconShown(uint32_t kind);
