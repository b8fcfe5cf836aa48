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

// clang-format off
const std::map<uint8_t, const char*> kOpcodeNames = {
    {OP_WRITE_STATUS, "write status"},      {OP_PAGE_PROGRAM, "page program"},
    {OP_READ, "read"},                      {OP_WRITE_DISABLE, "write disable"},
    {OP_READ_STATUS, "read status"},        {OP_WRITE_ENABLE, "write enable"},
    {OP_SUBSECTOR_ERASE, "erase 4 KiB"},    {OP_WRITE_FUNCTION, "write function register"},
    {OP_READ_FUNCTION, "read function register"}, {OP_SST_EWSR, "enable status write"},
    {OP_RESET_ENABLE, "reset enable"},      {OP_SST_DBSY, "SST DBSY"},
    {OP_JEDEC_ID, "JEDEC ID"},              {OP_SST_AAI, "SST AAI program"},
    {OP_SECTOR_ERASE, "erase 64 KiB"},      {0x98, "global unlock"},
};
// clang-format on
constexpr uint8_t kAddressed[] = {OP_PAGE_PROGRAM, OP_READ, OP_SUBSECTOR_ERASE, OP_SECTOR_ERASE};

std::string opcode_name(uint8_t op) {
    const auto found = kOpcodeNames.find(op);
    char text[48];
    std::snprintf(text, sizeof text, "0x%02x %s", op, found == kOpcodeNames.end() ? "(unknown)" : found->second);
    return text;
}

double seconds(uint64_t us) { return us / 1e6; }
uint64_t end_of(const trace::Call& c) { return c.end_us == trace::kNoEnd ? c.t_us : c.end_us; }

// What one write carried to the MCU: SPI frames, MCU commands, headstage probes.
struct Item {
    std::string label;
    uint8_t opcode = 0;
    bool spi = false, addressed = false;
    uint32_t address = 0, bytes = 0;
};

std::vector<Item> items_of(const std::vector<uint8_t>& d) {
    std::vector<Item> items;
    for (size_t i = 0; i < d.size();) {
        Item it;
        if (d[i] == kSpiFrame1 && i + 4 <= d.size() && d[i + 1] == kSpiFrame2) {
            const size_t n = size_t(d[i + 2]) << 8 | d[i + 3];
            it.spi = true;
            it.bytes = static_cast<uint32_t>(n);
            it.opcode = n && i + 4 < d.size() ? d[i + 4] : 0;
            it.label = "SPI " + opcode_name(it.opcode);
            for (uint8_t a : kAddressed) it.addressed = it.addressed || (a == it.opcode && n >= 4 && i + 8 <= d.size());
            if (it.addressed) it.address = uint32_t(d[i + 5]) << 16 | uint32_t(d[i + 6]) << 8 | d[i + 7];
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

bool is_setting(const std::string& op) {
    return op == "FT_SetUSBParameters" || op == "FT_SetFlowControl" || op == "FT_SetChars" || op == "FT_SetTimeouts" ||
           op == "FT_SetLatencyTimer" || op == "FT_Purge";
}

// A line of the timeline: a run of calls of the same kind.
struct Group {
    std::string label;
    uint64_t start = 0, end = 0;
    uint32_t count = 0;
    std::map<std::string, uint32_t> parts;  // of a wait: queue checks, clock readings, pauses, status reads
    bool addressed = false;
    uint32_t first = 0, last = 0;
};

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
    std::snprintf(text, sizeof text, several ? " (0x%06x..0x%06x)" : " (0x%06x)", first, last);
    return text;
}

// The timeline, with a cycle of up to three kinds of calls that repeats
// (write enable, page program, status read) folded into one line.
void print_timeline(const std::vector<Group>& groups) {
    for (size_t i = 0; i < groups.size();) {
        size_t best_k = 1, best_reps = 1;
        for (size_t k = 2; k <= 3; ++k) {
            size_t reps = 1;
            while (i + (reps + 1) * k <= groups.size()) {
                bool same = true;
                for (size_t j = 0; j < k && same; ++j) same = key(groups[i + reps * k + j]) == key(groups[i + j]);
                if (!same) break;
                ++reps;
            }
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

struct Totals {
    uint32_t count = 0;
    uint64_t us = 0, bytes = 0;
};

// A trace that ends early (its writer killed, the file cut, a compressed
// stream cut short or corrupt): what was printed covers only its start.
int report_incomplete(const trace::Reader& reader) {
    std::printf(
        "\nincomplete: the trace ends early (in the middle of a line, or its compressed stream is cut short or "
        "corrupt); the above covers its first %llu lines\n",
        static_cast<unsigned long long>(reader.line_number()));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: trace_summary TRACE (a trace, compressed or not, or a transcript)\n", stderr);
        return 2;
    }
    try {
        trace::Reader reader(argv[1]);
        trace::Header header;
        std::vector<Group> timeline;
        std::map<std::string, Totals> by_op, by_opcode;
        Totals pauses_asked;
        uint64_t first = UINT64_MAX, last = 0, prev_end = 0, between = 0;
        std::string signals, files, pending_spi;
        uint64_t spi_start = 0;
        auto close_spi = [&](uint64_t until) {
            if (!pending_spi.empty()) by_opcode[pending_spi].us += until - spi_start;
            pending_spi.clear();
        };
        auto add = [&](const std::string& label, const trace::Call& c, const Item* it, const char* wait_part) {
            Group* g = timeline.empty() ? nullptr : &timeline.back();
            const bool same = g && (wait_part ? !g->parts.empty() : g->parts.empty() && g->label == label);
            if (!same) {
                timeline.push_back({label, c.t_us, end_of(c), 0, {}, it && it->addressed, it ? it->address : 0, 0});
                g = &timeline.back();
            }
            g->end = end_of(c);
            ++g->count;
            if (wait_part) ++g->parts[wait_part];
            if (it && it->addressed) g->last = it->address;
        };
        for (std::string line; reader.next(line);) {
            trace::Call c;
            if (!trace::parse_line(line, c)) {
                trace::parse_header_line(line, header);
                continue;
            }
            if (c.op == "MCU") continue;  // the simulator's own events
            if (first == UINT64_MAX) first = c.t_us;
            if (c.t_us > prev_end && prev_end) between += c.t_us - prev_end;
            prev_end = std::max(prev_end, end_of(c));
            last = std::max(last, end_of(c));
            Totals& op = by_op[c.op];
            ++op.count;
            op.us += end_of(c) - c.t_us;
            op.bytes += c.data.size();
            if (c.op == "FT_Write") {
                close_spi(c.t_us);
                const std::vector<Item> items = items_of(c.data);
                std::string label;
                for (const Item& it : items) {
                    label += (label.empty() ? "" : " + ") + it.label;
                    if (!it.spi) continue;
                    Totals& t = by_opcode[opcode_name(it.opcode)];
                    ++t.count;
                    t.bytes += it.bytes;
                }
                // A transaction lasts from its write to the answer before the next write.
                if (!items.empty() && items.back().spi) {
                    pending_spi = opcode_name(items.back().opcode);
                    spi_start = c.t_us;
                }
                const bool status_read = items.size() == 1 && items[0].spi && items[0].opcode == OP_READ_STATUS;
                if (status_read)
                    add(label, c, nullptr, "status reads");
                else
                    add(label.empty() ? "FT_Write (no command)" : label, c, items.empty() ? nullptr : &items.back(),
                        nullptr);
            } else if (c.op == "FT_Read") {
                if (!timeline.empty()) timeline.back().end = end_of(c);
            } else if (c.op == "sleep_us") {
                close_spi(c.t_us);
                pauses_asked.us += std::stoull(c.args.at(0));
                ++pauses_asked.count;
                add("", c, nullptr, "pauses");
            } else if (c.op == "now_us") {
                add("", c, nullptr, "clock readings");
            } else if (c.op == "FT_GetQueueStatus") {
                add("", c, nullptr, "queue checks");
            } else if (is_setting(c.op)) {
                add("channel settings", c, nullptr, nullptr);
            } else if (c.op == "signal") {
                signals += "  signal " + c.args.at(0) + " at " + std::to_string(seconds(c.t_us)) + " s (" +
                           (c.args.size() > 1 ? c.args[1] : "") + " a call)\n";
                add("signal " + c.args.at(0), c, nullptr, nullptr);
            } else if (c.op == "file") {
                files += "  " + trace::unescape(c.args.at(0)) + "  sha256 " + [&] {
                    std::string h;
                    for (uint8_t b : c.data) h += trace::hex({b});
                    return h;
                }() + "\n";
            } else {
                std::string label = c.op;
                for (const std::string& a : c.args) label += " " + a;
                add(label + " -> " + std::to_string(c.status), c, nullptr, nullptr);
            }
        }
        close_spi(last);
        if (first == UINT64_MAX) first = last = 0;

        std::printf("program:   %s", header.program.empty() ? "(no header: a transcript)" : header.program.c_str());
        for (const std::string& a : header.args) std::printf(" %s", a.c_str());
        if (!header.program.empty())
            std::printf("\nversion:   %s, schedule %s", header.version.c_str(), header.schedule.c_str());
        std::printf("\nlasted:    %.6f s\n", seconds(last - first));
        if (!files.empty()) std::printf("files read:\n%s", files.c_str());
        if (!signals.empty()) std::printf("signals:\n%s", signals.c_str());

        std::printf("\ncalls in order (start, duration):\n");
        print_timeline(timeline);

        std::printf("\nSPI transactions by opcode:      count      bytes   time (write to answer)\n");
        for (const auto& [name, t] : by_opcode)
            std::printf("  %-30s %7u %10llu %12.6f s\n", name.c_str(), t.count, (unsigned long long)t.bytes,
                        seconds(t.us));
        std::printf("\npauses: %u asked for %.6f s in all\n", pauses_asked.count, seconds(pauses_asked.us));

        std::printf("\nwhere the time went:             calls      bytes   time inside\n");
        for (const auto& [name, t] : by_op)
            std::printf("  %-30s %7u %10llu %12.6f s\n", name.c_str(), t.count, (unsigned long long)t.bytes,
                        seconds(t.us));
        std::printf("  %-30s %7s %10s %12.6f s\n", "between calls (the program)", "", "", seconds(between));
        if (!reader.complete()) return report_incomplete(reader);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trace_summary: %s\n", e.what());
        return 1;
    }
    return 0;
}
