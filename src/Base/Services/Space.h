// Memory spaces: a process-wide pool of reusable scratch buffers, so code that needs a
// large temporary buffer every frame does not allocate and free it each time.
// The pool keeps only buffers of at most 64 KB; the largest free one serves every small
// request and grows when it is too small (its content is never kept). Larger requests are
// allocated and freed each time. One lock guards the pool; any thread may use it.
#pragma once

#include <cstddef>

// Largest buffer the pool keeps for reuse.
inline constexpr size_t SPACE_MAX_POOLED = 65536;

// A buffer of at least bytes bytes (fatal "bytes > 0" for 0); zero-filled when zero is true.
void* SpaceAlloc(size_t bytes, bool zero);
// Gives a buffer of SpaceAlloc back; fatal "space" for a pointer the pool does not know.
void SpaceFree(void* buffer);
// Checks that every space was given back (fatal "spaceReleased") and frees the pool; runs at
// exit, and tests may call it to start over.
void SpaceDestroyPool();
