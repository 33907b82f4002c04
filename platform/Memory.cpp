/*
 * Fixes malloc's mmap threshold through mallopt, refusing sizes that do not fit mallopt's int.
 */
#include "platform/Memory.h"

#include <malloc.h>

#include <climits>

namespace platform {

bool PinLargeBlockThreshold(std::size_t bytes) {
    return bytes <= INT_MAX && mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes)) == 1;
}

}  // namespace platform
