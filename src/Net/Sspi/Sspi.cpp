/*
 * Holds one process-wide provider pointer; creation loads it once, so the null test and the call
 * use the same provider.
 */
#include "Net/Sspi/Sspi.h"

#include <atomic>

namespace {

std::atomic<const SspiProvider*> s_provider{nullptr};

}  // namespace

SspiContext* SspiCreate(const char* package, bool client) {
    const SspiProvider* provider = s_provider.load();
    return provider ? provider->create(package, client) : nullptr;
}

void SspiSetProvider(const SspiProvider* provider) {
    s_provider.store(provider);
}
