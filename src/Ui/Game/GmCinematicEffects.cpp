// The cinematic effects layer: see GmCinematicEffects.h.
#include "Ui/Game/GmCinematicEffects.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmLabel.h"
#include "Ui/Game/GmOverlay.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/UiInput.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr uint32_t SKIP_STYLES = 0x100, BAR_STYLES = 0x100, FADE_STYLES = FRAME_STYLE_FILL_PARENT;
constexpr uint32_t SKIP_COUNT_STYLES = 0x101, SUBTITLE_STYLES = 0x100;
constexpr uint32_t SKIP_CLASS_STYLES = 0x442000;
// The depths order the children as fade, label, bars, then skip button and texts; change one only
// with the others in view.
constexpr int32_t SKIP_DEPTH = 2, BAR_DEPTH = 1, FADE_DEPTH = -1, LABEL_DEPTH = 0, TEXT_DEPTH = 2;
constexpr uint32_t SUBTITLE_TEXT_STYLE = 11, SUBTITLE_TEXT_FLAGS = 16;
constexpr float SUBTITLE_WIDTH_SHARE = 0.8f;
constexpr uint32_t TIMER_SUBTITLE = 0;

constexpr uint32_t BLACK = 0xff000000, WHITE = 0xffffffff;
constexpr uint32_t MATERIAL_FLAGS = 0x20003e0;
constexpr float END_FADE = 0.5f;
constexpr float LOADING_LABEL_HOLD = 5000;
constexpr uint32_t FADE_DESTROY = 1, FADE_FROM_SOURCE = 4;

// The game-master key convention: the B key, acting only with exactly Ctrl+Shift.
constexpr uint32_t KEY_BARS = 66;
constexpr uint32_t KEY_BARS_FLAGS = FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_CTRL | FRAME_HOTKEY_SHIFT;
constexpr uint32_t MODIFIERS_CTRL_SHIFT = 6;

// The glyph of the skip key, one glyph width left of the button, on content layer 4.
constexpr uint32_t GLYPH_LAYER = 4;
constexpr float GLYPH_SCALE = 1.25f;

// Create registers the layer for each of these broadcasts and GmCinematicEffectsProc has a case
// for each. A new broadcast needs both.
constexpr uint32_t kMessages[] = {
    UI_MSG_CINEMATIC_SIGNAL,     UI_MSG_CINEMATIC_START,      UI_MSG_CINEMATIC_CAPTION,
    UI_MSG_CINEMATIC_TEXT_PAIR,  UI_MSG_CINEMATIC_BARS,       UI_MSG_CINEMATIC_FLAG,
    UI_MSG_CINEMATIC_END,        UI_MSG_CINEMATIC_FADE_CLEAR, UI_MSG_CINEMATIC_FADE_COLOR,
    UI_MSG_MISSION_PLAYER_FLAGS,
};

float Seconds(float seconds) {
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

// Hands the image control a material over its whole texture and drops the caller's reference.
void GiveImage(FrameId image, HGrMaterial material) {
    CtlImgSetImage(image, material, Coord2f{1, 1}, Coord2f{1, 1}, Coord2f{0, 0});
    HandleClose(material);
}

// Registers nothing without the privilege, so it has to run again when the player's flags change.
void RegisterBarsKey(FrameId self) {
    if (MissionCliIsPrivileged())
        FrameRegisterHotkey(self, KEY_BARS, KEY_BARS_FLAGS);
}

// The bars are made and destroyed as a pair, and the bottom one's presence stands for both. Asking
// for the present state does nothing, so Start, End, the bars message and the key can come in any
// order without making a second pair.
void ShowBars(FrameId self, bool show) {
    const bool present = FrameGetChild(self, GM_CINEMATIC_CHILD_IMAGE_BAR_BOTTOM) != 0;
    if (show == present)
        return;
    if (!show) {
        const FrameId top = FrameGetChild(self, GM_CINEMATIC_CHILD_IMAGE_BAR_TOP);
        ASSERTMSG(top, "barTopFrameId");
        FrameDestroy(FrameGetChild(self, GM_CINEMATIC_CHILD_IMAGE_BAR_BOTTOM));
        FrameDestroy(top);
        return;
    }
    const FrameId bottom = FrameCreate(self, BAR_STYLES, GM_CINEMATIC_CHILD_IMAGE_BAR_BOTTOM, CtlImgProc, nullptr, nullptr);
    ASSERTMSG(!FrameGetChild(self, GM_CINEMATIC_CHILD_IMAGE_BAR_TOP), "!FrameGetChild(m_frameId, CHILD_IMAGE_BAR_TOP)");
    const FrameId top = FrameCreate(self, BAR_STYLES, GM_CINEMATIC_CHILD_IMAGE_BAR_TOP, CtlImgProc, nullptr, nullptr);
    // Both bars share one material, so the reference made here is dropped once, after the loop.
    // GiveImage would already drop it after the first bar.
    HGrMaterial material = GrMaterialCreateSolidEx(BLACK, MATERIAL_FLAGS, 0);
    for (const FrameId bar : {bottom, top}) {
        FrameSetDepth(bar, BAR_DEPTH);
        CtlImgSetImage(bar, material, Coord2f{1, 1}, Coord2f{1, 1}, Coord2f{0, 0});
    }
    HandleClose(material);
}

// Reuses the fade child when there is one, so a new colour replaces the old instead of adding a
// second layer. A positive time fades the opacity from 0 to 1; a time of 0 sets it to 1 at once,
// which both black starts rely on.
void FadeToColor(FrameId self, uint32_t colour, uint32_t textureOp, float seconds) {
    seconds = Seconds(seconds);
    FrameId fade = FrameGetChild(self, GM_CINEMATIC_CHILD_IMAGE_FADE);
    if (!fade) {
        fade = FrameCreate(self, FADE_STYLES, GM_CINEMATIC_CHILD_IMAGE_FADE, CtlImgProc, nullptr, nullptr);
        FrameSetOpacity(fade, 0);
        FrameSetDepth(fade, FADE_DEPTH);
    }
    GiveImage(fade, GmOverlayMaterial(colour, textureOp));
    if (seconds > 0) {
        FrameFadeOpacity(fade, 0, 1, seconds, 0);
    } else {
        FrameSetOpacity(fade, 1);
        FrameFadeOpacity(fade, 1, 1, seconds, FADE_FROM_SOURCE);
    }
}

// Does nothing when no fade is shown. The layer has no destroy call of its own for the fade child;
// its removal rests on FADE_DESTROY.
void FadeFromColor(FrameId self, float seconds) {
    if (const FrameId fade = FrameGetChild(self, GM_CINEMATIC_CHILD_IMAGE_FADE))
        FrameFadeOpacity(fade, 1, 0, Seconds(seconds), FADE_DESTROY);
}

void ShowLabel(FrameId self, const char16_t* title, const char16_t* subtitle, float hold) {
    const FrameId label = GmLabelCreate(self, GM_CINEMATIC_CHILD_LABEL, GmLabelParams{title, subtitle, 0, hold, WHITE});
    FrameSetDepth(label, LABEL_DEPTH);
}

// The timer goes with the text: one left running from an old subtitle would remove the next one
// too early.
void DestroySubtitle(FrameId self) {
    if (const FrameId subtitle = FrameGetChild(self, GM_CINEMATIC_CHILD_TEXT_SUBTITLE))
        FrameDestroy(subtitle);
    FrameKillTimer(self, TIMER_SUBTITLE);
}

// The skip button and the count mark a cinematic as shown: this makes both, End destroys both, and
// either one turns a further start away. m_startParam changes only on an accepted start, so End
// decides about the label by the start it belongs to.
void Start(CGmCinematicEffects* ctx, uintptr_t param) {
    const FrameId self = ctx->m_frameId;
    if (FrameGetChild(self, GM_CINEMATIC_CHILD_BUTTON_SKIP) || FrameGetChild(self, GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Cinematic effects: a start while a cinematic is shown ignored");
        return;
    }
    const FrameId skip = FrameCreate(self, SKIP_STYLES, GM_CINEMATIC_CHILD_BUTTON_SKIP, GmCinematicSkipBtnProc,
                                     const_cast<char16_t*>(TextEncodeId(GM_CINEMATIC_TEXT_SKIP)), nullptr);
    FrameSetDepth(skip, SKIP_DEPTH);
    const FrameId count =
        FrameCreate(self, SKIP_COUNT_STYLES, GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT, CtlTextProc, nullptr, nullptr);
    FrameSetDepth(count, TEXT_DEPTH);
    ShowBars(self, true);
    // A start with 0 blacks out the view at once and puts up the loading label; other values leave
    // fade and label alone.
    if (param == 0) {
        FadeToColor(self, BLACK, GM_OVERLAY_TEXTURE_OP, 0);
        const std::u16string title = TextEncodeId(GM_CINEMATIC_TEXT_LOADING_TITLE);
        const std::u16string subtitle = TextEncodeId(GM_CINEMATIC_TEXT_LOADING_SUBTITLE);
        ShowLabel(self, title.c_str(), subtitle.c_str(), LOADING_LABEL_HOLD);
    }
    ctx->m_startParam = param;
}

// Undoes Start and needs both of its frames; without them it logs and changes nothing. The bars go
// even if the message or the key put them up, and a fade still present clears over half a second.
void End(const CGmCinematicEffects* ctx) {
    const FrameId self = ctx->m_frameId;
    const FrameId skip = FrameGetChild(self, GM_CINEMATIC_CHILD_BUTTON_SKIP);
    const FrameId count = FrameGetChild(self, GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT);
    if (!skip || !count) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Cinematic effects: an end without a cinematic shown ignored");
        return;
    }
    FrameDestroy(skip);
    FrameDestroy(count);
    ShowBars(self, false);
    DestroySubtitle(self);
    FadeFromColor(self, END_FADE);
    if (ctx->m_startParam == 0)
        if (const FrameId label = FrameGetChild(self, GM_CINEMATIC_CHILD_LABEL))
            FrameDestroy(label);
}

void SkipCount(FrameId self, const UiMsgCinematicSignal& msg) {
    const FrameId count = FrameGetChild(self, GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT);
    if (!count) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Cinematic effects: a skip count without a cinematic shown ignored");
        return;
    }
    // With value1 at 0 the count is hidden, but its text is still set, so it is current when shown
    // again.
    FrameShow(count, msg.value1 != 0);
    CtlTextSetCodedText(count, TextEncode(GM_CINEMATIC_TEXT_SKIP_COUNT, TEXT_PARAM_NUM1, msg.value1, TEXT_PARAM_NUM2,
                                          msg.value2, TEXT_PARAM_END));
}

// Clears the old subtitle first, since both would use the same child id and timer. The timer is
// set on the layer, not on the text frame, so it arrives in the layer's own timer case. 2500 ms
// become 2.5 seconds. Unlike the skip count, this needs no cinematic shown.
void Subtitle(FrameId self, const UiMsgCinematicCaption& msg) {
    DestroySubtitle(self);
    const FrameId text =
        FrameCreate(self, SUBTITLE_STYLES, GM_CINEMATIC_CHILD_TEXT_SUBTITLE, CtlTextMlProc, nullptr, nullptr);
    FrameSetDepth(text, TEXT_DEPTH);
    FrameSetTextStyle(text, SUBTITLE_TEXT_STYLE);
    FrameSendMsg(text, CTL_TEXTML_MSG_SET_TEXT_FLAGS, reinterpret_cast<void*>(uintptr_t{SUBTITLE_TEXT_FLAGS}), nullptr);
    CtlTextMlSetCodedText(text, msg.text);
    FrameSetTimer(self, TIMER_SUBTITLE, static_cast<float>(msg.ms) / 1000.0f);
}

// Places the children that exist. y grows upwards, so the bottom bar starts at 0 and the top bar
// at h - bar. The bar height is worked out even without bars, because button, count and subtitle
// are measured and placed by it.
void Layout(FrameId self, float w, float h) {
    const float bar = GmCinematicBarHeight(Coord2f{w, h});
    if (const FrameId bottom = FrameGetChild(self, GM_CINEMATIC_CHILD_IMAGE_BAR_BOTTOM))
        FrameSetRect(bottom, Coord2f{0, 0}, Coord2f{w, bar});
    if (const FrameId top = FrameGetChild(self, GM_CINEMATIC_CHILD_IMAGE_BAR_TOP))
        FrameSetRect(top, Coord2f{0, h - bar}, Coord2f{w, bar});
    Coord2f size{};
    if (const FrameId skip = FrameGetChild(self, GM_CINEMATIC_CHILD_BUTTON_SKIP)) {
        FrameMeasure(&size, skip, Coord2f{w, bar});
        FrameSetRect(skip, Coord2f{w - size.x, 0}, size);
    }
    if (const FrameId count = FrameGetChild(self, GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT)) {
        FrameMeasure(&size, count, Coord2f{w, bar});
        // Centred on the top bar's middle line: with h 1080, bar 67.5 and a text 20 high, y is
        // 1080 - 33.75 - 10 = 1036.25.
        FrameSetRect(count, Coord2f{(w - size.x) / 2, h - bar / 2 - size.y / 2}, size);
    }
    if (const FrameId subtitle = FrameGetChild(self, GM_CINEMATIC_CHILD_TEXT_SUBTITLE)) {
        FrameMeasure(&size, subtitle, Coord2f{SUBTITLE_WIDTH_SHARE * w, bar});
        FrameSetRect(subtitle, Coord2f{(w - size.x) / 2, bar / 2 - size.y / 2}, size);
    }
}

// Stores the record before registering the broadcasts, since the start and end handlers fetch it
// through hdr->param and assert when it is null.
void Create(const FrameMsgHdr* hdr) {
    const FrameId self = hdr->frameId;
    auto* ctx = new CGmCinematicEffects{self, 0};
    *hdr->param = ctx;
    FrameSetMouseFlags(self, 0, 0xffffffff);
    RegisterBarsKey(self);
    if (FrameTestStyles(self, GM_CINEMATIC_STYLE_START_BLACK))
        FadeToColor(self, BLACK, GM_OVERLAY_TEXTURE_OP, 0);
    for (const uint32_t msgId : kMessages)
        FrameRegisterBroadcast(self, msgId);
}

}  // namespace

CGmCinematicEffects* GmCinematicEffectsGet(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param && *hdr->param, "ptr");
    return static_cast<CGmCinematicEffects*>(*hdr->param);
}

float GmCinematicBarHeight(Coord2f screen) {
    const float w = screen.x, h = screen.y;
    // On 1920 x 1080 the excess over the picture is about 42, less than 1080 / 8 = 135, so each
    // bar is 67.5 high. On 1280 x 1024 it is about 332, between 128 and 512, so each is about 166.
    return std::max(h / 8, std::min(h - w / 1.85f, h / 2)) / 2;
}

void GmCinematicGetBarMargins(FrameRect* margins) {
    Coord2f size{};
    FrameGetPlacement(0, nullptr, &size, nullptr, nullptr);
    const float bar = GmCinematicBarHeight(size);
    *margins = FrameRect{0, bar, 0, bar};
}

uintptr_t GmCinematicEffectsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: Create(hdr); return 0;
        case FRAME_MSG_DESTROY:
            delete static_cast<CGmCinematicEffects*>(*hdr->param);
            *hdr->param = nullptr;
            return 0;
        case FRAME_MSG_KEY_DOWN: {
            const auto& key = *static_cast<const FrameKeyMsg*>(data);
            // The privilege is asked for again at the press, as it may have changed since the key
            // was registered. The modifiers must match exactly, so a further one held down stops
            // the toggle.
            if (key.key == KEY_BARS && key.modifiers == MODIFIERS_CTRL_SHIFT && MissionCliIsPrivileged())
                ShowBars(self, !FrameGetChild(self, GM_CINEMATIC_CHILD_IMAGE_BAR_BOTTOM));
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            if (notify.childCode == GM_CINEMATIC_CHILD_BUTTON_SKIP && notify.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                // Disabled before the request goes out, so that further clicks do not repeat it.
                // The layer never enables the button again; the next accepted start makes a new
                // one.
                FrameEnable(notify.frameId, 0);
                CiCliRequestSkip();
            }
            return 0;
        }
        case FRAME_MSG_TIMER:
            if (static_cast<const FrameTimerMsg*>(data)->timerId == TIMER_SUBTITLE)
                DestroySubtitle(self);
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            *measure.size = Coord2f{measure.width, measure.height};
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            Layout(self, layout.width, layout.height);
            return 0;
        }
        case UI_MSG_CINEMATIC_SIGNAL: SkipCount(self, *static_cast<const UiMsgCinematicSignal*>(data)); return 0;
        case UI_MSG_CINEMATIC_START:
            // Here the data pointer is itself the start word and must not be dereferenced, unlike
            // the data of the bars and fade messages.
            Start(GmCinematicEffectsGet(hdr), reinterpret_cast<uintptr_t>(data));
            return 0;
        case UI_MSG_CINEMATIC_CAPTION: Subtitle(self, *static_cast<const UiMsgCinematicCaption*>(data)); return 0;
        case UI_MSG_CINEMATIC_TEXT_PAIR: {
            const auto& msg = *static_cast<const UiMsgCinematicTextPair*>(data);
            ShowLabel(self, msg.first, msg.second, static_cast<float>(msg.value) / 1000.0f);
            return 0;
        }
        case UI_MSG_CINEMATIC_BARS: ShowBars(self, *static_cast<const uint32_t*>(data) != 0); return 0;
        case UI_MSG_CINEMATIC_FLAG:
            if (const FrameId skip = FrameGetChild(self, GM_CINEMATIC_CHILD_BUTTON_SKIP))
                FrameEnable(skip, 0);
            return 0;
        case UI_MSG_CINEMATIC_END: End(GmCinematicEffectsGet(hdr)); return 0;
        case UI_MSG_CINEMATIC_FADE_CLEAR: FadeFromColor(self, *static_cast<const float*>(data)); return 0;
        case UI_MSG_CINEMATIC_FADE_COLOR: {
            const auto& msg = *static_cast<const UiMsgCinematicFadeColor*>(data);
            FadeToColor(self, msg.color, msg.mode, msg.seconds);
            return 0;
        }
        case UI_MSG_MISSION_PLAYER_FLAGS:
            // The old keys go first, so a player who lost the privilege loses the key and one who
            // kept it does not register it twice.
            FrameUnregisterAllHotkeys(self);
            RegisterBarsKey(self);
            return 0;
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

// Apart from the class set-up and the skip key, messages also go on to the base button, so its own
// create and paint work still takes place.
uintptr_t GmCinematicSkipBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.baseProc = UiCtlBtnProc;
            *create.styles |= SKIP_CLASS_STYLES;
            return 0;
        }
        case FRAME_MSG_CREATE:
            FrameRegisterHotkey(hdr->frameId, GM_VIEW_KEY_ESCAPE, 0);
            break;
        case FRAME_MSG_KEY_DOWN:
            if (static_cast<const FrameKeyMsg*>(data)->key == GM_VIEW_KEY_ESCAPE) {
                // The key becomes a click on the button itself, so the layer can handle key and
                // mouse in one place, its child notification case. The message ends here and does
                // not reach the base.
                FrameSendMsg(hdr->frameId, CTL_BTN_MSG_CLICK, nullptr, nullptr);
                return 0;
            }
            break;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            HFrameImageList list = nullptr;
            uint32_t glyph = 0;
            if ((paint.layerMask & (1u << GLYPH_LAYER)) && FrameIsGamepadActive() &&
                UiInputGetKeyGlyph(GM_VIEW_KEY_ESCAPE, &list, &glyph, nullptr, nullptr)) {
                // For a button 40 high s is 50 and y is -5: the glyph spans x from -100 to -50 and
                // y from -5 to 45, so it lies left of the button and is centred on its height.
                const float s = GLYPH_SCALE * paint.height;
                const float y = (paint.height - s) / 2;
                FrameAddContentImage(hdr->frameId, FrameRect{-2 * s, y, -s, y + s}, list, glyph, GLYPH_LAYER, nullptr);
            }
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
