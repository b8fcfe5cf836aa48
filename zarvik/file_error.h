// The line on standard error that says which file failed and why, beside
// the fixed messages of the reader and the extraction.
#pragma once

// "PATH: reason" with the system's text for the error number.
void report_file_error(const char* path, int error);
// "PATH: what" for a reason the system has no number for.
void report_file_problem(const char* path, const char* what);
