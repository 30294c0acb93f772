#pragma once
// The C library's allocator, tuned for a game that frees pictures of several megabytes.
//
// glibc raises its mmap threshold each time a large mapped block is freed, after which picture
// buffers come from the heap and their freed space stays in the process: resident memory then
// grows with every picture ever decoded, on whichever thread. A fixed threshold keeps every
// picture-sized block mapped on its own, so freeing it gives the memory back at once.
namespace engine::platform {

// Call once at start-up, before anything is decoded. No-op where the C library differs.
void tuneAllocator();

}  // namespace engine::platform
