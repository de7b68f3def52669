// "--list FILE..." and "--test FILE...": what the tool can tell of condensed
// files without writing anything. Each file's failure is named on standard
// error and the others are still looked at; the status is 1 when any failed.
#pragma once

#include <cstdint>
#include <string>

#include "condense/condense.hpp"

namespace condense::cli {

// How the files are looked at: `quiet` shows no console text (failures are
// still named), and with `stdio` a file named "-" is standard input.
struct LookOptions {
  bool quiet = false;
  bool stdio = false;
};

// A header line, then for each file the count from its header (the length it
// expands to), its stored size and the share of the count saved, as
// "gzip -l" shows them. A file shorter than a header is named on standard
// error. `storage` holds the block a file that cannot seek is read through.
// One line of the list: the stored size, the expanded size, the share
// saved and the name (quoted as in an error line when it holds a byte that
// cannot be shown as it is), with its line end.
std::string list_line(uint64_t stored, uint64_t expanded, const char* path);

int list_files(char** files, int count, TransferStorage& storage, const LookOptions& options);

// Expands each file to nowhere and names on standard error any that is
// truncated, runs past its count or cannot be read, the faults the format
// lets a reader see: it has no checksum, so a damaged stream that still ends
// at its count passes.
int test_files(char** files, int count, TransferStorage& storage, const LookOptions& options);

}  // namespace condense::cli
