#include "engine/platform/Memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace engine::platform {

void tuneAllocator() {
#if defined(__GLIBC__)
    // 256 KiB: above every small object of the game, below the smallest picture worth returning.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

}  // namespace engine::platform
