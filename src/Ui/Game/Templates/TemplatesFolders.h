// What the template folder dialogs (load, save, manager) share: the Open button that names
// the selected folder entry, their row of buttons along the bottom, and their reports in
// the chat log's template channel.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t TEMPLATES_FOLDERS_TEXT_OPEN = 59775;
inline constexpr uint32_t TEMPLATES_FOLDERS_TEXT_PARENT = 27;
inline constexpr uint32_t TEMPLATES_FOLDERS_CHAT_CHANNEL = 10;

// Shows the Open button for a selected folder entry: "Open", or the parent's text for "..".
void TemplatesFoldersShowOpen(FrameId open, uint32_t dirId);
// A report line in the chat log.
void TemplatesFoldersReport(const char16_t* coded);
// The bottom row: the shown ones of fromRight side by side from the right edge leftwards
// (each at least 100 wide), left against the left edge. Answers the tallest one's height.
float TemplatesFoldersPlaceButtons(FrameId dialog, std::initializer_list<int32_t> fromRight, int32_t left, float width,
                                   bool place);
