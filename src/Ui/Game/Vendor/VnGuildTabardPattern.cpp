#include <algorithm>
#include <iterator>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Random.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Vendor/VnGuildTabard.h"
#include "Ui/Game/Vendor/VnItem.h"

namespace {

constexpr uint32_t TEXT_PATTERN = 1028, TEXT_STYLES = 0x4000;
constexpr float ARROW_SIDE = 21, GAP = 4;

class CVnGuildTabardPattern : public CUiCtlInstance {
public:
    uint32_t m_pattern = 0, m_variant = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        if (const auto* current = *static_cast<const uint32_t* const*>(data)) {
            VnTabard tabard{};
            std::copy_n(current, VN_TABARD_WORDS, tabard.word);
            Read(&tabard);
        }
        FrameCreate(m_frameId, TEXT_STYLES, VN_TABARD_PATTERN_CHILD_TEXT, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_PATTERN)), u"TxtPattern");
        const struct {
            int32_t code;
            uint32_t arrow;
            const char16_t* name;
        } arrows[] = {{VN_TABARD_PATTERN_CHILD_LEFT_LARGE, VN_ARROW_LEFT_LARGE, u"BtnLeftLarge"},
                      {VN_TABARD_PATTERN_CHILD_LEFT, VN_ARROW_LEFT, u"BtnLeft"},
                      {VN_TABARD_PATTERN_CHILD_RIGHT, VN_ARROW_RIGHT, u"BtnRight"},
                      {VN_TABARD_PATTERN_CHILD_RIGHT_LARGE, VN_ARROW_RIGHT_LARGE, u"BtnRightLarge"}};
        for (const auto& a : arrows)
            FrameSetUserData(FrameCreate(m_frameId, 0, a.code, VnArrowImageBtnProc, nullptr, a.name), a.arrow);
        FrameApplyForm(m_frameId, u"VnGuldTabardPattern");
    }

    void StepPattern(bool forward) {
        const uint32_t count = ConstGuildGetTabardPatternCount();
        m_pattern = forward ? (m_pattern + 1) % count : (m_pattern + count - 1) % count;
    }
    // A variant step past either end moves on to the neighbouring pattern.
    void StepVariant(bool forward) {
        const uint32_t count = ConstGuildGetPatternVariantCount();
        if (forward) {
            if (++m_variant == count) {
                m_variant = 0;
                StepPattern(true);
            }
        } else if (m_variant-- == 0) {
            m_variant = count - 1;
            StepPattern(false);
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId != CTL_BTN_NOTIFY_CLICKED)
            return;
        switch (n.childCode) {
            case VN_TABARD_PATTERN_CHILD_LEFT_LARGE: StepPattern(false); break;
            case VN_TABARD_PATTERN_CHILD_RIGHT_LARGE: StepPattern(true); break;
            case VN_TABARD_PATTERN_CHILD_LEFT: StepVariant(false); break;
            case VN_TABARD_PATTERN_CHILD_RIGHT: StepVariant(true); break;
            default: return;
        }
        FrameNotifyParent(m_frameId, VN_TABARD_PICKER_NOTIFY_CHANGED, nullptr, nullptr);
    }

    void Randomize() {
        m_pattern = RandNext() % ConstGuildGetTabardPatternCount();
        m_variant = RandNext() % ConstGuildGetPatternVariantCount();
    }

    void Write(VnTabard* tabard) const {
        ASSERTMSG(tabard, "tabard");
        tabard->word[VN_TABARD_WORD_PATTERN] = m_pattern;
        tabard->word[VN_TABARD_WORD_VARIANT] = m_variant;
        const uint32_t guild = GuildCliGetPlayerGuild();
        const uint32_t* current = guild ? GuildCliGetEmblem(guild) : nullptr;
        tabard->word[VN_TABARD_WORD_FLAGS] = current ? current[VN_TABARD_WORD_FLAGS] : 0;
    }

    void Read(const VnTabard* tabard) {
        ASSERTMSG(tabard, "tabard");
        // Server words beyond the tables are held to their last entries.
        m_pattern = std::min(tabard->word[VN_TABARD_WORD_PATTERN], ConstGuildGetTabardPatternCount() - 1);
        m_variant = std::min(tabard->word[VN_TABARD_WORD_VARIANT], ConstGuildGetPatternVariantCount() - 1);
    }

    // The title centred above one row: the two large arrows outside the two small ones.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float line = FrameGetFontHeight(m_frameId);
        FrameSetRect(Child(VN_TABARD_PATTERN_CHILD_TEXT), Coord2f{0, layout.height - line}, Coord2f{layout.width, line});
        const float y = std::max(0.0f, layout.height - line - GAP - ARROW_SIDE);
        const float positions[] = {0, ARROW_SIDE + GAP, layout.width - 2 * ARROW_SIDE - GAP, layout.width - ARROW_SIDE};
        const int32_t order[] = {VN_TABARD_PATTERN_CHILD_LEFT_LARGE, VN_TABARD_PATTERN_CHILD_LEFT,
                                 VN_TABARD_PATTERN_CHILD_RIGHT, VN_TABARD_PATTERN_CHILD_RIGHT_LARGE};
        for (size_t i = 0; i < std::size(order); ++i)
            FrameSetRect(Child(order[i]), Coord2f{positions[i], y}, Coord2f{ARROW_SIDE, ARROW_SIDE});
    }
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        *m.size = Coord2f{4 * ARROW_SIDE + 3 * GAP, FrameGetFontHeight(m_frameId) + GAP + ARROW_SIDE};
    }
};

}  // namespace

uintptr_t VnGuildTabardPatternProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case VN_TABARD_PICKER_MSG_RANDOMIZE: UiCtlInstanceGet<CVnGuildTabardPattern>(hdr)->Randomize(); return 0;
        case VN_TABARD_PICKER_MSG_WRITE:
            UiCtlInstanceGet<CVnGuildTabardPattern>(hdr)->Write(static_cast<VnTabard*>(data));
            return 0;
        case VN_TABARD_PICKER_MSG_READ:
            UiCtlInstanceGet<CVnGuildTabardPattern>(hdr)->Read(static_cast<const VnTabard*>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnGuildTabardPattern>(hdr, data, result);
}
