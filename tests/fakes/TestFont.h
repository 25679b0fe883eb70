// A font of known advances for the frame and control tests: every character is 10 units
// wide at any height, and every call is recorded (each built model with its object, so a
// test can tell which text a layer's model shows).
#pragma once

#include "Engine/Frame/FrFont.h"

#include <string>
#include <vector>

struct TestFontModel {
    std::u16string text;
    float height;
    Coord2f origin;
    FrameRect rect;
    uint32_t color;
    uint32_t effects;
    const void* object;  // HandleGetObject of the model built
};

struct TestFontLog {
    std::vector<Coord2u> created;  // cell dims of GrFontCreate
    uint32_t defaults = 0;         // GrFontCreateDefault calls
    std::vector<std::string> ranges;  // "first-last name"
    std::vector<TestFontModel> models;
};

inline constexpr float TEST_FONT_ADVANCE = 10;

// The operations, and what they were asked since the last TestFontReset.
const FrFontOps* TestFontOps();
TestFontLog& TestFontGetLog();
void TestFontReset();
// Fonts and models still open.
int TestFontLiveObjects();
// The record of the text model behind a handle; null when the model is no text of this font.
const TestFontModel* TestFontFindModel(HGrModel model);
