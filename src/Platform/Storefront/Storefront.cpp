/*
 * Hands out one table of storefront operations: an override if set, else the one exported by the
 * library the settings name, loaded on first use and kept until closed. A failed load keeps
 * nothing, so the next call tries again.
 */
#include "Platform/Storefront/Storefront.h"

#include "Base/Os/OsLibrary.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Settings.h"

namespace {

const StorefrontOps* s_override;
HOsLibrary s_library;
const StorefrontOps* s_ops;

}  // namespace

const StorefrontOps* StorefrontOpen() {
    if (s_override)
        return s_override;
    if (s_ops)
        return s_ops;
    char16_t path[1024];
    if (!SettingsGetString(u"Storefront", u"Library", 0, path, 1024))
        return nullptr;
    s_library = OsLibraryLoad(path);
    if (!s_library) {
        LogMsg(LOG_TYPE_ERROR, u"Failed to load storefront library '%s'", path);
        return nullptr;
    }
    using GetOps = const StorefrontOps* (*)();
    auto get = reinterpret_cast<GetOps>(OsLibraryGetProc(s_library, "KsStorefrontGetOps"));
    s_ops = get ? get() : nullptr;
    if (!s_ops) {
        OsLibraryFree(s_library);
        s_library = nullptr;
    }
    return s_ops;
}

// Tables handed out before must not be used afterwards, as their library is unloaded. An override
// stays set.
void StorefrontClose() {
    s_ops = nullptr;
    OsLibraryFree(s_library);
    s_library = nullptr;
}

void StorefrontSetOps(const StorefrontOps* ops) {
    s_override = ops;
}
