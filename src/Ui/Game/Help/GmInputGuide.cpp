// The gamepad input guide: see GmInputGuide.h.
#include "Ui/Game/Help/GmInputGuide.h"

#include <algorithm>
#include <iterator>

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/GmApi.h"
#include "Ui/UiInput.h"

namespace {

// Each row holds button, text, modifier and layout. The order matters: GmInputGuideFindEntry
// counts matches from the top, so the first match for a layout and modifier goes to row 0.
constexpr GmInputGuideEntry kEntries[] = {
    {14, 79590, 0, 0}, {16, 79591, 0, 0},
    {15, 79580, 1, 0}, {13, 79580, 1, 0}, {14, 79581, 1, 0}, {16, 79582, 1, 0}, {12, 79584, 1, 0},
    {15, 79585, 2, 0}, {13, 79586, 2, 0}, {14, 79587, 2, 0}, {16, 79588, 2, 0}, {12, 79589, 2, 0},
    {8, 79583, 0, 2},
    {4, 79579, 0, 1}, {14, 79590, 0, 1}, {16, 79591, 0, 1},
    {15, 79580, 1, 1}, {13, 79580, 1, 1}, {14, 79581, 1, 1}, {16, 79582, 1, 1}, {12, 79584, 1, 1},
    {15, 79585, 2, 1}, {13, 79586, 2, 1}, {14, 79587, 2, 1}, {16, 79588, 2, 1}, {12, 79589, 2, 1},
};
// Makes a row added or lost by accident a compile error; change the number together with the
// table.
static_assert(std::size(kEntries) == 26);

constexpr uint32_t ROW_STYLES = 0x300, LEFT_TEXT_STYLES = 0x22300, RIGHT_TEXT_STYLES = 0x28300;
constexpr uint32_t PICTURE_LAYER = 9;
// The left text begins 9 past the 32 wide picture and ends at 41 + 134 = 175, the row's width.
constexpr float MIN_WIDTH = 175, ROW_WIDTH = 175, ROW_HEIGHT = 45, PICTURE = 32, TEXT_WIDTH = 134;
// The right picture spans 68 to 100, which must stay equal to PICTURE, or the image would be
// stretched.
constexpr float TEXT_X_LEFT = 41, TEXT_X_RIGHT = 90, PICTURE_RIGHT_FROM = 68, PICTURE_RIGHT_TO = 100;
constexpr uint32_t BUTTON_FIRST = 1, BUTTON_LAST = 20;

// Entries with modifier 0 apply only while neither modifier 1 nor 2 is current, so holding one
// swaps the plain set for its own.
bool Applies(uint32_t modifier) {
    if (modifier == 0)
        return !FrameGamepadIsCurrentModifier(1) && !FrameGamepadIsCurrentModifier(2);
    return FrameGamepadIsCurrentModifier(modifier);
}

// Lives on the stack of CGuide::OnCreate, so a row has to copy the values while it is being
// created.
struct RowCreate {
    uint32_t row;
    uint32_t layout;
};

// Shows one button picture with its text. The row keeps its index and layout, and Resolve turns
// them into a table entry again whenever the modifier, mapping or layout changes. Painting then
// picks the side, draws the picture and hands the text to one of two text children.
class CRow : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        const auto* create = *static_cast<const RowCreate* const*>(data);
        ASSERTMSG(create, "msg.createParam");
        m_row = create->row;
        m_layout = create->layout;
        // Null when fewer entries match than there are rows. Layout 2 has a single entry, so rows
        // 1 to 6 stay blank there.
        m_entry = GmInputGuideFindEntry(m_layout, m_row);
        // GmInputGuideRowProc handles these three messages; without registering, the row would
        // keep its old entry when a modifier is pressed.
        for (uint32_t msg : {FRAME_MSG_GAMEPAD_ACTIVE, FRAME_MSG_GAMEPAD_MAPPING, FRAME_MSG_GAMEPAD_MODIFIER})
            FrameRegisterBroadcast(m_frameId, msg);
        // Both texts exist from the start, since the row can change sides later; ShowText fills
        // one and empties the other.
        FrameCreate(m_frameId, LEFT_TEXT_STYLES, GM_INPUT_GUIDE_ROW_CHILD_LEFT_TEXT, CtlTextProc, nullptr, nullptr);
        FrameCreate(m_frameId, RIGHT_TEXT_STYLES, GM_INPUT_GUIDE_ROW_CHILD_RIGHT_TEXT, CtlTextProc, nullptr,
                    nullptr);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
    }

    void OnPosition(void* data) override {
        const bool left = GmIsLeftOfScreenMiddle(m_frameId, *static_cast<const FramePositionMsg*>(data));
        if (left != m_left) {
            m_left = left;
            // A repaint is enough to change sides, because OnPaint chooses the picture's place and
            // the text child from m_left.
            FrameInvalidate(m_frameId);
        }
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        const FrameId left = FrameGetChild(m_frameId, GM_INPUT_GUIDE_ROW_CHILD_LEFT_TEXT);
        const FrameId right = FrameGetChild(m_frameId, GM_INPUT_GUIDE_ROW_CHILD_RIGHT_TEXT);
        // The text has to be cleared here as well, because the text children would otherwise keep
        // what they last showed.
        if (!m_entry || m_entry->button < BUTTON_FIRST || m_entry->button > BUTTON_LAST || !FrameIsGamepadActive()) {
            ShowText(left, right, TEXT_NONE);
            return;
        }
        HFrameImageList list = nullptr;
        uint32_t index = 0;
        // The glyph is looked up at every paint, so a changed mapping needs no more than a
        // repaint.
        UiInputGetGamepadGlyph(m_entry->button, &list, &index);
        const FrameRect& r = paint.outer;
        const FrameRect at = m_left ? FrameRect{r.x0, r.y0, r.x0 + PICTURE, r.y0 + PICTURE}
                                    : FrameRect{r.x1 + PICTURE_RIGHT_FROM, r.y0, r.x1 + PICTURE_RIGHT_TO, r.y0 + PICTURE};
        // Without an image list the picture is left out, but the text still appears.
        if (list)
            FrameAddContentImage(m_frameId, at, list, index, PICTURE_LAYER, nullptr);
        ShowText(left, right, m_entry->text);
    }

    // The entry's text on the side the row stands on, the other text empty (a literal empty
    // text: an empty coded text is no text the decoder knows). Set only when it changes, so
    // that painting does not lay the row out again and again.
    void ShowText(FrameId left, FrameId right, uint32_t text) {
        // Both the text and the side must match. m_shownText begins as TEXT_UNSET, which differs
        // from TEXT_NONE, so a blank first paint still clears both texts.
        if (text == m_shownText && m_left == m_shownLeft)
            return;
        m_shownText = text;
        m_shownLeft = m_left;
        if (text == TEXT_NONE) {
            CtlTextSetText(left, u"");
            CtlTextSetText(right, u"");
            return;
        }
        CtlTextSetCodedText(m_left ? left : right, TextEncodeId(text));
        CtlTextSetText(m_left ? right : left, u"");
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        // Puts the middle of the text at 16, half the picture's height: a layout 45 high gives y =
        // -6.5.
        const float y = (PICTURE - layout.height) / 2;
        const float x = m_left ? TEXT_X_LEFT : TEXT_X_RIGHT;
        for (int32_t code : {GM_INPUT_GUIDE_ROW_CHILD_LEFT_TEXT, GM_INPUT_GUIDE_ROW_CHILD_RIGHT_TEXT})
            FrameSetRect(FrameGetChild(m_frameId, code), Coord2f{x, y}, Coord2f{TEXT_WIDTH, layout.height});
    }

    // The size does not depend on the entry, so blank rows keep their place and the panel does not
    // jump when the modifier changes.
    void OnMeasure(void* data) override { *static_cast<const FrameMeasureMsg*>(data)->size = {ROW_WIDTH, ROW_HEIGHT}; }

    // Must follow a change of layout, mapping or modifier. It leaves the text children alone, as
    // the repaint brings them up to date.
    void Resolve() {
        m_entry = GmInputGuideFindEntry(m_layout, m_row);
        FrameInvalidate(m_frameId);
    }

    uint32_t m_row = 0;
    uint32_t m_layout = 0;
    bool m_left = true;
    // Points into kEntries and is not owned by the row.
    const GmInputGuideEntry* m_entry = nullptr;
    static constexpr uint32_t TEXT_NONE = 0xFFFFFFFF, TEXT_UNSET = 0xFFFFFFFE;
    uint32_t m_shownText = TEXT_UNSET;
    bool m_shownLeft = true;
};

// Stacks the rows and passes layout changes on to them; each row keeps its own copy of the key and
// finds its own entry.
class CGuide : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        // The layout key travels as the pointer's value and must not be dereferenced.
        m_layout = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        for (uint32_t n = 0; n < GM_INPUT_GUIDE_ROWS; ++n) {
            RowCreate create{n, m_layout};
            // The row index doubles as the child code, which layout, measuring and
            // GmInputGuideProc use to find the row again.
            FrameCreate(m_frameId, ROW_STYLES, static_cast<int32_t>(n), GmInputGuideRowProc, &create, nullptr);
        }
    }

    // The shown rows from the last up, so that row 0 ends at the top.
    void OnLayout(void*) override {
        float y = 0;
        // With 7 rows of 45, row 6 lies at y = 0 and row 0 at y = 270.
        for (int32_t n = GM_INPUT_GUIDE_ROWS - 1; n >= 0; --n) {
            const FrameId row = FrameGetChild(m_frameId, n);
            if (!row || !FrameIsShown(row))
                continue;
            Coord2f size{};
            FrameMeasure(&size, row, Coord2f{0, 0});
            FrameSetRect(row, Coord2f{0, y}, Coord2f{0, size.y});
            y += size.y;
        }
    }

    // Has to skip the same rows as OnLayout, or the height would not fit the stack. Seven shown
    // rows give 175 by 315.
    void OnMeasure(void* data) override {
        Coord2f total{MIN_WIDTH, 0};
        for (uint32_t n = 0; n < GM_INPUT_GUIDE_ROWS; ++n) {
            const FrameId row = FrameGetChild(m_frameId, static_cast<int32_t>(n));
            if (!row || !FrameIsShown(row))
                continue;
            Coord2f size{};
            FrameMeasure(&size, row, Coord2f{0, 0});
            total.x = std::max(total.x, size.x);
            total.y += size.y;
        }
        *static_cast<const FrameMeasureMsg*>(data)->size = total;
    }

    uint32_t m_layout = 0;
};

}  // namespace

// Counts n down over the matches. For layout 1 without a modifier, n = 1 passes over button 4 and
// returns button 14. The result depends on the modifier held at the time of the call, so it goes
// stale when that changes.
const GmInputGuideEntry* GmInputGuideFindEntry(uint32_t layout, uint32_t n) {
    for (const GmInputGuideEntry& entry : kEntries) {
        if (entry.layout != layout || !Applies(entry.modifier))
            continue;
        if (n == 0)
            return &entry;
        --n;
    }
    return nullptr;
}

uintptr_t GmInputGuideRowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // The entry does not depend on whether the gamepad is active, so a repaint does. The three
        // broadcasts also go on to the instance procedure.
        case FRAME_MSG_GAMEPAD_ACTIVE: FrameInvalidate(hdr->frameId); break;
        case FRAME_MSG_GAMEPAD_MAPPING:
        case FRAME_MSG_GAMEPAD_MODIFIER: UiCtlInstanceGet<CRow>(hdr)->Resolve(); break;
        case GM_INPUT_GUIDE_MSG_SET_LAYOUT: {
            auto* row = UiCtlInstanceGet<CRow>(hdr);
            row->m_layout = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            row->Resolve();
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<CRow>(hdr, data, result);
}

uintptr_t GmInputGuideProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == GM_INPUT_GUIDE_MSG_SET_LAYOUT) {
        auto* guide = UiCtlInstanceGet<CGuide>(hdr);
        const auto layout = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
        // An unchanged key is dropped, which spares the rows a new lookup and repaint.
        if (layout != guide->m_layout) {
            guide->m_layout = layout;
            for (uint32_t n = 0; n < GM_INPUT_GUIDE_ROWS; ++n)
                FrameSendMsg(FrameGetChild(hdr->frameId, static_cast<int32_t>(n)), GM_INPUT_GUIDE_MSG_SET_LAYOUT, data,
                             nullptr);
        }
        return 0;
    }
    return UiCtlInstanceProc<CGuide>(hdr, data, result);
}
