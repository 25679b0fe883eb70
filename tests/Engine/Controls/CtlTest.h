// The headless set-up of the control tests: the frame system on a device of the recording
// back end with the fixed-advance test font, a 640 x 480 screen of frame units, and game
// text served from an in-memory string file (strings 0-7 of kCtlTestStrings). Ticks run
// the update tick and the render tick's steps up to drawing (timers, layout, paint); input
// goes in through the frame system's own handlers. A parent frame records every notification its children raise.
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrImgList.h"
#include "fakes/FakeGrBackEnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct PropContext;

// The strings of the test string file, by id.
extern const char16_t* const kCtlTestStrings[8];

// Game text for tests outside the fixture: a property context of its own with the text
// module reading the in-memory string file. Stop restores the caller's context.
struct CtlTestTextContext {
    PropContext* saved = nullptr;
    PropContext* own = nullptr;
};
void CtlTestTextStart(CtlTestTextContext* context);
void CtlTestTextStop(CtlTestTextContext* context);
// Answers the decodes waiting for the string file (later ones decode at once).
void CtlTestServeTexts();

struct CtlNotice {
    FrameId child;
    uint32_t notifyId;
    uintptr_t data;
    uintptr_t result;
    bool operator==(const CtlNotice&) const = default;
};
std::ostream& operator<<(std::ostream& out, const CtlNotice& n);

// One laid-out text line of a layer.
struct CtlTestText {
    std::u16string text;
    FrameRect rect;
    uint32_t color;
};

class CtlTest : public ::testing::Test {
public:
    // What children notified the recording parent, in order.
    std::vector<CtlNotice> m_notices;
    // Called as each notice arrives: data a notice points at may live only during the call.
    virtual void OnNotice(const CtlNotice&) {}
    // A texture of dims in one colour (the caller closes it).
    static HGrTexture SolidTexture(Coord2u dims, uint32_t color);

protected:
    void SetUp() override;
    void TearDown() override;

    // A control under the recording parent (parent 0), placed at pos with size.
    FrameId Make(FrameProc proc, const void* createParam, uint32_t styles, Coord2f pos, Coord2f size,
                 FrameId parent = 0, int32_t childCode = 0);
    // One update and render tick (timers fire with the raw delta, then layout and paint);
    // a fixture whose frames live in an event context runs it there.
    virtual void Tick(uint32_t ms = 16);
    // Answers the decodes waiting for the string file (later ones decode at once).
    void ServeTexts();

    // Input at frame-unit points of the screen; mask is the held-button mask after the event.
    static void Move(float x, float y, uint32_t mask = 0);
    static void Down(float x, float y, uint32_t button = 0, uint32_t mask = 1, uint32_t doubleClick = 0);
    static void Up(float x, float y, uint32_t button = 0, uint32_t mask = 0);
    static void Key(uint32_t key, uint32_t modifiers = 0, uint32_t repeat = 0);
    static void KeyUp(uint32_t key, uint32_t modifiers = 0);
    // A key pressed and released.
    static void Press(uint32_t key, uint32_t modifiers = 0);
    // A left click at a point.
    static void Click(float x, float y);
    // A wheel turn over a point (120 a notch, positive away from the user).
    static void Wheel(float x, float y, float delta);

    // What a layer shows: its text lines, in order, and its models.
    static std::vector<CtlTestText> Texts(FrameId frameId, uint32_t layer = 6);
    static std::vector<std::u16string> Strings(FrameId frameId, uint32_t layer = 6);
    static const std::vector<HGrModel>& Models(FrameId frameId, uint32_t layer);
    // Whether a model is a quad of the renderer's solid material of that colour.
    static bool IsSolid(HGrModel model, uint32_t color);
    // Where a quad model lies (its vertices' bounds) and the texture rectangle it shows.
    struct Quad {
        FrameRect rect;
        float u0, v0, u1, v1;
    };
    static Quad QuadOf(HGrModel model);
    // An image list of images of dims whose image 0 is one colour (the caller closes it).
    static HFrameImageList ImageList(Coord2u dims, uint32_t color);
    // The notifications of one child (all when 0), taken from the record.
    std::vector<CtlNotice> Notices(FrameId child = 0);

    FrameId m_parent = 0;
    CFakeGrBackEnd m_fake;
    HGrDevice m_device = nullptr;

private:
    CtlTestTextContext m_text;
};
