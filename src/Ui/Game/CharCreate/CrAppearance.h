// The appearance page of character creation: four pickers (face, hair style, hair colour,
// skin colour), each a grid of four columns of small portraits of the character wearing one
// choice, the hovered picker active (its portraits live and faded in, the others faded out).
// A picker loads its portraits' words one per timer tick, and reloads them when another
// field of the look changes (not for the body scale or the profession); its own field only
// moves its selection. It shows at most 16 choices. The picker also owns the mapping between
// a choice index and the value stored in the appearance word. Create parameter: the creation
// context (page), a CrPickerCreate (picker), a CrPortraitCreate (portrait).
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"

class CrContext;

inline constexpr uint32_t CR_PICKER_COLUMNS = 4;
inline constexpr uint32_t CR_PICKER_CHOICES = 16;  // portraits a picker shows at most
inline constexpr float CR_PICKER_PITCH = 73, CR_PICKER_WIDTH = 308;
enum : uint32_t {
    CR_PICKER_KEY_DOWN = 28,  // a row on, wrapping to the first row
    CR_PICKER_KEY_LEFT = 29,
    CR_PICKER_KEY_RIGHT = 30,
    CR_PICKER_KEY_UP = 31,    // a row back, wrapping to the last row
};

enum : int32_t {
    CR_PICKER_CHILD_BACKGROUND = 0,
    CR_PICKER_CHILD_LABEL = 1,
    CR_PICKER_CHILD_SELECTION = 2,
    CR_PICKER_CHILD_PORTRAIT = 3,  // 3..18
};
// Picker control messages; data as noted.
enum : uint32_t {
    CR_PICKER_MSG_ACTIVE = 84,    // the active flag as the data value
    CR_PORTRAIT_MSG_SELECTED = 98,  // the selected flag as the data value
    CR_PORTRAIT_MSG_FADE = 99,      // const CrPortraitFade*
};
struct CrPickerCreate {
    CrContext* context;
    uint32_t field, viewPreset;
};
struct CrPortraitCreate {
    CrContext* context;
    uint32_t field, index;
};
struct CrPortraitFade {
    float from, to, duration;
};
// The four pickers on the page: child code, name, field, view preset and label text.
struct CrPickerDef {
    const char16_t* name;
    uint32_t field, viewPreset, label;
};
inline constexpr uint32_t CR_PICKERS = 4;
extern const CrPickerDef kCrPickers[CR_PICKERS];

uintptr_t CrAppearanceProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t CrAppearancePickProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t CrAppearancePortraitProc(const FrameMsgHdr* hdr, void* data, void* result);

// The stored values of a field's choices (face 0, hair colour 1, hair style 2, skin colour 7)
// in a look set for a sex and profession, by the composite and colour tables; none for
// another field. The creation context's default choices.
void CrPickerChoices(uint32_t field, uint32_t lookSet, uint32_t sex, uint32_t profession, std::vector<uint32_t>* out);
// The stored value of choice index of hair style, hair colour or skin colour, and back (the
// first index below count whose value matches; the value itself when none does).
uint32_t CrPickerValue(uint32_t field, uint32_t index, uint32_t lookSet, uint32_t profession, uint32_t sex);
uint32_t CrPickerIndex(uint32_t field, uint32_t value, uint32_t lookSet, uint32_t profession, uint32_t sex);

// The choice a navigation key moves to from current among count choices (count > 0).
int32_t CrPickerKeyMove(uint32_t key, int32_t current, int32_t count);
// The left edge and the top edge of choice index's cell in a picker of height.
Coord2f CrPickerCell(uint32_t index, float pickerHeight);
// The size a picker of count choices measures.
Coord2f CrPickerSize(uint32_t count);
// The face's stored value of a choice index in look set lookSet, and back, by the face counts
// of the three look sets.
uint32_t CrFaceValue(uint32_t index, uint32_t lookSet, const uint32_t counts[3]);
uint32_t CrFaceIndex(uint32_t value, const uint32_t counts[3]);
