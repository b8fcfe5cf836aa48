#include "sim/flash_array.h"

#include <algorithm>
#include <array>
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

FlashArray::FlashArray(uint32_t size) : size_(size), blocks_((size_t{size} + kBlockSize - 1) / kBlockSize) {}

FlashArray::FlashArray(const std::vector<uint8_t>& bytes) : FlashArray(static_cast<uint32_t>(bytes.size())) {
    for (size_t i = 0; i < blocks_.size(); ++i) {
        const auto first = bytes.begin() + long(i * kBlockSize);
        const auto last = first + block_length(i);
        if (std::any_of(first, last, [](uint8_t b) { return b != kErased; }))
            blocks_[i] = std::make_unique<Block>(first, last);
    }
}

FlashArray::FlashArray(const FlashArray& other) : size_(other.size_), blocks_(other.blocks_.size()) {
    for (size_t i = 0; i < blocks_.size(); ++i)
        if (other.blocks_[i]) blocks_[i] = std::make_unique<Block>(*other.blocks_[i]);
}

FlashArray& FlashArray::operator=(const FlashArray& other) {
    if (this != &other) *this = FlashArray(other);
    return *this;
}

uint64_t FlashArray::resident_bytes() const {
    uint64_t bytes = 0;
    for (const auto& block : blocks_)
        if (block) bytes += block->size();
    return bytes;
}

uint32_t FlashArray::block_length(size_t index) const {
    return std::min<uint32_t>(kBlockSize, size_ - static_cast<uint32_t>(index * kBlockSize));
}

const uint8_t* FlashArray::block_data(size_t index) const {
    return blocks_[index] ? blocks_[index]->data() : kErasedBlock.data();
}

uint8_t FlashArray::at(uint64_t address) const {
    if (address >= size_) throw std::out_of_range("flash address " + std::to_string(address));
    return (*this)[static_cast<uint32_t>(address)];
}

void FlashArray::set_in_new_block(uint32_t address, uint8_t value) {
    const size_t index = address / kBlockSize;
    blocks_[index] = std::make_unique<Block>(block_length(index), kErased);
    (*blocks_[index])[address % kBlockSize] = value;
}

void FlashArray::read(uint32_t address, uint8_t* out, size_t n, uint32_t wrap_at) const {
    while (n > 0) {
        address %= wrap_at;
        const size_t index = address / kBlockSize, offset = address % kBlockSize;
        const size_t span = std::min<size_t>({n, block_length(index) - offset, size_t{wrap_at - address}});
        std::copy_n(block_data(index) + offset, span, out);
        out += span;
        n -= span;
        address += static_cast<uint32_t>(span);
    }
}

bool FlashArray::program(uint32_t address, const uint8_t* data, size_t n) {
    const size_t index = address / kBlockSize;
    if (!blocks_[index]) {
        if (std::all_of(data, data + n, [](uint8_t b) { return b == kErased; })) return false;
        blocks_[index] = std::make_unique<Block>(block_length(index), kErased);
    }
    uint8_t* cells = blocks_[index]->data() + address % kBlockSize;
    uint8_t cleared = 0;  // the bits that went from 1 to 0, in a form the compiler can vectorise
    for (size_t i = 0; i < n; ++i) {
        cleared |= cells[i] & ~data[i];
        cells[i] &= data[i];
    }
    return cleared != 0;
}

bool FlashArray::erase(uint32_t address, uint32_t n) {
    bool changed = false;
    for (uint32_t end = address + n; address < end;) {
        const size_t index = address / kBlockSize, offset = address % kBlockSize;
        const uint32_t span = std::min<uint32_t>(end - address, block_length(index) - uint32_t(offset));
        if (Block* block = blocks_[index].get()) {
            const auto first = block->begin() + long(offset), last = first + span;
            changed = changed || std::any_of(first, last, [](uint8_t b) { return b != kErased; });
            std::fill(first, last, kErased);
        }
        address += span;
    }
    return changed;
}

std::vector<uint8_t> FlashArray::bytes() const {
    std::vector<uint8_t> out;
    out.reserve(size_);
    for (size_t i = 0; i < blocks_.size(); ++i) out.insert(out.end(), block_data(i), block_data(i) + block_length(i));
    return out;
}

bool FlashArray::read_from(std::FILE* file) {
    std::vector<std::unique_ptr<Block>> blocks;
    uint64_t size = 0;
    Block chunk(kBlockSize);
    for (;;) {
        const size_t got = std::fread(chunk.data(), 1, kBlockSize, file);
        if (got == 0) break;
        size += got;
        const bool erased =
            std::all_of(chunk.begin(), chunk.begin() + long(got), [](uint8_t b) { return b == kErased; });
        blocks.push_back(erased ? nullptr : std::make_unique<Block>(chunk.begin(), chunk.begin() + long(got)));
        if (got < kBlockSize) break;
    }
    if (std::ferror(file) || size > UINT32_MAX) return false;
    size_ = static_cast<uint32_t>(size);
    blocks_ = std::move(blocks);
    return true;
}

bool FlashArray::write_to(std::FILE* file) const {
    for (size_t i = 0; i < blocks_.size(); ++i)
        if (std::fwrite(block_data(i), 1, block_length(i), file) != block_length(i)) return false;
    return true;
}

bool operator==(const FlashArray& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return false;
    for (uint32_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace sim
