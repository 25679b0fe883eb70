// Handing things to the desktop: an address opens in the user's browser through
// xdg-open, started directly with the address as its one argument (no shell).
#pragma once

// Starts the opener for url without waiting for it; false when it could not start.
bool OsShellOpenUrl(const char* url);
