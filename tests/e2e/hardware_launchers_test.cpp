// The production kelvask and morrunde, libftdi1 included, against the USB
// double: what reaches the chip (control requests, bulk OUT bytes), which
// device of several is chosen, and how each fault ends.
#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "tests/support/usb_double_dir.h"

using testing_support::bytes_out;
using testing_support::control_requests;
using testing_support::events_of;
using testing_support::UsbDoubleDir;
using testing_support::UsbEvent;

namespace {

using Lines = std::vector<std::string>;

const std::string kHub = "device 1-1\nclass hub\nchip other\nproduct USB2.0 Hub\n";
const std::string kKeyboard = "device 1-1.1\nchip other\nproduct USB Keyboard\n";

// A docking station on port `port` of the hub, with its MCU, and more lines of bus.conf.
std::string dock(const std::string& port, const std::string& serial, const std::string& more = "") {
    return "device 1-1." + port + "\nproduct Quendrolvast MCU\nserial " + serial + "\nmcu\n" + more;
}

const std::string kPutting = "Putting nRF52 into DFU mode...\n";
const std::string kNoDevice = "Can't open FT2232H device! \nError: USB - Purge (FT_Purge) failed!\n";

// The open: SIO reset and 9600 baud by libftdi; the bit mode from reset; the six settings.
const Lines kOpenRequests = {"0x00 0x00 0x01",  "0x03 0x4e2 0x201", "0x0b 0xff 0x01", "0x0b 0x40ff 0x01",
                             "0x02 0x00 0x101", "0x06 0x00 0x01",   "0x07 0x00 0x01", "0x09 0x10 0x01",
                             "0x00 0x01 0x01",  "0x00 0x02 0x01"};
const Lines kPurge = {"0x00 0x01 0x01", "0x00 0x02 0x01"};
const Lines kReset = {"0x0b 0xff 0x01"};

// Each program on the device, as a user would run it first.
struct ProgramRun {
    const char* program;
    std::vector<std::string> args;
};
const ProgramRun kEveryProgram[] = {{KELVASK_HW, {}}, {MORRUNDE_HW, {}}, {ZARVIK_HW, {"-m"}}};

Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Lines mcu_heard(const std::vector<UsbEvent>& log) {
    Lines heard;
    for (const UsbEvent& e : events_of(log, "mcu")) heard.push_back(e.details);
    return heard;
}

// Every event of that kind happened on the device.
bool all_on(const std::vector<UsbEvent>& log, const std::string& what, const std::string& device) {
    const auto events = events_of(log, what);
    return std::all_of(events.begin(), events.end(), [&](const UsbEvent& e) { return e.device == device; });
}

TEST(HardwareKelvask, SendsTheDfuCommandWithTheLinkSettingsAndResetsBeforeClosing) {
    UsbDoubleDir dir;
    dir.configure(kHub + kKeyboard + dock("2", "DS0001"));
    auto r = dir.run(KELVASK_HW);
    EXPECT_EQ(r.out, kPutting);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const auto log = dir.log();
    EXPECT_EQ(control_requests(log), join({kOpenRequests, kPurge, kPurge, kReset}));
    EXPECT_EQ(bytes_out(log), "7faac3");
    EXPECT_EQ(mcu_heard(log), Lines{"command 0x7f"});
    // The keyboard and the hub are never opened: their strings come from sysfs.
    EXPECT_TRUE(all_on(log, "open", "1-1.2"));
    EXPECT_EQ(events_of(log, "release").size(), 1u);
    EXPECT_EQ(events_of(log, "close").size(), 1u);
}

TEST(HardwareMorrunde, ProbesThenSendsBothStagesHalfASecondApart) {
    UsbDoubleDir dir;
    dir.configure(kHub + dock("2", "DS0001"));
    dir.configure_mcu("1-1.2", "probe_from 3\n");
    auto r = dir.run(MORRUNDE_HW);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    const auto log = dir.log();
    EXPECT_EQ(bytes_out(log), "808080e8aac3000000007faac3");
    const auto out = events_of(log, "out");
    ASSERT_EQ(out.size(), 5u);
    EXPECT_GE(out[4].t_us - out[3].t_us, 500000u);
    EXPECT_LT(out[4].t_us - out[3].t_us, 520000u);
    // Two silent probes, each waited for until the 1000 ms read time-out.
    EXPECT_GE(out[2].t_us - out[0].t_us, 2000000u);
    EXPECT_EQ(control_requests(log), join({kOpenRequests, kPurge, kPurge, kReset}));
}

struct FaultCase {
    const char* what;
    const char* program;  // "kelvask" or "morrunde"
    std::string bus;
    std::string out;
    const char* err;  // a text standard error holds; "" when it stays empty
    int status;
    const char* opened;  // the device claimed in the end; null when none
};

const FaultCase fault_cases[] = {
    {"the only station busy", "kelvask", kHub + dock("2", "DS0001", "busy\n"), kNoDevice, "is held by another program",
     1, nullptr},
    {"no access to the only station", "kelvask", kHub + dock("2", "DS0001", "no_access\n"), kNoDevice,
     "no permission to open /dev/bus/usb/001/003, the USB device of \"Quendrolvast MCU A\": ", 1, nullptr},
    {"a busy station, then a free one", "kelvask", kHub + dock("2", "DS0001", "busy\n") + dock("3", "DS0002"), kPutting,
     "took the station DS0002 at 1-1.3, passing over DS0001 at 1-1.2 (held by another program)", 0, "1-1.3"},
    {"a station without access, then a free one", "kelvask",
     kHub + dock("2", "DS0001", "no_access\n") + dock("3", "DS0002"), kPutting,
     "took the station DS0002 at 1-1.3, passing over DS0001 at 1-1.2 (no permission)", 0, "1-1.3"},
    {"a busy station, then a free one: morrunde stays silent", "morrunde",
     kHub + dock("2", "DS0001", "busy\n") + dock("3", "DS0002"), "", "", 0, "1-1.3"},
    {"only other devices", "morrunde", kHub + kKeyboard, "MCU not found!\n",
     "usb: no USB device \"Quendrolvast MCU A\" is attached, nor an FT2232H (0403:6010) under another product string",
     1, nullptr},
    {"the latency request refused", "kelvask", dock("2", "DS0001", "fail control 0x09 1 pipe\n"), "setup failed\n", "",
     1, "1-1.2"},
    {"the flow-control request timing out", "morrunde", dock("2", "DS0001", "fail control 0x02 1 timeout\n"),
     "FTDI setup failed!\n", "", 1, "1-1.2"},
    {"sync FIFO mode refused", "kelvask", dock("2", "DS0001", "fail control 0x0b 2 pipe\n"),
     "Can't set sync mode! \n" + kPutting, "", 0, "1-1.2"},
    {"the DFU command's transfer failing", "kelvask", dock("2", "DS0001", "fail out 1 io\n"),
     kPutting + "Error: USB - Write (FT_Write) failed!\n", "", 1, "1-1.2"},
    {"the probe's transfer timing out once: a write without time-out waits on", "morrunde",
     dock("2", "DS0001", "fail out 1 timeout\n"), "", "", 0, "1-1.2"},
    {"the probe's transfer failing", "morrunde", dock("2", "DS0001", "fail out 1 pipe\n"), "FT Write failed!\n", "", 1,
     "1-1.2"},
    {"the reply's transfer failing", "morrunde", dock("2", "DS0001", "fail in 1 io\n"), "FT Read failed!\n", "", 1,
     "1-1.2"},
    {"unplugged before the DFU command", "kelvask", dock("2", "DS0001", "vanish_after 0\n"),
     kPutting + "Error: USB - Write (FT_Write) failed!\n", "", 1, "1-1.2"},
    {"unplugged after the first stage", "morrunde", dock("2", "DS0001", "vanish_after 4\n"),
     "Error: USB - Write (FT_Write) failed!\n", "", 1, "1-1.2"},
};

TEST(HardwareLaunchers, EachFaultEndsAsTheProgramSays) {
    for (const FaultCase& c : fault_cases) {
        SCOPED_TRACE(c.what);
        UsbDoubleDir dir;
        dir.configure(c.bus);
        auto r = dir.run(std::string(c.program) == "kelvask" ? KELVASK_HW : MORRUNDE_HW, {}, {}, {}, 30);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.out, c.out);
        if (*c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(r.err.find('\n'), r.err.empty() ? std::string::npos : r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(r.status, c.status);
        const auto log = dir.log();
        Lines claimed;
        for (const UsbEvent& e : events_of(log, "claim"))
            if (e.details == "0") claimed.push_back(e.device);
        EXPECT_EQ(claimed, c.opened ? Lines{c.opened} : Lines{});
    }
}

TEST(HardwareLaunchers, TheSerialNumberChoosesAmongIdenticalStations) {
    const struct {
        const char* serial;
        std::string out;
        std::string err;
        const char* opened;  // null: none
    } cases[] = {
        {"DS0002", kPutting, "", "1-1.3"},
        {"DS0001", kPutting, "", "1-1.2"},
        {"DS0009", kNoDevice,
         "usb: no station has the serial number \"DS0009\" that QUENDROLVAST_SERIAL names (it must match exactly, "
         "case included); attached: DS0001 at 1-1.2, DS0002 at 1-1.3\n",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        UsbDoubleDir dir;
        dir.configure(kHub + dock("2", "DS0001") + dock("3", "DS0002"));
        dir.set_env("QUENDROLVAST_SERIAL", c.serial);
        auto r = dir.run(KELVASK_HW);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        const auto claims = events_of(dir.log(), "claim");
        ASSERT_EQ(claims.size(), c.opened ? 1u : 0u);
        if (c.opened) {
            EXPECT_EQ(claims[0].device, c.opened);
        }
    }
}

// With no station attached, one line on standard error names the
// description looked for and every FT2232H that is there under another
// product string (a blank or reprogrammed EEPROM), for every program alike.
TEST(HardwareLaunchers, NothingFoundNamesTheFt2232hChipsUnderAnotherProductString) {
    const std::string looked_for = "usb: no USB device \"Quendrolvast MCU A\" is attached";
    const std::string mend =
        "; if one is a station, its EEPROM is blank or set for another use: write \"Quendrolvast MCU\" as its "
        "product string and channel A as 245 FIFO into it, then replug it (see " HARDWARE_DOC_PATH
        ", \"A station that is not found\")\n";
    const struct {
        const char* what;
        std::string bus;
        std::string err;
    } cases[] = {
        {"other devices only", kHub + kKeyboard,
         looked_for + ", nor an FT2232H (0403:6010) under another product string: check the cable and the "
                      "station's power (lsusb lists what is attached)\n"},
        {"a blank EEPROM's default strings", kHub + kKeyboard + "device 1-1.4\nproduct Dual RS232-HS\neeprom blank\n",
         looked_for +
             "; an FT2232H (0403:6010) is attached under another product string: \"Dual RS232-HS\" at "
             "1-1.4 (no serial number)" +
             mend},
        {"two, one without strings, on two buses; an FT4232H is no FT2232H",
         kHub + "device 1-1.3\nproduct Quad RS232-HS\nchip ft4232h\n" + "device 1-1.5\nserial FT7ZQ1\n" +
             "device 2-3\nproduct Sensor Bridge\nserial SB-9\n",
         looked_for +
             "; 2 FT2232H (0403:6010) are attached under other product strings: no product string at 1-1.5 "
             "(serial number FT7ZQ1), \"Sensor Bridge\" at 2-3 (serial number SB-9)" +
             mend},
        {"a bus that cannot be read", "unreadable\n" + dock("2", "DS0001"),
         "usb: the USB bus cannot be read (libusb could not start or list it), so no \"Quendrolvast MCU A\" was "
         "found\n"},
    };
    for (const auto& c : cases) {
        for (const ProgramRun& p : kEveryProgram) {
            SCOPED_TRACE(std::string(c.what) + ", " + p.program);
            UsbDoubleDir dir;
            dir.configure(c.bus);
            auto r = dir.run(p.program, p.args);
            EXPECT_EQ(r.err, c.err);
            UsbDoubleDir empty;
            empty.configure("");
            const auto none = empty.run(p.program, p.args);
            EXPECT_EQ(r.out, none.out);
            EXPECT_EQ(r.status, none.status);
            EXPECT_TRUE(events_of(dir.log(), "claim").empty());
        }
    }
}

// QUENDROLVAST_STATION takes a serial number or the USB path that
// quendrolvast-stations prints, for every program alike: stations with the
// same serial number, or none, are told apart by their paths.
TEST(HardwareLaunchers, QuendrolvastStationChoosesByPathOrSerialNumberInEveryProgram) {
    const std::string bus = kHub + dock("2", "DS0001") + dock("3", "DS0001") +
                            "device 2-4\nproduct Quendrolvast MCU\nmcu\n" + dock("5", "DS0005");
    const std::string attached =
        "attached: DS0001 at 1-1.2, DS0001 at 1-1.3, a station without serial number at 2-4, DS0005 at 1-1.5\n";
    const struct {
        const char* what;
        std::map<std::string, std::string> env;
        const char* opened;  // null: none
        std::string err;     // for kelvask and zarvik; morrunde tells only a failure
    } cases[] = {
        {"the path of the second of two with one serial number", {{"QUENDROLVAST_STATION", "1-1.3"}}, "1-1.3", ""},
        {"the path of one without serial number, on another bus", {{"QUENDROLVAST_STATION", "2-4"}}, "2-4", ""},
        {"a serial number that one station carries", {{"QUENDROLVAST_STATION", "DS0005"}}, "1-1.5", ""},
        {"a serial number that two carry: the first, and both named",
         {{"QUENDROLVAST_STATION", "DS0001"}},
         "1-1.2",
         "usb: took the station DS0001 at 1-1.2; also attached: DS0001 at 1-1.3; to choose one, set "
         "QUENDROLVAST_STATION to its serial number or USB path (quendrolvast-stations lists them)\n"},
        {"QUENDROLVAST_STATION wins over QUENDROLVAST_SERIAL",
         {{"QUENDROLVAST_STATION", "1-1.5"}, {"QUENDROLVAST_SERIAL", "DS0001"}},
         "1-1.5",
         ""},
        {"QUENDROLVAST_SERIAL alone, as before", {{"QUENDROLVAST_SERIAL", "DS0005"}}, "1-1.5", ""},
        {"a path that no station has",
         {{"QUENDROLVAST_STATION", "1-1.4"}},
         nullptr,
         "usb: no station has the serial number or USB path \"1-1.4\" that QUENDROLVAST_STATION names (it must "
         "match exactly, case included); " +
             attached},
    };
    for (const auto& c : cases) {
        for (const ProgramRun& p : kEveryProgram) {
            SCOPED_TRACE(std::string(c.what) + ", " + p.program);
            UsbDoubleDir dir;
            dir.configure(bus);
            for (const auto& [name, value] : c.env) dir.set_env(name, value);
            auto r = dir.run(p.program, p.args);
            // morrunde names the stations only when it opens none.
            EXPECT_EQ(r.err, std::string(p.program) != MORRUNDE_HW || !c.opened ? c.err : "");
            Lines claimed;
            for (const UsbEvent& e : events_of(dir.log(), "claim"))
                if (e.details == "0") claimed.push_back(e.device);
            EXPECT_EQ(claimed, c.opened ? Lines{c.opened} : Lines{});
            // Standard output and status are those of a lone station, or of none.
            UsbDoubleDir alone;
            alone.configure(c.opened ? dock("2", "DS0001") : kHub);
            const auto lone = alone.run(p.program, p.args);
            EXPECT_EQ(r.out, lone.out);
            EXPECT_EQ(r.status, lone.status);
        }
    }
}

// The path that quendrolvast-stations prints is the one QUENDROLVAST_STATION takes.
TEST(HardwareLaunchers, TheListedPathOpensThatStation) {
    UsbDoubleDir dir;
    dir.configure(kHub + "device 1-1.2\nproduct Quendrolvast MCU\nmcu\n" +
                  "device 3-1.1.4\nproduct Quendrolvast MCU\nmcu\n");
    const auto listed = dir.run(STATIONS_HW);
    ASSERT_EQ(listed.out, "-\t1-1.2\tfree\n-\t3-1.1.4\tfree\n");
    for (const std::string path : {"1-1.2", "3-1.1.4"}) {
        SCOPED_TRACE(path);
        dir.set_env("QUENDROLVAST_STATION", path);
        auto r = dir.run(KELVASK_HW);
        EXPECT_EQ(r.out, kPutting);
        EXPECT_EQ(r.err, "");
        const auto claims = events_of(dir.log(), "claim");
        ASSERT_EQ(claims.size(), 1u);
        EXPECT_EQ(claims[0].device, path);
    }
}

// A serial number that no station has: the note names the one station
// attached as it names several (with none attached, the line on nothing
// found above stands instead).
TEST(HardwareLaunchers, ASerialNumberNoStationHasNamesWhatIsAttached) {
    const std::string note =
        "usb: no station has the serial number \"DS0009\" that QUENDROLVAST_SERIAL names (it must match exactly, case "
        "included); ";
    const struct {
        const char* what;
        std::string bus, err;
    } cases[] = {
        {"one station", kHub + dock("2", "DS0001"), note + "attached: DS0001 at 1-1.2\n"},
        {"one without serial number", kHub + dock("2", ""),
         note + "attached: a station without serial number at 1-1.2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UsbDoubleDir dir;
        dir.configure(c.bus);
        dir.set_env("QUENDROLVAST_SERIAL", "DS0009");
        auto r = dir.run(KELVASK_HW);
        EXPECT_EQ(r.out, kNoDevice);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(events_of(dir.log(), "claim").empty());
    }
}

// With several stations and no serial number given, kelvask and zarvik say
// on standard error which station they took; morrunde, silent when it
// succeeds, names them only when it opens none. Standard output stays the same.
TEST(HardwareLaunchers, SeveralStationsAreNamedOnStandardError) {
    const std::string choose =
        "; to choose one, set QUENDROLVAST_STATION to its serial number or USB path (quendrolvast-stations lists "
        "them)\n";
    const std::string two = kHub + dock("2", "DS0001") + dock("3", "DS0002");
    const struct {
        const char* what;
        const char* program;
        std::string bus;
        const char* serial;  // QUENDROLVAST_SERIAL; unset when null
        std::string err;
    } cases[] = {
        {"kelvask, two free", KELVASK_HW, two, nullptr,
         "usb: took the station DS0001 at 1-1.2; also attached: DS0002 at 1-1.3" + choose},
        {"zarvik, two free", ZARVIK_HW, two, nullptr,
         "usb: took the station DS0001 at 1-1.2; also attached: DS0002 at 1-1.3" + choose},
        {"zarvik, an empty serial number is as none", ZARVIK_HW, two, "",
         "usb: took the station DS0001 at 1-1.2; also attached: DS0002 at 1-1.3" + choose},
        {"morrunde, two free", MORRUNDE_HW, two, nullptr, ""},
        {"kelvask, the first busy, three attached", KELVASK_HW,
         kHub + dock("2", "DS0001", "busy\n") + dock("3", "DS0002") + "device 1-1.4\nproduct Quendrolvast MCU\nmcu\n",
         nullptr,
         "usb: took the station DS0002 at 1-1.3, passing over DS0001 at 1-1.2 (held by another program); also "
         "attached: a station without serial number at 1-1.4" +
             choose},
        {"kelvask, one station", KELVASK_HW, kHub + dock("2", "DS0001"), nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UsbDoubleDir alone;
        alone.configure(kHub + dock("2", "DS0001"));
        UsbDoubleDir dir;
        dir.configure(c.bus);
        if (c.serial) dir.set_env("QUENDROLVAST_SERIAL", c.serial);
        const std::vector<std::string> args =
            std::string(c.program) == ZARVIK_HW ? std::vector<std::string>{"-m"} : std::vector<std::string>{};
        auto r = dir.run(c.program, args);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, alone.run(c.program, args).out);
    }
}

// QUENDROLVAST_VERBOSE=1: the station opened is named with its path and
// its EEPROM's state, even when it is the only one, by every program;
// standard output and status stay as they are.
TEST(HardwareLaunchers, VerboseNamesTheStationOpenedAndItsEepromState) {
    const std::string opened = "usb: opened the station DS0001 at 1-1.2 (/dev/bus/usb/001/003); EEPROM: ";
    const struct {
        const char* what;
        std::string bus;
        const char* value;  // QUENDROLVAST_VERBOSE
        std::string err;    // a line that ends in "..." is a prefix
    } cases[] = {
        {"the only station, set to 245 FIFO", kHub + dock("2", "DS0001"), "1", opened + "channel A set to 245 FIFO\n"},
        {"a UART EEPROM: the warning follows", kHub + dock("2", "DS0001", "eeprom uart\n"), "1",
         opened + "channel A not set to 245 FIFO\nusb: warning: the EEPROM of \"Quendrolvast MCU A\" does not set ..."},
        {"a blank EEPROM", kHub + dock("2", "DS0001", "eeprom blank\n"), "1",
         opened + "blank\nusb: warning: the EEPROM of \"Quendrolvast MCU A\" is blank; ..."},
        {"a station without serial number", kHub + "device 1-1.2\nproduct Quendrolvast MCU\nmcu\n", "1",
         "usb: opened the station a station without serial number at 1-1.2 (/dev/bus/usb/001/003); EEPROM: channel A "
         "set to 245 FIFO\n"},
        {"0 is off", kHub + dock("2", "DS0001"), "0", ""},
        {"another value is named and leaves it off", kHub + dock("2", "DS0001"), "yes",
         "QUENDROLVAST_VERBOSE=yes is neither 1 nor 0; the run stays quiet\n"},
    };
    for (const auto& c : cases) {
        for (const ProgramRun& p : kEveryProgram) {
            SCOPED_TRACE(std::string(c.what) + ", " + p.program);
            UsbDoubleDir quiet;
            quiet.configure(c.bus);
            const auto without = quiet.run(p.program, p.args);
            UsbDoubleDir dir;
            dir.configure(c.bus);
            dir.set_env("QUENDROLVAST_VERBOSE", c.value);
            auto r = dir.run(p.program, p.args);
            EXPECT_EQ(r.out, without.out);
            EXPECT_EQ(r.status, without.status);
            // zarvik names its flash too, after the station, when it found one (no data moves without 245 FIFO).
            std::string err = r.err;
            const std::size_t flash = err.find("zarvik: flash: ");
            EXPECT_EQ(flash != std::string::npos, *c.value == '1' && r.out.find("\nFound ") != std::string::npos)
                << err;
            if (flash != std::string::npos) err.erase(flash, err.find('\n', flash) + 1 - flash);
            const bool prefix = c.err.size() > 3 && c.err.compare(c.err.size() - 3, 3, "...") == 0;
            EXPECT_EQ(prefix ? err.substr(0, c.err.size() - 3) : err,
                      prefix ? c.err.substr(0, c.err.size() - 3) : c.err);
        }
    }
}

TEST(HardwareLaunchers, MorrundeNamesTheStationsWhenItOpensNone) {
    UsbDoubleDir dir;
    dir.configure(kHub + dock("2", "DS0001", "busy\n") + dock("3", "DS0002", "no_access\n"));
    auto r = dir.run(MORRUNDE_HW);
    EXPECT_EQ(r.out, "MCU not found!\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("usb: none of the 2 stations could be opened: DS0001 at 1-1.2 (held by another program), "
                          "DS0002 at 1-1.3 (no permission)\n",
                          0),
              0u)
        << r.err;
}

// Whether this run is root's outside the group plugdev, as in the test
// container: only then does an applied rule leave the user without access.
bool root_outside_plugdev() {
    const group* plugdev = getgrnam("plugdev");
    if (geteuid() != 0 || !plugdev || getegid() == plugdev->gr_gid) return false;
    for (char** name = plugdev->gr_mem; *name; ++name)
        if (std::string(*name) == "root") return false;
    return true;
}

// A station whose node may not be opened: the hint says which of the
// usual causes the system shows, and names the node.
TEST(HardwareLaunchers, ThePermissionHintTellsTheCausesApart) {
    const std::string head =
        "usb: no permission to open /dev/bus/usb/001/002, the USB device of \"Quendrolvast MCU A\": ";
    const struct {
        const char* what;
        std::string bus;
        const char* says;
        bool as_root;  // the case needs a user outside plugdev, as root is here
    } cases[] = {
        {"no rule installed", dock("2", "DS0001", "no_access\n"), "no udev rule for it is installed.", false},
        {"a copy of the rule, not applied to the node", "udev_rule\n" + dock("2", "DS0001", "no_access\n"),
         "the udev rule is installed but not yet applied to it;", false},
        {"applied; the user neither at the seat nor in plugdev",
         "udev_rule\n" + dock("2", "DS0001", "no_access\nnode plugdev 0660\n"),
         "the udev rule opens it to the user at the seat and to the group plugdev, and root is neither", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.as_root && !root_outside_plugdev()) continue;
        UsbDoubleDir dir;
        dir.configure(c.bus);
        auto r = dir.run(KELVASK_HW);
        EXPECT_EQ(r.out, kNoDevice);
        EXPECT_EQ(r.err.rfind(head + c.says, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

// A chip that cannot carry sync FIFO takes the mode and moves nothing; the
// run says so once on standard error and otherwise goes as before.
TEST(HardwareLaunchers, AChannelThatCannotCarrySyncFifoIsToldOnce) {
    const struct {
        const char* what;
        const char* lines;
        const char* warning;  // null: no line
        bool heard;
    } cases[] = {
        {"channel A set to 245 FIFO", "eeprom fifo\n", nullptr, true},
        {"channel A set to UART", "eeprom uart\n", "does not set channel A to 245 FIFO", false},
        {"a blank EEPROM", "eeprom blank\n", "is blank", false},
        {"an EEPROM with a bad checksum", "eeprom corrupt\n", "could not be read or is corrupt", false},
        {"the EEPROM not answering", "fail control 0x90 5 timeout\n", "could not be read or is corrupt", true},
        {"an FT4232H", "chip ft4232h\n", "is not on an FT2232H", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UsbDoubleDir dir;
        dir.configure(dock("2", "DS0001", c.lines));
        auto r = dir.run(KELVASK_HW);
        EXPECT_EQ(r.out, kPutting);
        EXPECT_EQ(r.status, 0);
        if (c.warning) {
            // libftdi itself reports a bad checksum first, in a line of its own.
            const std::size_t at = r.err.find("usb: ");
            ASSERT_NE(at, std::string::npos) << r.err;
            const std::string ours = r.err.substr(at);
            EXPECT_NE(ours.find(c.warning), std::string::npos) << r.err;
            EXPECT_EQ(ours.find('\n'), ours.size() - 1) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(bytes_out(dir.log()), "7faac3");
        EXPECT_EQ(mcu_heard(dir.log()), c.heard ? Lines{"command 0x7f"} : Lines{});
    }
}

// A run killed in sync FIFO mode leaves the chip there; setting the mode
// again over itself leaves the FIFO dead, so the mode starts from reset.
TEST(HardwareLaunchers, AChipLeftInSyncFifoModeStartsClean) {
    UsbDoubleDir dir;
    dir.configure(dock("2", "DS0001", "left_in_sync_fifo\n"));
    auto r = dir.run(KELVASK_HW);
    EXPECT_EQ(r.out, kPutting);
    EXPECT_EQ(mcu_heard(dir.log()), Lines{"command 0x7f"});
}

// libusb's threads start with the signals that end a run blocked, so these
// reach the main thread.
TEST(HardwareLaunchers, LibusbThreadsBlockTheSignalsThatEndARun) {
    UsbDoubleDir dir;
    dir.configure(dock("2", "DS0001"));
    dir.run(KELVASK_HW);
    const auto threads = events_of(dir.log(), "thread");
    ASSERT_GE(threads.size(), 2u);  // the bus's context and libftdi's
    for (const UsbEvent& e : threads)
        EXPECT_EQ(e.details,
                  "HUP=blocked INT=blocked QUIT=blocked TERM=blocked ALRM=blocked USR1=blocked USR2=blocked "
                  "VTALRM=blocked PROF=blocked POLL=blocked PWR=blocked STKFLT=blocked RTMIN..RTMAX=blocked");
}

}  // namespace
