/*
 * Stands in for the composite module behind the character views: a table of plain functions that
 * create model handles and write down what was asked as text. Both creators go through Make, which
 * numbers the composite and gives it zeroed slots; later calls look that number up, so the lines
 * read "#1 ..." whatever the handle value is. All state sits in one static object, which Install
 * clears before the table goes in and Remove clears after it is taken out.
 */
#include "fakes/FakeCharComposites.h"

#include <cstdio>

#include "Base/Rtl/Handle.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelObj.h"

namespace {

FakeCharComposites s_state;

// Formats with fewer than four conversions leave the spare arguments unread, which snprintf
// allows. Text past 127 characters is cut off.
std::string Line(const char* format, uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    char text[128];
    std::snprintf(text, sizeof(text), format, a, b, c, d);
    return text;
}

// The serial comes from made, which Release leaves alone: after two composites and one release the
// next is #3, while live is 2. The model handed out is a duplicate of the composite's handle, and
// nextScale stays in force until a test changes it.
HComposite Make(const Coord3f& position, HModel* model, float* scale) {
    const float at[3] = {position.x, position.y, position.z};
    HComposite composite = s_state.modelFile.empty() ? ModelCreateAt(u"", position)
                                                     : ModelCreate(s_state.modelFile.c_str(), at, 0, nullptr);
    s_state.serial[composite] = ++s_state.made;
    s_state.slots[composite] = {};
    ++s_state.live;
    *model = HandleDuplicate(composite);
    *scale = s_state.nextScale;
    return composite;
}

HComposite CreatePlayer(uint32_t bodyKind, uint32_t detail, uint32_t appearance, const Coord3f& position,
                        HModel* model, float* scale) {
    HComposite composite = Make(position, model, scale);
    s_state.calls.push_back(Line("#%u player body %u detail %u appearance %#x", s_state.serial[composite], bodyKind,
                                 detail, appearance));
    return composite;
}

HComposite CreateMonster(uint32_t agentId, uint32_t classId, const Coord3f& position, HModel* model, float* scale) {
    HComposite composite = Make(position, model, scale);
    s_state.calls.push_back(Line("#%u monster agent %u class %#x", s_state.serial[composite], agentId, classId));
    return composite;
}

void SetItem(HComposite composite, uint32_t compositeId, uint32_t dye, uint32_t colourIndex) {
    s_state.calls.push_back(Line("#%u item %#x dye %u index %u", s_state.serial[composite], compositeId, dye,
                                 colourIndex));
}

// A slot of 9 or more makes at() throw std::out_of_range before the call is recorded.
void SetSlotItem(HComposite composite, uint32_t slot, uint32_t itemId, uint32_t) {
    s_state.slots[composite].at(slot) = itemId;
    s_state.calls.push_back(Line("#%u slot %u item %u", s_state.serial[composite], slot, itemId));
}

uint32_t GetSlotItem(HComposite composite, uint32_t slot) {
    return s_state.slots[composite].at(slot);
}

// A null composite is logged as #0 without adding an entry to serial.
void SetControlled(HComposite composite) {
    s_state.calls.push_back(Line("#%u controlled", composite ? s_state.serial[composite] : 0));
}

void RefreshGeometry(HComposite composite, uint32_t agentId) {
    s_state.calls.push_back(Line("#%u refresh agent %u", s_state.serial[composite], agentId));
}

void SetTeamColor(HComposite composite, uint32_t colourId) {
    s_state.calls.push_back(Line("#%u team colour %u", s_state.serial[composite], colourId));
}

// Logs the sixth word of emblem, so the array must hold at least six.
void SetTabard(HComposite composite, const uint32_t* emblem, uint32_t teamColour) {
    s_state.calls.push_back(Line("#%u tabard emblem %u team colour %u", s_state.serial[composite], emblem[5], teamColour));
}

void ClearEmblem(HComposite composite) {
    s_state.calls.push_back(Line("#%u clear emblem", s_state.serial[composite]));
}

HModel GetModel(HComposite composite) {
    return HandleDuplicate(composite);
}

// The slots are dropped but the serial entry stays; Make overwrites it if the same handle value is
// handed out again.
void Release(HComposite composite) {
    s_state.calls.push_back(Line("#%u release", s_state.serial[composite]));
    s_state.slots.erase(composite);
    --s_state.live;
    HandleClose(composite);
}

void RequestItemFiles(uint32_t count, const uint32_t* itemIds, uint32_t flags) {
    for (uint32_t i = 0; i < count; ++i)
        s_state.calls.push_back(Line("files of item %u flags %u", itemIds[i], flags));
}

uint32_t SlotClassFlags(HComposite, uint32_t slot) {
    return s_state.slotClassFlags.at(slot);
}

// Filled by position, so the order must follow the fields of AvCharCompositeOps.
constexpr AvCharCompositeOps kOps = {CreatePlayer,  CreateMonster,   SetItem,      SetSlotItem, GetSlotItem,
                                     SetControlled, RefreshGeometry, SetTeamColor, GetModel,    Release,
                                     RequestItemFiles, SlotClassFlags, SetTabard,  ClearEmblem};

}  // namespace

FakeCharComposites& FakeCharCompositeState() {
    return s_state;
}

void FakeCharCompositesInstall() {
    s_state = {};
    AvCharSetCompositeOps(&kOps);
}

void FakeCharCompositesRemove() {
    AvCharSetCompositeOps(nullptr);
    s_state = {};
}
