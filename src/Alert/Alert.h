// Alert windows: modal messages shown when the renderer cannot be trusted (a driver
// failure, no 3D output, an unsupported video card), drawn in software, with a link to
// a help page (a URL id) and an OK button or Yes and No buttons. Without a display the
// message is only logged and the answer is No.
#pragma once

#include <cstdint>

// Embedded texts of the alerts.
inline constexpr uint32_t ALERT_TEXT_QUESTION = 56;
inline constexpr uint32_t ALERT_TEXT_UNSUPPORTED_CARD = 57;
inline constexpr uint32_t ALERT_TEXT_DRIVER_ERROR = 58;
inline constexpr uint32_t ALERT_TEXT_NO_3D = 59;
inline constexpr uint32_t ALERT_TEXT_NO_REVERT = 60;

// Shows text (UTF-8) with OK until it is closed.
void AlertRunModal(const char* text, uint32_t urlId);
// Asks question under text; 1 when Yes was chosen, else 0.
uint32_t AlertAskYesNo(const char* text, const char* question, uint32_t urlId);
