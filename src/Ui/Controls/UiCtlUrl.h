// The web page link: a text button that shows one of the game's web pages by name and opens
// it through the shell's confirmed links. Its create parameter is a row of the link table,
// which gives the text shown and the page's URL id.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t UI_CTL_URL_COUNT = 26;
// Control message: data = the new row itself.
inline constexpr uint32_t UI_CTL_URL_MSG_SET_URL = 95;

struct UiCtlUrlInfo {
    uint32_t urlId;
    uint32_t textId;
};
// A row of the table (fatal "url < arrsize(s_urlInfo)" past the last).
const UiCtlUrlInfo& UiCtlUrlGetInfo(uint32_t url);

// Create parameter: the row itself.
uintptr_t UiCtlUrlProc(const FrameMsgHdr* hdr, void* data, void* result);
