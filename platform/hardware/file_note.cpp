// A bitstream that the run reads is named in the trace with its SHA-256, so
// that whoever replays the trace can tell that they hold the same file.
#include "platform/file_note.h"

#include "platform/trace/calls.h"
#include "platform/trace/file_digest.h"
#include "platform/hardware/trace_writer.h"

void note_file_read(const char* path) {
    if (!trace::tracing()) return;
    trace::Span reading;
    const std::vector<uint8_t> digest = trace::file_sha256(path);
    if (!digest.empty()) reading.end(trace::file_call(path, digest), -1);  // else the reader says why
}
