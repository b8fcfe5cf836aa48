#include "zarvik/answer_fault.h"

#include <algorithm>

namespace {

constexpr uint8_t kUndriven = 0xFF;

// Whether the bytes match the frames' answers with frame j cut to `kept` bytes.
bool explains(const std::vector<AnswerShape>& shapes, size_t j, uint32_t kept, const Arrived& arrived) {
    const uint32_t count = arrived.count;
    uint32_t at = 0;
    for (size_t i = 0; i < shapes.size() && at < count; ++i) {
        const uint32_t n = i == j ? kept : shapes[i].count;
        for (uint32_t b = 0; b < n && at < count; ++b, ++at) {
            const bool undriven = b == 0 || !shapes[i].status;
            if ((arrived[at] == kUndriven) != undriven) return false;
        }
    }
    return at == count;
}

}  // namespace

bool answers_fit(const std::vector<AnswerShape>& shapes, const Arrived& arrived) {
    return explains(shapes, shapes.size(), 0, arrived);
}

FaultSeen which_fault(const std::vector<AnswerShape>& shapes, const Arrived& arrived) {
    uint64_t owed = 0;
    for (const AnswerShape& s : shapes) owed += s.count;
    const uint64_t missing = owed - arrived.count;
    size_t lost = shapes.size(), cut = shapes.size();
    for (size_t j = shapes.size(); j-- > 0;) {
        const uint32_t n = shapes[j].count;
        if (n == missing && explains(shapes, j, 0, arrived)) lost = j;
        if (n > missing && explains(shapes, j, static_cast<uint32_t>(n - missing), arrived)) cut = j;
    }
    if (lost < shapes.size() && cut == shapes.size()) return {AnswerFault::Lost, lost};
    return {AnswerFault::Short, cut < shapes.size() ? std::min(cut, lost) : 0};
}
