// The formatter's core, private to Base/Rtl/Str: formats into buf (cut to
// chars - 1 characters and terminated when chars >= 1) and returns the full
// length of the result, cut or not, so the growing formatters know how much
// room they need.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace IStr {

uint64_t FormatLength(char16_t* buf, uint32_t chars, const char16_t* fmt, va_list args);
uint64_t FormatLength(char* buf, uint32_t chars, const char* fmt, va_list args);

}  // namespace IStr
