#include "engines/engine_memory.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillsong {

void prepareEngineAllocator() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 1024 * 1024); });
#endif
}

void returnFreedEngineMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace quillsong
