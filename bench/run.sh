#!/usr/bin/env bash
# Benchmark of talquin against the write floor and the parallel write floor
# (../shared/bench/outfloor.c and pfloor.c beside the repository), against
# the same job in mawk and GNU awk, against itself on variants of the table,
# at a terminal, on a 1 KB table against cat, at growing table sizes, and
# against the tool before a change; on 2 cores, 5 and every core.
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
#   RUNS=7          timed rounds after one warm-up round; a round runs every
#                   job of a part once, in turn, and the next round the
#                   other way round (A B C C B A A B C ...)
#   TABLES="fail10 fail50 long variants sparse terminal small sizes"
#                   which parts to run (see below)
#   SMALL_LOOP=100  runs of a 1 KB table in one timed job (part small)
#   SIZES="256M 1G 4G"  the table sizes of part sizes
#   BENCH_OUT=DIR   work folder (default: out/ beside this script, git-ignored)
#   RESULTS=FILE    where the Markdown results go (default: RESULTS.md beside
#                   this script); RESULTS= (empty) writes none
#   KEEP=1          keep the job folders after each part (they are large)
#   BASELINE=REV    also time talquin as built from the git revision REV of
#                   this repository (of $REPO when given: the tool before a
#                   change), beside the current one; BASELINE_BINARY=PATH
#                   takes a built one
#   CORES="2 5 all" the core counts every part runs on: N runs its jobs on
#                   processors 0 to N-1 (taskset -c 0-1 for 2), all on every
#                   core (no taskset); a count above the machine's is left
#                   out with a note. The floors a job is compared with run on
#                   the same cores.
#   OUTFLOOR_C=FILE the write floor's source (default: shared/bench/outfloor.c
#                   in the folder that holds the repository)
#   PFLOOR_C=FILE   the parallel write floor's source (default: pfloor.c
#                   beside outfloor.c there)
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
# memory (the highest of all rounds); their sum over its wall time is the
# cores it kept busy. The machine's busy time during each run (/proc/stat)
# less the job's own is the cores other work kept busy, shown per part with
# its load average. Before every run, `sync` writes back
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
#   parallel floor  pfloor.c, built with cc -O2 -pthread, run the same way:
#                   one thread a file, all at once; every "x parallel floor"
#                   is against it. Both floors run on the same cores as the
#                   talquin job they are compared with (taskset).
#   read twice      cat TALQUIN.INP TALQUIN.INP >/dev/null, a row of its own,
#                   never added into the write floor
#   old FLOOR       the earlier floor: the table read twice, copied once
#   old output floor  the earlier floor: the table read twice, then the
#                   reference run's bytes written with cat into fresh files
#
# The parts (TABLES):
#   fail10, fail50  the generated table with 10 % or 50 % of its records
#                   failing city==bonn; long: lines of about 30,000 bytes,
#                   10 % failing. Jobs: talquin city==bonn on each core count
#                   of CORES, with BASELINE the tool before the same way,
#                   each with fresh result files and overwriting old ones,
#                   the two floors on the same cores; mawk and GNU awk
#                   running talquin_job.awk; reading twice and the old
#                   floors.
#   variants        talquin on the 10 % table and on three variants of it,
#                   each with the same records: one 1Ah byte at its end, one
#                   NUL byte in the middle, lone CR line ends (no LF); and
#                   on the plain table overwriting old result files; each x
#                   the plain table and the floors, on each core count.
#   sparse          the header line id;city and then a hole up to SIZE,
#                   which reads as one line of NUL bytes (made with
#                   truncate; it takes no disk), beside the plain 10 %
#                   table; each x its own floors, the sparse one also x
#                   reading it twice; on each core count.
#   terminal        a detached tmux of 80x25 whose pane runs this script's
#                   pane loop; talquin's standard output (and input and
#                   error) is the pane; on each core count. (a) talquin id,
#                   which no record fails, against the same run in the pane
#                   with its
#                   standard output a file; (b) talquin city==bonn against
#                   cat putting the same console bytes into the pane (caught
#                   with tmux pipe-pane in one untimed run of talquin at the
#                   pane). The loop in the pane takes the start and end
#                   times itself and writes them into a file the harness
#                   waits for.
#   small           a generated table of 1 KB (10 % failing): talquin
#                   city==bonn against cat of the table into a file and the
#                   floors, each job a loop of SMALL_LOOP runs, each run in a
#                   folder of its own with fresh files.
#   sizes           the 10 % table at each of SIZES (a 4G table is 4 GB on
#                   the disk, made by the generator; a size whose table and
#                   files do not fit is left out with a note): talquin and
#                   the floors, its time per byte from the smallest size to
#                   the largest (time linear in size) and its peak RSS.
#
# RESULTS.md opens with the targets: each one's measured value on each core
# count, met or missed.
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

# busy_ticks: sets ticks to the clock ticks every processor of the machine
# has spent on work so far (the first line of /proc/stat, all but idle and
# iowait); read with builtins only, so taking it costs no process.
ticks=0
busy_ticks() {
    local cpu user nice system irq softirq steal rest
    read -r cpu user nice system _ _ irq softirq steal rest </proc/stat
    ticks=$((user + nice + system + irq + softirq + steal))
}

# timed_run STAMP DIR CMD: runs the sh command line CMD in DIR under
# /usr/bin/time, then writes "START END STATUS TICKS" (bash's EPOCHREALTIME;
# the machine's busy clock ticks during the run, of every process) into
# STAMP and time's "user system peak-KiB" into STAMP.time. The harness and
# the pane loop both take their times here.
timed_run() {
    local stamp=$1 dir=$2 cmd=$3 start end status=0 before
    busy_ticks
    before=$ticks
    start=$EPOCHREALTIME
    (cd "$dir" && exec /usr/bin/time -f '%U %S %M' -o "$stamp.time" sh -c "$cmd") || status=$?
    end=$EPOCHREALTIME
    busy_ticks
    printf '%s %s %s %s\n' "$start" "$end" "$status" "$((ticks - before))" >"$stamp.new"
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
runs=${RUNS:-7}
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a number of at least 1: $runs"
clock_hz=$(getconf CLK_TCK)
core_counts=()
for count in ${CORES:-2 5 all}; do
    if [[ $count == all ]]; then
        core_counts+=(all)
    elif [[ $count =~ ^[1-9][0-9]*$ ]]; then
        if ((count > $(nproc))); then
            note "CORES: $count cores asked for, the machine has $(nproc); left out"
        else
            core_counts+=("$count")
        fi
    else
        die "CORES takes core counts and all: $count"
    fi
done
((${#core_counts[@]} > 0)) || die "CORES names no core count to run on"
baseline_rev=${BASELINE:-}
baseline=${BASELINE_BINARY:-}
tables=${TABLES:-fail10 fail50 long variants sparse terminal small sizes}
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

# --- core counts -------------------------------------------------------------------

# pin_of COUNT: the taskset prefix of a command on COUNT cores (processors 0
# to COUNT-1); none for all.
pin_of() { [[ $1 == all ]] || printf 'taskset -c 0-%s ' "$(($1 - 1))"; }
# cpus_of COUNT: the taskset -c list of COUNT cores, empty for all.
cpus_of() { [[ $1 == all ]] || printf '0-%s' "$(($1 - 1))"; }
# cores_of COUNT: how many processors COUNT means.
cores_of() { if [[ $1 == all ]]; then nproc; else echo "$1"; fi; }
# cores_label COUNT: "2 cores", "every core (15)".
cores_label() { if [[ $1 == all ]]; then echo "every core ($(nproc))"; else echo "$1 cores"; fi; }
# The core count the one-thread jobs (the awks, reading the table) are
# compared on: every core when CORES has it, else its last count.
wide_cores() {
    local c
    for c in "${core_counts[@]}"; do [[ $c == all ]] && { echo all; return; }; done
    echo "${core_counts[-1]}"
}

# --- numbers and Markdown --------------------------------------------------------

load_now() { cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo "?"; }

# The load average of a part: taken at its start (once its tables are
# made), between its rounds (time_jobs) and at its end (part_load, as its
# report is written).
part_load_start=
part_load_samples=()
sample_load() { part_load_samples+=("$(load_now)"); }
# part_load CSV...: that, and how many cores other work kept busy while the
# part's jobs ran (the machine's busy time less the job's own user and system
# time, over the job's wall time: the median and highest of all counted runs).
part_load() {
    local end range others
    end=$(load_now)
    range=$(printf '%s\n' "${part_load_samples[@]}" | awk '
        $1 ~ /^[0-9.]+$/ { n++; if (n == 1 || $1 < lo) lo = $1; if (n == 1 || $1 > hi) hi = $1 }
        END { if (n) printf "%s–%s (%d samples)", lo, hi, n }')
    others=$(cat "$@" | awk -F, '
        function median(a, n,   i, j, t) {
            for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        $2 > 0 && $3 > 0 && NF >= 7 { o = ($7 - $4 - $5) / $3; x[++n] = o < 0 ? 0 : o }
        END { if (n) { m = median(x, n); printf "%.2f (highest %.2f)", m, x[n] } }')
    printf 'Load average %s at the start of this part, %s at its end%s.' "$part_load_start" "$end" \
        "${range:+, $range between its rounds}"
    [[ -z $others ]] || printf ' Cores kept busy by other work while its jobs ran: %s.' "$others"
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
# runs it in the tmux pane of the terminal part. loop=N runs CMD once in
# each of the folders 1 to N of DIR, one after the other, as one timed job
# (for a run too short to time alone); each gets DIR's TALQUIN.INP, if it
# has one, and is cleared and checked as a job's folder.
declare -A JOB_LABEL JOB_DIR JOB_CMD JOB_FILES JOB_CHECK JOB_REF JOB_WHERE JOB_LOOP
job() {
    local id=$1 setting i list=
    shift
    JOB_FILES[$id]=fresh JOB_CHECK[$id]=none JOB_REF[$id]='' JOB_WHERE[$id]=here JOB_LOOP[$id]=0
    for setting in "$@"; do
        case ${setting%%=*} in
            label) JOB_LABEL[$id]=${setting#*=} ;;
            dir) JOB_DIR[$id]=${setting#*=} ;;
            cmd) JOB_CMD[$id]=${setting#*=} ;;
            files) JOB_FILES[$id]=${setting#*=} ;;
            check) JOB_CHECK[$id]=${setting#*=} ;;
            ref) JOB_REF[$id]=${setting#*=} ;;
            where) JOB_WHERE[$id]=${setting#*=} ;;
            loop) JOB_LOOP[$id]=${setting#*=} ;;
            *) die "job $id: unknown setting $setting" ;;
        esac
    done
    mkdir -p "${JOB_DIR[$id]}"
    ((JOB_LOOP[$id] > 0)) || return 0
    for ((i = 1; i <= JOB_LOOP[$id]; i++)); do
        mkdir -p "${JOB_DIR[$id]}/$i"
        [[ ! -e ${JOB_DIR[$id]}/TALQUIN.INP ]] || link_table "${JOB_DIR[$id]}/TALQUIN.INP" "${JOB_DIR[$id]}/$i"
        list+=" $i"
    done
    JOB_CMD[$id]="for d in$list; do cd \$d && { ${JOB_CMD[$id]}; } && cd .. || exit 1; done"
}

# job_dirs ID: sets dirs to the folders the job writes in: its own, or
# with loop=N its folders 1 to N.
dirs=()
job_dirs() {
    local id=$1 i
    dirs=()
    if ((JOB_LOOP[$id] == 0)); then
        dirs=("${JOB_DIR[$id]}")
    else
        for ((i = 1; i <= JOB_LOOP[$id]; i++)); do dirs+=("${JOB_DIR[$id]}/$i"); done
    fi
}

result_files=(TALQUIN.TIT TALQUIN.OUT TALQUIN.OUX TALQUIN.LOG)
# Everything a job writes: the result files, talquin's console, the write
# floor's con.txt, the old floor's copy.
job_outputs=("${result_files[@]}" stdout.txt con.txt copy)

# clear_outputs DIR...: every job output gone from the folders, with one rm.
clear_outputs() {
    local d f paths=()
    for d in "$@"; do
        for f in "${job_outputs[@]}"; do paths+=("${d:?}/$f"); done
    done
    rm -f "${paths[@]}"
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

# same_many WHAT REF DIR... [-- FILE...]: like same_files for many folders
# at once, with a handful of processes: the files' hashes must all be the
# reference's, and every TALQUIN.LOG but its time stamp (the last line) the
# reference's.
same_many() {
    local what=$1 ref=$2 f d
    shift 2
    local folders=() files=(TALQUIN.TIT TALQUIN.OUT TALQUIN.OUX)
    while (($# > 0)) && [[ $1 != -- ]]; do folders+=("$1") && shift; done
    (($# == 0)) || { shift && files+=("$@"); }
    for f in "${files[@]}"; do
        local paths=("$ref/$f")
        for d in "${folders[@]}"; do paths+=("$d/$f"); done
        [[ $(md5sum "${paths[@]}" | cut -d' ' -f1 | sort -u | wc -l) == 1 ]] ||
            die "$what: $f differs from the reference run's in some folder"
    done
    local logs=("$ref/TALQUIN.LOG")
    for d in "${folders[@]}"; do logs+=("$d/TALQUIN.LOG"); done
    awk -v files="${#logs[@]}" '
        FNR == 1 { fi++ }
        fi == 1 { ref[FNR] = $0; nref = FNR; next }
        FNR > nref { bad = 1; next }
        FNR < nref { if ($0 != ref[FNR]) bad = 1; lines[fi] = FNR }
        END { for (i = 2; i <= fi; i++) if (lines[i] != nref - 1) bad = 1; exit bad || fi != files }
    ' "${logs[@]}" || die "$what: TALQUIN.LOG differs from the reference run's in some folder"
}

check_job() {
    local id=$1
    if ((JOB_LOOP[$id] > 0)); then
        job_dirs "$id"
        case ${JOB_CHECK[$id]} in
            all) same_many "${JOB_LABEL[$id]}" "${JOB_REF[$id]}" "${dirs[@]}" -- stdout.txt ;;
            files) same_many "${JOB_LABEL[$id]}" "${JOB_REF[$id]}" "${dirs[@]}" ;;
            none) ;;
            *) die "job $id: unknown check ${JOB_CHECK[$id]}" ;;
        esac
        return
    fi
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
# "id,round,wall,user,system,peak-KiB,machine-busy-s", then its check.
run_job() {
    local id=$1 round=$2 csv=$3 dir=${JOB_DIR[$1]}
    local stamp=$out/stamps/$id.$round start end status busy user sys rss
    job_dirs "$id"
    clear_outputs "${dirs[@]}"
    [[ ${JOB_FILES[$id]} == overwrite ]] && lay_old_files "$dir" "${JOB_REF[$id]}"
    sync
    if [[ ${JOB_WHERE[$id]} == pane ]]; then
        pane_run "$stamp" "$dir" "${JOB_CMD[$id]}"
    else
        timed_run "$stamp" "$dir" "${JOB_CMD[$id]}"
    fi
    read -r start end status busy <"$stamp"
    ((status == 0)) || die "${JOB_LABEL[$id]} failed with status $status: ${JOB_CMD[$id]}"
    read -r user sys rss < <(tail -n 1 "$stamp.time")
    printf '%s,%s,%s,%s,%s,%s,%s\n' "$id" "$round" \
        "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')" "$user" "$sys" "$rss" \
        "$(awk -v t="$busy" -v hz="$clock_hz" 'BEGIN { printf "%.2f", t / hz }')" >>"$csv"
    check_job "$id"
    # Its bytes are checked: the page cache is the next jobs'.
    job_dirs "$id"
    clear_outputs "${dirs[@]}"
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

# job_stats CSV ID: "median lowest highest user system peak-KiB busy" of the
# counted rounds (medians of the times, the highest peak, the median of the
# cores the job kept busy: its user and system time over its wall time).
job_stats() {
    awk -F, -v id="$2" '
        function median(a, n,   i, j, t) {
            for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        $1 == id && $2 > 0 { n++; w[n] = $3; u[n] = $4; s[n] = $5; b[n] = $3 > 0 ? ($4 + $5) / $3 : 0; if ($6 > rss) rss = $6 }
        END {
            if (!n) exit 1
            m = median(w, n)
            print m, w[1], w[n], median(u, n), median(s, n), rss, median(b, n)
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
    local csv=$1 bytes=$2 label=$3 id=$4 other med lo hi user sys rss busy
    shift 4
    read -r med lo hi user sys rss busy < <(job_stats "$csv" "$id")
    printf '| %s | %.3f s | %.3f–%.3f | %.2f | %.2f | %.2f | %s | %s |' "$label" "$med" "$lo" "$hi" \
        "$user" "$sys" "$busy" "$(mib "$rss")" "$(mb_per_s "$bytes" "$med")"
    local cell
    for other in "$@"; do
        cell=$(ratio_cell "$csv" "$id" "$other")
        printf ' %s |' "$cell"
    done
    echo
}

# table_head RATIO_TITLE...: the head of a table of rows.
table_head() {
    local title rule="|---|---:|---:|---:|---:|---:|---:|---:|"
    printf '| job | median | lowest–highest | user s | system s | cores busy | peak RSS | MB/s |'
    for title in "$@"; do
        printf ' %s |' "$title"
        rule+="---:|"
    done
    printf '\n%s\n' "$rule"
}

# --- targets -----------------------------------------------------------------------

# The targets of the summary, in its order: KEY and what it measures. Their
# limits hang on the core count: target_limit.
target_keys=(fail10-par fail50-par small eof1a nul lonecr overwrite term-id term-bonn rss linear)
declare -A TARGET_TITLE=(
    [fail10-par]="10 % failing × parallel write floor"
    [fail50-par]="50 % failing × parallel write floor"
    [small]="1 KB table × \`cat\` of it"
    [eof1a]="one 1Ah byte at the end × plain table"
    [nul]="one NUL byte in the middle × plain table"
    [lonecr]="lone CR line ends × plain table"
    [overwrite]="overwriting old result files × fresh ones"
    [term-id]="\`talquin id\` at the terminal × output to a file"
    [term-bonn]="\`talquin city==bonn\` at the terminal × \`cat\` of its console bytes"
    [rss]="peak RSS (\`/usr/bin/time\`), every table size"
    [linear]="time per byte, largest table × smallest"
)
declare -A TARGET_LIMIT_TEXT=(
    [fail10-par]="≤ 1.3 on 5 or more cores (aim 1.1); ≤ 1.6 on 2"
    [fail50-par]="≤ 2.0 on 5 or more cores"
    [small]="≤ 1.5" [eof1a]="≤ 1.15" [nul]="≤ 1.15" [lonecr]="≤ 1.15" [overwrite]="≤ 1.3"
    [term-id]="≤ 1.2" [term-bonn]="≤ 1.5" [rss]="≤ 64 MiB" [linear]="≤ 1.2 (time linear in size)"
)
declare -A TARGET_CELL

# target_limit KEY COUNT: the target's limit on COUNT cores; nothing where
# it sets none.
target_limit() {
    local n
    n=$(cores_of "$2")
    case $1 in
        fail10-par) if ((n >= 5)); then echo 1.3; elif ((n == 2)); then echo 1.6; fi ;;
        fail50-par) if ((n >= 5)); then echo 2.0; fi ;;
        small | term-bonn) echo 1.5 ;;
        eof1a | nul | lonecr) echo 1.15 ;;
        overwrite) echo 1.3 ;;
        term-id | linear) echo 1.2 ;;
        rss) echo 64 ;;
        *) die "unknown target $1" ;;
    esac
}

# target_value KEY COUNT VALUE TEXT: the measured VALUE on COUNT cores
# (shown as TEXT) against the target's limit there.
target_value() {
    local limit verdict
    limit=$(target_limit "$1" "$2")
    [[ -n $limit ]] || return 0
    if awk -v v="$3" -v l="$limit" 'BEGIN { exit !(v <= l) }'; then verdict=met; else verdict="**missed**"; fi
    TARGET_CELL[$1,$2]="$4 $verdict"
}

# target_ratio KEY COUNT CSV A B: the median of the per-round ratios of A's
# time over B's as the target's value.
target_ratio() {
    local med lo hi
    [[ -n $(target_limit "$1" "$2") ]] || return 0
    read -r med lo hi < <(ratio_stats "$3" "$4" "$5")
    target_value "$1" "$2" "$med" "$(printf '%.2f (%.2f–%.2f)' "$med" "$lo" "$hi")"
}

# The summary: a row a target, a column a core count; "—" where the target
# sets no limit on those cores or its part did not run.
targets_summary() {
    local key c
    echo "## Targets"
    echo
    echo "Each cell is the median of the per-round ratios (lowest–highest in brackets) on those cores," \
        "measured in the part below that names it; met where it is within the limit. — where the target" \
        "sets no limit on those cores or its part did not run."
    echo
    printf '| target | limit |'
    for c in "${core_counts[@]}"; do printf ' %s |' "$(cores_label "$c")"; done
    printf '\n|---|---|'
    for c in "${core_counts[@]}"; do printf -- '---:|'; done
    echo
    for key in "${target_keys[@]}"; do
        printf '| %s | %s |' "${TARGET_TITLE[$key]}" "${TARGET_LIMIT_TEXT[$key]}"
        for c in "${core_counts[@]}"; do printf ' %s |' "${TARGET_CELL[$key,$c]:-—}"; done
        echo
    done
    echo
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

# shown_count N: N as talquin's console shows a count: as it is below ten
# million, else in seven digits with an exponent (31334141: 3.133414E+07).
shown_count() {
    awk -v n="$1" 'BEGIN { if (n < 10000000) print n; else { s = sprintf("%.7g", n); sub(/e/, "E", s); gsub(/\./, "\\.", s); print s } }'
}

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
    grep -aq "^Read: $(shown_count "$records") lines" "$dir/stdout.txt" ||
        die "$name: talquin did not read $records records"
    grep -aq "^Not found: $(shown_count "$failing") lines" "$dir/stdout.txt" ||
        die "$name: talquin did not find $failing failing records"
}

# floor_pair PREFIX DIR REF [CONSOLE] [CPUS] [LOOP]: the jobs PREFIX-write
# (the write floor, outfloor) and PREFIX-par (the parallel write floor,
# pfloor), each with the byte counts of the reference run in REF, its
# console in CONSOLE (default, or when empty, REF/stdout.txt), in folders
# under DIR; with CPUS, on those processors (taskset -c), as the job they
# are compared with; with LOOP, as a job of that many runs (job loop=).
floor_pair() {
    local prefix=$1 dir=$2 ref=$3 console=${4:-$3/stdout.txt} cpus=${5:-} loop=${6:-0}
    local counts pin=
    counts="$(bytes_of "$ref/TALQUIN.OUT") TALQUIN.OUT $(bytes_of "$ref/TALQUIN.OUX") TALQUIN.OUX"
    counts+=" $(bytes_of "$ref/TALQUIN.LOG") TALQUIN.LOG $(bytes_of "$ref/TALQUIN.TIT") TALQUIN.TIT"
    counts+=" $(bytes_of "$console") con.txt"
    [[ -z $cpus ]] || pin="taskset -c $cpus "
    job "$prefix-write" label="write floor" dir="$dir/$prefix-write" loop="$loop" cmd="$pin$(q "$outfloor") $counts"
    job "$prefix-par" label="parallel write floor" dir="$dir/$prefix-par" loop="$loop" cmd="$pin$(q "$pfloor") $counts"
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

    # The talquin jobs of each core count: ID, label, command; the floors on
    # the same cores beside them.
    local tq=() order=() i id c pin wide
    wide=$(wide_cores)
    for c in "${core_counts[@]}"; do
        pin=$(pin_of "$c")
        tq+=("talquin-c$c" "talquin, $(cores_label "$c")" "$pin$(q "$binary") city==bonn")
        [[ -z $baseline ]] ||
            tq+=("base-c$c" "talquin before, $(cores_label "$c")" "$pin$(q "$baseline") city==bonn")
        floor_pair "floor-c$c" "$run" "$ref" "" "$(cpus_of "$c")"
    done
    for ((i = 0; i < ${#tq[@]}; i += 3)); do
        id=${tq[i]}
        link_table "$table" "$run/$id"
        link_table "$table" "$run/$id-over"
        job "$id" label="${tq[i + 1]}" dir="$run/$id" cmd="${tq[i + 2]} >stdout.txt </dev/null" check=all ref="$ref"
        job "$id-over" label="${tq[i + 1]}, overwriting" dir="$run/$id-over" files=overwrite \
            cmd="${tq[i + 2]} >stdout.txt </dev/null" check=all ref="$ref"
        order+=("$id" "$id-over")
        # The floors of a core count right after its talquin job.
        [[ $id != talquin-c* ]] || order+=("floor-${id#talquin-}-write" "floor-${id#talquin-}-par")
    done
    local awk_name
    for awk_name in mawk gawk; do
        link_table "$table" "$run/$awk_name"
        job "$awk_name" label="$awk_name" dir="$run/$awk_name" check=files ref="$ref" \
            cmd="$awk_name -v col=city -v val=bonn -f $(q "$awk_job") TALQUIN.INP TALQUIN.INP >stdout.txt </dev/null"
        order+=("$awk_name")
    done
    link_table "$table" "$run/floor-read"
    job floor-read label="read the table twice" dir="$run/floor-read" cmd="cat TALQUIN.INP TALQUIN.INP >/dev/null"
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
    {
        echo "### $title"
        echo
        echo "Table: $(human "$bytes"), $(table_count "$name" lines) lines, $failing failing records" \
            "($(awk -v f="$failing" -v r="$records" 'BEGIN { printf "%.1f", r ? 100 * f / r : 0 }') %)." \
            "talquin wrote $(human "$(written "$ref")") (result files and console); the floors write as much." \
            "Each talquin row is against the floors on its own cores; the awks and the rows below them" \
            "against those on $(cores_label "$wide"). $(part_load "$csv")"
        echo
        echo "Fresh result files:"
        echo
        table_head "× write floor" "× parallel floor" "× mawk" "× before (same cores)"
        for ((i = 0; i < ${#tq[@]}; i += 3)); do
            id=${tq[i]}
            c=${id##*-c}
            local before=-
            [[ -z $baseline ]] || before=base-c$c
            row "$csv" "$bytes" "${tq[i + 1]}" "$id" "floor-c$c-write" "floor-c$c-par" mawk "$before"
        done
        row "$csv" "$bytes" "mawk" mawk "floor-c$wide-write" "floor-c$wide-par" mawk -
        row "$csv" "$bytes" "GNU awk" gawk "floor-c$wide-write" "floor-c$wide-par" mawk -
        for c in "${core_counts[@]}"; do
            row "$csv" "$bytes" "**write floor** (outfloor.c), $(cores_label "$c")" "floor-c$c-write" \
                "floor-c$c-write" "floor-c$c-par" mawk -
            row "$csv" "$bytes" "**parallel write floor** (pfloor.c), $(cores_label "$c")" "floor-c$c-par" \
                "floor-c$c-write" "floor-c$c-par" mawk -
        done
        row "$csv" "$bytes" "read the table twice (\`cat\`)" floor-read "floor-c$wide-write" "floor-c$wide-par" mawk -
        row "$csv" "$bytes" "old FLOOR (read twice, \`cp\` once)" old-floor "floor-c$wide-write" "floor-c$wide-par" mawk -
        row "$csv" "$bytes" "old output floor (read twice, \`cat\` of the bytes)" old-output \
            "floor-c$wide-write" "floor-c$wide-par" mawk -
        echo
        echo "Overwriting old result files (the reference run's, copied in before each run):"
        echo
        table_head "overwrite × fresh" "× write floor" "× parallel floor"
        for ((i = 0; i < ${#tq[@]}; i += 3)); do
            id=${tq[i]}
            c=${id##*-c}
            row "$csv" "$bytes" "${tq[i + 1]}, overwriting" "$id-over" "$id" "floor-c$c-write" "floor-c$c-par"
        done
        echo
    } | add_report
    case $name in
        fail10 | fail50)
            for c in "${core_counts[@]}"; do
                target_ratio "$name-par" "$c" "$csv" "talquin-c$c" "floor-c$c-par"
            done
            ;;
    esac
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
        nul "one NUL byte in the middle" lonecr "lone CR line ends") i order=() c id pin
    for c in "${core_counts[@]}"; do
        pin=$(pin_of "$c")
        for ((i = 0; i < ${#variants[@]}; i += 2)); do
            id=${variants[i]}-c$c
            link_table "$(table_path "${variants[i]}")" "$run/$id"
            job "$id" label="${variants[i + 1]}" dir="$run/$id" \
                cmd="$pin$(q "$binary") city==bonn >stdout.txt </dev/null" check=all ref="$ref"
            order+=("$id")
        done
        link_table "$plain" "$run/over-c$c"
        job "over-c$c" label="plain, overwriting" dir="$run/over-c$c" files=overwrite \
            cmd="$pin$(q "$binary") city==bonn >stdout.txt </dev/null" check=all ref="$ref"
        floor_pair "floor-c$c" "$run" "$ref" "" "$(cpus_of "$c")"
        order+=("over-c$c" "floor-c$c-write" "floor-c$c-par")
    done
    link_table "$plain" "$run/floor-read"
    job floor-read label="read the table twice" dir="$run/floor-read" cmd="cat TALQUIN.INP TALQUIN.INP >/dev/null"
    order+=(floor-read)

    warm "$plain" "$(table_path eof1a)" "$(table_path nul)" "$(table_path lonecr)"
    note "variants: timing $runs rounds of ${#order[@]} jobs"
    time_jobs "$csv" "${order[@]}"

    local bytes wide
    bytes=$(bytes_of "$plain")
    wide=$(wide_cores)
    {
        echo "### variants of the 10 % failing table"
        echo
        echo "The same records as the plain table; talquin city==bonn must write the same bytes for each" \
            "($(human "$(written "$ref")"), as much as the floors write), and so must the run that overwrites" \
            "the result files of a run before (copied in before each run). The lone CR table is" \
            "$(human "$(bytes_of "$(table_path lonecr)")"); MB/s is over the plain table's size." \
            "Each row is against the plain table and the floors on its own cores. $(part_load "$csv")"
        for c in "${core_counts[@]}"; do
            echo
            echo "$(cores_label "$c"):"
            echo
            table_head "× plain table" "× write floor" "× parallel floor"
            for ((i = 0; i < ${#variants[@]}; i += 2)); do
                row "$csv" "$bytes" "talquin, ${variants[i + 1]}" "${variants[i]}-c$c" "fail10-c$c" \
                    "floor-c$c-write" "floor-c$c-par"
            done
            row "$csv" "$bytes" "talquin, plain, overwriting" "over-c$c" "fail10-c$c" "floor-c$c-write" "floor-c$c-par"
            row "$csv" "$bytes" "**write floor** (outfloor.c)" "floor-c$c-write" "fail10-c$c" \
                "floor-c$c-write" "floor-c$c-par"
            row "$csv" "$bytes" "**parallel write floor** (pfloor.c)" "floor-c$c-par" "fail10-c$c" \
                "floor-c$c-write" "floor-c$c-par"
            [[ $c != "$wide" ]] ||
                row "$csv" "$bytes" "read the plain table twice (\`cat\`)" floor-read "fail10-c$c" \
                    "floor-c$c-write" "floor-c$c-par"
        done
        echo
    } | add_report
    for c in "${core_counts[@]}"; do
        for id in eof1a nul lonecr; do target_ratio "$id" "$c" "$csv" "$id-c$c" "fail10-c$c"; done
        target_ratio overwrite "$c" "$csv" "over-c$c" "fail10-c$c"
    done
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

    local c pin order=()
    for c in "${core_counts[@]}"; do
        pin=$(pin_of "$c")
        link_table "$table" "$run/sparse-c$c"
        link_table "$plain" "$run/plain-c$c"
        job "sparse-c$c" label="talquin, sparse table" dir="$run/sparse-c$c" check=all ref="$run/ref-sparse" \
            cmd="$pin$(q "$binary") city==bonn >stdout.txt </dev/null"
        job "plain-c$c" label="talquin, plain table" dir="$run/plain-c$c" check=all ref="$run/ref-plain" \
            cmd="$pin$(q "$binary") city==bonn >stdout.txt </dev/null"
        floor_pair "sfloor-c$c" "$run" "$run/ref-sparse" "" "$(cpus_of "$c")"
        floor_pair "plainfloor-c$c" "$run" "$run/ref-plain" "" "$(cpus_of "$c")"
        order+=("sparse-c$c" "sfloor-c$c-write" "sfloor-c$c-par" "plain-c$c" "plainfloor-c$c-write" "plainfloor-c$c-par")
    done
    link_table "$table" "$run/sfloor-read"
    job sfloor-read label="read the sparse table twice" dir="$run/sfloor-read" cmd="cat TALQUIN.INP TALQUIN.INP >/dev/null"
    order+=(sfloor-read)

    # The hole's pages are made in the page cache at the first reading.
    warm "$table" "$plain"
    note "sparse: timing $runs rounds of ${#order[@]} jobs"
    time_jobs "$csv" "${order[@]}"

    local bytes wide
    bytes=$(bytes_of "$table")
    wide=$(wide_cores)
    {
        echo "### sparse table: the header, then a hole (one line of NUL bytes)"
        echo
        echo "Table: $(human "$bytes"), of which $(du -k "$table" | cut -f1) KiB on the disk;" \
            "beside it talquin on the plain 10 % failing table of the same size." \
            "On the sparse table talquin writes $(written "$run/ref-sparse") bytes, so its floors are" \
            "about a process start. Each row is against the floors on its own cores; reading the sparse" \
            "table twice runs on $(cores_label "$wide"). $(part_load "$csv")"
        for c in "${core_counts[@]}"; do
            echo
            echo "$(cores_label "$c"):"
            echo
            table_head "× plain table" "× reading it twice" "× its write floor" "× its parallel floor"
            row "$csv" "$bytes" "talquin, sparse table" "sparse-c$c" "plain-c$c" sfloor-read \
                "sfloor-c$c-write" "sfloor-c$c-par"
            row "$csv" "$bytes" "talquin, plain table" "plain-c$c" "plain-c$c" - \
                "plainfloor-c$c-write" "plainfloor-c$c-par"
            [[ $c != "$wide" ]] ||
                row "$csv" "$bytes" "read the sparse table twice (\`cat\`)" sfloor-read "plain-c$c" sfloor-read \
                    "sfloor-c$c-write" "sfloor-c$c-par"
            row "$csv" "$bytes" "**write floor**, sparse table's bytes" "sfloor-c$c-write" "plain-c$c" - \
                "sfloor-c$c-write" "sfloor-c$c-par"
            row "$csv" "$bytes" "**parallel write floor**, sparse table's bytes" "sfloor-c$c-par" "plain-c$c" - \
                "sfloor-c$c-write" "sfloor-c$c-par"
            row "$csv" "$bytes" "**write floor**, plain table's bytes" "plainfloor-c$c-write" "plain-c$c" - \
                "plainfloor-c$c-write" "plainfloor-c$c-par"
            row "$csv" "$bytes" "**parallel write floor**, plain table's bytes" "plainfloor-c$c-par" "plain-c$c" - \
                "plainfloor-c$c-write" "plainfloor-c$c-par"
        done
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

    local c pin cpus order_id=() order_bonn=()
    for c in "${core_counts[@]}"; do
        pin=$(pin_of "$c")
        cpus=$(cpus_of "$c")
        link_table "$table" "$run/term-id-c$c"
        link_table "$table" "$run/file-id-c$c"
        link_table "$table" "$run/term-bonn-c$c"
        mkdir -p "$run/cat-c$c"
        job "term-id-c$c" label="talquin id at the terminal" where=pane dir="$run/term-id-c$c" \
            check=files ref="$run/ref-id" cmd="$pin$(q "$binary") id"
        job "file-id-c$c" label="talquin id, output to a file" where=pane dir="$run/file-id-c$c" \
            check=all ref="$run/ref-id" cmd="$pin$(q "$binary") id >stdout.txt"
        floor_pair "id-floor-c$c" "$run" "$run/ref-id" "" "$cpus"
        job "term-bonn-c$c" label="talquin city==bonn at the terminal" where=pane dir="$run/term-bonn-c$c" \
            check=files ref="$run/ref-bonn" cmd="$pin$(q "$binary") city==bonn"
        job "cat-c$c" label="cat of its console bytes" where=pane dir="$run/cat-c$c" cmd="${pin}cat $(q "$capture")"
        floor_pair "bonn-floor-c$c" "$run" "$run/ref-bonn" "$capture" "$cpus"
        order_id+=("term-id-c$c" "file-id-c$c" "id-floor-c$c-write" "id-floor-c$c-par")
        order_bonn+=("term-bonn-c$c" "cat-c$c" "bonn-floor-c$c-write" "bonn-floor-c$c-par")
    done

    warm "$table" "$capture"
    note "terminal: (a) a rule that nothing fails, $runs rounds"
    time_jobs "$csv_id" "${order_id[@]}"
    note "terminal: (b) city==bonn against cat, $runs rounds"
    time_jobs "$csv_bonn" "${order_bonn[@]}"
    pane_stop

    local bytes
    bytes=$(bytes_of "$table")
    {
        echo "### at a terminal: tmux 80x25 (TERM=$term), the 10 % failing table"
        echo
        echo "talquin runs in the pane with the pane as its standard input, output and error; the loop in" \
            "the pane takes the times. Each row is against the jobs and floors on its own cores (the tmux" \
            "server that draws the pane is not pinned). $(part_load "$csv_id" "$csv_bonn")"
        echo
        echo "(a) \`talquin id\`: no record fails; beside it the same run in the pane with its standard output" \
            "in a file. It writes $(human "$(written "$run/ref-id")") (the floors' bytes)."
        echo
        table_head "× output to a file" "× write floor" "× parallel floor"
        for c in "${core_counts[@]}"; do
            row "$csv_id" "$bytes" "talquin id at the terminal, $(cores_label "$c")" "term-id-c$c" "file-id-c$c" \
                "id-floor-c$c-write" "id-floor-c$c-par"
            row "$csv_id" "$bytes" "talquin id, output to a file, $(cores_label "$c")" "file-id-c$c" "file-id-c$c" \
                "id-floor-c$c-write" "id-floor-c$c-par"
            row "$csv_id" "$bytes" "**write floor** (outfloor.c), $(cores_label "$c")" "id-floor-c$c-write" \
                "file-id-c$c" "id-floor-c$c-write" "id-floor-c$c-par"
            row "$csv_id" "$bytes" "**parallel write floor** (pfloor.c), $(cores_label "$c")" "id-floor-c$c-par" \
                "file-id-c$c" "id-floor-c$c-write" "id-floor-c$c-par"
        done
        echo
        echo "(b) \`talquin city==bonn\`: beside it \`cat\` putting the same $(bytes_of "$capture") console bytes" \
            "into the pane (talquin's output to the pane in one run, caught with tmux pipe-pane; it holds" \
            "$failing failure reports). The floors write the result files and that many console bytes."
        echo
        table_head "× cat" "× write floor" "× parallel floor"
        for c in "${core_counts[@]}"; do
            row "$csv_bonn" "$bytes" "talquin city==bonn at the terminal, $(cores_label "$c")" "term-bonn-c$c" \
                "cat-c$c" "bonn-floor-c$c-write" "bonn-floor-c$c-par"
            row "$csv_bonn" "$bytes" "cat of its console bytes, $(cores_label "$c")" "cat-c$c" "cat-c$c" \
                "bonn-floor-c$c-write" "bonn-floor-c$c-par"
            row "$csv_bonn" "$bytes" "**write floor** (outfloor.c), $(cores_label "$c")" "bonn-floor-c$c-write" \
                "cat-c$c" "bonn-floor-c$c-write" "bonn-floor-c$c-par"
            row "$csv_bonn" "$bytes" "**parallel write floor** (pfloor.c), $(cores_label "$c")" "bonn-floor-c$c-par" \
                "cat-c$c" "bonn-floor-c$c-write" "bonn-floor-c$c-par"
        done
        echo
    } | add_report
    for c in "${core_counts[@]}"; do
        target_ratio term-id "$c" "$csv_id" "term-id-c$c" "file-id-c$c"
        target_ratio term-bonn "$c" "$csv_bonn" "term-bonn-c$c" "cat-c$c"
    done
    section_end terminal
}

# --- part: a small table -----------------------------------------------------------------

# A run on a 1 KB table is over in milliseconds: each timed job is a loop of
# SMALL_LOOP runs, each in its own folder with fresh result files.
part_small() {
    local run=$out/run/small csv=$out/results/small.csv loops=${SMALL_LOOP:-100}
    [[ $loops =~ ^[1-9][0-9]*$ ]] || die "SMALL_LOOP must be a number of at least 1: $loops"
    section_start small
    # make_table, table_path and reference_run name and make the table by
    # $size: this part's, not the run's.
    local size=1000
    make_table small 10
    local table ref=$run/ref c pin order=()
    table=$(table_path small)
    part_load_start=$(load_now)
    link_table "$table" "$ref"
    reference_run small "$ref" city==bonn

    for c in "${core_counts[@]}"; do
        pin=$(pin_of "$c")
        link_table "$table" "$run/small-c$c"
        link_table "$table" "$run/cat-c$c"
        job "small-c$c" label="talquin" dir="$run/small-c$c" loop="$loops" check=all ref="$ref" \
            cmd="$pin$(q "$binary") city==bonn >stdout.txt </dev/null"
        job "cat-c$c" label="cat of the table" dir="$run/cat-c$c" loop="$loops" cmd="${pin}cat TALQUIN.INP >copy"
        floor_pair "floor-c$c" "$run" "$ref" "" "$(cpus_of "$c")" "$loops"
        order+=("small-c$c" "cat-c$c" "floor-c$c-write" "floor-c$c-par")
    done

    warm "$table"
    note "small: timing $runs rounds of ${#order[@]} jobs of $loops runs"
    time_jobs "$csv" "${order[@]}"

    local bytes med cells=()
    bytes=$(($(bytes_of "$table") * loops))
    for c in "${core_counts[@]}"; do
        read -r med _ < <(job_stats "$csv" "small-c$c")
        local line
        line="$(cores_label "$c") $(awk -v m="$med" -v n="$loops" 'BEGIN { printf "%.2f", 1000 * m / n }') ms"
        read -r med _ < <(job_stats "$csv" "cat-c$c")
        cells+=("$line against $(awk -v m="$med" -v n="$loops" 'BEGIN { printf "%.2f", 1000 * m / n }') ms")
    done
    {
        echo "### a small table: $(bytes_of "$table") bytes, 10 % failing"
        echo
        echo "Each job is a loop of $loops runs, one after the other, each in its own folder with fresh result" \
            "files (\`cd\` into it, run, \`cd\` back, in one \`sh\`); the times are those of the whole loop." \
            "\`cat\` of the table writes it into a fresh file; the floors write talquin's bytes, each in a" \
            "loop of as many runs. MB/s is over the table's bytes of all runs of a loop. A run of talquin, the loop's median over $loops: $(printf '%s; ' "${cells[@]}" |
                sed 's/; $//') for \`cat\`. $(part_load "$csv")"
        for c in "${core_counts[@]}"; do
            echo
            echo "$(cores_label "$c"):"
            echo
            table_head "× cat" "× write floor" "× parallel floor"
            row "$csv" "$bytes" "talquin city==bonn, $loops runs" "small-c$c" "cat-c$c" "floor-c$c-write" "floor-c$c-par"
            row "$csv" "$bytes" "cat of the table, $loops runs" "cat-c$c" "cat-c$c" "floor-c$c-write" "floor-c$c-par"
            row "$csv" "$bytes" "**write floor** (outfloor.c), $loops runs" "floor-c$c-write" "cat-c$c" \
                "floor-c$c-write" "floor-c$c-par"
            row "$csv" "$bytes" "**parallel write floor** (pfloor.c), $loops runs" "floor-c$c-par" "cat-c$c" \
                "floor-c$c-write" "floor-c$c-par"
        done
        echo
    } | add_report
    for c in "${core_counts[@]}"; do target_ratio small "$c" "$csv" "small-c$c" "cat-c$c"; done
    section_end small
}

# --- part: table sizes -------------------------------------------------------------------

# The 10 % failing table at each of SIZES: time and peak memory as the table
# grows. A size whose table, reference run and one run's files do not fit on
# the disk is left out, with a note.
part_sizes() {
    local run=$out/run/sizes csv=$out/results/sizes.csv
    section_start sizes
    # make_table, table_path and reference_run name and make the table by
    # $size: each size's in turn, not the run's.
    local size s need avail c pin sizes_run=() skipped=() order=()
    for s in ${SIZES:-256M 1G 4G}; do
        size=$(to_bytes "$s")
        need=$((size * 24 / 10 + 1024 * 1024 * 1024))
        [[ -s $(table_path fail10) ]] || need=$((need + size))
        avail=$(df --output=avail -B1 "$out" | tail -n 1)
        if ((avail < need)); then
            note "sizes: $(human "$size") left out: it needs about $(human "$need") of disk, $(human "$avail") free"
            skipped+=("$(human "$size") (it needs about $(human "$need") of disk, $(human "$avail") were free)")
            continue
        fi
        make_table fail10 10
        link_table "$(table_path fail10)" "$run/ref-$size"
        reference_run fail10 "$run/ref-$size" city==bonn
        sizes_run+=("$size")
        for c in "${core_counts[@]}"; do
            pin=$(pin_of "$c")
            link_table "$(table_path fail10)" "$run/t$size-c$c"
            job "t$size-c$c" label="talquin" dir="$run/t$size-c$c" check=all ref="$run/ref-$size" \
                cmd="$pin$(q "$binary") city==bonn >stdout.txt </dev/null"
            floor_pair "f$size-c$c" "$run" "$run/ref-$size" "" "$(cpus_of "$c")"
            order+=("t$size-c$c" "f$size-c$c-write" "f$size-c$c-par")
        done
    done
    part_load_start=$(load_now)
    ((${#sizes_run[@]} > 0)) || {
        printf '### table sizes\n\nNo size fitted on the disk: %s.\n\n' "${skipped[*]}" | add_report
        section_end sizes
        return
    }
    local warm_tables=()
    for size in "${sizes_run[@]}"; do warm_tables+=("$(table_path fail10)"); done
    warm "${warm_tables[@]}"
    note "sizes: timing $runs rounds of ${#order[@]} jobs"
    time_jobs "$csv" "${order[@]}"

    # Per core count: the time per GB at each size, the growth of the time
    # per byte from the smallest size to the largest, the highest peak RSS.
    local first=${sizes_run[0]} last=${sizes_run[-1]} med rss top per_byte first_per_byte growth line
    local lines=()
    for c in "${core_counts[@]}"; do
        line="| $(cores_label "$c") |"
        top=0
        for size in "${sizes_run[@]}"; do
            read -r med _ _ _ _ rss _ < <(job_stats "$csv" "t$size-c$c")
            per_byte=$(awk -v m="$med" -v b="$size" 'BEGIN { printf "%.6g", m / b }')
            [[ $size != "$first" ]] || first_per_byte=$per_byte
            line+=" $(awk -v p="$per_byte" 'BEGIN { printf "%.3f", p * 1e9 }') s |"
            ((rss <= top)) || top=$rss
        done
        growth=$(awk -v a="$per_byte" -v b="$first_per_byte" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
        lines+=("$line $growth | $(mib "$top") |")
        target_value rss "$c" "$(awk -v k="$top" 'BEGIN { print k / 1024 }')" "$(mib "$top") (to $(human "$last"))"
        ((${#sizes_run[@]} < 2)) ||
            target_value linear "$c" "$growth" "$growth ($(human "$last") × $(human "$first"))"
    done
    {
        echo "### table sizes: the 10 % failing table"
        echo
        echo "talquin city==bonn at each size, against the floors with its bytes on the same cores." \
            "${skipped[*]:+Left out: ${skipped[*]}. }$(part_load "$csv")"
        local sz
        for c in "${core_counts[@]}"; do
            echo
            echo "$(cores_label "$c"):"
            echo
            table_head "× write floor" "× parallel floor"
            for sz in "${sizes_run[@]}"; do
                row "$csv" "$sz" "talquin, $(human "$sz")" "t$sz-c$c" "f$sz-c$c-write" "f$sz-c$c-par"
                row "$csv" "$sz" "**parallel write floor**, $(human "$sz")" "f$sz-c$c-par" \
                    "f$sz-c$c-write" "f$sz-c$c-par"
            done
        done
        echo
        echo "Time per GB of table and the highest peak RSS of talquin (all rounds, all sizes):"
        echo
        printf '| cores |'
        for sz in "${sizes_run[@]}"; do printf ' %s |' "$(human "$sz")"; done
        printf ' time per byte, %s × %s | highest peak RSS |\n|---|' "$(human "$last")" "$(human "$first")"
        for sz in "${sizes_run[@]}" growth rss; do printf -- '---:|'; done
        echo
        printf '%s\n' "${lines[@]}"
        echo
    } | add_report
    section_end sizes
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
    local c on=()
    for c in "${core_counts[@]}"; do
        if [[ $c == all ]]; then on+=("$(cores_label "$c")"); else on+=("$c cores (\`taskset -c $(cpus_of "$c")\`)"); fi
    done
    echo "The job is \`talquin city==bonn\` (standard output in a file unless at the terminal), fresh result" \
        "files unless overwriting, on $(printf '%s, ' "${on[@]}" | sed 's/, $//')${baseline:+, and the same for talquin before (built from ${baseline_rev:-a given binary})}." \
        "A round runs every job of a part once, in turn, the order reversed every other round; the median" \
        "is over the rounds, and \"lowest–highest\" gives the spread of the job's own times." \
        "A ratio cell is the median of the per-round ratios (the job's time over the other's in the same" \
        "round), then in brackets the lowest and highest of them. user and system are the median CPU seconds," \
        "cores busy the median of the job's user and system time over its wall time, peak RSS the highest" \
        "of all rounds (\`/usr/bin/time\`, mapped pages of the table included). MB/s is the table's size over the median." \
        "Each part gives the load average at its start and end and between its rounds, and how many cores" \
        "other work kept busy while its jobs ran (the machine's busy time from \`/proc/stat\` less the job's own)."
    [[ ${PREFAULT:-1} != 1 ]] ||
        echo "Before each part's rounds the free memory was touched once (\`dd\`, PREFAULT=1), so that no run pays for" \
            "the first touch of memory that a virtual machine's host has not backed yet."
    echo
    echo "The **write floor** is \`../shared/bench/outfloor.c\` (one file after the other) and the **parallel write" \
        "floor** \`../shared/bench/pfloor.c\` (one thread a file, all at once), each run with the byte counts" \
        "of the part's reference run of talquin (TALQUIN.OUT, TALQUIN.OUX, TALQUIN.LOG, TALQUIN.TIT, the" \
        "console), fresh files, in the same rounds and on the same cores as the job they are compared with;" \
        "every \"× write floor\" and \"× parallel floor\" is against them. Reading the table twice" \
        "(\`cat TALQUIN.INP TALQUIN.INP >/dev/null\`) is a row of its own, never part of the write floor." \
        "The old FLOOR (read twice, copy once) and the old output floor (read twice, then \`cat\` of" \
        "talquin's bytes into fresh files) are the floors of earlier results, kept as extra rows."
    echo
    echo "Checked: every run of talquin left the reference run's files and console byte for byte" \
        "(TALQUIN.LOG less its time stamp; at the terminal the files; each run of a loop in its folder);" \
        "the variants and the overwriting runs the plain table's;" \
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
            small) part_small ;;
            sizes) part_sizes ;;
            *) die "unknown part: $name (known: fail10 fail50 long variants sparse terminal small sizes)" ;;
        esac
    done
    load_end=$(load_now)

    echo >&2
    header
    targets_summary
    cat "$report"
    if [[ -n $results ]]; then
        # Made whole before the results file is opened: opening it empties
        # a tracked file, which the header would report as a change.
        local whole
        whole=$(mktemp)
        { header; targets_summary; cat "$report"; } >"$whole"
        cat "$whole" >"$results"
        rm -f "$whole"
        note "results written to $results"
    fi
}

main
