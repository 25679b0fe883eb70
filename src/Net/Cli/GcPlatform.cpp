#include "Net/Cli/GcPlatform.h"

// Minimal bodies: the storefront platform and the component libraries replace them.

bool GcPlatformInitialize() {
    return true;
}

void GcPlatformShutdown() {}

const char16_t* GcPlatformGetUserIdText() {
    return u"";
}

bool GcWriteNotices() {
    return true;
}

bool GcLoadGlesLibraries() {
    return true;
}

void GcUnloadGlesLibraries() {}

bool GcLoadOpenAl() {
    return true;
}

void GcUnloadOpenAl() {}
