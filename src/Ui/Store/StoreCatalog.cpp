/*
 * Answers what a store item costs and whether its pictures have arrived. A catalogue reply is
 * spread over the price table by product code; the price getters read that table and the text
 * functions turn a price record into coded text for the price control. The picture files are kept
 * in a separate map that advances by polling: a request call takes its file as far as it can get
 * and reports whether it is in, until StoreFileFreeAll empties the map. The region swap uses the
 * same product codes to find another variant of a cart line and broadcasts the change.
 */
#include "Ui/Store/StoreCatalog.h"

#include <cstring>
#include <map>
#include <utility>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Download/DnApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Services/UiConstRows.h"

namespace {

// Region variants of one product share a code.
constexpr uint8_t kCodes[STORE_ITEMS] = {
    1,  1,  1,  1,  1,  1,  15, 2,  2,  2,  2,  2,  2,  16, 13, 17, 23, 21, 32, 3,  4,  5,  6,  7,  8,
    9,  10, 11, 12, 14, 22, 18, 18, 18, 18, 18, 18, 19, 19, 19, 19, 19, 19, 20, 20, 20, 20, 20, 20, 24,
    25, 26, 27, 28, 29, 30, 33, 35, 38, 39, 36, 37, 41, 40, 42, 43, 44, 45, 46, 47, 48, 50, 49, 51, 52,
    53, 54, 55, 56, 57, 59, 61, 62, 64, 58, 60, 63, 65, 66, 67, 68, 69, 70, 71, 72, 73, 75, 74, 76, 77,
};
// 31 occurs nowhere in kCodes, so an id outside the table never shares a code with an item inside
// it.
constexpr uint32_t CODE_NONE = 31;

// Indexed by item id, then currency: the reverse of the reply's values, which run by currency,
// then slot.
float s_prices[STORE_ITEMS][STORE_CURRENCIES];

// ---- Files ---------------------------------------------------------------------------

void ArchiveRequest(uint32_t fileId) {
    constexpr uint32_t DOWNLOAD_FLAGS = 0x10;
    DownloadRequestFiles(1, &fileId, DOWNLOAD_FLAGS);
}
HandleRec* ArchiveOpen(uint32_t fileId) {
    // Opened for reading: only such a handle can tell whether its contents have arrived.
    uint32_t error = 0;
    return FileOpenById(fileId, FILE_OPEN_READ, &error);
}
void ArchiveClose(HandleRec* file) {
    HandleCloseSafe(file);
}
constexpr StoreFileOps kArchiveOps = {ArchiveRequest, ArchiveOpen, FileIsLoaded, ArchiveClose};
// Stays non-null, because StoreFileSetOps puts kArchiveOps back when it is given null.
const StoreFileOps* s_files = &kArchiveOps;

// An entry in the map means the file was requested. The handle is null until opening succeeds and
// again after a loaded file was closed; loaded, once true, stays so for the life of the entry.
struct FileEntry {
    HandleRec* file = nullptr;
    bool loaded = false;
};
std::map<uint32_t, FileEntry> s_entries;

// An item of region 0 fits every region.
bool FitsRegion(const ConstStoreRec* rec, uint32_t region) {
    return StoreItemRegion(rec) == region || StoreItemRegion(rec) == 0;
}

}  // namespace

uint32_t StoreCatalogCode(uint32_t itemId) {
    return itemId < STORE_ITEMS ? kCodes[itemId] : CODE_NONE;
}

void StoreSetPrices(StoreCart* cart, const GcShopCatalogRecord& reply) {
    cart->m_currency = reply.currency;
    memset(s_prices, 0, sizeof s_prices);
    // The slot count comes from the reply, so it is capped before it is used as an index.
    const uint32_t count = reply.itemCount < GC_SHOP_MAX_ITEMS ? reply.itemCount : GC_SHOP_MAX_ITEMS;
    for (uint32_t i = 0; i < count; ++i) {
        // The search goes on after a match, since one code prices several ids: a slot with code 1
        // fills items 0 to 5.
        for (uint32_t item = 0; item < STORE_ITEMS; ++item) {
            if (StoreCatalogCode(item) != reply.itemIds[i])
                continue;
            for (uint32_t k = 0; k < STORE_CURRENCIES; ++k)
                s_prices[item][k] = reply.values[k][i];
        }
    }
    cart->m_discount = reply.discountFlag;
}

void StorePriceGet(uint32_t itemId, float out[STORE_CURRENCIES]) {
    for (uint32_t k = 0; k < STORE_CURRENCIES; ++k)
        out[k] = itemId < STORE_ITEMS ? s_prices[itemId][k] : 0.0f;
}

void StorePriceGetHalf(uint32_t itemId, float out[STORE_CURRENCIES]) {
    StorePriceGet(itemId, out);
    for (uint32_t k = 0; k < STORE_CURRENCIES; ++k)
        out[k] *= 0.5f;
}

float StoreGetListPrice(const StoreCart* cart, float price) {
    switch (cart->m_currency) {
        case 0:
        case 1:
            // These exact comparisons work only for prices equal to the float literal. The same
            // amount can mean different things: 4.49 gives 8.99 in currency 2 but 5.99 in currency
            // 3.
            if (price == 4.95f)
                return 9.95f;
            if (price == 4.99f || price == 7.49f)
                return 9.99f;
            return 0;
        case 2: return price == 4.49f || price == 6.74f ? 8.99f : 0;
        case 3: return price == 2.99f || price == 4.49f ? 5.99f : 0;
        default: return 0;
    }
}

const char16_t* StorePriceFormat(uint32_t currency, float amount) {
    char16_t text[128];
    StrPrintf(text, 128, u"%.2f", static_cast<double>(amount));
    if (currency == 2) {
        for (char16_t* c = text; *c; ++c)
            if (*c == u'.')
                *c = u',';
    }
    // Currencies other than 2 and 3 share one text, including values out of range.
    const uint32_t id = currency == 2 ? STORE_TEXT_PRICE_2 : currency == 3 ? STORE_TEXT_PRICE_3 : STORE_TEXT_PRICE;
    return TextEncode(id, TEXT_PARAM_LIT1, text, TEXT_PARAM_END);
}

const char16_t* StorePriceGetText(const StorePriceRecord& record) {
    if (record.currency != 0) {
        // A currency beyond the table shows price[1], while the raw value still goes to
        // StorePriceFormat and so picks the general text.
        const uint32_t k = record.currency < STORE_CURRENCIES ? record.currency : 1;
        const char16_t* text = StorePriceFormat(record.currency, record.price[k]);
        if (record.listPrice <= 0)
            return text;
        return TextEncode(STORE_TEXT_PRICE_STRUCK, TEXT_PARAM_CODED1, StorePriceFormat(record.currency, record.listPrice),
                          TEXT_PARAM_CODED2, text, TEXT_PARAM_END);
    }
    // Currency 0 shows two prices at once and takes no notice of listPrice.
    const char16_t* joined = TextConcatId(StorePriceFormat(2, record.price[2]), STORE_TEXT_PRICE_JOIN);
    return TextConcatCoded(joined, StorePriceFormat(3, record.price[3]));
}

uintptr_t StorePriceTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // Swaps the record for its coded text before the base control sees the create parameter;
        // without a record the base parameter is left as it was.
        case FRAME_MSG_CLASS_CREATE: {
            auto* create = static_cast<FrameClassCreateMsg*>(data);
            *create->baseProc = CtlTextMlProc;
            if (create->createParam)
                *create->baseCreateParam = const_cast<char16_t*>(
                    StorePriceGetText(*static_cast<const StorePriceRecord*>(create->createParam)));
            break;
        }
        case STORE_PRICE_MSG_SET:
            if (data)
                CtlTextMlSetCodedText(hdr->frameId, StorePriceGetText(*static_cast<const StorePriceRecord*>(data)));
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// ---- Files ---------------------------------------------------------------------------

void StoreFileSetOps(const StoreFileOps* ops) {
    s_files = ops ? ops : &kArchiveOps;
}

bool StoreFileRequest(uint32_t fileId, bool closeAfter) {
    if (!fileId)
        return false;
    auto it = s_entries.find(fileId);
    // The map entry is made whether or not the open below succeeds, which is what keeps later
    // calls from requesting the file again.
    if (it == s_entries.end()) {
        s_files->request(fileId);
        it = s_entries.emplace(fileId, FileEntry{}).first;
    }
    FileEntry& entry = it->second;
    if (entry.loaded)
        return true;
    if (!entry.file && !(entry.file = s_files->open(fileId)))
        return false;  // tried again by the next request
    // The handle stays in the entry, so the next call skips the open and only asks whether the
    // contents are in.
    if (!s_files->isLoaded(entry.file))
        return false;
    // Set before the broadcast: a listener that requests the same file again gets true at once and
    // causes no second announcement.
    entry.loaded = true;
    FrameBroadcast(STORE_MSG_FILE_LOADED, &fileId, nullptr);
    // Only the call that first finds the file loaded can close it here. The exchange leaves null
    // behind, so StoreFileFreeAll does not close the handle twice.
    if (closeAfter)
        s_files->close(std::exchange(entry.file, nullptr));
    return true;
}

bool StoreFileRequestAndClose(uint32_t fileId) {
    return StoreFileRequest(fileId, true);
}

void StoreFilePreload(const ConstStoreCategory* category) {
    if (!category || !category->first)
        return;
    const uint32_t region = StorePlayerRegion();
    // The last pointer is inclusive, hence <=; an empty category is recognised by a null first.
    for (const ConstStoreRec* const* rec = category->first; rec <= category->last; ++rec) {
        if (!FitsRegion(*rec, region))
            continue;
        for (uint32_t i = 0; i < 4; ++i)
            StoreFileRequest(StoreItemFileId(*rec, i), false);
    }
}

void StoreFileFreeAll() {
    for (auto& [id, entry] : s_entries) {
        if (entry.file)
            s_files->close(entry.file);
    }
    s_entries.clear();
}

// ---- Region ----------------------------------------------------------------------------

void StoreCartRemapRegion(StoreCart* cart) {
    const uint32_t region = StorePlayerRegion();
    // The first line stands for the whole cart: if it already has the player's region, nothing is
    // swapped or broadcast. An empty cart goes on, so the closing broadcast still reaches pages
    // that show an item.
    if (!cart->m_lines.empty() && StoreItemRegion(cart->m_lines[0].item) == region)
        return;
    for (StoreCartEntry& line : cart->m_lines) {
        const uint32_t oldId = StoreItemId(line.item);
        const ConstStoreCategory* category = UiConstRowsGet()->storeCategory(StoreItemCategory(line.item));
        for (const ConstStoreRec* const* rec = category->first; rec <= category->last; ++rec) {
            // The first record in category order with the same code and a fitting region wins; a
            // line without one keeps its item.
            if (StoreCatalogCode(StoreItemId(*rec)) != StoreCatalogCode(oldId) || !FitsRegion(*rec, region))
                continue;
            line.item = *rec;
            const uint32_t newId = StoreItemId(*rec);
            // The lead item is stored as an id, so it has to follow the swapped line.
            if (cart->m_leadItem == oldId)
                cart->m_leadItem = newId;
            StoreMsgReplaced msg{oldId, newId};
            FrameBroadcast(STORE_MSG_ITEM_REPLACED, &msg, nullptr);
            break;
        }
    }
    // Sent after the lines are done, so listeners find the cart in its final state.
    FrameBroadcast(STORE_MSG_ITEMS_REMAPPED, nullptr, nullptr);
}
