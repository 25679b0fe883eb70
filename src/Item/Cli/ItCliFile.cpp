/*
 * Keeps a table of file ids and the market pages in the shared ItCliContext and broadcasts their
 * changes. Adding an unknown file id requests the files and, once armed, queues the item; one idle
 * callback then marks the table ready and announces the queued items. Market entries gather in a
 * single pending list that belongs to no page, so they must be appended before the close that
 * moves them into one.
 */
#include "Item/Cli/ItCliFile.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliContext.h"

namespace {

constexpr uint32_t FILE_FLAGS_ITEM = 0x14;
constexpr uint32_t FILE_FLAGS_COMPOSITE = 0x10;

void BroadcastFilesReady(uint32_t itemId) {
    UiMsgItemChanged msg{itemId};
    ItCliGetOps()->broadcast(UI_MSG_ITEM_FILES_READY, &msg);
}

void BroadcastPage(uint32_t page) {
    UiMsgItemWords msg{{page, 0, 0}};
    ItCliGetOps()->broadcast(UI_MSG_ITEM_MARKET_PAGE, &msg);
}

}  // namespace

// ---- File table ---------------------------------------------------------------------

void ItemFileTableAdd(uint32_t itemId, uint32_t count, const uint32_t* fileIds) {
    ItCliContext* context = ItCliContextGet();
    bool added = false;
    // One unknown id is enough to request the whole list: with 7 known and 8 new, both are
    // requested. A known id keeps its ready state, since emplace leaves it alone.
    for (uint32_t i = 0; i < count; ++i)
        added |= context->files.emplace(fileIds[i], false).second;
    if (!added)
        return;
    const ItCliOps* ops = ItCliGetOps();
    if (ops->requestFiles)
        ops->requestFiles(count, fileIds, FILE_FLAGS_ITEM);
    if (!context->fileNotify)
        return;
    // The item waits first: the download layer may call back at once when it is idle.
    context->filePending.push_back(itemId);
    if (!context->fileCallback && ops->whenIdle) {
        // Set before the call, because whenIdle may run the callback at once and that clears the
        // flag; set afterwards it would stay true and no later item would register.
        context->fileCallback = true;
        ops->whenIdle(ItemFileTableOnComplete, true);
    }
}

uint32_t ItemFileTableOnComplete() {
    ItCliContext* context = ItCliContextGet();
    // The list is taken first: a receiver may add files again.
    std::vector<uint32_t> pending;
    pending.swap(context->filePending);
    context->fileCallback = false;
    // The idle call names no files, so the whole table counts as arrived. Ids that a receiver adds
    // during the broadcasts below miss this loop and wait for the next call.
    for (auto& [id, ready] : context->files)
        ready = true;
    if (context->fileNotify) {
        for (uint32_t itemId : pending)
            BroadcastFilesReady(itemId);
    }
    return 0;
}

// The part files go straight to the download layer and do not enter the table, so ItemFileTableHas
// learns nothing of them from here.
void ItemFileTableRequestComposite(uint32_t fileId) {
    const ItCliOps* ops = ItCliGetOps();
    if (!ops->compositeFiles || !ops->requestFiles)
        return;
    TArray<uint32_t> files;
    ops->compositeFiles(1, &fileId, &files);
    if (files.Count())
        ops->requestFiles(files.Count(), files.Ptr(), FILE_FLAGS_COMPOSITE);
}

void ItemCliArmFileNotify() {
    ItCliContextGet()->fileNotify = true;
}

bool ItemFileTableHas(uint32_t fileId, bool* ready) {
    ItCliContext* context = ItCliContextGet();
    auto it = context->files.find(fileId);
    if (ready)
        *ready = it != context->files.end() && it->second;
    return it != context->files.end();
}

void ItCliFileTableClear(ItCliContext* context) {
    context->files.clear();
    context->fileNotify = false;
    // A callback left registered would fire after the reset and mark files added since then as
    // ready too early.
    if (context->fileCallback && ItCliGetOps()->forgetIdle)
        ItCliGetOps()->forgetIdle(ItemFileTableOnComplete);
    context->fileCallback = false;
    context->filePending.clear();
}

// ---- Market ---------------------------------------------------------------------------

void ItemCliMarketAppend(uint32_t key, uint32_t a, uint32_t b, uint32_t age) {
    // The age becomes a fixed time: with the clock at 1000, an age of 40 is stored as 960.
    ItCliContextGet()->marketPending.push_back({key, a, b, TimeGetSeconds() - age});
}

void ItemCliMarketClosePage(uint32_t page, uint32_t value) {
    ASSERTMSG(page < ITEM_MARKET_PAGES, "page < ITEM_MARKET_PAGES");
    ItCliContext* context = ItCliContextGet();
    ItCliMarketPage& p = context->market[page];
    p.exists = true;
    // Emptied before the swap so that the pending list comes back empty; otherwise the page's old
    // entries would turn up in the next page closed.
    p.entries.clear();
    p.entries.swap(context->marketPending);
    p.value = value;
    BroadcastPage(page);
}

void ItemCliMarketRemoveItem(uint32_t itemId) {
    ItCliContext* context = ItCliContextGet();
    for (uint32_t page = 0; page < ITEM_MARKET_PAGES; ++page) {
        std::vector<ItCliMarketEntry>& entries = context->market[page].entries;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].key != itemId)
                continue;
            // The last entry takes its place: the order is not kept.
            entries[i] = entries.back();
            entries.pop_back();
            BroadcastPage(page);
            break;
        }
    }
}

const ItCliMarketEntry* ItemCliMarketGetPage(uint32_t page, uint32_t* count, uint32_t* value) {
    ItCliContext* context = ItCliContextGet();
    // A page that exists without entries also gives a count of 0, and its pointer may be null too.
    // The pointer holds only until the page's entries change.
    const ItCliMarketPage* p = page < ITEM_MARKET_PAGES && context->market[page].exists ? &context->market[page] : nullptr;
    *count = p ? static_cast<uint32_t>(p->entries.size()) : 0;
    if (value)
        *value = p ? p->value : 0;
    return p ? p->entries.data() : nullptr;
}

bool ItemCliMarketIsListed(uint32_t itemId) {
    const ItCliContext* context = ItCliContextGet();
    for (const ItCliMarketPage& page : context->market)
        if (page.exists)
            for (const ItCliMarketEntry& entry : page.entries)
                if (entry.key == itemId)
                    return true;
    return false;
}

void ItCliMarketClear(ItCliContext* context) {
    for (uint32_t page = 0; page < ITEM_MARKET_PAGES; ++page) {
        ItCliMarketPage& p = context->market[page];
        if (!p.exists)
            continue;
        p = ItCliMarketPage{};
        BroadcastPage(page);
    }
    context->marketPending.clear();
}
