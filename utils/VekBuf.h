// VekBuf: an owned block of bytes with a read/write position.
//
//     VekBuf buf(data, 16);          // a copy of 16 bytes
//     buf.Append(more, 4);           // 20 bytes, position back to 0
//     buf.CopyIn(2, patch, 3, true); // overwrite bytes 2..4
//
// Ownership: the buffer owns its block (zero-filled when allocated). Detach hands the block to the
// caller, who must release it with VekBuf::FreeBlock (or Adopt it into another buffer); Adopt takes
// over a block that came from Detach. Invariant: a block exists exactly when the size is above 0.
// The buffer is movable, not copyable.
//
// Errors (VekExceptBaseArg, location of this module):
//  - a negative length: code 11 with the length; a total size beyond 2147483647 bytes: code 10 with
//    the size and the length; null data with a positive length: code 13 with the length;
//  - CopyIn past the end: code 12 with the size and the offset (or false without throwOnError);
//  - Seek before the start: code 11 with the delta; past the end: code 10 with the delta (or a
//    clamped position without throwOnError);
//  - SetPosition past the end: code 10 with the offset, always.
// Allocation failure throws std::bad_alloc and leaves the buffer as it was.
#pragma once

#include <cstdint>

class VekBuf {
  public:
    VekBuf() = default;
    VekBuf(const void* data, int len);
    // len bytes, each the low byte of fill.
    VekBuf(int fill, int len);
    VekBuf(VekBuf&& other) noexcept;
    VekBuf& operator=(VekBuf&& other) noexcept;
    VekBuf(const VekBuf&) = delete;
    VekBuf& operator=(const VekBuf&) = delete;
    virtual ~VekBuf();

    // Releases a block handed out by Detach.
    static void FreeBlock(unsigned char* block) noexcept;

    void Free() noexcept;
    void Assign(const void* data, int len);
    void AssignFill(int fill, int len);
    // The old bytes followed by len bytes of data, in a new block; the position returns to 0.
    void Append(const void* data, int len);
    void AppendFill(int fill, int len);
    // Takes over a block from Detach (FreeBlock releases it). A size of 0 frees the block at once.
    void Adopt(unsigned char* block, int size);
    // Hands the block (null when empty) and its size to the caller; the buffer becomes empty.
    void Detach(unsigned char*& block, int& size) noexcept;
    // Forgets the block without freeing it.
    void Release() noexcept;

    bool CopyIn(uint32_t offset, const void* data, uint32_t len, bool throwOnError);
    bool IsEmpty() const noexcept { return size_ == 0; }
    bool Equals(const VekBuf& other) const noexcept;
    // Whether the first GetSize() bytes at data equal the block; null data equals an empty buffer only.
    bool EqualsData(const void* data) const noexcept;
    uint32_t Seek(int delta, bool throwOnError);
    void SetPosition(uint32_t offset);

    const unsigned char* GetData() const noexcept { return block_; }
    unsigned char* GetData() noexcept { return block_; }
    int GetSize() const noexcept { return size_; }
    uint32_t GetPosition() const noexcept { return position_; }

  private:
    // Checks a length to be added to the current size; returns the new size.
    int CheckedNewSize(int len) const;
    void AppendBytes(const void* data, int fill, int len);

    unsigned char* block_ = nullptr;
    int32_t size_ = 0;
    uint32_t position_ = 0;
};
