#include "Net/Cli/GcPortalWeb.h"

// Minimal bodies: the portal sign-in replaces them.

bool GcPortalWebInit(const char16_t*) {
    return true;
}

void GcPortalWebCancel() {}

void GcPortalWebFreeAccounts() {}

void GcWebClose() {}
