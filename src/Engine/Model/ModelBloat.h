// Model file expansion: a stored model file (container type 2, or 5 with interface
// impostor images) expands once into the streams the client reads: stream 2 the expanded
// model container, stream 11 the collision container, and for type 5 streams 1 and 12 the
// two impostor images. The download calls it right after receiving a file; loaders call
// it when a stream is missing or unreadable.
// Policies: a chunk that cannot be expanded is logged and left out while the others are
// written; nothing is written when a stream cannot be opened. No state is kept between
// calls except the caller's context, so expansions run on several threads at once.
#pragma once

#include <cstdint>

// 1 when no chunk failed (also when nothing could be done), 0 otherwise. With a context
// pointer a type-5 file takes two calls: the first writes streams 2 and 11 and keeps the
// context in *incrementalState, the second writes streams 1 and 12 and clears it; a first
// call that fails finishes the file at once (the caller drops a failed expansion's state).
uint32_t ModelBloatFile(uint32_t fileId, uint32_t bytes, const void* data, void** incrementalState);
// Writes the interface impostor images of a stored model file (streams 1 and 12); 1 when
// the file holds the first image, 0 otherwise or when the file cannot be read.
uint32_t IMdlDecompUnpackUiImpostor(uint32_t fileId);
