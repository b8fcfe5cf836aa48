/*
 * Hashes a file with Nettle, 64 KiB at a time, so that memory use does not grow with the file.
 */
#include "platform/trace/file_digest.h"

#include <nettle/sha2.h>

#include <cstdio>
#include <memory>

namespace trace {

std::vector<uint8_t> file_sha256(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return {};
    sha256_ctx context;
    sha256_init(&context);
    std::vector<uint8_t> chunk(64 * 1024);
    for (size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0;)
        sha256_update(&context, got, chunk.data());
    // fread gives 0 on an error as well as at the end; without this test a file read half-way
    // would get a digest.
    if (std::ferror(file.get())) return {};
    std::vector<uint8_t> digest(SHA256_DIGEST_SIZE);
    sha256_digest(&context, SHA256_DIGEST_SIZE, digest.data());
    return digest;
}

}  // namespace trace
