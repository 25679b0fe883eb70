// Expected pictures (goldens): PNG files under tests/data/golden/, read at run time and
// compared with the tolerance each test states; no picture is compiled into a test.
// A rendered picture is compared as text art: one character per pixel, ten grey steps from
// blank to full (" .:-=+*#%@"), so that rasterisers may differ by a step at edges while a
// missing or misplaced element differs by many. Its file is an 8-bit grey PNG whose ten
// levels (0, 28, 56 ... 255) are the ten steps, one to one. A picture that must match to the
// byte (a software-drawn window) is an RGB PNG compared exactly.
// KS_REGEN_GOLDEN=1 makes every check write its picture as the golden (and read the file
// back to prove it) instead of comparing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Rows of step characters, top to bottom.
using GoldenArt = std::vector<std::string>;

// The step character of a value in 0 .. range - 1.
char GoldenStep(uint32_t value, uint32_t range);
// The art of a top-down picture with bytesPerPixel bytes a pixel: the step of the sum of
// each pixel's first three bytes.
GoldenArt GoldenArtOf(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerPixel);
// Pixels whose steps differ by more than one; cells the golden lacks count as off.
uint32_t GoldenOff(const GoldenArt& golden, const GoldenArt& picture);
// The art as lines of text, for a failure message.
std::string GoldenText(const GoldenArt& art);

// The file of the golden of that name: "Engine/Frame/Frame" is tests/data/golden/Engine/Frame/Frame.png;
// a name that is an absolute path names a file elsewhere (the helper's own tests).
std::string GoldenPath(const std::string& name);
// Writes the art as an 8-bit grey PNG (rows of equal length); false when it cannot.
bool GoldenWriteArt(const std::string& path, const GoldenArt& art);
// Reads an art file; false when it is missing, not 8-bit grey or holds a level that is no step.
bool GoldenReadArt(const std::string& path, GoldenArt* art);
// True when KS_REGEN_GOLDEN is set: checks write their goldens.
bool GoldenRegenerating();

// Compares the picture with the golden of that name: the same size, and at most maxOff
// pixels more than one step off (the picture is printed when not).
void GoldenCheck(const std::string& name, const GoldenArt& picture, uint32_t maxOff);
// Compares a top-down RGB picture with the golden of that name (an RGB PNG) byte for byte.
void GoldenCheckRgb(const std::string& name, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height);
