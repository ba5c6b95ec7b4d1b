#!/usr/bin/env bash
# Benchmark of `talquin city==bonn` against the same job in mawk and GNU awk,
# and against what the page cache alone costs.
#
#   bench/run.sh [TALQUIN_BINARY] [SIZE]
#
# SIZE is the size of each generated table: plain bytes or with a suffix
# K, M, G (powers of 1000) or Ki, Mi, Gi (powers of 1024), an optional B
# behind it; default 1G. The binary comes from the first argument that is no
# size, else from $TALQUIN, else ../build/talquin beside this script.
#
# Settings from the environment:
#   RUNS=5          timed runs per job (hyperfine, after one warm-up run)
#   TABLES="fail10 fail50 long sparse"   which tables to run
#   BENCH_OUT=DIR   work folder (default: out/ beside this script, git-ignored)
#   RESULTS=FILE    where the Markdown results go (default: RESULTS.md beside
#                   this script); RESULTS= (empty) writes none
#   KEEP=1          keep the job outputs after each table (they are large)
#   BASELINE=REV    also time talquin as built from the git revision REV of
#                   this repository (the tool before a change), beside the
#                   current one; BASELINE_BINARY=PATH takes a built one
#   TWO_CORES=0,1   the processors of the two-core runs (taskset -c)
#
# Jobs, each timed side by side on the same table:
#   talquin       talquin city==bonn, standard output to a file, on every
#                 core and on two (taskset); with BASELINE the same for the
#                 baseline build; every talquin's outputs must equal the
#                 reference run's byte for byte
#   mawk, gawk    talquin_job.awk doing the same job; their TALQUIN.OUT,
#                 TALQUIN.OUX, TALQUIN.TIT and TALQUIN.LOG (less its time
#                 stamp) must equal talquin's byte for byte
#   floor         read the table twice, copy it once
#   output floor  read the table twice, then write with cat exactly the bytes
#                 that talquin wrote (four result files and its console
#                 output) into fresh files
# Each table is timed twice: with fresh result files (removed before each
# run) and overwriting the result files of the run before (talquin and the
# output floor, whose cat then writes into the existing files).
#
# The sparse table is the header line id;city and then a hole up to SIZE,
# which reads as one line of NUL bytes (made with truncate; it takes no
# disk). Its jobs: talquin on it, talquin on the plain 10 % table of the
# same size, and the floor (the table read twice). The awks keep NUL bytes
# in their lines, so they do not do the same job there and are not run.
set -euo pipefail
export LC_ALL=C   # byte semantics for awk and sort; the tool knows no locale

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

die() { echo "bench: $*" >&2; exit 1; }
note() { echo "bench: $*" >&2; }

# --- arguments -------------------------------------------------------------

size_arg=1G
binary=${TALQUIN:-}
for arg in "$@"; do
    if [[ $arg =~ ^[0-9]+([KMG]i?)?B?$ ]]; then
        size_arg=$arg
    else
        binary=$arg
    fi
done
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

runs=${RUNS:-5}
two_cores=${TWO_CORES:-0,1}
baseline_rev=${BASELINE:-}
baseline=${BASELINE_BINARY:-}
tables=${TABLES:-fail10 fail50 long sparse}
out=${BENCH_OUT:-$here/out}
results=${RESULTS-$here/RESULTS.md}
awk_job=$here/talquin_job.awk

# --- tools: install from Debian only what is missing --------------------------

ensure_tools() {
    local missing=() sudo=
    command -v hyperfine >/dev/null || missing+=(hyperfine)
    command -v gawk >/dev/null || missing+=(gawk)
    command -v mawk >/dev/null || missing+=(mawk)
    [[ -x /usr/bin/time ]] || missing+=(time)
    command -v g++ >/dev/null || missing+=(g++)
    command -v cmp >/dev/null || missing+=(diffutils)
    ((${#missing[@]} == 0)) && return
    command -v apt-get >/dev/null || die "missing tools (${missing[*]}) and no apt-get"
    [[ $(id -u) == 0 ]] || sudo=sudo
    note "installing ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}
ensure_tools

# Other work on the machine skews the times; the report shows the load.
load_start=$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo "?")

mkdir -p "$out/tables" "$out/ref" "$out/run" "$out/results"

# The generator is rebuilt whenever its source is newer than the binary.
gen=$out/gen_table
if [[ ! -x $gen || $here/gen_table.cpp -nt $gen ]]; then
    note "building the table generator"
    g++ -O2 -std=c++17 -o "$gen" "$here/gen_table.cpp"
fi

# The baseline build, from a revision of this repository, in the work folder.
if [[ -z $baseline && -n $baseline_rev ]]; then
    repo=$(cd "$here/.." && pwd)
    base_src=$out/baseline-src
    rm -rf "$base_src" "$out/baseline-build"
    mkdir -p "$base_src"
    note "building the baseline talquin from $baseline_rev"
    git -C "$repo" archive "$baseline_rev" | tar -x -C "$base_src"
    cmake -S "$base_src" -B "$out/baseline-build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$out/baseline-build" --parallel --target talquin >/dev/null
    baseline=$out/baseline-build/talquin
fi
if [[ -n $baseline ]]; then
    [[ -x $baseline ]] || die "no baseline binary at $baseline"
    baseline=$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")
fi
command -v taskset >/dev/null || die "taskset is missing (util-linux)"

# --- helpers -----------------------------------------------------------------

# Median wall time (seconds) of one named command from hyperfine's CSV.
median_of() {
    awk -F, -v name="$2" 'NR > 1 && $1 == name { print $4 }' "$1"
}

# Peak resident set size in KiB of one run, from /usr/bin/time -v.
peak_rss_kib() {
    local dir=$1 log=$1/time.txt
    shift
    (cd "$dir" && /usr/bin/time -v -o time.txt "$@" >stdout.txt </dev/null) || die "failed in $dir: $*"
    awk -F': *' '/Maximum resident set size/ { print $2 }' "$log"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mb_per_s() { awk -v bytes="$1" -v t="$2" 'BEGIN { printf "%.0f", (t > 0 ? bytes / 1e6 / t : 0) }'; }
mib() { awk -v kib="$1" 'BEGIN { printf "%.1f MiB", kib / 1024 }'; }
human() { awk -v b="$1" 'BEGIN { if (b >= 1e9) printf "%.2f GB", b / 1e9; else printf "%.0f MB", b / 1e6 }'; }

result_files=(TALQUIN.TIT TALQUIN.OUT TALQUIN.OUX TALQUIN.LOG)

# The check log ends in a time stamp, which differs from run to run.
same_log() { cmp -s <(head -n -1 "$1") <(head -n -1 "$2"); }

# --- one table ---------------------------------------------------------------

report=$(mktemp)
trap 'rm -f "$report"' EXIT

# Makes the generated table `name` unless it is there: tables are reused
# between runs; a changed generator makes new ones.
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

run_table() {
    local name=$1 fail_percent=$2
    shift 2
    local gen_flags=("$@")   # --long for the long-line table
    local table=$out/tables/$name-$size.inp stamp=$out/tables/$name-$size.txt
    local ref=$out/ref/$name run=$out/run/$name

    make_table "$name" "$fail_percent" "${gen_flags[@]}"
    local lines records failing
    lines=$(sed -n 's/.*lines=\([0-9]*\).*/\1/p' "$stamp")
    records=$(sed -n 's/.*records=\([0-9]*\).*/\1/p' "$stamp")
    failing=$(sed -n 's/.*failing=\([0-9]*\).*/\1/p' "$stamp")
    local bytes
    bytes=$(stat -c %s "$table")

    rm -rf "$run" "$ref"
    # Each talquin job and each awk runs in a folder of its own.
    local tq_jobs=(talquin talquin2)
    [[ -n $baseline ]] && tq_jobs+=(base base2)
    mkdir -p "$ref" "$run"/{mawk,gawk,floor,outfloor}
    for job in "${tq_jobs[@]}" mawk gawk; do
        mkdir -p "$run/$job"
        ln -f "$table" "$run/$job/TALQUIN.INP" 2>/dev/null || cp "$table" "$run/$job/TALQUIN.INP"
    done

    local -A cmd
    cmd[talquin]="$(printf %q "$binary") city==bonn"
    cmd[talquin2]="taskset -c $two_cores $(printf %q "$binary") city==bonn"
    if [[ -n $baseline ]]; then
        cmd[base]="$(printf %q "$baseline") city==bonn"
        cmd[base2]="taskset -c $two_cores $(printf %q "$baseline") city==bonn"
    fi
    cmd[mawk]="mawk -v col=city -v val=bonn -f $(printf %q "$awk_job") TALQUIN.INP TALQUIN.INP"
    cmd[gawk]="gawk -v col=city -v val=bonn -f $(printf %q "$awk_job") TALQUIN.INP TALQUIN.INP"
    local -A label=([talquin]="talquin" [talquin2]="talquin 2 cores" [base]="talquin before"
                    [base2]="talquin before 2 cores" [mawk]="mawk" [gawk]="gawk")

    # Reference run: talquin's bytes are what every other job must match and
    # what the output floor writes.
    note "$name: reference run of talquin"
    (cd "$run/talquin" && eval "${cmd[talquin]}" >stdout.txt </dev/null) || die "talquin failed on $name"
    for f in "${result_files[@]}" stdout.txt; do
        [[ -f $run/talquin/$f ]] || die "talquin wrote no $f on $name"
        cp "$run/talquin/$f" "$ref/$f"
    done

    # The generator knows which records fail; talquin must agree.
    local oux_lines out_lines
    oux_lines=$(wc -l <"$ref/TALQUIN.OUX")
    out_lines=$(wc -l <"$ref/TALQUIN.OUT")
    ((oux_lines == failing)) || die "$name: TALQUIN.OUX has $oux_lines lines, the table has $failing failing records"
    ((out_lines == records - failing + 1)) || die "$name: TALQUIN.OUT has $out_lines lines, expected $((records - failing + 1))"

    # Every talquin's files and console, byte for byte (the log but its stamp).
    same_as_ref() {
        local job=$1 f
        for f in TALQUIN.TIT TALQUIN.OUT TALQUIN.OUX stdout.txt; do
            cmp "$ref/$f" "$run/$job/$f" || die "$name: ${label[$job]}: $f differs from the reference"
        done
        same_log "$ref/TALQUIN.LOG" "$run/$job/TALQUIN.LOG" || die "$name: ${label[$job]}: TALQUIN.LOG differs"
    }
    for job in "${tq_jobs[@]:1}"; do
        note "$name: checking ${label[$job]} against the reference"
        (cd "$run/$job" && eval "${cmd[$job]}" >stdout.txt </dev/null) || die "${label[$job]} failed on $name"
        same_as_ref "$job"
    done
    for job in mawk gawk; do
        note "$name: checking the $job job against talquin"
        (cd "$run/$job" && eval "${cmd[$job]}" >stdout.txt </dev/null) || die "$job failed on $name"
        for f in TALQUIN.TIT TALQUIN.OUT TALQUIN.OUX; do
            cmp "$ref/$f" "$run/$job/$f" || die "$name: $job's $f differs from talquin's"
        done
        same_log "$ref/TALQUIN.LOG" "$run/$job/TALQUIN.LOG" || die "$name: $job's TALQUIN.LOG differs from talquin's"
    done

    local written=0
    for f in "${result_files[@]}" stdout.txt; do
        written=$((written + $(stat -c %s "$ref/$f")))
    done

    local q_table q_ref q_run
    q_table=$(printf %q "$table")
    q_ref=$(printf %q "$ref")
    q_run=$(printf %q "$run")
    local floor_cmd outfloor_cmd
    floor_cmd="cat $q_table >/dev/null && cat $q_table >/dev/null && cp --reflink=never $q_table $q_run/floor/copy"
    outfloor_cmd="cat $q_table >/dev/null && cat $q_table >/dev/null"
    for f in "${result_files[@]}" stdout.txt; do
        outfloor_cmd+=" && cat $q_ref/$f >$q_run/outfloor/$f"
    done

    # Fresh: every run starts with no output files and no write-back of
    # earlier runs pending, as a first run would: without the sync, a job is
    # timed while the system still writes out what the jobs before it wrote.
    local prepare="rm -f $q_run/floor/copy"
    for f in "${result_files[@]}" stdout.txt; do
        prepare+=" $q_run/*/$f"
    done
    prepare+=" && sync"

    # Warm the page cache and get the generated bytes to disk, so no
    # write-back of them runs during the timing.
    cat "$table" "$ref"/* >/dev/null
    sync

    local named=()
    for job in "${tq_jobs[@]}" mawk gawk; do
        named+=(-n "${label[$job]}" "cd $q_run/$job && ${cmd[$job]} >stdout.txt </dev/null")
    done
    note "$name: timing with fresh files ($runs runs each)"
    local csv=$out/results/$name.csv csv_over=$out/results/$name-overwrite.csv
    hyperfine --warmup 1 --runs "$runs" --style basic \
        --export-json "$out/results/$name.json" --export-csv "$csv" \
        --prepare "$prepare" \
        "${named[@]}" \
        -n floor "$floor_cmd" \
        -n "output floor" "$outfloor_cmd" >&2

    # Overwrite: the result files of the run before are still there.
    named=()
    for job in "${tq_jobs[@]}"; do
        named+=(-n "${label[$job]}" "cd $q_run/$job && ${cmd[$job]} >stdout.txt </dev/null")
    done
    note "$name: timing over the files of the run before ($runs runs each)"
    hyperfine --warmup 1 --runs "$runs" --style basic \
        --export-json "$out/results/$name-overwrite.json" --export-csv "$csv_over" \
        --prepare "sync" \
        "${named[@]}" \
        -n "output floor" "$outfloor_cmd" >&2
    for job in "${tq_jobs[@]}"; do same_as_ref "$job"; done

    note "$name: peak memory"
    local -A rss
    rss[talquin]=$(peak_rss_kib "$run/talquin" "$binary" city==bonn)
    rss[talquin2]=$(peak_rss_kib "$run/talquin2" taskset -c "$two_cores" "$binary" city==bonn)
    if [[ -n $baseline ]]; then
        rss[base]=$(peak_rss_kib "$run/base" "$baseline" city==bonn)
        rss[base2]=$(peak_rss_kib "$run/base2" taskset -c "$two_cores" "$baseline" city==bonn)
    fi
    rss[mawk]=$(peak_rss_kib "$run/mawk" mawk -v col=city -v val=bonn -f "$awk_job" TALQUIN.INP TALQUIN.INP)
    rss[gawk]=$(peak_rss_kib "$run/gawk" gawk -v col=city -v val=bonn -f "$awk_job" TALQUIN.INP TALQUIN.INP)

    local t_mawk t_floor t_out t_out_over t_base=0 t_base2=0
    t_mawk=$(median_of "$csv" mawk)
    t_floor=$(median_of "$csv" floor)
    t_out=$(median_of "$csv" "output floor")
    t_out_over=$(median_of "$csv_over" "output floor")
    if [[ -n $baseline ]]; then
        t_base=$(median_of "$csv" "${label[base]}")
        t_base2=$(median_of "$csv" "${label[base2]}")
    fi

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
        echo "Table: $(human "$bytes"), $lines lines, $failing failing records" \
            "($(awk -v f="$failing" -v r="$records" 'BEGIN { printf "%.1f", r ? 100 * f / r : 0 }') %)." \
            "talquin wrote $(human "$written") (result files and console)."
        echo
        # × before: against the baseline on as many cores.
        local before_head="" before_rule=""
        [[ -n $baseline ]] && before_head=" × before |" before_rule="---:|"
        echo "Fresh result files:"
        echo
        echo "| job | median | MB/s | peak RSS | × mawk | × floor | × output floor |$before_head"
        echo "|---|---:|---:|---:|---:|---:|---:|$before_rule"
        row() {  # label time rss [baseline time]
            printf '| %s | %.3f s | %s | %s | %s | %s | %s |' "$1" "$2" "$(mb_per_s "$bytes" "$2")" "$3" \
                "$(ratio "$2" "$t_mawk")" "$(ratio "$2" "$t_floor")" "$(ratio "$2" "$t_out")"
            if [[ -n $baseline ]]; then
                if [[ -n ${4:-} ]]; then printf ' %s |' "$(ratio "$2" "$4")"; else printf ' — |'; fi
            fi
            echo
        }
        row talquin "$(median_of "$csv" talquin)" "$(mib "${rss[talquin]}")" "$t_base"
        row "talquin 2 cores" "$(median_of "$csv" "${label[talquin2]}")" "$(mib "${rss[talquin2]}")" "$t_base2"
        if [[ -n $baseline ]]; then
            row "talquin before" "$t_base" "$(mib "${rss[base]}")" "$t_base"
            row "talquin before 2 cores" "$t_base2" "$(mib "${rss[base2]}")" "$t_base2"
        fi
        row mawk "$t_mawk" "$(mib "${rss[mawk]}")"
        row "GNU awk" "$(median_of "$csv" gawk)" "$(mib "${rss[gawk]}")"
        row FLOOR "$t_floor" "—"
        row "output floor" "$t_out" "—"
        echo
        echo "Overwriting the result files of the run before (the output floor's cat writes into the existing files):"
        echo
        echo "| job | median | MB/s | × output floor (overwrite) |"
        echo "|---|---:|---:|---:|"
        for job in "${tq_jobs[@]}"; do
            local t
            t=$(median_of "$csv_over" "${label[$job]}")
            printf '| %s | %.3f s | %s | %s |\n' "${label[$job]}" "$t" "$(mb_per_s "$bytes" "$t")" "$(ratio "$t" "$t_out_over")"
        done
        printf '| output floor | %.3f s | %s | 1.00 |\n' "$t_out_over" "$(mb_per_s "$bytes" "$t_out_over")"
        echo
    } >>"$report"

    [[ ${KEEP:-0} == 1 ]] || rm -rf "$run" "$ref"
}

# --- the sparse table ---------------------------------------------------------

run_sparse() {
    local table=$out/tables/sparse-$size.inp run=$out/run/sparse
    local plain=$out/tables/fail10-$size.inp
    make_table fail10 10
    note "making the sparse table ($(human "$size"), a hole after the header)"
    printf 'id;city\r\n' >"$table"
    truncate -s "$size" "$table"

    rm -rf "$run"
    mkdir -p "$run"/{sparse,plain}
    ln -f "$table" "$run/sparse/TALQUIN.INP" 2>/dev/null || cp --sparse=always "$table" "$run/sparse/TALQUIN.INP"
    ln -f "$plain" "$run/plain/TALQUIN.INP" 2>/dev/null || cp "$plain" "$run/plain/TALQUIN.INP"

    # The hole is one record without its NUL bytes: an empty city, which
    # fails.
    local tq_cmd
    tq_cmd="$(printf %q "$binary") city==bonn"
    note "sparse: reference run of talquin"
    (cd "$run/sparse" && eval "$tq_cmd" >stdout.txt </dev/null) || die "talquin failed on the sparse table"
    cmp -s "$run/sparse/TALQUIN.OUT" <(printf 'id;city\r\n') || die "sparse: TALQUIN.OUT is not the header alone"
    cmp -s "$run/sparse/TALQUIN.OUX" <(printf '\r\n') || die "sparse: TALQUIN.OUX is not one empty record"
    grep -q '^Read: 1 lines' "$run/sparse/stdout.txt" || die "sparse: not one record read"

    local q_table q_run prepare
    q_table=$(printf %q "$table")
    q_run=$(printf %q "$run")
    prepare="rm -f"
    for f in "${result_files[@]}" stdout.txt; do
        prepare+=" $q_run/*/$f"
    done
    prepare+=" && sync"

    # The hole's pages are made in the page cache at the first reading.
    cat "$table" "$plain" >/dev/null
    sync

    note "sparse: timing ($runs runs each)"
    local csv=$out/results/sparse.csv
    hyperfine --warmup 1 --runs "$runs" --style basic \
        --export-json "$out/results/sparse.json" --export-csv "$csv" \
        --prepare "$prepare" \
        -n "talquin sparse" "cd $q_run/sparse && $tq_cmd >stdout.txt </dev/null" \
        -n "talquin plain" "cd $q_run/plain && $tq_cmd >stdout.txt </dev/null" \
        -n floor "cat $q_table >/dev/null && cat $q_table >/dev/null" >&2

    note "sparse: peak memory"
    local rss_sparse rss_plain
    rss_sparse=$(peak_rss_kib "$run/sparse" "$binary" city==bonn)
    rss_plain=$(peak_rss_kib "$run/plain" "$binary" city==bonn)

    local t_sparse t_plain t_floor bytes
    t_sparse=$(median_of "$csv" "talquin sparse")
    t_plain=$(median_of "$csv" "talquin plain")
    t_floor=$(median_of "$csv" floor)
    bytes=$(stat -c %s "$table")
    {
        echo "### sparse table: the header, then a hole (one line of NUL bytes)"
        echo
        echo "Table: $(human "$bytes"), of which $(du -k "$table" | cut -f1) KiB on the disk;" \
            "beside it talquin on the plain 10 % failing table of the same size." \
            "The floor reads the sparse table twice (\`cat\`)."
        echo
        echo "| job | median | MB/s | peak RSS | × plain | × floor |"
        echo "|---|---:|---:|---:|---:|---:|"
        row() {
            printf '| %s | %.3f s | %s | %s | %s | %s |\n' "$1" "$2" "$(mb_per_s "$bytes" "$2")" "$3" \
                "$(ratio "$2" "$t_plain")" "$(ratio "$2" "$t_floor")"
        }
        row "talquin, sparse table" "$t_sparse" "$(mib "$rss_sparse")"
        row "talquin, plain table" "$t_plain" "$(mib "$rss_plain")"
        row "floor, sparse table" "$t_floor" "—"
        echo
    } >>"$report"

    [[ ${KEEP:-0} == 1 ]] || rm -rf "$run"
    rm -f "$table"
}

for name in $tables; do
    case $name in
        fail10) run_table fail10 10 ;;
        fail50) run_table fail50 50 ;;
        long) run_table long 10 --long ;;
        sparse) run_sparse ;;
        *) die "unknown table: $name (known: fail10 fail50 long sparse)" ;;
    esac
done

# --- report ------------------------------------------------------------------

load_end=$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo "?")
cpu=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
header() {
    echo "# Benchmark results"
    echo
    echo "\`bench/run.sh\` on $(date '+%Y-%m-%d %H:%M %Z'): $(nproc) cores${cpu:+ ($cpu)}," \
        "Linux $(uname -r), tables of $(human "$size"), median of $runs runs after one warm-up;" \
        "load average $load_start at the start, $load_end at the end."
    echo "Versions: $(mawk -W version 2>&1 | head -n 1 | awk '{ print $1, $2, $3 }')," \
        "$(gawk --version | head -n 1 | cut -d, -f1), $(hyperfine --version)."
    echo
    echo "The job is \`talquin city==bonn\` with its standard output in a file, on every core and on two" \
        "(\`taskset -c $two_cores\`)${baseline:+, and the same for talquin before (built from ${baseline_rev:-$baseline})};" \
        "every talquin's files and console were checked byte-identical to one reference run, fresh and overwriting." \
        "mawk and GNU awk run" \
        "\`talquin_job.awk\`, whose TALQUIN.OUT and TALQUIN.OUX were checked byte-identical to talquin's." \
        "FLOOR reads the table twice and copies it once (\`cat\` twice, \`cp\`); the output floor" \
        "reads it twice and writes with \`cat\` exactly the bytes that talquin wrote." \
        "MB/s is the table's size over the median time."
    echo
}

echo >&2
header
cat "$report"
if [[ -n $results ]]; then
    { header; cat "$report"; } >"$results"
    note "results written to $results"
fi
