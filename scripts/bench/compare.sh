#!/usr/bin/env bash
# Measures condense against common compressors on every corpus set.
#
# Each set (a folder under the corpus) is measured as one input: its files
# concatenated in byte order of their names. Every tool condenses and expands
# that input RUNS times; the runs are interleaved (run 1 of every tool, then
# run 2 of every tool, ...) so that a slow spell of the shared machine hits all
# tools alike, and the median wall time of each is reported.
#
# Usage: scripts/bench/compare.sh [TOOL] [CORPUS] [OUT_DIR] [RUNS]
#   TOOL     the condense binary          (default build/condense)
#   CORPUS   the folder of sets           (default ../shared/corpus)
#   OUT_DIR  where results.md, results.tsv and ratio_speed.png go (default docs/bench)
#   RUNS     runs per tool and set        (default 5)
# Needs gzip, bzip2, xz, zstd, lz4 and gnuplot (Debian: apt-get install -y
# gzip bzip2 xz-utils zstd lz4 gnuplot-nox).
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
tool=$(realpath "${1:-$here/build/condense}")
corpus=$(realpath "${2:-$here/../shared/corpus}")
out_dir=${3:-$here/docs/bench}
runs=${4:-5}
mkdir -p "$out_dir"
out_dir=$(realpath "$out_dir")

for needed in gzip bzip2 xz zstd lz4 gnuplot; do
  command -v "$needed" >/dev/null || { echo "missing: $needed" >&2; exit 1; }
done
[ -x "$tool" ] || { echo "no condense binary at $tool" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | command condensing $in into $packed | command expanding $packed into $unpacked
tools=(
  "condense|'$tool' S \"\$in\" \"\$packed\" >/dev/null|'$tool' U \"\$packed\" \"\$unpacked\" >/dev/null"
  "gzip -1|gzip -1 -c \"\$in\" >\"\$packed\"|gzip -d -c \"\$packed\" >\"\$unpacked\""
  "gzip -6|gzip -6 -c \"\$in\" >\"\$packed\"|gzip -d -c \"\$packed\" >\"\$unpacked\""
  "gzip -9|gzip -9 -c \"\$in\" >\"\$packed\"|gzip -d -c \"\$packed\" >\"\$unpacked\""
  "bzip2 -9|bzip2 -9 -c \"\$in\" >\"\$packed\"|bzip2 -d -c \"\$packed\" >\"\$unpacked\""
  "xz -6|xz -6 -T1 -c \"\$in\" >\"\$packed\"|xz -d -T1 -c \"\$packed\" >\"\$unpacked\""
  "zstd -3|zstd -q -3 -c \"\$in\" >\"\$packed\"|zstd -q -d -c \"\$packed\" >\"\$unpacked\""
  "zstd -19|zstd -q -19 -c \"\$in\" >\"\$packed\"|zstd -q -d -c \"\$packed\" >\"\$unpacked\""
  "lz4|lz4 -q -c \"\$in\" >\"\$packed\"|lz4 -q -d -c \"\$packed\" >\"\$unpacked\""
)

# Wall time of one shell command in seconds.
time_of() {
  local start=$EPOCHREALTIME
  eval "$1"
  local end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

tsv="$out_dir/results.tsv"
printf 'set\ttool\tbytes\tpacked\tcondense_s\texpand_s\n' >"$tsv"
for set_dir in "$corpus"/*/; do
  set_name=$(basename "$set_dir")
  in="$work/$set_name.in"
  (cd "$set_dir" && LC_ALL=C find . -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort | xargs cat) >"$in"
  size=$(stat -c %s "$in")
  rm -f "$work"/*.times
  for ((run = 1; run <= runs; ++run)); do
    for i in "${!tools[@]}"; do
      IFS='|' read -r name pack unpack <<<"${tools[$i]}"
      packed="$work/packed.$i"
      unpacked="$work/unpacked.$i"
      time_of "$pack" >>"$work/$i.pack.times"
      time_of "$unpack" >>"$work/$i.unpack.times"
      cmp -s "$in" "$unpacked" || { echo "$name did not restore $set_name" >&2; exit 1; }
    done
  done
  for i in "${!tools[@]}"; do
    IFS='|' read -r name _ _ <<<"${tools[$i]}"
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$set_name" "$name" "$size" "$(stat -c %s "$work/packed.$i")" \
      "$(median <"$work/$i.pack.times")" "$(median <"$work/$i.unpack.times")" >>"$tsv"
  done
  rm -f "$in" "$work"/packed.* "$work"/unpacked.*
  echo "measured $set_name ($size bytes)" >&2
done

# The table: ratio is input size over compressed size; speeds in MB/s (10^6
# bytes of input per second of wall time, whole process).
{
  echo "| set | tool | ratio | condense MB/s | expand MB/s |"
  echo "|---|---|---:|---:|---:|"
  awk -F'\t' 'NR > 1 { printf "| %s | %s | %.3f | %.1f | %.1f |\n", $1, $2, $3 / $4, $3 / $5 / 1e6, $3 / $6 / 1e6 }' "$tsv"
} >"$out_dir/results.md"

# Ratio against condensing speed, one point per tool and set.
awk -F'\t' 'NR > 1 { printf "%s\t%s\t%.4f\t%.4f\n", $1, $2, $3 / $5 / 1e6, $3 / $4 }' "$tsv" >"$work/points.tsv"
gnuplot <<GNUPLOT
set terminal pngcairo size 1000,650 font ",10"
set output "$out_dir/ratio_speed.png"
set datafile separator "\t"
set logscale x
set xlabel "condensing speed, MB/s (log scale)"
set ylabel "compression ratio (input / output)"
set key outside right
set grid
tools = "condense gzip_-1 gzip_-6 gzip_-9 bzip2_-9 xz_-6 zstd_-3 zstd_-19 lz4"
plot for [t in tools] "$work/points.tsv" using (strcol(2) eq system("echo '".t."' | tr _ ' '") ? \$3 : 1/0):4 \
  with points pointsize 1.5 title system("echo '".t."' | tr _ ' '")
GNUPLOT
echo "wrote $out_dir/results.md, $tsv and $out_dir/ratio_speed.png" >&2
