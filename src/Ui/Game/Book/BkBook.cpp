/*
 * Runs the flip book: a control that shows one page spread and animates sheets turning over it.
 * The flip book owns two sheets and swaps their roles, one resting with the front page and one
 * carrying the page being turned. Mouse input and turn requests only set a target; each update
 * eases the sheet's edge toward it, moves the front page on by one when the edge arrives, then
 * tells both sheets their page and place. A sheet lays out two page halves through holders, which
 * forward messages down to the content and notifications back up.
 */
#include "Ui/Game/Book/BkBook.h"

#include <algorithm>
#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrWord.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Book/BkArt.h"
#include "Ui/Game/Book/BkButton.h"
#include "Ui/Game/Book/BkContext.h"
#include "Ui/Game/Book/BkMain.h"
#include "Ui/Game/Book/BkPage.h"
#include "Ui/UiArt.h"

namespace {

// Stands for no page, both in a slot and as the turning page.
constexpr uint32_t PAGE_NONE = 0xFFFFFFFF;
constexpr uint32_t DIR_BACKWARD = 0, DIR_FORWARD = 1, DIR_NONE = 2;
constexpr uint32_t FLAG_SHEET_SOUND = 0x1;
constexpr uint32_t ALL_MOUSE_FLAGS = 0xFFFFFFFF;
constexpr uint32_t CURSOR_ART = 134684;
// Release points at 35% and 65% of a 512 wide book: a dragged sheet must have come at least that
// far from its starting edge to complete the turn.
constexpr float THRESHOLD_BACKWARD = 179.2f, THRESHOLD_FORWARD = 332.8f;
constexpr uint32_t QUICK_TURN_MS = 1000;
// TurnToFast animates at most this many sheets and jumps over the others.
constexpr uint32_t FAR_SHEETS = 3;
// Matches neither slot index, so passing it to SlotOf as the excluded slot excludes nothing.
constexpr int32_t SLOT_NONE = 4;  // CTL_EX: no slot

// Replaceable through BkBookSetClock, so the timing of drags can be driven from outside.
uint32_t (*s_nowMs)() = TimeGetMs;

struct Zone {
    float x0, y0, x1, y1;
};
// The four corners come before the two halves that contain them, because the first match wins in
// BkBookHitZone. Odd entries lie on the right and turn forward, which IsForwardZone relies on.
constexpr Zone s_zones[PAGE_ELEMENTS] = {
    {0, 0, 64, 64}, {448, 0, 512, 64}, {0, 386, 64, 450}, {448, 386, 512, 450}, {0, 0, 256, 450}, {256, 0, 512, 450},
};

void PlayTurnSound(uint32_t fileId) {
    BkGetSoundOps()->uiSound(UiArtName(fileId), false);
}
void DestroyChild(FrameId parent, int32_t code) {
    if (const FrameId child = FrameGetChild(parent, code))
        FrameDestroy(child);
}
bool IsForwardZone(uint32_t zone) {
    return zone == 1 || zone == 3 || zone == 5;
}

class CFlipBook : public CUiCtlInstance {
public:
    // curX is the moving edge of the turning sheet, from 0 to BK_BOOK_WIDTH. A forward turn runs
    // from the width down to 0, a backward turn from 0 up to the width. Equal curX and targetX
    // mean the sheet is at rest.
    float smoothTime = 0.15f, curX = 0, targetX = 0, velocity = 0;
    // dragZone holds PAGE_ELEMENTS while nothing is being dragged.
    uint32_t flags = 0, direction = DIR_NONE, dragZone = PAGE_ELEMENTS;
    Coord2f dragStart{};
    uint32_t dragStartTime = 0;
    uint32_t turningPage = PAGE_NONE;
    // The front page differs from the target only while a turn is under way; a drag leaves them
    // equal until the button is released.
    uint32_t m_pageCount = 0, m_pageFront = PAGE_NONE, m_pageTarget = PAGE_NONE;
    // The slot index is also the child code of the sheet, so slots[i] describes the child with
    // code i.
    struct Slot {
        uint32_t front, page;
    } slots[2] = {{1, PAGE_NONE}, {0, PAGE_NONE}};

    void OnCreate(void*) override {
        const FrameId self = m_frameId;
        // Art comes first, since the children draw with it and BkArtGetMaterial asserts when it is
        // missing.
        BkArtLoad(BOOK_TYPE_FLIP);
        FrameCreate(self, 0, BK_FLIP_CHILD_SHEET_0, BkSheetProc, nullptr, nullptr);
        FrameSetDepth(FrameCreate(self, 0, BK_FLIP_CHILD_SHEET_1, BkSheetProc, nullptr, nullptr), -1);
        FrameSetDepth(FrameCreate(self, BK_BUTTON_STYLE_CLOSE, BK_FLIP_CHILD_CLOSE, BkButtonProc, nullptr, nullptr), 1);
        FrameSetDepth(
            FrameCreate(self, BK_BUTTON_STYLE_CONTENTS, BK_FLIP_CHILD_CONTENTS, BkButtonProc, nullptr, nullptr), 1);
        // The animation runs on this broadcast; without it OnUpdate would not move the sheets.
        FrameRegisterBroadcast(self, FRAME_MSG_UPDATE);
        FrameSetCursorArt(self, UiArtName(CURSOR_ART), Coord2u{7, 14});
    }
    void OnLayout(void*) override {
        const FrameId self = m_frameId;
        for (int32_t sheet : {BK_FLIP_CHILD_SHEET_0, BK_FLIP_CHILD_SHEET_1})
            FrameSetRect(FrameGetChild(self, sheet), Coord2f{0, 0}, Coord2f{BK_BOOK_WIDTH, BK_BOOK_HEIGHT});
        FrameMove(FrameGetChild(self, BK_FLIP_CHILD_CLOSE), Coord2f{506, 380});
        FrameMove(FrameGetChild(self, BK_FLIP_CHILD_CONTENTS), Coord2f{-58, 380});
    }
    void Opened() {
        // The count must be set before TurnTo, which asserts that page 0 exists.
        m_pageCount = BkContextGet()->bookDef.pageCount;
        TurnTo(0, 1);
        AssignSheets();
        // AssignSheets sends a page only when its number changed. A new book may show the same
        // numbers, so both sheets are told again to rebuild their content.
        SendSheetsPages();
    }
    // Takes the new page count and has both sheets rebuild; the front page and a running turn are
    // left as they are.
    void Changed() {
        m_pageCount = BkContextGet()->bookDef.pageCount;
        SendSheetsPages();
    }
    void SendSheetsPages() {
        for (int32_t i = 0; i < 2; ++i)
            FrameSendMsg(FrameGetChild(m_frameId, i), BK_SHEET_MSG_PAGE, FrameWord(slots[i].page), nullptr);
    }
    // With immediate set, shows the page at once and silently. Otherwise it only starts the
    // movement, and OnUpdate turns one sheet after another until the front page reaches the
    // target.
    void TurnTo(uint32_t page, uint32_t immediate) {
        ASSERTMSG(page < m_pageCount, "pageIndex < m_pageCount");
        m_pageTarget = page;
        dragZone = PAGE_ELEMENTS;
        // Taken before targetX changes. Only a sheet at rest is put at the starting edge; one
        // already moving goes on from where it is, so it does not jump.
        const bool idle = curX == targetX;
        if (immediate) {
            curX = targetX = 0;
            flags &= ~FLAG_SHEET_SOUND;
            m_pageFront = page;
            turningPage = PAGE_NONE;
            direction = DIR_NONE;
            smoothTime = 0.1f;
            return;
        }
        if (page > m_pageFront) {
            targetX = 0;
            if (idle) {
                curX = BK_BOOK_WIDTH;
                turningPage = m_pageFront + 1;
            }
            direction = DIR_FORWARD;
        } else if (page < m_pageFront) {
            targetX = BK_BOOK_WIDTH;
            if (idle) {
                curX = 0;
                turningPage = m_pageFront - 1;
            }
            direction = DIR_BACKWARD;
        }
        flags &= ~FLAG_SHEET_SOUND;
        const uint32_t distance = page > m_pageFront ? page - m_pageFront : m_pageFront - page;
        // A turn of one or two sheets sounds for each sheet: from page 2 to 4 one sound plays here
        // and one when the second sheet starts. From page 0 to 3 a single far sound covers the
        // whole run.
        if (distance < 3) {
            flags |= FLAG_SHEET_SOUND;
            PlayTurnSound(BK_SOUND_TURN);
        } else {
            PlayTurnSound(BK_SOUND_TURN_FAR);
        }
        smoothTime = 0.1f;
    }
    // Jumps to within three sheets of the page and animates the rest. From page 0 to 10 it shows 7
    // at once, then turns to 8, 9 and 10; from 10 to 0 it shows 3 first. The additions in the
    // tests avoid unsigned underflow for low pages.
    void TurnToFast(uint32_t page) {
        if (page > m_pageFront + FAR_SHEETS)
            TurnTo(page - FAR_SHEETS, 1);
        else if (page + FAR_SHEETS < m_pageFront)
            TurnTo(page + FAR_SHEETS, 1);
        TurnTo(page, 0);
    }
    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        // A press is ignored while a turn is still under way, so a drag always starts from a
        // settled front page.
        if (mouse.button != 0 || m_pageTarget != m_pageFront)
            return;
        const uint32_t zone = BkBookHitZone(mouse.x, mouse.y);
        if (zone == PAGE_ELEMENTS)
            return;
        const uint32_t dir = IsForwardZone(zone) ? DIR_FORWARD : DIR_BACKWARD;
        if (dir == DIR_FORWARD) {
            // There is no sheet to turn past the last page, nor before page 0 below. These checks
            // also keep the page arithmetic in OnMouseUp within range.
            if (m_pageFront + 1 == m_pageCount)
                return;
            curX = BK_BOOK_WIDTH;
            turningPage = m_pageFront + 1;
        } else {
            if (m_pageFront == 0)
                return;
            curX = 0;
            turningPage = m_pageFront - 1;
        }
        smoothTime = 0.15f;
        // The sheet starts at the book's edge and eases toward the cursor instead of snapping to
        // it.
        targetX = std::clamp(mouse.x, 0.0f, BK_BOOK_WIDTH);
        direction = dir;
        dragZone = zone;
        dragStart = Coord2f{mouse.x, mouse.y};
        dragStartTime = s_nowMs();
    }
    void OnMouseDrag(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        // Only the target follows the mouse; the movement itself happens in OnUpdate.
        if ((mouse.buttonState & 1) && dragZone != PAGE_ELEMENTS)
            targetX = std::clamp(mouse.x, 0.0f, BK_BOOK_WIDTH);
    }
    // Decides whether the dragged sheet completes its turn or falls back, and sets the target edge
    // to match.
    void OnMouseUp(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0 || dragZone == PAGE_ELEMENTS)
            return;
        uint32_t zone = BkBookHitZone(mouse.x, mouse.y);
        // Released outside the book, the sheet is judged by side. Zones 4 and 5 are not corners,
        // so the threshold decides.
        if (zone == PAGE_ELEMENTS)
            zone = mouse.x < 256 ? 4 : 5;
        const bool forward = direction == DIR_FORWARD;
        bool complete;
        // Pressing and releasing in the same corner counts as a click and turns the page. The
        // threshold alone would refuse it: corner 1 begins at x 448, while a forward turn needs x
        // below 332.8.
        if (zone == dragZone && zone < 4)
            complete = true;
        else
            complete = forward ? mouse.x < THRESHOLD_FORWARD : mouse.x > THRESHOLD_BACKWARD;
        if (complete) {
            m_pageTarget = forward ? m_pageFront + 1 : m_pageFront - 1;
            targetX = forward ? 0 : BK_BOOK_WIDTH;
        } else {
            m_pageTarget = m_pageFront;
            targetX = forward ? BK_BOOK_WIDTH : 0;
        }
        ASSERTMSG(m_pageTarget < m_pageCount, "m_pageTarget < m_pageCount");
        // The unsigned difference stays right when the clock wraps: from 0xFFFFFF00 to 0x100 gives
        // 512 ms, a quick turn.
        const bool quick = static_cast<int32_t>(s_nowMs() - dragStartTime) < static_cast<int32_t>(QUICK_TURN_MS);
        PlayTurnSound(complete && quick ? BK_SOUND_TURN : BK_SOUND_TURN_SLOW);
        // Ending the drag is what allows OnUpdate to advance the front page.
        dragZone = PAGE_ELEMENTS;
    }
    void OnUpdate(void* data) override {
        const float dt = static_cast<const FrameUpdateMsg*>(data)->raw;
        if (curX != targetX) {
            // One step of a critically damped spring, which approaches the target without
            // oscillating from rest. With smoothTime 0.1 and dt 0.05, w is 20 and k is 1; a sheet
            // at rest at 512 with target 0 moves to 384.
            const float w = 2 / smoothTime;
            const float k = w * dt;
            // Approximates exp(-k) by a series; for k of 1 it gives 0.375. It stays between 0 and
            // 1 for positive k, so a long frame cannot make the step blow up.
            const float e = 1 / (1 + k + 0.5f * k * k + 0.16666667f * k * k * k);
            const float d = curX - targetX;
            const float f = dt * (velocity + w * d);
            curX = targetX + e * (d + f);
            velocity = e * (velocity - w * f);
            // The spring only nears its target, and the tests for arrival and idleness compare for
            // equality, so the last unit is snapped.
            if (std::fabs(curX - targetX) < 1)
                curX = targetX;
        }
        // While a drag is held the edge may reach the cursor, but that is no finished turn, hence
        // the dragZone test.
        if (m_pageTarget != m_pageFront && dragZone == PAGE_ELEMENTS && curX == targetX) {
            const bool forward = m_pageFront < m_pageTarget;
            m_pageFront = forward ? m_pageFront + 1 : m_pageFront - 1;
            if (m_pageFront == m_pageTarget) {
                turningPage = PAGE_NONE;
            } else {
                // More sheets remain, so the next one starts at the opposite edge. Going from page
                // 2 to 4, the first arrival makes 3 the front page and 4 the turning page.
                turningPage = forward ? m_pageFront + 1 : m_pageFront - 1;
                curX = forward ? BK_BOOK_WIDTH : 0;
                targetX = forward ? 0 : BK_BOOK_WIDTH;
                if (flags & FLAG_SHEET_SOUND)
                    PlayTurnSound(BK_SOUND_TURN);
            }
            ASSERTMSG(m_pageFront < m_pageCount, "m_pageFront < m_pageCount");
        }
        AssignSheets();
    }
    // Finds the slot that already holds a page, skipping the slot given as other. Before a book is
    // opened both pages are PAGE_NONE, and the skip makes them take different slots.
    int32_t SlotOf(uint32_t page, int32_t other) const {
        for (int32_t i = 0; i < 2; ++i) {
            if (i != other && slots[i].page == page)
                return i;
        }
        return SLOT_NONE;
    }
    // Gives the turning and the front page a sheet each, reusing a sheet that already has the
    // page. When page 4 lands on 3 and 5 follows, the sheet with 4 becomes the front one and only
    // the other is rebuilt, for 5.
    void AssignSheets() {
        int32_t back = SlotOf(turningPage, SLOT_NONE);
        int32_t front = SlotOf(m_pageFront, back);
        if (back == SLOT_NONE && front == SLOT_NONE) {
            back = 0;
            front = 1;
        } else if (back == SLOT_NONE) {
            back = 1 - front;
        } else if (front == SLOT_NONE) {
            front = 1 - back;
        }
        ASSERTMSG(front != back, "sheetCodeFront != sheetCodeBack");
        const FrameId self = m_frameId;
        auto assign = [&](int32_t slot, uint32_t isFront, uint32_t page) {
            slots[slot].front = isFront;
            // Sending the page makes the sheet rebuild its content, and this runs on every update,
            // so unchanged pages are skipped.
            if (slots[slot].page != page) {
                slots[slot].page = page;
                FrameSendMsg(FrameGetChild(self, slot), BK_SHEET_MSG_PAGE, FrameWord(page), nullptr);
            }
        };
        assign(back, 0, turningPage);
        assign(front, 1, m_pageFront);
        const FrameId backSheet = FrameGetChild(self, back), frontSheet = FrameGetChild(self, front);
        // The two sheets trade roles between turns, so their depths are set anew along with their
        // places.
        FrameSetDepth(backSheet, 0);
        BkSheetPlace place{curX, 0, direction};
        FrameSendMsg(backSheet, BK_SHEET_MSG_PLACE, &place, nullptr);
        FrameSetDepth(frontSheet, -1);
        place.front = 1;
        FrameSendMsg(frontSheet, BK_SHEET_MSG_PLACE, &place, nullptr);
    }
    // The numbers 7, 10, 11, 13 and 14 from the sheets are those sent by CSheet::OnChildNotify and
    // must be changed in both places.
    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        const FrameId self = m_frameId;
        switch (notify.childCode) {
            case BK_FLIP_CHILD_CLOSE:
                if (notify.notifyId == 7)
                    FrameNotifyParent(self, BK_NOTIFY_CLOSE, nullptr, nullptr);
                return;
            case BK_FLIP_CHILD_CONTENTS:
                if (notify.notifyId == 7)
                    TurnToFast(0);
                return;
            case BK_FLIP_CHILD_SHEET_0:
            case BK_FLIP_CHILD_SHEET_1:
                break;
            default: return;
        }
        switch (notify.notifyId) {
            case 7: FrameNotifyParent(self, BK_NOTIFY_ACTION, nullptr, nullptr); break;
            case 10:
            case 13: FrameNotifyParent(self, BK_NOTIFY_ADD_PAGE, notify.data, nullptr); break;
            case 11:
                // The sheet does not say which page it shows; its child code is the slot index,
                // and the slot knows the page.
                FrameNotifyParent(self, BK_NOTIFY_TAKE_OUT, FrameWord(slots[notify.childCode].page), nullptr);
                break;
            case 14: TurnToFast(FrameWordOf(notify.data)); break;
            default: break;
        }
    }
    void State(BkFlipState* state) const {
        *state = BkFlipState{curX,          targetX,     smoothTime, m_pageFront, m_pageTarget, turningPage,
                             direction,     dragZone,    {slots[0].page, slots[1].page}};
    }
};

class CSheet : public CUiCtlInstance {
public:
    uint32_t page = PAGE_NONE;
    void OnCreate(void*) override {
        const FrameId self = m_frameId;
        for (int32_t code : {BK_SHEET_CHILD_OVERLAY_A, BK_SHEET_CHILD_OVERLAY_B}) {
            // Overlays start hidden; Place shows them only on a sheet that is turning.
            const FrameId overlay = FrameCreate(self, FRAME_STYLE_HIDDEN, code,
                                                code == BK_SHEET_CHILD_OVERLAY_A ? BkSpineOverlayProcA
                                                                                 : BkSpineOverlayProcB,
                                                nullptr, nullptr);
            FrameSetDepth(overlay, 1);
        }
        FrameSetMouseFlags(self, 0, ALL_MOUSE_FLAGS);
    }
    // Returns the holder with this code, creating it with its content if absent. An existing
    // holder keeps the content it has, so a new page reuses the same frames.
    FrameId Holder(int32_t code, FrameProc content) {
        FrameId holder = FrameGetChild(m_frameId, code);
        if (!holder) {
            holder = FrameCreate(m_frameId, 0, code, BkHolderProc, nullptr, nullptr);
            BkHolderContent create{0, content, nullptr};
            FrameSendMsg(holder, BK_HOLDER_MSG_CONTENT, &create, nullptr);
        }
        return holder;
    }
    // Builds the halves for a page. The pair of the other sort is destroyed first, since Place
    // lays out only one pair and looks for the ordinary halves before the contents halves.
    void SetPage(uint32_t newPage) {
        const FrameId self = m_frameId;
        page = newPage;
        if (page == PAGE_NONE) {
            for (int32_t code : {BK_SHEET_CHILD_LEFT, BK_SHEET_CHILD_RIGHT, BK_SHEET_CHILD_TOC_LEFT,
                                 BK_SHEET_CHILD_TOC_RIGHT})
                DestroyChild(self, code);
            return;
        }
        if (page == PAGE_INDEX_TOC) {
            DestroyChild(self, BK_SHEET_CHILD_LEFT);
            DestroyChild(self, BK_SHEET_CHILD_RIGHT);
            const FrameId left = Holder(BK_SHEET_CHILD_TOC_LEFT, BkTocHalfProc);
            const FrameId right = Holder(BK_SHEET_CHILD_TOC_RIGHT, BkTocHalfProc);
            FrameInvalidateLayout(self);
            const uint32_t count = BkContextGet()->bookDef.pageCount;
            // Splits the listed pages between the halves, capped by the page count. With 12 pages
            // the left half gets 1 and 10 and the right 10 and 12; with 5 pages the right gets 5
            // twice.
            BkTocRange range{std::min(count, 1u), std::min(count, 10u), 0};
            FrameSendMsg(left, BK_PAGE_MSG_SHOW, &range, nullptr);
            // The variable is reused and lives on the stack, so a receiver must copy what it wants
            // to keep.
            range = BkTocRange{std::min(count, 10u), std::min(count, 19u), 1};
            FrameSendMsg(right, BK_PAGE_MSG_SHOW, &range, nullptr);
            return;
        }
        DestroyChild(self, BK_SHEET_CHILD_TOC_LEFT);
        DestroyChild(self, BK_SHEET_CHILD_TOC_RIGHT);
        const FrameId left = Holder(BK_SHEET_CHILD_LEFT, BkLeftPageProc);
        const FrameId right = Holder(BK_SHEET_CHILD_RIGHT, BkRightPageProc);
        FrameInvalidateLayout(self);
        FrameSendMsg(left, BK_PAGE_MSG_SHOW, FrameWord(page), nullptr);
        FrameSendMsg(right, BK_PAGE_MSG_SHOW, FrameWord(page), nullptr);
    }
    // Lays out the sheet for an edge position. The front sheet fills the book with two 256 wide
    // halves; a turning sheet fits two equal, narrower halves between the moving edge and the side
    // it came from.
    void Place(const BkSheetPlace& place) {
        const FrameId self = m_frameId;
        FrameId left = FrameGetChild(self, BK_SHEET_CHILD_LEFT);
        FrameId right = FrameGetChild(self, BK_SHEET_CHILD_RIGHT);
        if (!left && !right) {
            left = FrameGetChild(self, BK_SHEET_CHILD_TOC_LEFT);
            right = FrameGetChild(self, BK_SHEET_CHILD_TOC_RIGHT);
        }
        // A sheet with PAGE_NONE has no halves and nothing to lay out.
        if (!left || !right)
            return;
        const FrameId overlayA = FrameGetChild(self, BK_SHEET_CHILD_OVERLAY_A);
        const FrameId overlayB = FrameGetChild(self, BK_SHEET_CHILD_OVERLAY_B);
        float leftX = 0, width = 256, rightX = 256, rightScroll = 0;
        bool overlays = false, swap = false;
        if (!place.front) {
            if (place.direction == DIR_FORWARD) {
                // At x 256 in a 512 wide book, the left half starts at 256 with width 128 and the
                // right half at 384. At x 0 the sheet covers the whole book.
                leftX = place.x;
                width = (BK_BOOK_WIDTH - place.x) / 2;
                rightX = place.x + width;
            } else if (place.direction == DIR_BACKWARD) {
                leftX = 0;
                width = place.x / 2;
                rightX = width;
                swap = true;
            } else {
                for (FrameId frame : {left, right, overlayA, overlayB})
                    FrameShow(frame, 0);
                return;
            }
            // The content in the holder stays 256 wide, so the right half is scrolled by the width
            // it has lost: -128 for a half 128 wide.
            rightScroll = width - 256;
            overlays = true;
        }
        // Halves of 8 units or less are hidden, which covers the start of a turn, when the width
        // is 0.
        const bool shown = width > 8;
        FrameShow(left, shown);
        FrameShow(right, shown);
        const float L = std::round(leftX), R = std::round(rightX), W = std::round(width);
        FrameSetRect(left, Coord2f{L + 0.5f, 0}, Coord2f{W, BK_BOOK_HEIGHT});
        FrameSetScrollOffset(left, Coord2f{0, 0});
        FrameSetRect(right, Coord2f{R, 0}, Coord2f{W, BK_BOOK_HEIGHT});
        FrameSetScrollOffset(right, Coord2f{rightScroll, 0});
        if (!overlays) {
            FrameShow(overlayA, 0);
            FrameShow(overlayB, 0);
            return;
        }
        // The overlay on the spine's left and the one on its right, swapped for a backward turn.
        const FrameId onLeft = swap ? overlayB : overlayA, onRight = swap ? overlayA : overlayB;
        // Mirroring goes with the swap above: a forward turn has overlay A on the left and both
        // mirrored, a backward turn has B on the left and neither mirrored.
        const uintptr_t mirror = place.direction == DIR_FORWARD ? 1 : 0;
        const float ow = std::min(width, 128.0f);
        // The shadows fade out near both edges of the book. At x 460 the opacity is (512 - 480) /
        // 64, or 0.5; at x 52 it is 0.5 again, and from 84 to 428 it is full.
        float a = 1;
        if (place.x + 20 > 448)
            a = (BK_BOOK_WIDTH - (place.x + 20)) / 64;
        else if (place.x - 20 < 64)
            a = (place.x - 20) / 64;
        a = std::clamp(a, 0.0f, 1.0f);
        for (FrameId overlay : {onLeft, onRight}) {
            FrameShow(overlay, shown);
            FrameSendMsg(overlay, BK_OVERLAY_MSG_MIRROR, FrameWord(mirror), nullptr);
            // The mirror message repaints only on a change, and the flag is shared with the other
            // sheet's overlay of the same proc, so the repaint is asked for here as well.
            FrameInvalidate(overlay);
            FrameSetOpacity(overlay, a);
        }
        // The two overlays meet at the spine, x = rightX, and overlap there by one unit.
        FrameSetRect(onLeft, Coord2f{rightX - ow + 0.5f, 0}, Coord2f{ow, BK_BOOK_HEIGHT});
        FrameSetRect(onRight, Coord2f{rightX - 0.5f, 0}, Coord2f{ow, BK_BOOK_HEIGHT});
    }
    // Translates notifications of the halves into the numbers the flip book expects. Ordinary
    // halves and contents halves use different numbers, since an action in the contents means
    // turning to the page in data.
    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        const FrameId self = m_frameId;
        const bool halves = notify.childCode == BK_SHEET_CHILD_LEFT || notify.childCode == BK_SHEET_CHILD_RIGHT;
        const bool toc = notify.childCode == BK_SHEET_CHILD_TOC_LEFT || notify.childCode == BK_SHEET_CHILD_TOC_RIGHT;
        if (halves) {
            switch (notify.notifyId) {
                case BK_HALF_NOTIFY_ADD: FrameNotifyParent(self, 10, notify.data, nullptr); break;
                case BK_HALF_NOTIFY_ACTION: FrameNotifyParent(self, 7, nullptr, nullptr); break;
                case BK_HALF_NOTIFY_TAKE_OUT: FrameNotifyParent(self, 11, nullptr, nullptr); break;
                default: break;
            }
        } else if (toc) {
            if (notify.notifyId == BK_HALF_NOTIFY_ADD)
                FrameNotifyParent(self, 13, notify.data, nullptr);
            else if (notify.notifyId == BK_HALF_NOTIFY_ACTION)
                FrameNotifyParent(self, 14, notify.data, nullptr);
        }
    }
};

class CHolder : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        FrameSetScrollOffset(m_frameId, Coord2f{0, 0});
        FrameSetMouseFlags(m_frameId, 0, ALL_MOUSE_FLAGS);
    }
    void OnLayout(void*) override {
        // The content keeps its full width however narrow the holder gets, so a turning page is
        // cut off rather than laid out again.
        if (const FrameId content = FrameGetChild(m_frameId, BK_HOLDER_CHILD_CONTENT))
            FrameSetRect(content, Coord2f{0, 0}, Coord2f{256, BK_BOOK_HEIGHT});
    }
    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        // Passed on unchanged, so the sheet sees the holder's child code with the content's
        // notification. Lower ids stop here.
        if (notify.notifyId >= FRAME_NOTIFY_EX)
            FrameNotifyParent(m_frameId, notify.notifyId, notify.data, notify.result);
    }
};

void Measure(void* data, Coord2f size) {
    *static_cast<const FrameMeasureMsg*>(data)->size = size;
}

}  // namespace

// Null restores the system clock.
void BkBookSetClock(uint32_t (*nowMs)()) {
    s_nowMs = nowMs ? nowMs : TimeGetMs;
}

// Lower bounds are inside a zone and upper bounds outside, so x 256 belongs to the right half. The
// point (10, 400) gives corner 2, (100, 400) gives the left half 4, and a point outside the book
// gives PAGE_ELEMENTS.
uint32_t BkBookHitZone(float x, float y) {
    for (uint32_t zone = 0; zone < PAGE_ELEMENTS; ++zone) {
        const Zone& z = s_zones[zone];
        if (z.x0 <= x && x < z.x1 && z.y0 <= y && y < z.y1)
            return zone;
    }
    return PAGE_ELEMENTS;
}

void BkBookTurnTo(FrameId book, uint32_t page, uint32_t immediate) {
    // The immediate flag travels in the result argument as a plain word, and BkFlipBookProc
    // unpacks it from there.
    FrameSendMsg(book, BK_FLIP_MSG_TURN_TO, FrameWord(page), FrameWord(immediate));
}

void BkBookTurnToFast(FrameId book, uint32_t page) {
    FrameSendMsg(book, BK_FLIP_MSG_TURN_FAST, FrameWord(page), nullptr);
}

// BK_MSG_OPENED has to arrive before any turn request: until then the page count is 0 and TurnTo
// asserts.
uintptr_t BkFlipBookProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case BK_MSG_OPENED: UiCtlInstanceGet<CFlipBook>(hdr)->Opened(); return 0;
        case BK_MSG_CHANGED: UiCtlInstanceGet<CFlipBook>(hdr)->Changed(); return 0;
        case BK_MSG_ITEMS_CHANGED: UiCtlInstanceGet<CFlipBook>(hdr)->SendSheetsPages(); return 0;
        case BK_FLIP_MSG_GET_STATE: UiCtlInstanceGet<CFlipBook>(hdr)->State(static_cast<BkFlipState*>(result)); return 0;
        case BK_FLIP_MSG_TURN_TO: UiCtlInstanceGet<CFlipBook>(hdr)->TurnTo(FrameWordOf(data), FrameWordOf(result)); return 0;
        case BK_FLIP_MSG_TURN_FAST: UiCtlInstanceGet<CFlipBook>(hdr)->TurnToFast(FrameWordOf(data)); return 0;
        case FRAME_MSG_MEASURE: Measure(data, Coord2f{BK_BOOK_WIDTH, BK_BOOK_HEIGHT}); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CFlipBook>(hdr, data, result);
}

uintptr_t BkSheetProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case BK_SHEET_MSG_PLACE: UiCtlInstanceGet<CSheet>(hdr)->Place(*static_cast<const BkSheetPlace*>(data)); return 0;
        // The page number comes as a word in data, whereas the place above comes as a pointer to a
        // struct.
        case BK_SHEET_MSG_PAGE: UiCtlInstanceGet<CSheet>(hdr)->SetPage(FrameWordOf(data)); return 0;
        case FRAME_MSG_MEASURE: Measure(data, Coord2f{BK_BOOK_WIDTH, BK_BOOK_HEIGHT}); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CSheet>(hdr, data, result);
}

uintptr_t BkHolderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    // Tested ahead of the forwarding below, because this message is for the holder itself. Any
    // earlier content is destroyed before the new one takes its child code.
    if (hdr->msgId == BK_HOLDER_MSG_CONTENT) {
        const auto& content = *static_cast<const BkHolderContent*>(data);
        DestroyChild(self, BK_HOLDER_CHILD_CONTENT);
        FrameCreate(self, content.styles, BK_HOLDER_CHILD_CONTENT, content.frameProc, content.createParam, nullptr);
        return 0;
    }
    // Messages from FRAME_MSG_EX up go to the content, so the sheet can address a page half
    // through its holder without knowing the frame inside. With no content the answer is 0.
    if (hdr->msgId >= FRAME_MSG_EX) {
        if (const FrameId content = FrameGetChild(self, BK_HOLDER_CHILD_CONTENT))
            return FrameSendMsg(content, hdr->msgId, data, result);
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        Measure(data, Coord2f{256, BK_BOOK_HEIGHT});
        return 0;
    }
    return UiCtlInstanceProc<CHolder>(hdr, data, result);
}
