// The NPC dialogue window: see GmNpc.h.
#include "Ui/Game/GmNpc.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Url.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Gadget/GdCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/GmTipSkill.h"
#include "Ui/UiArt.h"
#include "Ui/UiUrl.h"

namespace {

constexpr uint32_t NAME_STYLES = 0x300, NAME_TEXT_STYLE = 8, VIEW_STYLES = 0x20300, FOOT_STYLES = 0x40300;
constexpr uint32_t BODY_STYLES = 0x300, ANSWER_STYLES = 0x300, BODY_TEXT_STYLES = 0x4300, BODY_TEXT_COLOR = 0xFFF0F0F0;
constexpr uint32_t BUTTON_TEXT_STYLES = 0x300, BUTTON_TEXT_STYLE = 3, BUTTON_TEXT_STYLE_HOVER = 5;
constexpr uint32_t GAMEPAD_FLAG_WINDOW = 8;
constexpr uint32_t TEXT_LITERAL = 8;
// Types of the answers listed in the text, by value.
constexpr uint32_t VALUE_ACCEPT = 127, VALUE_DECLINE = 130;
// GmNpcIconFor turns these into images of the small sheet: 26 gives image 14, 15 gives 2, 21 gives
// 6 and 11 gives 0.
constexpr uint32_t TYPE_TEXT_ACCEPT = 26, TYPE_TEXT_CLOSE = 15, TYPE_TEXT_DECLINE = 21, TYPE_TEXT_OTHER = 11;
constexpr uint32_t TYPE_NEW = 29;
// Icon art: 32 x 32 images on a 256 x 128 sheet, 16 x 16 on 128 x 64; the buttons' frames.
constexpr uint32_t ART_ICONS_LARGE = 144536, ART_ICONS_SMALL = 144537;
// Images per sheet: 256 / 32 = 8 across and 128 / 32 = 4 down for the large one, 128 / 16 = 8 and
// 64 / 16 = 4 for the small one. An index from GmNpcIconFor, and the odd one after it used for
// hover, must stay below 32.
constexpr uint32_t ICONS_LARGE = 32, ICONS_SMALL = 32;
constexpr uint32_t ART_BUTTON = 134696, ART_BUTTON_HOVER = 134698;
constexpr float ICON_GAP = 4, MIN_TEXT_HEIGHT = 16, SKILL_SIZE = 32;
constexpr float ANSWER_WIDTH_MAX = 250, ANSWER_GAP = 4;
constexpr float WINDOW_WIDTH_MIN = 272, FOOT_WIDTH_MIN = 100;
// Placements: the icon at the left, the text in the rest.
constexpr uint32_t PLACE_ICON = 134, PLACE_TEXT = 34;
constexpr uint32_t STATE_HOVER = 0x1, STATE_PRESSED = 0x2;

// Shared by all answer buttons and valid only while at least one exists.
HFrameImageList s_iconLargeImageList, s_iconSmallImageList;
// The number of living buttons: the one that raises it from 0 creates the image lists, the one
// that brings it back to 0 closes them.
uint32_t s_buttons;

// ---- The answer button ------------------------------------------------------------------

class CGmNpcButton : public CUiCtlInstance {
public:
    // Type, value and extra are copied from the create parameter and go back to the body with a
    // click. The type decides the icon and how extra is read: as a skill id, as a web link id or
    // not at all.
    uint32_t m_type = TYPE_NEW;
    uint32_t m_value = 0;
    uint32_t m_extra = 0;
    // STATE_HOVER selects the frame art and STATE_PRESSED the insets; the two bits change
    // independently.
    uint32_t m_state = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        const auto* param = data ? *static_cast<const GmNpcButtonParam* const*>(data) : nullptr;
        ASSERTMSG(param, "msg.createParam");
        // The asserts check that the last button of an earlier group left both handles null.
        // OnDestroy must lower the count once for each creation, or the lists would be closed too
        // early or never.
        if (s_buttons++ == 0) {
            ASSERTMSG(!s_iconLargeImageList, "!s_iconLargeImageList");
            ASSERTMSG(!s_iconSmallImageList, "!s_iconSmallImageList");
            s_iconLargeImageList = FrameImageListCreateFromArt(0, 7, 18, Coord2u{32, 32}, Coord2u{256, 128},
                                                               UiArtName(ART_ICONS_LARGE), ICONS_LARGE);
            s_iconSmallImageList = FrameImageListCreateFromArt(0, 7, 18, Coord2u{16, 16}, Coord2u{128, 64},
                                                               UiArtName(ART_ICONS_SMALL), ICONS_SMALL);
        }
        m_type = param->type;
        m_value = param->value;
        m_extra = param->extra;
        const FrameId text = FrameCreate(m_frameId, BUTTON_TEXT_STYLES, GM_NPC_BUTTON_CHILD_TEXT, CtlTextMlProc,
                                         const_cast<char16_t*>(param->codedText), nullptr);
        FrameSetTextStyle(text, BUTTON_TEXT_STYLE);
        FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
        // At most one picture child is made: an image from one of the sheets or a skill image.
        // Icon() and the layout rely on that.
        const GmNpcIcon icon = GmNpcIconFor(m_type);
        if (icon.list == GmNpcIconList::LARGE || icon.list == GmNpcIconList::SMALL) {
            CtlImageListImage image{icon.list == GmNpcIconList::LARGE ? s_iconLargeImageList : s_iconSmallImageList,
                                    static_cast<int32_t>(icon.index)};
            FrameSetMouseFlags(FrameCreate(m_frameId, 0, GM_NPC_BUTTON_CHILD_ICON, CtlImageListProc, &image, nullptr),
                               0, 0xFFFFFFFF);
        } else if (icon.list == GmNpcIconList::SKILL) {
            // The skill id comes from the server: one the tables do not hold shows no image.
            if (m_extra < CONST_SKILLS) {
                // Id 0 passes the range check and still gets an image child, but no tip.
                const FrameId skill =
                    FrameCreate(m_frameId, 0, GM_NPC_BUTTON_CHILD_SKILL, GmCtlSkImageProc, nullptr, nullptr);
                FrameSendMsg(skill, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, FrameWord(m_extra), nullptr);
                // The skill on offer, described at the player's own attribute levels.
                if (m_extra) {
                    TipSkillMsgCreate tip{m_extra, 0, TIP_SKILL_POWER_AGENT, CharCliAgentGetControlled(), 0};
                    FrameSetTip(skill, 0, GmTipSkillProc, &tip, sizeof tip);
                }
            } else {
                LogMsgAnsi(LOG_TYPE_ERROR, "GmNpc: an answer names skill %u, beyond the table", m_extra);
            }
        }
        // A web link the program does not know cannot be opened: the answer stays visible, unusable.
        if (m_type == GM_NPC_TYPE_URL && m_extra && m_extra >= URL_ID_COUNT) {
            LogMsgAnsi(LOG_TYPE_ERROR, "GmNpc: an answer names web link %u, beyond the known links", m_extra);
            FrameEnable(m_frameId, 0);
        }
        // Hover arrives as a broadcast, not as a message to the hovered frame alone, so a button
        // also learns when the pointer has moved elsewhere. GmNpcButtonProc sorts that out.
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_HOVER_CHANGED);
    }

    void OnDestroy() override {
        if (--s_buttons == 0) {
            HandleCloseSafe(s_iconLargeImageList);
            HandleCloseSafe(s_iconSmallImageList);
            // The handles must be null again, as the next first button asserts it before creating
            // new lists.
            s_iconLargeImageList = s_iconSmallImageList = nullptr;
        }
    }

    void SetHover(bool hover) {
        // The hover also leaves a button being torn down, after its children.
        if (hover == ((m_state & STATE_HOVER) != 0) || FrameIsDestroying(m_frameId))
            return;
        // The state changes before the children are updated and the frame is invalidated, so the
        // next paint picks the matching art.
        m_state = hover ? (m_state | STATE_HOVER) : (m_state & ~STATE_HOVER);
        const GmNpcIcon icon = GmNpcIconFor(m_type);
        // The images come in pairs, the normal one at an even index and the hover one right after
        // it: 20 | 1 = 21, 0 | 1 = 1. An odd index in GmNpcIconFor would show the same image in
        // both states.
        if (const FrameId image = Child(GM_NPC_BUTTON_CHILD_ICON))
            FrameSendMsg(image, CTL_IMAGELIST_MSG_SET_INDEX, FrameWord(hover ? (icon.index | 1) : icon.index), nullptr);
        if (const FrameId skill = Child(GM_NPC_BUTTON_CHILD_SKILL))
            FrameSendMsg(skill, GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_C, FrameWord(hover ? 1 : 0), nullptr);
        if (const FrameId text = Child(GM_NPC_BUTTON_CHILD_TEXT))
            FrameSetTextStyle(text, hover ? BUTTON_TEXT_STYLE_HOVER : BUTTON_TEXT_STYLE);
        FrameInvalidate(m_frameId);
    }

    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        // A disabled button, such as one with an unknown web link, never gets the pressed bit, and
        // OnMouseUp needs that bit to send a click.
        if (mouse.button != 0 || !FrameIsEnabled(m_frameId))
            return;
        m_state |= STATE_PRESSED;
        // Pressing changes the insets, so the content has to be laid out again and not merely
        // repainted.
        FrameInvalidateLayout(m_frameId);
    }

    void OnMouseUp(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0 || !(m_state & STATE_PRESSED))
            return;
        // The pressed bit is dropped whether or not the release counts as a click; otherwise the
        // button would keep its pressed insets.
        m_state &= ~STATE_PRESSED;
        FrameInvalidateLayout(m_frameId);
        if (mouse.direct) {
            // Lives on the stack, so the parent must read it during the notification and not keep
            // the pointer.
            GmNpcButtonClick click{m_type, m_value, m_extra};
            FrameNotifyParent(m_frameId, GM_NPC_NOTIFY_CLICKED, &click, nullptr);
        }
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & 1))
            return;
        HGrModel model = nullptr;
        FrameAddContentNineGridThirds(m_frameId, paint.outer,
                                      UiArtName((m_state & STATE_HOVER) ? ART_BUTTON_HOVER : ART_BUTTON),
                                      Coord2f{32, 32}, 7, 0, 0, &model);
        // Only the handle returned through the last argument is given up here; nothing in this
        // method needs the model afterwards.
        HandleCloseSafe(model);
    }

    void OnGetInsets(void* result) override {
        // The pressed insets each differ from 4 by one, and both sets add up to 16, so the content
        // shifts a little instead of changing its total room.
        auto* insets = static_cast<float*>(result);
        if (m_state & STATE_PRESSED)
            insets[0] = 5, insets[1] = 3, insets[2] = 3, insets[3] = 5;
        else
            insets[0] = insets[1] = insets[2] = insets[3] = 4;
    }

    // Gives whichever picture the button has, or 0 for a button with text alone.
    FrameId Icon() const {
        const FrameId icon = Child(GM_NPC_BUTTON_CHILD_ICON);
        return icon ? icon : Child(GM_NPC_BUTTON_CHILD_SKILL);
    }

    // A skill image has the fixed size 32 x 32, while a sheet image is asked for its own. Layout
    // and measuring both use this, so they agree on the room left for the text.
    Coord2f IconSize(float width) const {
        const FrameId icon = Icon();
        if (!icon)
            return {0, 0};
        if (icon == Child(GM_NPC_BUTTON_CHILD_SKILL))
            return {SKILL_SIZE, SKILL_SIZE};
        Coord2f size{};
        FrameMeasure(&size, icon, Coord2f{width, 0});
        return size;
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        if (const FrameId icon = Icon()) {
            const Coord2f size = IconSize(layout.width);
            FrameMarginsParams params{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT,
                                      size.x, size.y, 0, 0, 0, 0};
            FramePlaceInMargins(icon, PLACE_ICON, &margins, &params);
            // The gap comes off the same margins before the text is placed, which keeps the text
            // clear of the picture. A button without a picture skips this and gives the text the
            // whole width.
            FrameMarginsShrink(ICON_GAP, 4, &margins);
        }
        FramePlaceInMargins(Child(GM_NPC_BUTTON_CHILD_TEXT), PLACE_TEXT, &margins, nullptr);
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        const Coord2f icon = IconSize(measure.width);
        const float gap = Icon() ? ICON_GAP : 0;
        Coord2f text{};
        // The text is measured at the width that remains: 250 with a skill image leaves 250 - 32 -
        // 4 = 214. The floor of 1 keeps the width positive when the button is narrower than its
        // picture.
        FrameMeasure(&text, Child(GM_NPC_BUTTON_CHILD_TEXT), Coord2f{std::max(measure.width - icon.x - gap, 1.0f), 0});
        // The taller of picture and text sets the height. The minimum of 16 applies only without a
        // picture: a text 12 high then gives 16.
        const float height = std::max(icon.y, text.y);
        *measure.size = {icon.x + gap + text.x, Icon() ? height : std::max(height, MIN_TEXT_HEIGHT)};
    }
};

// ---- The body ---------------------------------------------------------------------------

class CGmNpcBody : public CUiCtlInstance {
public:
    FrameId m_firstButton = 0;
    // Bit 0 is set by the first answer and is not cleared again, so one body sends at most one
    // answer.
    uint32_t m_answered = 0;
    // Selects the call that carries the answer: one for a gadget, another for the other kinds.
    uint32_t m_kind = GM_NPC_KIND_CHARACTER;
    // The value of a clicked web link answer, held until the link is reported opened or declined;
    // 0 when none is waiting.
    uint32_t m_urlValue = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        const auto* msg = data ? *static_cast<const CharUiNoticeShow* const*>(data) : nullptr;
        ASSERTMSG(msg, "msg.createParam");
        // A dialogue without text is a caller's error: the text child is created from this pointer
        // without another check.
        ASSERTMSG(msg->codedText && msg->codedText[0], "interactMsg.codedText && interactMsg.codedText[0]");
        const FrameId text = FrameCreate(m_frameId, BODY_TEXT_STYLES, GM_NPC_BODY_CHILD_TEXT, CtlTextMlProc,
                                         const_cast<char16_t*>(msg->codedText), nullptr);
        FrameSendMsg(text, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&BODY_TEXT_COLOR), nullptr);
        m_kind = msg->one;
        // Server answers come as broadcasts after the body exists, one record for each, so the
        // window starts without them and grows as they arrive.
        FrameRegisterBroadcast(m_frameId, UI_MSG_CHAR_NPC_RECORD);
        FrameRegisterBroadcast(m_frameId, UI_MSG_URL_DECLINED);
        FrameRegisterBroadcast(m_frameId, UI_MSG_URL_OPENED);
    }

    // Answers from the body's buttons, from the window's foot button and from finished web links
    // all end here, so the single-answer rule covers them together.
    void Answer(uint32_t value) {
        if (m_answered & 1)
            return;
        m_answered |= 1;
        if (m_kind == GM_NPC_KIND_GADGET)
            CharCliNpcAnswer(value);
        else
            CharCliInfoCall(value);
    }

    // Many buttons share one child code, so looking a child up by code finds just one of them.
    // Code that needs them all walks the children, as AnswerCount and Arrange do. The parameter is
    // read while the button is created and may be a temporary.
    void AddButton(int32_t code, const GmNpcButtonParam& param) {
        const FrameId button = FrameCreate(m_frameId, ANSWER_STYLES, code, GmNpcButtonProc,
                                           const_cast<GmNpcButtonParam*>(&param), nullptr);
        FrameSetUserData(button, param.value);
        if (!m_firstButton)
            m_firstButton = button;
    }

    // The body's height changes with its answers and once its text has decoded: the scroll
    // view (the parent of the body's container) measures it anew, else the text or the
    // answers past the old height would be cut off.
    void Remeasure() {
        FrameInvalidateLayout(m_frameId);
        if (const FrameId container = FrameGetParent(m_frameId))
            if (const FrameId view = FrameGetParent(container))
                FrameInvalidateLayout(view);
    }

    void OnServerAnswer(const CharUiNpcRecord& record) {
        // The fields of the record do not match by name: its value becomes the button's type, its
        // a the button's value and its b the extra.
        GmNpcButtonParam param{record.value, record.text, record.a, record.b};
        if (param.type == GM_NPC_TYPE_FOOT) {
            // The foot button belongs to the window, outside the scrolled part, so the body only
            // passes the parameter up. It points to a local and is good for the length of the
            // call.
            FrameNotifyParent(m_frameId, GM_NPC_NOTIFY_FOOT, &param, nullptr);
            return;
        }
        AddButton(GM_NPC_BODY_CHILD_ANSWER, param);
        Remeasure();
        FrameGamepadSetModal(m_frameId);
    }

    void OnTextAnswers(const CtlTextMlAnchorsMsg& anchors) {
        // A new set of anchors replaces the earlier one, while server answers keep their buttons
        // because they have another code. The lookup is repeated after each destruction, so the
        // loop ends only if a destroyed child is no longer found.
        for (FrameId child = FrameGetChild(m_frameId, GM_NPC_BODY_CHILD_TEXT_ANSWER); child;
             child = FrameGetChild(m_frameId, GM_NPC_BODY_CHILD_TEXT_ANSWER)) {
            if (child == m_firstButton)
                m_firstButton = 0;
            FrameDestroy(child);
        }
        // Without texts no button is added, but the old ones are gone by now.
        for (uint32_t i = 0; anchors.texts && i < anchors.count; ++i) {
            const uint32_t value = static_cast<uint32_t>(anchors.texts[i].anchorId);
            // The anchor id is the answer's value and decides the look: 127 gets type 26, 130 gets
            // type 21, and an id without its own entry, say 5, gets type 11.
            const uint32_t type = value == VALUE_ACCEPT         ? TYPE_TEXT_ACCEPT
                                  : value == GM_NPC_VALUE_CLOSE ? TYPE_TEXT_CLOSE
                                  : value == VALUE_DECLINE      ? TYPE_TEXT_DECLINE
                                                                : TYPE_TEXT_OTHER;
            // Buttons take coded text, so the anchor's plain text is wrapped as a literal; a
            // missing text becomes an empty one.
            const char16_t* coded =
                TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, anchors.texts[i].text ? anchors.texts[i].text : u"",
                           TEXT_PARAM_END);
            AddButton(GM_NPC_BODY_CHILD_TEXT_ANSWER, GmNpcButtonParam{type, coded, value, 0});
        }
        Remeasure();
        FrameGamepadSetModal(m_frameId);
    }

    // The close value is tested first, whatever the type, and sends no answer. A web link with
    // extra 0 names no link and is answered like an ordinary button.
    void OnClick(const GmNpcButtonClick& click) {
        if (click.value == GM_NPC_VALUE_CLOSE) {
            FrameNotifyParent(m_frameId, GM_NPC_NOTIFY_CLOSE, nullptr, nullptr);
            return;
        }
        if (click.type == GM_NPC_TYPE_URL && click.extra) {
            // Such a button is disabled at creation; a click that comes anyway opens nothing.
            if (click.extra >= URL_ID_COUNT)
                return;
            // Stored before the link is opened, so that a broadcast raised during the call already
            // finds it. The answer itself waits for OnUrlDone.
            m_urlValue = click.value;
            UiOpenUrlId(click.extra);
            return;
        }
        Answer(click.value);
    }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        // Anchors and clicks carry a record and are ignored without one; the decode notification
        // needs no data.
        if (notify.childCode == GM_NPC_BODY_CHILD_TEXT && notify.notifyId == CTL_TEXTML_NOTIFY_ANCHORS && notify.data)
            OnTextAnswers(*static_cast<const CtlTextMlAnchorsMsg*>(notify.data));
        else if (notify.childCode == GM_NPC_BODY_CHILD_TEXT && notify.notifyId == CTL_TEXTML_NOTIFY_DECODED)
            Remeasure();
        else if ((notify.childCode == GM_NPC_BODY_CHILD_ANSWER || notify.childCode == GM_NPC_BODY_CHILD_TEXT_ANSWER) &&
                 notify.notifyId == GM_NPC_NOTIFY_CLICKED && notify.data)
            OnClick(*static_cast<const GmNpcButtonClick*>(notify.data));
    }

    // Opened and declined count alike: either way the answer goes out. A body that has no link
    // waiting ignores the broadcast.
    void OnUrlDone() {
        if (!m_urlValue)
            return;
        const uint32_t value = m_urlValue;
        // Cleared before answering, so a second broadcast for the same link finds nothing to do.
        m_urlValue = 0;
        Answer(value);
    }

    // The window asks for this when it places a pad's cursor. The foot button is not among the
    // body's children and is not counted.
    uint32_t AnswerCount() const {
        uint32_t count = 0;
        for (FrameId c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_NEXT, c)) {
            const int32_t code = FrameGetChildCode(c);
            count += code == GM_NPC_BODY_CHILD_ANSWER || code == GM_NPC_BODY_CHILD_TEXT_ANSWER;
        }
        return count;
    }

    // The text, a line's gap, then the answers in child order, each at most 250 wide, centred.
    Coord2f Arrange(float width, bool place) {
        // Measuring and layout share this routine, so the height asked for is the height used.
        // With a text 60 high, a line of 12 and two answers of 24 it is 60 + 12 + 24 + 4 + 24 =
        // 124.
        float y = 0;
        Coord2f size{};
        const FrameId text = Child(GM_NPC_BODY_CHILD_TEXT);
        FrameMeasure(&size, text, Coord2f{width, 0});
        float height = size.y;
        std::vector<std::pair<FrameId, Coord2f>> rows;
        for (FrameId c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_NEXT, c)) {
            const int32_t code = FrameGetChildCode(c);
            if (code != GM_NPC_BODY_CHILD_ANSWER && code != GM_NPC_BODY_CHILD_TEXT_ANSWER)
                continue;
            // An answer takes this width even if its text is shorter; only its height comes from
            // the measurement. At a width of 272 the buttons are 250 wide and start at (272 - 250)
            // / 2 = 11.
            const float w = std::min(width, ANSWER_WIDTH_MAX);
            Coord2f s{};
            FrameMeasure(&s, c, Coord2f{w, 0});
            rows.push_back({c, Coord2f{w, s.y}});
        }
        // A body with no answers ends right after its text, without the line's gap.
        if (!rows.empty())
            height += FrameGetFontHeight(m_frameId);
        for (size_t i = 0; i < rows.size(); ++i)
            height += rows[i].second.y + (i ? ANSWER_GAP : 0);
        if (place) {
            // Frame coordinates grow upward: the text stands at the top.
            y = height - size.y;
            FrameSetRect(text, Coord2f{0, y}, Coord2f{width, size.y});
            if (!rows.empty())
                y -= FrameGetFontHeight(m_frameId);
            for (size_t i = 0; i < rows.size(); ++i) {
                y -= rows[i].second.y + (i ? ANSWER_GAP : 0);
                FrameSetRect(rows[i].first, Coord2f{(width - rows[i].second.x) / 2, y}, rows[i].second);
            }
        }
        // Matters only when the body is measured without a given width; otherwise OnMeasure
        // returns the width it was given.
        float widest = size.x;
        for (const auto& row : rows)
            widest = std::max(widest, row.second.x);
        return {widest, height};
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Arrange(layout.width, true);
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        const Coord2f size = Arrange(measure.width, false);
        // The height holds at the given width only: the body takes all of it (the answers
        // centre in it), as a narrower text would wrap into more lines than were measured.
        *measure.size = {measure.width > 0 ? measure.width : size.x, size.y};
    }
};

// ---- The window ---------------------------------------------------------------------------

class CGmNpcDialog : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    bool m_named = false;  // the speaker's name is shown
    bool m_nameSnapSet = false;
    Coord2f m_nameSnap{};  // the end of the name's line, where the layout put it

    void OnCreate(void* data) override {
        const auto* msg = data ? *static_cast<const CharUiNoticeShow* const*>(data) : nullptr;
        ASSERTMSG(msg, "msg.createParam");
        const char16_t* name = nullptr;
        // The speaker may be gone when the window opens. The name then stays null and the label is
        // created empty.
        if (AgentValidate(msg->agent))
            name = msg->one == GM_NPC_KIND_GADGET ? GadgetCliAgentGetName(msg->agent) : CharCliAgentGetName(msg->agent);
        const FrameId label = FrameCreate(m_frameId, NAME_STYLES, GM_NPC_CHILD_NAME, CtlTextProc, nullptr, nullptr);
        FrameSetTextStyle(label, NAME_TEXT_STYLE);
        if (name && name[0])
            CtlTextSetText(label, name);
        const FrameId view = FrameCreate(m_frameId, VIEW_STYLES, GM_NPC_CHILD_VIEW, UiCtlViewProc, nullptr, nullptr);
        // The body becomes the view's page and gets the same message as its create parameter, so
        // it makes its own checks of the text.
        CtlViewSetPage(view, BODY_STYLES, GmNpcBodyProc, const_cast<CharUiNoticeShow*>(msg));
        FrameSetGamepadFlags(m_frameId, GAMEPAD_FLAG_WINDOW, 0);
        // Keeps only whether there was a name, as the pointer itself is not held past creation.
        m_named = name && name[0];
    }

    // A pad's cursor goes to the foot button, else into the answers, else beside the
    // speaker's name; a window with none of them leaves the cursor to its neighbours.
    void OnGamepadSnap(void* /*data*/, void* result) override {
        if (!result)
            return;
        auto& snap = *static_cast<FrameGamepadSnapResult*>(result);
        // The foot lies outside the scroll view and is therefore looked for here, not through the
        // body's count.
        if (const FrameId foot = Child(GM_NPC_CHILD_FOOT)) {
            snap.frame = foot;
            return;
        }
        // Starts at 0, so a count message that nobody answers reads as no answers.
        uintptr_t answers = 0;
        const FrameId view = Child(GM_NPC_CHILD_VIEW);
        FrameSendMsg(view, GM_NPC_BODY_MSG_COUNT, nullptr, &answers);
        if (answers) {
            // The cursor is handed to the view as a whole; no single answer is picked here.
            snap.frame = view;
        } else if (m_named && m_nameSnapSet) {
            snap.x = m_nameSnap.x;
            snap.y = m_nameSnap.y;
        }
    }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        if (notify.childCode == GM_NPC_CHILD_FOOT && notify.notifyId == CTL_BTN_NOTIFY_CLICKED) {
            // The value travels inside the data word, not behind a pointer. It was put into the
            // button's user data at creation and reaches the body's Answer, which drops it if an
            // answer has already been sent.
            FrameSendMsg(Child(GM_NPC_CHILD_VIEW), GM_NPC_BODY_MSG_ANSWER, FrameWord(FrameGetUserData(notify.frameId)),
                         nullptr);
        } else if (notify.childCode == GM_NPC_CHILD_VIEW && notify.notifyId == GM_NPC_NOTIFY_CLOSE) {
            FrameClose(m_frameId);
        } else if (notify.childCode == GM_NPC_CHILD_VIEW && notify.notifyId == GM_NPC_NOTIFY_FOOT && notify.data) {
            const auto& param = *static_cast<const GmNpcButtonParam*>(notify.data);
            // The window holds at most one foot button: a later one replaces the earlier.
            if (const FrameId old = Child(GM_NPC_CHILD_FOOT))
                FrameDestroy(old);
            const FrameId foot = FrameCreate(m_frameId, FOOT_STYLES, GM_NPC_CHILD_FOOT, UiCtlBtnProc,
                                             const_cast<char16_t*>(param.codedText), nullptr);
            FrameSetUserData(foot, param.value);
            // The test against foot keeps the button from being ordered relative to itself when it
            // is the first child.
            if (const FrameId first = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_FIRST, 0); first && first != foot)
                FrameReorder(foot, 1, first);
            FrameInvalidateLayout(m_frameId);
        }
    }

    // The name across the top, the foot button along the bottom (at least 100 wide, at the
    // right), the view in between.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float line = FrameGetFontHeight(m_frameId);
        // Top and bottom close in on the space left for the view. In a window 300 high with a name
        // of 20, a line of 12 and a foot of 24, the name stands at 280, top falls to 268 and the
        // view runs from 24 for 244.
        float top = layout.height, bottom = 0;
        if (const FrameId name = Child(GM_NPC_CHILD_NAME)) {
            Coord2f size{};
            FrameMeasure(&size, name, Coord2f{layout.width, 0});
            FrameSetRect(name, Coord2f{0, top - size.y}, Coord2f{layout.width, size.y});
            // Half the name's height below its top edge, at the end of its text but not beyond the
            // window. OnGamepadSnap uses it only once a layout has set it.
            m_nameSnap = Coord2f{std::min(size.x, layout.width), top - size.y / 2};
            m_nameSnapSet = true;
            top -= size.y + line;
        }
        if (const FrameId foot = Child(GM_NPC_CHILD_FOOT)) {
            Coord2f size{};
            FrameMeasure(&size, foot, Coord2f{layout.width, 0});
            const float w = std::max(size.x, FOOT_WIDTH_MIN);
            FrameSetRect(foot, Coord2f{layout.width - w, 0}, Coord2f{w, size.y});
            bottom = size.y;
        }
        // The floor of 0 keeps the view from getting a negative height when name and foot fill the
        // window.
        FrameSetRect(Child(GM_NPC_CHILD_VIEW), Coord2f{0, bottom}, Coord2f{layout.width, std::max(top - bottom, 0.0f)});
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        Coord2f name{}, foot{}, view{};
        FrameMeasure(&name, Child(GM_NPC_CHILD_NAME), Coord2f{measure.width, 0});
        if (const FrameId button = Child(GM_NPC_CHILD_FOOT)) {
            FrameMeasure(&foot, button, Coord2f{measure.width, 0});
            foot.x = std::max(foot.x, FOOT_WIDTH_MIN);
        }
        // Only the foot can make the window wider than 272; the view is then measured at the final
        // width, because its height depends on how its text wraps.
        const float width = std::max(WINDOW_WIDTH_MIN, foot.x);
        FrameMeasure(&view, Child(GM_NPC_CHILD_VIEW), Coord2f{width, 0});
        *measure.size = {width, foot.y + name.y + FrameGetFontHeight(m_frameId) + view.y};
    }
};

}  // namespace

// Sheet indices must be even, since SetHover takes the odd one after each for the hover image.
// Several types may share an image, as 3 and 17 do. A type without an entry gets no picture, so an
// unfamiliar one from the server still makes a button with text.
GmNpcIcon GmNpcIconFor(uint32_t type) {
    using L = GmNpcIconList;
    switch (type) {
        case 0: return {L::LARGE, 20};
        case 1: return {L::LARGE, 12};
        case 2: return {L::LARGE, 14};
        case 3:
        case 17: return {L::LARGE, 2};
        case 4: return {L::LARGE, 16};
        case 5: return {L::LARGE, 8};
        case 6: return {L::LARGE, 10};
        case 7: return {L::LARGE, 6};
        case 8: return {L::LARGE, 22};
        case 9: return {L::LARGE, 18};
        case 10: return {L::LARGE, 24};
        case 11: return {L::SMALL, 0};
        case 13:
        case 24: return {L::SMALL, 10};
        case 14:
        case 25: return {L::SMALL, 12};
        case 15: return {L::SMALL, 2};
        case 16: return {L::LARGE, 0};
        case 18: return {L::SMALL, 4};
        case 19: return {L::SMALL, 20};
        case 20: return {L::SMALL, 18};
        case 21: return {L::SMALL, 6};
        case 22: return {L::SMALL, 8};
        case 23: return {L::LARGE, 4};
        case 26: return {L::SMALL, 14};
        // The index means nothing here: the image comes from the skill id in the button's extra.
        case GM_NPC_TYPE_SKILL: return {L::SKILL, 0};
        case GM_NPC_TYPE_URL: return {L::SMALL, 16};
        default: return {L::NONE, 0};
    }
}

uintptr_t GmNpcDialogProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CGmNpcDialog>(hdr, data, result);
}

// The body's own messages and broadcasts are handled before the common instance dispatch, and
// those cases return without passing the message on.
uintptr_t GmNpcBodyProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case GM_NPC_BODY_MSG_ANSWER:
            // The data word is the answer's value itself and must not be read as a pointer.
            UiCtlInstanceGet<CGmNpcBody>(hdr)->Answer(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        case GM_NPC_BODY_MSG_COUNT:
            if (result)
                *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CGmNpcBody>(hdr)->AnswerCount();
            return 0;
        case UI_MSG_CHAR_NPC_RECORD:
            if (data)
                UiCtlInstanceGet<CGmNpcBody>(hdr)->OnServerAnswer(*static_cast<const CharUiNpcRecord*>(data));
            return 0;
        // Both outcomes of a web link lead to the same step, so declining one does not leave the
        // dialogue without its answer.
        case UI_MSG_URL_DECLINED:
        case UI_MSG_URL_OPENED: UiCtlInstanceGet<CGmNpcBody>(hdr)->OnUrlDone(); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGmNpcBody>(hdr, data, result);
}

uintptr_t GmNpcButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // A broadcast without data falls through to the common dispatch.
    if (hdr->msgId == FRAME_MSG_HOVER_CHANGED && data) {
        const auto& hover = *static_cast<const FrameHoverChangedMsg*>(data);
        auto* button = UiCtlInstanceGet<CGmNpcButton>(hdr);
        // The pointer may rest on a child, such as the skill image with its tip, and the button
        // still counts as hovered. With no hovered frame, or one outside this button, the result
        // is false, which takes the highlight off the button just left.
        button->SetHover(hover.hovered &&
                         (hover.hovered == hdr->frameId || FrameIsAncestor(hdr->frameId, hover.hovered)));
        return 0;
    }
    return UiCtlInstanceProc<CGmNpcButton>(hdr, data, result);
}
