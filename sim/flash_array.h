// The contents of a simulated flash part. In memory it is kept in 64 KiB
// blocks that exist only once something in them differs from the erased
// state: a 16 MiB part that holds a 4 MiB bitstream costs 4 MiB of memory,
// not 16. Over a mapped image file every block lies in the file, and each
// program or erase is in the file as it happens, as it is in silicon.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "sim/host_files.h"

namespace sim {

class FlashArray {
public:
    static constexpr uint32_t kBlockSize = 64 * 1024;
    static constexpr uint8_t kErased = 0xFF;

    FlashArray() = default;
    // size bytes, all erased.
    explicit FlashArray(uint32_t size);
    // A copy of these bytes; an empty vector gives an empty array.
    FlashArray(const std::vector<uint8_t>& bytes);  // NOLINT: a byte vector is an image
    // The bytes of a mapped image file; every change goes to the file.
    explicit FlashArray(std::shared_ptr<SharedMapping> file);
    FlashArray(FlashArray&&) = default;
    FlashArray& operator=(FlashArray&&) = default;
    // A copy is held in memory, also of a mapped array.
    FlashArray(const FlashArray& other);
    FlashArray& operator=(const FlashArray& other);

    uint32_t size() const { return size_; }
    // Bytes of the blocks that are held in memory; over a file, of those
    // that this process has read or changed.
    uint64_t resident_bytes() const;
    bool empty() const { return size_ == 0; }
    uint8_t operator[](uint32_t address) const {
        const uint8_t* block = blocks_[address / kBlockSize];
        return block ? block[address % kBlockSize] : kErased;
    }
    // As operator[], but throws std::out_of_range past the end.
    uint8_t at(uint64_t address) const;
    void set(uint32_t address, uint8_t value) {
        const size_t index = address / kBlockSize;
        touch(index);
        if (uint8_t* block = blocks_[index])
            block[address % kBlockSize] = value;
        else if (value != kErased)
            set_in_new_block(address, value);
    }
    // Programs a byte as flash cells do: bits only go from 1 to 0. True
    // when the byte changed.
    bool program(uint32_t address, uint8_t value) {
        const uint8_t old = (*this)[address], now = old & value;
        if (now == old) return false;
        set(address, now);
        return true;
    }
    // The same for n bytes from address on, within one block.
    bool program(uint32_t address, const uint8_t* data, size_t n);
    // n bytes from address on, the address wrapping to 0 at wrap_at (at most size()).
    void read(uint32_t address, uint8_t* out, size_t n, uint32_t wrap_at) const;
    // Sets n bytes from address on (not past the end) to the erased value;
    // true when any of them changed.
    bool erase(uint32_t address, uint32_t n);
    // The whole contents as one vector (for tests that compare images).
    std::vector<uint8_t> bytes() const;

    // Writes the whole contents, erased bytes as 0xFF; false on a write error.
    bool write_to(std::FILE* file) const;

private:
    void set_in_new_block(uint32_t address, uint8_t value);
    uint8_t* new_block(size_t index);
    const uint8_t* block_data(size_t index) const;
    uint32_t block_length(size_t index) const;
    // Over a file, marks the block as in this process's memory.
    void touch(size_t index) const {
        if (file_) touched_[index] = 1;
    }

    uint32_t size_ = 0;
    std::vector<uint8_t*> blocks_;                  // null: erased, held nowhere
    std::vector<std::unique_ptr<uint8_t[]>> held_;  // in memory: the blocks that blocks_ points to
    std::shared_ptr<SharedMapping> file_;           // over a file: where every block lies
    mutable std::vector<uint8_t> touched_;          // over a file: 1 for a block read or changed
};

bool operator==(const FlashArray& a, const std::vector<uint8_t>& b);

}  // namespace sim
