// Web links: any part of the interface opens a web page by broadcasting UI_MSG_OPEN_URL
// with a narrow URL; the root asks the player to confirm unless they chose not to be asked
// again for that kind of link (wiki pages and the others are asked about separately), opens
// the page in the desktop's browser and reports the outcome with a further broadcast.
// Policies:
// - The confirmation dialog keeps its own copy of the URL, freed with the dialog; a second
//   link while it is open replaces it.
// - In full-screen mode the game window is minimised before the browser starts.
// - Only http and https addresses are opened (the address service refuses others, logged).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Child code of the confirmation dialog under the root.
inline constexpr int32_t UI_ROOT_CHILD_URL_DIALOG = 8;

// What the root takes from the graphics device.
struct UiUrlOps {
    bool (*isFullScreen)();
    void (*minimize)();
};
// Replaces the operations (null: the program's own); the caller keeps the table.
void UiUrlSetOps(const UiUrlOps* ops);

// Opens web link urlId (1-51) in the current URL language; a link whose site is not set
// is logged and goes nowhere.
void UiOpenUrlId(uint32_t urlId);
void UiOpenUrlString(const char* url);
void UiOpenUrlWide(const char16_t* url);
// Whether the address is a wiki page's.
bool UiIsWikiUrl(const char* url);

// The root's handler of UI_MSG_OPEN_URL.
void UiRootOpenUrl(FrameId root, const char* url);
// The root's handler of its confirmation dialog's notifications.
void UiRootUrlDialogNotify(const FrameNotifyMsg* notify);
