/*
 * Keeps the body of a character shown on the character screens: a composite with its model, built
 * by SetAppearance and then dressed, placed and animated. Engine work on the composite goes
 * largely through the UiCharGetOps table. SetAppearance has to come before DressStarter and
 * SetSlotValue, which assert that the composite exists. Update then advances fade and animation
 * and collects handles to the models to draw, which stay owned by the object until the next
 * Update, a rebuild or destruction. One file-wide pointer records which object is the controlled
 * one.
 */
#include "Ui/Char/UiChModel.h"

#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/CharData.h"
#include "Const/ConstApi.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelViewStack.h"

namespace {

// Holds no reference, so the destructor must clear it when the controlled object goes away.
UiChModel* s_controlled;

// Indexed by sequence kind. A 0 leaves that list empty, and PlaySequence then falls back to list
// 1, which therefore needs an entry.
constexpr uint32_t kDefaultLists[UiChModel::SEQUENCE_LISTS] = {0, 0x8985FC38, 0, 0x7F6FAA22, 0xC2420D5A, 0xD0EB63A4,
                                                               0x372E7A83};
// Effect that shows a highlighted character.
constexpr uint32_t HIGHLIGHT_EFFECT = 4;
constexpr uint32_t STARTER_TYPES = 4;

}  // namespace

UiChModel* UiChModel::Create() {
    return new UiChModel;
}

UiChModel* UiChModel::Controlled() {
    return s_controlled;
}

UiChModel::UiChModel() : m_renderModels(64) {
    for (uint32_t kind = 0; kind < SEQUENCE_LISTS; ++kind) {
        m_sequence[kind].SetChunk(64);
        if (kDefaultLists[kind])
            m_sequence[kind].Append(kDefaultLists[kind]);
    }
}

UiChModel::~UiChModel() {
    ASSERTMSG(!m_refCount, "!m_refCount");
    // Deregistered before the handles are closed, so that the ops table is not left with a
    // composite that is gone.
    if (s_controlled == this) {
        UiCharGetOps().setControlled(nullptr);
        s_controlled = nullptr;
    }
    CloseRenderModels();
    HandleCloseSafe(m_linked);
    HandleCloseSafe(m_composite);
    HandleCloseSafe(m_model);
}

// The object may delete itself here, so a caller must not use its pointer after giving up its
// reference.
void UiChModel::Release() {
    ASSERTMSG(m_refCount, "m_refCount");
    if (!--m_refCount)
        delete this;
}

// Each handle in the list is a duplicate made by Update and is closed once here; emptying the list
// keeps it from being closed again.
void UiChModel::CloseRenderModels() {
    for (HGrModel model : m_renderModels)
        HandleClose(model);
    m_renderModels.SetCount(0, 0);
}

// Tries to change the existing composite in place first, which keeps model, pose and sequence. If
// there is none or the change is refused, both handles are closed and a new body is created at the
// stored position.
void UiChModel::SetAppearance(uint32_t appearance) {
    m_appearance = appearance;
    float scale = 1;
    if (m_composite && UiCharGetOps().setAppearance(m_composite, appearance, &scale))
        return;
    const bool hadModel = m_model != nullptr;
    const float time = m_time;
    HandleCloseSafe(m_composite);
    HandleCloseSafe(m_model);
    m_model = nullptr;
    m_composite = UiCharGetOps().createPlayer(0, 0, appearance, m_position, &m_model, &scale);
    // The rebuild replaced the composite, so the registration has to be renewed to name the new
    // one.
    if (s_controlled == this)
        UiCharGetOps().setControlled(m_composite);
    if (m_model) {
        if (hadModel) {
            // The new body carries on where the old one was in its sequence.
            PlaySequence(1, 2);
            // PlaySequence has just set m_time to 0, so the saved time is put back and applied as
            // a single step: a body 1.5 into its sequence is advanced by 1.5 at once.
            m_time = time;
            ModelAnimate(m_model, time, nullptr, 0);
        } else {
            PlaySequence(1, 0);
        }
    }
    // Creation was given the position but not the facing, so both are applied again from the
    // stored values.
    SetPosition(m_position, m_forward);
    CloseRenderModels();
}

void UiChModel::MakeControlled() {
    UiCharGetOps().setControlled(m_composite);
    s_controlled = this;
}

void UiChModel::SetItem(uint32_t compositeId, uint32_t colour, uint32_t extra) {
    UiCharGetOps().setItem(m_composite, compositeId, colour, extra);
}

void UiChModel::ResetItems() {
    UiCharGetOps().clearItems(m_composite);
}

void UiChModel::DressStarter(uint32_t chapter, uint32_t colourRecord) {
    ASSERTMSG(m_composite, "m_composite");
    ResetItems();
    uint32_t records = 0;
    bool known = false;
    // The table ends at the first 0. The loop counts its records and notes whether the wanted
    // colour is among them.
    while (const uint32_t record = ConstCharGetAppearanceNumber(records)) {
        known = known || record == colourRecord;
        ++records;
    }
    // An unlisted colour is replaced by a random listed one: with 3 records and a random number of
    // 7, 7 % 3 picks index 1. The test on records avoids dividing by zero for an empty table.
    if (!known && records)
        colourRecord = ConstCharGetAppearanceNumber(UiCharGetOps().random() % records);
    uint32_t profession = CharDataAppearanceGet(CHAR_APPEARANCE_PROFESSION, m_appearance);
    // A summary from the server may name a chapter or profession the starter table lacks.
    if (chapter < 1 || chapter > 5 || profession >= 11) {
        LogMsg(LOG_TYPE_ERROR, u"Starter outfit of chapter %u, profession %u unknown; chapter 1 used", chapter,
               profession);
        chapter = 1;
        profession = 0;
    }
    // A type for which the table gives item 0 is skipped, and since ResetItems ran first it
    // receives nothing.
    for (uint32_t type = 0; type < STARTER_TYPES; ++type) {
        uint32_t second = 0;
        if (const uint32_t item = UiCharGetOps().starter(chapter, type, profession, &second))
            UiCharGetOps().setItem(m_composite, item, colourRecord, second);
    }
}

void UiChModel::SetSlotValue(uint32_t value, uint32_t index) {
    ASSERTMSG(m_composite, "m_composite");
    ASSERTMSG(m_model, "m_model");
    ASSERTMSG(index < UI_CHAR_EQUIP_SLOTS, "index < UI_CHAR_EQUIP_SLOTS");
    m_slotValues[index] = value;
    UiCharModelSetSlot(m_composite, m_model, m_slotValues, nullptr, index, 0);
}

// The values are stored even without a model, so that SetAppearance can apply them to the body it
// creates later.
void UiChModel::SetPosition(const Coord3f& position, const Coord3f& forward) {
    m_position = position;
    m_forward = forward;
    if (m_model)
        ModelSetPositionForward(m_model, position, forward);
}

// An empty list makes its kind fall back to list 1; emptying list 1 itself trips the assertion in
// PlaySequence once the fallback is needed.
void UiChModel::SetSequenceList(uint32_t kind, uint32_t count, const uint32_t* ids) {
    ASSERTMSG(kind < SEQUENCE_LISTS, "kind < SEQUENCE_LISTS");
    m_sequence[kind].Assign(ids, count);
}

void UiChModel::SetHighlighted(bool on) {
    m_highlighted = on;
    UpdateHighlight();
}

void UiChModel::UpdateHighlight() {
    if (!m_model)
        return;
    if (m_highlighted)
        ModelEnableEffect(m_model, HIGHLIGHT_EFFECT);
    else
        ModelDisableEffect(m_model, HIGHLIGHT_EFFECT);
}

void UiChModel::GetActionPoints(uint32_t id, TArray<Coord3f>* points, TArray<Coord3f>* orientations) const {
    if (m_model)
        ModelGetActionPoints(m_model, id, points, orientations);
}

float UiChModel::GetScale() const {
    return m_model ? ModelGetScale(m_model) : 1.0f;
}

// Finds the range by trying it: the composite is briefly given the smallest and the largest body
// size, measured each time, and then given its kept appearance back. The current height is read
// before that. Without a body all three results are 0.
void UiChModel::GetHeightRange(float out[2], float* current) {
    out[0] = out[1] = 0;
    *current = 0;
    if (!m_composite || !m_model)
        return;
    *current = UiCharGetOps().height(m_model);
    // The body size runs from -8 to 7 in its signed field.
    const uint32_t kept = m_appearance;
    // Used as the mask of the height field, so that the trial words differ from the kept one in
    // those bits alone.
    const uint32_t sizeMask = CharDataAppearancePack(CHAR_APPEARANCE_HEIGHT, 0xFFFFFFFF);
    const int32_t sizes[2] = {-8, 7};
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t word =
            (kept & ~sizeMask) | CharDataAppearancePack(CHAR_APPEARANCE_HEIGHT, static_cast<uint32_t>(sizes[i]));
        float scale = 1;
        UiCharGetOps().setAppearance(m_composite, word, &scale);
        out[i] = UiCharGetOps().height(m_model);
    }
    float scale = 1;
    UiCharGetOps().setAppearance(m_composite, kept, &scale);
}

// The caller gets the handles without owning them; CloseRenderModels closes them later.
void UiChModel::CollectModels(TArray<HGrModel>* array) const {
    array->AppendRun(m_renderModels.Ptr(), m_renderModels.Count());
}

// Closes the previous call's handles first, so those handed out earlier must no longer be used.
void UiChModel::Update(float elapsed, TArray<HGrModel>* array) {
    CloseRenderModels();
    if (!m_model)
        return;
    if (m_opacity != m_targetOpacity) {
        // A full fade takes 0.25 of elapsed time. With steps of 0.1 the opacity goes from 0 to
        // 0.4, 0.8 and then 1, where the clamp stops it; 0.4 is sent to the model as 102.
        const float step = elapsed * 4;
        m_opacity = m_opacity < m_targetOpacity ? std::min(m_opacity + step, m_targetOpacity)
                                                : std::max(m_opacity - step, m_targetOpacity);
        ModelSetOpacity(m_model, static_cast<uint32_t>(std::lround(m_opacity * 255)));
    }
    m_time += elapsed;
    // An invisible model keeps its pose.
    if (m_opacity == 0)
        return;
    float advance = elapsed;
    // Happens once, and only after the visibility test above, so a hidden model keeps the request
    // until it shows. The step becomes 0 to 49 hundredths of the duration: a random 25 with a
    // duration of 4 gives 1.
    if (m_randomStart) {
        m_randomStart = false;
        advance = static_cast<float>(UiCharGetOps().random() % 50) * 0.01f * m_duration;
        m_time = advance;
    }
    TArray<HGrModel> queued;
    ModelAnimate(m_model, advance, &queued, 0);
    for (HGrModel model : queued) {
        // The member list and the caller's array receive the same duplicate, and only the member
        // list closes it.
        HGrModel copy = HandleDuplicate(model);
        m_renderModels.Append(copy);
        if (array)
            array->Append(copy);
    }
}

// Draws twice: first an id from the list, then one of the sequences the model has for that id.
// With start 12, count 3 and a random 5 the index is 12 + 2 = 14. An id with a count of 0 gives
// index 0.
void UiChModel::PlaySequence(uint32_t kind, uint32_t flags) {
    ASSERTMSG(kind < SEQUENCE_LISTS, "kind < SEQUENCE_LISTS");
    const TArray<uint32_t>& list = m_sequence[kind].Count() ? m_sequence[kind] : m_sequence[1];
    ASSERTMSG(list.Count(), "m_sequence[1].Count()");
    const uint32_t id = list[UiCharGetOps().random() % list.Count()];
    uint32_t count = 0, start = 0;
    UiCharGetOps().sequenceRange(m_model, id, &count, &start);
    const uint32_t index = count ? start + UiCharGetOps().random() % count : 0;
    m_sequenceIndex = index;
    m_duration = UiCharGetOps().sequenceSeconds(m_model, index);
    m_time = 0;
    UiCharGetOps().playIndex(m_model, index, flags);
}
