// Why this user may not open a station's device node, as far as the
// system tells: the udev rule, the node's group and mode, the user's groups.
#pragma once

#include <string>

namespace usb {

enum class PermissionCase {
    no_rule,               // no udev rule for the device is installed
    rule_not_applied,      // installed, but the node does not have its group and mode yet
    not_in_group,          // applied; the user is neither at the seat nor in the rule's group (ssh)
    group_not_in_session,  // in the group, but this login session began before that
    other,                 // everything looks right; an ACL or a security module may refuse
};

struct PermissionFacts {
    std::string user;  // the login name, for the hint
    bool rule_installed = false;
    bool rule_applied = false;
    bool in_group = false;
    bool group_in_session = false;
};

// The first fact that does not hold decides.
PermissionCase permission_case(const PermissionFacts& facts);
// On this system, for the node under /dev/bus/usb and the rule at `rule_path`.
PermissionFacts permission_facts(const std::string& node, const std::string& rule_path);

// The group and mode that the rule gives the node.
constexpr const char* kRuleGroup = "plugdev";
constexpr unsigned kRuleMode = 0660;

}  // namespace usb
