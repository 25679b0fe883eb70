// The book context: the one book the book window shows, read by every book frame. It lives
// exactly as long as the window; before the first book it holds no book (ITEM_BOOKS) and no
// kind (BOOK_TYPES).
#pragma once

#include <cstdint>

enum : uint32_t {
    BOOK_TYPE_FLIP = 0,
    BOOK_TYPE_MODEL = 1,
    BOOK_TYPE_COLLECTION = 2,
    BOOK_TYPE_SCROLL = 3,
    BOOK_TYPES = 4,
};
// Page 0 is the contents page; pages 1 .. pageCount - 1 use page definition and mask bit p - 1.
inline constexpr uint32_t PAGE_INDEX_TOC = 0;
// Book flag bit 1: the pages of a page-turning book carry the book-action button.
inline constexpr uint32_t BOOK_FLAG_ACTION = 0x2;

struct BkBookDef {
    uint32_t flags;
    uint32_t coverFileId;
    uint32_t coverTextId;
    uint32_t bookType;
    uint32_t pageCount;  // page definitions + 1 (the contents page)
    uint32_t pageMask;   // bit p - 1: page p is in the book
};

struct BkContext {
    uint32_t itemId;
    uint32_t book;
    BkBookDef bookDef;
};

void BkContextCreate();   // fatal "!s_context" while one exists
void BkContextDestroy();
BkContext* BkContextGet();  // fatal "s_context" without one
