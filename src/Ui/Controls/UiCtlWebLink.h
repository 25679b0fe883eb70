// The wiki link button: a text button (child 0) that opens the web page of a game object —
// a web-link id, a quest, a guild, a map, a skill or a profession's skills. The page name is
// made from the object and the address built by the URL service as a wiki page; the
// button's tooltip shows the address's host. The record lives in the param slot.
// A link whose address comes out empty (the deployment names no wiki) has no page: the
// button does nothing and the parent is told the page is not available.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/Frame/FrApi.h"

enum : uint32_t {
    UI_WEB_LINK_TYPE_URL = 0,
    UI_WEB_LINK_TYPE_QUEST = 1,
    UI_WEB_LINK_TYPE_GUILD = 2,
    UI_WEB_LINK_TYPE_MAP = 3,
    UI_WEB_LINK_TYPE_SKILL = 4,
    UI_WEB_LINK_TYPE_PROFESSION = 5,
    UI_WEB_LINK_TYPES = 6,
};

// Control messages. Set messages take the value itself as data, but for the guild (a wide
// name) and the map (UiWebLinkMap*).
enum : uint32_t {
    UI_WEB_LINK_MSG_SET_URL = 84,
    UI_WEB_LINK_MSG_SET_QUEST = 85,
    UI_WEB_LINK_MSG_SET_GUILD = 86,
    UI_WEB_LINK_MSG_SET_MAP = 87,
    UI_WEB_LINK_MSG_SET_SKILL = 88,
    UI_WEB_LINK_MSG_SET_PROFESSION = 89,
    UI_WEB_LINK_MSG_GET_TEXT = 90,        // result: TArray<char16_t>*, the decoded button text
    UI_WEB_LINK_MSG_HAS_PAGE = 91,        // result: uintptr_t
    UI_WEB_LINK_MSG_SET_CODED_TEXT = 92,  // data: the coded text
};
// Notifications to the parent.
enum : uint32_t {
    UI_WEB_LINK_NOTIFY_PAGE = 7,     // data: 1 the page became available, 0 it went
    UI_WEB_LINK_NOTIFY_DECODED = 8,  // data: the button's decode notification's
};
inline constexpr uint32_t UI_WEB_LINK_STYLE_TALL = 0x1000;  // measured 8 taller

struct UiWebLinkMap {
    uint32_t mapId;
    uint32_t mapKind;  // 0 outpost, 1 game map
};

uintptr_t UiCtlWebLinkProc(const FrameMsgHdr* hdr, void* data, void* result);

// The wiki page name of a link (type, its two values, the guild name for guilds); empty
// when the values lie outside their ranges (logged).
std::string UiWebLinkPageName(uint32_t type, uint32_t value0, uint32_t value1, const char16_t* guild);
// The address of a link as the button builds it (page names through the URL service).
std::string UiWebLinkUrl(uint32_t type, uint32_t value0, uint32_t value1, const char16_t* guild);
// The host part of an address: the scheme and everything from the first '/' after it cut.
std::string UiWebLinkHost(const std::string& url);
