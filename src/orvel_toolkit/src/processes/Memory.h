#pragma once

#include <cstdint>

// Memory figures of the machine and of this process.
namespace orvel
{
// Physical memory of the machine in bytes; 0 when it cannot be read.
// Kept for scripts and programs outside Tevra that link the toolkit.
std::uint64_t getTotalMemory();
// Memory in use on the machine in bytes (total minus available).
// Kept for scripts and programs outside Tevra that link the toolkit.
std::int64_t getCurrentlyUsedMemory();
// Resident memory of this process in bytes (VmRSS kibibytes x 1024), or -1000.
// Kept for scripts and programs outside Tevra that link the toolkit.
std::int64_t getCurrentlyUsedMemoryByCurrentProcess();
} // namespace orvel
