// The signals that a trace or a setting may raise in a sim-linked program:
// those the programs catch and end on through their closing sequence (on
// Linux the very list that platform/interrupt.cpp installs the handler
// for). Any other would kill, stop or fault the program, which no run on a
// station records.
#pragma once

#include <string>

namespace sim {

bool is_handled_signal(int signal);
// The list as a line names it: "1, 2, 3, ... and 34 to 64".
std::string handled_signals_text();

}  // namespace sim
