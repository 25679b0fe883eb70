// The multi-column list: see CtlList.h. Rows are stacked downward from the content top
// (upward from its bottom with ORIGIN_BOTTOM); the top row counts data rows only.
#include "Engine/Controls/CtlList.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Shows rows of fields in proportional columns, or lets the parent draw them, and reports
// selection, hover, presses and drags to the parent. CtlListProc turns frame messages into calls
// on one CtlList kept in the param slot. Layout finds the content size and the rows per page,
// Paint places the rows from the top row on and records their positions, and hit testing reads
// these. A new top row sets the visible count to 0, which stops hit testing until the next paint.
// Notifications run parent code that may destroy the list, hence the FrameIsValid checks after
// many of them.
constexpr uint32_t NONE = CTL_LIST_INDEX_NULL;
constexpr uint32_t CACHE_MEASURED = 0x2;
constexpr uint32_t TEXT_LAYER = 6, SELECTION_LAYER = 4;
constexpr uint32_t TEXT_ALIGN = 0x10;
// A row that fits by the small tolerance when the page is counted also passes the wider one in
// Paint.
constexpr float FIT_EPSILON = 0.00001f, VISIBLE_TOLERANCE = 0.25f;

// Shared, so two requests do not get the same key until the counter wraps. It starts at 0, which
// is also the key of a field that never had text; OnDecoded tells the two apart by the text count.
uint32_t s_nextKey;  // decode keys of every list

// One cell. x and y are its lower left corner in frame coordinates, as last placed by a paint.
// Once measured, height is that of the whole row and hitHeight adds the row gap. The text array
// holds the coded text with its terminator and, after decoding, the readable text behind it.
struct Field {
    float x = 0, y = 0;
    float width = 0, height = 0;
    float hitHeight = 0;
    uint32_t cache = 0;
    std::vector<HGrModel> models;
    uint32_t flags = 0;
    uintptr_t param = 0;
    uint32_t color = 0, textFlags = 0;
    uint32_t fieldMask = 0;
    uint32_t key = 0;
    TArray<char16_t> text{128};
    // Where the readable text starts, NONE while decoding is pending: five coded characters and
    // their terminator put it at 6.
    uint32_t offsetResolved = NONE;
    std::vector<uint8_t> data;
    std::vector<uint32_t> images;
    uint32_t row = 0, column = 0;

    // The pointer leads into the text array, so storing or appending text ends its use.
    const char16_t* Readable() const { return offsetResolved == NONE ? nullptr : text.Ptr() + offsetResolved; }
    // The field owns these handles. They are closed before it is drawn again and when its row is
    // out of view.
    void ReleaseModels() {
        for (HGrModel m : models)
            HandleClose(m);
        models.clear();
    }
};

using Row = std::vector<Field*>;

// The state of one list frame. laidOut is the outer size of the last layout; m_dims is the content
// without borders, column gaps and scroll bar room. With a header, row 0 of m_rowArray is the
// header row: top leaves it out, visible counts it.
class CtlList {
public:
    virtual ~CtlList();
    virtual void DrawField(Field* field, const FrameRect& rect, Coord2f position, std::vector<HGrModel>* models);
    virtual Coord2f MeasureField(const Field* field, Coord2f maxSize);

    Coord2f laidOut{0, 0};
    Coord2f m_dims{0, 0};
    HandleRec* imageList = nullptr;
    // How many of the last rows fit on a page, at least 1; it bounds the top row.
    int32_t pageRows = 1;
    int32_t top = 0;
    std::vector<Row> m_rowArray;
    float scrollRoom = 0;
    uint32_t m_selection = NONE;
    CtlListCell hover{NONE, NONE};
    int32_t visible = 0;
    CtlWheelAccum wheel{};
    std::vector<float> m_widths;
    FrameId m_frame = 0;
};

// Hands drawing and measuring to the parent through notifications; rows, selection and scrolling
// stay the same.
class CtlListOwnerDraw : public CtlList {
public:
    void DrawField(Field* field, const FrameRect& rect, Coord2f position, std::vector<HGrModel>* models) override;
    Coord2f MeasureField(const Field* field, Coord2f maxSize) override;
};

bool Styled(FrameId f, uint32_t style) {
    return FrameTestStyles(f, style) != 0;
}

CtlListMetrics Metrics(FrameId self) {
    CtlListMetrics m{};
    FrameSendMsg(self, CTL_LIST_MSG_GET_METRICS, nullptr, &m);
    return m;
}

FrameId Bar(const CtlList* l) {
    return FrameGetChild(l->m_frame, CTL_LIST_CHILD_SCROLL);
}

uint32_t Header(const CtlList* l) {
    return Styled(l->m_frame, CTL_LIST_STYLE_HEADER) ? 1 : 0;
}

int32_t Rows(const CtlList* l) {
    return static_cast<int32_t>(l->m_rowArray.size());
}

bool IsItem(const CtlList* l, uint32_t row) {
    return !l->m_widths.empty() && row < l->m_rowArray.size();
}

// The first field speaks for the whole row.
bool RowDisabled(const CtlList* l, uint32_t row) {
    return (l->m_rowArray[row][0]->flags & CTL_LIST_FLAG_DISABLED) != 0;
}

float ColumnWidth(const CtlList* l, uint32_t column) {
    return l->m_widths[column] * l->m_dims.x;
}

void ClearCache(Field* f) {
    f->cache = 0;
}

void ClearAllCaches(CtlList* l) {
    for (Row& row : l->m_rowArray)
        for (Field* f : row)
            ClearCache(f);
}

void FreeField(Field* f) {
    f->ReleaseModels();
    delete f;
}

Field* FieldAt(CtlList* l, uint32_t row, uint32_t column) {
    ASSERTMSG(row < l->m_rowArray.size(), "field.row < m_rowArray.Count()");
    ASSERTMSG(column < l->m_widths.size(), "field.column < m_widths.Count()");
    Field* f = l->m_rowArray[row][column];
    ASSERTMSG(f, "ptr");
    return f;
}

// ---- Measuring and layout ----------------------------------------------------------------

float CtlListMeasureRow(CtlList* l, uint32_t rowIndex) {
    Row& row = l->m_rowArray[rowIndex];
    float height = 0;
    for (Field* f : row) {
        // A field is measured once and then kept until its cache is cleared. Column width and
        // content height go in as the maximum, so a change of either calls for clearing.
        if (!(f->cache & CACHE_MEASURED)) {
            const Coord2f size = l->MeasureField(f, Coord2f{ColumnWidth(l, f->column), l->m_dims.y});
            f->width = size.x;
            f->height = size.y;
            f->cache |= CACHE_MEASURED;
        }
        height = std::max(height, f->height);
    }
    // Row 0 has no gap above it. For the others the hit area reaches up over the gap: height 20
    // with gap 2 gives 22, so the pointer finds no dead strip between rows.
    const float gap = rowIndex ? Metrics(l->m_frame).rowGap : 0;
    for (Field* f : row) {
        // All fields get the tallest height, so drawing and painting can read the row's height
        // from its first field.
        f->height = height;
        f->hitHeight = height + gap;
    }
    return height;
}

// The bar counts from the top while rows with ORIGIN_BOTTOM stack upward, so the position is
// turned round: 50 rows, a page of 10 and top row 0 put the bar at 40.
void SetBarPos(CtlList* l) {
    const FrameId bar = Bar(l);
    if (!bar)
        return;
    int32_t pos = l->top;
    if (Styled(l->m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM))
        pos = std::max(Rows(l) - l->pageRows - l->top, 0);
    CtlSendMsg92Arg(bar, static_cast<uintptr_t>(static_cast<intptr_t>(pos)));
}

// Counts from the end of the list how many rows fit beside the header, which is the page left when
// scrolled to the end. Rows 20 high with gap 2 in a content 100 high add up to 22, 44, 66 and 88,
// so the count is 4.
void CtlListUpdatePageRows(CtlList* l) {
    const uint32_t header = Header(l);
    const float gap = Metrics(l->m_frame).rowGap;
    float sum = header && !l->m_rowArray.empty() ? CtlListMeasureRow(l, 0) : 0;
    int32_t count = 0;
    for (int32_t i = Rows(l) - 1; i >= static_cast<int32_t>(header); --i) {
        const float add = CtlListMeasureRow(l, static_cast<uint32_t>(i)) +
                          (i == l->top + static_cast<int32_t>(header) ? 0 : gap);
        if (sum + add > l->m_dims.y + FIT_EPSILON)
            break;
        sum += add;
        ++count;
    }
    // At least 1, so that even a last row taller than the content can become the top row.
    count = std::max(count, 1);
    if (count != l->pageRows) {
        l->pageRows = count;
        if (const FrameId bar = Bar(l))
            CtlSendMsg91Arg(bar, static_cast<uintptr_t>(count));
    }
}

// Clamps to the range that keeps the last page full: 51 rows including a header, with a page of
// 10, allow 0 to 40. An unchanged value returns early and tells the bar nothing.
void CtlListSetTopRow(CtlList* l, int32_t t) {
    const int32_t most = Rows(l) - l->pageRows - static_cast<int32_t>(Header(l));
    t = std::clamp(t, 0, std::max(most, 0));
    if (t == l->top)
        return;
    l->top = t;
    // The recorded field positions belong to the old top row, so hit tests must find nothing until
    // Paint has counted again.
    l->visible = 0;
    FrameInvalidate(l->m_frame);
    SetBarPos(l);
}

// Rows changed: the rectangle now, and the page rows and bar at the next layout pass (the
// frame system sends no layout for an unchanged rectangle).
void Relayout(FrameId self) {
    FrameUpdateLayout(self);
    FrameInvalidateLayout(self);
}

// max is the number of the last data row, not a count; a negative value becomes 0.
void SetBarRange(CtlList* l, int32_t max) {
    if (const FrameId bar = Bar(l)) {
        CtlScrollRange range{0, std::max(max, 0)};
        CtlSendMsg93Arg(bar, reinterpret_cast<uintptr_t>(&range));
    }
}

// Lays out without the scroll bar first, then asks the bar whether there is something to scroll
// and, if so, repeats with narrower content. The page rows are sent to the bar before it is asked,
// so keep that order.
void Layout(CtlList* l, float width, float height) {
    const FrameId self = l->m_frame;
    const CtlListMetrics m = Metrics(self);
    // Fields were measured against the old width and height.
    if (width != l->laidOut.x || height != l->laidOut.y)
        ClearAllCaches(l);
    const Coord2f before = l->m_dims;
    const float columns = static_cast<float>(l->m_widths.size());
    l->laidOut = Coord2f{width, height};
    l->m_dims = Coord2f{width - (m.leftBorder + m.rightBorder + m.columnGap * columns), height - (m.topBorder + m.bottomBorder)};
    CtlListUpdatePageRows(l);
    const FrameId bar = Bar(l);
    const float roomBefore = l->scrollRoom;
    if (bar && (Styled(self, CTL_LIST_STYLE_SCROLL_ALWAYS) || CtlScrollCanScroll(bar))) {
        Coord2f size{0, 0};
        FrameMeasure(&size, bar, Coord2f{0, height});
        FrameShow(bar, 1);
        // The bar's width plus a quarter of the font height as space beside it.
        l->scrollRoom = size.x + FrameGetFontHeight(self) / 4;
        const float dimsX = l->m_dims.x;
        l->m_dims.x -= l->scrollRoom;
        // Columns are fractions of this width, so they have all become narrower and their texts
        // may need more height.
        if (l->m_dims.x != dimsX)
            ClearAllCaches(l);
        CtlListUpdatePageRows(l);
    } else {
        if (bar)
            FrameShow(bar, 0);
        l->scrollRoom = 0;
    }
    const int32_t top = l->top;
    l->top = -1;  // set again, clamped, with the bar's position
    // The clamped value is 0 or more and so differs from -1: the early return cannot skip the bar
    // and the invalidation.
    CtlListSetTopRow(l, top);
    if (l->top == -1)
        l->top = top;
    SetBarPos(l);
    if (before.x != l->m_dims.x || before.y != l->m_dims.y || roomBefore != l->scrollRoom || top != l->top)
        FrameInvalidate(self);
}

// Answers how much of the offered size the rows use. It measures the fields directly and leaves
// their caches alone, because the offered width need not be the one laid out.
Coord2f Measure(CtlList* l, float mw, float mh) {
    const CtlListMetrics m = Metrics(l->m_frame);
    const float columns = static_cast<float>(l->m_widths.size());
    const float aw = mw - m.leftBorder - m.rightBorder - m.columnGap * (columns - 1);
    const float ah = mh - m.topBorder - m.bottomBorder;
    float widest = 0, sum = 0;
    const int32_t firstGapless = l->top + static_cast<int32_t>(Header(l));
    for (int32_t i = 0; i < Rows(l); ++i) {
        float rowWidth = 0, rowHeight = 0;
        for (const Field* f : l->m_rowArray[static_cast<uint32_t>(i)]) {
            const Coord2f size = l->MeasureField(f, Coord2f{l->m_widths[f->column] * aw, ah});
            rowWidth += size.x;
            rowHeight = std::max(rowHeight, size.y);
        }
        if (i != firstGapless)
            rowHeight += m.rowGap;
        // The first row that does not fit ends the count; it and the rows after it add neither
        // height nor width.
        if (sum + rowHeight > ah + FIT_EPSILON)
            break;
        sum += rowHeight;
        widest = std::max(widest, rowWidth);
    }
    return Coord2f{widest + m.columnGap * (columns - 1) + m.leftBorder + m.rightBorder, sum + m.topBorder + m.bottomBorder};
}

// ---- Drawing ---------------------------------------------------------------------------

float ContentX(const CtlList* l, const CtlListMetrics& m) {
    return m.leftBorder + (Styled(l->m_frame, CTL_LIST_STYLE_SCROLL_LEFT) ? l->scrollRoom : 0);
}

// Records the row's position and draws it anew. y runs from the content's top, or from its bottom
// with ORIGIN_BOTTOM, while frame coordinates grow upward: a row 20 high at y 0 in a content 100
// high has its bottom at 80, or 84 with a bottom border of 4.
void CtlListPlaceRow(CtlList* l, uint32_t rowIndex, float y, float rowHeight, const CtlListMetrics& m) {
    const FrameId self = l->m_frame;
    float bottom = Styled(self, CTL_LIST_STYLE_ORIGIN_BOTTOM) ? y : l->m_dims.y - y - rowHeight;
    bottom += m.bottomBorder;
    float x = ContentX(l, m);
    for (Field* f : l->m_rowArray[rowIndex]) {
        // The rounded point serves the models, the hit test and the selection element alike, so
        // they stay aligned.
        const Coord2f at = FrameRoundPointToPixel(Coord2f{x, bottom});
        f->x = at.x;
        f->y = at.y;
        const float width = ColumnWidth(l, f->column);
        x += m.columnGap + width;
        // DrawField appends to this list, so the old models have to be closed and removed first.
        f->ReleaseModels();
        // Fields are drawn around a local origin and moved into place by the world transform
        // below. With owner draw the parent's code runs inside this loop over the row, so the
        // parent must not add or remove rows while drawing.
        l->DrawField(f, FrameRect{0, 0, width, rowHeight}, at, &f->models);
        for (HGrModel model : f->models) {
            const float move[3] = {at.x, at.y, 0};
            GrTransIdentity(GR_TRANSFORM_WORLD);
            GrTransTranslate(GR_TRANSFORM_WORLD, move);
            GrModelSetWorldTransform(model, 0);
        }
    }
}

void ReleaseRow(CtlList* l, int32_t row) {
    for (Field* f : l->m_rowArray[static_cast<uint32_t>(row)])
        f->ReleaseModels();
}

// Counts the rows that fit from the top row on, closes the models of the other data rows and, if
// the text layer is being painted, places the counted ones.
void Paint(CtlList* l, const FramePaintMsg& msg) {
    const FrameId self = l->m_frame;
    const CtlListMetrics m = Metrics(self);
    // m_dims comes from the last Layout, so painting at another frame height without a layout is
    // fatal.
    ASSERTMSG(std::fabs(msg.height - l->m_dims.y - m.bottomBorder - m.topBorder) < 0.001f,
              "fabs(msg.dims.y - m_dims.y - metrics.bottomBorder - metrics.topBorder) < 0.001f");
    const int32_t header = static_cast<int32_t>(Header(l));
    const float limit = l->m_dims.y + VISIBLE_TOLERANCE;
    float sum = 0;
    int32_t visible = 0;
    if (header && !l->m_rowArray.empty()) {
        const float h = CtlListMeasureRow(l, 0);
        if (h <= limit) {
            sum = h;
            visible = 1;
        }
    }
    // The top row leaves out the header, which has to be added to get an index into m_rowArray.
    const int32_t first = l->top + header;
    for (int32_t i = first; i < Rows(l); ++i) {
        const float add = CtlListMeasureRow(l, static_cast<uint32_t>(i)) + (i == first ? 0 : m.rowGap);
        if (sum + add > limit)
            break;
        sum += add;
        ++visible;
    }
    l->visible = visible;
    // visible includes the header, hence the subtraction: with a header, top 3 and visible 5, rows
    // 4 to 7 keep their models.
    for (int32_t i = header; i < Rows(l); ++i)
        if (i < first || i >= first + visible - header)
            ReleaseRow(l, i);
    if (!visible)
        return;
    if (msg.layerMask & (1u << TEXT_LAYER)) {
        float y = 0;
        if (header) {
            CtlListPlaceRow(l, 0, 0, l->m_rowArray[0][0]->height, m);
            y = l->m_rowArray[0][0]->height;
        }
        for (int32_t i = first; i < first + visible - header; ++i) {
            if (i != first)
                y += m.rowGap;
            const float h = l->m_rowArray[static_cast<uint32_t>(i)][0]->height;
            CtlListPlaceRow(l, static_cast<uint32_t>(i), y, h, m);
            y += h;
        }
    }
    const int32_t sel = static_cast<int32_t>(l->m_selection);
    // Follows the text layer because it reads the position CtlListPlaceRow records in the row's
    // first field. The upper bound holds with a header too: top 3 and visible 5 give 8, one past
    // the last row shown.
    if ((msg.layerMask & (1u << SELECTION_LAYER)) && l->m_selection != NONE && sel >= l->top &&
        sel < l->top + visible) {
        const Field* f = l->m_rowArray[l->m_selection][0];
        FrameAddElement(self, 1, 0, FrameRect{f->x, f->y, f->x + l->m_dims.x, f->y + f->height}, SELECTION_LAYER, nullptr);
    }
}

uint32_t AlignOf(const Field* f) {
    return (f->flags & CTL_LIST_FLAG_ALIGN) ? TEXT_ALIGN : 0;
}

// Sends no notifications; CtlListProc has sent them before it deletes the list.
CtlList::~CtlList() {
    for (Row& row : m_rowArray)
        for (Field* f : row)
            FreeField(f);
    HandleCloseSafe(imageList);
}

// A field without readable text, which includes text still being decoded, is drawn as a thin line
// from 1 to 2 above the cell's bottom. Otherwise the images stand at the left and the text begins
// after them.
void CtlList::DrawField(Field* f, const FrameRect& rect, Coord2f, std::vector<HGrModel>* models) {
    const char16_t* text = f->Readable();
    if (!text) {
        if (!models->empty()) {
            FrameAddContentModels(m_frame, static_cast<uint32_t>(models->size()), models->data(), TEXT_LAYER);
            return;
        }
        HGrModel model = nullptr;
        CtlDrawSolidQuad(m_frame, FrameRect{rect.x0, rect.y0 + 1, rect.x1, rect.y0 + 2}, 0xFF000000, TEXT_LAYER, &model);
        if (model)
            models->push_back(model);
        return;
    }
    const float fh = FrameGetFontHeight(m_frame);
    const uint32_t images = static_cast<uint32_t>(f->images.size());
    // Each image takes a square as wide as the font is high: two images at font height 12 start
    // the text 24 further right.
    const FrameRect textRect{rect.x0 + static_cast<float>(images) * fh, rect.y0, rect.x1, rect.y1};
    // A field with its own colour is drawn directly. Others go out as a message to the list's own
    // frame, and ControlMsg draws those that reach it.
    if (f->fieldMask & CtlListItem::FIELD_COLOR) {
        FrameAddContentText(m_frame, text, 0xFFFFFFFF, textRect, AlignOf(f), FRAME_TEXT_STYLE_DEFAULT, f->textFlags,
                            f->color, nullptr, models, TEXT_LAYER);
    } else {
        uint32_t msgId = CTL_LIST_MSG_DRAW_TEXT;
        // Selected wins over disabled. The test depends on the number Renumber keeps in the field.
        if (f->row == m_selection)
            msgId = CTL_LIST_MSG_DRAW_TEXT_SELECTED;
        else if (f->flags & CTL_LIST_FLAG_DISABLED)
            msgId = CTL_LIST_MSG_DRAW_TEXT_DISABLED;
        FrameTextRecord record{text, 0xFFFFFFFF, {textRect.x0, textRect.y0, textRect.x1, textRect.y1}, AlignOf(f),
                               0, 0, nullptr, models};
        FrameSendMsg(m_frame, msgId, &record, nullptr);
    }
    if (!imageList)
        return;
    // Stops before an image would pass the right edge: a width of 30 at font height 12 shows two,
    // since a third would end at 36.
    for (uint32_t i = 0; i < images && static_cast<float>(i + 1) * fh <= rect.x1; ++i) {
        HGrModel model = nullptr;
        const float x = static_cast<float>(i) * fh;
        FrameAddContentImage(m_frame, FrameRect{x, rect.y1 - fh, x + fh, rect.y1}, imageList, f->images[i], TEXT_LAYER,
                             &model);
        if (model)
            models->push_back(model);
    }
}

// The images' room counts even without an image list, as it does in DrawField. If they are wider
// than the column, the text rectangle becomes empty instead of turning inside out.
Coord2f CtlList::MeasureField(const Field* f, Coord2f maxSize) {
    const char16_t* text = f->Readable();
    if (!text)
        return Coord2f{0, 3};
    const float fh = FrameGetFontHeight(m_frame);
    const float indent = static_cast<float>(f->images.size()) * fh;
    Coord2f size = FrameMeasureText(m_frame, text, 0xFFFFFFFF, FrameRect{indent, 0, std::max(maxSize.x, indent), maxSize.y},
                                    AlignOf(f), FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    size.x += indent;
    size.y = std::max(size.y, fh);
    return size;
}

void CtlListOwnerDraw::DrawField(Field* f, const FrameRect& rect, Coord2f position, std::vector<HGrModel>* models) {
    CtlListNotifyDrawField n{f->row, f->column, rect, position, models};
    FrameNotifyParent(m_frame, CTL_LIST_NOTIFY_DRAW_FIELD, &n, nullptr);
}

Coord2f CtlListOwnerDraw::MeasureField(const Field* f, Coord2f maxSize) {
    // Stays 0 by 0 if the parent gives no answer.
    Coord2f size{0, 0};
    CtlListNotifyMeasureField n{f->row, f->column, maxSize.x, maxSize.y, &size};
    FrameNotifyParent(m_frame, CTL_LIST_NOTIFY_MEASURE_FIELD, &n, nullptr);
    return size;
}

// ---- Rows and fields -------------------------------------------------------------------

// Rows before `from` keep their numbers: adding rows one by one at the end renumbers only
// the new one, so a long list fills in linear time.
void Renumber(CtlList* l, uint32_t from = 0) {
    for (uint32_t r = from; r < l->m_rowArray.size(); ++r)
        for (Field* f : l->m_rowArray[r])
            f->row = r;
}

// The new key cuts the tie to an earlier decode request, whose late answer then matches no field.
// The terminator is stored too, because decoding gets a bare pointer and the readable text will
// follow behind it.
void StoreText(CtlList* l, Field* f, const char16_t* coded) {
    f->key = s_nextKey++;
    f->offsetResolved = NONE;
    const uint32_t chars = static_cast<uint32_t>(std::char_traits<char16_t>::length(coded)) + 1;
    f->text.Assign(coded, chars);
    (void)l;
}

// The answer comes back as FRAME_MSG_TEXT_DECODED, possibly before this returns, so the field must
// already stand in m_rowArray.
void Decode(CtlList* l, Field* f) {
    FrameDecodeText(l->m_frame, f->text.Ptr(), f->key);
}

// Takes one item per column and writes the final index and column back into them. An index past
// the end, or none given, appends: with 5 rows, 9 becomes 5.
void InsertRow(CtlList* l, CtlListItem* items) {
    const FrameId self = l->m_frame;
    const uint32_t n = static_cast<uint32_t>(l->m_rowArray.size());
    const bool header = Header(l) != 0;
    uint32_t index = (items[0].fieldMask & CtlListItem::FIELD_INDEX) && items[0].index < n ? items[0].index : n;
    // The header stays row 0, so once there are rows nothing may be inserted at its index.
    ASSERTMSG(!(header && index == CTL_LIST_INDEX_HEADER) || !n, "!(header && insert == CTL_LIST_INDEX_HEADER) || !m_rowArray.Count()");
    l->m_rowArray.insert(l->m_rowArray.begin() + index, Row{});
    Row& row = l->m_rowArray[index];
    for (uint32_t c = 0; c < l->m_widths.size(); ++c) {
        CtlListItem& item = items[c];
        item.index = index;
        item.column = c;
        ASSERTMSG(!item.imageCount || item.images, "!imageCount || images");
        ASSERTMSG(!item.dataBytes || item.data, "!dataBytes || data");
        ASSERTMSG(row.size() < l->m_widths.size(), "m_rowArray[msg->index].Count() < m_widths.Count()");
        auto* f = new Field;
        f->column = c;
        // Images and data are copied, and their sizes are settled here: SetField can overwrite
        // them but not make them longer.
        if (item.imageCount)
            f->images.assign(item.images, item.images + item.imageCount);
        if (item.dataBytes) {
            const auto* bytes = static_cast<const uint8_t*>(item.data);
            f->data.assign(bytes, bytes + item.dataBytes);
        }
        if (item.fieldMask & CtlListItem::FIELD_FLAGS)
            f->flags = item.flags;
        if (item.fieldMask & CtlListItem::FIELD_PARAM)
            f->param = item.param;
        if (item.fieldMask & CtlListItem::FIELD_COLOR) {
            f->color = item.color;
            f->textFlags = item.textFlags;
        }
        f->fieldMask = item.fieldMask;
        row.push_back(f);
    }
    Renumber(l, index);
    // Text waits until the row is complete and numbered, because a decode may answer at once and
    // look the field up by its key. A null text leaves the field without text.
    for (uint32_t c = 0; c < l->m_widths.size(); ++c)
        if ((items[c].fieldMask & CtlListItem::FIELD_TEXT) && items[c].text) {
            StoreText(l, row[c], items[c].text);
            Decode(l, row[c]);
        }
    // Rows from the new one on have moved, so the remembered cell may now name another row. No
    // leave notice is sent.
    l->hover = CtlListCell{NONE, NONE};
    // Keeps the same item selected: selection 3 becomes 4 after an insert at 2.
    if (l->m_selection != NONE && l->m_selection >= index)
        ++l->m_selection;
    Relayout(self);
    FrameInvalidate(self);
    // n is the count before the insert and so the index of the last row now; a header takes one
    // off. With 5 rows before, the range ends at 5, or at 4 with a header.
    SetBarRange(l, static_cast<int32_t>(header && n > 0 ? n - 1 : n));
    // The turned-round position depends on the number of rows, so it changes even though the top
    // row did not.
    if (Styled(self, CTL_LIST_STYLE_ORIGIN_BOTTOM))
        SetBarPos(l);
}

// Carries a plain number in the data pointer; the receiver must not follow it.
void Notify(FrameId self, uint32_t id, uintptr_t word) {
    FrameNotifyParent(self, id, reinterpret_cast<void*>(word), nullptr);
}

void RemoveFields(CtlList* l, uint32_t index) {
    // Sent while the row still exists, so the parent can read its fields one last time.
    Notify(l->m_frame, CTL_LIST_NOTIFY_ROW_REMOVED, index);
    if (!FrameIsValid(l->m_frame) || index >= l->m_rowArray.size())
        return;
    // The fields are owned through bare pointers, so erasing the row alone would not free them or
    // close their models.
    for (Field* f : l->m_rowArray[index])
        FreeField(f);
    l->m_rowArray.erase(l->m_rowArray.begin() + index);
    Renumber(l, index);
}

void RemoveRow(CtlList* l, uint32_t index) {
    const FrameId self = l->m_frame;
    // NONE means the selected row. Without a selection the index stays NONE, IsItem fails below
    // and nothing happens.
    if (index == NONE)
        index = l->m_selection;
    ASSERTMSG(!Styled(self, CTL_LIST_STYLE_HEADER) || index != CTL_LIST_INDEX_HEADER,
              "!FrameTestStyles(m_frame, CTL_LIST_STYLE_HEADER) || index != CTL_LIST_INDEX_HEADER");
    if (!IsItem(l, index))
        return;
    // Taken before the removal, because it decides where the search for a new selection starts.
    const bool wasLast = index + 1 == l->m_rowArray.size();
    l->hover = CtlListCell{NONE, NONE};
    RemoveFields(l, index);
    if (!FrameIsValid(self))
        return;
    // With fewer rows the highest possible top row is lower, so the current one is clamped again.
    CtlListSetTopRow(l, l->top);
    const uint32_t count = static_cast<uint32_t>(l->m_rowArray.size());
    // The selected item is the same, just one row up, so no notice is sent.
    if (l->m_selection != NONE && l->m_selection > index) {
        --l->m_selection;
    } else if (l->m_selection == index) {
        uint32_t found = NONE;
        // Tries the row that moved into the gap, then those above it, then those below. With
        // selected row 2 of 5 removed the order is 2, 1, 0, 3. If the last row was removed, the
        // search starts one above it. The header is passed over by its disabled flag.
        for (int32_t i = static_cast<int32_t>(wasLast ? index - 1 : index); i >= 0 && found == NONE; --i)
            if (static_cast<uint32_t>(i) < count && !RowDisabled(l, static_cast<uint32_t>(i)))
                found = static_cast<uint32_t>(i);
        for (uint32_t i = wasLast ? index : index + 1; i < count && found == NONE; ++i)
            if (!RowDisabled(l, i))
                found = i;
        l->m_selection = found;
        Notify(self, CTL_LIST_NOTIFY_SELECTION, found);
        if (!FrameIsValid(self))
            return;
    }
    ASSERTMSG(l->m_selection == NONE || l->m_selection <= count, "m_selection <= count");
    l->visible = 0;
    Relayout(self);
    FrameInvalidate(self);
    // A count of 5 with a header means 4 data rows, so the range ends at 3.
    int32_t max = std::max(static_cast<int32_t>(count) - 1, 0);
    if (Header(l))
        max = std::max(max - 1, 0);
    SetBarRange(l, max);
    if (Styled(self, CTL_LIST_STYLE_ORIGIN_BOTTOM))
        SetBarPos(l);
}

// Works from the back, so no remaining row has to be renumbered, and stops at the header. The
// parent hears of each removed row but gets no selection notice.
void ClearRows(CtlList* l) {
    const FrameId self = l->m_frame;
    const uint32_t header = Header(l);
    while (l->m_rowArray.size() > header) {
        RemoveFields(l, static_cast<uint32_t>(l->m_rowArray.size() - 1));
        if (!FrameIsValid(self))
            return;
    }
    l->m_selection = NONE;
    l->visible = 0;
    l->hover = CtlListCell{NONE, NONE};
    ClearAllCaches(l);
    FrameInvalidateLayout(self);
    FrameInvalidate(self);
    FrameUpdateLayout(self);
    SetBarRange(l, 0);
    CtlListUpdatePageRows(l);
}

// dstIndex is the row's place after the move. With rows A B C D E, moving 1 to 3 gives A C D B E,
// and a selection on D goes from 3 to 2.
void MoveRow(CtlList* l, const CtlListMoveRowMsg& msg) {
    ASSERTMSG(IsItem(l, msg.srcIndex), "IsItem(msg.srcIndex)");
    ASSERTMSG(IsItem(l, msg.dstIndex), "IsItem(msg.dstIndex)");
    if (Header(l)) {
        ASSERTMSG(msg.srcIndex != CTL_LIST_INDEX_HEADER, "msg.srcIndex != CTL_LIST_INDEX_HEADER");
        ASSERTMSG(msg.dstIndex != CTL_LIST_INDEX_HEADER, "msg.dstIndex != CTL_LIST_INDEX_HEADER");
    }
    if (msg.srcIndex == msg.dstIndex)
        return;
    // Moves the field pointers, not the fields, so their texts, models and measured sizes are
    // kept.
    Row row = std::move(l->m_rowArray[msg.srcIndex]);
    l->m_rowArray.erase(l->m_rowArray.begin() + msg.srcIndex);
    l->m_rowArray.insert(l->m_rowArray.begin() + msg.dstIndex, std::move(row));
    Renumber(l);
    uint32_t& sel = l->m_selection;
    if (sel == msg.srcIndex)
        sel = msg.dstIndex;
    else if (sel != NONE && msg.srcIndex < msg.dstIndex && sel > msg.srcIndex && sel <= msg.dstIndex)
        --sel;
    else if (sel != NONE && msg.dstIndex < msg.srcIndex && sel >= msg.dstIndex && sel < msg.srcIndex)
        ++sel;
    l->hover = CtlListCell{NONE, NONE};
    FrameInvalidate(l->m_frame);
}

// A list with one column ignores the column number, so callers need not fill it in.
uint32_t ColumnOf(const CtlList* l, uint32_t column) {
    return l->m_widths.size() < 2 ? 0 : column;
}

// Overwrites the parts named in the mask; an empty mask does nothing. Images and data replace the
// leading entries and may not be longer than what the field already holds.
void SetField(CtlList* l, const CtlListItem& msg) {
    if (!msg.fieldMask)
        return;
    ASSERTMSG(msg.index < l->m_rowArray.size(), "msg.index < m_rowArray.Count()");
    Field* ptr = FieldAt(l, msg.index, ColumnOf(l, msg.column));
    const uint32_t mask = msg.fieldMask;
    ASSERTMSG(!(mask & CtlListItem::FIELD_IMAGES) || msg.images, "!(msg.fieldMask & CtlListItem::FIELD_IMAGES) || msg.images");
    ASSERTMSG(!(mask & CtlListItem::FIELD_IMAGES) || msg.imageCount <= ptr->images.size(),
              "!(msg.fieldMask & CtlListItem::FIELD_IMAGES) || msg.imageCount <= ptr->imageCount");
    ASSERTMSG(!(mask & CtlListItem::FIELD_DATA) || msg.data, "!(msg.fieldMask & CtlListItem::FIELD_DATA) || msg.data");
    ASSERTMSG(!(mask & CtlListItem::FIELD_DATA) || msg.dataBytes <= ptr->data.size(),
              "!(msg.fieldMask & CtlListItem::FIELD_DATA) || msg.dataBytes <= ptr->dataBytes");
    // Replaces the old mask. After a change without FIELD_COLOR the field is drawn through the
    // draw messages again, though its colour stays stored.
    ptr->fieldMask = mask;
    if (mask & CtlListItem::FIELD_TEXT) {
        StoreText(l, ptr, msg.text ? msg.text : u"");
        // Flags are applied after this, so flags in the same message win over the reset. New text
        // for a header field therefore needs FIELD_FLAGS with the disabled flag, or the header can
        // be selected.
        ptr->flags &= ~(CTL_LIST_FLAG_DISABLED | CTL_LIST_FLAG_ALIGN);
    }
    if (mask & CtlListItem::FIELD_FLAGS)
        ptr->flags = msg.flags;
    if (mask & CtlListItem::FIELD_IMAGES)
        std::copy(msg.images, msg.images + msg.imageCount, ptr->images.begin());
    if (mask & CtlListItem::FIELD_DATA)
        std::memcpy(ptr->data.data(), msg.data, msg.dataBytes);
    if (mask & CtlListItem::FIELD_PARAM)
        ptr->param = msg.param;
    if (mask & CtlListItem::FIELD_COLOR) {
        ptr->color = msg.color;
        ptr->textFlags = msg.textFlags;
    }
    if (mask & CtlListItem::FIELD_TEXT)
        Relayout(l->m_frame);
    ClearCache(ptr);
    FrameInvalidate(l->m_frame);
    // Comes last because the answer may arrive at once and works on the field as changed above.
    // Until it arrives the field counts as having no text.
    if (mask & CtlListItem::FIELD_TEXT)
        Decode(l, ptr);
}

// Copies out the parts named in the mask. An index of NONE asks for the selected row; NONE on
// return says there is no such row.
void GetField(CtlList* l, CtlListItem* msg) {
    if (!msg->fieldMask)
        return;
    if (msg->index == NONE)
        msg->index = l->m_selection;
    if (msg->index >= l->m_rowArray.size()) {
        msg->index = NONE;
        return;
    }
    const Field* f = FieldAt(l, msg->index, ColumnOf(l, msg->column));
    const uint32_t mask = msg->fieldMask;
    ASSERTMSG(!(mask & CtlListItem::FIELD_IMAGES) || msg->images, "!(msg->fieldMask & CtlListItem::FIELD_IMAGES) || msg->images");
    ASSERTMSG(!(mask & CtlListItem::FIELD_DATA) || msg->data, "!(msg->fieldMask & CtlListItem::FIELD_DATA) || msg->data");
    // maxChars bounds the copy. Text not decoded yet reads as empty.
    if ((mask & CtlListItem::FIELD_TEXT) && msg->text && msg->maxChars) {
        const char16_t* text = f->Readable();
        StrCopy(const_cast<char16_t*>(msg->text), text ? text : u"", msg->maxChars);
    }
    if (mask & CtlListItem::FIELD_FLAGS)
        msg->flags = f->flags;
    if (mask & CtlListItem::FIELD_IMAGES) {
        // The count goes in as the room available and comes back as the number copied. For data
        // the byte count is not written back.
        msg->imageCount = std::min(msg->imageCount, static_cast<uint32_t>(f->images.size()));
        std::copy(f->images.begin(), f->images.begin() + msg->imageCount, msg->images);
    }
    if (mask & CtlListItem::FIELD_DATA) {
        const uint32_t bytes = std::min(msg->dataBytes, static_cast<uint32_t>(f->data.size()));
        std::memcpy(msg->data, f->data.data(), bytes);
    }
    if (mask & CtlListItem::FIELD_PARAM)
        msg->param = f->param;
    if (mask & CtlListItem::FIELD_COLOR) {
        msg->color = f->color;
        msg->textFlags = f->textFlags;
    }
}

// All parts named in the mask must agree; an empty mask matches any field. Text is compared in its
// coded form, and a field not yet decoded does not match. Images and data match as a prefix:
// asking for 2 images finds a field with 3 that begins with them.
bool Matches(const Field* f, const CtlListItem& msg) {
    const uint32_t mask = msg.fieldMask;
    if (mask & CtlListItem::FIELD_TEXT) {
        if (f->offsetResolved == NONE || !msg.text || std::u16string_view(f->text.Ptr()) != std::u16string_view(msg.text))
            return false;
    }
    if ((mask & CtlListItem::FIELD_FLAGS) && f->flags != msg.flags)
        return false;
    if (mask & CtlListItem::FIELD_IMAGES) {
        if (msg.imageCount > f->images.size() || !std::equal(msg.images, msg.images + msg.imageCount, f->images.begin()))
            return false;
    }
    if (mask & CtlListItem::FIELD_DATA) {
        if (msg.dataBytes > f->data.size() || std::memcmp(msg.data, f->data.data(), msg.dataBytes) != 0)
            return false;
    }
    if ((mask & CtlListItem::FIELD_PARAM) && f->param != msg.param)
        return false;
    if ((mask & CtlListItem::FIELD_COLOR) && (f->color != msg.color || f->textFlags != msg.textFlags))
        return false;
    return true;
}

// Starts behind the header and answers the first match; index stays NONE when there is none.
void Find(CtlList* l, CtlListItem* msg) {
    msg->index = NONE;
    const uint32_t column = ColumnOf(l, msg->column);
    ASSERTMSG(column < l->m_widths.size(), "column < m_widths.Count()");
    for (uint32_t r = Header(l); r < l->m_rowArray.size(); ++r)
        if (Matches(l->m_rowArray[r][column], *msg)) {
            msg->index = r;
            return;
        }
}

// NONE as row or column stands for all of them; a list with one column uses column 0 whatever is
// given. The fields are measured again at their next use, but no layout pass is asked for here.
void Invalidate(CtlList* l, CtlListCell cell) {
    const uint32_t column = l->m_widths.size() < 2 ? 0 : cell.column;
    if (column == NONE) {
        if (cell.row == NONE) {
            ClearAllCaches(l);
        } else {
            ASSERTMSG(cell.row < l->m_rowArray.size(), "rowIndex < m_rowArray.Count()");
            for (Field* f : l->m_rowArray[cell.row])
                ClearCache(f);
        }
    } else {
        ASSERTMSG(column < l->m_widths.size(), "colIndex < m_widths.Count()");
        if (cell.row == NONE) {
            for (Row& row : l->m_rowArray)
                ClearCache(row[column]);
        } else {
            ClearCache(FieldAt(l, cell.row, column));
        }
    }
    FrameInvalidate(l->m_frame);
}

void OnDecoded(CtlList* l, const FrameTextDecodedMsg& msg) {
    // From the back: a text the cache holds decodes while its row is being added, usually
    // as the last one, so a long list is not searched from the front per row.
    for (auto it = l->m_rowArray.rbegin(); it != l->m_rowArray.rend(); ++it)
        for (Field* f : *it)
            if (f->key == msg.key && f->text.Count()) {
                ASSERTMSG(f->offsetResolved == NONE, "item->offsetResolved == (unsigned)-1");
                // Has to be read before AppendRun: at this moment the count is the index the first
                // readable character will get.
                f->offsetResolved = f->text.Count();
                const char16_t* text = msg.text ? msg.text : u"";
                f->text.AppendRun(text, static_cast<uint32_t>(std::char_traits<char16_t>::length(text)) + 1);
                ClearCache(f);
                Relayout(l->m_frame);
                FrameInvalidate(l->m_frame);
                return;
            }
}

// Cuts each text back to its coded part and asks again under a new key, so answers to earlier
// requests match nothing. Fields whose text was never set are left alone.
void Redecode(CtlList* l) {
    for (Row& row : l->m_rowArray)
        for (Field* f : row) {
            if (!f->text.Count())
                continue;
            if (f->offsetResolved != NONE)
                f->text.SetCount(f->text.Alloc(), f->offsetResolved);
            f->offsetResolved = NONE;
            f->key = s_nextKey++;
            ClearCache(f);
            Decode(l, f);
        }
}

// ---- Input -----------------------------------------------------------------------------

CtlListCell CtlListHitTest(CtlList* l, Coord2f p) {
    // Either nothing fits or the top row has changed since the last paint; in both cases there are
    // no positions to test.
    if (!l->visible)
        return CtlListCell{NONE, NONE};
    const int32_t header = static_cast<int32_t>(Header(l));
    const int32_t first = l->top + header;
    const int32_t end = first + l->visible - header;
    // The visible count names rows the list does not have, which is fatal. The child codes from
    // this frame up to the root are logged first, to tell which list it was.
    if (end > Rows(l)) {
        std::string path;
        for (FrameId f = l->m_frame; f && f != FRAME_ID_ROOT; f = FrameGetParent(f)) {
            path.push_back(',');
            path.append(std::to_string(FrameGetChildCode(f)));
        }
        LogMsgAnsi(LOG_TYPE_ERROR, "Field out of bounds %s", path.c_str());
        FATAL("Field out of bounds");
    }
    // Right and upper edges are excluded, so touching cells do not both claim a point. The gap
    // above a row belongs to that row; a column gap hits nothing.
    auto test = [&](uint32_t row) -> uint32_t {
        for (const Field* f : l->m_rowArray[row]) {
            const float w = ColumnWidth(l, f->column);
            if (f->x <= p.x && p.x < f->x + w && f->y <= p.y && p.y < f->y + f->hitHeight)
                return f->column;
        }
        return NONE;
    };
    if (header) {
        const uint32_t c = test(0);
        if (c != NONE)
            return CtlListCell{0, c};
    }
    for (int32_t r = first; r < end; ++r) {
        const uint32_t c = test(static_cast<uint32_t>(r));
        if (c != NONE)
            return CtlListCell{static_cast<uint32_t>(r), c};
    }
    return CtlListCell{NONE, NONE};
}

// Takes NONE as well: it lies past the end, so callers need not test the selection first.
void InvalidateRow(CtlList* l, uint32_t row) {
    if (row < l->m_rowArray.size())
        for (Field* f : l->m_rowArray[row])
            ClearCache(f);
}

// Scrolls just far enough to show the row; asking for a disabled row clears the selection. The
// notice goes out even if the selection stayed the same, so pressing the selected row again is
// reported. With NO_SELECT nothing happens at all.
void CtlListSelectRow(CtlList* l, uint32_t i, bool notify) {
    const FrameId self = l->m_frame;
    if (Styled(self, CTL_LIST_STYLE_NO_SELECT))
        return;
    ASSERTMSG(i == NONE || IsItem(l, i), "index == (unsigned)-1 || IsItem(index)");
    if (i != l->m_selection) {
        InvalidateRow(l, l->m_selection);
        if (i != NONE && RowDisabled(l, i))
            i = NONE;
        l->m_selection = i;
        // Without a count from Paint it is unknown whether the row is in view, so there is no
        // scrolling.
        if (i != NONE && l->visible) {
            const int32_t header = static_cast<int32_t>(Header(l));
            const int32_t row = static_cast<int32_t>(i);
            // A row above the view becomes the first data row, one below it becomes the last:
            // visible 5 and row 7 give top row 3, whether or not there is a header.
            if (row < l->top + header)
                CtlListSetTopRow(l, row - header);
            else if (row >= l->top + l->visible)
                CtlListSetTopRow(l, row - l->visible + 1);
        }
        InvalidateRow(l, i);
        FrameInvalidate(self);
    }
    if (notify)
        Notify(self, CTL_LIST_NOTIFY_SELECTION, l->m_selection);
}

// Steps to the next enabled row. Without a selection, down starts at the first row and up at the
// last. If no row is found, or for another key, the current selection is kept and notified again.
void OnKey(CtlList* l, uint32_t key) {
    const uint32_t count = static_cast<uint32_t>(l->m_rowArray.size());
    uint32_t target = l->m_selection;
    if (key == CTL_KEY_DOWN || key == CTL_KEY_RIGHT) {
        for (uint32_t i = l->m_selection == NONE ? 0 : l->m_selection + 1; i < count; ++i)
            if (!RowDisabled(l, i)) {
                target = i;
                break;
            }
    } else if (key == CTL_KEY_UP || key == CTL_KEY_LEFT) {
        for (int32_t i = l->m_selection == NONE ? static_cast<int32_t>(count) - 1 : static_cast<int32_t>(l->m_selection) - 1;
             i >= 0; --i)
            if (!RowDisabled(l, static_cast<uint32_t>(i))) {
                target = static_cast<uint32_t>(i);
                break;
            }
    }
    CtlListSelectRow(l, target, true);
}

Coord2f ToParent(FrameId self, Coord2f p) {
    Coord2f out{0, 0};
    FrameMapPoint(&out, self, p, FrameGetParent(self));
    return out;
}

// NONE stands for the selected row; without a valid row nothing is sent. The point goes out in the
// parent's coordinates and the column as NONE.
void ClickRow(CtlList* l, const CtlListClickRowMsg& msg, uint32_t notifyId) {
    const uint32_t row = msg.row == NONE ? l->m_selection : msg.row;
    if (!IsItem(l, row))
        return;
    const Coord2f p = ToParent(l->m_frame, Coord2f{msg.x, msg.y});
    CtlListNotifyPoint n{row, NONE, p.x, p.y};
    FrameNotifyParent(l->m_frame, notifyId, &n, nullptr);
}

void OnPress(CtlList* l, const FrameMouseMsg& m) {
    const FrameId self = l->m_frame;
    const CtlListCell cell = CtlListHitTest(l, Coord2f{m.x, m.y});
    if (cell.row == NONE)
        return;
    const Field* f = l->m_rowArray[cell.row][cell.column];
    // Tests the field that was hit, while CtlListSelectRow looks at the row's first field.
    if (f->flags & CTL_LIST_FLAG_DISABLED)
        return;
    CtlListSelectRow(l, cell.row, true);
    // The selection notice may have led the parent to destroy the frame, and then l is gone as
    // well.
    if (!FrameIsValid(self))
        return;
    const Coord2f p = ToParent(self, Coord2f{m.x, m.y});
    // A double click takes the place of the press notice. That one needs a buttonState of 1; other
    // presses select the row and send nothing more.
    if (m.button == 0 && (m.flags & 1)) {
        CtlListNotifyPoint n{cell.row, cell.column, p.x, p.y};
        FrameNotifyParent(self, CTL_LIST_NOTIFY_DOUBLE_CLICK, &n, nullptr);
    } else if (m.buttonState == 1) {
        CtlListNotifyPress n{cell.row, cell.column, f->param, p.x, p.y, m.x - f->x, m.y - f->y,
                             ColumnWidth(l, cell.column), f->height, m.buttonState, m.modifiers};
        FrameNotifyParent(self, CTL_LIST_NOTIFY_PRESS, &n, nullptr);
    }
}

// cell must name an existing field, so SetHover tests for NONE first. The last two values are the
// distance from the field's lower left corner.
CtlListNotifyHover HoverRecord(CtlList* l, CtlListCell cell, Coord2f p) {
    const Field* f = l->m_rowArray[cell.row][cell.column];
    return CtlListNotifyHover{cell.row, cell.column, f->param, p.x, p.y, p.x - f->x, p.y - f->y};
}

// Reports leaving the old cell before entering the new one, and nothing while the pointer stays in
// the same cell.
void SetHover(CtlList* l, CtlListCell cell, Coord2f p) {
    const FrameId self = l->m_frame;
    const CtlListCell old = l->hover;
    if (old.row == cell.row && old.column == cell.column)
        return;
    // Stored before the notices, so a hover change that arrives while the parent handles one is
    // compared with the new cell.
    l->hover = cell;
    if (old.row != NONE && old.row < l->m_rowArray.size()) {
        CtlListNotifyHover n = HoverRecord(l, old, p);
        FrameNotifyParent(self, CTL_LIST_NOTIFY_HOVER_LEAVE, &n, nullptr);
        if (!FrameIsValid(self))
            return;
    }
    if (cell.row != NONE) {
        CtlListNotifyHover n = HoverRecord(l, cell, p);
        FrameNotifyParent(self, CTL_LIST_NOTIFY_HOVER_ENTER, &n, nullptr);
    }
}

// Off the rows the record carries row NONE with param and offsets 0, and is still sent, so the
// parent can follow a drag over empty space. param is that of the row's first field, whichever
// column was hit.
void OnDrag(CtlList* l, uint32_t notifyId, Coord2f p, const void* data) {
    const CtlListCell cell = CtlListHitTest(l, p);
    CtlListDragRecord r{cell.row, 0, p.x, p.y, 0, 0, data};
    if (cell.row != NONE) {
        const Field* f = l->m_rowArray[cell.row][0];
        r.param = f->param;
        r.fieldX = p.x - f->x;
        r.fieldY = p.y - f->y;
    }
    FrameNotifyParent(l->m_frame, notifyId, &r, nullptr);
}

// The record must be in the param slot before the bar and the header row are made: until then
// CtlListProc passes messages to the base class unhandled.
void Create(const FrameMsgHdr* hdr, const CtlListCreate* create) {
    const FrameId self = hdr->frameId;
    ASSERTMSG(!*hdr->param, "!obj");
    CtlList* l = Styled(self, CTL_LIST_STYLE_OWNER_DRAW) ? new CtlListOwnerDraw : new CtlList;
    l->m_frame = self;
    CtlWheelAccumInit(&l->wheel, 120, CTL_WHEEL_RESET_ON_TURN);
    *hdr->param = l;
    FrameSetMouseFlags(self, FRAME_MOUSE_RIGHT | FRAME_MOUSE_WHEEL, 0);
    FrameRegisterBroadcast(self, FRAME_MSG_FONT_SET_CHANGED);
    const FrameId bar = FrameCreate(self, 0, CTL_LIST_CHILD_SCROLL, CtlScrollProc, nullptr, nullptr);
    const uint32_t edge = Styled(self, CTL_LIST_STYLE_SCROLL_LEFT) ? FRAME_LAYOUT_LEFT : FRAME_LAYOUT_RIGHT;
    FrameAddLayoutItem(self, CTL_LIST_CHILD_SCROLL, FRAME_LAYOUT_IN_PARENT | edge, -1);
    ASSERTMSG(l->m_widths.empty(), "!m_widths.Count()");
    if (create) {
        ASSERTMSG(create->columns, "create->columns");
        float remaining = 1.0f;
        // The last column takes what the others leave: 0.5 and 0.3 for three columns leave 0.2.
        // This comes before the header, because InsertRow makes one field per width.
        for (uint32_t c = 0; c + 1 < create->columns; ++c) {
            const float colWidth = create->widths[c];
            ASSERTMSG(colWidth > -FLT_EPSILON, "colWidth > -FLT_EPSILON");
            ASSERTMSG(colWidth <= remaining, "colWidth <= remainingWidth");
            l->m_widths.push_back(colWidth);
            remaining -= colWidth;
        }
        l->m_widths.push_back(remaining);
    } else {
        l->m_widths.push_back(1.0f);
    }
    if (Styled(self, CTL_LIST_STYLE_HEADER)) {
        ASSERTMSG(!Styled(self, CTL_LIST_STYLE_ORIGIN_BOTTOM), "!FrameTestStyles(m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM)");
        ASSERTMSG(create, "create");
        ASSERTMSG(create->headerItems, "create->headerItems");
        // The header is an ordinary row whose fields are all disabled, which keeps keys and
        // presses from selecting it. The caller's items are changed here.
        for (uint32_t c = 0; c < l->m_widths.size(); ++c) {
            CtlListItem& item = create->headerItems[c];
            item.fieldMask |= CtlListItem::FIELD_INDEX;
            item.index = 0;
            if (!(item.fieldMask & CtlListItem::FIELD_FLAGS)) {
                item.fieldMask |= CtlListItem::FIELD_FLAGS;
                item.flags = CTL_LIST_FLAG_DISABLED;
            } else {
                item.flags |= CTL_LIST_FLAG_DISABLED;
            }
        }
        InsertRow(l, create->headerItems);
    }
    CtlListUpdatePageRows(l);
    // CtlListUpdatePageRows tells the bar about changes, so a count that stayed at its initial 1
    // still has to be sent.
    CtlSendMsg91Arg(bar, static_cast<uintptr_t>(l->pageRows));
}

uintptr_t* AnswerWord(void* data) {
    ASSERTMSG(data, "data");
    return static_cast<uintptr_t*>(data);
}

// Control messages; true when handled.
bool ControlMsg(CtlList* l, uint32_t msgId, void* data) {
    const FrameId self = l->m_frame;
    const uintptr_t word = reinterpret_cast<uintptr_t>(data);
    switch (msgId) {
        case CTL_LIST_MSG_INSERT_ROW: InsertRow(l, static_cast<CtlListItem*>(data)); return true;
        case CTL_LIST_MSG_CLEAR: ClearRows(l); return true;
        case CTL_LIST_MSG_REMOVE_ROW: RemoveRow(l, static_cast<uint32_t>(word)); return true;
        case CTL_LIST_MSG_INVALIDATE: Invalidate(l, *static_cast<const CtlListCell*>(data)); return true;
        case CTL_LIST_MSG_FIND: Find(l, static_cast<CtlListItem*>(data)); return true;
        case CTL_LIST_MSG_HIT_TEST: {
            auto* msg = static_cast<CtlListHitTestMsg*>(data);
            const CtlListCell cell = CtlListHitTest(l, Coord2f{msg->x, msg->y});
            msg->row = cell.row;
            msg->column = cell.column;
            return true;
        }
        case CTL_LIST_MSG_GET_FIELD: GetField(l, static_cast<CtlListItem*>(data)); return true;
        // Includes the header, unlike the top row.
        case CTL_LIST_MSG_GET_ROW_COUNT: *AnswerWord(data) = l->m_rowArray.size(); return true;
        case CTL_LIST_MSG_GET_TOP_ROW: *AnswerWord(data) = static_cast<uintptr_t>(l->top); return true;
        case CTL_LIST_MSG_GET_SELECTION: *AnswerWord(data) = l->m_selection; return true;
        case CTL_LIST_MSG_CLICK_ROW: ClickRow(l, *static_cast<const CtlListClickRowMsg*>(data), CTL_LIST_NOTIFY_CLICK); return true;
        case CTL_LIST_MSG_RIGHT_CLICK_ROW:
            ClickRow(l, *static_cast<const CtlListClickRowMsg*>(data), CTL_LIST_NOTIFY_RIGHT_CLICK);
            return true;
        case CTL_LIST_MSG_MOVE_ROW: MoveRow(l, *static_cast<const CtlListMoveRowMsg*>(data)); return true;
        case CTL_LIST_MSG_SET_IMAGE_LIST:
            // The list holds a reference of its own, closed here on replacement or in the
            // destructor. Null leaves the list without images.
            HandleCloseSafe(l->imageList);
            l->imageList = data ? HandleDuplicate(static_cast<HandleRec*>(data)) : nullptr;
            FrameInvalidate(self);
            return true;
        case CTL_LIST_MSG_SET_FIELD: SetField(l, *static_cast<const CtlListItem*>(data)); return true;
        case CTL_LIST_MSG_SET_TOP_ROW:
            ASSERTMSG(word < l->m_rowArray.size(), "index < m_rowArray.Count()");
            CtlListSetTopRow(l, static_cast<int32_t>(word));
            return true;
        case CTL_LIST_MSG_SET_SCROLL_CLASS: {
            const FrameId bar = Bar(l);
            ASSERTMSG(bar, "scroll");
            FrameAddClass(bar, reinterpret_cast<FrameProc>(data), 0);
            return true;
        }
        case CTL_LIST_MSG_SET_SELECTION: {
            const auto row = static_cast<uint32_t>(word);
            ASSERTMSG(row == NONE || row < l->m_rowArray.size(), "index == (unsigned)-1 || index < m_rowArray.Count()");
            // Sends no notice, unlike a selection made by key or mouse.
            CtlListSelectRow(l, row, false);
            return true;
        }
        case CTL_LIST_MSG_DRAW_TEXT:
        case CTL_LIST_MSG_DRAW_TEXT_DISABLED:
        case CTL_LIST_MSG_DRAW_TEXT_SELECTED: FrameAddContentTextRecord(self, *static_cast<const FrameTextRecord*>(data)); return true;
        default: return false;
    }
}

void OnBarNotify(CtlList* l, const FrameNotifyMsg& n) {
    // With ORIGIN_BOTTOM higher row numbers stand higher on the screen, so moving down means a
    // smaller top row.
    const int32_t f = Styled(l->m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM) ? -1 : 1;
    const int32_t v = l->visible;
    switch (n.notifyId) {
        case CTL_SCROLL_NOTIFY_LINE_DOWN: CtlListSetTopRow(l, l->top + f); break;
        case CTL_SCROLL_NOTIFY_LINE_UP: CtlListSetTopRow(l, l->top - f); break;
        case CTL_SCROLL_NOTIFY_PAGE_DOWN: CtlListSetTopRow(l, l->top + f * (v - 1)); break;
        case CTL_SCROLL_NOTIFY_PAGE_UP: CtlListSetTopRow(l, l->top - f * (v + 1)); break;
        case CTL_SCROLL_NOTIFY_POSITION: {
            const auto p = static_cast<int32_t>(reinterpret_cast<intptr_t>(n.data));
            // Undoes the turn made in SetBarPos: 50 rows, 10 visible and bar position 40 give top
            // row 0.
            CtlListSetTopRow(l, f < 0 ? Rows(l) - v - p : p);
            break;
        }
        default: break;
    }
}

}  // namespace

// Class creation, creation and destruction come before the record is looked up; other messages
// without a record go to the base class. Handled messages go on to the base class as well, except
// measuring, control messages and those that end with the frame destroyed.
uintptr_t CtlListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE:
            Create(hdr, static_cast<const CtlListCreate*>(*static_cast<void**>(data)));
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY: {
            auto* l = static_cast<CtlList*>(*hdr->param);
            if (l) {
                // Sent from the back with all rows still in place, so the parent can look at them
                // and let go of what belongs to them. The header row is included, which ClearRows
                // leaves out.
                for (uint32_t r = static_cast<uint32_t>(l->m_rowArray.size()); r-- > 0;)
                    Notify(self, CTL_LIST_NOTIFY_ROW_REMOVED, r);
                delete l;
            }
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        }
        default: break;
    }
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* l = static_cast<CtlList*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATED: {
            const CtlListMetrics m = Metrics(self);
            if (m.scrollClass && Bar(l))
                FrameAddClass(Bar(l), m.scrollClass, 0);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            Layout(l, msg.width, msg.height);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& msg = *static_cast<const FrameMeasureMsg*>(data);
            *msg.size = Measure(l, msg.width, msg.height);
            return 0;
        }
        case FRAME_MSG_PAINT: Paint(l, *static_cast<const FramePaintMsg*>(data)); break;
        case FRAME_MSG_TEXT_DECODED: OnDecoded(l, *static_cast<const FrameTextDecodedMsg*>(data)); break;
        case FRAME_MSG_FONT_SET_CHANGED: Redecode(l); break;
        case FRAME_MSG_TEXT_STYLE:
            // Text sizes depend on the style, so the measured ones are dropped and the page is
            // counted again by a new layout.
            ClearAllCaches(l);
            FrameInvalidateLayout(self);
            FrameInvalidate(self);
            FrameUpdateLayout(self);
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.childCode == CTL_LIST_CHILD_SCROLL && n.notifyId >= FRAME_NOTIFY_EX)
                OnBarNotify(l, n);
            break;
        }
        case FRAME_MSG_MOUSE_WHEEL: {
            float delta = 0;
            std::memcpy(&delta, data, sizeof delta);
            const float notches = CtlWheelAccumAdd(&l->wheel, delta);
            if (notches != 0) {
                const int32_t f = Styled(self, CTL_LIST_STYLE_ORIGIN_BOTTOM) ? -1 : 1;
                // One row per message, however many notches came in. A positive value moves the
                // view toward the top of the screen, whichever end the rows start from.
                CtlListSetTopRow(l, l->top + (notches > 0 ? -f : f));
            }
            break;
        }
        case FRAME_MSG_KEY_DOWN:
            OnKey(l, static_cast<const FrameKeyMsg*>(data)->key);
            if (!FrameIsValid(self))
                return 0;
            break;
        case FRAME_MSG_MOUSE_DOWN:
            OnPress(l, *static_cast<const FrameMouseMsg*>(data));
            if (!FrameIsValid(self))
                return 0;
            break;
        case FRAME_MSG_MOUSE_UP: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            // The NONE in the record makes ClickRow report the selected row, not the one under the
            // pointer when the button is released.
            if (l->m_selection != NONE && (m.button == 0 || m.button == 2)) {
                CtlListClickRowMsg click{NONE, 0, m.x, m.y};
                FrameSendMsg(self, m.button == 0 ? CTL_LIST_MSG_CLICK_ROW : CTL_LIST_MSG_RIGHT_CLICK_ROW, &click, nullptr);
                if (!FrameIsValid(self))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            // While a button is held the hovered cell stays as it was.
            if (!m.buttonState)
                SetHover(l, CtlListHitTest(l, Coord2f{m.x, m.y}), Coord2f{m.x, m.y});
            if (!FrameIsValid(self))
                return 0;
            break;
        }
        case FRAME_MSG_MOUSE_HOVER:
            if (!reinterpret_cast<uintptr_t>(data))
                SetHover(l, CtlListCell{NONE, NONE}, Coord2f{0, 0});
            break;
        case FRAME_MSG_DRAG_END:
        case FRAME_MSG_DRAG_MOVE: {
            const auto& m = *static_cast<const FrameDragMsg*>(data);
            OnDrag(l, hdr->msgId == FRAME_MSG_DRAG_END ? CTL_LIST_NOTIFY_DRAG_END : CTL_LIST_NOTIFY_DRAG_MOVE,
                   Coord2f{m.x, m.y}, data);
            break;
        }
        case FRAME_MSG_DROP:
        case FRAME_MSG_DRAG_OVER: {
            const auto& m = *static_cast<const FrameDropMsg*>(data);
            OnDrag(l, hdr->msgId == FRAME_MSG_DROP ? CTL_LIST_NOTIFY_DROP : CTL_LIST_NOTIFY_DRAG_OVER, Coord2f{m.x, m.y}, data);
            break;
        }
        default:
            if (hdr->msgId >= FRAME_MSG_EX && ControlMsg(l, hdr->msgId, data))
                return 0;
            break;
    }
    // A handler above may have run parent code that destroyed the list; l must not be used then,
    // nor the message passed on.
    if (!FrameIsValid(self))
        return 0;
    return FrameCallBaseProc(hdr, data, result);
}
