/*
 * Lays the frames' expected answers over the arrived bytes in order, at most one frame cut to a
 * trial length, and sees whether undriven bytes fall where they should. answers_fit cuts no frame;
 * which_fault tries those long enough to account for the missing bytes, left out whole or
 * shortened.
 */
#include "zarvik/answer_fault.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kUndriven = 0xFF;
constexpr uint32_t kLongestAnswer = 260;  // a page program's

// Whether n bytes all read undriven (or, for status bytes, none does).
bool bytes_are(const uint8_t* from, uint32_t n, bool undriven) {
    static const std::vector<uint8_t> all_undriven(kLongestAnswer, kUndriven);
    if (!undriven) return n == 0 || std::memchr(from, kUndriven, n) == nullptr;
    for (uint32_t done = 0; done < n; done += kLongestAnswer) {
        const uint32_t k = std::min(n - done, kLongestAnswer);
        if (std::memcmp(from + done, all_undriven.data(), k) != 0) return false;
    }
    return true;
}

// The same for bytes [at, at + n) of what arrived, in either area.
bool range_is(const Arrived& arrived, uint32_t at, uint32_t n, bool undriven) {
    // With front_count 4, bytes [2, 7) are two from front and then three from rest, starting at
    // rest[0].
    const uint32_t in_front = at < arrived.front_count ? std::min(n, arrived.front_count - at) : 0;
    return bytes_are(arrived.front + at, in_front, undriven) &&
           bytes_are(arrived.rest + (at + in_front - arrived.front_count), n - in_front, undriven);
}

// Whether the bytes match the frames' answers with frame j cut to `kept` bytes.
bool explains(const std::vector<AnswerShape>& shapes, size_t j, uint32_t kept, const Arrived& arrived) {
    uint32_t at = 0;
    for (size_t i = 0; i < shapes.size() && at < arrived.count; ++i) {
        const uint32_t n = std::min(i == j ? kept : shapes[i].count, arrived.count - at);
        if (n == 0) continue;
        if (arrived[at] != kUndriven || !range_is(arrived, at + 1, n - 1, !shapes[i].status)) return false;
        at += n;
    }
    // Bytes left over after the last frame are a mismatch; frames left over after the last byte
    // are not, and go unchecked.
    return at == arrived.count;
}

}  // namespace

bool answers_fit(const std::vector<AnswerShape>& shapes, const Arrived& arrived) {
    // No frame has this index, so none is cut.
    return explains(shapes, shapes.size(), 0, arrived);
}

FaultSeen which_fault(const std::vector<AnswerShape>& shapes, const Arrived& arrived) {
    uint64_t owed = 0;
    for (const AnswerShape& s : shapes) owed += s.count;
    const uint64_t missing = owed - arrived.count;
    size_t lost = shapes.size(), cut = shapes.size();
    // Counting down leaves the earliest fitting frame in each variable. Frames of 4 and 2 bytes
    // with 4 arrived miss 2: frame 1 may be lost, or frame 0 cut to 2.
    for (size_t j = shapes.size(); j-- > 0;) {
        const uint32_t n = shapes[j].count;
        if (n == missing && explains(shapes, j, 0, arrived)) lost = j;
        if (n > missing && explains(shapes, j, static_cast<uint32_t>(n - missing), arrived)) cut = j;
    }
    if (lost < shapes.size() && cut == shapes.size()) return {AnswerFault::Lost, lost};
    return {AnswerFault::Short, cut < shapes.size() ? std::min(cut, lost) : 0};
}
