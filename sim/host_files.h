// The file operations of the simulator directory that Linux and Windows
// (the simulated FTD2XX.dll under Wine) do differently. Every file is opened
// without following a symbolic link or created anew under a name of its own,
// so that a link planted in the directory never redirects a write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace sim {

// Throws std::runtime_error, naming the directory, unless it is a
// directory that only this user (or root) owns and only its owner may
// write: anyone else who may write there could plant files in it. A
// symbolic link to it must be this user's (or root's) too.
void require_private_directory(const std::string& directory, const std::string& variable);

// Opens the file (created if need be, never through a symbolic link) so
// that no other process can hold it at the same time, until this process
// ends. False when another holds it; throws std::runtime_error on any other
// failure.
bool hold_exclusively(const std::string& path);

// The whole of a file that is only read (a link is followed), opened once.
// False when there is none; throws std::runtime_error naming it when it
// cannot be read or is no regular file (a directory, a FIFO, a device),
// without waiting for a FIFO's writer.
bool read_regular_file(const std::string& path, std::string& out);

// What follows a file's name in the name of a temporary made for it.
constexpr const char* kTemporaryMark = ".tmp-";

// A new file for writing, created exclusively under the name of `path`,
// kTemporaryMark and a unique suffix; `temporary` receives that name.
// Throws std::runtime_error when it cannot be created.
std::FILE* create_temporary(const std::string& path, std::string& temporary);

// Puts from in the place of to, also where to exists, in one step (a
// symbolic link at to is replaced, not followed). False with errno on failure.
bool replace_file(const std::string& from, const std::string& to);

// A regular file mapped into memory for reading and writing, shared with
// the file: a byte stored there is in the file as it is stored, and stays
// there if the process is killed the next moment.
class SharedMapping {
public:
    // Maps the whole of an existing file, not through a symbolic link.
    // Null when there is no such file; throws std::runtime_error naming it
    // for any other failure. With reserve, the file's blocks are allocated
    // first: a store into a hole of a sparse file on a full filesystem
    // would end the process with SIGBUS.
    static std::unique_ptr<SharedMapping> open(const std::string& path, bool reserve = false);
    ~SharedMapping();
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;

    uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    SharedMapping(uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint8_t* data_;
    std::size_t size_;
};

}  // namespace sim
