/*
 * Manages one calloc'd block whose size and position move together. Every growth goes through
 * CheckedNewSize and AppendBytes, which build the whole new block before Free drops the old one,
 * so a refused length or a failed allocation leaves the buffer untouched. Assign and AssignFill
 * get the same result by building a fresh buffer and moving it in. Detach, Release and Adopt pass
 * the raw block in and out without copying, and FreeBlock matches the calloc used here.
 */
#include "utils/VekBuf.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "utils/VekExcept.h"

namespace {

unsigned char* AllocateZeroed(int size) {
    void* block = std::calloc(static_cast<size_t>(size), 1);
    if (block == nullptr)
        throw std::bad_alloc();
    return static_cast<unsigned char*>(block);
}

}  // namespace

VekBuf::VekBuf(const void* data, int len) {
    Append(data, len);
}

VekBuf::VekBuf(int fill, int len) {
    AppendFill(fill, len);
}

VekBuf::VekBuf(VekBuf&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      position_(std::exchange(other.position_, 0)) {}

// The self-check matters: without it, Free would drop the very block about to be taken from the
// same object.
VekBuf& VekBuf::operator=(VekBuf&& other) noexcept {
    if (this != &other) {
        Free();
        block_ = std::exchange(other.block_, nullptr);
        size_ = std::exchange(other.size_, 0);
        position_ = std::exchange(other.position_, 0);
    }
    return *this;
}

VekBuf::~VekBuf() {
    Free();
}

void VekBuf::FreeBlock(unsigned char* block) noexcept {
    std::free(block);
}

void VekBuf::Free() noexcept {
    FreeBlock(block_);
    block_ = nullptr;
    size_ = 0;
    position_ = 0;
}

void VekBuf::Assign(const void* data, int len) {
    // Checked before the old block goes, so a refused length leaves the buffer as it was.
    VekBuf fresh(data, len);
    *this = std::move(fresh);
}

void VekBuf::AssignFill(int fill, int len) {
    VekBuf fresh(fill, len);
    *this = std::move(fresh);
}

void VekBuf::Append(const void* data, int len) {
    // Null data is refused only with a positive length; null with 0 reaches CheckedNewSize and
    // adds nothing, and a negative length throws code 11 there.
    if (data == nullptr && len > 0) {
        throw VekExceptBaseArg(vek_code::InvalidParameter, VEK_LOCATION, StrVector().Add(len));
    }
    AppendBytes(data, 0, len);
}

void VekBuf::AppendFill(int fill, int len) {
    AppendBytes(nullptr, fill, len);
}

int VekBuf::CheckedNewSize(int len) const {
    if (len < 0)
        throw VekExceptBaseArg(vek_code::ValueTooSmall, VEK_LOCATION, StrVector().Add(len));
    // Written as a subtraction so the test cannot overflow itself: with size_ 2147483640, a len of
    // 10 is refused where size_ + len would have wrapped.
    if (len > INT_MAX - size_) {
        throw VekExceptBaseArg(vek_code::ValueTooLarge, VEK_LOCATION, StrVector().Add(size_).Add(len));
    }
    return size_ + len;
}

// data null: len bytes of fill.
void VekBuf::AppendBytes(const void* data, int fill, int len) {
    const int newSize = CheckedNewSize(len);
    // Nothing is added to an empty buffer, and returning here keeps the rule that no block exists
    // at size 0.
    if (newSize == 0)
        return;
    unsigned char* block = AllocateZeroed(newSize);
    if (size_ > 0)
        std::memcpy(block, block_, static_cast<size_t>(size_));
    if (data != nullptr) {
        std::memcpy(block + size_, data, static_cast<size_t>(len));
    } else {
        std::memset(block + size_, fill & 0xFF, static_cast<size_t>(len));
    }
    // Free also sets the position to 0, which is why every append rewinds it.
    Free();
    block_ = block;
    size_ = newSize;
}

void VekBuf::Adopt(unsigned char* block, int size) {
    // Both checks come before Free, so a refused call keeps the current block.
    if (size < 0)
        throw VekExceptBaseArg(vek_code::ValueTooSmall, VEK_LOCATION, StrVector().Add(size));
    if (block == nullptr && size > 0) {
        throw VekExceptBaseArg(vek_code::InvalidParameter, VEK_LOCATION, StrVector().Add(size));
    }
    Free();
    if (size == 0) {
        // A zero-size block may not be kept, so it is released at once; std::free accepts null.
        FreeBlock(block);
        return;
    }
    block_ = block;
    size_ = size;
}

void VekBuf::Detach(unsigned char*& block, int& size) noexcept {
    block = block_;
    size = size_;
    Release();
}

void VekBuf::Release() noexcept {
    block_ = nullptr;
    size_ = 0;
    position_ = 0;
}

bool VekBuf::CopyIn(uint32_t offset, const void* data, uint32_t len, bool throwOnError) {
    const uint32_t size = static_cast<uint32_t>(size_);
    // The offset is checked first so that size - offset cannot wrap: with size 10, offset 8 and
    // len 3, the test 3 > 2 refuses the copy.
    if (offset > size || len > size - offset) {
        if (!throwOnError)
            return false;
        throw VekExceptBaseArg(vek_code::ValueNotAllowed, VEK_LOCATION, StrVector().Add(size).Add(offset));
    }
    // An empty copy succeeds even with null data and never touches the block; the position is not
    // moved by any copy.
    if (len == 0)
        return true;
    if (data == nullptr) {
        if (!throwOnError)
            return false;
        throw VekExceptBaseArg(vek_code::InvalidParameter, VEK_LOCATION, StrVector().Add(len));
    }
    std::memcpy(block_ + offset, data, len);
    return true;
}

bool VekBuf::Equals(const VekBuf& other) const noexcept {
    if (IsEmpty())
        return other.IsEmpty();
    // size_ is compared first, so memcmp never reads past the shorter block.
    return size_ == other.size_ && std::memcmp(block_, other.block_, static_cast<size_t>(size_)) == 0;
}

bool VekBuf::EqualsData(const void* data) const noexcept {
    if (data == nullptr)
        return IsEmpty();
    if (IsEmpty())
        return false;
    // data must hold at least GetSize() bytes, since that many are read.
    return std::memcmp(block_, data, static_cast<size_t>(size_)) == 0;
}

uint32_t VekBuf::Seek(int delta, bool throwOnError) {
    // Summed in 64 bits so that the position plus a negative delta cannot wrap: position 5 with
    // delta -8 gives -3, which is refused or clamped to 0.
    const int64_t target = static_cast<int64_t>(position_) + delta;
    if (target < 0) {
        if (throwOnError)
            throw VekExceptBaseArg(vek_code::ValueTooSmall, VEK_LOCATION, StrVector().Add(delta));
        position_ = 0;
    } else if (target > size_) {
        if (throwOnError)
            throw VekExceptBaseArg(vek_code::ValueTooLarge, VEK_LOCATION, StrVector().Add(delta));
        position_ = static_cast<uint32_t>(size_);
    } else {
        position_ = static_cast<uint32_t>(target);
    }
    return position_;
}

void VekBuf::SetPosition(uint32_t offset) {
    // An offset equal to the size is allowed, so the position may stand just past the last byte.
    if (offset > static_cast<uint32_t>(size_)) {
        throw VekExceptBaseArg(vek_code::ValueTooLarge, VEK_LOCATION, StrVector().Add(offset));
    }
    position_ = offset;
}
