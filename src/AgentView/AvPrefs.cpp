/*
 * Forwards reads and writes of pref 0 to the shadow module; no copy of the value is kept here.
 */
#include "AgentView/AvPrefs.h"

#include "AgentView/AvShadow.h"
#include "Base/Os/Assert.h"

uint32_t AvPrefsGet(uint32_t pref) {
    ASSERTMSG(pref == 0, "No valid case for switch variable 'pref'");
    return AvShadowGetQuality();
}

void AvPrefsSet(uint32_t pref, uint32_t value) {
    ASSERTMSG(pref == 0, "No valid case for switch variable 'pref'");
    AvShadowSetQuality(value);
}
