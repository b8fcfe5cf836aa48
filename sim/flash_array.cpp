/*
 * Keeps a flash image in blocks and spends memory on a block only once it needs contents of its
 * own. A null entry in blocks_ stands for an erased block, which reads take from one shared
 * constant. The other entries point either into memory owned by held_ or into a mapped file kept
 * alive by file_; the methods work through blocks_ and so serve both. program() can only clear
 * bits, and erase() is what sets them again.
 */
#include "sim/flash_array.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

namespace sim {

namespace {
constexpr std::array<uint8_t, FlashArray::kBlockSize> erased() {
    std::array<uint8_t, FlashArray::kBlockSize> block{};
    for (uint8_t& b : block) b = FlashArray::kErased;
    return block;
}
// Built at compile time, so that it is still there for a save at exit.
constexpr std::array<uint8_t, FlashArray::kBlockSize> kErasedBlock = erased();
}  // namespace

// Rounds up, so one byte more than a full block gives two blocks; the sum is done in size_t
// because it could wrap in 32 bits.
FlashArray::FlashArray(uint32_t size)
    : size_(size), blocks_((size_t{size} + kBlockSize - 1) / kBlockSize), held_(blocks_.size()) {}

// Blocks that hold nothing but erased bytes stay null and cost no memory.
FlashArray::FlashArray(const std::vector<uint8_t>& bytes) : FlashArray(static_cast<uint32_t>(bytes.size())) {
    for (size_t i = 0; i < blocks_.size(); ++i) {
        const auto first = bytes.begin() + long(i * kBlockSize);
        const auto last = first + block_length(i);
        if (std::any_of(first, last, [](uint8_t b) { return b != kErased; })) std::copy(first, last, new_block(i));
    }
}

// The mapping owns the memory, so held_ is emptied and every entry points into the file: changes
// to a block go straight to the mapping. The pointers are set while the parameter still holds the
// mapping, which moves to file_ last.
FlashArray::FlashArray(std::shared_ptr<SharedMapping> file)
    : FlashArray(static_cast<uint32_t>(std::min<size_t>(file->size(), UINT32_MAX))) {
    held_.clear();
    for (size_t i = 0; i < blocks_.size(); ++i) blocks_[i] = file->data() + i * kBlockSize;
    touched_.assign(blocks_.size(), 0);
    file_ = std::move(file);
}

// Copies into memory of its own even when the source is a mapped file, so changes to the copy
// never reach that file. Null blocks stay null.
FlashArray::FlashArray(const FlashArray& other) : FlashArray(other.size_) {
    for (size_t i = 0; i < blocks_.size(); ++i)
        if (const uint8_t* block = other.blocks_[i]) std::copy_n(block, block_length(i), new_block(i));
}

FlashArray& FlashArray::operator=(const FlashArray& other) {
    // The copy is completed before it is moved in, so running out of memory leaves the old
    // contents intact. The temporary has to select move assignment; otherwise this operator would
    // call itself without end.
    if (this != &other) *this = FlashArray(other);
    return *this;
}

// For a mapped file every pointer is set, so the blocks marked in touched_ are counted instead.
uint64_t FlashArray::resident_bytes() const {
    uint64_t bytes = 0;
    for (size_t i = 0; i < blocks_.size(); ++i)
        if (file_ ? touched_[i] != 0 : blocks_[i] != nullptr) bytes += block_length(i);
    return bytes;
}

// The last block may be shorter: an image of two blocks and 100 bytes has a length of 100 at index
// 2.
uint32_t FlashArray::block_length(size_t index) const {
    return std::min<uint32_t>(kBlockSize, size_ - static_cast<uint32_t>(index * kBlockSize));
}

const uint8_t* FlashArray::block_data(size_t index) const {
    return blocks_[index] ? blocks_[index] : kErasedBlock.data();
}

// Takes 64 bits so that an address past 4 GiB is refused rather than cut down to a valid one.
uint8_t FlashArray::at(uint64_t address) const {
    if (address >= size_) throw std::out_of_range("flash address " + std::to_string(address));
    return (*this)[static_cast<uint32_t>(address)];
}

// For null entries only, since it replaces what the block held. A mapped array has no slots in
// held_, but no null entries either.
uint8_t* FlashArray::new_block(size_t index) {
    held_[index] = std::make_unique<uint8_t[]>(block_length(index));
    blocks_[index] = held_[index].get();
    std::fill_n(blocks_[index], block_length(index), kErased);
    return blocks_[index];
}

void FlashArray::set_in_new_block(uint32_t address, uint8_t value) {
    new_block(address / kBlockSize)[address % kBlockSize] = value;
}

// Each pass copies up to the nearest of the request's end, the block's end and the wrap point.
// With wrap_at 256, ten bytes from address 250 are the six at 250 to 255 and then the four at 0 to
// 3. wrap_at must be at least 1 and no larger than the image.
void FlashArray::read(uint32_t address, uint8_t* out, size_t n, uint32_t wrap_at) const {
    while (n > 0) {
        address %= wrap_at;
        const size_t index = address / kBlockSize, offset = address % kBlockSize;
        const size_t span = std::min<size_t>({n, block_length(index) - offset, size_t{wrap_at - address}});
        touch(index);
        std::copy_n(block_data(index) + offset, span, out);
        out += span;
        n -= span;
        address += static_cast<uint32_t>(span);
    }
}

// The data must lie within one block, as the range is not split here. The result tells whether any
// bit changed; sending erased bytes to a null block changes none and allocates nothing.
bool FlashArray::program(uint32_t address, const uint8_t* data, size_t n) {
    const size_t index = address / kBlockSize;
    touch(index);
    if (!blocks_[index]) {
        if (std::all_of(data, data + n, [](uint8_t b) { return b == kErased; })) return false;
        new_block(index);
    }
    uint8_t* cells = blocks_[index] + address % kBlockSize;
    // Eight cells a step: a page costs a few hundred instructions, not thousands.
    uint64_t cleared = 0;  // the bits that went from 1 to 0
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t now, sent;
        std::memcpy(&now, cells + i, 8);
        std::memcpy(&sent, data + i, 8);
        // Has to come before the AND, which loses the old value. A cell of 0xF0 sent 0x3C becomes
        // 0x30, and cleared gains 0xC0.
        cleared |= now & ~sent;
        now &= sent;
        std::memcpy(cells + i, &now, 8);
    }
    for (; i < n; ++i) {
        cleared |= cells[i] & ~data[i];
        cells[i] &= data[i];
    }
    return cleared != 0;
}

// Null blocks are erased already and are skipped without being allocated. The others are checked
// before they are filled, so the result is true only if some cell was not erased. The range must
// end within the image.
bool FlashArray::erase(uint32_t address, uint32_t n) {
    bool changed = false;
    for (uint32_t end = address + n; address < end;) {
        const size_t index = address / kBlockSize, offset = address % kBlockSize;
        const uint32_t span = std::min<uint32_t>(end - address, block_length(index) - uint32_t(offset));
        touch(index);
        if (uint8_t* block = blocks_[index]) {
            uint8_t* const first = block + offset;
            uint8_t* const last = first + span;
            changed = changed || std::any_of(first, last, [](uint8_t b) { return b != kErased; });
            std::fill(first, last, kErased);
        }
        address += span;
    }
    return changed;
}

// Null blocks are written out as erased bytes, so the result has the full size of the image.
std::vector<uint8_t> FlashArray::bytes() const {
    std::vector<uint8_t> out;
    out.reserve(size_);
    for (size_t i = 0; i < blocks_.size(); ++i) out.insert(out.end(), block_data(i), block_data(i) + block_length(i));
    return out;
}

bool FlashArray::write_to(std::FILE* file) const {
    for (size_t i = 0; i < blocks_.size(); ++i)
        if (std::fwrite(block_data(i), 1, block_length(i), file) != block_length(i)) return false;
    return true;
}

// Compares contents, not storage: a null block equals a run of erased bytes.
bool operator==(const FlashArray& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return false;
    for (uint32_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace sim
