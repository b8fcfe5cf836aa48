/*
 * Both reports share one line format, the error-number form passing on its strerror text.
 */
#include "zarvik/file_error.h"

#include <cstdio>
#include <cstring>

void report_file_error(const char* path, int error) { report_file_problem(path, std::strerror(error)); }

void report_file_problem(const char* path, const char* what) { std::fprintf(stderr, "%s: %s\n", path, what); }
