#include "linux/platform/Allocator.h"

#include <malloc.h>

namespace parlune {

void configureAllocator() { mallopt(M_ARENA_MAX, 2); }

void releaseFreedMemory() { malloc_trim(0); }

}  // namespace parlune
