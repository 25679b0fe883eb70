/*
 * Returns fixed constants; the strings are literals that last the whole run, so callers must not
 * free them.
 */
#include "Base/Rtl/Product.h"

const char16_t* ProductGetName() {
    return u"Kesterun";
}

const char16_t* ProductGetShortName() {
    return u"Ks";
}

const char16_t* ProductGetCode() {
    return u"ru1";
}

const char* ProductGetCodeAnsi() {
    return "ru1";
}

uint32_t ProductGetProgramId() {
    return 1;
}

uint32_t ProductGetBuildId() {
    return 37952;
}
