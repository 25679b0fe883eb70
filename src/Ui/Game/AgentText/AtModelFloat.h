// Model floaters: floaters that draw a model (the digits of a number, a text laid out as
// models) and animate its size, opacity and rise along one of three curve sets. They are
// smaller when numeric preference 7 is low or the agent is far, never below half size.
#pragma once

#include <cstdint>

#include "Ui/Game/AgentText/AtFloat.h"

struct HandleRec;
using HGrModel = HandleRec*;

inline constexpr uint32_t FLOATER_SPLINES = 3;

// A key of a curve: (time in seconds, value).
struct AtCurveKey {
    float time, value;
};
// A curve's value at a time: cubic (uniform Catmull-Rom) or linear between the keys.
float AtCurveEval(const AtCurveKey* keys, uint32_t count, bool cubic, float time);

// The three curves of a set at a time, and the set's end time.
struct AtCurveValues {
    float scale, opacity, rise;
};
AtCurveValues AtModelFloatCurves(uint32_t set, float time);
float AtModelFloatEndTime(uint32_t set);

class CAtModelFloat : public CAtFloat {
public:
    explicit CAtModelFloat(FrameId frame);
    ~CAtModelFloat() override;

    void Update() override;
    void OnRenderStart(float dt) override;
    void OnMeasure(const FrameMeasureMsg& measure) override;
    // The end of every model floater's creation: size factor, placement beside the others,
    // start of the animation.
    void Start();

    HGrModel m_model = nullptr;
    Coord2f m_size{0, 0};
    float m_opacity = 0;
    uint32_t m_spline = 0;
    float m_time = 0;
    float m_sizeFactor = 1;
    Coord2f m_startOffset{0, 0};
};

// The share of numeric preference 7 (the floaters' size) in the size factor.
float AtModelFloatPrefFactor(uint32_t value);
// The model floaters' part of their frame procedures.
uintptr_t AtModelFloatProc(const FrameMsgHdr* hdr, void* data, void* result);
