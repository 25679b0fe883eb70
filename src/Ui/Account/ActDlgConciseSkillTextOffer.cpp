/*
 * Asks whether skill descriptions should be concise or full by showing one skill's description in
 * both forms. Creation makes the buttons and texts as child frames, and measuring and layout then
 * walk the same kColumn table, so the size asked for agrees with the positions given. A click on
 * either button writes two preference flags, notifies the parent and destroys the frame if it
 * still exists. The frame procedure ties the class to the frame and adds the dialog class at
 * creation.
 */
#include "Ui/Account/ActDlgConciseSkillTextOffer.h"

#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/UiOps.h"

#include <algorithm>

namespace {

constexpr uint32_t TEXT_CONCISE = 81865, TEXT_FULL = 81866, TEXT_QUESTION = 81867, TEXT_CONCISE_SAMPLE = 81868,
                   TEXT_FULL_SAMPLE = 81869;
// Both placements take their height out of the margins, so the next child in the column starts
// below the one just placed.
constexpr uint32_t PLACE_TEXT = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
constexpr uint32_t PLACE_BUTTON = FRAME_MARGINS_TOP | FRAME_MARGINS_CENTRE | FRAME_MARGINS_CONSUME_HEIGHT;
constexpr float MIN_WIDTH = 400;

// The column from the top: child and the gap above it in line heights.
struct Step {
    int32_t code;
    float gapLines;
    bool button;
};
// The gaps add up to 0 + 2 + 1 + 2 + 1 = 6 lines. OnMeasure uses that 6 as a constant, so change
// the two together.
constexpr Step kColumn[] = {
    {ACT_CONCISE_OFFER_CHILD_QUESTION, 0, false}, {ACT_CONCISE_OFFER_CHILD_FULL_TEXT, 2, false},
    {ACT_CONCISE_OFFER_CHILD_FULL, 1, true},      {ACT_CONCISE_OFFER_CHILD_CONCISE_TEXT, 2, false},
    {ACT_CONCISE_OFFER_CHILD_CONCISE, 1, true},
};

const char16_t* Sample(uint32_t textId, bool concise) {
    const uint32_t name = ConstSkillGet(ACT_CONCISE_OFFER_SKILL)->word[GM_SKILL_WORD_NAME];
    // The closing 0 ends the variable parameter list; without it TextEncode would read past the
    // last argument.
    return TextEncode(textId, TEXT_PARAM_CODED1, TextEncodeId(name), TEXT_PARAM_CODED2,
                      GmSkBuildDescription(ACT_CONCISE_OFFER_SKILL, 0, 12, concise), 0);
}

class COffer : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void*) override {
        auto make = [&](int32_t code, FrameProc proc, const char16_t* coded) {
            FrameCreate(m_frameId, 0, code, proc, const_cast<char16_t*>(coded), nullptr);
        };
        make(ACT_CONCISE_OFFER_CHILD_CONCISE, UiCtlBtnProc, TextEncodeId(TEXT_CONCISE));
        make(ACT_CONCISE_OFFER_CHILD_FULL, UiCtlBtnProc, TextEncodeId(TEXT_FULL));
        make(ACT_CONCISE_OFFER_CHILD_QUESTION, CtlTextMlProc, TextEncodeId(TEXT_QUESTION));
        make(ACT_CONCISE_OFFER_CHILD_CONCISE_TEXT, CtlTextMlProc, Sample(TEXT_CONCISE_SAMPLE, true));
        make(ACT_CONCISE_OFFER_CHILD_FULL_TEXT, CtlTextMlProc, Sample(TEXT_FULL_SAMPLE, false));
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId != CTL_BTN_NOTIFY_CLICKED ||
            (n.childCode != ACT_CONCISE_OFFER_CHILD_CONCISE && n.childCode != ACT_CONCISE_OFFER_CHILD_FULL))
            return;
        const bool concise = n.childCode == ACT_CONCISE_OFFER_CHILD_CONCISE;
        // Both flags are stored before the parent is told, so a handler that reads the preferences
        // already finds the new choice.
        UiGetOps()->prefSetFlag(PREF_FLAG_OFFER_CONCISE_SKILL_TEXT, 0);
        UiGetOps()->prefSetFlag(PREF_FLAG_CONCISE_SKILL_TEXT, concise ? 1 : 0);
        // The parent may destroy this frame while it handles the notification, and the object with
        // it. The id is therefore kept in a local and tested before the destroy.
        const FrameId self = m_frameId;
        FrameNotifyParent(self, concise ? ACT_CONCISE_OFFER_NOTIFY_CONCISE : ACT_CONCISE_OFFER_NOTIFY_FULL, nullptr,
                          nullptr);
        if (FrameIsValid(self))
            FrameDestroy(self);
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        const float line = FrameGetFontHeight(m_frameId);
        for (const Step& step : kColumn) {
            // The gap comes off the top before the child is placed. With a line height of 10, the
            // second child starts 20 below the end of the question.
            FrameMarginsShrink(step.gapLines * line, FRAME_MARGINS_TOP, &margins);
            FramePlaceInMargins(Child(step.code), step.button ? PLACE_BUTTON : PLACE_TEXT, &margins, nullptr);
        }
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        // The width is that of the widest child but at least MIN_WIDTH: children of 300 and 450
        // give 450, and 300 alone gives 400.
        float width = MIN_WIDTH, height = 6 * FrameGetFontHeight(m_frameId);
        for (const Step& step : kColumn) {
            Coord2f size{};
            FrameMeasure(&size, Child(step.code), Coord2f{measure.width, 0});
            width = std::max(width, size.x);
            height += size.y;
        }
        *measure.size = Coord2f{width, height};
    }
};

}  // namespace

uintptr_t ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATED: {
            const uintptr_t answer = UiCtlInstanceProc<COffer>(hdr, data, result);
            // The class is added after the instance has handled creation, if the frame survived
            // that and does not have the class yet.
            if (FrameIsValid(hdr->frameId) && !FrameHasClass(hdr->frameId, UiCtlDlgProc))
                FrameAddClass(hdr->frameId, UiCtlDlgProc, 0);
            return answer;
        }
        default: break;
    }
    return UiCtlInstanceProc<COffer>(hdr, data, result);
}
