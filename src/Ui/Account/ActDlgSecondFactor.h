// The second-factor dialogs of the sign-in. The code dialog asks for the code the
// second-factor provider sent or shows and hands it to the sign-in layer as the second
// step of the portal sign-in; it raises 7 when it is done (cancelled, or any sign-in
// result arrived) and its parent destroys it. The matrix card dialog asks for the values
// at three marked cells of the player's security card, typed or entered on a keypad whose
// digits are shuffled at every layout; it raises 7 to cancel and 8 with the typed text.
// The typed code is read into a wiping buffer and wiped after the request.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Code dialog: create data the 32-bit kind (as the word itself).
enum : int32_t {
    ACT_DLG_SECOND_FACTOR_CHILD_TEXT = 0,
    ACT_DLG_SECOND_FACTOR_CHILD_LINK = 1,
    ACT_DLG_SECOND_FACTOR_CHILD_PROMPT = 2,
    ACT_DLG_SECOND_FACTOR_CHILD_EDIT = 3,
    ACT_DLG_SECOND_FACTOR_CHILD_TRUST = 4,
    ACT_DLG_SECOND_FACTOR_CHILD_SUBMIT = 5,
    ACT_DLG_SECOND_FACTOR_CHILD_CANCEL = 6,
};
inline constexpr uint32_t ACT_DLG_SECOND_FACTOR_NOTIFY_DONE = 7;
inline constexpr uint32_t ACT_DLG_SECOND_FACTOR_KIND_APP = 4;

uintptr_t ActDlgSecondFactorProc(const FrameMsgHdr* hdr, void* data, void* result);

// Matrix card: create data a pointer to three cell positions (row x 9 + column, 0-80).
inline constexpr uint32_t MATRIX_ROW_COUNT = 9;
inline constexpr uint32_t MATRIX_COLUMN_COUNT = 9;
enum : int32_t {
    ACT_MATRIX_CARD_CHILD_TITLE = 0,
    ACT_MATRIX_CARD_CHILD_CANCEL = 1,
    ACT_MATRIX_CARD_CHILD_SUBMIT = 2,
    ACT_MATRIX_CARD_CHILD_EDIT = 3,
    ACT_MATRIX_CARD_CHILD_PROMPT = 4,
    ACT_MATRIX_CARD_CHILD_GRID = 5,
    ACT_MATRIX_CARD_CHILD_KEYPAD = 6,
};
inline constexpr uint32_t ACT_MATRIX_CARD_NOTIFY_CANCEL = 7;
inline constexpr uint32_t ACT_MATRIX_CARD_NOTIFY_SUBMIT = 8;  // data: const char16_t* text
// Cell messages: 84 marks a heading, 85 a challenge (data: the character); 86 answers
// the cell's type and 87 its character (result: uint32_t).
enum : uint32_t {
    ACT_MATRIX_CELL_MSG_SET_HEADING = 84,
    ACT_MATRIX_CELL_MSG_SET_CHALLENGE = 85,
    ACT_MATRIX_CELL_MSG_GET_TYPE = 86,
    ACT_MATRIX_CELL_MSG_GET_CHAR = 87,
};
enum : uint32_t { ACT_MATRIX_CELL_PLAIN = 0, ACT_MATRIX_CELL_HEADING = 1, ACT_MATRIX_CELL_CHALLENGE = 2 };
// Keypad: digit buttons 0-9 and the clearing key 10; notifications 7 with the digit, 8 with 10.
inline constexpr int32_t ACT_MATRIX_KEYPAD_CLEAR = 10;
inline constexpr uint32_t ACT_MATRIX_KEYPAD_NOTIFY_DIGIT = 7;
inline constexpr uint32_t ACT_MATRIX_KEYPAD_NOTIFY_CLEAR = 8;

// The grid cell of a card position (fatal "row < MATRIX_ROW_COUNT" and
// "column < MATRIX_COLUMN_COUNT" outside the card).
uint32_t ActMatrixCardCell(uint32_t position);

uintptr_t ActMatrixCardProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t ActMatrixKeypadProc(const FrameMsgHdr* hdr, void* data, void* result);
