// The peers' form: "condense -z|-d [OPTION...] [FILE...]", as gzip, xz and
// zstd users type it and as "tar -I" runs it. With no FILE, or "-", standard
// input goes to standard output; each FILE goes into FILE.cnd, or back from
// FILE.cnd into FILE. Expanding reads a concatenation of condensed streams,
// each in turn, as those tools read members. No banner, dots or totals are
// printed: standard error carries failures, notes and, with -v, one line per
// file.
#pragma once

namespace condense::cli {

// True when the line is of this form: one of its options before the first
// operand is --condense, --expand, --decompress, or a cluster of short
// options holding z, d, t or l ("-d", "-dc", "-zf9"). The
// format's own lines ("[OPTION...] S|U INPUT OUTPUT", "--list FILE...",
// "--test FILE...") never are.
bool is_filter_form(int argc, char** argv);

// Runs the line; returns the exit status: 0 when every file was done, 1 when
// any failed or was refused (each named on standard error).
int run_filter_form(int argc, char** argv);

}  // namespace condense::cli
