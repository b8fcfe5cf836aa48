/*
 * Turns the text of a settings file into a Settings value that starts from the defaults, so a key
 * that is not given keeps its default. parse_settings cuts a line at '#', reads the key and looks
 * it up in a table; the handler found there reads its values from the same stream, right after the
 * key. The small readers below throw on a malformed value, and parse_settings adds the line number
 * to what they throw. What a handler leaves unread is refused as too many values, so a handler
 * must consume exactly what it accepts.
 */
#include "sim/settings.h"

#include <functional>
#include <sstream>
#include <stdexcept>

#include "sim/chip_catalogue.h"
#include "sim/handled_signals.h"

namespace sim {

std::vector<uint8_t> Settings::default_probe_reply() {
    // A headstage answers the probe with its marker and a block of status bytes.
    std::vector<uint8_t> reply(66, 0x00);
    reply[0] = 0x80;
    return reply;
}

namespace {

// Base 0 lets the prefix choose the base: "16" and "0x10" are both 16, and "010" is 8. std::stoull
// stops quietly at the first character it cannot use, so the length is compared as well: "12ms" is
// refused, not read as 12. An empty word or a value above 64 bits makes std::stoull itself throw,
// also a std::logic_error.
uint64_t number(const std::string& word) {
    size_t used = 0;
    uint64_t value = std::stoull(word, &used, 0);
    if (used != word.size()) throw std::invalid_argument(word);
    return value;
}

// Reads the words up to the end of the line as hexadecimal, with or without 0x: "10" and "0x10"
// both give the byte 16, unlike in number(). An empty rest of the line gives an empty vector; a
// caller that needs a certain length checks it itself.
std::vector<uint8_t> bytes(std::istringstream& in) {
    std::vector<uint8_t> out;
    std::string word;
    while (in >> word) {
        uint64_t v = number(word.rfind("0x", 0) == 0 ? word : "0x" + word);
        if (v > 0xff) throw std::invalid_argument(word);
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// Takes the line's remaining text as one value, so a description may hold blanks: those before the
// text are skipped, those inside and after it stay. Nothing is left for the check for extra
// values, and a missing value comes back as an empty string.
std::string rest(std::istringstream& in) {
    std::string text;
    std::getline(in >> std::ws, text);
    return text;
}

bool switch_value(const std::string& word) {
    if (word != "on" && word != "off") throw std::invalid_argument(word);
    return word == "on";
}

// "never" becomes the largest 64-bit time, a moment that virtual time does not reach in practice.
uint64_t time_value(const std::string& word) { return word == "never" ? UINT64_MAX : number(word); }

uint32_t number32(const std::string& word) {
    const uint64_t value = number(word);
    // Checked before the cast, which would otherwise wrap: 4294967296 would become 0.
    if (value > UINT32_MAX) throw std::invalid_argument(word);
    return static_cast<uint32_t>(value);
}

// Returns an empty string when the line has run out. number() refuses that, so handlers need no
// check of their own for a missing number.
std::string word(std::istringstream& in) {
    std::string w;
    in >> w;
    return w;
}

// The map of a "KEY K N" line: the k-th event gets n.
void numbered(std::map<uint32_t, uint32_t>& map, std::istringstream& in) {
    // Read in a statement of its own to fix the order: within a single assignment the right-hand
    // side is evaluated first, and K and N would change places. "read_limit 3 10" stores 10 under
    // 3; a later line with the same K replaces it.
    const uint32_t k = number32(word(in));
    map[k] = number32(word(in));
}

// Gives back a pointer to the member that the name stands for, so that the caller can set any of
// these counters with one assignment. A new kind needs only a row here and its field.
uint32_t FlashFaults::*flash_fault(const std::string& name) {
    static const std::map<std::string, uint32_t FlashFaults::*> kinds = {
        {"latch_ignored", &FlashFaults::latch_ignored},
        {"program_ignored", &FlashFaults::program_ignored},
        {"erase_ignored", &FlashFaults::erase_ignored},
        {"stuck_busy", &FlashFaults::stuck_busy},
    };
    const auto kind = kinds.find(name);
    if (kind == kinds.end()) throw std::invalid_argument(name);
    return kind->second;
}

using Handler = std::function<void(Settings&, std::istringstream&)>;

// Built once, on the first call. For a single-valued key the last line wins, while fail, raise and
// pause add an entry per line. A handler may throw a std::logic_error for a plain bad value, or a
// std::runtime_error when its own words should reach the user.
const std::map<std::string, Handler>& handlers() {
    static const std::map<std::string, Handler> table = {
        {"device",
         [](Settings& s, std::istringstream& in) {
             std::string w = rest(in);
             if (w != "absent" && w != "attached") throw std::invalid_argument(w);
             s.attached = w == "attached";
         }},
        {"description", [](Settings& s, std::istringstream& in) { s.description = rest(in); }},
        {"usb_serial", [](Settings& s, std::istringstream& in) { s.usb_serial = rest(in); }},
        {"fail",
         [](Settings& s, std::istringstream& in) {
             Fault f;
             std::string k, st;
             in >> f.op >> k >> st;
             // A missing word leaves k or st empty, so number() throws before an incomplete fault
             // is stored.
             f.call = static_cast<uint32_t>(number(k));
             f.status = static_cast<uint32_t>(number(st));
             s.faults.push_back(f);
         }},
        {"read_limit", [](Settings& s, std::istringstream& in) { numbered(s.read_limits, in); }},
        {"raise",
         [](Settings& s, std::istringstream& in) {
             SignalAt at;
             at.op = word(in);
             at.call = number32(word(in));
             const uint32_t signal = number32(word(in));
             // The bound comes first because a 32-bit value may not fit the int that the cast
             // makes of it.
             if (signal > 1000 || !is_handled_signal(static_cast<int>(signal)))
                 throw std::runtime_error("signal " + std::to_string(signal) + " is not one the programs end on (" +
                                          handled_signals_text() + ")");
             at.signal = static_cast<int>(signal);
             s.signals.push_back(at);
         }},
        {"pause",
         [](Settings& s, std::istringstream& in) {
             PauseAt at;
             at.op = word(in);
             at.call = number32(word(in));
             at.ms = number32(word(in));
             s.pauses.push_back(at);
         }},
        {"unplug_after_writes",
         [](Settings& s, std::istringstream& in) { s.unplug_after_writes = number32(rest(in)); }},
        {"probe_reply",
         [](Settings& s, std::istringstream& in) {
             std::string r = rest(in);
             // "none" is turned into an empty word list, which gives an empty reply; bytes() would
             // refuse the word itself.
             std::istringstream words(r == "none" ? "" : r);
             s.probe_reply = bytes(words);
         }},
        {"probe_from",
         [](Settings& s, std::istringstream& in) { s.probe_from = static_cast<uint32_t>(number(rest(in))); }},
        {"prog_reply",
         [](Settings& s, std::istringstream& in) {
             std::string first;
             in >> first;
             if (first == "none") {
                 s.prog_reply.clear();
                 return;
             }
             // The delay follows number()'s rules, the bytes are hexadecimal: "prog_reply 50 25"
             // is one chunk after 50 ms holding 0x25, which is '%', the same as the default.
             s.prog_reply.push_back({static_cast<uint32_t>(number(first)), bytes(in)});
         }},
        {"spi_turnaround_us",
         [](Settings& s, std::istringstream& in) { s.spi_turnaround_us = static_cast<uint32_t>(number(rest(in))); }},
        {"spi_answer", [](Settings& s, std::istringstream& in) { numbered(s.spi_answers, in); }},
        {"spi_late_ms", [](Settings& s, std::istringstream& in) { numbered(s.spi_late_ms, in); }},
        {"spi_split_ms", [](Settings& s, std::istringstream& in) { numbered(s.spi_split_ms, in); }},
        {"flash",
         [](Settings& s, std::istringstream& in) {
             s.flash = rest(in);
             if (!find_chip(s.flash)) throw std::invalid_argument(s.flash);
         }},
        {"flash_fault",
         [](Settings& s, std::istringstream& in) {
             // The name must be taken from the stream before the count, hence the separate
             // statement.
             uint32_t FlashFaults::*kind = flash_fault(word(in));
             s.flash_faults.*kind = number32(word(in));
         }},
        {"usb_timing", [](Settings& s, std::istringstream& in) { s.link.on = switch_value(rest(in)); }},
        {"usb_bytes_per_us",
         [](Settings& s, std::istringstream& in) {
             s.link.bytes_per_us = number32(rest(in));
             // The text given here is not shown: parse_settings reports a std::logic_error as a
             // bad value and quotes the line instead.
             if (s.link.bytes_per_us == 0) throw std::invalid_argument("rate 0");
         }},
        {"spi_clock_khz",
         [](Settings& s, std::istringstream& in) {
             s.link.spi_clock_khz = number32(rest(in));
             if (s.link.spi_clock_khz == 0) throw std::invalid_argument("clock 0");
         }},
        {"transcript", [](Settings& s, std::istringstream& in) { s.transcript = switch_value(rest(in)); }},
        {"replay", [](Settings& s, std::istringstream& in) { s.replay = rest(in); }},
        {"jedec",
         [](Settings& s, std::istringstream& in) {
             s.jedec = bytes(in);
             if (s.jedec->size() != 3) throw std::invalid_argument("jedec takes three bytes");
         }},
        {"timing",
         [](Settings& s, std::istringstream& in) {
             std::string name = word(in);
             // Checked here because the map takes any string: a misspelt name would otherwise be
             // stored without complaint.
             if (!timing_field(name)) throw std::invalid_argument(name);
             s.timing[name] = time_value(word(in));
         }},
        {"timing_varied", [](Settings& s, std::istringstream& in) { s.busy_times.seed = number(rest(in)); }},
        {"timing_once",
         [](Settings& s, std::istringstream& in) {
             const std::string name = word(in);
             const std::optional<BusyKind> kind = busy_kind(name);
             if (!kind) throw std::invalid_argument(name);
             const uint64_t occurrence = number(word(in));
             // Occurrences count from 1. The kind and the occurrence together form the key, so a
             // repeated pair keeps its last time.
             if (occurrence == 0) throw std::invalid_argument("occurrence 0");
             s.busy_times.once[{*kind, occurrence}] = time_value(word(in));
         }},
        {"busy_until_us", [](Settings& s, std::istringstream& in) { s.busy_us = time_value(rest(in)); }},
        {"model", [](Settings& s, std::istringstream& in) { s.model = static_cast<uint16_t>(number(rest(in))); }},
        {"serial", [](Settings& s, std::istringstream& in) { s.serial = static_cast<uint16_t>(number(rest(in))); }},
    };
    return table;
}

}  // namespace

Settings parse_settings(const std::string& text) {
    Settings s;
    bool prog_reply_given = false;
    std::istringstream lines(text);
    std::string line;
    // Blank and comment lines are counted too, so n matches the line number an editor shows.
    for (int n = 1; std::getline(lines, line); ++n) {
        // Without a '#', find gives npos and substr keeps the whole line. The cut falls at the
        // first '#' wherever it stands, so a description cannot contain one.
        line = line.substr(0, line.find('#'));
        std::istringstream in(line);
        std::string key;
        if (!(in >> key)) continue;
        auto h = handlers().find(key);
        if (h == handlers().end()) throw std::runtime_error("line " + std::to_string(n) + ": unknown key " + key);
        // The first prog_reply line replaces the default reply instead of adding to it.
        if (key == "prog_reply" && !prog_reply_given) {
            s.prog_reply.clear();
            prog_reply_given = true;
        }
        std::string extra;
        try {
            // The two catches below do not overlap: std::invalid_argument and std::out_of_range
            // are logic errors, whose text would tell the user little, while a runtime error's
            // message is passed on.
            h->second(s, in);
        } catch (const std::logic_error&) {
            throw std::runtime_error("line " + std::to_string(n) + ": bad value in '" + line + "'");
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("line " + std::to_string(n) + ": " + e.what() + " in '" + line + "'");
        }
        // Catches what word-wise handlers leave behind: in "read_limit 3 10 5" the 5 is still
        // unread.
        if (in >> extra) throw std::runtime_error("line " + std::to_string(n) + ": too many values in '" + line + "'");
    }
    return s;
}

}  // namespace sim
