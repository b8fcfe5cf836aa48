// The contents of a simulated flash part, kept in 64 KiB blocks that exist
// only once something in them differs from the erased state: a 16 MiB part
// that holds a 4 MiB bitstream costs 4 MiB of memory, not 16.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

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
    FlashArray(FlashArray&&) = default;
    FlashArray& operator=(FlashArray&&) = default;
    FlashArray(const FlashArray& other);
    FlashArray& operator=(const FlashArray& other);

    uint32_t size() const { return size_; }
    // Bytes of the blocks that are held in memory.
    uint64_t resident_bytes() const;
    bool empty() const { return size_ == 0; }
    uint8_t operator[](uint32_t address) const {
        const Block* block = blocks_[address / kBlockSize].get();
        return block ? (*block)[address % kBlockSize] : kErased;
    }
    // As operator[], but throws std::out_of_range past the end.
    uint8_t at(uint64_t address) const;
    void set(uint32_t address, uint8_t value) {
        Block* block = blocks_[address / kBlockSize].get();
        if (block)
            (*block)[address % kBlockSize] = value;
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

    // Reads a whole image file; false when it cannot be read.
    bool read_from(std::FILE* file);
    // Writes the whole contents; false on a write error.
    bool write_to(std::FILE* file) const;

private:
    using Block = std::vector<uint8_t>;
    void set_in_new_block(uint32_t address, uint8_t value);
    const uint8_t* block_data(size_t index) const;
    uint32_t block_length(size_t index) const;

    uint32_t size_ = 0;
    std::vector<std::unique_ptr<Block>> blocks_;  // null: erased
};

bool operator==(const FlashArray& a, const std::vector<uint8_t>& b);

}  // namespace sim
