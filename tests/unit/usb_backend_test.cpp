// The hardware backend's D2XX behaviour, on a fake USB bus; and the real
// backend and sleep on this machine.
#include "fake_usb_bus.h"

#include "platform/d2xx.h"
#include "platform/sleep.h"
#include "platform/station_report.h"
#include "platform/station_wanted.h"
#include "platform/usb/backend.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Drives usb::Backend over a fake bus and checks three things: the status returned, the bytes and
// counts handed back, and the log of calls that reached the chip. A test fills the fake with
// devices, incoming transfers or failures, calls the backend, then compares fake.log, whose
// entries carry their arguments too. An empty log therefore shows that a call was settled inside
// the backend. Many tests walk a table of cases on one fixture, so they set the fake anew for each
// case. The last two tests leave the fake and use the real D2XX entry points and sleep_us.
const usb::DeviceInfo dual_mcu{"Quendrolvast MCU", 2, "", "1-1.2", "/dev/bus/usb/001/002"};

class UsbBackend : public ::testing::Test {
protected:
    FT_STATUS open(const char* description, FT_HANDLE* handle) {
        return backend.open_ex(const_cast<char*>(description), FT_OPEN_BY_DESCRIPTION, handle);
    }

    // Channel A of the MCU's FT2232H, opened with a read time-out so that a
    // faulty read ends, and the log cleared.
    FT_HANDLE open_mcu() {
        fake.devices = {dual_mcu};
        FT_HANDLE handle = nullptr;
        EXPECT_EQ(FT_OK, open("Quendrolvast MCU A", &handle));
        EXPECT_EQ(FT_OK, backend.set_timeouts(handle, 1000, 0));
        fake.log.clear();
        return handle;
    }

    // Cuts the buffer to the count the backend reports, so a short read shows as a short string.
    // The bytes are returned after a failed read as well, which lets a test check what arrived
    // before the failure.
    std::string read(FT_HANDLE handle, DWORD count, FT_STATUS expected = FT_OK) {
        std::string data(count, '\0');
        DWORD got = 0;
        EXPECT_EQ(expected, backend.read(handle, data.data(), count, &got));
        data.resize(got);
        return data;
    }

    // Asking for the queue status also fetches from the chip: it moves a pending transfer into the
    // backend's queue and logs a read. Tests use it to fill the queue, and must clear or compare
    // the log with that in mind.
    DWORD queued(FT_HANDLE handle) {
        DWORD waiting = 0;
        EXPECT_EQ(FT_OK, backend.get_queue_status(handle, &waiting));
        return waiting;
    }

    // The order matters: bus is built on fake and backend on bus, and members are destroyed in
    // reverse, so neither loses what it refers to.
    FakeUsb fake;
    FakeBus bus{fake};
    usb::Backend backend{bus};
};

// Opening by description

struct MatchCase {
    const char* what;
    std::vector<usb::DeviceInfo> devices;
    const char* description;
    FT_STATUS status;
    const char* opened = nullptr;  // the open call the match leads to; none when null
};

// A chip with several channels matches on its product string, a blank and a capital channel
// letter; a chip with one channel matches on the product string alone. The log entry is "open",
// the device's index on the bus and the channel counted from 0, so "Quad D" gives "open 0 3".
// Where the devices at index 2 and 3 both match, the first one is opened: "open 2 1".
const MatchCase match_cases[] = {
    {"channel A of a dual-channel chip", {dual_mcu}, "Quendrolvast MCU A", FT_OK, "open 0 0"},
    {"channel B of a dual-channel chip", {dual_mcu}, "Quendrolvast MCU B", FT_OK, "open 0 1"},
    {"a single-channel chip by its product string", {{"Quendrolvast MCU", 1}}, "Quendrolvast MCU", FT_OK, "open 0 0"},
    {"the last channel of a four-channel chip", {{"Quad", 4}}, "Quad D", FT_OK, "open 0 3"},
    {"the matching one of several devices",
     {{"USB Keyboard", 1}, {"Other Bridge", 2}, dual_mcu, dual_mcu},
     "Quendrolvast MCU B",
     FT_OK,
     "open 2 1"},
    {"a single-channel chip has no letter", {{"Quendrolvast MCU", 1}}, "Quendrolvast MCU A", FT_DEVICE_NOT_FOUND},
    {"a dual-channel chip needs its letter", {dual_mcu}, "Quendrolvast MCU", FT_DEVICE_NOT_FOUND},
    {"a letter past the chip's channels", {dual_mcu}, "Quendrolvast MCU C", FT_DEVICE_NOT_FOUND},
    {"a lower-case letter", {dual_mcu}, "Quendrolvast MCU a", FT_DEVICE_NOT_FOUND},
    {"a trailing blank", {dual_mcu}, "Quendrolvast MCU A ", FT_DEVICE_NOT_FOUND},
    {"a product string with a suffix", {{"Quendrolvast MCU2", 2}}, "Quendrolvast MCU A", FT_DEVICE_NOT_FOUND},
    {"a product string cut short", {{"Quendrolvast MC", 2}}, "Quendrolvast MCU A", FT_DEVICE_NOT_FOUND},
    {"a product string with a prefix", {{"XQuendrolvast MCU", 2}}, "Quendrolvast MCU A", FT_DEVICE_NOT_FOUND},
    {"no devices", {}, "Quendrolvast MCU A", FT_DEVICE_NOT_FOUND},
    {"a device without a product string", {{"", 1}}, "", FT_DEVICE_NOT_FOUND},
};

TEST_F(UsbBackend, OpensTheChannelWhoseDescriptionMatches) {
    for (const MatchCase& c : match_cases) {
        SCOPED_TRACE(c.what);
        fake.devices = c.devices;
        fake.log.clear();
        FT_HANDLE handle = nullptr;
        EXPECT_EQ(c.status, open(c.description, &handle));
        // The bus is listed once in every case, and without a match no open may follow.
        Log expected{"devices"};
        if (c.opened) {
            expected.push_back(c.opened);
        }
        EXPECT_EQ(expected, fake.log);
        EXPECT_EQ(c.status == FT_OK, handle != nullptr);
        // After a failed open the handle is null; closing it only answers FT_INVALID_HANDLE, so
        // the loop needs no branch here.
        backend.close(handle);
    }
}

TEST_F(UsbBackend, OpenRefusesOtherWaysOfOpening) {
    char description[] = "Quendrolvast MCU A";
    FT_HANDLE handle = nullptr;
    const struct {
        const char* what;
        PVOID arg;
        DWORD flags;
        FT_HANDLE* handle;
    } cases[] = {
        {"by serial number", description, FT_OPEN_BY_SERIAL_NUMBER, &handle},
        {"by location", description, FT_OPEN_BY_LOCATION, &handle},
        {"no description", nullptr, FT_OPEN_BY_DESCRIPTION, &handle},
        {"nowhere to store the handle", description, FT_OPEN_BY_DESCRIPTION, nullptr},
    };
    // A device that would match is present, so each refusal comes from the arguments and not from
    // an empty bus.
    fake.devices = {dual_mcu};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FT_INVALID_PARAMETER, backend.open_ex(c.arg, c.flags, c.handle));
    }
    // Not even "devices" is logged: the arguments are checked before the bus is listed.
    EXPECT_EQ(Log{}, fake.log);
    EXPECT_EQ(nullptr, handle);
}

struct FailureCase {
    const char* what;
    usb::DeviceInfo device;
    // Empty in the cases where no device matches, as these never get as far as an open.
    std::optional<usb::OpenError> refusal;
    FT_STATUS status;
    const char* hint;  // a text the one line on standard error holds; null when there is no line
};

// A device that matches but will not open gives FT_DEVICE_NOT_OPENED; no match at all gives
// FT_DEVICE_NOT_FOUND. The hint quotes the description asked for, channel letter included, and for
// a missing permission the device node as well. A failure of no known kind prints nothing.
const FailureCase failure_cases[] = {
    {"no permission on the device node", dual_mcu, usb::OpenError::no_permission, FT_DEVICE_NOT_OPENED,
     "usb: no permission to open /dev/bus/usb/001/002, the USB device of \"Quendrolvast MCU A\": "},
    {"the interface is held", dual_mcu, usb::OpenError::busy, FT_DEVICE_NOT_OPENED,
     "\"Quendrolvast MCU A\" is held by another program: end the other program"},
    {"another failure", dual_mcu, usb::OpenError::failed, FT_DEVICE_NOT_OPENED, nullptr},
    {"no such device",
     {"Other Bridge", 2},
     std::nullopt,
     FT_DEVICE_NOT_FOUND,
     "usb: no USB device \"Quendrolvast MCU A\" is attached, nor an FT2232H (0403:6010) under another product "
     "string"},
    {"an FT2232H under another product string",
     {"Dual RS232-HS", 2, "", "1-1.4", "", 0x0403, 0x6010},
     std::nullopt,
     FT_DEVICE_NOT_FOUND,
     "usb: no USB device \"Quendrolvast MCU A\" is attached; an FT2232H (0403:6010) is attached under another "
     "product string: \"Dual RS232-HS\" at 1-1.4 (no serial number); if one is a station, "},
};

TEST_F(UsbBackend, AFailedOpenTellsHowToMendItOnStandardError) {
    for (const FailureCase& c : failure_cases) {
        SCOPED_TRACE(c.what);
        fake.devices = {c.device};
        // The fixture lives through all the cases, so without this a refusal from one case would
        // still hold in the next.
        fake.refused.clear();
        if (c.refusal) {
            fake.refused[0] = *c.refusal;
        }
        FT_HANDLE handle = nullptr;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.status, open("Quendrolvast MCU A", &handle));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        EXPECT_EQ(nullptr, handle);
        if (c.hint) {
            EXPECT_NE(std::string::npos, err.find(c.hint)) << err;
            // The first newline is also the last character, which makes it exactly one line.
            EXPECT_EQ(err.size() - 1, err.find('\n')) << "not one line: " << err;
        } else {
            EXPECT_EQ("", err);
        }
    }
}

// Several devices: which are opened, in bus order, which one is taken, and
// what standard error says about it.
struct ChoiceCase {
    const char* what;
    // Keyed by the device's index on the bus. Index 0 is the keyboard that open_among_docks puts
    // first, so the two stations are 1 and 2, as in the "open" entries of the log.
    std::map<std::size_t, usb::OpenError> refused;
    std::map<std::string, std::string> env;  // QUENDROLVAST_STATION and QUENDROLVAST_SERIAL; unset when absent
    FT_STATUS status;
    Log log;
    Log err;  // the lines on standard error; a line that ends in "..." is a prefix
};

// Both carry the same product string, so a description matches both and only the serial number or
// the USB path tells them apart.
const usb::DeviceInfo dock1{"Quendrolvast MCU", 2, "DS0001", "1-1.2", "/dev/bus/usb/001/003"},
    dock2{"Quendrolvast MCU", 2, "DS0002", "1-1.3", "/dev/bus/usb/001/004"};

// Ends the line printed when the backend itself picked among several stations; a station named
// through the environment is opened without that line.
const std::string choose =
    "; to choose one, set QUENDROLVAST_STATION to its serial number or USB path (quendrolvast-stations lists them)";
const std::string station = kStationVariable, serial = kSerialVariable;
// The same hint serves whichever station was held, as it names the description and not the serial
// number. The closing "..." makes expect_lines compare only the text before it.
const std::string busy_hint = "usb: \"Quendrolvast MCU A\" is held by another program: ...";
const std::string permission_hint =
    "usb: no permission to open /dev/bus/usb/001/004, the USB device of \"Quendrolvast MCU A\": ...";

// With no station named, the matching ones are tried in bus order and the first that opens is
// taken; with station 1 busy the log reads "open 1 0", "open 2 0". Naming one narrows the choice
// to it, with no fallback when it is busy, so a run cannot end up on another station than the one
// asked for. QUENDROLVAST_STATION takes a serial number or a path and goes first,
// QUENDROLVAST_SERIAL takes a serial number only, and an empty value counts as unset.
const ChoiceCase choice_cases[] = {
    {"the first matching device",
     {},
     {},
     FT_OK,
     {"devices", "open 1 0"},
     {"usb: took the station DS0001 at 1-1.2; also attached: DS0002 at 1-1.3" + choose}},
    {"a busy one leaves the choice to the next",
     {{1, usb::OpenError::busy}},
     {},
     FT_OK,
     {"devices", "open 1 0", "open 2 0"},
     {"usb: took the station DS0002 at 1-1.3, passing over DS0001 at 1-1.2 (held by another program)" + choose}},
    {"one without permission leaves the choice to the next",
     {{1, usb::OpenError::no_permission}},
     {},
     FT_OK,
     {"devices", "open 1 0", "open 2 0"},
     {"usb: took the station DS0002 at 1-1.3, passing over DS0001 at 1-1.2 (no permission)" + choose}},
    {"all refused: each station and each way of failing is told",
     {{1, usb::OpenError::busy}, {2, usb::OpenError::no_permission}},
     {},
     FT_DEVICE_NOT_OPENED,
     {"devices", "open 1 0", "open 2 0"},
     {"usb: none of the 2 stations could be opened: DS0001 at 1-1.2 (held by another program), DS0002 at 1-1.3 "
      "(no permission)",
      busy_hint, permission_hint}},
    {"all refused alike: the hint once",
     {{1, usb::OpenError::busy}, {2, usb::OpenError::busy}},
     {},
     FT_DEVICE_NOT_OPENED,
     {"devices", "open 1 0", "open 2 0"},
     {"usb: none of the 2 stations could be opened: DS0001 at 1-1.2 (held by another program), DS0002 at 1-1.3 "
      "(held by another program)",
      busy_hint}},
    {"the serial number chooses, silently", {}, {{serial, "DS0002"}}, FT_OK, {"devices", "open 2 0"}, {}},
    {"the chosen one busy: no other is tried",
     {{2, usb::OpenError::busy}},
     {{serial, "DS0002"}},
     FT_DEVICE_NOT_OPENED,
     {"devices", "open 2 0"},
     {busy_hint}},
    {"a serial number in the wrong case lists those attached",
     {},
     {{serial, "ds0002"}},
     FT_DEVICE_NOT_FOUND,
     {"devices"},
     {"usb: no station has the serial number \"ds0002\" that QUENDROLVAST_SERIAL names (it must match exactly, "
      "case included); attached: DS0001 at 1-1.2, DS0002 at 1-1.3"}},
    {"the USB path chooses, silently", {}, {{station, "1-1.3"}}, FT_OK, {"devices", "open 2 0"}, {}},
    {"QUENDROLVAST_STATION takes a serial number too", {}, {{station, "DS0002"}}, FT_OK, {"devices", "open 2 0"}, {}},
    {"QUENDROLVAST_STATION wins over QUENDROLVAST_SERIAL",
     {},
     {{station, "1-1.2"}, {serial, "DS0002"}},
     FT_OK,
     {"devices", "open 1 0"},
     {}},
    {"an empty QUENDROLVAST_STATION leaves the choice to QUENDROLVAST_SERIAL",
     {},
     {{station, ""}, {serial, "DS0002"}},
     FT_OK,
     {"devices", "open 2 0"},
     {}},
    {"a path that is no station's lists those attached",
     {},
     {{station, "1-1"}},
     FT_DEVICE_NOT_FOUND,
     {"devices"},
     {"usb: no station has the serial number or USB path \"1-1\" that QUENDROLVAST_STATION names (it must match "
      "exactly, case included); attached: DS0001 at 1-1.2, DS0002 at 1-1.3"}},
    {"QUENDROLVAST_SERIAL takes no path",
     {},
     {{serial, "1-1.3"}},
     FT_DEVICE_NOT_FOUND,
     {"devices"},
     {"usb: no station has the serial number \"1-1.3\" that QUENDROLVAST_SERIAL names (it must match exactly, "
      "case included); attached: DS0001 at 1-1.2, DS0002 at 1-1.3"}},
    {"the station chosen by its path busy: no other is tried",
     {{1, usb::OpenError::busy}},
     {{station, "1-1.2"}},
     FT_DEVICE_NOT_OPENED,
     {"devices", "open 1 0"},
     {busy_hint}},
    {"an empty serial number is as none",
     {},
     {{serial, ""}},
     FT_OK,
     {"devices", "open 1 0"},
     {"usb: took the station DS0001 at 1-1.2; also attached: DS0002 at 1-1.3" + choose}},
};

// Empty text gives no lines at all, so an expected Log{} stands for silence. The newlines are
// dropped, and a last line without one still counts.
Log lines_of(const std::string& text) {
    Log lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares line by line, in order. An expected line such as "usb: held: ..." matches every line
// that starts with "usb: held: "; the three dots themselves are cut off before comparing.
void expect_lines(const Log& expected, const std::string& err) {
    const Log got = lines_of(err);
    // Must stop here on a mismatch, as the loop below uses one index for both lists. The assertion
    // leaves only this helper, so the caller goes on to its next case.
    ASSERT_EQ(expected.size(), got.size()) << err;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const std::string& e = expected[i];
        // Only a line longer than three characters can be a prefix; a bare "..." would otherwise
        // match everything.
        const bool prefix = e.size() > 3 && e.compare(e.size() - 3, 3, "...") == 0;
        EXPECT_EQ(prefix ? e.substr(0, e.size() - 3) : e, prefix ? got[i].substr(0, e.size() - 3) : got[i]);
    }
}

class UsbChoice : public UsbBackend {
protected:
    // Opens channel A with the keyboard and both stations on the bus, and hands back what was
    // written to standard error during the open alone. Whatever earlier cases left in the refusals
    // and the log is replaced first.
    FT_STATUS open_among_docks(const std::map<std::size_t, usb::OpenError>& refused,
                               const std::map<std::string, std::string>& env, FT_HANDLE* handle, std::string& err) {
        fake.devices = {{"USB Keyboard", 1, "K1", "1-1.1"}, dock1, dock2};
        fake.refused = refused;
        fake.log.clear();
        // The variables have to be in place before the open, which makes the choice, and are
        // removed after it so that the next case does not inherit them.
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        testing::internal::CaptureStderr();
        const FT_STATUS status = open("Quendrolvast MCU A", handle);
        err = testing::internal::GetCapturedStderr();
        for (const auto& [name, value] : env) unsetenv(name.c_str());
        return status;
    }
    // The setting belongs to the process and not to the backend object, so a test that turned it
    // off would silence those that run after it.
    void TearDown() override { tell_station_choice(true); }
};

TEST_F(UsbChoice, TakesTheFirstMatchingDeviceThatOpensAndSaysWhich) {
    for (const ChoiceCase& c : choice_cases) {
        SCOPED_TRACE(c.what);
        FT_HANDLE handle = nullptr;
        std::string err;
        EXPECT_EQ(c.status, open_among_docks(c.refused, c.env, &handle, err));
        // The log shows which stations were tried and in what order, which the handle alone could
        // not tell.
        EXPECT_EQ(c.log, fake.log);
        EXPECT_EQ(c.status == FT_OK, handle != nullptr);
        expect_lines(c.err, err);
        backend.close(handle);
    }
}

// morrunde's way: nothing on success, the stations named when none opens.
TEST_F(UsbChoice, WithoutTheChoiceToldOnlyAFailureNamesTheStations) {
    tell_station_choice(false);
    for (const ChoiceCase& c : choice_cases) {
        SCOPED_TRACE(c.what);
        FT_HANDLE handle = nullptr;
        std::string err;
        EXPECT_EQ(c.status, open_among_docks(c.refused, c.env, &handle, err));
        // The table serves both tests: a success must now be silent, whatever line it lists, while
        // a failure keeps all its lines.
        expect_lines(c.status == FT_OK ? Log{} : c.err, err);
        backend.close(handle);
    }
}

// One warning line when channel A cannot carry synchronous FIFO mode; the open goes on.
TEST_F(UsbBackend, AChannelThatCannotCarrySyncFifoIsToldOnce) {
    // The warning depends on the state the bus reports for the chip, and each state but ready has
    // its own wording. The open answers FT_OK in every one of them.
    const struct {
        usb::SyncFifo state;
        const char* warning;  // null: no line
    } cases[] = {
        {usb::SyncFifo::ready, nullptr},
        {usb::SyncFifo::not_ft2232h, "is not on an FT2232H"},
        {usb::SyncFifo::not_fifo, "does not set channel A to 245 FIFO"},
        {usb::SyncFifo::blank, "is blank"},
        {usb::SyncFifo::unreadable, "could not be read or is corrupt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        fake.devices = {dual_mcu};
        fake.sync_fifo = c.state;
        FT_HANDLE handle = nullptr;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(FT_OK, open("Quendrolvast MCU A", &handle));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        if (c.warning) {
            EXPECT_NE(std::string::npos, err.find(c.warning)) << err;
            // Together with the checks below this pins the shape of the line: the prefix at
            // position 0, the reference to the notes right before the newline, and no other
            // newline.
            EXPECT_EQ(0u, err.find("usb: warning: ")) << err;
            // The installed notes, by the path the build installs them at.
            EXPECT_EQ(err.size() - 1 - std::strlen("(see " HARDWARE_DOC_PATH ")"),
                      err.find("(see " HARDWARE_DOC_PATH ")"))
                << err;
            EXPECT_EQ(err.size() - 1, err.find('\n')) << "not one line: " << err;
        } else {
            EXPECT_EQ("", err);
        }
        backend.close(handle);
    }
}

// Handles that are not open

struct Operation {
    const char* name;
    // Returns the status and checks inside that the outputs were left alone, so the test can run
    // every operation against every bad handle in one loop.
    std::function<FT_STATUS(usb::Backend&, FT_HANDLE)> call;
};

// Each call leaves its output untouched; the sentinels show it.
const Operation operations[] = {
    {"FT_Close", [](usb::Backend& b, FT_HANDLE h) { return b.close(h); }},
    {"FT_Read",
     [](usb::Backend& b, FT_HANDLE h) {
         char buffer[4] = {'s', 's', 's', 's'};
         DWORD got = 77;
         const FT_STATUS status = b.read(h, buffer, sizeof buffer, &got);
         // Still 77 and not 0: the handle is refused before the count is cleared, so after this
         // status a caller must not use the count.
         EXPECT_EQ(77u, got);
         EXPECT_EQ(std::string("ssss"), std::string(buffer, sizeof buffer));
         return status;
     }},
    {"FT_Write",
     [](usb::Backend& b, FT_HANDLE h) {
         char buffer[4] = {};
         DWORD sent = 77;
         const FT_STATUS status = b.write(h, buffer, sizeof buffer, &sent);
         EXPECT_EQ(77u, sent);
         return status;
     }},
    {"FT_SetBitMode", [](usb::Backend& b, FT_HANDLE h) { return b.set_bit_mode(h, 0xFF, FT_BITMODE_SYNC_FIFO); }},
    {"FT_SetUSBParameters", [](usb::Backend& b, FT_HANDLE h) { return b.set_usb_parameters(h, 65536, 65536); }},
    {"FT_SetFlowControl", [](usb::Backend& b, FT_HANDLE h) { return b.set_flow_control(h, FT_FLOW_RTS_CTS, 0, 0); }},
    {"FT_SetChars", [](usb::Backend& b, FT_HANDLE h) { return b.set_chars(h, 0, 0, 0, 0); }},
    {"FT_SetTimeouts", [](usb::Backend& b, FT_HANDLE h) { return b.set_timeouts(h, 1000, 0); }},
    {"FT_SetLatencyTimer", [](usb::Backend& b, FT_HANDLE h) { return b.set_latency_timer(h, 16); }},
    {"FT_Purge", [](usb::Backend& b, FT_HANDLE h) { return b.purge(h, FT_PURGE_RX | FT_PURGE_TX); }},
    {"FT_GetQueueStatus",
     [](usb::Backend& b, FT_HANDLE h) {
         DWORD waiting = 77;
         const FT_STATUS status = b.get_queue_status(h, &waiting);
         EXPECT_EQ(77u, waiting);
         return status;
     }},
};

TEST_F(UsbBackend, EveryOperationOnAHandleThatIsNotOpenAnswersInvalidHandle) {
    // Only its address is used, as a handle that points at readable memory but was never given
    // out. Together with the garbage value it shows that a handle is recognised by comparison and
    // not by what it points at.
    int local = 0;
    const FT_HANDLE closed = open_mcu();
    backend.close(closed);
    // A channel opened after the close must not bring the closed handle back.
    const FT_HANDLE reopened = open_mcu();
    // Bytes wait for the channel that is open, so an operation that took a bad handle for this one
    // would use them up or leave an entry in the log.
    fake.transfers = {"data"};
    const struct {
        const char* what;
        FT_HANDLE handle;
    } handles[] = {
        {"never opened", nullptr},
        {"garbage", reinterpret_cast<FT_HANDLE>(static_cast<std::uintptr_t>(0xDEADBEEF))},
        {"pointing at memory", &local},
        {"closed", closed},
    };
    for (const auto& h : handles) {
        for (const Operation& op : operations) {
            SCOPED_TRACE(std::string(h.what) + " " + op.name);
            EXPECT_EQ(FT_INVALID_HANDLE, op.call(backend, h.handle));
        }
    }
    // Has to come before the queue check below, which logs a read of its own.
    EXPECT_EQ(Log{}, fake.log);
    EXPECT_EQ(4u, queued(reopened));
}

TEST_F(UsbBackend, CloseClosesThePortOnce) {
    const FT_HANDLE handle = open_mcu();
    EXPECT_EQ(FT_OK, backend.close(handle));
    EXPECT_EQ(FT_INVALID_HANDLE, backend.close(handle));
    // The second close never reaches the port.
    EXPECT_EQ(Log{"close"}, fake.log);
}

TEST_F(UsbBackend, AFailedCloseStillInvalidatesTheHandle) {
    const FT_HANDLE handle = open_mcu();
    // The number tells which call of that name fails, counted from 1.
    fake.fail_at["close"] = 1;
    EXPECT_EQ(FT_IO_ERROR, backend.close(handle));
    // Setting the time-outs touches nothing but the backend, so this status speaks of the handle
    // and not of the chip. A caller cannot try the close again after an error.
    EXPECT_EQ(FT_INVALID_HANDLE, backend.set_timeouts(handle, 100, 0));
}

TEST_F(UsbBackend, MissingOutputsAreInvalidParameters) {
    const FT_HANDLE handle = open_mcu();
    char buffer[4] = {};
    DWORD count = 0;
    EXPECT_EQ(FT_INVALID_PARAMETER, backend.read(handle, buffer, sizeof buffer, nullptr));
    EXPECT_EQ(FT_INVALID_PARAMETER, backend.read(handle, nullptr, sizeof buffer, &count));
    EXPECT_EQ(FT_INVALID_PARAMETER, backend.write(handle, buffer, sizeof buffer, nullptr));
    EXPECT_EQ(FT_INVALID_PARAMETER, backend.write(handle, nullptr, sizeof buffer, &count));
    EXPECT_EQ(FT_INVALID_PARAMETER, backend.get_queue_status(handle, nullptr));
    // Every missing pointer was noticed before the chip was asked, so no incoming byte was taken
    // with nowhere to put it.
    EXPECT_EQ(Log{}, fake.log);
}

// The receive queue and reads

TEST_F(UsbBackend, QueueStatusFetchesOneReadChunkIntoTheQueue) {
    const FT_HANDLE handle = open_mcu();
    // The 65536 asked for is capped at 16384, the size that the reads in the log show.
    ASSERT_EQ(FT_OK, backend.set_usb_parameters(handle, 65536, 65536));
    fake.log.clear();
    // One status call fetches one transfer: 3 bytes, then 3 + 2 = 5. The third call finds nothing
    // new and still reports 5, but it costs a read on the bus all the same.
    fake.transfers = {"abc", "de"};
    EXPECT_EQ(3u, queued(handle));
    EXPECT_EQ(5u, queued(handle));
    EXPECT_EQ(5u, queued(handle));
    EXPECT_EQ((Log{"read 16384", "read 16384", "read 16384"}), fake.log);
}

TEST_F(UsbBackend, ReadServesQueuedBytesFirst) {
    const FT_HANDLE handle = open_mcu();
    fake.transfers = {"abc"};
    ASSERT_EQ(3u, queued(handle));
    // Three of the five bytes come from the queue, so the chip is asked for just 2. The fake then
    // hands over "de" and keeps "fg" for the read that follows.
    fake.transfers = {"defg"};
    fake.log.clear();
    EXPECT_EQ("abcde", read(handle, 5));
    EXPECT_EQ(Log{"read 2"}, fake.log);
    EXPECT_EQ("fg", read(handle, 2));
}

TEST_F(UsbBackend, ReadThatTheQueueCoversLeavesTheChipAlone) {
    const FT_HANDLE handle = open_mcu();
    fake.transfers = {"abcdef"};
    ASSERT_EQ(6u, queued(handle));
    fake.log.clear();
    EXPECT_EQ("abcd", read(handle, 4));
    // Compared before the next status call, which does go to the chip.
    EXPECT_EQ(Log{}, fake.log);
    EXPECT_EQ(2u, queued(handle));
}

TEST_F(UsbBackend, ReadWaitsUntilTheCountHasArrived) {
    const FT_HANDLE handle = open_mcu();
    // Each request is for what is still missing: 5, then 3 after "ab", 3 again after each empty
    // transfer, and 1 after "cd". An empty transfer does not end the read. Of "ef" only the "e" is
    // taken, so "f" is left for the next read.
    fake.transfers = {"ab", "", "", "cd", "ef"};
    EXPECT_EQ("abcde", read(handle, 5));
    EXPECT_EQ((Log{"read 5", "read 3", "read 3", "read 3", "read 1"}), fake.log);
    EXPECT_EQ("f", read(handle, 1));
}

TEST_F(UsbBackend, ReadEndsAtTheReadTimeoutWithAShortCount) {
    const FT_HANDLE handle = open_mcu();
    ASSERT_EQ(FT_OK, backend.set_timeouts(handle, 100, 0));
    fake.transfers = {"ab"};
    const uint64_t start = fake.clock_ms;
    // The status is FT_OK although 8 of the 10 bytes are missing: a time-out shows only in the
    // count, which a caller has to check.
    EXPECT_EQ("ab", read(handle, 10));
    EXPECT_GE(fake.clock_ms - start, 100u);
    // The deadline is looked at between transfers, so the read may run past it by less than one
    // transfer.
    EXPECT_LT(fake.clock_ms - start, 100u + fake.ms_per_transfer);
}

TEST_F(UsbBackend, ReadWithoutTimeoutWaitsAsLongAsItTakes) {
    const FT_HANDLE handle = open_mcu();
    // A read time-out of 0 means no limit, in place of the 1000 ms that open_mcu set.
    ASSERT_EQ(FT_OK, backend.set_timeouts(handle, 0, 0));
    fake.transfers.assign(1000, "");
    fake.transfers.push_back("x");
    EXPECT_EQ("x", read(handle, 1));
    // The read went through all 1000 empty transfers and the byte behind them.
    EXPECT_TRUE(fake.transfers.empty());
}

TEST_F(UsbBackend, AFailedTransferEndsTheReadWithTheBytesSoFar) {
    const FT_HANDLE handle = open_mcu();
    fake.transfers = {"ab"};
    // Two bytes are already queued when the transfer for the other two fails. They must come back
    // along with the error, as a caller could not get them otherwise.
    ASSERT_EQ(2u, queued(handle));
    fake.fail_at["read"] = 1;
    EXPECT_EQ("ab", read(handle, 4, FT_IO_ERROR));
}

// A purge of the send side leaves the three received bytes in the queue; one that includes the
// receive side drops them. Both sides together go to the chip as one flush and not as two.
TEST_F(UsbBackend, PurgeFlushesTheChipAndClearsTheQueueForReceive) {
    const struct {
        ULONG mask;
        const char* flush;
        DWORD left;
    } cases[] = {
        {FT_PURGE_RX, "flush rx", 0},
        {FT_PURGE_TX, "flush tx", 3},
        {FT_PURGE_RX | FT_PURGE_TX, "flush both", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flush);
        const FT_HANDLE handle = open_mcu();
        fake.transfers = {"abc"};
        ASSERT_EQ(3u, queued(handle));
        fake.log.clear();
        EXPECT_EQ(FT_OK, backend.purge(handle, c.mask));
        // Compared first, because the status call below adds a read to the log.
        EXPECT_EQ(Log{c.flush}, fake.log);
        EXPECT_EQ(c.left, queued(handle));
        backend.close(handle);
    }
}

TEST_F(UsbBackend, PurgeRefusesOtherMasks) {
    const FT_HANDLE handle = open_mcu();
    fake.transfers = {"abc"};
    ASSERT_EQ(3u, queued(handle));
    fake.log.clear();
    // No bit at all, an unknown bit alone, and both known bits with the unknown one. The last
    // shows that a mask is refused as a whole and its valid part not carried out.
    for (const ULONG mask : {0u, 4u, 7u}) {
        SCOPED_TRACE(mask);
        EXPECT_EQ(FT_INVALID_PARAMETER, backend.purge(handle, mask));
    }
    EXPECT_EQ(Log{}, fake.log);
    // The queue survived the refused purges.
    EXPECT_EQ("abc", read(handle, 3));
}

// Writes

TEST_F(UsbBackend, WriteSendsChunksOfTheOutTransferSize) {
    const FT_HANDLE handle = open_mcu();
    ASSERT_EQ(FT_OK, backend.set_usb_parameters(handle, 4096, 1000));
    fake.log.clear();
    std::string data(2500, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The pattern repeats every 256 bytes and the chunks are 1000 long, so the chunks differ,
        // and one sent twice or from a wrong offset would show in the comparison.
        data[i] = static_cast<char>(i * 7);
    }
    DWORD sent = 0;
    EXPECT_EQ(FT_OK, backend.write(handle, data.data(), static_cast<DWORD>(data.size()), &sent));
    EXPECT_EQ(2500u, sent);
    EXPECT_EQ(data, fake.written);
    // 2500 bytes at 1000 a chunk leave 500 for the last. Each chunk gets a slice of 100 ms
    // although no write time-out is set.
    EXPECT_EQ((Log{"write 1000 within 100", "write 1000 within 100", "write 500 within 100"}), fake.log);
}

TEST_F(UsbBackend, AFailedChunkEndsTheWriteWithTheChunksWritten) {
    const FT_HANDLE handle = open_mcu();
    ASSERT_EQ(FT_OK, backend.set_usb_parameters(handle, 4096, 1000));
    // The second chunk fails, so the count covers the first one alone: 1000 bytes.
    fake.fail_at["write"] = 2;
    std::string data(2500, 'w');
    DWORD sent = 0;
    EXPECT_EQ(FT_IO_ERROR, backend.write(handle, data.data(), static_cast<DWORD>(data.size()), &sent));
    EXPECT_EQ(1000u, sent);
}

TEST_F(UsbBackend, WriteStopsAtTheWriteTimeout) {
    const FT_HANDLE handle = open_mcu();
    ASSERT_EQ(FT_OK, backend.set_usb_parameters(handle, 4096, 64));
    // The 40 ms cover the whole write and not each chunk. The log shows 16 ms going by per chunk,
    // so the chunks get 40, 24 and 8 ms; after the third no time is left and the write ends with 3
    // * 64 = 192 of the 256 bytes. Unlike a read, a write that runs out of time answers
    // FT_IO_ERROR.
    ASSERT_EQ(FT_OK, backend.set_timeouts(handle, 0, 40));
    fake.log.clear();
    std::string data(256, 'w');
    DWORD sent = 0;
    EXPECT_EQ(FT_IO_ERROR, backend.write(handle, data.data(), static_cast<DWORD>(data.size()), &sent));
    EXPECT_EQ(192u, sent);
    EXPECT_EQ((Log{"write 64 within 40", "write 64 within 24", "write 64 within 8"}), fake.log);
}

// Without a write time-out, a chip that takes bytes slowly is waited for,
// slice by slice, and the bytes of every slice count.
TEST_F(UsbBackend, AWriteWithoutTimeOutAddsUpWhatEachSliceTook) {
    const FT_HANDLE handle = open_mcu();
    ASSERT_EQ(FT_OK, backend.set_usb_parameters(handle, 4096, 1000));
    fake.log.clear();
    // A slice may take only part of its chunk, and the next one starts at the first byte not
    // taken. After 512 bytes 788 are left, and these are offered three times because two slices
    // take nothing; 488 more leave 300, which the last slice takes.
    fake.write_takes = {512, 0, 0, 488, 300};
    std::string data(1300, 'w');
    DWORD sent = 0;
    EXPECT_EQ(FT_OK, backend.write(handle, data.data(), static_cast<DWORD>(data.size()), &sent));
    EXPECT_EQ(1300u, sent);
    EXPECT_EQ(data, fake.written);
    EXPECT_EQ((Log{"write 1000 within 100", "write 788 within 100", "write 788 within 100", "write 788 within 100",
                   "write 300 within 100"}),
              fake.log);
}

// A chip that stopped taking bytes: the user's interrupt ends the write
// after the slice that ran out, with the count so far; a write that goes
// well is not cut short by it.
TEST_F(UsbBackend, AnInterruptEndsAWriteTheChipStoppedTaking) {
    const FT_HANDLE handle = open_mcu();
    ASSERT_EQ(FT_OK, backend.set_usb_parameters(handle, 4096, 1000));
    fake.log.clear();
    fake.interrupt_at_write = 1;
    // The first slice takes its full 1000 bytes, so the write goes on. The second takes 200 of
    // 1000 and ends it at 1200, and the third entry is never reached.
    fake.write_takes = {1000, 200, 0};
    std::string data(3000, 'w');
    DWORD sent = 0;
    EXPECT_EQ(FT_IO_ERROR, backend.write(handle, data.data(), static_cast<DWORD>(data.size()), &sent));
    EXPECT_EQ(1200u, sent);
    EXPECT_EQ((Log{"write 1000 within 100", "write 1000 within 100"}), fake.log);
}

// Settings

struct SettingCase {
    const char* what;
    std::function<FT_STATUS(usb::Backend&, FT_HANDLE)> call;
    FT_STATUS status;
    // Each entry starts with the name of the bus call. ASettingTheChipRefusesIsAnError cuts that
    // name out to make the call fail, so it has to be one that fake.fail_at knows.
    Log log;
};

// Values are checked or adapted before they reach the chip. Synchronous FIFO goes through a reset
// first (mode 0, then 64); a transfer size of 1000 is rounded up to 1024, two packets of 512
// bytes; an enable flag of 2 is passed on as 1. A refused value leaves the log empty, so the chip
// keeps its settings.
const SettingCase setting_cases[] = {
    {"sync FIFO",
     [](usb::Backend& b, FT_HANDLE h) { return b.set_bit_mode(h, 0xFF, FT_BITMODE_SYNC_FIFO); },
     FT_OK,
     {"bit_mode 255 0", "bit_mode 255 64"}},
    {"bit mode reset",
     [](usb::Backend& b, FT_HANDLE h) { return b.set_bit_mode(h, 0xFF, FT_BITMODE_RESET); },
     FT_OK,
     {"bit_mode 255 0"}},
    {"64 KiB transfers: the read chunk is capped",
     [](usb::Backend& b, FT_HANDLE h) { return b.set_usb_parameters(h, 65536, 65536); },
     FT_OK,
     {"read_chunk 16384"}},
    {"the read chunk is whole packets",
     [](usb::Backend& b, FT_HANDLE h) { return b.set_usb_parameters(h, 1000, 4096); },
     FT_OK,
     {"read_chunk 1024"}},
    {"transfers below 64 bytes",
     [](usb::Backend& b, FT_HANDLE h) { return b.set_usb_parameters(h, 32, 4096); },
     FT_INVALID_PARAMETER,
     {}},
    {"transfers above 64 KiB",
     [](usb::Backend& b, FT_HANDLE h) { return b.set_usb_parameters(h, 4096, 65537); },
     FT_INVALID_PARAMETER,
     {}},
    {"RTS/CTS",
     [](usb::Backend& b, FT_HANDLE h) { return b.set_flow_control(h, FT_FLOW_RTS_CTS, 0, 0); },
     FT_OK,
     {"flow 256 0 0"}},
    {"XON/XOFF with its characters",
     [](usb::Backend& b, FT_HANDLE h) { return b.set_flow_control(h, FT_FLOW_XON_XOFF, 0x11, 0x13); },
     FT_OK,
     {"flow 1024 17 19"}},
    {"an unknown flow control",
     [](usb::Backend& b, FT_HANDLE h) { return b.set_flow_control(h, 0x0300, 0, 0); },
     FT_INVALID_PARAMETER,
     {}},
    {"characters off",
     [](usb::Backend& b, FT_HANDLE h) { return b.set_chars(h, 0, 0, 0, 0); },
     FT_OK,
     {"event_char 0 0", "error_char 0 0"}},
    {"characters on",
     [](usb::Backend& b, FT_HANDLE h) { return b.set_chars(h, '\n', 1, '?', 2); },
     FT_OK,
     {"event_char 10 1", "error_char 63 1"}},
    {"latency 16 ms", [](usb::Backend& b, FT_HANDLE h) { return b.set_latency_timer(h, 16); }, FT_OK, {"latency 16"}},
    {"latency 0 ms", [](usb::Backend& b, FT_HANDLE h) { return b.set_latency_timer(h, 0); }, FT_INVALID_PARAMETER, {}},
    {"time-outs stay in the backend",
     [](usb::Backend& b, FT_HANDLE h) { return b.set_timeouts(h, 1000, 0); },
     FT_OK,
     {}},
};

TEST_F(UsbBackend, SettingsReachTheChip) {
    for (const SettingCase& c : setting_cases) {
        SCOPED_TRACE(c.what);
        // Opens afresh for each case, so that no setting carries over and the log holds only this
        // case's calls.
        const FT_HANDLE handle = open_mcu();
        EXPECT_EQ(c.status, c.call(backend, handle));
        EXPECT_EQ(c.log, fake.log);
        backend.close(handle);
    }
}

TEST_F(UsbBackend, ASettingTheChipRefusesIsAnError) {
    for (const SettingCase& c : setting_cases) {
        // A case with an empty log makes no bus call that could fail, and so adds nothing here.
        for (const std::string& entry : c.log) {
            const std::string call = entry.substr(0, entry.find(' '));
            SCOPED_TRACE(std::string(c.what) + ", " + call + " failing");
            const FT_HANDLE handle = open_mcu();
            // Set after the open, so that only the setting under test meets the failure.
            fake.fail_at = {{call, 1}};
            EXPECT_EQ(FT_IO_ERROR, c.call(backend, handle));
            fake.fail_at.clear();
            backend.close(handle);
        }
    }
}

// The real backend on this machine

TEST(RealBackend, AnAbsentDeviceIsNotFound) {
    // No real device is expected to carry this product string, so the outcome is the same whether
    // or not a station is attached to the machine.
    char description[] = "usb_backend_test absent device A";
    FT_HANDLE handle = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(FT_DEVICE_NOT_FOUND, FT_OpenEx(description, FT_OPEN_BY_DESCRIPTION, &handle));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(nullptr, handle);
    DWORD waiting = 0;
    // The null handle left by the failed open can still be passed on: each call answers with a
    // status.
    EXPECT_EQ(FT_INVALID_HANDLE, FT_GetQueueStatus(handle, &waiting));
    EXPECT_EQ(FT_INVALID_HANDLE, FT_SetBitMode(handle, 0xFF, FT_BITMODE_RESET));
    EXPECT_EQ(FT_INVALID_HANDLE, FT_Close(handle));
}

TEST(SleepUs, SleepsTheWholeTimeThroughASignal) {
    struct sigaction quiet {};
    // The default action of SIGALRM ends the process; an empty handler lets the signal arrive and
    // do nothing but interrupt.
    quiet.sa_handler = [](int) {};
    struct sigaction previous {};
    ASSERT_EQ(0, sigaction(SIGALRM, &quiet, &previous));
    itimerval timer{};
    // Fires once, as the interval stays zero, 5 ms after it is set and so well inside the 40 ms
    // sleep.
    timer.it_value.tv_usec = 5000;
    ASSERT_EQ(0, setitimer(ITIMER_REAL, &timer, nullptr));

    const auto start = std::chrono::steady_clock::now();
    sleep_us(40000);
    const auto slept = std::chrono::steady_clock::now() - start;
    sigaction(SIGALRM, &previous, nullptr);
    // A sleep cut off by the signal would last about 5 ms. There is no upper bound, because a busy
    // machine may wake the process late.
    EXPECT_GE(slept, std::chrono::microseconds(40000));
}

}  // namespace
