// The flash parts table of docs/hardware.md names every part that the
// programmer's chip table and the simulator's catalogue hold, and no other.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/chip_catalogue.h"
#include "zarvik/chip_table.h"

namespace {

using Names = std::set<std::string>;

std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    std::istringstream in(row.substr(1));
    for (std::string cell; std::getline(in, cell, '|');) {
        const size_t first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
        out.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    return out;
}

// The first cell of each row of the table headed "| Part |": one part, or
// several separated by commas; a remark in parentheses after a name is not
// part of it ("SST26VF016B (answers 0xBF 0x26 0x41, ...)").
Names parts_named(std::istream& doc) {
    Names names;
    bool in_table = false;
    for (std::string line; std::getline(doc, line);) {
        if (line.empty() || line[0] != '|') {
            in_table = false;
            continue;
        }
        const std::string first = cells(line).at(0);
        if (!in_table) {
            in_table = first == "Part";
            continue;
        }
        if (first.find_first_not_of("-: ") == std::string::npos) continue;  // the rule under the heading
        std::string list = first.substr(0, first.find(" ("));
        std::istringstream in(list);
        for (std::string name; std::getline(in, name, ',');) names.insert(name.substr(name.find_first_not_of(' ')));
    }
    return names;
}

Names known_parts() {
    Names names;
    for (const ChipRow& row : chip_table()) names.insert(row.part);
    for (const sim::ChipModel& chip : sim::chip_catalogue()) names.insert(chip.name);
    return names;
}

TEST(PartsTable, ReadsOneOrSeveralPartsPerRow) {
    std::istringstream doc(
        "| Part | The lock protects |\n|---|---|\n| W25Q64 | 0-2 MiB |\n| N25Q064, N25Q128 | 0-4 MiB |\n"
        "| SST26VF016B (answers 0xBF 0x26 0x41, taken for another) | every block |\n\n"
        "| Message | Cause |\n|---|---|\n| Part | not a part |\n");
    EXPECT_EQ(parts_named(doc), (Names{"W25Q64", "N25Q064", "N25Q128", "SST26VF016B"}));
}

TEST(PartsTable, NamesEveryKnownPartAndNoOther) {
    std::ifstream doc(DOCS_DIR "/hardware.md");
    ASSERT_TRUE(doc) << DOCS_DIR "/hardware.md";
    const Names documented = parts_named(doc), known = known_parts();
    for (const std::string& name : known) EXPECT_TRUE(documented.count(name)) << name << " is not in the table";
    for (const std::string& name : documented) EXPECT_TRUE(known.count(name)) << name << " is no known part";
}

}  // namespace
