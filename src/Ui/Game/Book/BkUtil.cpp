/*
 * Answers questions about the book held in the shared book context: its page definitions, which
 * pages it has, which carried item could fill one, and the coded texts to show. Page indexes start
 * at 1, and the contents page is dealt with before any definition is looked up. PageDefs reads the
 * book from the context anew on each call.
 */
#include "Ui/Game/Book/BkUtil.h"

#include "Base/Os/Assert.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Game/Book/BkContext.h"

namespace {

constexpr uint32_t TEXT_CONTENTS = 71972;
constexpr uint32_t PAGE_NONE = 0xFFFFFFFF;

const ItemPageDef* PageDefs(uint32_t* count) {
    return ConstItemGetBookPages(ConstItemGetBook(BkContextGet()->book), count);
}

uint32_t CarriedItem(uint32_t itemDef) {
    return ItemCliHasPlayerInventory() ? ItemCliInventoryFindNextByDef(itemDef, 0) : 0;
}

}  // namespace

uint32_t BkUtilGetPageDefCount() {
    uint32_t count = 0;
    PageDefs(&count);
    return count;
}

const ItemPageDef* BkUtilGetPageDef(uint32_t pageIndex) {
    uint32_t count = 0;
    const ItemPageDef* defs = PageDefs(&count);
    // Page 1 is definition 0. An index of 0 wraps to 0xFFFFFFFF, so it fails the bound too.
    const uint32_t pageIndexConst = pageIndex - 1;
    ASSERTMSG(pageIndex != PAGE_INDEX_TOC && pageIndexConst < count,
              "pageIndexConst + bookDef.pageStart < bookDef.pageTerm");
    return &defs[pageIndexConst];
}

void BkUtilGetPageInfo(uint32_t pageIndex, BkPageInfo* info) {
    *info = BkPageInfo{};
    info->pageIndex = pageIndex;
    const BkContext* context = BkContextGet();
    // The contents page counts as present once the book has at least one page; its texts and
    // definition stay empty.
    if (pageIndex == PAGE_INDEX_TOC) {
        info->present = context->bookDef.pageCount != 0;
        return;
    }
    info->itemPageDef = BkUtilGetPageDef(pageIndex);
    // Bit 0 of pageMask is page 1, so page 3 tests bit 2.
    info->present = (context->bookDef.pageMask >> (pageIndex - 1)) & 1;
    info->pageItem = CarriedItem(info->itemPageDef->itemDef);
    std::u16string texts[4];
    ItemCliGetBookPageTexts(context->itemId, pageIndex - 1, texts);
    info->title = texts[0];
    info->titleMissing = texts[1];
    info->body = texts[2];
    info->description = texts[3];
}

uint32_t BkUtilGetPageItem(uint32_t pageIndex) {
    if (pageIndex == PAGE_INDEX_TOC)
        return 0;
    return CarriedItem(BkUtilGetPageDef(pageIndex)->itemDef);
}

std::u16string BkUtilGetPageTitle(const BkPageInfo& info) {
    if (info.pageIndex == PAGE_INDEX_TOC)
        return TextEncodeId(TEXT_CONTENTS);
    if (!info.present && !info.titleMissing.empty())
        return info.titleMissing;
    return info.title;
}

std::u16string BkUtilGetBookName() {
    std::u16string name;
    ItemCliBuildText(BkContextGet()->itemId, 0, 0, 0, &name, nullptr);
    return name;
}

// The first definition with the item's definition id wins, and its own pageNo gives the result,
// not its place in the array.
uint32_t BkBookPageOfItem(uint32_t itemId) {
    uint32_t itemDef = 0;
    if (!ItemCliGetDefId(itemId, &itemDef))
        return PAGE_NONE;
    uint32_t count = 0;
    const ItemPageDef* defs = PageDefs(&count);
    for (uint32_t i = 0; i < count; ++i) {
        if (defs[i].itemDef == itemDef)
            return defs[i].pageNo + 1;
    }
    return PAGE_NONE;
}
