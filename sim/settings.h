// What a simulated device looks like and how it misbehaves: read from the
// settings file of a simulator directory, or built by a test in process.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/busy_times.h"
#include "sim/flash_faults.h"
#include "sim/link_timing.h"

namespace sim {

// The k-th call (1-based) of an operation fails with a status and does nothing else.
struct Fault {
    std::string op;
    uint32_t call = 0;
    uint32_t status = 0;
};

// The k-th call (1-based) of an operation ("sleep_us" counts too) first
// raises a signal, as a user's Ctrl-C or a hang-up arriving during it would.
struct SignalAt {
    std::string op;
    uint32_t call = 0;
    int signal = 0;
};

// The k-th call of an operation first waits this many milliseconds of real
// time, so that a test can reach the program from outside (a Ctrl-C, a
// signal) while it is inside that call.
struct PauseAt {
    std::string op;
    uint32_t call = 0;
    uint32_t ms = 0;
};

// One chunk that the MCU sends after the headstage programming command.
struct ReplyChunk {
    uint32_t delay_ms = 0;
    std::vector<uint8_t> bytes;
};

struct Settings {
    bool attached = true;                            // is there a device at all
    std::string description = "Quendrolvast MCU A";  // channel A's description
    std::string usb_serial;                          // the chip's USB serial number; none when empty

    std::vector<Fault> faults;
    std::map<uint32_t, uint32_t> read_limits;  // k-th FT_Read -> at most n bytes
    std::vector<SignalAt> signals;
    std::vector<PauseAt> pauses;
    // The device is unplugged right after this many writes went out (0: never):
    // every later call on the handle fails with FT_IO_ERROR, a close succeeds.
    uint32_t unplug_after_writes = 0;

    // Headstage probe (0x80): the answer, and from which probe on it is given.
    std::vector<uint8_t> probe_reply = default_probe_reply();
    uint32_t probe_from = 1;

    // Headstage programming command: the chunks the MCU answers with.
    std::vector<ReplyChunk> prog_reply = {{50, {'%'}}};

    // SPI pass-through: time the MCU needs for one frame, and frames that
    // get a short answer (k-th frame -> n bytes; 0 = silence, flash untouched).
    uint32_t spi_turnaround_us = 250;
    std::map<uint32_t, uint32_t> spi_answers;
    std::map<uint32_t, uint32_t> spi_late_ms;  // k-th frame -> its answer comes this much later
    std::map<uint32_t, uint32_t> spi_split_ms;  // k-th frame -> the second half of its answer comes this much later

    // The costs of the USB link and the MCU in virtual time (off: a fixed turnaround).
    LinkTiming link;
    bool transcript = true;  // off: nothing is recorded (for long benchmark runs)
    std::string replay;      // a station's trace to answer from (sim/replay.h), or none

    // The headstage flash.
    std::string flash = "W25Q128";
    std::optional<std::vector<uint8_t>> jedec;  // overrides the chip's ID bytes
    std::map<std::string, uint64_t> timing;     // overrides of the chip's busy times, by name
    BusyTimes busy_times;                       // drawn and single busy times of programs and erases
    uint64_t busy_us = 0;                       // the flash is busy from power-up until then
    FlashFaults flash_faults;
    uint16_t model = 1042;  // identity page of a new image
    uint16_t serial = 7;

    static std::vector<uint8_t> default_probe_reply();
};

// Parses "key value..." lines; '#' starts a comment. Throws std::runtime_error
// naming the line on anything it does not understand.
Settings parse_settings(const std::string& text);

}  // namespace sim
