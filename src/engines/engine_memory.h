#pragma once
// The engines allocate and free hundreds of megabytes for every model load and run, on
// threads that come and go. glibc's malloc raises its mmap threshold after each large
// free (up to 32 MiB), so the next buffers of those sizes come from the threads' arenas
// and stay with the process once freed: without help the process grows with every
// dictation although every model is freed.

namespace quillsong {

// Large blocks (1 MiB and up) always get mappings of their own, which go back to the
// system when freed; smaller freed memory stays in the arenas during a run (up to
// 64 MiB a heap) rather than going back and faulting in again at every decoding step.
// Once per process, before the first model is loaded; any thread.
void prepareEngineAllocator();

// Returns the free pages of every arena to the system (after a model was freed).
void returnFreedEngineMemory();

}  // namespace quillsong
