// What the sign-in screen's modules share among themselves.
#pragma once

#include <cstdint>
#include <string>

// A coded text that shows the literal text as it stands.
std::u16string ActLoginCodedLiteral(const char16_t* text);
