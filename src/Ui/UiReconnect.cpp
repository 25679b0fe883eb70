/*
 * Runs the reconnect prompt as a frame class: class messages manage one shared icon list, and the
 * rest reach a CReconnect instance per dialog. Creation copies the parameters, builds the children
 * and describes their layout, which later measure and layout messages use. With a countdown, the
 * dialog also listens to update broadcasts, which push a negative seconds counter up to zero
 * before the Yes button is enabled. Button clicks are only relayed to the parent, which has to act
 * on them. The timer functions at the end hold no state of their own.
 */
#include "Ui/UiReconnect.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"

namespace {

constexpr uint32_t TEXT_TIMER = 1130, TEXT_YES = 25, TEXT_NO = 26;
// Negative because the counter runs upwards: it starts at -3 and the wait is over once it reaches
// 0.
constexpr int32_t COUNTDOWN_SECONDS = -3;
constexpr uint32_t ART_ICONS = 144535, ICONS = 3, ICON_SHOWN = 1, ICON_TEXTURE_OP = 7, ICON_LAYER_FLAGS = 18;
constexpr uint32_t MESSAGE_STYLE = 0x20000, TIMER_STYLE = 0x28000, YES_STYLE = 0x444000, NO_STYLE = 0x442000;
constexpr uint32_t STYLE_CLASS_BIT = 0x10;

// Shared by the dialogs of this class; it lives from class init to class shutdown.
HFrameImageList s_imageList;

class CReconnect;
// Non-owning pointers for UiReconnectGetParam. OnCreate adds and OnDestroy erases, so the lookup
// does not touch a dialog that is gone.
std::vector<const CReconnect*> s_live;

FrameId CreateChild(FrameId parent, uint32_t style, int32_t code, FrameProc proc, const void* param,
                    const char16_t* name) {
    return FrameCreate(parent, style, code, proc, const_cast<void*>(param), name);
}

class CReconnect : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        // The create data is the address of a parameter pointer, hence the double indirection.
        const auto* param = data ? *static_cast<const UiReconnectParam* const*>(data) : nullptr;
        ASSERTMSG(param, "msg.createParam");
        m_countdown = param->countdown;
        // The dialog keeps its own copy, with null turned into an empty string, because
        // UiReconnectGetParam hands out this text long after creation.
        m_text = param->text ? param->text : u"";
        s_live.push_back(this);
        m_layout.SetFrameId(m_frameId);
        FrameAddClass(m_frameId, UiCtlDlgProc, 0);
        CreateChild(m_frameId, YES_STYLE, UI_RECONNECT_YES, UiCtlBtnProc, TextEncodeId(TEXT_YES), u"BtnYes");
        CreateChild(m_frameId, NO_STYLE, UI_RECONNECT_NO, UiCtlBtnProc, TextEncodeId(TEXT_NO), u"BtnNo");
        CreateChild(m_frameId, MESSAGE_STYLE, UI_RECONNECT_MESSAGE, CtlTextMlProc, m_text.c_str(), u"TxtMessage");
        const CtlImageListImage icon{s_imageList, static_cast<int32_t>(ICON_SHOWN)};
        CreateChild(m_frameId, 0, UI_RECONNECT_ICON, CtlImageListProc, &icon, u"ImgIcon");
        // The timer has to be set before its text is made for the child below. Without a
        // countdown, Yes stays enabled and no update broadcasts are requested.
        if (m_countdown) {
            UiTimerSet(&m_timer, COUNTDOWN_SECONDS);
            FrameEnable(FrameGetChild(m_frameId, UI_RECONNECT_YES), 0);
            CreateChild(m_frameId, TIMER_STYLE, UI_RECONNECT_TIMER, CtlTextProc, UiTimerGetText(m_timer), u"TxtTimer");
            FrameRegisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
        }
        FrameApplyForm(m_frameId, u"DlgReconnect");
        SetUpLayout();
    }
    void OnDestroy() override { std::erase(s_live, this); }

    void OnUpdate(void* data) override {
        if (!data)
            return;
        bool changed = false;
        UiTimerAdvance(&m_timer, static_cast<const FrameUpdateMsg*>(data)->smoothed, &changed);
        // Seconds are rounded down, so -0.1 still counts as -1 and Yes stays disabled until the
        // full three seconds have passed.
        if (UiTimerGetSeconds(m_timer) >= 0) {
            if (const FrameId timer = FrameGetChild(m_frameId, UI_RECONNECT_TIMER))
                FrameDestroy(timer);
            FrameEnable(FrameGetChild(m_frameId, UI_RECONNECT_YES), 1);
            // Ends the updates, so the timer child is removed and Yes enabled only once.
            FrameUnregisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
        } else if (changed) {
            // The text is rebuilt only when the whole second moves: it shows 3 from -3.0, 2 from
            // -2.0 and 1 from -1.0.
            CtlTextSetCodedText(FrameGetChild(m_frameId, UI_RECONNECT_TIMER), UiTimerGetText(m_timer));
        }
    }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICKED)
            return;
        if (notify.childCode == UI_RECONNECT_YES)
            FrameNotifyParent(m_frameId, UI_RECONNECT_NOTIFY_YES, nullptr, nullptr);
        else if (notify.childCode == UI_RECONNECT_NO)
            FrameNotifyParent(m_frameId, UI_RECONNECT_NOTIFY_NO, nullptr, nullptr);
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        m_layout.Apply(FrameRect{0, 0, layout.width, layout.height});
    }

    // Icon beside the message and the timer, the two buttons below, centred.
    void SetUpLayout() {
        using Ui::CLayout;
        m_layout.Clear();
        // Each node uses up its space, so that nothing lies over its neighbour.
        m_layout.BeginColumn(3, 3, 0);
        // The outer column holds two rows: this one with the icon beside a message and timer
        // column, then the one with the buttons. Each Begin needs its matching End.
        m_layout.BeginRow(3, 0, 1);
        m_layout.AddFrame(UI_RECONNECT_ICON, 0, 0, 1);
        m_layout.BeginColumn(3, 0, 1);
        m_layout.AddFrame(UI_RECONNECT_MESSAGE, 3, 0, 1);
        // Added in either case, although the timer child exists only while a countdown runs.
        m_layout.AddFrame(UI_RECONNECT_TIMER, 1, 0, 1);
        m_layout.End();
        m_layout.End();
        m_layout.BeginRow(1, 2, 1);
        m_layout.AddFrame(UI_RECONNECT_YES, 0, 1, 1);
        m_layout.AddFrame(UI_RECONNECT_NO, 0, 1, 1);
        m_layout.End();
        m_layout.End();
    }

    uint32_t m_countdown = 0;
    std::u16string m_text;
    // Meaningful only when m_countdown is non-zero.
    UiTimer m_timer{};
    Ui::CLayout m_layout;
};

}  // namespace

uintptr_t UiReconnectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT: {
            ASSERTMSG(!s_imageList, "!s_imageList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileMakeIdPath(ART_ICONS, path);
            // Blended over the dialog as the interface's other image lists are.
            s_imageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ICON_TEXTURE_OP, ICON_LAYER_FLAGS,
                                                      Coord2u{64, 64}, Coord2u{256, 64}, path, ICONS);
            break;
        }
        case FRAME_MSG_CLASS_SHUTDOWN:
            if (s_imageList)
                HandleClose(s_imageList);
            // Must be null again, or the assertion in a later class init would fail.
            s_imageList = nullptr;
            break;
        case FRAME_MSG_CLASS_CREATE:
            if (const auto* create = static_cast<const FrameClassCreateMsg*>(data); create && create->styles)
                *create->styles |= STYLE_CLASS_BIT;
            break;
        case FRAME_MSG_MEASURE: {
            // The instance answers first; the layout's own size then replaces that answer unless
            // it is zero in both directions.
            const uintptr_t answer = UiCtlInstanceProc<CReconnect>(hdr, data, result);
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            auto* self = static_cast<CReconnect*>(UiCtlInstanceGet(hdr));
            const Coord2f size = self->m_layout.Measure(Coord2f{measure.width, measure.height});
            if ((size.x != 0 || size.y != 0) && measure.size)
                *measure.size = size;
            return answer;
        }
        default: break;
    }
    return UiCtlInstanceProc<CReconnect>(hdr, data, result);
}

bool UiReconnectGetParam(FrameId frameId, uint32_t* countdown, const char16_t** text) {
    // When no live dialog has this frame id, both outputs are left unwritten.
    for (const CReconnect* dialog : s_live) {
        if (dialog->m_frameId == frameId) {
            *countdown = dialog->m_countdown;
            *text = dialog->m_text.c_str();
            return true;
        }
    }
    return false;
}

void UiTimerSet(UiTimer* timer, int32_t seconds) {
    timer->value = static_cast<float>(seconds);
}

void UiTimerAdvance(UiTimer* timer, float dt, bool* changed) {
    // Comparing floors reports one change even if dt skips several seconds: -2.5 plus 1.7 gives
    // -0.8, floors -3 and -1.
    const float next = timer->value + dt;
    *changed = std::floor(timer->value) != std::floor(next);
    timer->value = next;
}

int32_t UiTimerGetSeconds(const UiTimer& timer) {
    // A plain cast would round towards zero and turn -0.5 into 0, ending a countdown up to a
    // second early.
    return static_cast<int32_t>(std::floor(timer.value));
}

const char16_t* UiTimerGetText(const UiTimer& timer) {
    // Widened to 64 bits first, since the magnitude of the lowest int32_t does not fit in 32. A
    // timer at -75 gives 75, shown as minutes 01 and seconds 15.
    const uint32_t s = static_cast<uint32_t>(std::abs(static_cast<int64_t>(UiTimerGetSeconds(timer))));
    char minutes[6], seconds[3];
    // The remainder limits the minutes to five digits, which with the terminator fill the six-byte
    // buffer.
    snprintf(minutes, sizeof(minutes), "%02u", s / 60 % 100000);
    snprintf(seconds, sizeof(seconds), "%02u", s % 60);
    char16_t wideMinutes[6] = {}, wideSeconds[3] = {};
    // Digits have the same codes in both character types, so they are widened one by one; the
    // zeroed arrays supply the terminator.
    for (int i = 0; minutes[i]; ++i)
        wideMinutes[i] = static_cast<char16_t>(minutes[i]);
    for (int i = 0; seconds[i]; ++i)
        wideSeconds[i] = static_cast<char16_t>(seconds[i]);
    return TextEncode(TEXT_TIMER, TEXT_PARAM_LIT1, wideMinutes, TEXT_PARAM_LIT2, wideSeconds, TEXT_PARAM_END);
}
