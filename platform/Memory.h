// How the process's heap hands memory back to the system.
//
// By default the C library raises its threshold for blocks taken straight from the system every time
// such a block is freed, so after a few large blocks every later one of that size comes from the
// heap, and the heap keeps it when it is freed: a burst of large requests leaves the process holding
// their memory for good. PinLargeBlockThreshold fixes the threshold, so every block of at least that
// size is mapped on its own and unmapped when it is freed.
#pragma once

#include <cstddef>

namespace platform {

// True when the C library took the setting.
bool PinLargeBlockThreshold(std::size_t bytes);

}  // namespace platform
