// The hint popup: see GmHint.h.
#include "Ui/Game/Help/GmHint.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSkill.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrBuild.h"
#include "Net/Cli/GcPlatform.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/GmApi.h"
#include "Ui/UiArt.h"

#include <algorithm>

namespace {

constexpr uint32_t HINT_CLASS_FLAGS = 0x20, TEXT_STYLE = 7;
constexpr uint32_t TEXT_STYLES = 0x300, PICTURE_STYLES = 0x8000;
// FADE_SECONDS is the length of both fades and is also added to the timer in Start.
constexpr float PICTURE_SIZE = 96, SKILL_SIZE = 64, PICTURE_GAP = 4, FADE_SECONDS = 1;
constexpr uint32_t FADE_OUT_FLAGS = 1;
// Lies outside the skill kinds 6 to 13; OnCreate replaces it with the kind from the record.
constexpr uint32_t DEFAULT_KIND = 18;

// Null and empty text both count as absent, so a record can use either to leave a variant out.
bool Present(const char16_t* text) {
    return text && text[0];
}

// Runs one hint from creation to its end. OnCreate builds the children at zero opacity. A hint
// with a fixed time then waits for GM_HINT_MSG_START; one without waits for its label to decode,
// takes the reading time and asks the parent with GM_HINT_NOTIFY_READY. Start fades the hint in
// and sets the timer; OnTimer fades it out and sends GM_HINT_NOTIFY_DONE.
class CHint : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        const auto* create = *static_cast<const GmHintCreate* const*>(data);
        ASSERTMSG(create, "msg.createParam");
        FrameAddClass(m_frameId, UiCtlHintProc, HINT_CLASS_FLAGS);
        m_kind = create->kind;
        // 4500 ms becomes 4.5 seconds. Zero stays zero and marks the time as not yet known, which
        // OnChildNotify and GmHintProc both test.
        m_displayTime = static_cast<float>(create->displayMs) / 1000.0f;
        FrameSetTextStyle(m_frameId, TEXT_STYLE);

        const char16_t* text = create->text;
        uint32_t picture = create->picture;
        // Text and picture are replaced independently, and the gamepad check runs second so that
        // it wins. On a handheld with the gamepad active, a record with handheldText and
        // gamepadPicture but no gamepadText shows those two together.
        if (GcPlatformIsHandheld()) {
            if (Present(create->handheldText))
                text = create->handheldText;
            if (create->handheldPicture)
                picture = create->handheldPicture;
        }
        if (FrameIsGamepadActive()) {
            if (Present(create->gamepadText))
                text = create->gamepadText;
            if (create->gamepadPicture)
                picture = create->gamepadPicture;
        }

        // Kind 8 shows slot 8 - 6 = 2. These kinds ignore the record's picture, even when the slot
        // turns out to be empty.
        if (m_kind >= GM_HINT_KIND_SKILL_FIRST && m_kind <= GM_HINT_KIND_SKILL_LAST) {
            uint32_t skill = 0, copy = 0;
            const uint32_t agent = CharCliAgentGetControlled();
            // Without a controlled agent or a skill in the slot no image child is made, and the
            // hint is laid out as text alone.
            if (agent && ChCliSkillGetHotKey(agent, m_kind - GM_HINT_KIND_SKILL_FIRST, &skill, &copy) && skill) {
                const FrameId image =
                    FrameCreate(m_frameId, 0, GM_HINT_CHILD_SKILL, GmCtlSkImageProc, nullptr, nullptr);
                FrameSetMouseFlags(image, 0, ~0u);
                FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, reinterpret_cast<void*>(uintptr_t{skill}), nullptr);
            }
        } else if (picture) {
            CreatePicture(picture);
        }
        if (Present(text)) {
            const FrameId label =
                FrameCreate(m_frameId, TEXT_STYLES, GM_HINT_CHILD_TEXT, CtlTextMlProc, nullptr, nullptr);
            FrameSetMouseFlags(label, 0, ~0u);
            CtlTextMlSetCodedText(label, text);
        }
        FrameSetOpacity(m_frameId, 0);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // A non-zero time was either fixed by the record or worked out by an earlier decode, so
        // further decodes must not replace it or ask the parent again.
        if (n.childCode != GM_HINT_CHILD_TEXT || n.notifyId != CTL_TEXTML_NOTIFY_DECODED || m_displayTime != 0)
            return;
        TArray<char16_t> text;
        CtlTextMlGetDecodedText(n.frameId, &text);
        // The time is taken from the decoded text, since the coded form says nothing about the
        // length on screen. An empty array is passed as u"" and not by its pointer.
        m_displayTime = GmGetTextReadTime(text.Count() ? text.Ptr() : u"");
        // Stays false when the parent gives no answer; the hint then remains hidden until
        // GM_HINT_MSG_START.
        bool start = false;
        FrameNotifyParent(m_frameId, GM_HINT_NOTIFY_READY, nullptr, &start);
        if (start)
            Start();
    }

    void OnTimer(void* data) override {
        if (static_cast<const FrameTimerMsg*>(data)->timerId != GM_HINT_TIMER)
            return;
        // Killed before the fade, so that one Start leads to one fade out and one
        // GM_HINT_NOTIFY_DONE.
        FrameKillTimer(m_frameId, GM_HINT_TIMER);
        FrameFadeOpacity(m_frameId, 1, 0, FADE_SECONDS, FADE_OUT_FLAGS);
        FrameNotifyParent(m_frameId, GM_HINT_NOTIFY_DONE, nullptr, nullptr);
    }

    void OnPosition(void* data) override {
        const bool left = GmIsLeftOfScreenMiddle(m_frameId, *static_cast<const FramePositionMsg*>(data));
        // The image changes sides only when the hint crosses the middle of the screen, so other
        // moves cost no new layout.
        if (left != m_left) {
            m_left = left;
            FrameInvalidateLayout(m_frameId);
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        // Place cuts the image and its gap from the margins, and the text gets what is left: 300
        // wide with a picture leaves 300 - 96 - 4 = 200.
        Place(&margins);
        if (const FrameId text = FrameGetChild(m_frameId, GM_HINT_CHILD_TEXT)) {
            FrameSetRect(text, Coord2f{margins.x0, margins.y0},
                         Coord2f{margins.x1 - margins.x0, margins.y1 - margins.y0});
        }
    }

    // The label is measured in the width beside the image, clamped at 0. The gap counts in the
    // width but not in the height, so a picture hint is at least 96 high, not 100.
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        const float side = SideSize();
        Coord2f text{};
        if (const FrameId label = FrameGetChild(m_frameId, GM_HINT_CHILD_TEXT))
            FrameMeasure(&text, label, Coord2f{measure.width > side ? measure.width - side : 0, measure.height});
        *measure.size = Coord2f{side + text.x, std::max(side ? side - PICTURE_GAP : 0.0f, text.y)};
    }

    // Needs m_displayTime to be known. The timer runs from the beginning of the fade in, so 5
    // seconds of display set it to 6. An earlier timer is killed first, so a second start counts
    // afresh.
    void Start() {
        FrameKillTimer(m_frameId, GM_HINT_TIMER);
        FrameFadeOpacity(m_frameId, 0, 1, FADE_SECONDS, 0);
        FrameSetTimer(m_frameId, GM_HINT_TIMER, m_displayTime + FADE_SECONDS);
        FrameBroadcast(UI_MSG_HINT_SHOWN, reinterpret_cast<void*>(uintptr_t{m_kind}), nullptr);
        FrameActivatePopup(m_frameId);
    }

    // Ends the hint early. With the timer gone OnTimer does not run, so the parent gets no
    // GM_HINT_NOTIFY_DONE.
    void Dismiss() {
        FrameKillTimer(m_frameId, GM_HINT_TIMER);
        FrameFadeOpacity(m_frameId, 1, 0, FADE_SECONDS, FADE_OUT_FLAGS);
    }

    // In seconds; 0 while the reading time is unknown.
    float m_displayTime = 0;
    uint32_t m_kind = DEFAULT_KIND;
    bool m_left = false;

private:
    void CreatePicture(uint32_t fileId) {
        // Art that cannot be read shows the placeholder texture the texture layer makes.
        const HGrMaterial material = UiArtFileMaterial(fileId, 0, 7, 0x12, 0x20003E0);
        if (!material) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Hint: no material for picture %#x", fileId);
            return;
        }
        const FrameId image = FrameCreate(m_frameId, PICTURE_STYLES, GM_HINT_CHILD_PICTURE, CtlImgProc, nullptr, nullptr);
        CtlImgSetImage(image, material, Coord2f{PICTURE_SIZE, PICTURE_SIZE}, Coord2f{1, 1}, Coord2f{0, 0});
        // Gives up the handle held here once the image control has been handed the material.
        HandleClose(material);
    }

    // OnCreate makes a picture or a skill image, not both, so the order of the two checks decides
    // nothing. With neither child the size is 0.
    FrameId SideChild(float* size) const {
        if (const FrameId picture = FrameGetChild(m_frameId, GM_HINT_CHILD_PICTURE)) {
            *size = PICTURE_SIZE;
            return picture;
        }
        if (const FrameId skill = FrameGetChild(m_frameId, GM_HINT_CHILD_SKILL)) {
            *size = SKILL_SIZE;
            return skill;
        }
        *size = 0;
        return 0;
    }

    // Gives 100 for a picture, 68 for a skill and 0 for text alone.
    float SideSize() const {
        float size = 0;
        return SideChild(&size) ? size + PICTURE_GAP : 0;
    }

    // The picture or skill image at the side nearer the screen's edge; the margins lose it.
    void Place(FrameRect* margins) {
        float size = 0;
        const FrameId child = SideChild(&size);
        if (!child)
            return;
        const uint32_t edge = m_left ? FRAME_MARGINS_LEFT : FRAME_MARGINS_RIGHT;
        FrameMarginsParams params{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT,
                                  size, size, 0, 0, 0, 0};
        FramePlaceInMargins(child, edge | FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_WIDTH, margins, &params);
        // Shrinks the same edge the image was placed on, which leaves the gap between image and
        // text.
        FrameMarginsShrink(PICTURE_GAP, edge, margins);
    }
};

}  // namespace

uintptr_t GmHintProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case GM_HINT_MSG_START: {
            auto* hint = UiCtlInstanceGet<CHint>(hdr);
            // A start that comes before the reading time is known is dropped; OnChildNotify asks
            // the parent itself once the text has been decoded.
            if (hint->m_displayTime != 0)
                hint->Start();
            return 0;
        }
        case GM_HINT_MSG_DISMISS:
            if (result)
                *static_cast<uintptr_t*>(result) = 0;
            UiCtlInstanceGet<CHint>(hdr)->Dismiss();
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CHint>(hdr, data, result);
}
