// Test helpers for program images: a fixed test key pair (never a product key), images
// signed with it, and deployment settings naming its public key, so the self-patching
// and install paths can be driven with images that pass or fail the check.
//
// Header-only on purpose: it calls OpenSSL and Base, which the area test binary links.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Base/Os/OsPatch.h"
#include "Base/Services/Settings.h"

// The test key's seed: the private key is made from it on each use.
inline constexpr uint8_t TEST_PATCH_SEED[32] = {
    0x4b, 0x73, 0x20, 0x74, 0x65, 0x73, 0x74, 0x20, 0x70, 0x61, 0x74, 0x63, 0x68, 0x20, 0x6b, 0x65,
    0x79, 0x20, 0x2d, 0x20, 0x6e, 0x6f, 0x74, 0x20, 0x61, 0x20, 0x73, 0x65, 0x63, 0x72, 0x65, 0x74};

// The raw public key of a seed.
inline std::string TestPatchPublicKey(const uint8_t* seed = TEST_PATCH_SEED) {
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32);
    uint8_t raw[32];
    size_t bytes = sizeof(raw);
    EVP_PKEY_get_raw_public_key(key, raw, &bytes);
    EVP_PKEY_free(key);
    return std::string(reinterpret_cast<const char*>(raw), bytes);
}

inline std::string TestPatchPublicKeyHex(const uint8_t* seed = TEST_PATCH_SEED) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char ch : TestPatchPublicKey(seed)) {
        hex += digits[ch >> 4];
        hex += digits[ch & 15];
    }
    return hex;
}

// program followed by its signature trailer.
inline std::string TestSignImage(const std::string& program, const uint8_t* seed = TEST_PATCH_SEED) {
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    uint8_t signature[PATCH_SIGNATURE_BYTES];
    size_t bytes = sizeof(signature);
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, signature, &bytes, reinterpret_cast<const uint8_t*>(program.data()), program.size());
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    std::string image = program;
    image.append(reinterpret_cast<const char*>(signature), sizeof(signature));
    uint32_t count = static_cast<uint32_t>(program.size());
    for (int i = 0; i < 4; ++i)
        image += static_cast<char>(count >> (8 * i));
    image.append(PATCH_TRAILER_MARK, 4);
    return image;
}

// Writes "<configHome>/Kesterun/Settings.ini" naming the test key (or no key at all) and
// makes the settings read again; configHome is what XDG_CONFIG_HOME points at.
inline void TestWritePatchSettings(const std::string& configHome, bool withKey) {
    std::string folder = configHome + "/Kesterun";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream file(folder + "/Settings.ini");
    file << "[Patch]\n";
    if (withKey)
        file << "PublicKey=" << TestPatchPublicKeyHex() << "\n";
    file.close();
    SettingsReload();
}
