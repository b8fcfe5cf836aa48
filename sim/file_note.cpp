// The sim-linked programs' note of a file read: a replay checks it against
// the file its trace names; the model has no use for it.
#include "platform/file_note.h"

#include "platform/trace/file_digest.h"
#include "sim/current.h"

void note_file_read(const char* path) {
    sim::Replay* replay = sim::replay();
    if (!replay) return;
    const std::vector<uint8_t> digest = trace::file_sha256(path);
    if (!digest.empty()) replay->file_read(path, digest);
}
