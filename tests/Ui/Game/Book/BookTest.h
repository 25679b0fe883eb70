// The book window's fixture: the item fixture's inventory with the book items and page items
// of a test seeded by the test game server, the book opened by its message, the turn clock
// and the book's sounds recorded.
//
//   bag 52 (inventory 7): the book item in slot 0, page items from slot 1 on.
#pragma once

#include <string>
#include <vector>

#include "Ui/GmItemTest.h"
#include "Ui/Game/Book/BkBook.h"

class BookTest : public GmItemTest {
protected:
    static constexpr uint32_t kBookItem = 90;
    static constexpr uint32_t kBag = 52;

    void SetUp() override;
    void TearDown() override;

    // A book item (type 43) with full detail whose code holds the book index and page mask,
    // placed in bag 52 at slot 0 (place false: not placed).
    void ServeBook(uint32_t itemId, uint32_t book, uint32_t mask, bool place = true);
    // The same item with another page mask (its data replaced).
    void ServeMask(uint32_t itemId, uint32_t book, uint32_t mask) { ServeBook(itemId, book, mask, false); }
    // A page item of the definition, placed in bag 52 at slot.
    void ServePageItem(uint32_t itemId, uint32_t itemDef, uint32_t slot);
    // The page texts of a book's page (0-based) as the server sends them.
    void ServePageTexts(uint32_t book, uint32_t page, uint32_t title, uint32_t missing, uint32_t body);
    // Opens the book of the item as the server asks (310) and places the window at (100, 100).
    void Open(uint32_t itemId, uint32_t sound = 0);

    FrameId Window() const { return ViewChild(10); }
    FrameId BookFrame() const { return Window() ? FrameGetChild(Window(), 0) : 0; }
    // The page-turning book's turn state.
    BkFlipState Flip() const;
    // A point of the book frame in screen units.
    Coord2f At(float x, float y) const;
    // A press and release at book points x0 and x1 (y 200), with ms between them.
    void Drag(float x0, float x1, uint32_t ms = 100);
    // Time passes on the turn clock and the frame ticks.
    void Pass(uint32_t ms);
    // Ticks until the turn settles (at most seconds).
    void Settle(float seconds = 3);

public:
    // The sounds played: "char AGENT FILE FLAGS" and "ui FILE".
    static std::vector<std::string>& Sounds();
    static uint32_t s_now;
};
