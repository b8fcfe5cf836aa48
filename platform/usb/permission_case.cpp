/*
 * Finds the reason for a refused open in two steps. The facts are read from the system first: the
 * rule file, the user and group databases, the node's group and mode, and the groups of this
 * process. A table is then walked in order, and the first fact that is false names the case. The
 * second step uses only its argument and the table.
 */
#include "platform/usb/permission_case.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace usb {
namespace {

// A source build's copy of the rule, where the hardware notes put it.
constexpr char kLocalRulesDirectory[] = "/etc/udev/rules.d/";

struct Check {
    bool PermissionFacts::*fact;
    PermissionCase otherwise;
};

// clang-format off
constexpr Check kChecks[] = {
    {&PermissionFacts::rule_installed,   PermissionCase::no_rule},
    {&PermissionFacts::rule_applied,     PermissionCase::rule_not_applied},
    {&PermissionFacts::in_group,         PermissionCase::not_in_group},
    {&PermissionFacts::group_in_session, PermissionCase::group_not_in_session},
};
// clang-format on

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// In the group database: as the user's own group, or listed as a member.
bool member(const group& g, const std::string& user, gid_t user_group) {
    // A user's own group comes from the passwd entry and is often missing from the group's member
    // list, so it is compared by number.
    if (user_group == g.gr_gid) {
        return true;
    }
    for (char** name = g.gr_mem; name && *name; ++name) {
        if (user == *name) {
            return true;
        }
    }
    return false;
}

bool in_session(gid_t gid) {
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    const int got = getgroups(count, groups.data());
    groups.resize(static_cast<std::size_t>(std::max(got, 0)));
    // POSIX leaves open whether getgroups reports the effective group, hence the separate test.
    return getegid() == gid || std::find(groups.begin(), groups.end(), gid) != groups.end();
}

}  // namespace

PermissionCase permission_case(const PermissionFacts& facts) {
    // With the rule installed but not applied and the user outside the group, the answer is
    // rule_not_applied, the earlier entry.
    for (const Check& check : kChecks) {
        if (!(facts.*check.fact)) {
            return check.otherwise;
        }
    }
    return PermissionCase::other;
}

PermissionFacts permission_facts(const std::string& node, const std::string& rule_path) {
    PermissionFacts facts;
    const std::string rule_name = rule_path.substr(rule_path.rfind('/') + 1);
    facts.rule_installed = exists(rule_path) || exists(kLocalRulesDirectory + rule_name);
    const passwd* user = getpwuid(getuid());
    facts.user = user ? user->pw_name : std::to_string(getuid());
    // Without a passwd entry, -1 stands for no group, so only the member list can match.
    const gid_t user_group = user ? user->pw_gid : static_cast<gid_t>(-1);
    const group* rule_group = getgrnam(kRuleGroup);
    // The remaining facts stay false, so an installed rule then gives rule_not_applied.
    if (!rule_group) {
        return facts;
    }
    const gid_t gid = rule_group->gr_gid;
    struct stat node_stat {};
    // Extra mode bits do no harm: 0664 passes, while 0640 lacks group write and fails.
    facts.rule_applied =
        stat(node.c_str(), &node_stat) == 0 && node_stat.st_gid == gid && (node_stat.st_mode & kRuleMode) == kRuleMode;
    facts.in_group = member(*rule_group, facts.user, user_group);
    facts.group_in_session = in_session(gid);
    return facts;
}

}  // namespace usb
