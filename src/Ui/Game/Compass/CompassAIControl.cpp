/*
 * Draws the arc of flag buttons on the compass, finds the button under a point and keeps the hover
 * and the tooltip. CompassAIControlButtonAt turns a point into a button for both hover and click;
 * hover and leave store their result and invalidate the frame, and the next paint chooses images
 * and tip from it. The control holds no flag state of its own: it asks the compass by message
 * which flags are placed or armed, and the party and hero lists which can be commanded.
 */
#include "Ui/Game/Compass/CompassAIControl.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <cmath>

namespace {

// Squared radii of the button band, 92/256 and 124/256 of the frame's side, so that points can be
// tested without a square root.
constexpr float BAND_MIN_SQ = 0.129150390625f, BAND_MAX_SQ = 0.234619140625f;
// Cosines of the buttons' edges, left to right; the last span is the clear button's.
constexpr float BUTTON_EDGES[6] = {-0.52066702f, -0.25111300f, 0.05282290f, 0.33797899f, 0.61956102f, 0.88748097f};
constexpr uint32_t RING_LAYER = 4, BUTTON_LAYER = 5, CLEAR_LAYER = 2;
// Heroes 1..3 give the states 4..6, which keeps them clear of COMPASS_AI_TIP_NONE at 7; states
// below TIP_HERO index TIP_TEXTS.
constexpr uint32_t TIP_CLEAR = 0, TIP_PLACED = 1, TIP_PARTY = 2, TIP_PARTY_LEADER = 3, TIP_HERO = 4;
constexpr uint32_t TIP_TEXTS[4] = {24, 51741, 50495, 51766};
constexpr uint32_t TEXT_HERO_FLAG = 50496;

// The flag number travels in the pointer argument itself. The answer starts at 0, so a message
// that nobody answers reads as not placed.
bool FlagPlaced(FrameId compass, uint32_t flag) {
    uint32_t placed = 0;
    FrameSendMsg(compass, COMPASS_MSG_IS_FLAG_PLACED, reinterpret_cast<void*>(uintptr_t{flag}), &placed);
    return placed != 0;
}

bool AnyButtonFlagPlaced(FrameId compass) {
    for (uint32_t flag = 0; flag < COMPASS_AI_BUTTONS; ++flag)
        if (FlagPlaced(compass, flag))
            return true;
    return false;
}

// The agent of the n-th active hero (1-based), 0 when there are fewer.
uint32_t HeroAgent(uint32_t n) {
    uint32_t cursor = 0;
    for (uint32_t i = 1; const CharHeroActive* hero = CharCliHeroEnumActive(&cursor); ++i)
        if (i == n)
            return hero->agent;
    return 0;
}

}  // namespace

struct CompassAIControl {
    uint32_t hover = COMPASS_AI_NONE;
    // The state whose tip was last set on the frame; UpdateTip compares against it to avoid
    // encoding the same text on each paint.
    uint32_t tipState = COMPASS_AI_TIP_NONE;
    HFrameImageList images = nullptr;
    bool clearHover = false;
    Coord2f size{};
    HGrModel ring = nullptr;
    CompassAIControlView view{};
};

CompassAIControl* CompassAIControlCreate(Coord2f size, HFrameImageList buttonImages) {
    auto* c = new CompassAIControl;
    // A handle of the control's own, closed in CompassAIControlDestroy; the caller keeps its own.
    c->images = HandleDuplicate(buttonImages);
    HGrMaterial material = FrModelCreateArtMaterial(UiArtName(COMPASS_AI_RING_ART), 7, GR_TEXFLAG_TRANSFORM);
    c->ring = FrModelCreateQuad({0, 0, 1, 1}, {0, 0}, {1, 1}, material);
    HandleClose(material);
    GrModelSetLayer(c->ring, COMPASS_MODEL_LAYER);
    // The art holds the ring in its upper half, upside down.
    const float row0[4] = {0.5f, 0, 0, 0.25f}, row1[4] = {0, -0.5f, 0, 0.25f}, row2[4] = {0, 0, 1, 0};
    // The transform is built on the shared stack, stored in the model and popped again, which
    // leaves the stack as it was found.
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    GrTransMultiply(GR_TRANSFORM_TEXTURE, row0, row1, row2);
    GrModelSetTextureTransform(c->ring, 0);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    c->view = {{0, 1, 2, 3}, COMPASS_AI_IMAGE_CLEAR_OFF, COMPASS_AI_NONE, false, COMPASS_AI_TIP_NONE};
    // Needs the ring to exist, since it writes the ring's world transform.
    CompassAIControlResize(c, size);
    return c;
}

void CompassAIControlResize(CompassAIControl* c, Coord2f size) {
    c->size = size;
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    // The ring is a quad of one unit, so the smaller side as scale keeps it round and within the
    // frame.
    GrTransScaleUniform(GR_TRANSFORM_WORLD, std::min(size.x, size.y));
    GrModelSetWorldTransform(c->ring, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

bool CompassAIControlFlagAvailable(uint32_t flag) {
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
        return false;
    const uint32_t heroes = CharCliHeroGetActiveCount();
    // Flag n needs at least n active heroes: with two heroes, flags 1 and 2 are available and 3 is
    // not. The party flag needs one active hero, or a leader with heroes or henchmen in the party.
    if (flag != 0)
        return heroes >= flag;
    return heroes > 0 || (PartyCliIsLeader() && (PartyCliGetHeroCount(0) || PartyCliGetHenchmanCount(0)));
}

bool CompassAIControlAnyFlagPlaced(FrameId compass) {
    // Goes past the four buttons, because the flags of heroes 4..7 can be placed too and the clear
    // button covers them.
    for (uint32_t flag = 0; flag < AI_COMMAND_FLAGS; ++flag)
        if (FlagPlaced(compass, flag))
            return true;
    return false;
}

uint32_t CompassAIControlButtonAt(const CompassAIControl* c, FrameId compass, Coord2f point, bool* clear) {
    *clear = false;
    const float dx = point.x / c->size.x - 0.5f, dy = point.y / c->size.y - 0.5f;
    const float r2 = dx * dx + dy * dy;
    // Written as a negation so that a NaN, as from 0/0 with a zero size, also ends as no button.
    if (!(r2 > BAND_MIN_SQ && r2 < BAND_MAX_SQ && dy < 0))
        return COMPASS_AI_NONE;
    // Within the lower half each angle has its own cosine, so no arc tangent is needed. In a frame
    // of 256 the point (85, 31) gives dx -0.168, dy -0.379 and cosine -0.405, which lies between
    // the first two edges: button 0.
    const float cosine = dx / std::sqrt(r2);
    for (uint32_t button = 0; button < COMPASS_AI_BUTTONS; ++button)
        if (cosine > BUTTON_EDGES[button] && cosine < BUTTON_EDGES[button + 1])
            return button;
    if (cosine > BUTTON_EDGES[4] && cosine < BUTTON_EDGES[5] && CompassAIControlAnyFlagPlaced(compass))
        *clear = true;
    return COMPASS_AI_NONE;
}

bool CompassAIControlHitTest(const CompassAIControl* c, FrameId, Coord2f point) {
    // While something is hovered each point counts as a hit, wherever it lies. A hover over empty
    // space or a leave ends this.
    if (c->hover != COMPASS_AI_NONE || c->clearHover)
        return true;
    const float dx = point.x / c->size.x - 0.5f, dy = point.y / c->size.y - 0.5f;
    const float r2 = dx * dx + dy * dy;
    return r2 > BAND_MIN_SQ && r2 < BAND_MAX_SQ && dy < 0;
}

void CompassAIControlHover(CompassAIControl* c, FrameId compass, Coord2f point) {
    bool clear = false;
    const uint32_t button = CompassAIControlButtonAt(c, compass, point, &clear);
    // An unavailable button does not become the hovered one; the earlier hover stays as it was.
    if (button != COMPASS_AI_NONE && !CompassAIControlFlagAvailable(button))
        return;
    if (clear && !CompassAIControlAnyFlagPlaced(compass))
        return;
    if (button == c->hover && clear == c->clearHover)
        return;
    FrameInvalidate(compass);
    c->hover = button;
    c->clearHover = clear;
}

// Changes nothing in the control. The caller must look at *unavailable before acting on the button
// or on *clear.
uint32_t CompassAIControlClick(const CompassAIControl* c, FrameId compass, Coord2f point, bool* clear,
                               bool* unavailable) {
    const uint32_t button = CompassAIControlButtonAt(c, compass, point, clear);
    *unavailable = false;
    if (button != COMPASS_AI_NONE)
        *unavailable = !CompassAIControlFlagAvailable(button);
    else if (*clear)
        *unavailable = !CompassAIControlAnyFlagPlaced(compass);
    return button;
}

void CompassAIControlLeave(CompassAIControl* c, FrameId compass, bool entered) {
    if (entered)
        return;
    c->hover = COMPASS_AI_NONE;
    c->clearHover = false;
    FrameInvalidate(compass);
}

namespace {

// The clear button comes first, then a placed flag, then the plain tips. Hovering button 2 with
// its flag not placed gives 4 + 2 - 1 = 5, which is turned back into hero 2 when the name is
// looked up.
void UpdateTip(CompassAIControl* c, FrameId compass) {
    uint32_t state = COMPASS_AI_TIP_NONE;
    if (c->clearHover)
        state = TIP_CLEAR;
    else if (c->hover != COMPASS_AI_NONE && FlagPlaced(compass, c->hover))
        state = TIP_PLACED;
    else if (c->hover == 0)
        state = PartyCliIsLeader() ? TIP_PARTY_LEADER : TIP_PARTY;
    else if (c->hover != COMPASS_AI_NONE)
        state = TIP_HERO + c->hover - 1;
    c->view.tipState = state;
    if (state == COMPASS_AI_TIP_NONE) {
        c->tipState = state;
        FrameClearTip(compass);
        return;
    }
    // FrameHasTip is asked as well, since the frame may have lost its tip while the state stayed
    // the same.
    if (state == c->tipState && FrameHasTip(compass))
        return;
    c->tipState = state;
    const char16_t* coded = nullptr;
    if (state >= TIP_HERO) {
        const char16_t* name = CharCliAgentGetName(HeroAgent(state - TIP_HERO + 1));
        coded = TextEncode(TEXT_HERO_FLAG, TEXT_PARAM_LIT1, name ? name : u"", TEXT_PARAM_END);
    } else {
        coded = TextEncodeId(TIP_TEXTS[state]);
    }
    FrameSetTip(compass, 0, UiTipTextProc, const_cast<char16_t*>(coded), (StrLen(coded) + 1) * sizeof(char16_t));
    FrameRect outer{};
    FrameGetOuterRect(compass, &outer);
    const Coord2f screen = FrameGetScreenSize();
    // The side is chosen by whether the compass starts beyond the left quarter of the screen; the
    // horizontal offset changes sign with it.
    if (outer.x0 > screen.x / 4)
        FrameSetTipPlacement(compass, 3, 12, {c->size.x / 4, c->size.y * 0.1f});
    else
        FrameSetTipPlacement(compass, 5, 10, {-c->size.x / 4, c->size.y * 0.1f});
}

}  // namespace

void CompassAIControlPaint(CompassAIControl* c, FrameId compass) {
    FrameAddContentModels(compass, 1, &c->ring, RING_LAYER);
    // The starting value matches no button, so without an answer none is drawn as armed.
    uint32_t armed = AI_COMMAND_FLAGS;
    FrameSendMsg(compass, COMPASS_MSG_GET_ARMED_FLAG, nullptr, &armed);
    const float e = c->size.x / 256;
    for (uint32_t button = 0; button < COMPASS_AI_BUTTONS; ++button) {
        const bool placed = FlagPlaced(compass, button), isArmed = armed == button;
        uint32_t image = button;
        // The first matching state wins, and its offset is added to the button number: button 2
        // hovered with its flag placed is image 14, but unavailable it is image 22 whatever else
        // holds.
        if (!CompassAIControlFlagAvailable(button))
            image += COMPASS_AI_IMAGE_UNAVAILABLE;
        else if (c->hover == button)
            image += isArmed || placed ? COMPASS_AI_IMAGE_HOVER_SET : COMPASS_AI_IMAGE_HOVER;
        else if (isArmed)
            image += COMPASS_AI_IMAGE_ARMED;
        else if (placed)
            image += COMPASS_AI_IMAGE_PLACED;
        c->view.images[button] = image;
        // At size 256 button 1 covers x 85..149. The images are 64 wide at steps of 32 and
        // overlap, which is why hits are tested on the arc and not on these rectangles.
        const float x0 = (32.0f * button + 53) * e;
        FrameAddContentImage(compass, {x0, -e, x0 + 64 * e, 63 * e}, c->images, image, BUTTON_LAYER, nullptr);
    }
    const uint32_t clearImage = !AnyButtonFlagPlaced(compass) ? COMPASS_AI_IMAGE_CLEAR_OFF
                                : c->clearHover                ? COMPASS_AI_IMAGE_CLEAR_HOVER
                                                               : COMPASS_AI_IMAGE_CLEAR;
    c->view.clearImage = clearImage;
    FrameAddContentImage(compass, {165 * e, 14 * e, 229 * e, 78 * e}, c->images, clearImage, CLEAR_LAYER, nullptr);
    c->view.hover = c->hover;
    c->view.clearHover = c->clearHover;
    UpdateTip(c, compass);
}

const CompassAIControlView& CompassAIControlGetView(const CompassAIControl* c) {
    return c->view;
}

void CompassAIControlDestroy(CompassAIControl* c) {
    HandleClose(c->ring);
    HandleClose(c->images);
    delete c;
}
