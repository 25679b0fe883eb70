// The state of the vector registers' upper halves on the calling thread, as the processor
// reports it. Code built for AVX must clear them before it goes back to SSE code: left in
// use, they make every later SSE instruction of the thread merge with them, several times
// slower, until something clears them.
#pragma once

// Whether the processor has AVX and reports which register states are in use (XGETBV with
// ECX = 1), telling cleared halves from used ones; clears the upper halves to find out.
bool VectorStateReadable();
// Whether the upper halves of ymm0-15 (or of zmm0-15) are in use. Only meaningful where
// VectorStateReadable() is true.
bool VectorUpperHalvesInUse();
