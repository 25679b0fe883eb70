// Anchored layout: a frame's ordered list of items, each placing one child (by child
// code) in one of nine regions of the frame or beside an item placed earlier. The same
// placement, run without moving anything, gives the size the items need.
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrText.h"

#include "Base/Os/Assert.h"

#include <algorithm>
#include <cmath>

// Runs a frame's item list through one placing routine for two callers: FrLayoutRun moves and
// sizes the children, while FrLayoutMeasure only records positions and turns them into a needed
// size. Both fill a LayoutState, which keeps each placed rectangle and grows one bounding box per
// region. Order matters, because an item can refer only to items recorded before it. Coordinates
// start at the bottom left, with y growing upward. Frame messages sent on the way can destroy the
// owner, so its id is tested before it is touched again.
struct FrLayoutItem {
    int32_t childCode;
    uint32_t flags;
    int32_t siblingCode;  // -1: the item recorded just before
    Coord2f first;        // offset or minimum size
    Coord2f second;       // maximum size
};

namespace {

constexpr uint32_t ABOVE = FRAME_LAYOUT_ABOVE;
constexpr uint32_t RIGHT_OF = FRAME_LAYOUT_RIGHT_OF;
constexpr uint32_t LEFT_OF = FRAME_LAYOUT_LEFT_OF;
constexpr uint32_t BELOW = FRAME_LAYOUT_BELOW;
constexpr uint32_t HORIZONTAL = RIGHT_OF | LEFT_OF;
constexpr uint32_t VERTICAL = ABOVE | BELOW;

// For an item placed by a sibling, these flags are the sibling's, so a chain stays in the region
// where it began. The item pointer survives growth of the owner's list, which holds pointers.
struct Recorded {
    uint32_t flags;
    int32_t childCode;
    FrameRect rect;
    const FrLayoutItem* item;
};

struct LayoutState {
    float W, H;
    FrameRect region[9];
    std::vector<Recorded> items;
};

// Each region starts as an empty box at its anchor point, so later growth counts offsets from that
// point. For a 200 by 100 frame, region 8 starts at (200, 100) and region 3 at (100, 50).
void StartState(LayoutState* s, Coord2f size) {
    s->W = size.x;
    s->H = size.y;
    const float xs[3] = {size.x / 2, 0, size.x};  // centre, left, right columns
    const float ys[3] = {0, size.y / 2, size.y};  // bottom, middle, top rows
    for (int i = 0; i < 9; ++i)
        s->region[i] = FrameRect{xs[i % 3], ys[i / 3], xs[i % 3], ys[i / 3]};
    s->items.clear();
    s->items.reserve(64);
}

int Column(uint32_t flags) {
    return (flags & FRAME_LAYOUT_LEFT) ? 1 : (flags & FRAME_LAYOUT_RIGHT) ? 2 : 0;
}
int Row(uint32_t flags) {
    return (flags & FRAME_LAYOUT_BOTTOM) ? 0 : (flags & FRAME_LAYOUT_TOP) ? 2 : 1;
}
int Region(uint32_t flags) {
    return Row(flags) * 3 + Column(flags);
}

// The left and right edges of the column group holding region r.
void ColumnGroup(const LayoutState& s, int r, float* left, float* right) {
    int col = r % 3;
    float lo = s.region[col].x0, hi = s.region[col].x1;
    for (int row = 1; row < 3; ++row) {
        lo = std::min(lo, s.region[row * 3 + col].x0);
        hi = std::max(hi, s.region[row * 3 + col].x1);
    }
    *left = col == 1 ? 0 : lo;
    *right = col == 2 ? s.W : hi;
}

// The bottom and top edges of the row group holding region r.
void RowGroup(const LayoutState& s, int r, float* bottom, float* top) {
    int row = r / 3;
    float lo = s.region[row * 3].y0, hi = s.region[row * 3].y1;
    for (int col = 1; col < 3; ++col) {
        lo = std::min(lo, s.region[row * 3 + col].y0);
        hi = std::max(hi, s.region[row * 3 + col].y1);
    }
    *bottom = row == 0 ? 0 : lo;
    *top = row == 2 ? s.H : hi;
}

// Searches backward, so of two items with the same child code the later one is used. Passing an
// item's own index as before lets Needed find the sibling that Place found.
int FindSibling(const LayoutState& s, int32_t siblingCode, size_t before) {
    if (siblingCode == -1)
        return before ? static_cast<int>(before) - 1 : -1;
    for (size_t i = before; i-- > 0;)
        if (s.items[i].childCode == siblingCode)
            return static_cast<int>(i);
    return -1;
}

bool IsPopup(const Frame* child) {
    return (child->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)) != 0;
}

float Extent(uint32_t flags, const FrameRect& r) {
    return (flags & HORIZONTAL) ? r.y1 - r.y0 : (flags & VERTICAL) ? r.x1 - r.x0 : 0;
}

// The size across the placing direction: h beside a sibling, w above or below it.
float* Across(uint32_t flags, float* w, float* h) {
    return (flags & HORIZONTAL) ? h : (flags & VERTICAL) ? w : nullptr;
}

// One item; false when a message destroyed the owner.
bool Place(Frame* owner, LayoutState* s, const FrLayoutItem& item, bool move) {
    FrameId ownerId = owner->msg.m_id;
    const uint32_t f = item.flags;
    Frame* child = FrRelationFindChild(owner, item.childCode);
    // Popups add nothing to the needed size and are not even recorded, so while measuring, sibling
    // -1 skips over them to the item before.
    if (!move && child && IsPopup(child))
        return true;
    FrameId childId = child ? child->msg.m_id : 0;
    const float W = s->W, H = s->H;
    Coord2f off = (f & FRAME_LAYOUT_OFFSET) ? item.first : Coord2f{0, 0};
    float gap = (f & FRAME_LAYOUT_SPACED) ? FrameGetStyleFontHeight(0) : 0;

    int si = FindSibling(*s, item.siblingCode, s->items.size());
    FrameRect sib = si >= 0 ? s->items[si].rect : FrameRect{0, 0, 0, 0};
    // Swaps the sibling's facing edge for that of its whole column or row group. With left-column
    // items ending at 40 and 70, an item right of either starts from 70.
    if ((f & FRAME_LAYOUT_GROUP_EDGE) && si >= 0) {
        int r = Region(s->items[si].flags);
        float a, b;
        ColumnGroup(*s, r, &a, &b);
        if (f & RIGHT_OF)
            sib.x1 = b;
        else if (f & LEFT_OF)
            sib.x0 = a;
        RowGroup(*s, r, &a, &b);
        if (f & ABOVE)
            sib.y1 = b;
        else if (f & BELOW)
            sib.y0 = a;
    }
    const float sibExtent = Extent(f, sib);

    float w = 0, h = 0;
    bool popup = child && IsPopup(child);
    // A missing child, or a hidden one flagged to take no space, keeps size 0 by 0 but is still
    // recorded, so later items can be placed beside it.
    if (child && (!(f & FRAME_LAYOUT_HIDDEN_NO_SPACE) || FrameIsVisible(childId))) {
        // With any of these flags, first holds a minimum, a cap or an offset, not a fixed size. A
        // component left at 0 here is measured further down.
        if (!(f & (FRAME_LAYOUT_CAPPED | FRAME_LAYOUT_MINIMUM | FRAME_LAYOUT_OFFSET))) {
            w = item.first.x;
            h = item.first.y;
        }
        float aw, ah;
        if (popup) {
            aw = ah = 1;
        } else if (f & FRAME_LAYOUT_IN_PARENT) {
            aw = W;
            ah = H;
        } else {
            if (f & RIGHT_OF) {
                aw = W - sib.x1 - off.x - gap;
            } else if (f & LEFT_OF) {
                aw = off.x + sib.x0 - gap;
            } else if (f & FRAME_LAYOUT_LEFT) {
                aw = W - sib.x0 - off.x;
            } else if (f & FRAME_LAYOUT_CENTRED) {
                // Growing about a centre stops at the nearer frame edge: with W 100 and a sibling
                // from 20 to 40, c is 30 and the room is 2 * min(30, 70) = 60.
                float c = (sib.x0 + sib.x1) / 2;
                aw = 2 * std::min(off.x + c, W - c - off.x);
            } else if (f & FRAME_LAYOUT_RIGHT) {
                aw = off.x + sib.x1;
            } else {
                aw = W;
            }
            if (f & ABOVE) {
                ah = H - sib.y1 - off.y - gap;
            } else if (f & BELOW) {
                ah = off.y + sib.y0 - gap;
            } else if (f & FRAME_LAYOUT_BOTTOM) {
                ah = H - sib.y0 - off.y;
            } else if (f & FRAME_LAYOUT_CENTRED) {
                float c = (sib.y0 + sib.y1) / 2;
                ah = 2 * std::min(off.y + c, H - c - off.y);
            } else if (f & FRAME_LAYOUT_TOP) {
                ah = off.y + sib.y1;
            } else {
                ah = H;
            }
            aw = std::min(aw, W);
            ah = std::min(ah, H);
        }
        // Filling applies only to the real placement. While measuring, the content size is used,
        // or the frame would need whatever size it was offered.
        if (move) {
            if (f & FRAME_LAYOUT_FILL_WIDTH)
                w = aw;
            if (f & FRAME_LAYOUT_FILL_HEIGHT)
                h = ah;
        }
        // The cap sits in second when a minimum already takes first, and 0 means no cap on that
        // axis. The limits run in this order so that a later one wins: cap 50 with minimum 80
        // offers 80.
        if (f & FRAME_LAYOUT_CAPPED) {
            Coord2f cap = (f & FRAME_LAYOUT_MINIMUM) ? item.second : item.first;
            if (cap.x != 0)
                aw = std::min(aw, cap.x);
            if (cap.y != 0)
                ah = std::min(ah, cap.y);
        }
        if (float* a = Across(f, &aw, &ah); a && (f & FRAME_LAYOUT_AT_MOST_SIBLING))
            *a = std::min(*a, sibExtent);
        if (f & FRAME_LAYOUT_MINIMUM) {
            aw = std::max(aw, item.first.x);
            ah = std::max(ah, item.first.y);
        }
        if (float* a = Across(f, &aw, &ah); a && (f & FRAME_LAYOUT_AT_LEAST_SIBLING))
            *a = std::max(*a, sibExtent);
        if (float* a = Across(f, &w, &h); a && (f & FRAME_LAYOUT_SIBLING_EXTENT))
            *a = sibExtent;
        // Only an axis still at 0 is measured, yet a known one is passed along: w 120, h 0 and
        // room 300 by 200 asks with (120, 200) and takes just the height, as wrapped text needs.
        if (w == 0 || h == 0) {
            Coord2f measured;
            FrameMeasure(&measured, childId, Coord2f{w != 0 ? w : aw, h != 0 ? h : ah});
            if (!FrameIsValid(ownerId))
                return false;
            if (w == 0)
                w = measured.x;
            if (h == 0)
                h = measured.y;
            if (!FrameIsValid(childId))
                child = nullptr;  // the measure destroyed it
            else
                child->styles |= FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_UPDATE_PARENT;
        }
        // Repeated on the result because the child may answer with less than the room it was
        // offered.
        if (f & FRAME_LAYOUT_MINIMUM) {
            w = std::max(w, item.first.x);
            h = std::max(h, item.first.y);
        }
        if (float* a = Across(f, &w, &h); a && (f & FRAME_LAYOUT_AT_LEAST_SIBLING))
            *a = std::max(*a, sibExtent);
        if (!move) {
            if (f & FRAME_LAYOUT_NO_MEASURED_WIDTH)
                w = 0;
            if (f & FRAME_LAYOUT_NO_MEASURED_HEIGHT)
                h = 0;
        }
        w = std::max(w, 0.0f);
        h = std::max(h, 0.0f);
    }

    // An item placed by a sibling counts toward the sibling's region. With no sibling found, 0
    // gives region 1 * 3 + 0 = 3, the centre.
    uint32_t rf = (f & FRAME_LAYOUT_IN_PARENT) ? f : si >= 0 ? s->items[si].flags : 0;

    float x, y;
    if (f & FRAME_LAYOUT_IN_PARENT) {
        x = (f & FRAME_LAYOUT_LEFT) ? 0 : (f & FRAME_LAYOUT_RIGHT) ? W - w : (W - w) / 2;
        y = (f & FRAME_LAYOUT_BOTTOM) ? 0 : (f & FRAME_LAYOUT_TOP) ? H - h : (H - h) / 2;
    } else {
        // With no flag for an axis, the position falls back to the region in rf: an item flagged
        // only as above a sibling in the left column gets x 0.
        if (f & RIGHT_OF)
            x = sib.x1 + gap;
        else if (f & LEFT_OF)
            x = sib.x0 - w - gap;
        else if (f & FRAME_LAYOUT_LEFT)
            x = sib.x0;
        else if (f & FRAME_LAYOUT_CENTRED)
            x = (sib.x0 + sib.x1) / 2 - w / 2;
        else if (f & FRAME_LAYOUT_RIGHT)
            x = sib.x1 - w;
        else
            x = (rf & FRAME_LAYOUT_LEFT) ? 0 : (rf & FRAME_LAYOUT_RIGHT) ? W - w : (W - w) / 2;
        if (f & ABOVE)
            y = sib.y1 + gap;
        else if (f & BELOW)
            y = sib.y0 - h - gap;
        else if (f & FRAME_LAYOUT_BOTTOM)
            y = sib.y0;
        else if (f & FRAME_LAYOUT_CENTRED)
            y = (sib.y0 + sib.y1) / 2 - h / 2;
        else if (f & FRAME_LAYOUT_TOP)
            y = sib.y1 - h;
        else
            y = (rf & FRAME_LAYOUT_BOTTOM) ? 0 : (rf & FRAME_LAYOUT_TOP) ? H - h : (H - h) / 2;
    }
    x += off.x;
    y += off.y;
    // The lower bound is applied last, so an oversized child starts at 0 and overflows at the far
    // side: W 100 and w 140 give min(x, -40), then 0. Popups may lie outside the frame.
    if (child && !(child->styles & FRAME_STYLE_POPUP)) {
        x = std::max(std::min(x, W - w), 0.0f);
        y = std::max(std::min(y, H - h), 0.0f);
    }

    FrameRect r{x, y, x + w, y + h};
    FrameRect& region = s->region[Region(rf)];
    region = FrameRect{std::min(region.x0, r.x0), std::min(region.y0, r.y0), std::max(region.x1, r.x1),
                       std::max(region.y1, r.y1)};
    s->items.push_back(Recorded{rf, item.childCode, r, &item});

    if (move && child) {
        FrameMove(childId, Coord2f{x, y});
        FrameSetSize(childId, Coord2f{w, h});
    }
    return FrameIsValid(ownerId);
}

// A centred region must stay symmetric about the middle, so its width is twice its farther reach:
// in a frame 200 wide, a box from 90 to 130 gives 2 * max(10, 30) = 60.
float RegionWidth(const LayoutState& s, int r) {
    const FrameRect& b = s.region[r];
    if (r % 3 == 0)
        return 2 * std::max(std::fabs(b.x0 - s.W / 2), std::fabs(b.x1 - s.W / 2));
    return b.x1 - b.x0;
}

float RegionHeight(const LayoutState& s, int r) {
    const FrameRect& b = s.region[r];
    if (r / 3 == 1)
        return 2 * std::max(std::fabs(b.y0 - s.H / 2), std::fabs(b.y1 - s.H / 2));
    return b.y1 - b.y0;
}

bool RegionUsed(const LayoutState& s, int r) {
    const FrameRect& b = s.region[r];
    return b.x1 - b.x0 > 0 && b.y1 - b.y0 > 0;
}

// The candidate of one row or column of regions (side, middle, side).
float Line(const LayoutState& s, const int regions[3], float (*size)(const LayoutState&, int), float spacing) {
    // The middle stays centred, so the larger side is reserved on both sides of it. With spacing
    // 10, sides 20 and 30 and middle 50, that is 50 + 60 + 20 = 130; without a middle, 20 + 30 +
    // 10 = 60.
    float side1 = size(s, regions[0]), middle = size(s, regions[1]), side2 = size(s, regions[2]);
    int n = RegionUsed(s, regions[0]) + RegionUsed(s, regions[2]);
    float d;
    if (!RegionUsed(s, regions[1])) {
        if (n == 0)
            return 0;
        d = side1 + side2;
    } else {
        ++n;
        d = middle + 2 * std::max(side1, side2);
    }
    return static_cast<float>(n - 1) * spacing + d;
}

// Whichever of the two is centred forces the other's size to be reserved twice. Spacing 10, sib 40
// and own 100 give 200 with own centred, 260 with sib centred and 150 with neither.
float Beside(float spacing, float sib, float own, bool ownCentred, bool sibCentred) {
    if (ownCentred)
        return 2 * (spacing + sib) + own;
    if (sibCentred)
        return sib + 2 * (spacing + own);
    return spacing + sib + own;
}

Coord2f Needed(const LayoutState& s) {
    float spacing = FrameGetStyleFontHeight(0);
    // Region numbers in the order Line expects, with the middle second: rows[0] is bottom left,
    // bottom centre, bottom right.
    static const int rows[3][3] = {{1, 0, 2}, {4, 3, 5}, {7, 6, 8}};
    static const int cols[3][3] = {{1, 4, 7}, {0, 3, 6}, {2, 5, 8}};
    Coord2f need{0, 0};
    for (int i = 0; i < 3; ++i) {
        need.x = std::max(need.x, Line(s, rows[i], RegionWidth, spacing));
        need.y = std::max(need.y, Line(s, cols[i], RegionHeight, spacing));
    }
    for (size_t i = 0; i < s.items.size(); ++i) {
        const FrLayoutItem& item = *s.items[i].item;
        // Place ignores the beside direction when it positions an in-parent item, so the room
        // asked for here must keep its region and the sibling's apart.
        if (!(item.flags & FRAME_LAYOUT_IN_PARENT) || !(item.flags & (HORIZONTAL | VERTICAL)))
            continue;
        int si = FindSibling(s, item.siblingCode, i);
        if (si < 0)
            continue;
        ASSERTMSG(static_cast<size_t>(si) < s.items.size(), "siblingIndex < state.anchorFlags.Count()");
        int c = Region(s.items[si].flags), r = Region(s.items[i].flags);
        if (item.flags & HORIZONTAL)
            need.x = std::max(need.x, Beside(spacing, RegionWidth(s, c), RegionWidth(s, r), r % 3 == 0, c % 3 == 0));
        if (item.flags & VERTICAL)
            need.y = std::max(need.y, Beside(spacing, RegionHeight(s, c), RegionHeight(s, r), r / 3 == 1, c / 3 == 1));
    }
    return need;
}

// Places every item; false when a message destroyed the owner.
bool PlaceAll(Frame* frame, LayoutState* s, bool move) {
    // Items may be added while procedures run: index, never iterate.
    for (size_t i = 0; i < frame->layout.items.size(); ++i)
        if (!Place(frame, s, *frame->layout.items[i], move))
            return false;
    return true;
}

}  // namespace

void FrameAddLayoutItem(FrameId frameId, int32_t childCode, uint32_t flags, int32_t siblingChildCode) {
    ASSERTMSG(frameId, "frameId");
    Frame* frame = FrameFromId(frameId);
    if (frame->layout.items.empty())
        flags |= FRAME_LAYOUT_IN_PARENT;
    frame->layout.items.push_back(new FrLayoutItem{childCode, flags, siblingChildCode, {0, 0}, {0, 0}});
    FrameUpdateLayout(frameId);
    if (FrameIsValid(frameId))
        FrRectQueue(frame);
}

void FrLayoutRun(Frame* frame, Coord2f innerSize) {
    if (frame->layout.items.empty())
        return;
    LayoutState s;
    StartState(&s, innerSize);
    PlaceAll(frame, &s, true);
}

Coord2f FrLayoutMeasure(Frame* frame, Coord2f available) {
    if (frame->layout.items.empty())
        return Coord2f{0, 0};
    LayoutState s;
    StartState(&s, available);
    // Needed follows pointers to items owned by the frame, so it must not run once the frame is
    // gone.
    if (!PlaceAll(frame, &s, false))
        return Coord2f{0, 0};
    return Needed(s);
}

void FrLayoutDestroy(Frame* frame) {
    std::vector<FrLayoutItem*>& items = frame->layout.items;
    while (!items.empty()) {
        delete items.back();
        items.pop_back();
    }
}
