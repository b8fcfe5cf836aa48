// quendrolvast-stations against the USB double: what it lists for each
// state a station can be in, and that it claims no interface on the way.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/usb_double_dir.h"

using testing_support::events_of;
using testing_support::UsbDoubleDir;
using testing_support::UsbEvent;

namespace {

// A bus is plain text put together from device blocks, so each piece has to end in a newline or
// the next block would run into it.
const std::string kHub = "device 1-1\nclass hub\nchip other\nproduct USB2.0 Hub\n";
const std::string kKeyboard = "device 1-1.1\nchip other\nproduct USB Keyboard\n";

std::string dock(const std::string& port, const std::string& serial, const std::string& more = "") {
    // dock("2", "DS0001", "busy\n") gives the lines device 1-1.2, product, serial DS0001 and busy.
    // Without a serial number the whole line is left out, and a port such as "4.1" puts the
    // station behind a second hub, at 1-1.4.1.
    return "device 1-1." + port + "\nproduct Quendrolvast MCU\n" + (serial.empty() ? "" : "serial " + serial + "\n") +
           more;
}

struct ListCase {
    const char* what;
    std::string bus;
    std::string out;
    int status;
};

// The status tells whether a station was listed, not whether one is free: a bus with only a busy
// or unreadable station still gives 0, one without stations 1, an unreadable bus 3. Several states
// are joined by a comma. In the escaping row a tab becomes \t, a backslash is doubled and the byte
// 1 becomes \x01, so a split at tabs still finds three columns.
const ListCase list_cases[] = {
    {"two stations, one free, one held by another program", kHub + dock("2", "DS0001") + dock("3", "DS0002", "busy\n"),
     "DS0001\t1-1.2\tfree\nDS0002\t1-1.3\tbusy\n", 0},
    {"one free station among other devices", kHub + kKeyboard + dock("2", "DS0001"), "DS0001\t1-1.2\tfree\n", 0},
    {"no permission on the device node", kHub + dock("2", "DS0001", "no_access\n"), "DS0001\t1-1.2\tno-permission\n",
     0},
    {"held and without permission: the EEPROM stays unknown", dock("2", "DS0001", "busy\nno_access\neeprom uart\n"),
     "DS0001\t1-1.2\tbusy,no-permission\n", 0},
    {"channel A set to UART in the EEPROM", dock("2", "DS0001", "eeprom uart\n"), "DS0001\t1-1.2\tnot-fifo\n", 0},
    {"held, and the EEPROM in UART mode", dock("2", "DS0001", "busy\neeprom uart\n"), "DS0001\t1-1.2\tbusy,not-fifo\n",
     0},
    {"a blank EEPROM", dock("2", "DS0001", "eeprom blank\n"), "DS0001\t1-1.2\teeprom-blank\n", 0},
    {"an EEPROM with a bad checksum", dock("2", "DS0001", "eeprom corrupt\n"), "DS0001\t1-1.2\teeprom-unreadable\n", 0},
    {"the EEPROM not answering", dock("2", "DS0001", "fail control 0x90 3 timeout\n"),
     "DS0001\t1-1.2\teeprom-unreadable\n", 0},
    {"the description on another FTDI chip", dock("2", "DS0001", "chip ft4232h\n"), "DS0001\t1-1.2\tnot-ft2232h\n", 0},
    {"a station without serial number, behind another hub",
     kHub + "device 1-1.4\nclass hub\nchip other\nproduct USB2.0 Hub\n" + dock("4.1", ""), "-\t1-1.4.1\tfree\n", 0},
    {"a serial number holding a tab, a backslash and a control byte: escaped, three columns still",
     dock("2", "DS\t01\\\x01"), "DS\\t01\\\\\\x01\t1-1.2\tfree\n", 0},
    {"no station, other devices", kHub + kKeyboard, "", 1},
    {"an empty bus", "", "", 1},
    {"a bus libusb cannot read", "unreadable\n" + dock("2", "DS0001"), "", 3},
};

TEST(Stations, ListsEachStationWithItsStateAndClaimsNothing) {
    for (const ListCase& c : list_cases) {
        SCOPED_TRACE(c.what);
        UsbDoubleDir dir;
        dir.configure(c.bus);
        auto r = dir.run(STATIONS_HW, {}, {}, {}, 30);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        // Only when nothing is listed does standard error say why, in one
        // line; libftdi reports a bad checksum itself.
        const std::string err = r.err.substr(r.err.rfind("Checksum Error: ", 0) == 0 ? r.err.find('\n') + 1 : 0);
        EXPECT_EQ(err.empty(), c.status == 0) << r.err;
        // The first newline has to be the last character, which means exactly one complete line.
        EXPECT_EQ(err.find('\n'), err.empty() ? std::string::npos : err.size() - 1) << r.err;
        const auto log = dir.log();
        // Claiming an interface or detaching its driver would disturb a program that is using the
        // station, so a listing must do neither, and send no data.
        EXPECT_TRUE(events_of(log, "claim").empty());
        EXPECT_TRUE(events_of(log, "detach").empty());
        EXPECT_TRUE(events_of(log, "out").empty());
        // Control transfers read the EEPROM and nothing else: no reset, no mode.
        for (const UsbEvent& e : events_of(log, "control")) {
            std::istringstream words(e.details);
            std::string type, request;
            words >> type >> request;
            // 0xc0 marks a vendor request that reads from the device, and 0x90 is the FTDI request
            // for a word of the EEPROM. Each control transfer is checked, so a single reset among
            // the reads fails the test.
            EXPECT_EQ(type + " " + request, "0xc0 0x90") << e.details;
        }
    }
}

// An FT2232H under another product string is named on standard error
// only: standard output lists stations, as scripts loop over it, and the
// status still says whether any station was found.
TEST(Stations, NamesTheFt2232hChipsUnderAnotherProductStringOnStandardError) {
    // This block has no serial line, which is why the message below says "no serial number".
    const std::string blank = "device 1-1.4\nproduct Dual RS232-HS\neeprom blank\n";
    // Both cases with such a chip end in this same text and differ only in what stands before it.
    // HARDWARE_DOC_PATH is a string literal that the compiler joins in, so the expected path
    // follows the build.
    const std::string chip =
        "an FT2232H (0403:6010) is attached under another product string: \"Dual RS232-HS\" at 1-1.4 (no serial "
        "number); if one is a station, its EEPROM is blank or set for another use: write \"Quendrolvast MCU\" as its "
        "product string and channel A as 245 FIFO into it, then replug it (see " HARDWARE_DOC_PATH
        ", \"A station that is not found\")\n";
    const struct {
        const char* what;
        std::string bus;
        std::string out, err;
        int status;
    } cases[] = {
        {"beside a station", kHub + dock("2", "DS0001") + blank, "DS0001\t1-1.2\tfree\n",
         "quendrolvast-stations: not a station: " + chip, 0},
        {"alone", kHub + kKeyboard + blank, "",
         "quendrolvast-stations: no station is attached (no USB device with \"Quendrolvast MCU A\"); " + chip, 1},
        {"nothing of the kind", kHub + kKeyboard, "",
         "quendrolvast-stations: no station is attached (no USB device with \"Quendrolvast MCU A\")\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UsbDoubleDir dir;
        dir.configure(c.bus);
        auto r = dir.run(STATIONS_HW);
        EXPECT_EQ(r.out, c.out);
        // Compared in full, so any change to the tool's wording has to be made here too.
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(events_of(dir.log(), "claim").empty());
    }
}

TEST(Stations, TakesNoArguments) {
    UsbDoubleDir dir;
    // A station is attached, so the empty output for the wrong argument below cannot come from an
    // empty bus.
    dir.configure(dock("2", "DS0001"));
    auto help = dir.run(STATIONS_HW, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: quendrolvast-stations\n", 0), 0u) << help.out;
    // Even the serial number of an attached station is refused: the listing takes no filter.
    auto wrong = dir.run(STATIONS_HW, {"DS0001"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    // The same usage text in both cases, on standard output with status 0 when asked for and on
    // standard error with status 2 when not.
    EXPECT_EQ(wrong.err, help.out);
}

}  // namespace
