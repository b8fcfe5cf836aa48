// trace_summary TRACE: a station's trace (or a simulator transcript) as a
// readable summary: what ran, the calls in order with runs of the same
// kind taken together, the SPI transactions by opcode, the pauses, and
// where the time went. Status 1 for a trace that ends early.
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/mcu_commands.h"
#include "platform/trace/header.h"
#include "platform/trace/line.h"
#include "platform/trace/reader.h"
#include "zarvik/flash_opcodes.h"

namespace {

// SST26's global unlock of its block-protection register: zarvik never sends
// it, but a trace of another tool may hold it.
constexpr uint8_t OP_SST_ULBPR = 0x98;

// clang-format off
const std::map<uint8_t, const char*> kOpcodeNames = {
    {OP_WRITE_STATUS, "write status"},      {OP_PAGE_PROGRAM, "page program"},
    {OP_READ, "read"},                      {OP_WRITE_DISABLE, "write disable"},
    {OP_READ_STATUS, "read status"},        {OP_WRITE_ENABLE, "write enable"},
    {OP_SUBSECTOR_ERASE, "erase 4 KiB"},    {OP_WRITE_FUNCTION, "write function register"},
    {OP_READ_FUNCTION, "read function register"}, {OP_SST_EWSR, "enable status write"},
    {OP_RESET_ENABLE, "reset enable"},      {OP_SST_DBSY, "SST DBSY"},
    {OP_JEDEC_ID, "JEDEC ID"},              {OP_SST_AAI, "SST AAI program"},
    {OP_SECTOR_ERASE, "erase 64 KiB"},      {OP_SST_ULBPR, "global unlock"},
};
// clang-format on
constexpr uint8_t kAddressed[] = {OP_PAGE_PROGRAM, OP_READ, OP_SUBSECTOR_ERASE, OP_SECTOR_ERASE};

// The text is also the key of by_opcode, and its two-digit hex prefix makes that map list the
// opcodes in numeric order.
std::string opcode_name(uint8_t op) {
    const auto found = kOpcodeNames.find(op);
    char text[48];
    std::snprintf(text, sizeof text, "0x%02x %s", op, found == kOpcodeNames.end() ? "(unknown)" : found->second);
    return text;
}

double seconds(uint64_t us) { return us / 1e6; }
// A call with no recorded end counts as ending when it starts, so it adds no time.
uint64_t end_of(const trace::Call& c) { return c.end_us == trace::kNoEnd ? c.t_us : c.end_us; }

// What one write carried to the MCU: SPI frames, MCU commands, headstage probes.
struct Item {
    std::string label;
    uint8_t opcode = 0;
    bool spi = false, addressed = false;
    // For an SPI frame, bytes is the length its header announces, opcode and address included,
    // even if the recorded data is shorter.
    uint32_t address = 0, bytes = 0;
};

// Walks the data once, trying an SPI frame first, then a three-byte MCU command, then a probe
// byte. The order matters: a frame is skipped as a whole, so payload bytes that look like commands
// are not taken for items.
std::vector<Item> items_of(const std::vector<uint8_t>& d) {
    std::vector<Item> items;
    for (size_t i = 0; i < d.size();) {
        Item it;
        if (d[i] == kSpiFrame1 && i + 4 <= d.size() && d[i + 1] == kSpiFrame2) {
            // The length is big-endian: 0x01 0x04 is 260 bytes, such as an opcode, a three-byte
            // address and a 256-byte page.
            const size_t n = size_t(d[i + 2]) << 8 | d[i + 3];
            it.spi = true;
            it.bytes = static_cast<uint32_t>(n);
            it.opcode = n && i + 4 < d.size() ? d[i + 4] : 0;
            it.label = "SPI " + opcode_name(it.opcode);
            // An address is taken only if the frame is long enough to hold one and all three of
            // its bytes were recorded.
            for (uint8_t a : kAddressed) it.addressed = it.addressed || (a == it.opcode && n >= 4 && i + 8 <= d.size());
            if (it.addressed) it.address = uint32_t(d[i + 5]) << 16 | uint32_t(d[i + 6]) << 8 | d[i + 7];
            // A frame cut short by the end of the data moves i past the end, which ends the loop.
            i += 4 + n;
        } else if (i + 3 <= d.size() && d[i + 1] == kCommandTail1 && d[i + 2] == kCommandTail2) {
            char text[32];
            std::snprintf(text, sizeof text, "MCU command 0x%02x", d[i]);
            it.label = text;
            i += 3;
        } else if (d[i] == kHeadstageProbe) {
            it.label = "headstage probe";
            ++i;
        } else {
            ++i;  // filler between commands
            continue;
        }
        items.push_back(it);
    }
    return items;
}

// Calls that match here share one label in the timeline, so a run of them during setup becomes a
// single line.
bool is_setting(const std::string& op) {
    return op == "FT_SetUSBParameters" || op == "FT_SetFlowControl" || op == "FT_SetChars" || op == "FT_SetTimeouts" ||
           op == "FT_SetLatencyTimer" || op == "FT_Purge";
}

// A line of the timeline: a run of calls of the same kind.
struct Group {
    std::string label;
    uint64_t start = 0, end = 0;
    uint32_t count = 0;
    // Being non-empty is what marks a group as a wait; key, described and the merging in main all
    // test for that.
    std::map<std::string, uint32_t> parts;  // of a wait: queue checks, clock readings, pauses, status reads
    bool addressed = false;
    uint32_t first = 0, last = 0;
};

// All waits compare equal whatever they consist of, so a cycle is still recognised when one round
// polled more often than another.
std::string key(const Group& g) { return g.parts.empty() ? g.label : "waiting"; }

std::string described(const Group& g) {
    std::string text;
    if (!g.parts.empty()) {
        text = "waiting:";
        for (const auto& [part, n] : g.parts) text += " " + std::to_string(n) + " " + part;
        return text;
    }
    text = g.label;
    if (g.count > 1) text += " x " + std::to_string(g.count);
    return text;
}

std::string address_range(uint32_t first, uint32_t last, bool several) {
    char text[40];
    // For a single address the format uses only first; printf ignores the surplus argument.
    std::snprintf(text, sizeof text, several ? " (0x%06x..0x%06x)" : " (0x%06x)", first, last);
    return text;
}

// The timeline, with a cycle of up to three kinds of calls that repeats
// (write enable, page program, status read) folded into one line.
void print_timeline(const std::vector<Group>& groups) {
    for (size_t i = 0; i < groups.size();) {
        // One group printed by itself is the fallback. Cycles start at length two because
        // neighbouring groups of the same kind were already merged when the timeline was built.
        size_t best_k = 1, best_reps = 1;
        for (size_t k = 2; k <= 3; ++k) {
            size_t reps = 1;
            // The bound makes sure that a whole further cycle fits before its groups are compared
            // with the first one.
            while (i + (reps + 1) * k <= groups.size()) {
                bool same = true;
                for (size_t j = 0; j < k && same; ++j) same = key(groups[i + reps * k + j]) == key(groups[i + j]);
                if (!same) break;
                ++reps;
            }
            // A fold needs three repetitions and must cover more groups than the best so far. For
            // keys W P S W P S W P S X, length two finds no repeat, length three finds three, and
            // nine groups become one line; X is printed next.
            if (reps >= 3 && reps * k > best_reps * best_k) best_k = k, best_reps = reps;
        }
        const Group& head = groups[i];
        const Group& tail = groups[i + best_k * best_reps - 1];
        std::printf("  %12.6f %10.6f s  ", seconds(head.start), seconds(tail.end - head.start));
        if (best_reps == 1) {
            std::printf("%s%s\n", described(head).c_str(),
                        head.addressed ? address_range(head.first, head.last, head.count > 1).c_str() : "");
            ++i;
            continue;
        }
        std::string text = std::to_string(best_reps) + " x (";
        bool addressed = false;
        uint32_t first = 0, last = 0;
        for (size_t j = 0; j < best_k; ++j) {
            text += (j ? "; " : "") + key(groups[i + j]);
            // Only the first addressed member of the cycle supplies the range: its start comes
            // from the first repetition, its end from the same position in the last. With three
            // repetitions of three and j = 1, that is groups i + 1 and i + 7.
            if (groups[i + j].addressed && !addressed) {
                addressed = true;
                first = groups[i + j].first;
                last = groups[i + (best_reps - 1) * best_k + j].last;
            }
        }
        std::printf("%s)%s\n", text.c_str(), addressed ? address_range(first, last, true).c_str() : "");
        i += best_k * best_reps;
    }
}

// For a call, bytes counts the data recorded with it; for an opcode, it sums the lengths announced
// by the frames.
struct Totals {
    uint32_t count = 0;
    uint64_t us = 0, bytes = 0;
};

// Everything the summary prints, gathered from the trace's lines in order.
struct Summary {
    trace::Header header;
    std::vector<Group> timeline;
    std::map<std::string, Totals> by_op, by_opcode;
    Totals pauses_asked;
    uint64_t first = UINT64_MAX, last = 0, prev_end = 0, between = 0;
    std::string signals, files;
    // The SPI transaction whose answer is still to come, and when it was written.
    std::string pending_spi;
    uint64_t spi_start = 0;
    // False for a trace that ends early; the lines read up to there.
    bool complete = true;
    uint64_t lines = 0;
};

void close_spi(Summary& s, uint64_t until) {
    if (!s.pending_spi.empty()) s.by_opcode[s.pending_spi].us += until - s.spi_start;
    s.pending_spi.clear();
}

// Adds the call to the timeline's last line when it is of the same kind
// (any part of a wait, or the same label), else starts a line.
void add(Summary& s, const std::string& label, const trace::Call& c, const Item* it, const char* wait_part) {
    Group* g = s.timeline.empty() ? nullptr : &s.timeline.back();
    const bool same = g && (wait_part ? !g->parts.empty() : g->parts.empty() && g->label == label);
    if (!same) {
        s.timeline.push_back({label, c.t_us, end_of(c), 0, {}, it && it->addressed, it ? it->address : 0, 0});
        g = &s.timeline.back();
    }
    g->end = end_of(c);
    ++g->count;
    if (wait_part) ++g->parts[wait_part];
    if (it && it->addressed) g->last = it->address;
}

void take_write(Summary& s, const trace::Call& c) {
    close_spi(s, c.t_us);
    const std::vector<Item> items = items_of(c.data);
    std::string label;
    for (const Item& it : items) {
        label += (label.empty() ? "" : " + ") + it.label;
        if (!it.spi) continue;
        Totals& t = s.by_opcode[opcode_name(it.opcode)];
        ++t.count;
        t.bytes += it.bytes;
    }
    // A transaction lasts from its write to the answer before the next write.
    if (!items.empty() && items.back().spi) {
        s.pending_spi = opcode_name(items.back().opcode);
        s.spi_start = c.t_us;
    }
    const bool status_read = items.size() == 1 && items[0].spi && items[0].opcode == OP_READ_STATUS;
    if (status_read)
        add(s, label, c, nullptr, "status reads");
    else
        add(s, label.empty() ? "FT_Write (no command)" : label, c, items.empty() ? nullptr : &items.back(), nullptr);
}

std::string hex_digits(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) text += trace::hex({b});
    return text;
}

// One call's place in the timeline and the totals.
void take_call(Summary& s, const trace::Call& c) {
    if (s.first == UINT64_MAX) s.first = c.t_us;
    if (c.t_us > s.prev_end && s.prev_end) s.between += c.t_us - s.prev_end;
    s.prev_end = std::max(s.prev_end, end_of(c));
    s.last = std::max(s.last, end_of(c));
    Totals& op = s.by_op[c.op];
    ++op.count;
    op.us += end_of(c) - c.t_us;
    op.bytes += c.data.size();
    if (c.op == "FT_Write") {
        take_write(s, c);
    } else if (c.op == "FT_Read") {
        if (!s.timeline.empty()) s.timeline.back().end = end_of(c);
    } else if (c.op == "sleep_us") {
        close_spi(s, c.t_us);
        s.pauses_asked.us += std::stoull(c.args.at(0));
        ++s.pauses_asked.count;
        add(s, "", c, nullptr, "pauses");
    } else if (c.op == "now_us") {
        add(s, "", c, nullptr, "clock readings");
    } else if (c.op == "FT_GetQueueStatus") {
        add(s, "", c, nullptr, "queue checks");
    } else if (is_setting(c.op)) {
        add(s, "channel settings", c, nullptr, nullptr);
    } else if (c.op == "signal") {
        s.signals += "  signal " + c.args.at(0) + " at " + std::to_string(seconds(c.t_us)) + " s (" +
                     (c.args.size() > 1 ? c.args[1] : "") + " a call)\n";
        add(s, "signal " + c.args.at(0), c, nullptr, nullptr);
    } else if (c.op == "file") {
        s.files += "  " + trace::unescape(c.args.at(0)) + "  sha256 " + hex_digits(c.data) + "\n";
    } else {
        std::string label = c.op;
        for (const std::string& a : c.args) label += " " + a;
        add(s, label + " -> " + std::to_string(c.status), c, nullptr, nullptr);
    }
}

Summary read_summary(const char* path) {
    trace::Reader reader(path);
    Summary s;
    for (std::string line; reader.next(line);) {
        trace::Call c;
        if (!trace::parse_line(line, c)) {
            trace::parse_header_line(line, s.header);
            continue;
        }
        if (c.op == "MCU") continue;  // the simulator's own events
        take_call(s, c);
    }
    close_spi(s, s.last);
    if (s.first == UINT64_MAX) s.first = s.last = 0;
    s.complete = reader.complete();
    s.lines = reader.line_number();
    return s;
}

void print_run(const Summary& s) {
    const trace::Header& h = s.header;
    std::printf("program:   %s", h.program.empty() ? "(no header: a transcript)" : h.program.c_str());
    for (const std::string& a : h.args) std::printf(" %s", a.c_str());
    if (!h.program.empty()) std::printf("\nversion:   %s, schedule %s", h.version.c_str(), h.schedule.c_str());
    std::printf("\nlasted:    %.6f s\n", seconds(s.last - s.first));
    if (!s.files.empty()) std::printf("files read:\n%s", s.files.c_str());
    if (!s.signals.empty()) std::printf("signals:\n%s", s.signals.c_str());
}

void print_totals(const std::map<std::string, Totals>& totals) {
    for (const auto& [name, t] : totals)
        std::printf("  %-30s %7u %10llu %12.6f s\n", name.c_str(), t.count, (unsigned long long)t.bytes, seconds(t.us));
}

// A trace that ends early (its writer killed, the file cut, a compressed
// stream cut short or corrupt): what was printed covers only its start.
void print_if_incomplete(const Summary& s) {
    if (s.complete) return;
    std::printf(
        "\nincomplete: the trace ends early (in the middle of a line, or its compressed stream is cut short or "
        "corrupt); the above covers its first %llu lines\n",
        static_cast<unsigned long long>(s.lines));
}

void print_summary(const Summary& s) {
    print_run(s);
    std::printf("\ncalls in order (start, duration):\n");
    print_timeline(s.timeline);
    std::printf("\nSPI transactions by opcode:      count      bytes   time (write to answer)\n");
    print_totals(s.by_opcode);
    std::printf("\npauses: %u asked for %.6f s in all\n", s.pauses_asked.count, seconds(s.pauses_asked.us));
    std::printf("\nwhere the time went:             calls      bytes   time inside\n");
    print_totals(s.by_op);
    std::printf("  %-30s %7s %10s %12.6f s\n", "between calls (the program)", "", "", seconds(s.between));
    print_if_incomplete(s);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: trace_summary TRACE (a trace, compressed or not, or a transcript)\n", stderr);
        return 2;
    }
    try {
        const Summary s = read_summary(argv[1]);
        print_summary(s);
        if (!s.complete) return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trace_summary: %s\n", e.what());
        return 1;
    }
    return 0;
}
