#!/usr/bin/env bash
# Benchmark of talquin against the pure write floor (../shared/bench/
# outfloor.c beside the repository), against the same job in mawk and GNU
# awk, against itself on variants of the table, at a terminal, and against
# the tool before a change.
#
#   bench/run.sh [TALQUIN_BINARY] [SIZE]
#
# SIZE is the size of each generated table: plain bytes or with a suffix
# K, M, G (powers of 1000) or Ki, Mi, Gi (powers of 1024), an optional B
# behind it; default 1G. The binary comes from the first argument that is no
# size, else from $BINARY (or $TALQUIN), else build/talquin of the checkout
# $REPO, else ../build/talquin beside this script. The report names the git
# revision of the checkout that holds the binary.
#
# Settings from the environment:
#   RUNS=5          timed rounds after one warm-up round; a round runs every
#                   job of a table once, in turn, and the next round the
#                   other way round (A B C C B A A B C ...)
#   TABLES="fail10 fail50 long variants sparse terminal"
#                   which parts to run (see below)
#   BENCH_OUT=DIR   work folder (default: out/ beside this script, git-ignored)
#   RESULTS=FILE    where the Markdown results go (default: RESULTS.md beside
#                   this script); RESULTS= (empty) writes none
#   KEEP=1          keep the job folders after each part (they are large)
#   BASELINE=REV    also time talquin as built from the git revision REV of
#                   this repository (of $REPO when given: the tool before a
#                   change), beside the current one; BASELINE_BINARY=PATH
#                   takes a built one
#   TWO_CORES=0,1   the processors of the two-core runs (taskset -c)
#   OUTFLOOR_C=FILE the write floor's source (default: shared/bench/outfloor.c
#                   in the folder that holds the repository)
#   PREFAULT=1      before each part's rounds, touch the machine's free memory
#                   (all but 2 GiB of it, with dd into a buffer of that size);
#                   PREFAULT=0 leaves it alone
#
# Each job is timed side by side with what it is compared with, in the same
# rounds, the order of a round's jobs reversed every other round; a ratio is
# the median of the per-round ratios (the job's time over the other's in the
# same round), and beside it the lowest and highest of them, which shows the
# noise. Each job runs under
# /usr/bin/time, which gives its user and system time and its peak resident
# memory (the highest of all rounds). Before every run, `sync` writes back
# what the run before wrote; a job with fresh result files has its folder
# emptied of them first, and one that overwrites gets the reference run's
# files copied in (then the sync), as a run before would have left them.
# Once checked, a run's files are removed, so the page cache holds little
# more than the tables and the reference runs.
#
# The floors:
#   write floor     outfloor.c, built here with cc -O2, run in an empty
#                   folder as `outfloor N1 TALQUIN.OUT N2 TALQUIN.OUX
#                   N3 TALQUIN.LOG N4 TALQUIN.TIT N5 con.txt` with the byte
#                   counts of the part's reference run of talquin (files and
#                   console); every "x write floor" is against it
#   read twice      cat TALQUIN.INP TALQUIN.INP >/dev/null, a row of its own,
#                   never added into the write floor
#   old FLOOR       the earlier floor: the table read twice, copied once
#   old output floor  the earlier floor: the table read twice, then the
#                   reference run's bytes written with cat into fresh files
#
# The parts (TABLES):
#   fail10, fail50  the generated table with 10 % or 50 % of its records
#                   failing city==bonn; long: lines of about 30,000 bytes,
#                   10 % failing. Jobs: talquin city==bonn on every core and
#                   on two (taskset), with BASELINE the tool before the same
#                   way, each with fresh result files and overwriting old
#                   ones; mawk and GNU awk running talquin_job.awk; the four
#                   floors.
#   variants        talquin on the 10 % table and on three variants of it,
#                   each with the same records: one 1Ah byte at its end, one
#                   NUL byte in the middle, lone CR line ends (no LF); each
#                   x the plain table; the write floor and reading twice.
#   sparse          the header line id;city and then a hole up to SIZE,
#                   which reads as one line of NUL bytes (made with
#                   truncate; it takes no disk), beside the plain 10 %
#                   table; each x its own write floor, the sparse one also x
#                   reading it twice.
#   terminal        a detached tmux of 80x25 whose pane runs this script's
#                   pane loop; talquin's standard output (and input and
#                   error) is the pane. (a) talquin id, which no record
#                   fails, against the same run in the pane with its
#                   standard output a file; (b) talquin city==bonn against
#                   cat putting the same console bytes into the pane (caught
#                   with tmux pipe-pane in one untimed run of talquin at the
#                   pane). The loop in the pane takes the start and end
#                   times itself and writes them into a file the harness
#                   waits for.
#
# Checks: every run of talquin, timed or not, leaves files and a console
# byte for byte those of the part's reference run (TALQUIN.LOG less its time
# stamp; at the terminal the files only, and the caught console holds one
# report per failing record); the variants must give the plain table's
# bytes. The generator knows which records fail; the reference run must say
# so. The awks' TALQUIN.TIT, TALQUIN.OUT, TALQUIN.OUX and TALQUIN.LOG (less
# its stamp) must be talquin's. The awks keep NUL bytes and know no lone CR
# or 1Ah, so they run only on the generated tables, not on the variants or
# the sparse table.
set -euo pipefail
export LC_ALL=C # byte semantics for awk and sort; the tool knows no locale

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

die() {
    echo "bench: $*" >&2
    exit 1
}
note() { echo "bench: $*" >&2; }
q() { printf %q "$1"; }

# --- one timed run -------------------------------------------------------------

# timed_run STAMP DIR CMD: runs the sh command line CMD in DIR under
# /usr/bin/time, then writes "START END STATUS" (bash's EPOCHREALTIME) into
# STAMP and time's "user system peak-KiB" into STAMP.time. The harness and
# the pane loop both take their times here.
timed_run() {
    local stamp=$1 dir=$2 cmd=$3 start end status=0
    start=$EPOCHREALTIME
    (cd "$dir" && exec /usr/bin/time -f '%U %S %M' -o "$stamp.time" sh -c "$cmd") || status=$?
    end=$EPOCHREALTIME
    printf '%s %s %s\n' "$start" "$end" "$status" >"$stamp.new"
    mv "$stamp.new" "$stamp"
}

# The loop in the tmux pane: one "STAMP<tab>DIR<tab>CMD" line from the named
# pipe FIFO per run; the run has the pane as its standard input, output and
# error. It ends when the harness closes the pipe.
pane_loop() {
    local stamp dir cmd
    exec 3<"$1"
    while IFS=$'\t' read -r -u 3 stamp dir cmd; do
        timed_run "$stamp" "$dir" "$cmd" 3<&-
    done
}

if [[ ${1:-} == --pane ]]; then
    pane_loop "$2"
    exit 0
fi

# --- arguments and settings ----------------------------------------------------

size_arg=1G
binary=${BINARY:-${TALQUIN:-}}
for arg in "$@"; do
    if [[ $arg =~ ^[0-9]+([KMG]i?)?B?$ ]]; then
        size_arg=$arg
    else
        binary=$arg
    fi
done
if [[ -z $binary && -n ${REPO:-} ]]; then
    binary=$REPO/build/talquin
fi
binary=${binary:-$here/../build/talquin}

to_bytes() {
    local arg=$1 number unit
    [[ $arg =~ ^([0-9]+)([KMG]i?)?B?$ ]] || die "bad size: $arg"
    number=${BASH_REMATCH[1]}
    unit=${BASH_REMATCH[2]:-}
    case $unit in
        "") echo "$number" ;;
        K) echo $((number * 1000)) ;;
        M) echo $((number * 1000 * 1000)) ;;
        G) echo $((number * 1000 * 1000 * 1000)) ;;
        Ki) echo $((number * 1024)) ;;
        Mi) echo $((number * 1024 * 1024)) ;;
        Gi) echo $((number * 1024 * 1024 * 1024)) ;;
    esac
}
size=$(to_bytes "$size_arg")
((size >= 100000)) || die "size too small: $size_arg"

[[ -x $binary ]] || die "no talquin binary at $binary (build it first: make build)"
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")

repo=$(cd "$here/.." && pwd)
# The baseline's revisions come from the checkout the binary was built in, when named.
base_repo=${REPO:-$repo}
runs=${RUNS:-5}
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a number of at least 1: $runs"
two_cores=${TWO_CORES:-0,1}
baseline_rev=${BASELINE:-}
baseline=${BASELINE_BINARY:-}
tables=${TABLES:-fail10 fail50 long variants sparse terminal}
out=${BENCH_OUT:-$here/out}
results=${RESULTS-$here/RESULTS.md}
outfloor_src=${OUTFLOOR_C:-$repo/../shared/bench/outfloor.c}
pfloor_src=${PFLOOR_C:-$repo/../shared/bench/pfloor.c}
awk_job=$here/talquin_job.awk

# --- tools and builds ----------------------------------------------------------

# Installs from Debian only what is missing.
ensure_tools() {
    local missing=() sudo=
    command -v gawk >/dev/null || missing+=(gawk)
    command -v mawk >/dev/null || missing+=(mawk)
    [[ -x /usr/bin/time ]] || missing+=(time)
    command -v g++ >/dev/null || missing+=(g++)
    command -v cc >/dev/null || missing+=(gcc)
    command -v cmp >/dev/null || missing+=(diffutils)
    command -v taskset >/dev/null || missing+=(util-linux)
    [[ " $tables " != *" terminal "* ]] || command -v tmux >/dev/null || missing+=(tmux)
    ((${#missing[@]} == 0)) && return
    command -v apt-get >/dev/null || die "missing tools (${missing[*]}) and no apt-get"
    [[ $(id -u) == 0 ]] || sudo=sudo
    note "installing ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# build_if_stale BINARY SOURCE COMMAND...: runs COMMAND when BINARY is
# missing or older than SOURCE.
build_if_stale() {
    local binary=$1 source=$2
    shift 2
    [[ -x $binary && ! $source -nt $binary ]] && return
    note "building $(basename "$binary")"
    "$@"
}

build_helpers() {
    [[ -f $outfloor_src ]] || die "the write floor's source is missing: $outfloor_src" \
        "(it belongs in shared/bench/outfloor.c beside the repository; OUTFLOOR_C=FILE names another)"
    gen=$out/gen_table
    build_if_stale "$gen" "$here/gen_table.cpp" g++ -O2 -std=c++17 -o "$gen" "$here/gen_table.cpp"
    outfloor=$out/outfloor
    build_if_stale "$outfloor" "$outfloor_src" cc -O2 -o "$outfloor" "$outfloor_src"
    [[ -f $pfloor_src ]] || die "the parallel write floor's source is missing: $pfloor_src" \
        "(it belongs in shared/bench/pfloor.c beside the repository; PFLOOR_C=FILE names another)"
    pfloor=$out/pfloor
    build_if_stale "$pfloor" "$pfloor_src" cc -O2 -pthread -o "$pfloor" "$pfloor_src"
}

# The baseline build, from a revision of this repository, in the work folder.
build_baseline() {
    if [[ -z $baseline && -n $baseline_rev ]]; then
        local base_src=$out/baseline-src
        rm -rf "$base_src" "$out/baseline-build"
        mkdir -p "$base_src"
        note "building the baseline talquin from $baseline_rev"
        git -C "$base_repo" archive "$baseline_rev" | tar -x -C "$base_src"
        cmake -S "$base_src" -B "$out/baseline-build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
        cmake --build "$out/baseline-build" --parallel --target talquin >/dev/null
        baseline=$out/baseline-build/talquin
    fi
    if [[ -n $baseline ]]; then
        [[ -x $baseline ]] || die "no baseline binary at $baseline"
        baseline=$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")
    fi
}

# revision_of BINARY: the git revision of the checkout that holds BINARY,
# and whether its tracked files had changes; no path goes into the report.
revision_of() {
    local dir rev
    dir=$(dirname "$1")
    rev=$(git -C "$dir" rev-parse --short HEAD 2>/dev/null) || {
        echo "a binary outside any git checkout"
        return
    }
    if [[ -n $(git -C "$dir" status --porcelain --untracked-files=no 2>/dev/null) ]]; then
        echo "revision $rev with uncommitted changes"
    else
        echo "revision $rev"
    fi
}

# --- numbers and Markdown --------------------------------------------------------

load_now() { cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo "?"; }

# The load average of a part: taken at its start (once its tables are
# made), between its rounds (time_jobs) and at its end (part_load, as its
# report is written).
part_load_start=
part_load_samples=()
sample_load() { part_load_samples+=("$(load_now)"); }
part_load() {
    local end range
    end=$(load_now)
    range=$(printf '%s\n' "${part_load_samples[@]}" | awk '
        $1 ~ /^[0-9.]+$/ { n++; if (n == 1 || $1 < lo) lo = $1; if (n == 1 || $1 > hi) hi = $1 }
        END { if (n) printf "%s–%s (%d samples)", lo, hi, n }')
    printf 'Load average %s at the start of this part, %s at its end%s.' "$part_load_start" "$end" \
        "${range:+, $range between its rounds}"
}
mib() { awk -v kib="$1" 'BEGIN { printf "%.1f MiB", kib / 1024 }'; }
mb_per_s() { awk -v bytes="$1" -v t="$2" 'BEGIN { printf "%.0f", (t > 0 ? bytes / 1e6 / t : 0) }'; }
human() { awk -v b="$1" 'BEGIN { if (b >= 1e9) printf "%.2f GB", b / 1e9; else if (b >= 1e6) printf "%.1f MB", b / 1e6; else printf "%d bytes", b }'; }
bytes_of() { stat -c %s "$1"; }

# --- jobs ------------------------------------------------------------------------

# A job is a command line run in its own folder, defined with
#   job ID label=TEXT dir=DIR cmd=CMD [files=fresh|overwrite] [check=all|files|none]
#       [ref=DIR] [where=here|pane]
# files=fresh (the default) empties the folder of result files before each run;
# overwrite copies the reference run's files (ref) in. check compares the run's result
# files (files) and its console stdout.txt too (all) with those in ref. where=pane
# runs it in the tmux pane of the terminal part.
declare -A JOB_LABEL JOB_DIR JOB_CMD JOB_FILES JOB_CHECK JOB_REF JOB_WHERE
job() {
    local id=$1 setting
    shift
    JOB_FILES[$id]=fresh JOB_CHECK[$id]=none JOB_REF[$id]='' JOB_WHERE[$id]=here
    for setting in "$@"; do
        case ${setting%%=*} in
            label) JOB_LABEL[$id]=${setting#*=} ;;
            dir) JOB_DIR[$id]=${setting#*=} ;;
            cmd) JOB_CMD[$id]=${setting#*=} ;;
            files) JOB_FILES[$id]=${setting#*=} ;;
            check) JOB_CHECK[$id]=${setting#*=} ;;
            ref) JOB_REF[$id]=${setting#*=} ;;
            where) JOB_WHERE[$id]=${setting#*=} ;;
            *) die "job $id: unknown setting $setting" ;;
        esac
    done
    mkdir -p "${JOB_DIR[$id]}"
}

result_files=(TALQUIN.TIT TALQUIN.OUT TALQUIN.OUX TALQUIN.LOG)
# Everything a job writes: the result files, talquin's console, the write
# floor's con.txt, the old floor's copy.
job_outputs=("${result_files[@]}" stdout.txt con.txt copy)

clear_outputs() {
    local f
    for f in "${job_outputs[@]}"; do rm -f "${1:?}/$f"; done
}

# lay_old_files DIR REF: the result files and console of the reference run
# in REF, copied into DIR for a job to overwrite. (Keeping each overwriting
# job's files of the round before instead filled the page cache with four
# sets of them, and the jobs after them paid for the memory pressure: a pure
# write of 1.7 GB took 2 s in place of 0.4 s.)
lay_old_files() {
    local f
    for f in "${result_files[@]}" stdout.txt; do cp "$2/$f" "$1/$f"; done
}

# link_table TABLE DIR: the table as DIR/TALQUIN.INP, linked where it can be.
link_table() {
    mkdir -p "$2"
    ln -f "$1" "$2/TALQUIN.INP" 2>/dev/null || cp --sparse=auto "$1" "$2/TALQUIN.INP"
}

# The check log ends in a time stamp, which differs from run to run.
same_log() { cmp -s <(head -n -1 "$1") <(head -n -1 "$2"); }

# same_files WHAT DIR REF [stdout.txt]: DIR's result files (and console) are REF's.
same_files() {
    local what=$1 dir=$2 ref=$3 f
    shift 3
    for f in TALQUIN.TIT TALQUIN.OUT TALQUIN.OUX "$@"; do
        cmp -s "$ref/$f" "$dir/$f" || die "$what: $f differs from the reference run's"
    done
    same_log "$ref/TALQUIN.LOG" "$dir/TALQUIN.LOG" || die "$what: TALQUIN.LOG differs from the reference run's"
}

check_job() {
    local id=$1
    case ${JOB_CHECK[$id]} in
        all) same_files "${JOB_LABEL[$id]}" "${JOB_DIR[$id]}" "${JOB_REF[$id]}" stdout.txt ;;
        files) same_files "${JOB_LABEL[$id]}" "${JOB_DIR[$id]}" "${JOB_REF[$id]}" ;;
        none) ;;
        *) die "job $id: unknown check ${JOB_CHECK[$id]}" ;;
    esac
}

# --- the tmux pane of the terminal part ------------------------------------------

pane_fd=
tmx() { tmux -f /dev/null -S "$out/tmux.sock" "$@"; }

# wait_for FILE SECONDS: until FILE is there, or fails after SECONDS.
wait_for() {
    local file=$1 deadline=$((SECONDS + $2))
    until [[ -e $file ]]; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

pane_start() {
    local fifo=$out/pane.fifo
    tmx kill-server 2>/dev/null || true
    rm -f "$fifo"
    mkfifo "$fifo"
    tmx new-session -d -x 80 -y 25 -s bench "bash $(q "$here/run.sh") --pane $(q "$fifo")"
    tmx set-option -t bench status off >/dev/null
    # Open for reading and writing: does not wait for the pane's loop.
    exec {pane_fd}<>"$fifo"
    local shape
    shape=$(tmx display-message -p -t bench '#{pane_width}x#{pane_height}')
    [[ $shape == 80x25 ]] || die "the tmux pane is $shape, not 80x25"
}

pane_stop() {
    [[ -n $pane_fd ]] || return 0
    exec {pane_fd}>&-
    pane_fd=
    tmx kill-server 2>/dev/null || true
    rm -f "$out/pane.fifo"
}

# pane_run STAMP DIR CMD: timed_run in the pane; waits for its stamp.
pane_run() {
    local stamp=$1
    rm -f "$stamp"
    printf '%s\t%s\t%s\n' "$stamp" "$2" "$3" >&"$pane_fd"
    wait_for "$stamp" "$((120 + size / 5000000))" || die "no end of the run at the terminal: $3"
}

# --- timing ------------------------------------------------------------------------

# run_job ID ROUND CSV: one run of the job, its times as a CSV line
# "id,round,wall,user,system,peak-KiB", then its check.
run_job() {
    local id=$1 round=$2 csv=$3 dir=${JOB_DIR[$1]}
    local stamp=$out/stamps/$id.$round start end status user sys rss
    clear_outputs "$dir"
    [[ ${JOB_FILES[$id]} == overwrite ]] && lay_old_files "$dir" "${JOB_REF[$id]}"
    sync
    if [[ ${JOB_WHERE[$id]} == pane ]]; then
        pane_run "$stamp" "$dir" "${JOB_CMD[$id]}"
    else
        timed_run "$stamp" "$dir" "${JOB_CMD[$id]}"
    fi
    read -r start end status <"$stamp"
    ((status == 0)) || die "${JOB_LABEL[$id]} failed with status $status: ${JOB_CMD[$id]}"
    read -r user sys rss < <(tail -n 1 "$stamp.time")
    printf '%s,%s,%s,%s,%s,%s\n' "$id" "$round" \
        "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')" "$user" "$sys" "$rss" >>"$csv"
    check_job "$id"
    # Its bytes are checked: the page cache is the next jobs'.
    clear_outputs "$dir"
    rm -f "$stamp" "$stamp.time"
}

# time_jobs CSV ID...: one warm-up round (round 0, not counted), then RUNS
# rounds, each running every job once: in the given order in the odd rounds,
# in the reverse order in the even ones, so that of two jobs side by side
# neither always runs first. The load average is sampled before each round
# and after the last.
time_jobs() {
    local csv=$1 round i
    shift
    local ids=("$@")
    mkdir -p "$out/stamps"
    rm -f "$csv"
    for ((round = 0; round <= runs; round++)); do
        sample_load
        if ((round == 0)); then note "  warm-up round"; else note "  round $round of $runs"; fi
        if ((round % 2 == 1)); then
            for ((i = 0; i < ${#ids[@]}; i++)); do run_job "${ids[i]}" "$round" "$csv"; done
        else
            for ((i = ${#ids[@]} - 1; i >= 0; i--)); do run_job "${ids[i]}" "$round" "$csv"; done
        fi
    done
    sample_load
}

# job_stats CSV ID: "median lowest highest user system peak-KiB" of the
# counted rounds (medians of the times, the highest peak).
job_stats() {
    awk -F, -v id="$2" '
        function median(a, n,   i, j, t) {
            for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        $1 == id && $2 > 0 { n++; w[n] = $3; u[n] = $4; s[n] = $5; if ($6 > rss) rss = $6 }
        END {
            if (!n) exit 1
            m = median(w, n)
            print m, w[1], w[n], median(u, n), median(s, n), rss
        }' "$1" || die "no times of $2 in $1"
}

# ratio_stats CSV A B: "MEDIAN LOWEST HIGHEST" of the per-round ratios of
# A's time over B's (the counted rounds that timed both).
ratio_stats() {
    awk -F, -v a="$2" -v b="$3" '
        function median(x, n,   i, j, t) {
            for (i = 2; i <= n; i++) for (j = i; j > 1 && x[j - 1] > x[j]; j--) { t = x[j]; x[j] = x[j - 1]; x[j - 1] = t }
            return n % 2 ? x[(n + 1) / 2] : (x[n / 2] + x[n / 2 + 1]) / 2
        }
        $2 > 0 && $1 == a { ta[$2] = $3 }
        $2 > 0 && $1 == b { tb[$2] = $3 }
        END {
            for (r in ta) if (r in tb && tb[r] > 0) x[++n] = ta[r] / tb[r]
            if (!n) exit 1
            m = median(x, n)
            printf "%.6f %.6f %.6f\n", m, x[1], x[n]
        }' "$1" || die "no rounds with times of both $2 and $3 in $1"
}

# ratio_cell CSV A B: "R (LO–HI)", the median of the per-round ratios of A's
# time over B's, and the lowest and highest of them. B "-" gives a dash.
ratio_cell() {
    [[ $3 == - ]] && { printf '—'; return; }
    local med lo hi
    read -r med lo hi < <(ratio_stats "$@")
    printf '%.2f (%.2f–%.2f)' "$med" "$lo" "$hi"
}

# row CSV BYTES LABEL ID [OTHER...]: a table row of the job's times, its
# peak memory and MB/s (BYTES over the median), then a ratio cell against
# each OTHER job.
row() {
    local csv=$1 bytes=$2 label=$3 id=$4 other med lo hi user sys rss
    shift 4
    read -r med lo hi user sys rss < <(job_stats "$csv" "$id")
    printf '| %s | %.3f s | %.3f–%.3f | %.2f | %.2f | %s | %s |' "$label" "$med" "$lo" "$hi" \
        "$user" "$sys" "$(mib "$rss")" "$(mb_per_s "$bytes" "$med")"
    local cell
    for other in "$@"; do
        cell=$(ratio_cell "$csv" "$id" "$other")
        printf ' %s |' "$cell"
    done
    echo
}

# table_head RATIO_TITLE...: the head of a table of rows.
table_head() {
    local title rule="|---|---:|---:|---:|---:|---:|---:|"
    printf '| job | median | lowest–highest | user s | system s | peak RSS | MB/s |'
    for title in "$@"; do
        printf ' %s |' "$title"
        rule+="---:|"
    done
    printf '\n%s\n' "$rule"
}

# --- tables, reference runs and floors ---------------------------------------------

# make_table NAME FAIL_PERCENT [GENERATOR FLAGS]: the generated table, unless
# it is there: tables are reused between runs; a changed generator makes new
# ones. Its stamp file says lines=N records=N failing=N.
make_table() {
    local name=$1 fail_percent=$2
    shift 2
    local table=$out/tables/$name-$size.inp stamp=$out/tables/$name-$size.txt
    if [[ ! -s $table || ! -s $stamp || $gen -nt $table ]]; then
        note "generating $name ($(human "$size"))"
        "$gen" "$table" "$size" "$fail_percent" "$@" >"$stamp.new"
        mv "$stamp.new" "$stamp"
    fi
}
table_path() { echo "$out/tables/$1-$size.inp"; }
table_count() { sed -n "s/.*$2=\([0-9]*\).*/\1/p" "$out/tables/$1-$size.txt"; }

# reference_run NAME DIR RULE: the untimed run of `talquin RULE` whose bytes
# every other run must match; the generated table's counts must be in its
# console.
reference_run() {
    local name=$1 dir=$2 rule=$3 records failing f
    note "$name: reference run of talquin $rule"
    (cd "$dir" && "$binary" "$rule" >stdout.txt </dev/null) || die "talquin $rule failed on $name"
    for f in "${result_files[@]}" stdout.txt; do
        [[ -f $dir/$f ]] || die "$name: talquin wrote no $f"
    done
    records=$(table_count "$name" records)
    failing=$(table_count "$name" failing)
    [[ $rule == city==bonn ]] || failing=0
    grep -aq "^Read: $records lines" "$dir/stdout.txt" || die "$name: talquin did not read $records records"
    grep -aq "^Not found: $failing lines" "$dir/stdout.txt" || die "$name: talquin did not find $failing failing records"
}

# floor_pair PREFIX DIR REF [CONSOLE] [CPUS]: the jobs PREFIX-write (the
# write floor, outfloor) and PREFIX-par (the parallel write floor, pfloor),
# each with the byte counts of the reference run in REF, its console in
# CONSOLE (default REF/stdout.txt), in folders under DIR; with CPUS, on
# those processors (taskset -c), as the job they are compared with.
floor_pair() {
    local prefix=$1 dir=$2 ref=$3 console=${4:-$3/stdout.txt} cpus=${5:-}
    local counts pin=
    counts="$(bytes_of "$ref/TALQUIN.OUT") TALQUIN.OUT $(bytes_of "$ref/TALQUIN.OUX") TALQUIN.OUX"
    counts+=" $(bytes_of "$ref/TALQUIN.LOG") TALQUIN.LOG $(bytes_of "$ref/TALQUIN.TIT") TALQUIN.TIT"
    counts+=" $(bytes_of "$console") con.txt"
    [[ -z $cpus ]] || pin="taskset -c $cpus "
    job "$prefix-write" label="write floor" dir="$dir/$prefix-write" cmd="$pin$(q "$outfloor") $counts"
    job "$prefix-par" label="parallel write floor" dir="$dir/$prefix-par" cmd="$pin$(q "$pfloor") $counts"
}

# floor_jobs PREFIX DIR TABLE REF [CONSOLE]: the floor pair of floor_pair on
# every core, and PREFIX-read (the table read twice).
floor_jobs() {
    local prefix=$1 dir=$2 table=$3 ref=$4 console=${5:-$4/stdout.txt}
    floor_pair "$prefix" "$dir" "$ref" "$console"
    link_table "$table" "$dir/$prefix-read"
    job "$prefix-read" label="read the table twice" dir="$dir/$prefix-read" \
        cmd="cat TALQUIN.INP TALQUIN.INP >/dev/null"
}

# written REF [CONSOLE]: the bytes of the reference run's files and console.
written() {
    local ref=$1 console=${2:-$1/stdout.txt} sum=0 f
    for f in "${result_files[@]}"; do sum=$((sum + $(bytes_of "$ref/$f"))); done
    echo $((sum + $(bytes_of "$console")))
}

# On a virtual machine the host may back the guest's memory only once it is
# first touched: then a run that writes into untouched memory pays for that
# too (seen here: a pure write of 2.35 GB took 3.3 s soon after the machine
# had started, 0.6 s once its memory had been touched).
# Touching the free memory once before a part's rounds spares its runs that
# (touching it before every round as well gained under a tenth on later
# runs, for 10 s a round).
prefault() {
    [[ ${PREFAULT:-1} == 1 ]] || return 0
    local free_kib bytes
    free_kib=$(awk '/^MemFree:/ { print $2 }' /proc/meminfo)
    bytes=$(((free_kib - 2 * 1024 * 1024) * 1024))
    ((bytes > 1024 * 1024 * 1024)) || return 0
    note "touching $(human "$bytes") of free memory"
    dd if=/dev/zero of=/dev/null bs="$bytes" count=1 iflag=fullblock status=none ||
        note "could not touch the free memory (dd failed); timing on"
}

# warm TABLE...: the tables in the page cache, nothing left to write back,
# the free memory touched.
warm() {
    cat "$@" >/dev/null
    sync
    prefault
}

report=
add_report() { cat >>"$report"; }

section_start() {
    part_load_start=$(load_now)
    part_load_samples=()
    note "$1: load average $part_load_start"
    rm -rf "$out/run/$1"
    mkdir -p "$out/run/$1"
}
section_end() { [[ ${KEEP:-0} == 1 ]] || rm -rf "$out/run/$1"; }

# --- parts: the generated tables ---------------------------------------------------

part_table() {
    local name=$1 fail_percent=$2
    shift 2
    local run=$out/run/$name table csv=$out/results/$name.csv
    section_start "$name"
    make_table "$name" "$fail_percent" "$@"
    table=$(table_path "$name")
    part_load_start=$(load_now)

    local ref=$run/ref
    link_table "$table" "$ref"
    reference_run "$name" "$ref" city==bonn

    # The talquin jobs: ID, label, command.
    local tq=(talquin "talquin" "$(q "$binary") city==bonn"
        talquin2 "talquin, 2 cores" "taskset -c $two_cores $(q "$binary") city==bonn")
    if [[ -n $baseline ]]; then
        tq+=(base "talquin before" "$(q "$baseline") city==bonn"
            base2 "talquin before, 2 cores" "taskset -c $two_cores $(q "$baseline") city==bonn")
    fi
    local order=() i id
    for ((i = 0; i < ${#tq[@]}; i += 3)); do
        id=${tq[i]}
        link_table "$table" "$run/$id"
        link_table "$table" "$run/$id-over"
        job "$id" label="${tq[i + 1]}" dir="$run/$id" cmd="${tq[i + 2]} >stdout.txt </dev/null" check=all ref="$ref"
        job "$id-over" label="${tq[i + 1]}, overwriting" dir="$run/$id-over" files=overwrite \
            cmd="${tq[i + 2]} >stdout.txt </dev/null" check=all ref="$ref"
        order+=("$id" "$id-over")
        ((i == 0)) && order+=(floor-write)
    done
    local awk_name
    for awk_name in mawk gawk; do
        link_table "$table" "$run/$awk_name"
        job "$awk_name" label="$awk_name" dir="$run/$awk_name" check=files ref="$ref" \
            cmd="$awk_name -v col=city -v val=bonn -f $(q "$awk_job") TALQUIN.INP TALQUIN.INP >stdout.txt </dev/null"
        order+=("$awk_name")
    done
    floor_jobs floor "$run" "$table" "$ref"
    local old_out="cat TALQUIN.INP >/dev/null && cat TALQUIN.INP >/dev/null" f
    for f in "${result_files[@]}" stdout.txt; do old_out+=" && cat $(q "$ref/$f") >$f"; done
    link_table "$table" "$run/old-floor"
    link_table "$table" "$run/old-output"
    job old-floor label="old FLOOR" dir="$run/old-floor" \
        cmd="cat TALQUIN.INP >/dev/null && cat TALQUIN.INP >/dev/null && cp --reflink=never TALQUIN.INP copy"
    job old-output label="old output floor" dir="$run/old-output" cmd="$old_out"
    order+=(floor-read old-floor old-output)

    warm "$table" "$ref"/*
    note "$name: timing $runs rounds of ${#order[@]} jobs"
    time_jobs "$csv" "${order[@]}"

    local bytes failing records
    bytes=$(bytes_of "$table")
    records=$(table_count "$name" records)
    failing=$(table_count "$name" failing)
    local title
    case $name in
        fail10) title="10 % failing" ;;
        fail50) title="50 % failing" ;;
        long) title="long lines (about 30,000 bytes), 10 % failing" ;;
        *) title=$name ;;
    esac
    local b=- b2=-
    [[ -n $baseline ]] && b=base b2=base2
    {
        echo "### $title"
        echo
        echo "Table: $(human "$bytes"), $(table_count "$name" lines) lines, $failing failing records" \
            "($(awk -v f="$failing" -v r="$records" 'BEGIN { printf "%.1f", r ? 100 * f / r : 0 }') %)." \
            "talquin wrote $(human "$(written "$ref")") (result files and console); the write floor writes as much." \
            "$(part_load)"
        echo
        echo "Fresh result files:"
        echo
        table_head "× write floor" "× mawk" "× before (same cores)"
        row "$csv" "$bytes" "talquin" talquin floor-write mawk "$b"
        row "$csv" "$bytes" "talquin, 2 cores" talquin2 floor-write mawk "$b2"
        if [[ -n $baseline ]]; then
            row "$csv" "$bytes" "talquin before" base floor-write mawk base
            row "$csv" "$bytes" "talquin before, 2 cores" base2 floor-write mawk base2
        fi
        row "$csv" "$bytes" "mawk" mawk floor-write mawk -
        row "$csv" "$bytes" "GNU awk" gawk floor-write mawk -
        row "$csv" "$bytes" "**write floor** (outfloor.c)" floor-write floor-write mawk -
        row "$csv" "$bytes" "read the table twice (\`cat\`)" floor-read floor-write mawk -
        row "$csv" "$bytes" "old FLOOR (read twice, \`cp\` once)" old-floor floor-write mawk -
        row "$csv" "$bytes" "old output floor (read twice, \`cat\` of the bytes)" old-output floor-write mawk -
        echo
        echo "Overwriting old result files (the reference run's, copied in before each run):"
        echo
        table_head "overwrite × fresh" "× write floor"
        for ((i = 0; i < ${#tq[@]}; i += 3)); do
            row "$csv" "$bytes" "${tq[i + 1]}, overwriting" "${tq[i]}-over" "${tq[i]}" floor-write
        done
        echo
    } | add_report
    section_end "$name"
}

# --- part: the variants of the 10 % table ------------------------------------------

part_variants() {
    local run=$out/run/variants csv=$out/results/variants.csv
    section_start variants
    make_table fail10 10
    make_table eof1a 10 --end-1a
    make_table nul 10 --nul-middle
    make_table lonecr 10 --lone-cr
    local plain ref=$run/ref
    part_load_start=$(load_now)
    plain=$(table_path fail10)
    link_table "$plain" "$ref"
    reference_run fail10 "$ref" city==bonn

    local variants=(fail10 "plain (CR LF)" eof1a "one 1Ah byte at the end"
        nul "one NUL byte in the middle" lonecr "lone CR line ends") i order=()
    for ((i = 0; i < ${#variants[@]}; i += 2)); do
        link_table "$(table_path "${variants[i]}")" "$run/${variants[i]}"
        job "${variants[i]}" label="${variants[i + 1]}" dir="$run/${variants[i]}" \
            cmd="$(q "$binary") city==bonn >stdout.txt </dev/null" check=all ref="$ref"
        order+=("${variants[i]}")
    done
    floor_jobs floor "$run" "$plain" "$ref"
    order+=(floor-write floor-par floor-read)

    warm "$plain" "$(table_path eof1a)" "$(table_path nul)" "$(table_path lonecr)"
    note "variants: timing $runs rounds of ${#order[@]} jobs"
    time_jobs "$csv" "${order[@]}"

    local bytes
    bytes=$(bytes_of "$plain")
    {
        echo "### variants of the 10 % failing table"
        echo
        echo "The same records as the plain table; talquin city==bonn must write the same bytes for each" \
            "($(human "$(written "$ref")"), as much as the write floor writes). The lone CR table is" \
            "$(human "$(bytes_of "$(table_path lonecr)")"); MB/s is over the plain table's size." \
            "$(part_load)"
        echo
        table_head "× plain table" "× write floor" "× parallel floor"
        for ((i = 0; i < ${#variants[@]}; i += 2)); do
            row "$csv" "$bytes" "talquin, ${variants[i + 1]}" "${variants[i]}" fail10 floor-write floor-par
        done
        row "$csv" "$bytes" "**write floor** (outfloor.c)" floor-write fail10 floor-write floor-par
        row "$csv" "$bytes" "**parallel write floor** (pfloor.c)" floor-par fail10 floor-write floor-par
        row "$csv" "$bytes" "read the plain table twice (\`cat\`)" floor-read fail10 floor-write floor-par
        echo
    } | add_report
    section_end variants
}

# --- part: the sparse table ----------------------------------------------------------

part_sparse() {
    local run=$out/run/sparse csv=$out/results/sparse.csv
    section_start sparse
    make_table fail10 10
    local table=$out/tables/sparse-$size.inp plain
    plain=$(table_path fail10)
    note "making the sparse table ($(human "$size"), a hole after the header)"
    printf 'id;city\r\n' >"$table"
    truncate -s "$size" "$table"
    part_load_start=$(load_now)

    # The hole is one record without its NUL bytes: an empty city, which
    # fails.
    link_table "$table" "$run/ref-sparse"
    note "sparse: reference run of talquin"
    (cd "$run/ref-sparse" && "$binary" city==bonn >stdout.txt </dev/null) || die "talquin failed on the sparse table"
    cmp -s "$run/ref-sparse/TALQUIN.OUT" <(printf 'id;city\r\n') || die "sparse: TALQUIN.OUT is not the header alone"
    cmp -s "$run/ref-sparse/TALQUIN.OUX" <(printf '\r\n') || die "sparse: TALQUIN.OUX is not one empty record"
    grep -aq '^Read: 1 lines' "$run/ref-sparse/stdout.txt" || die "sparse: not one record read"
    link_table "$plain" "$run/ref-plain"
    reference_run fail10 "$run/ref-plain" city==bonn

    link_table "$table" "$run/sparse"
    link_table "$plain" "$run/plain"
    job sparse label="talquin, sparse table" dir="$run/sparse" check=all ref="$run/ref-sparse" \
        cmd="$(q "$binary") city==bonn >stdout.txt </dev/null"
    job plain label="talquin, plain table" dir="$run/plain" check=all ref="$run/ref-plain" \
        cmd="$(q "$binary") city==bonn >stdout.txt </dev/null"
    floor_jobs sfloor "$run" "$table" "$run/ref-sparse"
    floor_jobs plainfloor "$run" "$plain" "$run/ref-plain"

    # The hole's pages are made in the page cache at the first reading.
    warm "$table" "$plain"
    note "sparse: timing $runs rounds"
    time_jobs "$csv" sparse sfloor-write sfloor-par sfloor-read plain plainfloor-write plainfloor-par

    local bytes
    bytes=$(bytes_of "$table")
    {
        echo "### sparse table: the header, then a hole (one line of NUL bytes)"
        echo
        echo "Table: $(human "$bytes"), of which $(du -k "$table" | cut -f1) KiB on the disk;" \
            "beside it talquin on the plain 10 % failing table of the same size." \
            "On the sparse table talquin writes $(written "$run/ref-sparse") bytes, so its write floor is" \
            "about a process start. $(part_load)"
        echo
        table_head "× plain table" "× reading it twice" "× its write floor" "× its parallel floor"
        row "$csv" "$bytes" "talquin, sparse table" sparse plain sfloor-read sfloor-write sfloor-par
        row "$csv" "$bytes" "talquin, plain table" plain plain - plainfloor-write plainfloor-par
        row "$csv" "$bytes" "read the sparse table twice (\`cat\`)" sfloor-read plain sfloor-read sfloor-write sfloor-par
        row "$csv" "$bytes" "**write floor**, sparse table's bytes" sfloor-write plain - sfloor-write sfloor-par
        row "$csv" "$bytes" "**parallel write floor**, sparse table's bytes" sfloor-par plain - sfloor-write sfloor-par
        row "$csv" "$bytes" "**write floor**, plain table's bytes" plainfloor-write plain - plainfloor-write plainfloor-par
        row "$csv" "$bytes" "**parallel write floor**, plain table's bytes" plainfloor-par plain - plainfloor-write plainfloor-par
        echo
    } | add_report
    section_end sparse
    rm -f "$table"
}

# --- part: at a terminal ---------------------------------------------------------------

# capture_console DIR CAPTURE: one untimed run of talquin city==bonn in the
# pane, its output to the pane caught with pipe-pane into CAPTURE.
capture_console() {
    local dir=$1 capture=$2 last=-1 now deadline
    rm -f "$capture"
    tmx pipe-pane -O -t bench "cat >$(q "$capture")"
    pane_run "$out/stamps/capture" "$dir" "$(q "$binary") city==bonn"
    # tmux hands the bytes on as it reads them: wait until the file stops
    # growing.
    deadline=$((SECONDS + 60))
    while :; do
        sleep 0.5
        now=$(bytes_of "$capture" 2>/dev/null || echo 0)
        ((now > 0 && now == last)) && break
        ((SECONDS < deadline)) || die "the caught console did not settle"
        last=$now
    done
    tmx pipe-pane -t bench
    rm -f "$out/stamps/capture" "$out/stamps/capture.time"
}

part_terminal() {
    local run=$out/run/terminal csv_id=$out/results/terminal-id.csv csv_bonn=$out/results/terminal-bonn.csv
    section_start terminal
    make_table fail10 10
    local table failing
    table=$(table_path fail10)
    failing=$(table_count fail10 failing)
    part_load_start=$(load_now)

    link_table "$table" "$run/ref-id"
    reference_run fail10 "$run/ref-id" id
    link_table "$table" "$run/ref-bonn"
    reference_run fail10 "$run/ref-bonn" city==bonn

    pane_start
    local term
    term=$(tmx show-options -gv default-terminal)

    # The console bytes as the terminal gets them.
    local capture=$run/console.bin
    link_table "$table" "$run/capture"
    note "terminal: catching the console of talquin city==bonn"
    mkdir -p "$out/stamps"
    capture_console "$run/capture" "$capture"
    same_files "talquin city==bonn at the terminal" "$run/capture" "$run/ref-bonn"
    local reports
    reports=$(grep -ao "doesn't contains the correct value" "$capture" | wc -l)
    ((reports == failing)) || die "terminal: the caught console holds $reports failure reports, not $failing"
    grep -aq "Not found: $failing lines" "$capture" || die "terminal: the caught console lacks its totals"

    link_table "$table" "$run/term-id"
    link_table "$table" "$run/file-id"
    link_table "$table" "$run/term-bonn"
    mkdir -p "$run/cat"
    job term-id label="talquin id at the terminal" where=pane dir="$run/term-id" \
        check=files ref="$run/ref-id" cmd="$(q "$binary") id"
    job file-id label="talquin id, output to a file" where=pane dir="$run/file-id" \
        check=all ref="$run/ref-id" cmd="$(q "$binary") id >stdout.txt"
    floor_pair id-floor "$run" "$run/ref-id"
    job term-bonn label="talquin city==bonn at the terminal" where=pane dir="$run/term-bonn" \
        check=files ref="$run/ref-bonn" cmd="$(q "$binary") city==bonn"
    job cat label="cat of its console bytes" where=pane dir="$run/cat" cmd="cat $(q "$capture")"
    floor_pair bonn-floor "$run" "$run/ref-bonn" "$capture"

    warm "$table" "$capture"
    note "terminal: (a) a rule that nothing fails, $runs rounds"
    time_jobs "$csv_id" term-id file-id id-floor-write id-floor-par
    note "terminal: (b) city==bonn against cat, $runs rounds"
    time_jobs "$csv_bonn" term-bonn cat bonn-floor-write bonn-floor-par
    pane_stop

    local bytes
    bytes=$(bytes_of "$table")
    {
        echo "### at a terminal: tmux 80x25 (TERM=$term), the 10 % failing table"
        echo
        echo "talquin runs in the pane with the pane as its standard input, output and error; the loop in" \
            "the pane takes the times. $(part_load)"
        echo
        echo "(a) \`talquin id\`: no record fails; beside it the same run in the pane with its standard output" \
            "in a file. It writes $(human "$(written "$run/ref-id")") (the write floor's bytes)."
        echo
        table_head "× output to a file" "× write floor" "× parallel floor"
        row "$csv_id" "$bytes" "talquin id at the terminal" term-id file-id id-floor-write id-floor-par
        row "$csv_id" "$bytes" "talquin id, output to a file" file-id file-id id-floor-write id-floor-par
        row "$csv_id" "$bytes" "**write floor** (outfloor.c)" id-floor-write file-id id-floor-write id-floor-par
        row "$csv_id" "$bytes" "**parallel write floor** (pfloor.c)" id-floor-par file-id id-floor-write id-floor-par
        echo
        echo "(b) \`talquin city==bonn\`: beside it \`cat\` putting the same $(bytes_of "$capture") console bytes" \
            "into the pane (talquin's output to the pane in one run, caught with tmux pipe-pane; it holds" \
            "$failing failure reports). The write floor writes the result files and that many console bytes."
        echo
        table_head "× cat" "× write floor" "× parallel floor"
        row "$csv_bonn" "$bytes" "talquin city==bonn at the terminal" term-bonn cat bonn-floor-write bonn-floor-par
        row "$csv_bonn" "$bytes" "cat of its console bytes" cat cat bonn-floor-write bonn-floor-par
        row "$csv_bonn" "$bytes" "**write floor** (outfloor.c)" bonn-floor-write cat bonn-floor-write bonn-floor-par
        row "$csv_bonn" "$bytes" "**parallel write floor** (pfloor.c)" bonn-floor-par cat bonn-floor-write bonn-floor-par
        echo
    } | add_report
    section_end terminal
}

# --- the run ----------------------------------------------------------------------------

header() {
    local cpu memory fs
    cpu=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
    memory=$(awk '/^MemTotal:/ { printf "%.0f GiB", $2 / 1024 / 1024 }' /proc/meminfo 2>/dev/null || true)
    fs=$(df --output=fstype "$out" 2>/dev/null | tail -n 1 || true)
    echo "# Benchmark results"
    echo
    echo "\`bench/run.sh\` on $(date '+%Y-%m-%d %H:%M %Z'): $(nproc) cores${cpu:+ ($cpu)}," \
        "${memory:+$memory of memory, }Linux $(uname -r)${fs:+, the work folder on $fs}," \
        "tables of $(human "$size"), median of $runs rounds after one warm-up round;" \
        "load average $load_start at the start, $load_end at the end."
    echo "Versions: $(mawk -W version 2>&1 | head -n 1 | awk '{ print $1, $2, $3 }')," \
        "$(gawk --version | head -n 1 | cut -d, -f1)${term_version:+, $term_version}."
    echo
    echo "talquin from $(revision_of "$binary")."
    echo
    echo "The job is \`talquin city==bonn\` (standard output in a file unless at the terminal), on every core" \
        "and on two (\`taskset -c $two_cores\`)${baseline:+, and the same for talquin before (built from ${baseline_rev:-a given binary})}." \
        "A round runs every job of a table once, in turn, the order reversed every other round; the median" \
        "is over the rounds, and \"lowest–highest\" gives the spread of the job's own times." \
        "A ratio cell is the median of the per-round ratios (the job's time over the other's in the same" \
        "round), then in brackets the lowest and highest of them. user and system are the median CPU seconds, peak RSS the highest" \
        "of all rounds (\`/usr/bin/time\`). MB/s is the table's size over the median."
    [[ ${PREFAULT:-1} != 1 ]] ||
        echo "Before each part's rounds the free memory was touched once (\`dd\`, PREFAULT=1), so that no run pays for" \
            "the first touch of memory that a virtual machine's host has not backed yet."
    echo
    echo "The **write floor** is \`../shared/bench/outfloor.c\` run with the byte counts of the table's reference" \
        "run of talquin (TALQUIN.OUT, TALQUIN.OUX, TALQUIN.LOG, TALQUIN.TIT, the console), fresh files, in" \
        "the same rounds; every \"× write floor\" is against it. Reading the table twice" \
        "(\`cat TALQUIN.INP TALQUIN.INP >/dev/null\`) is a row of its own, never part of the write floor." \
        "The old FLOOR (read twice, copy once) and the old output floor (read twice, then \`cat\` of" \
        "talquin's bytes into fresh files) are the floors of earlier results, kept as extra rows."
    echo
    echo "Checked: every run of talquin left the reference run's files and console byte for byte" \
        "(TALQUIN.LOG less its time stamp; at the terminal the files); the variants the plain table's;" \
        "mawk's and GNU awk's (\`talquin_job.awk\`) TALQUIN.TIT, .OUT, .OUX and .LOG are talquin's."
    echo
}

main() {
    ensure_tools
    mkdir -p "$out/tables" "$out/run" "$out/results"
    build_helpers
    build_baseline
    report=$(mktemp)
    trap 'pane_stop; rm -f "$report"' EXIT

    # Other work on the machine skews the times; the report shows the load.
    load_start=$(load_now)
    term_version=
    local name
    for name in $tables; do
        case $name in
            fail10) part_table fail10 10 ;;
            fail50) part_table fail50 50 ;;
            long) part_table long 10 --long ;;
            variants) part_variants ;;
            sparse) part_sparse ;;
            terminal)
                term_version=$(tmux -V)
                part_terminal
                ;;
            *) die "unknown part: $name (known: fail10 fail50 long variants sparse terminal)" ;;
        esac
    done
    load_end=$(load_now)

    echo >&2
    header
    cat "$report"
    if [[ -n $results ]]; then
        { header; cat "$report"; } >"$results"
        note "results written to $results"
    fi
}

main
