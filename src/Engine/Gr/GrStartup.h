// The renderer's start-up registrations: the process-wide containers that must exist before
// the first device (the DDI id managers; the transform stacks are static data that start at
// the identity) and the registries of conversion routines (vertex-format converters, glyph
// converters, cloth output writers). Built on first use by whoever needs them first (a
// registry lookup) or explicitly at start-up; registries never change between
// GrStartupInit and GrStartupShutdown. Tests may shut down and initialise again.
#pragma once

// Builds everything once; later calls do nothing until GrStartupShutdown.
void GrStartupInit();
// Empties the registries, as before GrStartupInit.
void GrStartupShutdown();
