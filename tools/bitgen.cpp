#include "tools/bitgen.h"

namespace bitgen {

const std::array<uint8_t, 13> kPreamble = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F,
                                           0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01};

namespace {

void append_big_endian(std::vector<uint8_t>& file, uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        file.push_back(uint8_t(value >> shift));
    }
}

// splitmix64: any seed, including 0, gives a full-period stream.
uint64_t next_random(uint64_t& state) {
    uint64_t z = state += 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

}  // namespace

void append_field(std::vector<uint8_t>& file, char key, const std::string& contents) {
    file.push_back(uint8_t(key));
    append_big_endian(file, uint32_t(contents.size()), 2);
    file.insert(file.end(), contents.begin(), contents.end());
}

void append_data(std::vector<uint8_t>& file, uint32_t size, const std::string& data) {
    file.push_back('e');
    append_big_endian(file, size, 4);
    file.insert(file.end(), data.begin(), data.end());
}

std::string config_data(uint32_t size, uint32_t seed) {
    // Dummy bytes and the sync word open a configuration stream; the frames
    // that follow are mostly zero words where the logic is unused.
    std::string data(16, '\xFF');
    data += "\xAA\x99\x55\x66";
    uint64_t state = seed;
    while (data.size() < size) {
        const uint64_t r = next_random(state);
        const uint32_t word = (r & 3) == 0 ? uint32_t(r >> 32) : 0;
        for (int shift = 24; shift >= 0; shift -= 8) {
            data.push_back(char(word >> shift));
        }
    }
    data.resize(size);
    return data;
}

std::vector<uint8_t> sample_file(const std::string& data) {
    std::vector<uint8_t> file(kPreamble.begin(), kPreamble.end());
    // Header strings are stored with their terminating NUL.
    append_field(file, 'a', std::string("demo_top;UserID=0XFFFFFFFF", 27));
    append_field(file, 'b', std::string("7a35tftg256", 12));
    append_field(file, 'c', std::string("2024/01/01", 11));
    append_field(file, 'd', std::string("00:00:00", 9));
    append_data(file, uint32_t(data.size()), data);
    return file;
}

}  // namespace bitgen
