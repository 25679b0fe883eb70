// The game view's floating dialogs: the inventory, attributes, friends, map, quest log,
// template and merchant windows and the others the player opens over the world. Dialog d is
// the view's child 19 + d and is described by one row of a fixed table (its procedure, form
// name, dialog-frame flags, styles, behaviour flags, title, key action, start-menu item and
// window preference).
// Policies:
// - The view keeps no record of an open dialog beyond its child: opening, raising,
//   rebuilding and closing all go through the child code.
// - A dialog's window preference holds its placement and, for rows with the remember flag,
//   whether it was open; rows so marked are reopened when the view is made.
// - A stored placement that is empty or lies wholly outside the screen is not used: the
//   dialog opens at its default place and the fault is logged.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t GM_DIALOGS = 58;
inline constexpr uint32_t DLG_AGENT_COMMANDERS = 7;  // dialogs 0..6
inline constexpr uint32_t DLG_INVENTORY = 17;
inline constexpr uint32_t DLG_INV_AGGREGATE = 19;
inline constexpr uint32_t DLG_INV_EQUIP_SET = 21;
inline constexpr uint32_t DLG_PVP_ITEM_CREATE = 39;
inline constexpr uint32_t DLG_NPC_INTERACT = 25;
inline constexpr uint32_t DLG_PARTY_CONTEXT_MENU = 28;
inline constexpr uint32_t DLG_PARTY_MINIONS = 29;
inline constexpr uint32_t DLG_TEMPLATES_MANAGE = 51;
inline constexpr uint32_t DLG_TRADE = 54;
inline constexpr uint32_t DLG_VENDOR = 55;
inline constexpr uint32_t DLG_NPC_MERCHANT = 56;

// "None" in the title, key, start-menu item and preference columns.
inline constexpr uint32_t GM_DIALOG_NO_TITLE = 100298;
inline constexpr uint32_t GM_DIALOG_NO_KEY = 298;
inline constexpr uint32_t START_MENU_ITEMS = 17;
inline constexpr uint32_t GM_DIALOG_NO_PREF = 105;

// Row flags.
inline constexpr uint32_t GM_DIALOG_REMEMBER = 0x1;       // visibility kept, reopened at entry
inline constexpr uint32_t GM_DIALOG_REOPEN_ALWAYS = 0x2;  // reopened though it has no menu item
inline constexpr uint32_t GM_DIALOG_NOT_MODAL = 0x4;      // never a gamepad modal scope

// Window preferences of placements that do not come from a row.
inline constexpr uint32_t GM_DIALOG_PREF_VENDOR = 95;
inline constexpr uint32_t GM_DIALOG_PREF_PARTY = 75;
// Gamepad flags every dialog gets.
inline constexpr uint32_t GM_DIALOG_GAMEPAD_FLAGS = 72;

struct GmDialogRow {
    FrameProc proc;
    const char16_t* form;
    uint32_t dialogFlags;  // the dialog frame's class flags
    uint32_t styles;
    uint32_t flags;
    uint32_t title;
    uint32_t key;
    uint32_t startMenuItem;
    uint32_t pref;
};

// The row of a dialog (fatal for 58 or more).
const GmDialogRow& GmViewDialogRow(uint32_t dialog);
// The open dialog's frame, 0 when closed.
FrameId DialogGetFrame(FrameId view, uint32_t dialog);
// Opens (show) or closes a dialog; the frame, 0 when closed. An open dialog with param 0 is
// raised; with another param it is made anew with it.
FrameId GmViewDialogShow(FrameId view, uint32_t dialog, bool show, void* param);
// Opens a closed dialog, closes an open one.
FrameId GmViewDialogToggle(FrameId view, uint32_t dialog, void* param);
// Places a dialog by its window preference; a size not kept is left to the dialog's measure.
void GmViewDialogPlace(FrameId frame, bool keepWidth, bool keepHeight, uint32_t pref);
// Stores a dialog's placement into its window preference.
void GmViewDialogSavePlacement(FrameId frame, uint32_t pref);
// The dialogs remembered as open are opened again (when the view is made).
void GmViewDialogsReopen(FrameId view);
// A moved or resized child of the view stores its placement.
void GmViewDialogPlacementChanged(FrameId view, FrameId frame);
// The key bindings changed: titles and hot-key texts of the open dialogs again.
void GmViewDialogsKeysChanged(FrameId view);
// Closes the NPC dialogue, the party context menu and the NPC merchant.
void GmViewCloseNpcDialogs(FrameId view);
// Closes every open dialog that is not collapsed, except the trade window and, on escape,
// the minions panel; whether any was closed.
bool GmViewCloseDialogs(FrameId view, bool fromEscape);

// The mobile HUD's menu (child 92) at a page: show 0 closes it.
inline constexpr int32_t GM_VIEW_CHILD_MOBILE_MENU = 92;
FrameId GmViewMobileMenuShow(FrameId view, bool show, uint32_t page);
// Carries out a start-menu item (nothing when it is not available); whether it acted.
bool GmViewStartMenuActivate(FrameId view, uint32_t item);
// The HUD shortcuts the player placed, made when the HUD is built.
void GmViewShortcutsCreate(FrameId view);
// A shortcut's notifications (children 126..142); true when taken.
bool GmViewShortcutNotify(FrameId view, const FrameNotifyMsg& notify);
// The inventory window's questions and requests (true when the notification was its).
bool GmViewInventoryNotify(FrameId view, const FrameNotifyMsg& notify);

// Template dialogs: kinds 0..6 (code, load, manager, save; skills or equipment).
uint32_t GmViewTemplatesDialog(uint32_t kind);
// Data of the template messages. A selector of 0 means skills, 1 equipment.
struct GmTemplateSelect {       // UI_MSG_TEMPLATE_REQUEST_1BB (save; the code dialog's is TemplatesCodeOpen)
    uint32_t selector;
    uint32_t agent;
};
struct GmTemplateLoad {         // UI_MSG_TEMPLATE_REQUEST_1B9 (load)
    uint32_t agent;
    uint32_t selector;
};
struct GmTemplateKind {         // UI_MSG_TEMPLATE_CLOSE and UI_MSG_TEMPLATE_IS_OPEN
    uint32_t kind;
    uint32_t result;            // IS_OPEN: 1 when the kind's dialog is open
};
// The view's handling of UI_MSG_TEMPLATE_* (data as the message carries it); true when taken.
bool GmViewTemplateMessage(FrameId view, uint32_t msgId, void* data);
