/*
 * Lets the player pick hair style, hair colour, face and skin colour from four grids of small
 * portraits, and keeps those grids in step with the creation context. The context's appearance
 * word is the shared state: a click or an arrow key passes a choice index to SetField, and the
 * pickers follow through the CR_MSG broadcasts. The page creates the pickers, places them and
 * tells them which one is under the pointer; each picker creates its portraits and drives them by
 * messages. Portrait words that change while a picker is inactive are flagged and brought up to
 * date when it is next activated. The free functions hold the grid arithmetic and the mapping
 * between choice indices and stored values.
 */
#include "Ui/Game/CharCreate/CrAppearance.h"

#include <algorithm>
#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Random.h"
#include "Char/CharData.h"
#include "Char/Composite/CpsApi.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"

// Left and right run through the choices as one ring, while up and down stay in the column. The
// result is a valid index only if current already lies in 0..count-1, so callers clamp it first.
int32_t CrPickerKeyMove(uint32_t key, int32_t current, int32_t count) {
    ASSERTMSG(count > 0, "valueCount");
    constexpr auto columns = static_cast<int32_t>(CR_PICKER_COLUMNS);
    int32_t next = current;
    switch (key) {
    case CR_PICKER_KEY_DOWN:
        // Stepping past the last choice returns to the same column of the first row, even from the
        // row before a short last one: with 10 choices, 7 goes to 11, which is out, and so to 3.
        // The mask needs a column count that is a power of two.
        next = current + columns;
        if (next >= count)
            next = current & (columns - 1);
        break;
    case CR_PICKER_KEY_LEFT:
        next = current - 1;
        if (next < 0)
            next = count - 1;
        break;
    case CR_PICKER_KEY_RIGHT:
        next = current + 1;
        if (next >= count)
            next = 0;
        break;
    case CR_PICKER_KEY_UP:
        next = current - columns;
        if (next < 0) {
            // Adding the cell count of all rows, a partly filled one included, lands in the last
            // row. With 10 choices that is 12: 1 gives -3 and then 9. From 3 it gives 11, an empty
            // cell, so one row is taken off again and the result is 7.
            next += (count + columns - 1) / columns * columns;
            if (next >= count)
                next -= columns;
        }
        break;
    default: break;
    }
    ASSERTMSG(next >= 0 && next < count, "newValue >= 0 && newValue < (signed)valueCount");
    return next;
}

// The y axis points up, so row 0 has the largest y. With two rows the picker is 173 high: choice 0
// is at (8, 77) and choice 5 at (81, 4).
Coord2f CrPickerCell(uint32_t index, float pickerHeight) {
    const auto column = static_cast<float>(index & (CR_PICKER_COLUMNS - 1));
    const auto row = static_cast<float>(index / CR_PICKER_COLUMNS);
    return Coord2f{8 + CR_PICKER_PITCH * column, pickerHeight - CR_PICKER_PITCH * (row + 1) - 23};
}

// The 27 units beyond the rows are the 23 that CrPickerCell leaves at the top for the label and 4
// below the last row. Change the two functions together, or the grid slips out of the background.
// A count of 0 still measures 27 high.
Coord2f CrPickerSize(uint32_t count) {
    const uint32_t rows = (count + CR_PICKER_COLUMNS - 1) / CR_PICKER_COLUMNS;
    return Coord2f{CR_PICKER_WIDTH, static_cast<float>(rows) * CR_PICKER_PITCH + 27};
}

// Face values run on from one look set to the next, so the counts of the earlier sets are added to
// the index. With counts 5, 4 and 6, index 2 of set 1 is stored as 7.
uint32_t CrFaceValue(uint32_t index, uint32_t lookSet, const uint32_t counts[3]) {
    uint32_t value = index;
    for (uint32_t set = 0; set < lookSet && set < 3; ++set)
        value += counts[set];
    return value;
}

// Finds the look set from the value alone: with counts 5, 4 and 6, value 7 is past the first 5 and
// gives index 2. A value beyond all three sets comes back unchanged, so the result can exceed the
// count of a set.
uint32_t CrFaceIndex(uint32_t value, const uint32_t counts[3]) {
    if (value < counts[0])
        return value;
    if (value < counts[0] + counts[1])
        return value - counts[0];
    if (value < counts[0] + counts[1] + counts[2])
        return value - counts[0] - counts[1];
    return value;
}


// The position in this table is also the picker's child code on the page, and
// CAppearancePage::OnLayout places children by it: entries 0 and 1 form the left column, 2 and 3
// the right, each from the bottom up. Reordering the entries moves the pickers.
const CrPickerDef kCrPickers[CR_PICKERS] = {
    {u"HairStyle", CHAR_APPEARANCE_HAIR_STYLE, 5, 415},
    {u"HairColor", CHAR_APPEARANCE_HAIR_COLOR, 5, 416},
    {u"FaceType", CHAR_APPEARANCE_FACE, 4, 419},
    {u"SkinColor", CHAR_APPEARANCE_SKIN_COLOR, 3, 417},
};

namespace {

constexpr uint32_t FACE_KIND_FEMALE = 10, HAIR_KIND_FEMALE = 12;  // the male kinds are one more
constexpr uint32_t PICKER_STYLE = 0x100, PORTRAIT_STYLE = 0x18200;
// The lit size is 10.2 larger than the normal one and the lit offset is half of that, so a
// portrait grows about its centre. The two have to change together.
constexpr float PORTRAIT_SIZE = 68, PORTRAIT_SIZE_LIT = 78.2f, PORTRAIT_OFFSET_LIT = 5.1f, PORTRAIT_SPRING = 0.075f;
constexpr float FADE_SECONDS = 0.5f, FADE_STEP = 0.01666f, LOAD_STEP = 0.03125f;
constexpr float BACKGROUND_DIM = 0.1f;
// Measured from the cell's corner, the marker reaches from -8.1 to 77 across, which encloses a lit
// portrait's -5.1 to 73.1.
constexpr float SELECTION_SIZE = 85.1f, SELECTION_LEFT = 8.1f, SELECTION_UP = 7.1f;
constexpr uint32_t ART_PORTRAIT_FRAME = 164435, ART_LABEL_FRAME = 164439, ART_PICKER_BACKGROUND = 164437;
constexpr uint32_t SOUND_PICK = 175330;
constexpr uint32_t LABEL_TEXT_STYLE = 8;
constexpr float LABEL_LEFT = 10, LABEL_TOP = 24, LABEL_WIDTH = 200, LABEL_HEIGHT = 20;  // above the grid
// Both identifiers may be 0 because the load timer is set on the picker's frame and the fade timer
// on the portrait's.
constexpr uint32_t TIMER_LOAD = 0, TIMER_FADE = 0;
constexpr uint32_t HIDE_ALL_BUT_HEAD = static_cast<uint32_t>(-16);
constexpr uint32_t GAMEPAD_PORTRAIT_FLAGS = 48;
constexpr float PAGE_EDGE = 20, PAGE_BOTTOM = 36, PAGE_GAP = 40;
constexpr uint32_t STEP_APPEARANCE = 3;

// Carries a number or a flag in a message's data pointer. Receivers cast it back and must not
// dereference it.
void* Value(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

uint32_t LookSetOf(const CrContext& context) {
    return CharDataAppearanceGet(CHAR_APPEARANCE_RACE, context.Word());
}

// The list depends on the look set, sex and profession of the moment, so callers ask for it again
// each time instead of keeping it.
std::vector<uint32_t> ChoicesOf(const CrContext& context, uint32_t field) {
    std::vector<uint32_t> values;
    CrContextGetOps()->choices(field, LookSetOf(context), context.Sex(), context.Profession(), &values);
    return values;
}

// The choice index the context's word holds for field (0 when it holds none of them).
int32_t CurrentIndex(const CrContext& context, uint32_t field, const std::vector<uint32_t>& values) {
    // An empty list gives 0 as well, so a caller that needs an existing choice has to check the
    // count itself.
    const uint32_t stored = CharDataAppearanceGet(field, context.Word());
    const auto found = std::find(values.begin(), values.end(), stored);
    return found == values.end() ? 0 : static_cast<int32_t>(found - values.begin());
}

// The word a portrait shows: the current word with the choice's value and the largest body.
uint32_t PortraitWord(const CrContext& context, uint32_t field, uint32_t value) {
    // Packing all ones into a field serves as that field's bit mask. Both fields are cleared
    // first, since otherwise the old bits would mix with the new value in the OR.
    const uint32_t keep = ~(CharDataAppearancePack(field, ~0u) | CharDataAppearancePack(CHAR_APPEARANCE_HEIGHT, ~0u));
    return (context.Word() & keep) | CharDataAppearancePack(field, value) |
           CharDataAppearancePack(CHAR_APPEARANCE_HEIGHT, ~0u);
}

// A portrait: a doll of one choice that grows while hovered or selected and fades with its
// picker.
struct CPortrait {
    FrameId m_frameId = 0;
    CrContext* m_context = nullptr;
    uint32_t m_field = 0, m_index = 0;
    bool m_hovered = false, m_selected = false;
    float m_fadeDuration = FADE_SECONDS, m_fadeTime = 0, m_fadeFrom = 0, m_fadeTo = 0;
    // Value and target start equal, so a new portrait stands still until Grow changes a target.
    MathSmoothState m_offset{PORTRAIT_SPRING, 0, 0, 0}, m_size{PORTRAIT_SPRING, PORTRAIT_SIZE, PORTRAIT_SIZE, 0};

    // Sets the targets alone; the update handler eases the values towards them. The depth changes
    // at once, so a growing portrait already lies over its neighbours at depth 1.
    void Grow(bool lit) {
        m_offset.target = lit ? PORTRAIT_OFFSET_LIT : 0;
        m_size.target = lit ? PORTRAIT_SIZE_LIT : PORTRAIT_SIZE;
        FrameSetDepth(m_frameId, lit ? 2 : 1);
    }

    // Runs on every update and reads the picker's height afresh, because cells are counted down
    // from the top and shift when the number of rows changes.
    void Place() {
        const FrameId picker = FrameGetParent(m_frameId);
        Coord2f size{};
        FrameGetPlacement(picker, nullptr, &size, nullptr, nullptr);
        const Coord2f cell = CrPickerCell(m_index, size.y);
        FrameSetRect(m_frameId, Coord2f{cell.x - m_offset.value, cell.y - m_offset.value},
                     Coord2f{m_size.value, m_size.value});
    }

    void SetOpacity(float opacity) {
        FrameSetOpacity(m_frameId, opacity);
        FrameSendMsg(m_frameId, GMDOLL_MSG_OPACITY, &opacity, nullptr);
    }

    void Fade(const CrPortraitFade& fade) {
        const float now = FrameGetOpacity(m_frameId);
        m_fadeFrom = fade.from;
        m_fadeTo = fade.to;
        // OnTimer divides by the duration, so zero or a negative value is replaced by the default.
        m_fadeDuration = fade.duration > 0 ? fade.duration : FADE_SECONDS;
        // Start at the point of the new fade that matches the present opacity.
        const float span = m_fadeTo - m_fadeFrom;
        // Turning a fade round halfway causes no jump: at opacity 0.4, a fade from 1 to 0 over 0.5
        // s begins at 0.3 s and needs only the remaining 0.2 s. With equal ends there is no such
        // point and the time starts at 0.
        m_fadeTime = span != 0 ? std::clamp((now - m_fadeFrom) / span, 0.0f, 1.0f) * m_fadeDuration : 0;
        // Drops the tick of a fade still under way, so that one chain of ticks runs at a time.
        FrameKillTimer(m_frameId, TIMER_FADE);
        FrameSetTimer(m_frameId, TIMER_FADE, FADE_STEP);
    }

    void OnTimer(float elapsed) {
        // Capping the time makes the last tick land exactly on m_fadeTo, after which the timer is
        // not set again.
        m_fadeTime = std::min(m_fadeTime + elapsed, m_fadeDuration);
        SetOpacity(m_fadeFrom + m_fadeTime / m_fadeDuration * (m_fadeTo - m_fadeFrom));
        if (m_fadeTime < m_fadeDuration)
            FrameSetTimer(m_frameId, TIMER_FADE, FADE_STEP);
    }
};

// The picker's background: nine-grid art over the whole picker.
uintptr_t BackgroundProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (paint.layerMask & 0x1) {
            static constexpr float kInsets[4] = {13, 10, 11, 13};
            FrameAddContentNineGrid(hdr->frameId, paint.inner, kInsets, UiArtName(ART_PICKER_BACKGROUND),
                                    Coord2f{128, 128}, 7, 0, 0, nullptr);
        }
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The label's frame art, from 5 units left of the label to 8 units below it.
uintptr_t LabelFrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (paint.layerMask & 0x1)
            FrameAddContentArt(hdr->frameId, FrameRect{-5, -8, paint.width, paint.height}, UiArtName(ART_LABEL_FRAME),
                               Coord2f{256, 64}, Coord2f{0, 0}, Coord2f{256, 64}, 7, 0, 0, nullptr);
    }
    return FrameCallBaseProc(hdr, data, result);
}

// One grid of choices for a single appearance field. m_step and m_active decide whether the
// portraits are shown and faded in. m_reload and m_relayout record portrait words that went stale
// while the picker was inactive; Activate settles both.
class CPicker : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Portrait(uint32_t index) const { return Child(CR_PICKER_CHILD_PORTRAIT + static_cast<int32_t>(index)); }

    // Capped at the number of portrait frames that exist; a higher count would make the callers
    // address children that were never created.
    uint32_t Count() const {
        return std::min(static_cast<uint32_t>(ChoicesOf(*m_context, m_field).size()), CR_PICKER_CHOICES);
    }

    void OnCreate(void* data) override {
        // The data points to the parameter's pointer, and the parameter itself is a local of the
        // page's creation loop, so its fields are copied here. The context is kept by pointer and
        // has to outlive the picker.
        const auto& create = **static_cast<CrPickerCreate* const*>(data);
        ASSERTMSG(create.context, "msg.createParam");
        m_context = create.context;
        m_field = create.field;
        m_preset = create.viewPreset;
        const FrameId label = FrameCreate(m_frameId, 0, CR_PICKER_CHILD_LABEL, CtlTextProc, nullptr, u"Label");
        FrameSetTextStyle(label, LABEL_TEXT_STYLE);
        FrameAddClass(label, LabelFrameProc, 0);
        for (const CrPickerDef& def : kCrPickers) {
            if (def.field == m_field)
                CtlTextSetCodedText(label, TextEncodeId(def.label));
        }
        // All portraits are created up front, however many choices there are now. A change of sex
        // or profession then needs no new frames, only showing and hiding.
        for (uint32_t i = 0; i < CR_PICKER_CHOICES; ++i) {
            char16_t name[8] = u"Face";
            // Names count from 1: index 0 gives Face1, index 9 gives Face10 and index 15 gives
            // Face16. The scheme holds up to 19, as the tens digit is fixed.
            name[4] = static_cast<char16_t>(i + 1 < 10 ? u'0' + i + 1 : u'1');
            if (i + 1 >= 10)
                name[5] = static_cast<char16_t>(u'0' + (i + 1) % 10);
            CrPortraitCreate portrait{m_context, m_field, i};
            const FrameId frame = FrameCreate(m_frameId, PORTRAIT_STYLE, CR_PICKER_CHILD_PORTRAIT + static_cast<int32_t>(i),
                                              CrAppearancePortraitProc, &portrait, name);
            FrameSetDepth(frame, 1);
            GmDollView view{m_preset, 1};
            FrameSendMsg(frame, GMDOLL_MSG_VIEW, &view, nullptr);
            FrameSendMsg(frame, GMDOLL_MSG_HIDE_PARTS, Value(HIDE_ALL_BUT_HEAD), nullptr);
            GmDollZoom zoom{0, 0, m_preset};
            FrameSendMsg(frame, GMDOLL_MSG_ZOOM, &zoom, nullptr);
            // Stays hidden until Activate runs on the appearance step and knows how many choices
            // there are.
            FrameShow(frame, 0);
        }
        const FrameId background =
            FrameCreate(m_frameId, 0, CR_PICKER_CHILD_BACKGROUND, BackgroundProc, nullptr, u"Background");
        // Below the label: at one depth the two would share one render call, in which the
        // renderer orders them by their materials, not by the page.
        FrameSetDepth(background, -1);
        FrameSetOpacity(background, BACKGROUND_DIM);
        const FrameId selection = FrameCreate(m_frameId, 0, CR_PICKER_CHILD_SELECTION, UiArtMarkerProc, nullptr,
                                              u"Selection");
        FrameSetOpacity(selection, 0);
        // Above both portrait depths, 1 at rest and 2 when lit, so the marker is not covered by
        // the portrait it surrounds.
        FrameSetDepth(selection, 4);
        for (uint32_t msgId : kMessages)
            FrameRegisterBroadcast(m_frameId, msgId);
        FrameApplyForm(m_frameId, u"CharCreate-AppearancePick");
        // Index 0 is also what CurrentIndex falls back to; MoveSelection later passes the mark to
        // the choice the context really holds.
        FrameSendMsg(Portrait(0), CR_PORTRAIT_MSG_SELECTED, Value(1), nullptr);
        // Relies on the four key codes being consecutive, as does the range test in OnKeyDown.
        for (uint32_t key = CR_PICKER_KEY_DOWN; key <= CR_PICKER_KEY_UP; ++key)
            FrameRegisterHotkey(m_frameId, key, FRAME_HOTKEY_ANY_MODIFIERS);
        m_step = m_context->Step();
    }

    void OnDestroy() override {
        for (uint32_t msgId : kMessages)
            FrameUnregisterBroadcast(m_frameId, msgId);
    }

    void Activate(bool active) {
        // Recorded before the step is checked, because the page activates its first picker on
        // creation, whatever the step. OnState calls Activate again with this flag once the
        // appearance step is reached.
        m_active = active;
        if (m_step != STEP_APPEARANCE)
            return;
        const uint32_t count = Count();
        for (uint32_t i = 0; i < CR_PICKER_CHOICES; ++i) {
            const FrameId portrait = Portrait(i);
            if (i >= count) {
                FrameShow(portrait, 0);
                continue;
            }
            FrameShow(portrait, 1);
            // The from value is nominal: the portrait starts at the point of the fade that matches
            // its present opacity.
            CrPortraitFade fade{active ? 0.0f : 1.0f, active ? 1.0f : 0.0f, FADE_SECONDS};
            FrameSendMsg(portrait, CR_PORTRAIT_MSG_FADE, &fade, nullptr);
            if (active) {
                // Each portrait gets its own random value, so the dolls do not all share one
                // phase.
                const float phase = RandFloatRange(0, 2);
                FrameSendMsg(portrait, GMDOLL_MSG_FREEZE, const_cast<float*>(&phase), nullptr);
            }
        }
        if (!active) {
            FrameFadeOpacity(Child(CR_PICKER_CHILD_BACKGROUND), FrameGetOpacity(Child(CR_PICKER_CHILD_BACKGROUND)),
                             BACKGROUND_DIM, FADE_SECONDS, 0);
            FrameFadeOpacity(Child(CR_PICKER_CHILD_SELECTION), FrameGetOpacity(Child(CR_PICKER_CHILD_SELECTION)), 0,
                             FADE_SECONDS, 0);
            return;
        }
        // Pending work is done on activation, so changes made while the picker was inactive cost
        // nothing until the player turns to it. Each call clears its own flag.
        if (m_relayout)
            RefreshWords();
        if (m_reload)
            Reload();
        FrameFadeOpacity(Child(CR_PICKER_CHILD_BACKGROUND), BACKGROUND_DIM, 1, FADE_SECONDS, 0);
        FrameFadeOpacity(Child(CR_PICKER_CHILD_SELECTION), 0, 1, FADE_SECONDS, 0);
        // The arrow keys are meant for the active picker, so the focus moves along with the
        // activation.
        FrameSetFocus(m_frameId);
    }

    void Reload() {
        m_reload = false;
        // A load already under way must lose its timer, or its tick would advance m_loaded
        // alongside the new run.
        FrameKillTimer(m_frameId, TIMER_LOAD);
        m_loaded = 0;
        Load();
    }

    // One portrait's word per tick.
    void Load() {
        // The list is read again on each tick, so a run that spans a change of look uses the new
        // values. With 5 choices the first word is sent at once and the others on the next four
        // ticks; a fifth tick finds nothing left and sets no timer.
        const std::vector<uint32_t> values = ChoicesOf(*m_context, m_field);
        const uint32_t count = std::min(static_cast<uint32_t>(values.size()), CR_PICKER_CHOICES);
        if (m_loaded >= count)
            return;
        FrameSendMsg(Portrait(m_loaded), GMDOLL_MSG_APPEARANCE,
                     Value(PortraitWord(*m_context, m_field, values[m_loaded])), nullptr);
        ++m_loaded;
        FrameSetTimer(m_frameId, TIMER_LOAD, LOAD_STEP);
    }

    // Unlike Load, this sends all words in one go, because a change of sex or profession can alter
    // every choice and the number of them. Portraits past the new count are hidden; showing the
    // others is left to Activate.
    void RefreshWords() {
        m_relayout = false;
        const std::vector<uint32_t> values = ChoicesOf(*m_context, m_field);
        const uint32_t count = std::min(static_cast<uint32_t>(values.size()), CR_PICKER_CHOICES);
        for (uint32_t i = 0; i < count; ++i)
            FrameSendMsg(Portrait(i), GMDOLL_MSG_APPEARANCE, Value(PortraitWord(*m_context, m_field, values[i])),
                         nullptr);
        MoveSelection();
        for (uint32_t i = count; i < CR_PICKER_CHOICES; ++i)
            FrameShow(Portrait(i), 0);
    }

    // Reads the choice back from the context's word, so it is right whoever changed it. The cell
    // depends on the picker's height, which is why OnLayout calls this too.
    void MoveSelection() {
        const std::vector<uint32_t> values = ChoicesOf(*m_context, m_field);
        const int32_t current = CurrentIndex(*m_context, m_field, values);
        Coord2f size{};
        FrameGetPlacement(m_frameId, nullptr, &size, nullptr, nullptr);
        const Coord2f cell = CrPickerCell(static_cast<uint32_t>(current), size.y);
        FrameSetRect(Child(CR_PICKER_CHILD_SELECTION), Coord2f{cell.x - SELECTION_LEFT, cell.y - SELECTION_UP},
                     Coord2f{SELECTION_SIZE, SELECTION_SIZE});
        // Every portrait is told, not just the old and the new one; a portrait whose flag stays
        // the same ignores the message.
        for (uint32_t i = 0; i < CR_PICKER_CHOICES; ++i)
            FrameSendMsg(Portrait(i), CR_PORTRAIT_MSG_SELECTED, Value(static_cast<int32_t>(i) == current), nullptr);
    }

    void OnKeyDown(void* data) override {
        if (!m_active)
            return;
        const auto& key = *static_cast<const FrameKeyMsg*>(data);
        if (key.key < CR_PICKER_KEY_DOWN || key.key > CR_PICKER_KEY_UP)
            return;
        const std::vector<uint32_t> values = ChoicesOf(*m_context, m_field);
        const auto count = static_cast<int32_t>(std::min(static_cast<uint32_t>(values.size()), CR_PICKER_CHOICES));
        if (!count)
            return;
        // The list may hold more choices than the grid shows, and CrPickerKeyMove needs an index
        // below count: with a count of 16, a current choice of 18 is treated as 15.
        const int32_t current = std::min(CurrentIndex(*m_context, m_field, values), count - 1);
        // SetField is given the choice index, not the stored value. The marker is not moved here
        // but in OnAppearance, when CR_MSG_APPEARANCE names this field.
        m_context->SetField(m_field, static_cast<uint32_t>(CrPickerKeyMove(key.key, current, count)));
    }

    void OnLayout(void*) override {
        Coord2f size{};
        FrameGetPlacement(m_frameId, nullptr, &size, nullptr, nullptr);
        FrameSetRect(Child(CR_PICKER_CHILD_BACKGROUND), Coord2f{0, 0}, size);
        FrameSetRect(Child(CR_PICKER_CHILD_LABEL), Coord2f{LABEL_LEFT, size.y - LABEL_TOP}, Coord2f{LABEL_WIDTH, LABEL_HEIGHT});
        MoveSelection();
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = CrPickerSize(Count());
    }

    void OnTimer(void* data) override {
        if (static_cast<const FrameTimerMsg*>(data)->timerId == TIMER_LOAD)
            Load();
    }

    // A change to the picker's own field leaves the portraits valid, as each one replaces that
    // field with its own choice; other fields show in all of them.
    void OnAppearance(uint32_t field) {
        if (field == m_field) {
            MoveSelection();
            return;
        }
        // Height makes no difference because PortraitWord overrides it with the largest. A change
        // of profession arrives as CR_MSG_PROFESSION and is handled by OnLookChanged.
        if (field == CHAR_APPEARANCE_HEIGHT || field == CHAR_APPEARANCE_PROFESSION)
            return;
        m_reload = true;
        if (m_active)
            Reload();
    }

    // A new sex or profession can change the number of choices and so the rows. The layout is
    // invalidated even while the picker is inactive, since its background remains visible; the
    // words can wait for activation.
    void OnLookChanged() {
        m_relayout = true;
        FrameInvalidateLayout(m_frameId);
        if (m_active)
            RefreshWords();
    }

    void OnState() {
        m_step = m_context->Step();
        if (m_step != STEP_APPEARANCE)
            return;
        // Activate returned early while another step was showing, so it is repeated with the
        // remembered flag to show the portraits and start their fades.
        Activate(m_active);
        MoveSelection();
        FrameInvalidateLayout(m_frameId);
    }

    // OnCreate registers this list and OnDestroy unregisters it. A message added here also needs a
    // case in CrAppearancePickProc.
    static constexpr uint32_t kMessages[] = {CR_MSG_APPEARANCE, CR_MSG_SEX, CR_MSG_PROFESSION, CR_MSG_STATE};
    bool m_reload = false;
    uint32_t m_field = 0;
    CrContext* m_context = nullptr;
    bool m_active = false, m_relayout = false;
    uint32_t m_step = 6, m_loaded = 0, m_preset = 0;
};

// Holds the four pickers and sees to it that the one under the pointer is the active one. The page
// keeps no record of which that is; each picker holds its own flag.
class CAppearancePage : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        m_context = *static_cast<CrContext* const*>(data);
        ASSERTMSG(m_context, "msg.createParam");
        for (uint32_t i = 0; i < CR_PICKERS; ++i) {
            CrPickerCreate create{m_context, kCrPickers[i].field, kCrPickers[i].viewPreset};
            FrameCreate(m_frameId, PICKER_STYLE, static_cast<int32_t>(i), CrAppearancePickProc, &create,
                        kCrPickers[i].name);
        }
        FrameApplyForm(m_frameId, u"CharCreate-AppearanceGroup");
        FrameRegisterBroadcast(m_frameId, CR_MSG_SEX);
        FrameRegisterBroadcast(m_frameId, CR_MSG_PROFESSION);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_HOVER_CHANGED);
        FrameInvalidateLayout(m_frameId);
        // One picker has to be active before the pointer reaches any of them, or the arrow keys
        // would do nothing.
        FrameSendMsg(FrameGetChild(m_frameId, 0), CR_PICKER_MSG_ACTIVE, Value(1), nullptr);
    }

    void OnDestroy() override {
        FrameUnregisterBroadcast(m_frameId, CR_MSG_SEX);
        FrameUnregisterBroadcast(m_frameId, CR_MSG_PROFESSION);
        FrameUnregisterBroadcast(m_frameId, FRAME_MSG_HOVER_CHANGED);
    }

    // Hair style low on the left with hair colour above it, face low on the right with skin
    // colour above it.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        for (uint32_t column = 0; column < 2; ++column) {
            float bottom = PAGE_BOTTOM;
            for (uint32_t row = 0; row < 2; ++row) {
                const FrameId picker = FrameGetChild(m_frameId, static_cast<int32_t>(column * 2 + row));
                // Sizes are measured on each pass because a picker's height follows its number of
                // choices. A hair style picker with 5 choices is 308 by 173 and sits at (20, 36);
                // the hair colour picker above it then starts at y 36 + 173 + 40 = 249.
                Coord2f size{};
                FrameMeasure(&size, picker, Coord2f{layout.width, layout.height});
                const float x = column == 0 ? PAGE_EDGE : layout.width - PAGE_EDGE - size.x;
                FrameSetRect(picker, Coord2f{x, bottom}, size);
                bottom += size.y + PAGE_GAP;
            }
        }
    }

    // The hovered frame is usually a portrait or another child, hence the ancestor test. When the
    // pointer is over nothing, or outside the pickers, no message is sent and the last active
    // picker stays active.
    void OnHoverChanged(const FrameHoverChangedMsg& hover) {
        for (int32_t i = 0; i < static_cast<int32_t>(CR_PICKERS); ++i) {
            const FrameId picker = FrameGetChild(m_frameId, i);
            if (!hover.hovered || !(picker == hover.hovered || FrameIsAncestor(picker, hover.hovered)))
                continue;
            for (int32_t j = 0; j < static_cast<int32_t>(CR_PICKERS); ++j)
                FrameSendMsg(FrameGetChild(m_frameId, j), CR_PICKER_MSG_ACTIVE, Value(i == j), nullptr);
            return;
        }
    }

    CrContext* m_context = nullptr;
};

}  // namespace

void CrPickerChoices(uint32_t field, uint32_t lookSet, uint32_t sex, uint32_t profession, std::vector<uint32_t>* out) {
    out->clear();
    // Out is emptied before this test, so values out of range and profession 0 give an empty list
    // rather than the caller's old contents.
    if (lookSet >= CR_LOOK_SETS || sex > 1 || profession >= CR_PROFESSIONS || !profession)
        return;
    uint32_t count = 0;
    switch (field) {
    // Only the count is taken from the type list; the stored values are worked out below. A sex of
    // 1 selects the female kind and 0 the male one.
    case CHAR_APPEARANCE_FACE: CpsGetTypeList(FACE_KIND_FEMALE + (sex ? 0 : 1), lookSet, profession, &count); break;
    case CHAR_APPEARANCE_HAIR_STYLE: CpsGetTypeList(HAIR_KIND_FEMALE + (sex ? 0 : 1), lookSet, profession, &count); break;
    case CHAR_APPEARANCE_HAIR_COLOR: ConstColorHairGet(lookSet, sex, profession, &count); break;
    case CHAR_APPEARANCE_SKIN_COLOR: ConstColorSkinGet(lookSet, sex, profession, &count); break;
    default: return;
    }
    // Counts of all three look sets are gathered because a face value is offset by the sets before
    // its own.
    uint32_t faceCounts[CR_LOOK_SETS] = {};
    for (uint32_t set = 0; set < CR_LOOK_SETS; ++set)
        faceCounts[set] = ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, set, profession, sex);
    for (uint32_t i = 0; i < count; ++i)
        out->push_back(field == CHAR_APPEARANCE_FACE ? CrFaceValue(i, lookSet, faceCounts)
                                                     : CrPickerValue(field, i, lookSet, profession, sex));
}

uint32_t CrPickerValue(uint32_t field, uint32_t index, uint32_t lookSet, uint32_t profession, uint32_t sex) {
    // In look set 0 the index is itself the stored value; the other sets go through the join
    // functions.
    if (!lookSet)
        return index;
    ASSERTMSG(lookSet < CR_LOOK_SETS, "chapter < 3");
    switch (field) {
    case CHAR_APPEARANCE_HAIR_STYLE: return ConstCharJoinAppearance2(index, lookSet, profession, sex);
    case CHAR_APPEARANCE_HAIR_COLOR: return ConstCharJoinAppearance1(index, lookSet, profession);
    case CHAR_APPEARANCE_SKIN_COLOR: return ConstCharJoinAppearance7(index, lookSet, profession);
    default: return index;
    }
}

// Inverts CrPickerValue by trying the indices in order, so if two of them map to one value the
// lower wins. In look set 0 the result is the value itself on either path. A value without a match
// also comes back as it is, so callers cannot take the result as below the count.
uint32_t CrPickerIndex(uint32_t field, uint32_t value, uint32_t lookSet, uint32_t profession, uint32_t sex) {
    if (field != CHAR_APPEARANCE_HAIR_STYLE && !lookSet)
        return value;
    const uint32_t count = ConstCharGetAppearanceCount(field, lookSet, profession, sex);
    for (uint32_t i = 0; i < count; ++i) {
        if (CrPickerValue(field, i, lookSet, profession, sex) == value)
            return i;
    }
    return value;
}

uintptr_t CrAppearanceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case CR_MSG_SEX:
    case CR_MSG_PROFESSION: FrameInvalidateLayout(hdr->frameId); return 0;
    case FRAME_MSG_HOVER_CHANGED:
        // The hover broadcast can arrive while the page's instance does not exist, so the instance
        // slot is checked before use.
        if (hdr->param && *hdr->param && data)
            UiCtlInstanceGet<CAppearancePage>(hdr)->OnHoverChanged(*static_cast<const FrameHoverChangedMsg*>(data));
        return FrameCallBaseProc(hdr, data, result);
    default: break;
    }
    return UiCtlInstanceProc<CAppearancePage>(hdr, data, result);
}

// Unpacks the picker's own messages and broadcasts into method calls and answers them without the
// base procedure; everything else goes to the shared control procedure.
uintptr_t CrAppearancePickProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case CR_PICKER_MSG_ACTIVE:
        UiCtlInstanceGet<CPicker>(hdr)->Activate(reinterpret_cast<uintptr_t>(data) != 0);
        return 0;
    case CR_MSG_APPEARANCE:
        UiCtlInstanceGet<CPicker>(hdr)->OnAppearance(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
        return 0;
    case CR_MSG_SEX:
    case CR_MSG_PROFESSION: UiCtlInstanceGet<CPicker>(hdr)->OnLookChanged(); return 0;
    case CR_MSG_STATE: UiCtlInstanceGet<CPicker>(hdr)->OnState(); return 0;
    default: break;
    }
    return UiCtlInstanceProc<CPicker>(hdr, data, result);
}

// Extends the doll control: GmDollProc is the base class procedure, and the CPortrait in this
// class's instance slot adds selection, growth and fading. Cases that end in break are passed on
// to the doll as well, while the two portrait messages stop here.
uintptr_t CrAppearancePortraitProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        auto& create = *static_cast<FrameClassCreateMsg*>(data);
        *create.baseProc = GmDollProc;
        *create.baseCreateParam = nullptr;
        *create.styles |= FRAME_STYLE_NORMALIZED;
        return 0;
    }
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_SHUTDOWN: return 0;
    case FRAME_MSG_CREATE: {
        // The doll has to exist before the appearance message below is sent to this same frame.
        const uintptr_t answer = FrameCallBaseProc(hdr, data, result);  // the doll first
        const auto& create = **static_cast<CrPortraitCreate* const*>(data);
        ASSERTMSG(create.context, "msg.createParam");
        auto* p = new CPortrait;
        *hdr->param = p;
        p->m_frameId = self;
        p->m_context = create.context;
        p->m_field = create.field;
        p->m_index = create.index;
        FrameRegisterBroadcast(self, FRAME_MSG_UPDATE);
        FrameSetGamepadFlags(self, GAMEPAD_PORTRAIT_FLAGS, 0);
        const std::vector<uint32_t> values = ChoicesOf(*p->m_context, p->m_field);
        // A portrait past the end of the list gets no word now; Load or RefreshWords sends one if
        // the list grows to include it.
        if (p->m_index < values.size())
            FrameSendMsg(self, GMDOLL_MSG_APPEARANCE, Value(PortraitWord(*p->m_context, p->m_field, values[p->m_index])),
                         nullptr);
        return answer;
    }
    case FRAME_MSG_DESTROY:
        FrameUnregisterBroadcast(self, FRAME_MSG_UPDATE);
        // The portrait's state goes before the doll's, and the slot is cleared so that any message
        // during the rest of the teardown takes the plain base path below.
        delete static_cast<CPortrait*>(*hdr->param);
        *hdr->param = nullptr;
        return FrameCallBaseProc(hdr, data, result);
    default: break;
    }
    auto* p = hdr->param ? static_cast<CPortrait*>(*hdr->param) : nullptr;
    if (!p)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
    case FRAME_MSG_MOUSE_DOWN:
        // The choices may have changed under a portrait still on screen.
        if (p->m_index < ChoicesOf(*p->m_context, p->m_field).size())
            p->m_context->SetField(p->m_field, p->m_index);
        UiPlaySound(UiArtName(SOUND_PICK), false);
        break;
    case FRAME_MSG_MOUSE_HOVER:
        p->m_hovered = reinterpret_cast<uintptr_t>(data) != 0;
        // A selected portrait stays lit when the pointer leaves it.
        if (!p->m_selected)
            p->Grow(p->m_hovered);
        break;
    case CR_PORTRAIT_MSG_SELECTED: {
        const bool selected = reinterpret_cast<uintptr_t>(data) != 0;
        // MoveSelection sends this flag to all portraits each time, so only a real change may
        // alter size and depth; otherwise a hovered portrait would shrink whenever the marker is
        // placed again.
        if (selected != p->m_selected) {
            p->m_selected = selected;
            p->Grow(selected);
        }
        return 0;
    }
    case CR_PORTRAIT_MSG_FADE: p->Fade(*static_cast<const CrPortraitFade*>(data)); return 0;
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameTimerMsg*>(data)->timerId == TIMER_FADE)
            p->OnTimer(static_cast<const FrameTimerMsg*>(data)->elapsed);
        break;
    case FRAME_MSG_UPDATE: {
        const float dt = static_cast<const FrameUpdateMsg*>(data)->smoothed;
        // A step of zero leaves the springs alone, but Place still runs so that the portrait
        // follows its picker's layout.
        if (dt > 0) {
            MathSmoothDamp(&p->m_offset, dt);
            MathSmoothDamp(&p->m_size, dt);
        }
        p->Place();
        break;
    }
    case FRAME_MSG_PAINT: {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (paint.layerMask & 0x1) {
            // The frame art reaches 2.5 units past the doll on every side, and it grows with the
            // portrait because it is drawn from the current paint size.
            const FrameRect r{-2.5f, -2.5f, paint.width + 2.5f, paint.height + 2.5f};
            FrameAddContentArt(self, r, UiArtName(ART_PORTRAIT_FRAME), Coord2f{64, 64}, Coord2f{0, 0}, Coord2f{64, 64},
                               7, 0, 0, nullptr);
        }
        break;
    }
    default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
