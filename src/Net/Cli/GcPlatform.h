// The storefront platform, the notices file and the component libraries.
// Minimal until they land: no storefront, nothing extracted or loaded.
#pragma once

#include <cstdint>

// Starts the storefront platform when present; false when start-up must stop.
bool GcPlatformInitialize();
void GcPlatformShutdown();
// The storefront user id as decimal text, empty without a storefront.
const char16_t* GcPlatformGetUserIdText();
// Writes the notices file; false when start-up must stop.
bool GcWriteNotices();
bool GcLoadGlesLibraries();
void GcUnloadGlesLibraries();
bool GcLoadOpenAl();
void GcUnloadOpenAl();
