// What a book frame needs to know of one page of the shown book: whether it is in the book,
// the carried item that could fill it, its four coded texts (empty for none) and its
// definition; the page titles and the book's name.
#pragma once

#include <cstdint>
#include <string>

#include "Const/ConstApi.h"

struct BkPageInfo {
    uint32_t pageIndex = 0;
    uint32_t pageItem = 0;  // the first carried item of the page's definition; 0 for none
    uint32_t present = 0;
    std::u16string title, titleMissing, body, description;
    const ItemPageDef* itemPageDef = nullptr;  // null for the contents page
};

void BkUtilGetPageInfo(uint32_t pageIndex, BkPageInfo* info);
// The page's carried item (0 for none and for the contents page).
uint32_t BkUtilGetPageItem(uint32_t pageIndex);
// The coded title: the contents label for page 0, the missing title of an absent page that
// has one, else the page's title (empty when none).
std::u16string BkUtilGetPageTitle(const BkPageInfo& info);
// The book item's name as a coded text.
std::u16string BkUtilGetBookName();
uint32_t BkUtilGetPageDefCount();
// Page definition pageIndex - 1 of the shown book (pageIndex >= 1).
const ItemPageDef* BkUtilGetPageDef(uint32_t pageIndex);
// The page of the shown book whose item the item is (pageNo + 1), 0xFFFFFFFF for none.
uint32_t BkBookPageOfItem(uint32_t itemId);
