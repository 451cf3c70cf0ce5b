#pragma once

namespace parlune {

// The C library's allocator, set for a long-running application with a handful of threads: at most
// two arenas (each thread that allocates otherwise gets one of its own, up to eight per core, and
// each keeps its freed pages). Call before any thread starts.
void configureAllocator();

// Gives the pages that freed allocations leave unused back to the system, in every arena.
void releaseFreedMemory();

}  // namespace parlune
