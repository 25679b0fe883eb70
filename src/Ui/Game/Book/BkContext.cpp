/*
 * Owns the one heap-allocated book context: creation must precede any get, and destruction nulls
 * the pointer so that a new context can be created.
 */
#include "Ui/Game/Book/BkContext.h"

#include "Base/Os/Assert.h"
#include "Const/ConstApi.h"

namespace {

BkContext* s_context = nullptr;

}  // namespace

void BkContextCreate() {
    ASSERTMSG(!s_context, "!s_context");
    s_context = new BkContext{};
    s_context->book = ITEM_BOOKS;
    s_context->bookDef.bookType = BOOK_TYPES;
}

void BkContextDestroy() {
    delete s_context;
    s_context = nullptr;
}

BkContext* BkContextGet() {
    ASSERTMSG(s_context, "s_context");
    return s_context;
}
