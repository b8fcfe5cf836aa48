// Tells the layer below the program which input file the run reads (a
// bitstream), so that a station's trace names it by its SHA-256 and the
// replay of a trace can check that it is given the same file.
#pragma once

void note_file_read(const char* path);
