/*
 * Keeps one flag for the whole process, read through station_choice_told().
 */
#include "platform/station_report.h"

namespace {
bool told = true;
}  // namespace

void tell_station_choice(bool tell) { told = tell; }

bool station_choice_told() { return told; }
