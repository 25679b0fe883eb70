// The layout tree: see CtlLayout.h.
#include "Engine/Controls/CtlLayout.h"

#include "Base/Os/Assert.h"

#include <algorithm>
#include <vector>

namespace {

// Keeps a tree of columns, rows, child frames and spacers as one flat array, parents before
// children, in which a null entry closes the innermost open group. The building calls append nodes
// taken from a shared pool; Measure and Apply then walk the array with one index that the
// recursive calls move forward together. Placing measures a group again to learn its size before
// it places what is inside. A tree needs one root group, an End for each Begin and a frame id
// before it is walked; breaking this ends in an assertion. Y grows upward, so y1 is the top edge.
constexpr float NO_LIMIT = 100000;
constexpr uint32_t ADVANCE = Ui::CLayout::ADVANCE_H | Ui::CLayout::ADVANCE_V;
constexpr uint32_t EDGES = Ui::CLayout::BOTTOM | Ui::CLayout::LEFT | Ui::CLayout::RIGHT | Ui::CLayout::TOP;

// Spare nodes, kept from program start to exit.
class CNodePool {
public:
    // Deletes the spare nodes; those still held by a layout are not in m_free. A layout must be
    // cleared before this pool is destroyed at program exit, since clearing gives its nodes back.
    ~CNodePool() {
        for (Ui::CLayout::SizeNode* node : m_free)
            delete node;
    }
    // Reuses the node given back last, reset to the member defaults so that dims, margins or a
    // child code of its former tree do not leak into the new one.
    Ui::CLayout::SizeNode* Take() {
        if (m_free.empty())
            return new Ui::CLayout::SizeNode;
        Ui::CLayout::SizeNode* node = m_free.back();
        m_free.pop_back();
        *node = Ui::CLayout::SizeNode{};
        return node;
    }
    // Takes ownership. Giving the same node twice would put it into two trees later.
    void Give(Ui::CLayout::SizeNode* node) { m_free.push_back(node); }

private:
    std::vector<Ui::CLayout::SizeNode*> m_free;
};
// Shared by all layouts and without a lock, so build and clear layouts on one thread at a time.
CNodePool s_pool;

// True when at least one of the bits is set, not all of them: a test against HORIZONTAL_MASK
// passes for CENTER alone.
bool HasBits(uint32_t flags, uint32_t bits) {
    return (flags & bits) != 0;
}

// The edges moved inward, none when no edge is named.
void Shrink(float amount, uint32_t flags, FrameRect* r) {
    // CENTER and the fill flags name no edge, so a call with those alone changes nothing;
    // PlaceNode relies on that.
    if (flags & EDGES)
        FrameMarginsShrink(amount, flags & EDGES, r);
}

// Centred means no edge and no fill on this axis, whatever CENTER says. The one CENTER bit serves
// both axes, so LEFT | CENTER is centred vertically but not horizontally.
bool CentredH(uint32_t flags) {
    return !(flags & (Ui::CLayout::LEFT | Ui::CLayout::RIGHT | Ui::CLayout::FILL_H));
}
bool CentredV(uint32_t flags) {
    return !(flags & (Ui::CLayout::BOTTOM | Ui::CLayout::TOP | Ui::CLayout::FILL_V));
}

// The one advance flag that counts for the group's children: a child with both keeps ADVANCE_H in
// a row and ADVANCE_V in a column.
uint32_t GroupRule(const Ui::CLayout::SizeNode* node) {
    return node->m_nodeType == Ui::CLayout::CODE_ROW ? Ui::CLayout::ADVANCE_H : Ui::CLayout::ADVANCE_V;
}

bool IsGroup(const Ui::CLayout::SizeNode* node) {
    return node->m_nodeType == Ui::CLayout::CODE_COLUMN || node->m_nodeType == Ui::CLayout::CODE_ROW;
}

// Measuring step 1: the limit by the node's dims; true when a fixed size answers alone.
bool NodeLimit(const Ui::CLayout::SizeNode* node, Coord2f* limit) {
    const Coord2f d = node->m_dims;
    // A limit of 200 by 50 with a maximum of 120 by 100000 becomes 120 by 50.
    if (node->m_dimsType == Ui::CLayout::DIMS_MAXIMUM) {
        limit->x = std::min(limit->x, d.x);
        limit->y = std::min(limit->y, d.y);
    } else if (node->m_dimsType == Ui::CLayout::DIMS_FIXED) {
        // With both sizes given nobody needs asking and the limit stays as it was. A 0 leaves that
        // axis free: fixed 80 by 0 sets the limit's width to 80 and the height is still measured.
        if (d.x != 0 && d.y != 0)
            return true;
        if (d.x != 0)
            limit->x = d.x;
        else if (d.y != 0)
            limit->y = d.y;
    }
    return false;
}

}  // namespace

// Turns placement numbers into margin flags. Left, vertically centred, with advance gives 0x04 |
// 0x02 | 0x80 = 0x86: a centred axis gets no advance flag, since a centred node uses up no edge of
// the remaining area.
uint32_t CtlLayoutPlacementFlags(uint32_t hPlace, uint32_t vPlace, uint32_t advance) {
    static const uint32_t kH[] = {Ui::CLayout::LEFT, Ui::CLayout::CENTER, Ui::CLayout::RIGHT, Ui::CLayout::FILL_H};
    static const uint32_t kV[] = {Ui::CLayout::TOP, Ui::CLayout::CENTER, Ui::CLayout::BOTTOM, Ui::CLayout::FILL_V};
    // One text for both axes.
    if (hPlace > 3 || vPlace > 3)
        FATAL_SWITCH(hPlace);
    uint32_t flags = kH[hPlace] | kV[vPlace];
    if (advance) {
        if (hPlace != 1)
            flags |= Ui::CLayout::ADVANCE_H;
        if (vPlace != 1)
            flags |= Ui::CLayout::ADVANCE_V;
    }
    return flags;
}

// CENTER lies in both masks, so it may stand for either axis in the first two checks. The others
// forbid two placements on one axis, where PlaceNode would follow whichever it tests first.
void CtlLayoutCheckMarginFlags(uint32_t marginFlags) {
    ASSERTMSG(marginFlags & Ui::CLayout::HORIZONTAL_MASK, "marginFlags & HORIZONTAL_MASK");
    ASSERTMSG(marginFlags & Ui::CLayout::VERTICAL_MASK, "marginFlags & VERTICAL_MASK");
    ASSERTMSG(!((marginFlags & Ui::CLayout::LEFT) && (marginFlags & Ui::CLayout::RIGHT)),
              "!(((marginFlags) & (LEFT)) && ((marginFlags) & (RIGHT)))");
    ASSERTMSG(!((marginFlags & Ui::CLayout::BOTTOM) && (marginFlags & Ui::CLayout::TOP)),
              "!(((marginFlags) & (BOTTOM)) && ((marginFlags) & (TOP)))");
    ASSERTMSG(!((marginFlags & Ui::CLayout::FILL_H) && (marginFlags & (Ui::CLayout::LEFT | Ui::CLayout::RIGHT))),
              "!(((marginFlags) & (FILL_H)) && ((marginFlags) & (LEFT | RIGHT)))");
    ASSERTMSG(!((marginFlags & Ui::CLayout::FILL_V) && (marginFlags & (Ui::CLayout::BOTTOM | Ui::CLayout::TOP))),
              "!(((marginFlags) & (FILL_V)) && ((marginFlags) & (BOTTOM | TOP)))");
}

namespace Ui {

// ---- Nodes ------------------------------------------------------------------------------

CLayout::SizeNode* CLayout::SizeNode::SetDims(Coord2f dims, uint32_t dimsType) {
    // Replacing 0 here lets later code take the smaller of limit and dims without a special case.
    // For minimum and fixed dims a 0 stays and means not set.
    if (dimsType == DIMS_MAXIMUM) {
        dims.x = dims.x == 0 ? NO_LIMIT : dims.x;
        dims.y = dims.y == 0 ? NO_LIMIT : dims.y;
    }
    m_dims = dims;
    m_dimsType = dimsType;
    return this;
}

// Margins count toward the space taken in the parent: a column child 20 high with bottom 3 and top
// 5 takes 28.
CLayout::SizeNode* CLayout::SizeNode::SetMargins(float left, float bottom, float right, float top) {
    m_margins[0] = left;
    m_margins[1] = bottom;
    m_margins[2] = right;
    m_margins[3] = top;
    return this;
}

CLayout::SizeNode* CLayout::SizeNode::SetKeepSpaceWhenHidden(bool keep) {
    m_keepSpace = keep;
    return this;
}

// ---- Building ---------------------------------------------------------------------------

CLayout::CLayout() = default;

CLayout::~CLayout() {
    Clear();
}

// Drops the placement on an axis the spacer does not advance along; CENTER goes with either one.
// LEFT | TOP | ADVANCE_H, 0x94, becomes 0x84: space at the left and none at the top.
uint32_t CLayout::FilterSpacerFlags(uint32_t flags) {
    if (!(flags & ADVANCE_H))
        flags &= ~static_cast<uint32_t>(HORIZONTAL_MASK);
    if (!(flags & ADVANCE_V))
        flags &= ~static_cast<uint32_t>(VERTICAL_MASK);
    return flags;
}

void CLayout::SetFrameId(FrameId frameId) {
    m_frameId = frameId;
}

// Null entries are the marks left by End and own nothing. Node pointers handed out by the building
// calls must not be used after this, because the pool may give the same nodes to another layout.
void CLayout::Clear() {
    for (SizeNode* node : m_nodes)
        if (node)
            s_pool.Give(node);
    m_nodes.Grow(0, 0);
}

// The returned pointer is the node in the array, so later SetDims or SetMargins calls change the
// tree. The layout keeps ownership until Clear.
CLayout::SizeNode* CLayout::Append(uint32_t nodeType, uint32_t flags) {
    SizeNode* node = s_pool.Take();
    node->m_nodeType = nodeType;
    node->m_marginFlags = flags;
    m_nodes.Append(node);
    return node;
}

// Nodes added until the matching End become its children. Without a later SetDims the maximum is
// 100000 both ways, so a smaller limit from the caller decides.
CLayout::SizeNode* CLayout::BeginColumn(uint32_t hPlace, uint32_t vPlace, uint32_t advance) {
    uint32_t flags = CtlLayoutPlacementFlags(hPlace, vPlace, advance);
    if (flags || m_nodes.Count())
        CtlLayoutCheckMarginFlags(flags);
    return Append(CODE_COLUMN, flags)->SetDims(Coord2f{0, 0}, DIMS_MAXIMUM);
}

CLayout::SizeNode* CLayout::BeginRow(uint32_t hPlace, uint32_t vPlace, uint32_t advance) {
    uint32_t flags = CtlLayoutPlacementFlags(hPlace, vPlace, advance);
    if (flags || m_nodes.Count())
        CtlLayoutCheckMarginFlags(flags);
    return Append(CODE_ROW, flags)->SetDims(Coord2f{0, 0}, DIMS_MAXIMUM);
}

// Stores the child code and leaves the lookup to each measuring and placing, so the child may be
// created, hidden or destroyed after the tree is built.
CLayout::SizeNode* CLayout::AddFrame(int32_t childCode, uint32_t hPlace, uint32_t vPlace, uint32_t advance) {
    // A frame cannot be the root: the walk needs a group whose closing null ends the array.
    ASSERTMSG(m_nodes.Count() != 0, "m_nodes.Count() != 0");
    uint32_t flags = CtlLayoutPlacementFlags(hPlace, vPlace, advance);
    CtlLayoutCheckMarginFlags(flags);
    SizeNode* node = Append(CODE_FRAME, flags);
    node->m_childCode = childCode;
    return node->SetDims(Coord2f{0, 0}, DIMS_MAXIMUM);
}

// Asks for advance both ways and lets the parent decide: size 10 at left and top takes 10 of width
// in a row and 10 of height in a column. Centred both ways it takes nothing.
void CLayout::AddSpacer(float size, uint32_t hPlace, uint32_t vPlace) {
    uint32_t marginFlags = CtlLayoutPlacementFlags(hPlace, vPlace, 1);
    ASSERTMSG(marginFlags, "marginFlags");
    ASSERTMSG(!(marginFlags & (FILL_H | FILL_V)), "!IS_TRUE(marginFlags & (FILL_H | FILL_V))");
    CtlLayoutCheckMarginFlags(marginFlags);
    Append(CODE_SPACER, marginFlags)->m_size = size;
}

// Closes the group opened last. A missing or extra End is not noticed here but in the walk, by
// NodeAt or CheckComplete.
void CLayout::End() {
    ASSERTMSG(m_nodes.Count(), "m_nodes.Count()");
    m_nodes.Append(nullptr);
}

// ---- Measuring and placing --------------------------------------------------------------

bool CLayout::IsNodeShown(const SizeNode* node) const {
    ASSERTMSG(m_frameId, "frameId");
    // Groups and spacers count as shown even when all children are hidden, so a group's margins
    // still take space.
    if (node->m_nodeType != CODE_FRAME)
        return true;
    FrameId child = FrameGetChild(m_frameId, node->m_childCode);
    return child && (FrameIsShown(child) || node->m_keepSpace);
}

CLayout::SizeNode* CLayout::NodeAt(uint32_t index) const {
    // Running off the end means a group was never closed.
    ASSERTMSG(index < m_nodes.Count(), "node == NULL");
    return m_nodes[index];
}

// Leaves the index on the group's closing null, or on the node itself if it is no group. The
// caller's own ++ then reaches the next sibling; MeasureNode and PlaceNode keep the same
// convention.
void CLayout::SkipSubtree(uint32_t* index) const {
    if (!IsGroup(NodeAt(*index)))
        return;
    for (++*index; NodeAt(*index); ++*index)
        SkipSubtree(index);
}

void CLayout::CheckComplete(uint32_t index) const {
    ASSERTMSG(index == m_nodes.Count() - 1, "index == m_nodes.Count() - 1");
    ASSERTMSG(m_nodes[m_nodes.Count() - 1] == nullptr, "*m_nodes.Top() == NULL");
}

// Answers the node's size with its margins. The rule is the parent's direction and matters to
// spacers. A column with advancing children of 50 by 20 and 40 by 30 answers 50 by 50: heights add
// up and the widest child sets the width.
Coord2f CLayout::MeasureNode(uint32_t* index, Coord2f limit, uint32_t rule) {
    const SizeNode* node = NodeAt(*index);
    const float* margin = node->m_margins;
    Coord2f local = limit;
    const bool skipQuery = NodeLimit(node, &local);
    // Clamped at 0, so margins wider than the limit give no negative room.
    local.x = std::max(local.x - (margin[0] + margin[2]), 0.0f);
    local.y = std::max(local.y - (margin[1] + margin[3]), 0.0f);
    Coord2f answer{0, 0};
    const bool shown = IsNodeShown(node);
    if (IsGroup(node)) {
        if (skipQuery) {
            SkipSubtree(index);
        } else {
            const bool row = node->m_nodeType == CODE_ROW;
            const uint32_t childRule = GroupRule(node);
            for (++*index; NodeAt(*index); ++*index) {
                const SizeNode* child = m_nodes[*index];
                Coord2f d = MeasureNode(index, local, childRule);
                // Capping to the room left keeps the subtraction below from going under 0: room
                // 100 with children asking for 60 and 70 gives 60 and then 40.
                d.x = std::min(d.x, local.x);
                d.y = std::min(d.y, local.y);
                // A child that does not advance, such as one centred along the group's direction,
                // adds no length and leaves the room of later children as it was.
                const bool advances = HasBits(child->m_marginFlags, ADVANCE);
                if (row) {
                    ASSERTMSG(HasBits(child->m_marginFlags, HORIZONTAL_MASK),
                              "node->m_marginFlags.TestBits(HORIZONTAL_MASK)");
                    if (advances) {
                        answer.x += d.x;
                        local.x -= d.x;
                        ASSERTMSG(local.x >= 0.0f, "localMaxDims.x >= 0.0f");
                    }
                    answer.y = std::max(answer.y, d.y);
                } else {
                    ASSERTMSG(HasBits(child->m_marginFlags, VERTICAL_MASK),
                              "node->m_marginFlags.TestBits(VERTICAL_MASK)");
                    answer.x = std::max(answer.x, d.x);
                    if (advances) {
                        answer.y += d.y;
                        local.y -= d.y;
                        ASSERTMSG(local.y >= 0.0f, "localMaxDims.y >= 0.0f");
                    }
                }
            }
        }
    } else if (node->m_nodeType == CODE_FRAME) {
        if (!skipQuery && shown)
            FrameMeasure(&answer, FrameGetChild(m_frameId, node->m_childCode), local);
    } else {
        ASSERTMSG(!skipQuery, "!skipQuery");
        // Without the advance flag across the parent's direction the filter removes that axis, so
        // the size lands on one axis.
        uint32_t flags = node->m_marginFlags & ~(ADVANCE & ~rule);
        flags = FilterSpacerFlags(flags);
        if (flags & (LEFT | RIGHT))
            answer.x = node->m_size;
        else if (flags & (BOTTOM | TOP))
            answer.y = node->m_size;
    }
    // A hidden child without kept space skips this, so neither a fixed or minimum size nor its
    // margins count.
    if (shown) {
        const Coord2f d = node->m_dims;
        if (node->m_dimsType == DIMS_FIXED) {
            answer.x = d.x != 0 ? d.x : answer.x;
            answer.y = d.y != 0 ? d.y : answer.y;
        } else if (node->m_dimsType == DIMS_MINIMUM) {
            answer.x = d.x != 0 ? std::max(answer.x, d.x) : answer.x;
            answer.y = d.y != 0 ? std::max(answer.y, d.y) : answer.y;
        }
        answer.x += margin[0] + margin[2];
        answer.y += margin[1] + margin[3];
    }
    if (local.x == 0)
        answer.x = limit.x;
    if (local.y == 0)
        answer.y = limit.y;
    return answer;
}

// Places one node and takes what it used off the area, so the next sibling gets the rest. A top
// child 20 high with margins top 5 and bottom 3, in y 0 to 100, stands at 75 to 95 and leaves 0 to
// 72.
void CLayout::PlaceNode(uint32_t* index, FrameRect* area, uint32_t rule) {
    const uint32_t start = *index;
    const SizeNode* node = NodeAt(start);
    const float* margin = node->m_margins;
    Coord2f limit{area->x1 - area->x0, area->y1 - area->y0};
    NodeLimit(node, &limit);
    uint32_t flags = node->m_marginFlags;
    if ((flags & ~ADVANCE) == CENTER)
        flags &= ~ADVANCE;
    else
        flags &= ~(ADVANCE & ~rule);
    const bool shown = IsNodeShown(node);
    // Leaves before the area is touched, so the missing child uses up no margin either.
    if (node->m_nodeType == CODE_FRAME && !shown)
        return;
    FrameRect work = *area;
    if (shown) {
        // A node at an edge loses that edge's margin now and the opposite one after its size is
        // used up. A centred or filling node loses both at once.
        Shrink(margin[0], CentredH(flags) || (flags & FILL_H) ? LEFT : flags & LEFT, &work);
        Shrink(margin[2], CentredH(flags) || (flags & FILL_H) ? RIGHT : flags & RIGHT, &work);
        Shrink(margin[1], CentredV(flags) || (flags & FILL_V) ? BOTTOM : flags & BOTTOM, &work);
        Shrink(margin[3], CentredV(flags) || (flags & FILL_V) ? TOP : flags & TOP, &work);
    }
    if (IsGroup(node)) {
        // Measures with a copy of the index, since the children are walked again for placing. The
        // margins come off the answer because work has already lost them.
        uint32_t probe = start;
        Coord2f size = MeasureNode(&probe, limit, rule);
        size.x = std::max(size.x - (margin[0] + margin[2]), 0.0f);
        size.y = std::max(size.y - (margin[1] + margin[3]), 0.0f);
        FrameRect fixedRect = work;
        if (flags & BOTTOM) {
            fixedRect.y1 = fixedRect.y0 + size.y;
        } else if (flags & TOP) {
            fixedRect.y0 = fixedRect.y1 - size.y;
        } else if ((flags & VERTICAL_MASK) == CENTER) {
            // A height of 30 in y 0 to 100 lands on 35 to 65.
            float mid = (work.y0 + work.y1) / 2;
            fixedRect = FrameRect{fixedRect.x0, mid - size.y / 2, fixedRect.x1, mid + size.y / 2};
        }
        if (flags & LEFT) {
            fixedRect.x1 = fixedRect.x0 + size.x;
        } else if (flags & RIGHT) {
            fixedRect.x0 = fixedRect.x1 - size.x;
        } else if (!(flags & FILL_H)) {
            float mid = (work.x0 + work.x1) / 2;
            fixedRect.x0 = mid - size.x / 2;
            fixedRect.x1 = mid + size.x / 2;
        }
        ASSERTMSG(fixedRect.x1 >= fixedRect.x0 && fixedRect.y1 >= fixedRect.y0, "MathRectIsValid(fixedRect)");
        const uint32_t childRule = GroupRule(node);
        for (++*index; NodeAt(*index); ++*index) {
            const SizeNode* child = m_nodes[*index];
            ASSERTMSG(node->m_nodeType != CODE_ROW || HasBits(child->m_marginFlags, HORIZONTAL_MASK),
                      "thisNode->m_nodeType != CODE_ROW || IS_TRUE(node->m_marginFlags & HORIZONTAL_MASK)");
            ASSERTMSG(node->m_nodeType != CODE_COLUMN || HasBits(child->m_marginFlags, VERTICAL_MASK),
                      "thisNode->m_nodeType != CODE_COLUMN || IS_TRUE(node->m_marginFlags & VERTICAL_MASK)");
            // The children share fixedRect and use it up in turn; work stays apart for the
            // siblings of this group.
            PlaceNode(index, &fixedRect, childRule);
        }
        // A filling group names no edge here, so nothing is taken off and its siblings see the
        // same area.
        if (flags & ADVANCE_V)
            Shrink(size.y, flags & (BOTTOM | TOP), &work);
        else if (flags & ADVANCE_H)
            Shrink(size.x, flags & (LEFT | RIGHT), &work);
    } else if (node->m_nodeType == CODE_FRAME) {
        FrameMarginsParams params{};
        const Coord2f d = node->m_dims;
        // Fixed and minimum sizes exclude the margins while a maximum includes them, as in
        // measuring: a maximum of 100 with margins 5 and 5 becomes 90. A fixed size on a filled
        // axis is passed on as a maximum.
        if (d.x != 0) {
            if (node->m_dimsType == DIMS_FIXED && !(flags & FILL_H)) {
                params.inputMask |= FrameMarginsParams::INPUT_FIXED_WIDTH;
                params.width = d.x;
            } else if (node->m_dimsType == DIMS_MINIMUM) {
                params.inputMask |= FrameMarginsParams::INPUT_MIN_WIDTH;
                params.width = d.x;
            } else {
                params.inputMask |= FrameMarginsParams::INPUT_MAX_WIDTH;
                params.width = std::max(d.x - (margin[0] + margin[2]), 0.0f);
            }
        }
        if (d.y != 0) {
            if (node->m_dimsType == DIMS_FIXED && !(flags & FILL_V)) {
                params.inputMask |= FrameMarginsParams::INPUT_FIXED_HEIGHT;
                params.height = d.y;
            } else if (node->m_dimsType == DIMS_MINIMUM) {
                params.inputMask |= FrameMarginsParams::INPUT_MIN_HEIGHT;
                params.height = d.y;
            } else {
                params.inputMask |= FrameMarginsParams::INPUT_MAX_HEIGHT;
                params.height = std::max(d.y - (margin[1] + margin[3]), 0.0f);
            }
        }
        // No shrink by size follows as it does for groups: whatever this call leaves in work goes
        // on to the trailing margins and the siblings.
        FramePlaceInMargins(FrameGetChild(m_frameId, node->m_childCode), flags, &work, &params);
    } else {
        Shrink(node->m_size, FilterSpacerFlags(flags), &work);
    }
    // Along the parent's direction the trailing margin is used up too; across it the area
    // is the parent's again.
    if (flags & ADVANCE_H) {
        Shrink(margin[2], flags & LEFT, &work);
        Shrink(margin[0], flags & RIGHT, &work);
    } else if (margin[0] != 0 || margin[2] != 0) {
        work.x0 = area->x0;
        work.x1 = area->x1;
    }
    if (flags & ADVANCE_V) {
        Shrink(margin[3], flags & BOTTOM, &work);
        Shrink(margin[1], flags & TOP, &work);
    } else if (margin[1] != 0 || margin[3] != 0) {
        work.y0 = area->y0;
        work.y1 = area->y1;
    }
    ASSERTMSG(work.x1 >= work.x0 && work.y1 >= work.y0, "MathRectIsValid(localMargins)");
    *area = work;
}

// An empty tree answers 0 by 0 and needs no frame id.
Coord2f CLayout::Measure(Coord2f maxDims) {
    if (!m_nodes.Count())
        return Coord2f{0, 0};
    ASSERTMSG(m_frameId, "m_frameId");
    maxDims.x = maxDims.x == 0 ? NO_LIMIT : maxDims.x;
    maxDims.y = maxDims.y == 0 ? NO_LIMIT : maxDims.y;
    uint32_t index = 0;
    Coord2f dims = MeasureNode(&index, maxDims, ADVANCE_V);
    CheckComplete(index);
    return dims;
}

void CLayout::Apply(const FrameRect& rect) {
    if (!m_nodes.Count())
        return;
    ASSERTMSG(m_frameId, "m_frameId");
    uint32_t index = 0;
    // A copy, because PlaceNode takes the used space off the area it is given.
    FrameRect area = rect;
    PlaceNode(&index, &area, ADVANCE_V);
    CheckComplete(index);
}

}  // namespace Ui
