// The null input-method back end, the default: there is no input method, so nothing
// composes and every state record says closed.
#include "Base/Os/Ime/Ime.h"

namespace {

bool NullStatus(uint32_t* open, uint32_t* conversion) {
    *open = 0;
    *conversion = 0;
    return true;
}

constexpr ImeBackendOps kNullBackend = {
    nullptr, nullptr, nullptr, nullptr, NullStatus, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,
};

}  // namespace

const ImeBackendOps* ImeNullBackend() { return &kNullBackend; }
