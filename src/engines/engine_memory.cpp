#include "engines/engine_memory.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillsong {

void prepareEngineAllocator() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
        // A fixed mmap threshold also fixes the trim threshold at its 128 KiB default:
        // every token sampled would then give the vocabulary-sized buffers of a step
        // back to the system and fault them in again at the next. Freed memory is
        // handed back at once after a model goes (returnFreedEngineMemory).
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    });
#endif
}

void returnFreedEngineMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace quillsong
