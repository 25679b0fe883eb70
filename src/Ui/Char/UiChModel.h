// The 3D figure of one character in the pre-game scenes: a player composite built from an
// appearance word, the model it yields, a fade of its opacity and a small player that picks
// random sequences from seven lists. Reference counted; the controlled one's composite is
// the controlled player composite.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Ui/UiCharModel.h"

class UiChModel {
public:
    static constexpr uint32_t SEQUENCE_LISTS = 7;

    // One reference.
    static UiChModel* Create();
    void AddRef() { ++m_refCount; }
    void Release();
    uint32_t RefCount() const { return m_refCount; }

    void SetAppearance(uint32_t appearance);
    void MakeControlled();
    void SetItem(uint32_t compositeId, uint32_t colour, uint32_t extra);
    void ResetItems();
    // The starter outfit of a chapter; colourRecord stays when it is an appearance record.
    void DressStarter(uint32_t chapter, uint32_t colourRecord);
    void SetSlotValue(uint32_t value, uint32_t index);
    void SetPosition(const Coord3f& position, const Coord3f& forward);
    void SetSequenceList(uint32_t kind, uint32_t count, const uint32_t* ids);
    void RequestRandomStart() { m_randomStart = true; }
    void SetHighlighted(bool on);
    void UpdateHighlight();
    void GetActionPoints(uint32_t id, TArray<Coord3f>* points, TArray<Coord3f>* orientations) const;
    float GetScale() const;
    // out: the heights at the smallest and the largest body size; *current the height now.
    void GetHeightRange(float out[2], float* current);
    void CollectModels(TArray<HGrModel>* array) const;
    void Update(float elapsed, TArray<HGrModel>* array);
    void PlaySequence(uint32_t kind, uint32_t flags);
    void SetTargetOpacity(float opacity) { m_targetOpacity = opacity; }

    uint32_t Appearance() const { return m_appearance; }
    HModel Model() const { return m_model; }
    HCompositePlayer Composite() const { return m_composite; }
    float Opacity() const { return m_opacity; }
    float Time() const { return m_time; }
    uint32_t SequenceIndex() const { return m_sequenceIndex; }
    const uint32_t* SlotValues() const { return m_slotValues; }

    // The controlled model, or null.
    static UiChModel* Controlled();

protected:
    UiChModel();
    virtual ~UiChModel();

private:
    void CloseRenderModels();

    uint32_t m_refCount = 1;
    uint32_t m_appearance = 0;
    HCompositePlayer m_composite = nullptr;
    bool m_randomStart = false;
    Coord3f m_forward{0, 1, 0};
    TArray<HGrModel> m_renderModels;
    bool m_highlighted = false;
    uint32_t m_slotValues[UI_CHAR_EQUIP_SLOTS] = {};
    HModel m_linked = nullptr;
    HModel m_model = nullptr;
    float m_targetOpacity = 1, m_opacity = 1;
    Coord3f m_position{};
    TArray<uint32_t> m_sequence[SEQUENCE_LISTS];
    float m_time = 0, m_duration = 0;
    uint32_t m_sequenceIndex = 0;
};
