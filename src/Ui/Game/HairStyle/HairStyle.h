// The stylist window: changes the looks of the player's character (face, hair style, hair
// colour, skin colour, height and, optionally, sex). Four pickers show every choice as a
// small 3D head, a large preview shows the whole character with the chosen looks in its
// equipment, a random button rolls the four looks; applying asks for confirmation and sends
// the new appearance word to the character module.
// Policies: the choices are held within the ranges the constant tables give for the
// character's profession and (chosen) sex: a value one past the last wraps to the first, a
// larger one becomes the last. A character whose profession has no looks in the tables
// offers no choices.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// The floating dialog's procedure (no create parameter).
uintptr_t HairStyleProc(const FrameMsgHdr* hdr, void* data, void* result);
// A picker: a row of heads, each a choice of one appearance field.
uintptr_t GmHairStylePickerProc(const FrameMsgHdr* hdr, void* data, void* result);
// One head of a picker (create parameter: its index as the word).
uintptr_t GmHairStyleIconProc(const FrameMsgHdr* hdr, void* data, void* result);
// The whole character with the chosen looks.
uintptr_t GmHairStylePreviewProc(const FrameMsgHdr* hdr, void* data, void* result);

enum : int32_t {
    GMHAIR_CHILD_APPLY = 0,
    GMHAIR_CHILD_CANCEL = 1,
    GMHAIR_CHILD_RANDOM = 3,
    GMHAIR_CHILD_PREVIEW = 4,
    GMHAIR_CHILD_INFO = 10,
    GMHAIR_CHILD_COST = 11,
    GMHAIR_CHILD_GENDER = 12,
    GMHAIR_CHILD_HELM = 13,
    GMHAIR_CHILD_HAIR_STYLES = 14,
    GMHAIR_CHILD_HAIR_COLOURS = 15,
    GMHAIR_CHILD_FACES = 16,
    GMHAIR_CHILD_SKIN_COLOURS = 17,
    GMHAIR_CHILD_SIZE = 18,
    GMHAIR_CHILD_CONFIRM = 19,
    GMHAIR_CHILD_LABELS = 20,  // the five labels, 20..24
};
inline constexpr uint32_t GMHAIR_HEIGHT_MAX = 15;
inline constexpr uint32_t GMHAIR_APPLY_SOUND = 144759;
inline constexpr float GMHAIR_ICON_SIZE = 84;
inline constexpr float GMHAIR_FADE_SECONDS = 1.0f, GMHAIR_FADE_TICK = 0.01666f;
inline constexpr uint32_t GMHAIR_BACKDROP_ICON = 0xFF100060, GMHAIR_BACKDROP_SELECTED = 0xFFF0D050;
inline constexpr uint32_t GMHAIR_BACKDROP_PREVIEW = 0xFF808080;

// Preview control messages: each stores its value (the data word) and rebuilds.
enum : uint32_t {
    GMHAIR_PREVIEW_MSG_FACE = 99,
    GMHAIR_PREVIEW_MSG_SEX_CHANGE = 100,
    GMHAIR_PREVIEW_MSG_HAIR_COLOUR = 101,
    GMHAIR_PREVIEW_MSG_HAIR_STYLE = 102,
    GMHAIR_PREVIEW_MSG_HEIGHT = 103,  // without restarting the fade-in
    GMHAIR_PREVIEW_MSG_SKIN_COLOUR = 104,
    GMHAIR_PREVIEW_MSG_HELM = 105,
};
// Picker control messages (data as noted); the picker notifies its parent with
// GMHAIR_NOTIFY_PICKED {index} when a head is clicked.
enum : uint32_t {
    GMHAIR_PICKER_MSG_SET_BASE = 98,     // the base appearance word: the heads are refilled
    GMHAIR_PICKER_MSG_SELECT = 99,       // the selected index
    GMHAIR_PICKER_MSG_SET_LARGEST = 100,  // the largest index: the heads are made again
    GMHAIR_PICKER_MSG_SET_FIELD = 101,   // the appearance field the heads vary
    GMHAIR_PICKER_MSG_SHOW_SELECTED = 102,  // refill and scroll the selected head into view
};
inline constexpr uint32_t GMHAIR_ICON_MSG_SELECTED = 98;  // data: non-zero when selected
inline constexpr uint32_t GMHAIR_NOTIFY_PICKED = 9;

// The looks the window offers.
struct GmHairStyleLooks {
    uint32_t face, hairColour, hairStyle, skinColour, height;
};

// The number of choices of each look for a profession and sex (0 for a profession the
// tables do not have).
GmHairStyleLooks GmHairStyleCounts(uint32_t profession, uint32_t sex);
// A choice set against its largest index: one past it wraps to 0, more becomes it.
uint32_t GmHairStyleClamp(uint32_t value, uint32_t largest);
// The hair style a hair colour head shows for a profession, sex and style.
uint32_t GmHairStyleFixHairStyle(uint32_t profession, uint32_t sex, uint32_t hairStyle);
// The appearance word of the choices over base (the character's own word): fields set only
// when in range, height as height - 8, the other sex with sexChange.
uint32_t GmHairStyleMakeAppearance(uint32_t base, const GmHairStyleLooks& looks, bool sexChange);
// The height choice (0..15) of an appearance word.
uint32_t GmHairStyleHeightOf(uint32_t appearance);

// What a window holds (for its owner's checks).
struct GmHairStyleState {
    GmHairStyleLooks looks;
    GmHairStyleLooks largest;
    bool sexChange;
    bool changed;
};
bool GmHairStyleGetState(FrameId window, GmHairStyleState* out);
// The base word, field, selection and largest index of a picker (false for another frame).
struct GmHairStylePickerState {
    uint32_t base, field, selected, largest;
    float opacity;
};
bool GmHairStylePickerGetState(FrameId picker, GmHairStylePickerState* out);
