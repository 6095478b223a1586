#!/usr/bin/env bash
# Whole-process figures on a large price list, each beside what the same run
# measures for a plain read of the file (cat), with the file in the system's
# cache and dropped from it before every run (cold). Prints medians in
# milliseconds, the ratios the benchmarks are held to, and what each process
# read. bench/README.md says how to build the programs it runs.
#
# How the file came into the cache matters as much as whether it is there:
# read a page at a time (as Dorvak's own reads, and any program's reads of
# scattered pages, leave it: "small") the cache holds it in 4 KB pieces,
# read from start to end by cat ("large") in pieces of up to 2 MB, which a
# later cat copies out several times faster. Both are measured.
#
#   bench/whole-process.sh FILE [TEXT [CODE]]
#
# TEXT is the selective search (default PIER); CODE the SIFRA that
# dorvak-db delete removes from a fresh copy of FILE in each run (default:
# the code of the 90,000th row). hyperfine is installed with apt when absent.
set -euo pipefail
cd "$(dirname "$0")/.."
file=$(realpath "${1:?usage: bench/whole-process.sh FILE [TEXT [CODE]]}")
text=${2:-PIER}
bin=build-bench
db=$bin/src/app/dorvak-db
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! command -v hyperfine >/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get install -y -qq hyperfine >/dev/null
fi

code=${3:-$("$db" export "$file" Dorvak | sed -n '90001p' | cut -f2)}
"$bin/bench/seek_pages" "$file" "$text" > "$work/pages" 2> "$work/pages.txt"
# What runs before each timed run: the file read into the cache, or dropped
# from it; for delete, a fresh copy to delete from.
cat > "$work/evict.py" <<'PY'
import os, sys
for name in sys.argv[1:]:
    fd = os.open(name, os.O_RDONLY)
    os.fsync(fd)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)
PY
seq 0 $(( $(stat -c %s "$file") / 4096 - 1 )) > "$work/every-page"
printf '#!/bin/sh\npython3 "%s" "%s" && "%s" "%s" "%s"\n' "$work/evict.py" "$file" "$bin/bench/read_pages" "$file" \
  "$work/every-page" > "$work/small.sh"
printf '#!/bin/sh\npython3 "%s" "%s" && cat "%s" > /dev/null\n' "$work/evict.py" "$file" "$file" > "$work/large.sh"
printf '#!/bin/sh\npython3 "%s" "%s"\n' "$work/evict.py" "$file" > "$work/cold.sh"
printf '#!/bin/sh\ncp "%s" "%s/copy.mdb" && "%s" "%s/copy.mdb" "%s"\n' "$file" "$work" "$bin/bench/read_pages" "$work" \
  "$work/every-page" > "$work/small-copy.sh"
printf '#!/bin/sh\ncp "%s" "%s/copy.mdb" && python3 "%s" "%s/copy.mdb" && cat "%s/copy.mdb" > /dev/null\n' "$file" \
  "$work" "$work/evict.py" "$work" "$work" > "$work/large-copy.sh"
printf '#!/bin/sh\ncp "%s" "%s/copy.mdb" && python3 "%s" "%s/copy.mdb"\n' "$file" "$work" "$work/evict.py" "$work" \
  > "$work/cold-copy.sh"
chmod +x "$work"/*.sh

median() {  # median of hyperfine's runs of command N, in ms
  python3 -c "import json,statistics,sys; d=json.load(open(sys.argv[1])); print('%.1f' % (1000*statistics.median(d['results'][int(sys.argv[2])]['times'])))" "$@"
}

for state in small large cold; do
  if [ $state = cold ]; then
    when=(--prepare "$work/cold.sh")
  else
    when=(--setup "$work/$state.sh" --warmup 1)
  fi
  hyperfine --style none --runs 21 "${when[@]}" --export-json "$work/$state.json" \
    -N "$db search $file $text" "$bin/bench/read_pages $file $work/pages" "cat $file" "$db search $file %%%" \
    > /dev/null 2>&1
  hyperfine --style none --runs 11 --prepare "$work/$state-copy.sh" \
    --export-json "$work/$state-delete.json" -N "$db delete $work/copy.mdb Dorvak SIFRA '$code'" \
    > /dev/null 2>&1
done
hyperfine --style none --runs 5 --setup "$work/small.sh" --warmup 1 --export-json "$work/mdb.json" \
  "mdb-export $file Dorvak | grep -c '^[0-9]*,\"'" > /dev/null 2>&1

echo "file $file, selective text '$text' ($(cat "$work/pages.txt")), delete '$code'"
for state in small large cold; do
  j=$work/$state.json
  search=$(median "$j" 0) pages=$(median "$j" 1) cat=$(median "$j" 2) all=$(median "$j" 3)
  delete=$(median "$work/$state-delete.json" 0)
  echo "$state: search $text ${search} ms, read of its pages ${pages} ms, cat ${cat} ms," \
       "search %%% ${all} ms, delete ${delete} ms"
  python3 -c "
s, p, c, d = $search, $pages, $cat, $delete
print('  search/its pages %.2f (at most 2), search/cat %.2f (at most 0.6), delete/cat %.2f (at most 2)' % (s / p, s / c, d / c))"
done
mdb=$(median "$work/mdb.json" 0)
all=$(median "$work/small.json" 3)
echo "small: mdb-export | grep ${mdb} ms; that over search %%%: $(python3 -c "print('%.2f' % ($mdb / $all))") (at least 5)"

echo "bytes read (rchar through read calls, read_bytes from the disk):"
"$work/small.sh"
echo "  warm search $text: $(bench/io-of.py "$db" search "$file" "$text")"
"$work/cold.sh"
echo "  cold search $text: $(bench/io-of.py "$db" search "$file" "$text")"
"$work/cold.sh"
echo "  cold read of its pages: $(bench/io-of.py "$bin/bench/read_pages" "$file" "$work/pages")"
"$work/cold.sh"
echo "  cold search %%%: $(bench/io-of.py "$db" search "$file" %%%)"
