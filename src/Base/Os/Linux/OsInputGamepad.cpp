// Gamepads, Linux part: the provider library is looked up by name with the dynamic
// loader, once; its absence only leaves the pads unread.
#include "Base/Os/OsInputGamepad.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

// The three variables belong together: the load fills them and the unload clears them, so the
// pointer OsInputGamepadProc returns must not be kept across an unload.
void* s_library = nullptr;
OsGamepadGetStateProc s_getState = nullptr;
bool s_loaded = false;
const char* const* s_names = OS_PAD_PROVIDERS;
uint32_t s_nameCount = sizeof(OS_PAD_PROVIDERS) / sizeof(OS_PAD_PROVIDERS[0]);

}  // namespace

OsGamepadGetStateProc OsInputGamepadProc() { return s_getState; }

void OsInputGamepadLoad() {
    if (s_loaded)
        return;
    // Set before the search, so a failed search is not repeated on later calls until an unload.
    s_loaded = true;
    for (uint32_t i = 0; i < s_nameCount && !s_library; ++i)
        s_library = dlopen(s_names[i], RTLD_NOW | RTLD_LOCAL);
    if (s_library)
        s_getState = reinterpret_cast<OsGamepadGetStateProc>(dlsym(s_library, OS_PAD_GET_STATE_NAME));
    // Load can run again after an unload, but the exit handler must be registered once.
    static bool registered = false;
    if (!registered) {
        registered = true;
        atexit(OsInputGamepadUnload);
    }
}

void OsInputGamepadUnload() {
    if (s_library)
        dlclose(s_library);
    s_library = nullptr;
    s_getState = nullptr;
    s_loaded = false;
}

// Only the pointer is kept, so the array must outlive its use by the next load.
void OsInputGamepadSetProviders(const char* const* names, uint32_t count) {
    s_names = names ? names : OS_PAD_PROVIDERS;
    s_nameCount = names ? count : sizeof(OS_PAD_PROVIDERS) / sizeof(OS_PAD_PROVIDERS[0]);
}
