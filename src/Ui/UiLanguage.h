// The interface's two languages: use 0 the text language (strings, fonts, web links, the
// server's text language), use 1 the alternate language (spoken audio). Which languages
// may be chosen depends on the interface state, the install territory, the account region
// and game-master rights. A pending language is shown while the language key is held or a
// screen previews one; the effective language is the pending one when set.
#pragma once

#include <cstdint>

#include "Lang/LangApi.h"

inline constexpr uint32_t LANGUAGE_USES = 2;
inline constexpr uint32_t LANGUAGE_USE_TEXT = 0;
inline constexpr uint32_t LANGUAGE_USE_ALTERNATE = 1;

// Why a language was refused.
enum : uint32_t {
    UI_LANGUAGE_REASON_TERRITORY = 0,  // the install territory's pre-game rule
    UI_LANGUAGE_REASON_REGION_ONLY = 1,  // the language belongs to regions 5 and 6
    UI_LANGUAGE_REASON_UNSUITED = 2,     // not selectable for the use
    UI_LANGUAGE_REASON_STORE = 3,
    UI_LANGUAGE_REASON_REGION = 4,
};

uint32_t UiLanguageGet(uint32_t use);
uint32_t UiLanguageGetEffective(uint32_t use);
bool UiLanguageIsSeven(uint32_t language);
// The rule, changing nothing; reason (optional) says why it refused.
bool UiLanguageIsAllowed(uint32_t language, uint32_t use, uint32_t* reason);
// Applies the language when the rule allows it; else stores the reason and returns false.
bool UiLanguageSet(uint32_t language, uint32_t use, uint32_t* reason);
// Makes the language current (nothing when unchanged) and tells whoever follows it.
void UiLanguageApply(uint32_t language, uint32_t use);
// The system's language when allowed for text, else the first of 0-10 allowed, else the system's.
uint32_t UiLanguageChooseDefault();
// Applies the default text language without the rule and makes the alternate follow it.
void UiLanguageApplyFallback();
// After the interface state changed (a window that restricts languages closed): a text
// language the rule no longer allows gives way to the fallback (both uses), an alternate
// one to the alternate fallback of the text language. Nothing before a language was chosen.
void UiLanguageRevalidate();
// Shows primary (or alternate, when primary is already shown) while pending.
void UiLanguagePreview(uint32_t primary, uint32_t alternate, uint32_t use);
void UiLanguagePreviewDefault();
// The language key held and released.
void UiLanguageOnKeyDown();
void UiLanguageOnKeyUp();
// Registers every language's string files with the text system.
void UiLanguageInitFiles();
// Start-up: "Language" (else the first of 0-10 accepted) and the audio language likewise.
void UiLanguageStartup();
// Back to no language chosen (start-up state; shutdown and tests).
void UiLanguageReset();
