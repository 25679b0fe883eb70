/*
 * Produces random bytes from a static 20-byte pool that carries over from call to call. Both
 * public entry points run Stir, which mixes in the caller's buffer and the outside sources, hashes
 * the pool, and XORs the digest into buffer and pool. Nothing guards the pool or the source
 * pointer against concurrent use.
 */
#include "Base/Crypt/RandomPool.h"

#include <bit>
#include <cstring>

#include "Base/Crypt/CptApi.h"
#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Assert.h"
#include "Base/Os/OsRandom.h"
#include "Base/Rtl/Time.h"

static_assert(std::endian::native == std::endian::little, "the pool's bytes are its words' memory image");

namespace {

constexpr uint32_t kPoolBytes = 20;

uint32_t s_pool[5];

const RandomPoolSources kRealSources = {IoGetPerfCounter, OsRandom};
const RandomPoolSources* s_sources = &kRealSources;

void Mix(uint32_t x) {
    s_pool[0] ^= x;
    s_pool[1] ^= std::rotl(s_pool[0], 1);
}

// n must be at least 20, so that every pool byte is stirred and every digest byte used even when
// count is smaller. With count 4 and n 20, the buffer is read five times over and each of its
// bytes takes five digest bytes.
void Stir(uint32_t count, uint8_t* buffer, uint32_t n) {
    uint8_t* pool = reinterpret_cast<uint8_t*>(s_pool);
    for (uint32_t k = 0; k < n; ++k)
        pool[k % kPoolBytes] ^= buffer[k % count];

    Mix(TimeGetSystemMs());
    s_pool[2] ^= uint32_t(TimeGetFileTime());
    s_pool[3] ^= std::rotl(s_pool[0], 1);
    Mix(uint32_t(s_sources->perfCounter(5)));
    s_pool[2] ^= uint32_t(s_sources->perfCounter(4));
    s_pool[3] ^= std::rotl(s_pool[0], 1);

    uint32_t osBytes[5];
    s_sources->osRandom(osBytes, sizeof(osBytes));
    for (uint32_t i = 0; i < 5; ++i)
        s_pool[i] ^= osBytes[i];
    SecretWipe(osBytes, sizeof(osBytes));

    uint32_t d[5];
    CptHashBuffer(CPT_ALGORITHM_SHA1, d, kPoolBytes, s_pool);
    const uint8_t* dBytes = reinterpret_cast<const uint8_t*>(d);
    for (uint32_t k = 0; k < n; ++k)
        buffer[k % count] ^= dBytes[k % kPoolBytes];
    for (uint32_t i = 0; i < 5; ++i)
        s_pool[i] ^= d[i];
    SecretWipe(d, sizeof(d));
}

}  // namespace

void RandomPoolGetBytes(uint32_t count, void* buffer) {
    if (!count)
        return;
    ASSERT(buffer);
    Stir(count, static_cast<uint8_t*>(buffer), count > kPoolBytes ? count : kPoolBytes);
}

void RandomPoolSeed(void* seed) {
    ASSERT(seed);
    Stir(4, static_cast<uint8_t*>(seed), kPoolBytes);
}

void RandomPoolSetSourcesForTest(const RandomPoolSources* sources) {
    s_sources = sources ? sources : &kRealSources;
}

void RandomPoolResetForTest() {
    SecretWipe(s_pool, sizeof(s_pool));
}
