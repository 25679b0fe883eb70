/*
 * Holds a current and a pending language for each use and decides which languages may be chosen.
 * UiLanguageSet asks the rule and then applies; UiLanguageApply skips the rule, stores the
 * language and passes it on to preferences, text, fonts, web links, server and mission. Previews
 * and the language key touch only the pending value and, for text, the strings and fonts on
 * screen, so releasing the key can return to the current language. Start-up, revalidation and the
 * fallback are built from these steps.
 */
#include "Ui/UiLanguage.h"

#include "Base/Os/Assert.h"
#include "Const/ConstApi.h"
#include "Download/DnApi.h"
#include "Engine/Text/TextApi.h"
#include "Lang/LangApi.h"
#include "Pref/PrIds.h"
#include "Ui/UiGame.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t NONE = ~0u;
// Languages with web and server forms.
constexpr uint32_t WEB_LANGUAGES = 11;
constexpr uint32_t LANGUAGE_SEVEN = LANGUAGE_CHINESE_SIMPLIFIED;
constexpr uint32_t STRING_FILES_PER_LANGUAGE = 99;

// LANGUAGES, one past the last valid id, means nothing chosen yet. It equals no valid language, so
// the first UiLanguageApply is not taken for an unchanged one.
uint32_t s_current[LANGUAGE_USES] = {LANGUAGES, LANGUAGES};
uint32_t s_pending[LANGUAGE_USES] = {NONE, NONE};

void CheckUse(uint32_t use) {
    ASSERTMSG(use < LANGUAGE_USES, "(unsigned)use < LANGUAGE_USES");
}

bool Refuse(uint32_t* reason, uint32_t why) {
    if (reason)
        *reason = why;
    return false;
}

// The text language's font set: English has its own.
uint32_t PreviewFontFlags(uint32_t language) {
    return language == 0 ? 3 : 2;
}

// Changes only what is displayed. Preferences, web links, server and mission keep the current
// language, so a preview leaves nothing to undo there.
void ShowPending(uint32_t language) {
    const UiOps* ops = UiGetOps();
    s_pending[LANGUAGE_USE_TEXT] = language;
    ops->textSetLanguage(language);
    ops->setFontSet(language, PreviewFontFlags(language));
}

void RequestStringFile(uint32_t fileId) {
    DownloadRequestFiles(1, &fileId, 1);
}

}  // namespace

uint32_t UiLanguageGet(uint32_t use) {
    CheckUse(use);
    return s_current[use];
}

uint32_t UiLanguageGetEffective(uint32_t use) {
    CheckUse(use);
    return s_pending[use] != NONE ? s_pending[use] : s_current[use];
}

bool UiLanguageIsSeven(uint32_t language) {
    return language == LANGUAGE_SEVEN;
}

// The tests run in order and the first that decides wins: fitness for the use, the install
// territory before login, game-master rights, the store, then the account region. The reason is
// written only on refusal.
bool UiLanguageIsAllowed(uint32_t language, uint32_t use, uint32_t* reason) {
    CheckUse(use);
    const UiOps* ops = UiGetOps();
    const bool suited = use == LANGUAGE_USE_TEXT ? LangIsSelectable(language) : LangIsAlternateLanguage(language);
    if (!suited)
        return Refuse(reason, UI_LANGUAGE_REASON_UNSUITED);
    const uint32_t state = ops->uiState();
    // In these two states the install territory decides and the account region is not consulted.
    if (state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_NONE) {
        const int32_t territory = ops->installTerritory();
        if (territory != 5 && territory != 6)
            return true;
        // Territories 5 and 6 admit only language seven as text; the alternate use also admits
        // language 0.
        if (language == LANGUAGE_SEVEN || (use == LANGUAGE_USE_ALTERNATE && language == 0))
            return true;
        return Refuse(reason, UI_LANGUAGE_REASON_TERRITORY);
    }
    // Comes after the fitness test, so a game master skips the store and region rules but still
    // cannot take a language unsuited to the use.
    if (ops->isGameMaster())
        return true;
    if (state == UI_STATE_STORE && (language >= WEB_LANGUAGES || language == 6))
        return Refuse(reason, UI_LANGUAGE_REASON_STORE);
    const uint32_t region = ops->accountRegion();
    if (region == 5 || region == 6) {
        if (language == LANGUAGE_SEVEN || (use == LANGUAGE_USE_ALTERNATE && language == 0))
            return true;
        return Refuse(reason, UI_LANGUAGE_REASON_REGION);
    }
    if (language == LANGUAGE_SEVEN)
        return Refuse(reason, UI_LANGUAGE_REASON_REGION_ONLY);
    return true;
}

bool UiLanguageSet(uint32_t language, uint32_t use, uint32_t* reason) {
    if (!UiLanguageIsAllowed(language, use, reason))
        return false;
    UiLanguageApply(language, use);
    return true;
}

// Does not ask the rule, so callers either asked it already or mean to bypass it. The new value is
// stored before the others are told, so code that reads the language during those calls sees the
// new one.
void UiLanguageApply(uint32_t language, uint32_t use) {
    ASSERTMSG(language < LANGUAGES, "ValidateLanguage(language)");
    CheckUse(use);
    if (s_current[use] == language)
        return;
    s_current[use] = language;
    s_pending[use] = NONE;
    const UiOps* ops = UiGetOps();
    // The alternate language concerns only the mission and the audio preference; strings, fonts
    // and links follow the text language.
    if (use == LANGUAGE_USE_ALTERNATE) {
        ops->missionSetAltLanguage(language);
        ops->prefSetValue(PREF_VALUE_LANGUAGE_AUDIO, language);
        return;
    }
    ops->prefSetValue(PREF_VALUE_LANGUAGE, language);
    ops->textSetLanguage(language);
    ops->urlSetLanguage(static_cast<int32_t>(language));
    ops->gcSetLanguage(language);
    ops->missionSetLanguage(language);
    ops->setFontSet(language, 0);
}

uint32_t UiLanguageChooseDefault() {
    const uint32_t system = UiGetOps()->osDefaultLanguage();
    if (system < LANGUAGES && UiLanguageIsAllowed(system, LANGUAGE_USE_TEXT, nullptr))
        return system;
    for (uint32_t language = 0; language < WEB_LANGUAGES; ++language)
        if (UiLanguageIsAllowed(language, LANGUAGE_USE_TEXT, nullptr))
            return language;
    // The result may be a refused language, or even an id outside the table when the system's
    // language is unknown. Callers that need a valid id check it themselves.
    return system;
}

void UiLanguageApplyFallback() {
    const uint32_t language = UiLanguageChooseDefault();
    ASSERTMSG(language < LANGUAGES, "ValidateLanguage(language)");
    UiLanguageApply(language, LANGUAGE_USE_TEXT);
    const uint32_t alternate = LangIsAlternateLanguage(language) ? language : LangGetAlternateFallback(language);
    UiLanguageApply(alternate, LANGUAGE_USE_ALTERNATE);
}

void UiLanguageRevalidate() {
    const uint32_t text = s_current[LANGUAGE_USE_TEXT];
    if (text >= LANGUAGES)
        return;
    // The fallback sets both uses, so the alternate language needs no test of its own afterwards.
    if (!UiLanguageIsAllowed(text, LANGUAGE_USE_TEXT, nullptr)) {
        UiLanguageApplyFallback();
        return;
    }
    const uint32_t alternate = s_current[LANGUAGE_USE_ALTERNATE];
    if (alternate < LANGUAGES && !UiLanguageIsAllowed(alternate, LANGUAGE_USE_ALTERNATE, nullptr))
        UiLanguageApply(LangIsAlternateLanguage(text) ? text : LangGetAlternateFallback(text), LANGUAGE_USE_ALTERNATE);
}

// Works as a toggle: with primary 2 and alternate 0, a shown 0 becomes 2 and a shown 2 becomes 0.
// Nothing changes when the target is already shown or is refused.
void UiLanguagePreview(uint32_t primary, uint32_t alternate, uint32_t use) {
    const uint32_t effective = UiLanguageGetEffective(use);
    const uint32_t target = primary != effective ? primary : alternate;
    if (target == effective || !UiLanguageIsAllowed(target, use, nullptr))
        return;
    if (use == LANGUAGE_USE_TEXT)
        ShowPending(target);
    else
        s_pending[use] = target;
}

void UiLanguagePreviewDefault() {
    const uint32_t language = UiLanguageChooseDefault();
    // Passing the same language twice turns the toggle off: the default is shown, or nothing
    // changes if it already is.
    UiLanguagePreview(language, language, LANGUAGE_USE_TEXT);
}

void UiLanguageOnKeyDown() {
    uint32_t target = UiLanguageChooseDefault();
    ASSERTMSG(target < LANGUAGES, "ValidateLanguage(alternateLanguage)");
    // Swaps between language 0 and the default: any other shown language gives way to 0, and a
    // shown 0 gives way to the default. When both are 0 there is nothing to swap.
    if (UiLanguageGetEffective(LANGUAGE_USE_TEXT) != 0)
        target = 0;
    else if (target == 0)
        return;
    if (UiLanguageIsAllowed(target, LANGUAGE_USE_TEXT, nullptr))
        ShowPending(target);
}

void UiLanguageOnKeyUp() {
    const UiOps* ops = UiGetOps();
    const uint32_t text = s_current[LANGUAGE_USE_TEXT];
    // The preview ends only if the current language is valid and still allowed; otherwise the
    // pending one stays on screen.
    if (s_pending[LANGUAGE_USE_TEXT] != NONE && text < LANGUAGES &&
        UiLanguageIsAllowed(text, LANGUAGE_USE_TEXT, nullptr)) {
        s_pending[LANGUAGE_USE_TEXT] = NONE;
        ops->textSetLanguage(text);
        ops->setFontSet(text, 2);
    }
    const uint32_t alternate = s_current[LANGUAGE_USE_ALTERNATE];
    if (s_pending[LANGUAGE_USE_ALTERNATE] != NONE && alternate < LANGUAGES &&
        UiLanguageIsAllowed(alternate, LANGUAGE_USE_ALTERNATE, nullptr))
        s_pending[LANGUAGE_USE_ALTERNATE] = NONE;
}

void UiLanguageInitFiles() {
    TextInitCache(RequestStringFile, 1024);
    static constexpr uint32_t kOrder[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};
    for (uint32_t language : kOrder)
        TextSetLanguageFiles(language, STRING_FILES_PER_LANGUAGE, ConstTextGetFileIds(language));
}

// The text language is settled first because the audio language may be told to copy it.
void UiLanguageStartup() {
    const UiOps* ops = UiGetOps();
    // Tries the wanted language, then 0 to 10, and stops at the first accepted. An id outside the
    // table, such as the unset value, goes straight to the scan.
    auto choose = [](uint32_t wanted, uint32_t use) {
        if (wanted < LANGUAGES && UiLanguageSet(wanted, use, nullptr))
            return true;
        for (uint32_t language = 0; language < WEB_LANGUAGES; ++language)
            if (UiLanguageSet(language, use, nullptr))
                return true;
        return false;
    };
    const bool text = choose(ops->prefValue(PREF_VALUE_LANGUAGE), LANGUAGE_USE_TEXT);
    const uint32_t audio = ops->prefFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT) ? s_current[LANGUAGE_USE_TEXT]
                                                                             : ops->prefValue(PREF_VALUE_LANGUAGE_AUDIO);
    const bool alternate = choose(audio, LANGUAGE_USE_ALTERNATE);
    // An install whose rule admits no language at all still needs one to show its text.
    if (!text) {
        // Sets both uses, replacing an alternate language that may have been accepted just above.
        UiLanguageApplyFallback();
    } else if (!alternate) {
        const uint32_t language = s_current[LANGUAGE_USE_TEXT];
        UiLanguageApply(LangIsAlternateLanguage(language) ? language : LangGetAlternateFallback(language),
                        LANGUAGE_USE_ALTERNATE);
    }
}

// Tells nobody. Since the current value is unset again, the next UiLanguageApply runs in full even
// for the language used before.
void UiLanguageReset() {
    for (uint32_t use = 0; use < LANGUAGE_USES; ++use) {
        s_current[use] = LANGUAGES;
        s_pending[use] = NONE;
    }
}
