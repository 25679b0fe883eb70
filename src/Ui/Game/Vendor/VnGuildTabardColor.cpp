/*
 * Lets the player choose a colour and a brightness for each of three tabard parts. m_colors holds
 * the choices, and m_currColor names the part that the slider and the palette edit; a part button
 * just moves that focus. An edit goes into m_colors and the parent is notified, which can then
 * fetch the result with the write message. Randomize and Read change the colours without a
 * notification, so their sender has to ask for the words when it needs them.
 */
#include <algorithm>
#include <iterator>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Random.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlColorPick.h"
#include "Ui/Game/Vendor/VnGuildTabard.h"

namespace {

constexpr uint32_t TEXT_EMBLEM = 1029, TEXT_BACKGROUND = 1030, TEXT_PATTERN = 1031;
constexpr uint32_t CHECKED_BUTTON_STYLES = 0x180000, BUTTON_STYLES = 0x80000;
// Packed colours are held to 0 to 255 (16 * 16 - 1), so a record value of 300 is read as 255. Both
// counts must stay powers of two for the masks in Randomize.
constexpr uint32_t COLORS = 16, BRIGHTNESSES = 16, START_BRIGHTNESS = 8;
constexpr uint32_t PALETTE_ROWS = 2;
constexpr float BUTTON_HEIGHT = 24, SLIDER_HEIGHT = 16, GAP = 4;

// The coloured parts in the order of the part buttons' codes, and the record word of each.
constexpr uint32_t PART_WORD[3] = {VN_TABARD_WORD_BACKGROUND, VN_TABARD_WORD_EMBLEM_COLOR,
                                   VN_TABARD_WORD_PATTERN_COLOR};

// A packed guild colour from a server record, held to the palette.
ConstGuildColor Unpack(uint32_t packed) {
    return ConstColorUnpackGuild(std::min<uint32_t>(packed, COLORS * BRIGHTNESSES - 1));
}

class CVnGuildTabardColor : public CUiCtlInstance {
public:
    // Indexed by the child code of the part buttons, which is not the word order of the record:
    // index 1, the emblem, goes to word 2 and index 2, the pattern, to word 1. PART_WORD
    // translates.
    ConstGuildColor m_colors[3]{};
    // Starts at the part whose button OnCreate checks; the two must agree.
    uint32_t m_currColor = VN_TABARD_COLOR_CHILD_EMBLEM;
    uint32_t m_palette[COLORS]{};

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        const struct {
            int32_t code;
            uint32_t styles, text;
            const char16_t* name;
        } buttons[] = {{VN_TABARD_COLOR_CHILD_EMBLEM, CHECKED_BUTTON_STYLES, TEXT_EMBLEM, u"BtnEmblem"},
                       {VN_TABARD_COLOR_CHILD_BACKGROUND, BUTTON_STYLES, TEXT_BACKGROUND, u"BtnBackground"},
                       {VN_TABARD_COLOR_CHILD_PATTERN, BUTTON_STYLES, TEXT_PATTERN, u"BtnPattern"}};
        for (const auto& b : buttons) {
            const FrameId button = FrameCreate(m_frameId, b.styles, b.code, UiCtlBtnProc,
                                               const_cast<char16_t*>(TextEncodeId(b.text)), b.name);
            if (b.code == VN_TABARD_COLOR_CHILD_EMBLEM)
                FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED, FrameWord(1), nullptr);
        }
        // Each part first gets colour 0 at brightness 8, which stands when the page passes no
        // current record.
        for (ConstGuildColor& color : m_colors)
            color = ConstGuildColor{0, START_BRIGHTNESS};
        if (const auto* current = *static_cast<const uint32_t* const*>(data))
            for (uint32_t part = 0; part < std::size(m_colors); ++part)
                m_colors[part] = Unpack(current[PART_WORD[part]]);
        // The palette's create parameter points at m_palette, so the colours are filled in before
        // the control is made.
        FillPalette();
        const GmCtlColorPickParam pick{m_palette, 1, 0, COLORS, PALETTE_ROWS, m_colors[m_currColor].colorId};
        FrameCreate(m_frameId, 0, VN_TABARD_COLOR_CHILD_PALETTE, GmCtlColorPickProc,
                    const_cast<GmCtlColorPickParam*>(&pick), u"ColorPick");
        const FrameId slider =
            FrameCreate(m_frameId, 0, VN_TABARD_COLOR_CHILD_BRIGHTNESS, UiCtlSliderProc, nullptr, u"Brightness");
        // The range 0 to 15 is set before ShowCurrent sends a value into it.
        const CtlSliderRange range{0, static_cast<int32_t>(BRIGHTNESSES - 1)};
        FrameSendMsg(slider, CTL_SLIDER_MSG_SET_RANGE, const_cast<CtlSliderRange*>(&range), nullptr);
        ShowCurrent();
        FrameApplyForm(m_frameId, u"VnGuildTabardColor");
    }

    void FillPalette() {
        // Each entry sits at the index of its colour id, which lets a picked index serve as the
        // id.
        for (uint32_t id = 0; id < COLORS; ++id)
            m_palette[id] = ConstColorPackGuild(ConstGuildColor{id, m_colors[m_currColor].brightness});
    }
    void RefreshPalette() {
        FillPalette();
        const GmCtlColorSet set{m_palette, m_colors[m_currColor].colorId};
        FrameSendMsg(Child(VN_TABARD_COLOR_CHILD_PALETTE), GM_CTL_COLOR_MSG_SET_COLORS, const_cast<GmCtlColorSet*>(&set),
                     nullptr);
    }
    // The slider and the palette follow the part being edited.
    void ShowCurrent() {
        FrameSendMsg(Child(VN_TABARD_COLOR_CHILD_BRIGHTNESS), CTL_SLIDER_MSG_SET_VALUE,
                     FrameWord(m_colors[m_currColor].brightness), nullptr);
        RefreshPalette();
    }
    void Changed() { FrameNotifyParent(m_frameId, VN_TABARD_PICKER_NOTIFY_CHANGED, nullptr, nullptr); }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case VN_TABARD_COLOR_CHILD_BACKGROUND:
            case VN_TABARD_COLOR_CHILD_EMBLEM:
            case VN_TABARD_COLOR_CHILD_PATTERN:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED || n.notifyId == CTL_BTN_NOTIFY_CHECKED) {
                    // Works because the button codes 0 to 2 are also the indexes of m_colors.
                    // Choosing a part alters no colour, so the page is not notified.
                    m_currColor = static_cast<uint32_t>(n.childCode);
                    ASSERTMSG(m_currColor < std::size(m_colors), "m_currColor < arrsize(m_colors)");
                    ShowCurrent();
                }
                return;
            case VN_TABARD_COLOR_CHILD_BRIGHTNESS:
                if (n.notifyId == CTL_SLIDER_NOTIFY_CHANGED || n.notifyId == CTL_SLIDER_NOTIFY_RELEASED) {
                    // The value is asked from the slider, not taken from the notification, and
                    // then held to 15 so that it stays a valid brightness.
                    const uint32_t value = static_cast<uint32_t>(
                        CtlSendMsgGet(Child(VN_TABARD_COLOR_CHILD_BRIGHTNESS), CTL_SLIDER_MSG_GET_VALUE));
                    m_colors[m_currColor].brightness = std::min(value, BRIGHTNESSES - 1);
                    RefreshPalette();
                    Changed();
                }
                return;
            case VN_TABARD_COLOR_CHILD_PALETTE:
                if (n.notifyId == GM_CTL_COLOR_NOTIFY_PICKED) {
                    // The number is carried in the pointer itself, not behind it; 16 or more is
                    // ignored.
                    const uint32_t picked = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data));
                    if (picked < COLORS) {
                        m_colors[m_currColor].colorId = picked;
                        Changed();
                    }
                }
                return;
            default: return;
        }
    }

    // The slider keeps its place; the palette shows the new brightness.
    void Randomize() {
        for (ConstGuildColor& color : m_colors) {
            // Keeping the low four bits gives 0 to 15 for the brightness and the colour alike.
            color.brightness = RandNext() & (BRIGHTNESSES - 1);
            color.colorId = RandNext() & (COLORS - 1);
        }
        RefreshPalette();
    }
    void Write(VnTabard* tabard) const {
        ASSERTMSG(tabard, "tabard");
        // Fills three words of the record and leaves the other four as they were, so several
        // pickers can write into one design.
        for (uint32_t part = 0; part < std::size(m_colors); ++part)
            tabard->word[PART_WORD[part]] = ConstColorPackGuild(m_colors[part]);
    }
    void Read(const VnTabard* tabard) {
        ASSERTMSG(tabard, "tabard");
        // Unpack holds values beyond the palette to its last colour. ShowCurrent then moves the
        // slider too, which Randomize does not do.
        for (uint32_t part = 0; part < std::size(m_colors); ++part)
            m_colors[part] = Unpack(tabard->word[PART_WORD[part]]);
        ShowCurrent();
    }

    // The three part buttons side by side, the slider below them, the palette under it.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        // The y axis grows upwards. At 260 by 110 each button is (260 - 8) / 3 = 84 wide, at x 0,
        // 88 and 176 and y 86; the slider starts at y 66 and the palette fills 0 to 62.
        const float third = (layout.width - 2 * GAP) / 3;
        const int32_t order[] = {VN_TABARD_COLOR_CHILD_BACKGROUND, VN_TABARD_COLOR_CHILD_EMBLEM,
                                 VN_TABARD_COLOR_CHILD_PATTERN};
        float y = layout.height - BUTTON_HEIGHT;
        for (size_t i = 0; i < std::size(order); ++i)
            FrameSetRect(Child(order[i]), Coord2f{i * (third + GAP), y}, Coord2f{third, BUTTON_HEIGHT});
        y -= GAP + SLIDER_HEIGHT;
        FrameSetRect(Child(VN_TABARD_COLOR_CHILD_BRIGHTNESS), Coord2f{0, y}, Coord2f{layout.width, SLIDER_HEIGHT});
        FrameSetRect(Child(VN_TABARD_COLOR_CHILD_PALETTE), Coord2f{0, 0}, Coord2f{layout.width, std::max(0.0f, y - GAP)});
    }
};

}  // namespace

uintptr_t VnGuildTabardColorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case VN_TABARD_PICKER_MSG_RANDOMIZE: UiCtlInstanceGet<CVnGuildTabardColor>(hdr)->Randomize(); return 0;
        case VN_TABARD_PICKER_MSG_WRITE:
            // The data must point to a record: null trips the assertion in Write, and the same
            // holds for Read.
            UiCtlInstanceGet<CVnGuildTabardColor>(hdr)->Write(static_cast<VnTabard*>(data));
            return 0;
        case VN_TABARD_PICKER_MSG_READ:
            UiCtlInstanceGet<CVnGuildTabardColor>(hdr)->Read(static_cast<const VnTabard*>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnGuildTabardColor>(hdr, data, result);
}
