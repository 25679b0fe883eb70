// Inside the error dialogs: the operations in use, the text ids the texts are built from
// and where the fields of the result records lie that have no record type of their own.
#pragma once

#include "Ui/UiError.h"

// The operations in use (the defaults until UiErrorSetOps).
const UiErrorOps& UiErrorOpsGet();

enum : uint32_t {
    UI_ERROR_TEXT_LITERAL = 8,              // {literal}
    UI_ERROR_TEXT_TERRITORY_HELP = 17,
    UI_ERROR_TEXT_OK = 23,
    UI_ERROR_TEXT_CANCEL = 24,
    UI_ERROR_TEXT_CODE_SUFFIX = 1240,       // {text, code}
    UI_ERROR_TEXT_ADDRESS = 1241,           // {text, address}
    UI_ERROR_TEXT_TERRITORY = 1295,         // {territory, help}
    UI_ERROR_TEXT_TERRITORY_ADDRESS = 1296, // {territory, address, help}
    UI_ERROR_TEXT_REJOIN_ADDRESS = 38864,   // {text, address, rejoin address}
    UI_ERROR_TEXT_RESTART = 79557,
};

// Account creation (event 13): the name (64 units) and the server address after it.
inline constexpr uint32_t UI_ERROR_CREATE_NAME_OFFSET = 24;
inline constexpr uint32_t UI_ERROR_CREATE_ADDRESS_OFFSET = 152;
// Change of e-mail (event 16): the new address (64 units).
inline constexpr uint32_t UI_ERROR_EMAIL_NEW_OFFSET = 132;
// Map connection (event 30): {result, game type, map id, server address}.
inline constexpr uint32_t UI_ERROR_CONNECT_ADDRESS_OFFSET = 12;
// Events 55 and 59: the sub-code follows the result.
inline constexpr uint32_t UI_ERROR_SUB_CODE_OFFSET = 4;
