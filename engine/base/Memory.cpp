#include "engine/base/Memory.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace engine::memory {

void returnLargeBlocksToTheSystem() {
#if defined(__GLIBC__)
    // 256 KiB: every picture of a screen's size or larger; the many small objects stay on the heap.
    // A fixed threshold also keeps glibc from moving it (or the trim threshold) later.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

}  // namespace engine::memory
