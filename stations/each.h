// Runs one command per station, all at once: each run with its station
// selected through QUENDROLVAST_STATION (its USB path) and QUENDROLVAST_SERIAL
// taken away, in a process group of its own, so that a Ctrl-C at the terminal
// reaches this tool alone and is passed on from here, once to every run.
// Each line a run prints is passed on prefixed with the station's path (its
// standard output to ours, its standard error to ours); a summary table on
// standard output follows when all have ended.
//
// Standard input: from a terminal, the runs get none (/dev/null); otherwise
// it is read to its end (at most kEachInputLimit bytes) before any run
// starts, and every run reads all of it, from a pipe of its own.
#pragma once

#include <cstddef>
#include <vector>

#include "stations/station_list.h"

constexpr std::size_t kEachInputLimit = 64 * 1024;
// Some run ended with a status other than 0, or through a signal.
constexpr int kSomeRunFailed = 4;

// command: the program and its arguments, as execvp takes them (null-terminated).
// 0 when every run ended with status 0, kSomeRunFailed when one did not,
// 128 + n when signal n asked this tool to end (after every run has ended).
int run_each(const std::vector<Station>& stations, char** command);
