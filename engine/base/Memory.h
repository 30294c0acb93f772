#pragma once
// How the process's heap gives memory back to the system.

namespace engine::memory {

// Large blocks (decoded pictures, their textures, a level's sheets of several megabytes) are
// mapped from the system and unmapped when freed, whatever came before. By default glibc's
// allocator raises its threshold for that to the size of the largest block freed so far, after
// which blocks of a few megabytes come from the heap and stay resident once freed: the
// autoplay's peak resident memory was then some 20 MiB above what it holds at any time, on
// whichever thread decoded. Called once by every boot, before anything is decoded, so every
// platform has it; does nothing where the C library is not glibc.
void returnLargeBlocksToTheSystem();

}  // namespace engine::memory
