/*
 * Draws the overlays that lie over a skill icon, from still marks to the recharge band, duration
 * bar, clock and requirement icons. The exported procedures pass frame messages to one shared
 * template, which starts or stops the class's image lists, hands control messages to the instance
 * and leaves the rest to the instance dispatch. A control message stores new values and asks for a
 * repaint, and the next paint reads them back; animated overlays do the same from the update
 * broadcast. Image lists are class statics shared by instances, so class start-up must come before
 * the first paint and shut-down after the last. The functions at the end fetch the instance record
 * by message to read its live values.
 */
#include "Ui/Game/Controls/GmCtlSkImageEffect.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/GmClock.h"
#include "Ui/UiArt.h"
#include "Ui/UiInput.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The record query of the diagnostics.
constexpr uint32_t EFFECT_MSG_GET_RECORD = 120;
constexpr uint32_t LIST_FORMAT = 0, LIST_OP = 7, LIST_LAYER_FLAGS = 18;
// A mask is 1 shifted left by its layer number, so layer 5 gives 0x20. Change a layer and its mask
// together, or OnPaint tests for one layer and draws into another.
constexpr uint32_t LAYER_0 = 0, LAYER_MASK_0 = 1, LAYER_5 = 5, LAYER_MASK_5 = 0x20;
// Must stay a power of two, because the random start image is cut with ANIMATION_IMAGES - 1 as a
// bit mask. It also matches the art: 256 x 256 cut into 64 x 64 gives 4 * 4 = 16 images.
constexpr uint32_t ANIMATION_IMAGES = 16;
constexpr float ANIMATION_STEP = 1.0f / 16;
constexpr uint32_t UNUSABLE_COLOR = 0x80FFFFFF;

// An image list cut from an art file: file id, art and image sizes, image count.
struct ArtList {
    uint32_t fileId;
    Coord2u art, image;
    uint32_t count;
};
// ArtList holds the art size before the image size, while the frame call takes the image size
// first; swapping them would still compile.
HFrameImageList CreateList(const ArtList& a) {
    return FrameImageListCreateFromArt(LIST_FORMAT, LIST_OP, LIST_LAYER_FLAGS, a.image, a.art, UiArtName(a.fileId),
                                       a.count);
}
// The list must be null on entry, so a second class start-up without a shut-down between is fatal
// rather than a leaked list.
void InitList(HFrameImageList* list, const ArtList& art) {
    ASSERTMSG(!*list, "!sm_imageList");
    *list = CreateList(art);
}
// Nulling the handle lets a later class start-up pass the check in InitList.
void CloseList(HFrameImageList* list) {
    ASSERTMSG(*list, "sm_imageList");
    HandleClose(*list);
    *list = nullptr;
}

// The common frame procedure of an effect class T with class statics S: start-up and
// shut-down of the statics, the record query, then the instance dispatch.
template <class T>
uintptr_t EffectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The two class messages concern statics, not an instance, so they are answered before
    // anything looks one up. InitClass and ShutdownClass are found at compile time on T, falling
    // back to the empty ones in CEffect.
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT: T::InitClass(); return 0;
        case FRAME_MSG_CLASS_SHUTDOWN: T::ShutdownClass(); return 0;
        case EFFECT_MSG_GET_RECORD: *static_cast<T**>(result) = UiCtlInstanceGet<T>(hdr); return 0;
        default: break;
    }
    // Control messages from FRAME_MSG_EX up to 119 go to OnControl, whose return value becomes the
    // procedure's result. The upper bound keeps the record query, 120, out of that range; a new
    // control message must stay below it.
    if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < EFFECT_MSG_GET_RECORD)
        return UiCtlInstanceGet<T>(hdr)->OnControl(hdr->msgId, data);
    return UiCtlInstanceProc<T>(hdr, data, result);
}

// Fetches the instance behind a frame. The query writes a T* through an untyped pointer, so the
// class check has to come first: with a frame of another class the pointer would have the wrong
// type.
template <class T>
T* RecordOf(FrameId frameId, FrameProc proc) {
    ASSERTMSG(FrameHasClass(frameId, proc), "FrameHasClass(frameId, proc)");
    T* record = nullptr;
    FrameSendMsg(frameId, EFFECT_MSG_GET_RECORD, nullptr, &record);
    return record;
}

// Gives the effects empty defaults. These functions are not virtual: a derived class replaces one
// by hiding its name, and EffectProc calls through the concrete T. A call through a CEffect
// pointer would reach the empty version.
class CEffect : public CUiCtlInstance {
public:
    static void InitClass() {}
    static void ShutdownClass() {}
    uintptr_t OnControl(uint32_t, void*) { return 0; }
};

// ---- Plain marks ----

template <uint32_t FILE_ID, uint32_t ART, uint32_t IMAGE, uint32_t INDEX>
class CMark : public CEffect {
public:
    // The count is the square of the whole images per side: 64 / 32 = 2 gives 4 images, and 64 /
    // 56 = 1 gives a single one. INDEX must lie below that count.
    static void InitClass() { InitList(&s_list, ArtList{FILE_ID, {ART, ART}, {IMAGE, IMAGE}, ART / IMAGE * (ART / IMAGE)}); }
    static void ShutdownClass() { CloseList(&s_list); }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (paint.layerMask & LAYER_MASK_0)
            FrameAddContentImage(m_frameId, paint.inner, s_list, INDEX, LAYER_0, nullptr);
    }
    // Each distinct set of template arguments has its own list. CMarkA and CActive cut the same
    // art but differ in INDEX, so they hold separate lists with separate lifetimes.
    static inline HFrameImageList s_list = nullptr;
};
using CMarkA = CMark<157942, 64, 32, 3>;
using CMarkB = CMark<265557, 64, 56, 0>;
using CMarkC = CMark<144753, 64, 64, 0>;
using CActive = CMark<157942, 64, 32, 1>;
using CIdle = CMark<143776, 64, 64, 0>;
using CMarkD = CMark<265562, 64, 56, 0>;

// ---- Animated images ----

struct CAnimation {
    // The random image and partial timer keep overlays created together from stepping in unison.
    uint32_t image = RandNext() & (ANIMATION_IMAGES - 1);
    float timer = RandFloatRange(0, ANIMATION_STEP);
    // Steps the image; whether it changed.
    bool Advance(float seconds) {
        // At most one image is stepped per call, and time beyond the step is dropped. With updates
        // of 1/60 s the fourth one reaches 0.0667 >= 0.0625, so a full cycle takes about 1.07 s; a
        // single update of 0.5 s still moves on by one image.
        timer += seconds;
        if (timer < ANIMATION_STEP)
            return false;
        image = (image + 1) % ANIMATION_IMAGES;
        timer = 0;
        return true;
    }
};

// Two things run here side by side: the looping image, and the adrenaline timer, which makes the
// shown fraction blink as it nears its end. The fraction itself changes by message alone.
class CRecharge : public CEffect {
public:
    static void InitClass() { InitList(&s_list, ArtList{143772, {256, 256}, {64, 64}, ANIMATION_IMAGES}); }
    static void ShutdownClass() { CloseList(&s_list); }

    void OnCreate(void*) override { FrameRegisterBroadcast(m_frameId, FRAME_MSG_UPDATE); }
    // The image and its timer live in m_animation and are copied into m_state just for this
    // reader, so those two fields are stale until it is called. The pointer leads into the
    // instance and must not outlive the frame.
    const GmCtlSkRechargeState* State() {
        m_state.image = m_animation.image;
        m_state.imageTimer = m_animation.timer;
        return &m_state;
    }
    void OnUpdate(void* data) override {
        const float d = static_cast<const FrameUpdateMsg*>(data)->raw;
        if (m_animation.Advance(d))
            FrameInvalidateLayers(m_frameId, LAYER_MASK_0);
        // Counts the timer down; zero means it is not running. When it runs out, hidden stays
        // true, so the fraction is drawn as 0 until another adrenaline message clears it.
        if (m_state.adrenaline > 0) {
            m_state.adrenaline -= d;
            if (m_state.adrenaline <= 0) {
                m_state.hidden = true;
                FrameInvalidateLayers(m_frameId, LAYER_MASK_0);
            } else if (m_state.adrenaline <= m_state.nextBlink) {
                m_state.hidden = !m_state.hidden;
                // The gap between blinks is an eighth of the time left, held between 1/16 s and
                // 1/3 s. At 4 s left, 0.5 is cut to 0.333, so the next toggle comes at about 3.67;
                // at 1 s left the gap is 0.125; from 0.5 s down it stays at 0.0625. One update
                // toggles at most once.
                const float step = std::clamp(m_state.adrenaline * 0.125f, 0.0625f, 0.33333334f);
                m_state.nextBlink = std::max(0.0f, m_state.adrenaline - step);
                FrameInvalidateLayers(m_frameId, LAYER_MASK_0);
            }
        }
    }
    uintptr_t OnControl(uint32_t msgId, void* data) {
        ASSERTMSG(data, "data");
        // Both messages point at a float, which is why the null check stands ahead of the choice
        // between them.
        const float value = *static_cast<const float*>(data);
        if (msgId == GM_CTL_SKILL_EFFECT_MSG_SET_FRACTION) {
            const float fraction = std::clamp(value, 0.0f, 1.0f);
            if (fraction != m_state.fraction) {
                m_state.fraction = fraction;
                FrameInvalidateLayers(m_frameId, LAYER_MASK_0);
            }
        } else if (msgId == GM_CTL_SKILL_EFFECT_MSG_SET_ADRENALINE) {
            // Negative times count as 0, which stops the timer and shows the fraction steadily.
            // Blinking starts in the last 4 s: a time of 8 waits until 4 are left, while a time of
            // 2 toggles on the next update.
            const float t = std::max(0.0f, value);
            m_state.adrenaline = t;
            m_state.nextBlink = std::min(t, 4.0f);
            m_state.hidden = false;
        }
        return 0;
    }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & LAYER_MASK_0))
            return;
        // The height is split in two. For height 56 and fraction 0.25, s is 14: y from 0 to 42
        // gets a texture height of 0, which stretches the image's first row, and y from 42 to 56
        // gets the first quarter of the rows. A hidden state counts as fraction 0, so the
        // stretched row fills the frame.
        const float fraction = m_state.hidden ? 0 : m_state.fraction;
        const float s = paint.height * fraction;
        Coord2f dims{}, pos{};
        // The material handle belongs to this call and is closed once both bands have been added;
        // an early return between would leak it.
        HGrMaterial material = FrameImageListGetImage(s_list, m_animation.image, &dims, &pos);
        // The covered band from the top shows the image's rows down to the fraction; the
        // rest repeats its first row.
        if (paint.height - s > 0)
            FrameAddContentMaterial(m_frameId, FrameRect{0, 0, paint.width, paint.height - s}, material,
                                    Coord2f{dims.x, 0}, pos, LAYER_0, nullptr);
        // At fraction 0 this band is empty and at fraction 1 the other one is, so neither adds a
        // quad of no height.
        if (s > 0)
            FrameAddContentMaterial(m_frameId, FrameRect{0, paint.height - s, paint.width, paint.height}, material,
                                    Coord2f{dims.x, dims.y * fraction}, pos, LAYER_0, nullptr);
        HandleClose(material);
    }

    GmCtlSkRechargeState m_state{1.0f, 0, 0, std::numeric_limits<float>::infinity(), 0, false};
    CAnimation m_animation;
    static inline HFrameImageList s_list = nullptr;
};

class CSweep : public CEffect {
public:
    static void InitClass() { InitList(&s_list, ArtList{143774, {256, 256}, {64, 64}, ANIMATION_IMAGES}); }
    static void ShutdownClass() { CloseList(&s_list); }
    void OnCreate(void*) override { FrameRegisterBroadcast(m_frameId, FRAME_MSG_UPDATE); }
    // Repaints when the image steps, not on every update.
    void OnUpdate(void* data) override {
        if (m_animation.Advance(static_cast<const FrameUpdateMsg*>(data)->raw))
            FrameInvalidateLayers(m_frameId, LAYER_MASK_0);
    }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (paint.layerMask & LAYER_MASK_0)
            FrameAddContentImage(m_frameId, paint.inner, s_list, m_animation.image, LAYER_0, nullptr);
    }
    CAnimation m_animation;
    static inline HFrameImageList s_list = nullptr;
};

// ---- Duration ----

// The duration's bar: a progress bar drawn in the colour the image gives it (kept in the
// frame's user data); a flash brightens it for a moment.
constexpr uint32_t BAR_MSG_FLASH = 94, BAR_MSG_SET_COLOR = 95;
constexpr uint32_t BAR_HEIGHT = 4, BAR_COLOR_FLAGS = 0x20003E0;
constexpr float BAR_FLASH_OPACITY = 0.25f, BAR_FLASH_SECONDS = 0.5f;
// Builds on the standard progress control: the bar's two own messages, the measuring and the
// drawing of the bar element are answered here, and everything else goes to the base procedure.
uintptr_t DurationBarProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlProgressProc;
            return 0;
        case BAR_MSG_SET_COLOR:
            // The colour itself is stored, not the pointer, so the sender's variable need not
            // outlive the message.
            FrameSetUserData(hdr->frameId, *static_cast<const uint32_t*>(data));
            FrameInvalidate(hdr->frameId);
            return 0;
        case BAR_MSG_FLASH:
            FrameFadeOpacity(hdr->frameId, BAR_FLASH_OPACITY, 1.0f, BAR_FLASH_SECONDS, 4);
            return 0;
        // Takes the full width offered and a fixed height of 4 pixels, which CDuration::OnLayout
        // relies on to place the bar.
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            *measure.size = Coord2f{measure.width, BAR_HEIGHT * FrameGetPixelSize()};
            return 0;
        }
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            // Other elements of the progress control break out of the switch and are drawn by the
            // base.
            if (add.kind == CTL_PROGRESS_DRAW_BAR) {
                FrameAddContentColor(hdr->frameId, add.rect, FrameGetUserData(hdr->frameId), BAR_COLOR_FLAGS, add.layer,
                                     add.outModel);
                return 0;
            }
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class CDuration : public CEffect {
public:
    // The progress control counts in whole units, so a fraction of the time is shown in steps of
    // 1/10000.
    static constexpr uint32_t MAXIMUM = 10000;
    void OnCreate(void*) override {
        // Created under child code 0, the code Bar() looks up. The numbers that follow travel in
        // the data pointer itself, so the null data of SET_CURRENT means 0.
        const FrameId bar = FrameCreate(m_frameId, 0, 0, DurationBarProc, nullptr, nullptr);
        FrameSetMouseFlags(bar, 0, ~0u);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAXIMUM, reinterpret_cast<void*>(uintptr_t{MAXIMUM}), nullptr);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, nullptr, nullptr);
    }
    FrameId Bar() const { return FrameGetChild(m_frameId, 0); }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float pixel = FrameGetPixelSize();
        Coord2f measured{};
        FrameMeasure(&measured, Bar(), Coord2f{layout.width, layout.height});
        const float width = layout.width * 0.85f;
        // The margin is rounded down to whole pixels. In a 56 x 56 frame with a pixel size of 1,
        // 2.24 becomes 2, so the 4-high bar starts at y = 56 - 2 - 4 = 50; it is 47.6 wide and
        // starts at x = 4.2.
        const float top = std::floor(layout.height * 0.04f / pixel) * pixel;
        FrameSetRect(Bar(), Coord2f{(layout.width - width) / 2, layout.height - top - measured.y},
                     Coord2f{width, measured.y});
    }
    uintptr_t OnControl(uint32_t msgId, void* data) {
        ASSERTMSG(data, "data");
        if (msgId == GM_CTL_SKILL_EFFECT_MSG_SET_COLOR) {
            FrameSendMsg(Bar(), BAR_MSG_SET_COLOR, data, nullptr);
        } else if (msgId == GM_CTL_SKILL_EFFECT_MSG_SET_TIMES) {
            const auto& times = *static_cast<const GmCtlSkillTimes*>(data);
            uintptr_t value = 0, maximum = 0;
            FrameSendMsg(Bar(), CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &value);
            FrameSendMsg(Bar(), CTL_PROGRESS_MSG_GET_MAXIMUM, nullptr, &maximum);
            const auto m = static_cast<float>(maximum);
            uint32_t next = 0;
            float rate = 0;
            // An endless duration shows a full bar at rate 0. It needs its own case, since
            // infinity times the maximum could not be converted to an integer.
            if (std::isinf(times.remaining) && times.remaining > 0) {
                next = static_cast<uint32_t>(maximum);
            } else if (times.total != 0) {
                // With 5 of 20 remaining, next is 10000 * 5 / 20 = 2500 and the rate is -500. The
                // clamp keeps a negative remainder from reaching the unsigned conversion, and a
                // total of 0 skips the division and leaves the bar empty and still.
                next = static_cast<uint32_t>(std::max(0.0f, std::floor(m * times.remaining / times.total)));
                rate = -(m / times.total);
            }
            // Flashes when the bar is about to rise, as when a duration is renewed. The old value
            // must be read before SET_CURRENT overwrites it.
            if (value < next)
                FrameSendMsg(Bar(), BAR_MSG_FLASH, nullptr, nullptr);
            FrameSendMsg(Bar(), CTL_PROGRESS_MSG_SET_CURRENT, reinterpret_cast<void*>(uintptr_t{next}), nullptr);
            FrameSendMsg(Bar(), CTL_PROGRESS_MSG_SET_RATE, &rate, nullptr);
        }
        return 0;
    }
};

// ---- Unusable shade ----

class CUnusable : public CEffect {
public:
    static void InitClass() {
        ASSERTMSG(!s_list, "!sm_imageList");
        s_list = FrameImageListCreate(LIST_FORMAT, LIST_OP, LIST_LAYER_FLAGS, Coord2u{56, 56});
        // OnPaint draws image 0, so it relies on this being the list's one allocated index.
        const uint32_t index = FrameImageListAllocIndex(s_list);
        HGrTexture texture = GrTextureCreateFromFile(UiArtName(122685), 0x10);
        FrameImageListSetImage(s_list, index, texture, Coord2u{0, 0}, 0, 0);
        HandleClose(texture);
    }
    static void ShutdownClass() { CloseList(&s_list); }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & LAYER_MASK_0))
            return;
        // The model is asked for so that it can be tinted. The call may leave it null, and a
        // handle that does come back has to be closed here.
        HGrModel model = nullptr;
        FrameAddContentImage(m_frameId, paint.inner, s_list, 0, LAYER_0, &model);
        if (model) {
            GrModelSetColor(model, UNUSABLE_COLOR);
            HandleClose(model);
        }
    }
    static inline HFrameImageList s_list = nullptr;
};

// ---- Key glyph ----

constexpr uint32_t KEY_GLYPH_SIZE = 24;
// Zero means no action and passes; any other value has to be a key action.
void CheckKeyAction(uint32_t actionId) {
    ASSERTMSG((actionId >= CONST_KEY_FIRST && actionId < CONST_KEY_TERM) || actionId == 0,
              "(actionId >= CONST_KEY_FIRST && actionId < CONST_KEY_TERM) || actionId == 0");
}

class CKeyGlyph : public CEffect {
public:
    void OnCreate(void*) override {
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_GAMEPAD_ACTIVE);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_GAMEPAD_MODIFIER);
    }
    uintptr_t OnControl(uint32_t msgId, void* data) {
        if (msgId == GM_CTL_SKILL_EFFECT_MSG_SET_KEY_ACTION) {
            // The action is carried in the data pointer itself, so null is a valid message that
            // clears the glyph.
            const uint32_t action = FrameWordOf(data);
            CheckKeyAction(action);
            if (action != m_action) {
                m_action = action;
                FrameInvalidate(m_frameId);
            }
        }
        return 0;
    }
    // The modifier affects nothing but the opacity chosen in OnPaint, so a repaint is enough to
    // follow it, and without an action there is nothing to redraw.
    void OnGamepadChange() {
        if (m_action)
            FrameInvalidateLayers(m_frameId, LAYER_MASK_0);
    }
    // An offered size of 0 or less is taken as no limit: a width of 16 gives 16, while 0 or 40
    // gives 24.
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        const auto side = static_cast<float>(KEY_GLYPH_SIZE);
        *measure.size = Coord2f{measure.width > 0 ? std::min(measure.width, side) : side,
                                measure.height > 0 ? std::min(measure.height, side) : side};
    }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & LAYER_MASK_0) || !m_action)
            return;
        HFrameImageList list = nullptr;
        uint32_t glyph = 0;
        FrameGamepadBinding binding{};
        if (!UiInputGetKeyGlyph(m_action, &list, &glyph, nullptr, &binding))
            return;
        // Dims the glyph to half when its button needs a modifier other than the current one. A
        // binding without a button or modifier stays at full opacity. The opacity is set on every
        // paint that reaches here, so the dimming is undone once the modifier matches.
        const bool otherModifier = binding.button && binding.modifier && !FrameGamepadIsCurrentModifier(binding.modifier);
        FrameSetOpacity(m_frameId, otherModifier ? 0.5f : 1.0f);
        FrameAddContentImage(m_frameId, paint.inner, list, glyph, LAYER_0, nullptr);
    }
    uint32_t m_action = 0;
};

// ---- Pending icon ----

constexpr uint32_t PENDING_TIMER = 0;
constexpr float PENDING_POLL_SECONDS = 1.0f, PENDING_FADE_SECONDS = 1.5f;

class CPending : public CEffect {
public:
    static void InitClass() { InitList(&s_list, ArtList{257172, {64, 64}, {56, 56}, 1}); }
    static void ShutdownClass() { CloseList(&s_list); }
    // The data points at the create parameter, and that pointer's own bits are the file id, which
    // must not be 0.
    void OnCreate(void* data) override {
        m_pendingFileId = FrameWordOf(*static_cast<void* const*>(data));
        ASSERTMSG(m_pendingFileId, "m_pendingFileId");
        FrameSetTimer(m_frameId, PENDING_TIMER, PENDING_POLL_SECONDS);
    }
    // The timer is set again after each miss, so the file is looked for once a second. Once it
    // exists the icon fades out over 1.5 s and the timer is left unset, which ends the polling;
    // the frame is not destroyed here.
    void OnTimer(void* data) override {
        if (static_cast<const FrameTimerMsg*>(data)->timerId != PENDING_TIMER)
            return;
        if (FileIdExists(nullptr, m_pendingFileId, 0))
            FrameFadeOpacity(m_frameId, 1.0f, 0.0f, PENDING_FADE_SECONDS, 1);
        else
            FrameSetTimer(m_frameId, PENDING_TIMER, PENDING_POLL_SECONDS);
    }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (paint.layerMask & LAYER_MASK_0)
            FrameAddContentImage(m_frameId, paint.inner, s_list, 0, LAYER_0, nullptr);
    }
    uint32_t m_pendingFileId = 0;
    static inline HFrameImageList s_list = nullptr;
};

// ---- Clock ----

class CClock : public CEffect {
public:
    // The model covers the unit square and is scaled at paint time, so a change of the frame's
    // size needs no new model.
    void OnCreate(void*) override {
        m_clock = GmClockCreate(0);
        m_model = GmClockSetRect(m_clock, FrameRect{0, 0, 1, 1});
    }
    void OnDestroy() override {
        HandleClose(m_model);
        GmClockDestroy(m_clock);
    }
    uintptr_t OnControl(uint32_t msgId, void* data) {
        if (msgId == GM_CTL_SKILL_EFFECT_MSG_SET_CLOCK) {
            ASSERTMSG(data, "data");
            const auto& times = *static_cast<const GmCtlSkillTimes*>(data);
            // With 4 of 10 remaining, 6 have elapsed. Equal values are handled apart because
            // infinity minus infinity is not a number; a remainder above the total counts as 0
            // elapsed.
            const float elapsed = times.remaining == times.total ? 0 : std::max(0.0f, times.total - times.remaining);
            GmClockSetTimes(m_clock, elapsed, times.total);
            // The broadcast is registered here rather than at creation, because OnUpdate drops it
            // when the clock stops; each new time has to start the updates again.
            FrameRegisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
            FrameInvalidateLayers(m_frameId, LAYER_MASK_0);
        }
        return 0;
    }
    void OnUpdate(void* data) override {
        const bool running = GmClockAdvance(m_clock, static_cast<const FrameUpdateMsg*>(data)->raw);
        FrameInvalidateLayers(m_frameId, LAYER_MASK_0);
        // The final state is marked for painting before the updates end. The notification comes
        // last, and nothing after it touches the instance, so the owner may remove the overlay in
        // reply.
        if (!running) {
            FrameUnregisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
            FrameNotifyParent(m_frameId, GM_CTL_SKILL_EFFECT_NOTIFY_CLOCK_DONE, nullptr, nullptr);
        }
    }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & LAYER_MASK_0))
            return;
        GmCtlSkImageAddUnitModel(m_frameId, m_model, paint.width, paint.height, LAYER_0);
    }
    GmClock* m_clock = nullptr;
    HGrModel m_model = nullptr;
};

// ---- Requirements ----

class CRequirements : public CEffect {
public:
    static void InitClass() {
        InitList(&s_provided, ArtList{164476, {128, 64}, {32, 32}, 6});
        InitList(&s_required, ArtList{164477, {128, 64}, {32, 32}, 6});
        ASSERTMSG(!s_weapon, "!sm_imageList");
        s_weapon = FrameImageListCreateFromArt(LIST_FORMAT, LIST_OP, LIST_LAYER_FLAGS, Coord2u{21, 64}, Coord2u{128, 128},
                                               UiArtName(158160), SKILL_STIPULATIONS_WEAPON_TYPES);
        InitList(&s_failed, ArtList{158162, {64, 64}, {56, 56}, 1});
    }
    static void ShutdownClass() {
        CloseList(&s_provided);
        CloseList(&s_required);
        CloseList(&s_weapon);
        CloseList(&s_failed);
    }
    // Answers 1 when a value changed and 0 when the message repeats what is held, so the sender
    // can tell the two apart. GET_FAILED ignores its data and returns the flag.
    uintptr_t OnControl(uint32_t msgId, void* data) {
        if (msgId == GM_CTL_SKILL_EFFECT_MSG_GET_FAILED)
            return m_values.failed;
        if (msgId != GM_CTL_SKILL_EFFECT_MSG_SET_REQUIREMENTS)
            return 0;
        const auto& msg = *static_cast<const GmCtlSkillRequirements*>(data);
        ASSERTMSG(msg.requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES,
                  "msg.requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES");
        if (msg.providedCombo == m_values.providedCombo && msg.requiredCombo == m_values.requiredCombo &&
            msg.requiredWeaponType == m_values.requiredWeaponType && msg.failed == m_values.failed)
            return 0;
        m_values = msg;
        FrameInvalidate(m_frameId);
        return 1;
    }
    // Draws in two layers: the failed shade in layer 0, and the combo and weapon icons in layer 5.
    // A paint may ask for either or both.
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        const float w = paint.width, h = paint.height;
        ASSERTMSG(w >= 0 && h >= 0, "MathRectIsValid(rect)");
        if ((paint.layerMask & LAYER_MASK_0) && m_values.failed)
            FrameAddContentImage(m_frameId, paint.inner, s_failed, 0, LAYER_0, nullptr);
        if (!(paint.layerMask & LAYER_MASK_5))
            return;
        // These tables turn a combo or weapon value into its image's position in the art: provided
        // combo 1 is image 0 and weapon type 2 is image 4. A new value needs an entry here as well
        // as an image in the list.
        static constexpr uint32_t PROVIDED[6] = {3, 0, 1, 2, 4, 5};
        static constexpr uint32_t WEAPON[9] = {3, 0, 4, 2, 5, 7, 8, 6, 1};
        static constexpr uint32_t REQUIRED[5] = {3, 0, 1, 2, 4};
        // The icons keep their art's proportions in a frame of 56: 4/7 of it is the 32 of a combo
        // image, 0.375 is the 21 of a weapon image, and 8/7 is its height of 64, which reaches
        // past the frame's own height.
        const float link = 4.0f / 7;
        if (m_values.providedCombo != GM_CTL_SKILL_COMBO_NONE) {
            ASSERTMSG(m_values.providedCombo < 6, "providedComboLink");
            FrameAddContentImage(m_frameId, FrameRect{w * (1 - link), 0, w, h * link}, s_provided,
                                 PROVIDED[m_values.providedCombo], LAYER_5, nullptr);
        }
        // The weapon and the required combo share the same corner, so the weapon wins when both
        // are set. A type equal to SKILL_STIPULATIONS_WEAPON_TYPES means no weapon and is never
        // used as an index.
        if (m_values.requiredWeaponType != SKILL_STIPULATIONS_WEAPON_TYPES) {
            FrameAddContentImage(m_frameId, FrameRect{0, 0, 0.375f * w, h * 8 / 7}, s_weapon,
                                 WEAPON[m_values.requiredWeaponType], LAYER_5, nullptr);
        } else if (m_values.requiredCombo != GM_CTL_SKILL_COMBO_NONE) {
            ASSERTMSG(m_values.requiredCombo < 5, "requiredComboLink");
            FrameAddContentImage(m_frameId, FrameRect{0, 0, w * link, h * link}, s_required,
                                 REQUIRED[m_values.requiredCombo], LAYER_5, nullptr);
        }
    }
    GmCtlSkillRequirements m_values{GM_CTL_SKILL_COMBO_NONE, GM_CTL_SKILL_COMBO_NONE, SKILL_STIPULATIONS_WEAPON_TYPES, 1};
    static inline HFrameImageList s_provided = nullptr, s_required = nullptr, s_weapon = nullptr, s_failed = nullptr;
};

}  // namespace

// Draws a model built over the unit square at the given size. The scale goes through the shared
// world transform: it must be set before the model takes it, and reset afterwards so that it does
// not carry over to whatever is drawn next.
void GmCtlSkImageAddUnitModel(FrameId frameId, HGrModel model, float width, float height, uint32_t layer) {
    GrTransIdentity(GR_TRANSFORM_WORLD);
    const float scale[3] = {width, height, 1};
    GrTransScale(GR_TRANSFORM_WORLD, scale);
    GrModelSetWorldTransform(model, 0);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    FrameAddContentModels(frameId, 1, &model, layer);
}

// Each effect has a procedure of its own because the procedure is what identifies the frame's
// class, as the FrameHasClass check in RecordOf shows.
uintptr_t GmCtlSkImageEffectMarkAProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return EffectProc<CMarkA>(hdr, data, result);
}
uintptr_t GmCtlSkImageEffectMarkBProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return EffectProc<CMarkB>(hdr, data, result);
}
uintptr_t GmCtlSkImageEffectMarkCProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return EffectProc<CMarkC>(hdr, data, result);
}
uintptr_t GmCtlSkImageEffectActiveProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return EffectProc<CActive>(hdr, data, result);
}
uintptr_t GmCtlSkImageEffectIdleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return EffectProc<CIdle>(hdr, data, result);
}
uintptr_t GmCtlSkImageEffectMarkDProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return EffectProc<CMarkD>(hdr, data, result);
}
uintptr_t GmCtlSkImageEffectRechargeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return EffectProc<CRecharge>(hdr, data, result);
}
uintptr_t GmCtlSkImageEffectDurationProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return EffectProc<CDuration>(hdr, data, result);
}
uintptr_t GmCtlSkImageEffectUnusableProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return EffectProc<CUnusable>(hdr, data, result);
}
// The two gamepad broadcasts are caught here, ahead of the common procedure, and count only when
// their parameter is present and not zero. They are still passed on afterwards.
uintptr_t GmCtlSkImageEffectKeyGlyphProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if ((hdr->msgId == FRAME_MSG_GAMEPAD_ACTIVE || hdr->msgId == FRAME_MSG_GAMEPAD_MODIFIER) && hdr->param &&
        *hdr->param)
        UiCtlInstanceGet<CKeyGlyph>(hdr)->OnGamepadChange();
    return EffectProc<CKeyGlyph>(hdr, data, result);
}
uintptr_t GmCtlSkImageEffectPendingProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return EffectProc<CPending>(hdr, data, result);
}
uintptr_t GmCtlSkImageEffectSweepProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return EffectProc<CSweep>(hdr, data, result);
}
uintptr_t GmCtlSkImageEffectClockProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return EffectProc<CClock>(hdr, data, result);
}
uintptr_t GmCtlSkImageEffectRequirementsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return EffectProc<CRequirements>(hdr, data, result);
}

// The state is refreshed by this call, so a pointer kept from an earlier one may show an old image
// and timer.
const GmCtlSkRechargeState* GmCtlSkImageEffectGetRecharge(FrameId frameId) {
    return RecordOf<CRecharge>(frameId, GmCtlSkImageEffectRechargeProc)->State();
}
uint32_t GmCtlSkImageEffectGetSweepImage(FrameId frameId) {
    return RecordOf<CSweep>(frameId, GmCtlSkImageEffectSweepProc)->m_animation.image;
}
uint32_t GmCtlSkImageEffectGetKeyAction(FrameId frameId) {
    return RecordOf<CKeyGlyph>(frameId, GmCtlSkImageEffectKeyGlyphProc)->m_action;
}
FrameId GmCtlSkImageEffectGetDurationBar(FrameId frameId) {
    return RecordOf<CDuration>(frameId, GmCtlSkImageEffectDurationProc)->Bar();
}
void GmCtlSkImageEffectGetClock(FrameId frameId, float* elapsed, float* total) {
    GmClockGetTimes(RecordOf<CClock>(frameId, GmCtlSkImageEffectClockProc)->m_clock, elapsed, total);
}
// Points at the values held in the instance: later messages change them, and the pointer must not
// be used once the frame is gone.
const GmCtlSkillRequirements* GmCtlSkImageEffectGetRequirements(FrameId frameId) {
    return &RecordOf<CRequirements>(frameId, GmCtlSkImageEffectRequirementsProc)->m_values;
}
