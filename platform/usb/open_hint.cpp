/*
 * Turns the outcome of an open into advice on standard error, with the device's description filled
 * into a printf format. A refused permission takes the longer way: the facts about the node and
 * the user are gathered, reduced to one case, and the table entry for that case is printed. The
 * other outcomes, and the state of the synchronous FIFO, are mapped by a switch to a format, and a
 * null format means that nothing is printed. No state is kept between calls.
 */
#include "platform/usb/open_hint.h"

#include "platform/usb/permission_case.h"

#include <cstdio>

// The build names the installed rule and docs by their full paths.
#if !defined(UDEV_RULE_PATH) || !defined(HARDWARE_DOC_PATH)
#error "UDEV_RULE_PATH and HARDWARE_DOC_PATH must be set by the build"
#endif

namespace usb {
namespace {

// Numbered arguments let an entry repeat the user's name or leave it out while one fprintf call
// serves the whole table. This prefix uses both %1$s and %2$s, so an entry that adds %3$s leaves
// no gap in the numbering, and no entry may mix in a plain %s.
#define NO_PERMISSION "usb: no permission to open %2$s, the USB device of \"%1$s\": "
#define SEE_DOC " (see " HARDWARE_DOC_PATH ")\n"

struct PermissionHint {
    PermissionCase when;
    const char* format;  // 1: the description, 2: the device node, 3: the user
};

// Holds one entry for each PermissionCase. The lookup has no fallback, so a case added without an
// entry here would print nothing.
const PermissionHint kPermissionHints[] = {
    {PermissionCase::no_rule, NO_PERMISSION "no udev rule for it is installed. The package installs " UDEV_RULE_PATH
                                            "; from a source build, copy docs/udev/70-quendrolvast.rules into "
                                            "/etc/udev/rules.d/ instead. Then replug the device" SEE_DOC},
    {PermissionCase::rule_not_applied,
     NO_PERMISSION "the udev rule is installed but not yet applied to it; reload the rules (sudo udevadm control "
                   "--reload-rules && sudo udevadm trigger) or replug the device" SEE_DOC},
    {PermissionCase::not_in_group,
     NO_PERMISSION "the udev rule opens it to the user at the seat and to the group plugdev, and %3$s is "
                   "neither (a login over ssh has no seat); add yourself to plugdev (sudo usermod -aG plugdev "
                   "%3$s) and log in again" SEE_DOC},
    {PermissionCase::group_not_in_session,
     NO_PERMISSION "%3$s is in the group plugdev, but this login session began before that; log in "
                   "again" SEE_DOC},
    {PermissionCase::other, NO_PERMISSION "the udev rule is applied and %3$s is in plugdev, yet it may not be "
                                          "opened; look at its access list (getfacl %2$s)" SEE_DOC},
};

void print_permission_hint(const std::string& description, const DeviceInfo& device) {
    // The facts are kept beside the case because the format also needs the user's name from them.
    const PermissionFacts facts = permission_facts(device.node, UDEV_RULE_PATH);
    const PermissionCase which = permission_case(facts);
    for (const PermissionHint& hint : kPermissionHints) {
        if (hint.when == which) {
            std::fprintf(stderr, hint.format, description.c_str(), device.node.c_str(), facts.user.c_str());
        }
    }
}

const char* hint_format(OpenError error) {
    switch (error) {
    case OpenError::no_permission:
        // print_open_hint has by then printed the longer hint for this case, so null keeps a
        // second line from following it.
        return nullptr;
    case OpenError::busy:
        return "usb: \"%s\" is held by another program: end the other program that uses the device "
               "(see " HARDWARE_DOC_PATH ")\n";
    case OpenError::failed:
        return nullptr;
    }
    // Reached only by a value that is no enumerator. As the switch has no default label, a
    // compiler can warn when a new enumerator is left out.
    return nullptr;
}

const char* warning_format(SyncFifo state) {
    switch (state) {
    case SyncFifo::ready:
        return nullptr;
    case SyncFifo::not_ft2232h:
        return "usb: warning: \"%s\" is not on an FT2232H, so synchronous FIFO mode will carry no data "
               "(see " HARDWARE_DOC_PATH ")\n";
    case SyncFifo::not_fifo:
        return "usb: warning: the EEPROM of \"%s\" does not set channel A to 245 FIFO, so synchronous FIFO mode "
               "will carry no data: set channel A to 245 FIFO in the EEPROM (see " HARDWARE_DOC_PATH ")\n";
    case SyncFifo::blank:
        return "usb: warning: the EEPROM of \"%s\" is blank; synchronous FIFO mode needs channel A set to "
               "245 FIFO in it (see " HARDWARE_DOC_PATH ")\n";
    case SyncFifo::unreadable:
        return "usb: warning: the EEPROM of \"%s\" could not be read or is corrupt; synchronous FIFO mode needs "
               "channel A set to 245 FIFO in it (see " HARDWARE_DOC_PATH ")\n";
    }
    return nullptr;
}

void print(const char* format, const std::string& description) {
    if (format) {
        std::fprintf(stderr, format, description.c_str());
    }
}

}  // namespace

void print_open_hint(OpenError error, const std::string& description, const DeviceInfo& device) {
    if (error == OpenError::no_permission) {
        print_permission_hint(description, device);
    }
    // Runs after the permission hint too, where the null format makes it do nothing.
    print(hint_format(error), description);
}

void print_sync_fifo_warning(SyncFifo state, const std::string& description) {
    print(warning_format(state), description);
}

}  // namespace usb
