// Base64 of RFC 4648 ("+" and "/", "=" padding, no line breaks), for the web-portal
// sign-in. Decoding never fails: it reads whole groups of four characters, takes "-" as
// a second spelling of 63, and stops at the first padding or foreign character.
#pragma once

#include <cstdint>

// Characters an encoding of srcBytes may need, terminator included.
inline constexpr uint32_t Base64EncodeSize(uint32_t srcBytes) {
    return srcBytes * 4 / 3 + 4;
}
// Bytes a decoding of srcChars characters may need.
inline constexpr uint32_t Base64DecodeSize(uint32_t srcChars) {
    return srcChars * 3 / 4 + 3;
}

// Encodes; returns the characters written including the terminator.
uint32_t Base64Encode(uint32_t srcBytes, const void* src, uint32_t dstChars, char* dst);
// Decodes whole groups (a trailing partial group is ignored); returns the bytes written.
uint32_t Base64Decode(uint32_t srcChars, const char* src, uint32_t dstBytes, void* dst);
