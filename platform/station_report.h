// Whether an open that had several docking stations to choose from names,
// on standard error, the one it took. On unless the program turns it off:
// morrunde, silent when it succeeds, has the stations named only when it
// cannot open one.
#pragma once

void tell_station_choice(bool tell);
bool station_choice_told();
