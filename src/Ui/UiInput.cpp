/*
 * Finds the picture for whatever physical key or gamepad button is mapped onto an engine key code.
 * The frame system's active-gamepad state picks the path: a binding lookup gives a button and its
 * glyph, otherwise the remapped keyboard key is looked up and turned into an image index. Callers
 * receive a list handle plus an index into it. The lists are shared file-level handles, made on
 * first request and closed only by the shutdown call.
 */
#include "Ui/UiInput.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsInputGamepad.h"
#include "Base/Rtl/File.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

constexpr uint32_t KEYBOARD_ART = 143032;
constexpr uint32_t GAMEPAD_ART = 382156;
constexpr uint32_t KEYBOARD_IMAGES = 22;
constexpr uint32_t GAMEPAD_IMAGES = 32;
constexpr uint32_t GAMEPAD_KINDS = 2;
// The glyphs are art with an alpha channel, blended over what lies behind them (and faded
// with their frame) as the interface's other image lists are; the alpha test that keeps only
// what is below its reference would draw their clear parts instead.
constexpr uint32_t GLYPH_TEXTURE_OP = 7, GLYPH_LAYER_FLAGS = 18;

HFrameImageList s_keyboard;
HFrameImageList s_gamepad[GAMEPAD_KINDS];

HFrameImageList MakeList(uint32_t fileId, Coord2u artDims, Coord2u imgDims, uint32_t images) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GLYPH_TEXTURE_OP, GLYPH_LAYER_FLAGS, imgDims, artDims, path, images);
}

HFrameImageList KeyboardList() {
    // The 128 x 128 art has room for 5 x 5 = 25 images of 24 x 24, enough for the 22 used.
    if (!s_keyboard)
        s_keyboard = MakeList(KEYBOARD_ART, {128, 128}, {24, 24}, KEYBOARD_IMAGES);
    return s_keyboard;
}

HFrameImageList GamepadList() {
    uint32_t kind = UiInputGetGamepadKind();
    // Kind 0 (no active gamepad) and unknown kinds fall back to 1, which keeps kind - 1 inside the
    // array.
    if (kind == 0 || kind > GAMEPAD_KINDS)
        kind = 1;
    HFrameImageList& list = s_gamepad[kind - 1];
    if (!list)
        list = MakeList(GAMEPAD_ART, {256, 512}, {64, 64}, GAMEPAD_IMAGES);
    return list;
}

}  // namespace

uint32_t UiInputKeyboardGlyphIndex(uint32_t osKey) {
    // Images 0-8 are the digits 1-9, image 9 is zero and 10-21 are F1-F12: code 32 gives 10 and
    // code 43 gives 21, the last keyboard image.
    if (osKey >= 32 && osKey <= 43)  // F1-F12
        return osKey - 22;
    if (osKey == 48 || osKey == 95)  // the zeros
        return 9;
    if (osKey >= 49 && osKey <= 57)
        return osKey - 49;
    if (osKey >= 96 && osKey <= 104)
        return osKey - 96;
    return UI_GLYPH_NONE;
}

uint32_t UiInputGamepadGlyphIndex(uint32_t buttonId) {
    ASSERTMSG(buttonId < GAMEPAD_BUTTON_COUNT,
              "buttonId >= GAMEPAD_BUTTON_NONE && buttonId < GAMEPAD_BUTTON_COUNT");
    return buttonId ? buttonId - 1 : UI_GLYPH_GAMEPAD_NO_BUTTON;
}

uint32_t UiInputGetGamepadKind() {
    const int32_t pad = FrameGamepadGetActivePad();
    if (!FrameIsGamepadActive() || pad < 0)
        return 0;
    return OsInputGamepadGetKind(static_cast<uint32_t>(pad));
}

bool UiInputGetKeyGlyph(uint32_t key, HFrameImageList* imageList, uint32_t* glyphIndex, uint32_t* mappedKey,
                        FrameGamepadBinding* binding) {
    *imageList = nullptr;
    *glyphIndex = 0;
    if (mappedKey)
        *mappedKey = 0;
    if (binding)
        *binding = {};
    // An active gamepad excludes the keyboard: an unbound key returns false here, and mappedKey
    // stays 0 on this path.
    if (FrameIsGamepadActive()) {
        FrameGamepadBinding found{};
        if (!FrameGamepadFindBinding(key, &found))
            return false;
        UiInputGetGamepadGlyph(found.button, imageList, glyphIndex);
        if (binding)
            *binding = found;
        return true;
    }
    uint32_t enumIndex = 0, osKey = 0;
    if (!FrameEnumRemappedKeys(key, &enumIndex, &osKey))
        return false;
    // Stored before the glyph test, so a caller that gets false for a key without a picture can
    // still name that key.
    if (mappedKey)
        *mappedKey = osKey;
    const uint32_t index = UiInputKeyboardGlyphIndex(osKey);
    if (index == UI_GLYPH_NONE)
        return false;
    *imageList = KeyboardList();
    *glyphIndex = index;
    return true;
}

void UiInputGetGamepadGlyph(uint32_t buttonId, HFrameImageList* imageList, uint32_t* glyphIndex) {
    *glyphIndex = UiInputGamepadGlyphIndex(buttonId);
    *imageList = GamepadList();
}

void UiInputShutdown() {
    HandleCloseSafe(s_keyboard);
    s_keyboard = nullptr;
    for (HFrameImageList& list : s_gamepad) {
        HandleCloseSafe(list);
        list = nullptr;
    }
}
