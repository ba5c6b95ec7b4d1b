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
#
# Jobs, each timed side by side on the same table:
#   talquin       talquin city==bonn, standard output to a file
#   mawk, gawk    talquin_job.awk doing the same job; their TALQUIN.OUT,
#                 TALQUIN.OUX, TALQUIN.TIT and TALQUIN.LOG (less its time
#                 stamp) must equal talquin's byte for byte
#   floor         read the table twice, copy it once
#   output floor  read the table twice, then write with cat exactly the bytes
#                 that talquin wrote (four result files and its console
#                 output) into fresh files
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
    mkdir -p "$run"/{talquin,mawk,gawk,floor,outfloor} "$ref"
    for job in talquin mawk gawk; do
        ln -f "$table" "$run/$job/TALQUIN.INP" 2>/dev/null || cp "$table" "$run/$job/TALQUIN.INP"
    done

    local tq_cmd mawk_cmd gawk_cmd
    tq_cmd="$(printf %q "$binary") city==bonn"
    mawk_cmd="mawk -v col=city -v val=bonn -f $(printf %q "$awk_job") TALQUIN.INP TALQUIN.INP"
    gawk_cmd="gawk -v col=city -v val=bonn -f $(printf %q "$awk_job") TALQUIN.INP TALQUIN.INP"

    # Reference run: talquin's bytes are what the awks must match and what
    # the output floor writes.
    note "$name: reference run of talquin"
    (cd "$run/talquin" && eval "$tq_cmd" >stdout.txt </dev/null) || die "talquin failed on $name"
    for f in "${result_files[@]}" stdout.txt; do
        [[ -f $run/talquin/$f ]] || die "talquin wrote no $f on $name"
        mv "$run/talquin/$f" "$ref/$f"
    done

    # The generator knows which records fail; talquin must agree.
    local oux_lines out_lines
    oux_lines=$(wc -l <"$ref/TALQUIN.OUX")
    out_lines=$(wc -l <"$ref/TALQUIN.OUT")
    ((oux_lines == failing)) || die "$name: TALQUIN.OUX has $oux_lines lines, the table has $failing failing records"
    ((out_lines == records - failing + 1)) || die "$name: TALQUIN.OUT has $out_lines lines, expected $((records - failing + 1))"

    for job in mawk gawk; do
        local cmd=${job}_cmd
        note "$name: checking the $job job against talquin"
        (cd "$run/$job" && eval "${!cmd}" >stdout.txt </dev/null) || die "$job failed on $name"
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

    # Every run starts with fresh output files and no write-back of earlier
    # runs pending, as a first run would: without the sync, a job is timed
    # while the system still writes out what the jobs before it wrote.
    local prepare="rm -f $q_run/floor/copy"
    for f in "${result_files[@]}" stdout.txt; do
        prepare+=" $q_run/*/$f"
    done
    prepare+=" && sync"

    # Warm the page cache and get the generated bytes to disk, so no
    # write-back of them runs during the timing.
    cat "$table" "$ref"/* >/dev/null
    sync

    note "$name: timing ($runs runs each)"
    local json=$out/results/$name.json csv=$out/results/$name.csv
    hyperfine --warmup 1 --runs "$runs" --style basic \
        --export-json "$json" --export-csv "$csv" \
        --prepare "$prepare" \
        -n talquin "cd $q_run/talquin && $tq_cmd >stdout.txt </dev/null" \
        -n mawk "cd $q_run/mawk && $mawk_cmd >stdout.txt </dev/null" \
        -n gawk "cd $q_run/gawk && $gawk_cmd >stdout.txt </dev/null" \
        -n floor "$floor_cmd" \
        -n "output floor" "$outfloor_cmd" >&2

    note "$name: peak memory"
    local rss_tq rss_mawk rss_gawk
    rss_tq=$(peak_rss_kib "$run/talquin" "$binary" city==bonn)
    rss_mawk=$(peak_rss_kib "$run/mawk" mawk -v col=city -v val=bonn -f "$awk_job" TALQUIN.INP TALQUIN.INP)
    rss_gawk=$(peak_rss_kib "$run/gawk" gawk -v col=city -v val=bonn -f "$awk_job" TALQUIN.INP TALQUIN.INP)

    local t_tq t_mawk t_gawk t_floor t_out
    t_tq=$(median_of "$csv" talquin)
    t_mawk=$(median_of "$csv" mawk)
    t_gawk=$(median_of "$csv" gawk)
    t_floor=$(median_of "$csv" floor)
    t_out=$(median_of "$csv" "output floor")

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
        echo "| job | median | MB/s | peak RSS | × mawk | × floor | × output floor |"
        echo "|---|---:|---:|---:|---:|---:|---:|"
        row() {
            printf '| %s | %.3f s | %s | %s | %s | %s | %s |\n' "$1" "$2" "$(mb_per_s "$bytes" "$2")" "$3" \
                "$(ratio "$2" "$t_mawk")" "$(ratio "$2" "$t_floor")" "$(ratio "$2" "$t_out")"
        }
        row talquin "$t_tq" "$(mib "$rss_tq")"
        row mawk "$t_mawk" "$(mib "$rss_mawk")"
        row "GNU awk" "$t_gawk" "$(mib "$rss_gawk")"
        row floor "$t_floor" "—"
        row "output floor" "$t_out" "—"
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
    echo "The job is \`talquin city==bonn\` with its standard output in a file; mawk and GNU awk run" \
        "\`talquin_job.awk\`, whose TALQUIN.OUT and TALQUIN.OUX were checked byte-identical to talquin's." \
        "The floor reads the table twice and copies it once (\`cat\` twice, \`cp\`); the output floor" \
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
