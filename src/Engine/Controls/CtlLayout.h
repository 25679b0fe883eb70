// The layout tree: sizes and places the child frames of one frame from a small tree of
// nodes built once (columns and rows, frame nodes found by child code, fixed spacers),
// then used by the frame's FRAME_MSG_MEASURE (Measure) and FRAME_MSG_LAYOUT (Apply).
// Along its parent's direction a node uses up its leading margin, its size and its
// trailing margin; across it only its own position. A child code without a child frame
// is no error: that node takes no space. Misuse is a fatal assertion naming the rule.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrApi.h"

#include <cstdint>

namespace Ui {

// The base of the layouts: the spacer-flag filter a layout may override.
class CLayoutBase {
public:
    virtual ~CLayoutBase() = default;
    virtual uint32_t FilterSpacerFlags(uint32_t flags) { return flags; }
};

class CLayout : public CLayoutBase {
public:
    // Margin flags.
    enum : uint32_t {
        BOTTOM = 0x01,
        CENTER = 0x02,  // on either axis without that axis's other bits
        LEFT = 0x04,
        RIGHT = 0x08,
        TOP = 0x10,
        FILL_H = 0x20,
        FILL_V = 0x40,
        ADVANCE_H = 0x80,  // uses up width of the parent's remaining area
        ADVANCE_V = 0x100,
        HORIZONTAL_MASK = 0x2E,
        VERTICAL_MASK = 0x53,
    };
    // Node types.
    enum : uint32_t { CODE_COLUMN = 0, CODE_FRAME = 1, CODE_SPACER = 2, CODE_ROW = 3 };
    // Dims types.
    enum : uint32_t { DIMS_MAXIMUM = 0, DIMS_MINIMUM = 1, DIMS_FIXED = 2, DIMS_NONE = 3 };

    class SizeNode {
    public:
        virtual ~SizeNode() = default;
        // A maximum of 0 stands for 100000.
        virtual SizeNode* SetDims(Coord2f dims, uint32_t dimsType);
        virtual SizeNode* SetMargins(float left, float bottom, float right, float top);
        virtual SizeNode* SetKeepSpaceWhenHidden(bool keep);

        uint32_t m_nodeType = CODE_FRAME;
        int32_t m_childCode = 0;  // frame nodes
        float m_size = 0;          // spacers
        Coord2f m_dims{};
        uint32_t m_dimsType = DIMS_NONE;
        float m_margins[4] = {};  // left, bottom, right, top
        bool m_keepSpace = false;
        uint32_t m_marginFlags = 0;
    };

    CLayout();
    ~CLayout() override;
    CLayout(const CLayout&) = delete;
    CLayout& operator=(const CLayout&) = delete;

    uint32_t FilterSpacerFlags(uint32_t flags) override;
    void SetFrameId(FrameId frameId);
    // Returns every node; the array keeps its memory.
    void Clear();

    // Placements: hPlace 0 left, 1 centre, 2 right, 3 fill; vPlace 0 top, 1 centre, 2 bottom,
    // 3 fill. A group stays open until End.
    SizeNode* BeginColumn(uint32_t hPlace, uint32_t vPlace, uint32_t advance);
    SizeNode* BeginRow(uint32_t hPlace, uint32_t vPlace, uint32_t advance);
    SizeNode* AddFrame(int32_t childCode, uint32_t hPlace, uint32_t vPlace, uint32_t advance);
    void AddSpacer(float size, uint32_t hPlace, uint32_t vPlace);
    void End();

    // The size the tree needs within maxDims (0: 100000), margins included.
    Coord2f Measure(Coord2f maxDims);
    // Places the children inside rect (the frame's inner units).
    void Apply(const FrameRect& rect);

private:
    SizeNode* Append(uint32_t nodeType, uint32_t flags);
    bool IsNodeShown(const SizeNode* node) const;
    SizeNode* NodeAt(uint32_t index) const;
    Coord2f MeasureNode(uint32_t* index, Coord2f limit, uint32_t rule);
    void PlaceNode(uint32_t* index, FrameRect* area, uint32_t rule);
    void SkipSubtree(uint32_t* index) const;
    void CheckComplete(uint32_t index) const;

    FrameId m_frameId = 0;
    TArray<SizeNode*> m_nodes{64};
};

}  // namespace Ui

// The margin flags of a placement (see Ui::CLayout::BeginColumn).
uint32_t CtlLayoutPlacementFlags(uint32_t hPlace, uint32_t vPlace, uint32_t advance);
// Fatal when the flags break a placement rule.
void CtlLayoutCheckMarginFlags(uint32_t marginFlags);
