// Which of the ways of lacking permission a set of facts about the system
// points to: the first fact that does not hold decides.
#include "platform/usb/permission_case.h"

#include <gtest/gtest.h>

namespace {

using usb::PermissionCase;
using usb::PermissionFacts;

// Checks that one cause is picked from four yes-or-no facts. The helper takes the facts in the
// order in which they count, so a table row reads from left to right: its first false gives the
// expected case, and with no false the answer is other.
PermissionFacts facts(bool installed, bool applied, bool in_group, bool in_session) {
    PermissionFacts f;
    f.rule_installed = installed;
    f.rule_applied = applied;
    f.in_group = in_group;
    f.group_in_session = in_session;
    return f;
}

TEST(PermissionCase, TheFirstFactThatFailsDecides) {
    const struct {
        const char* what;
        PermissionFacts facts;
        PermissionCase expected;
    } cases[] = {
        {"nothing holds", facts(false, false, false, false), PermissionCase::no_rule},
        {"no rule, though the node looks as if it had one", facts(false, true, true, true), PermissionCase::no_rule},
        {"installed, not applied", facts(true, false, false, false), PermissionCase::rule_not_applied},
        {"installed, not applied, the user in plugdev", facts(true, false, true, true),
         PermissionCase::rule_not_applied},
        {"applied, the user not in plugdev (ssh)", facts(true, true, false, false), PermissionCase::not_in_group},
        {"in plugdev, not in this session", facts(true, true, true, false), PermissionCase::group_not_in_session},
        {"everything holds", facts(true, true, true, true), PermissionCase::other},
    };
    // The second row shows the order at work: (false, true, true, true) gives no_rule although the
    // three later facts hold. The trace names the row, since a failure's line number is the same
    // for each.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, usb::permission_case(c.facts));
    }
}

}  // namespace
