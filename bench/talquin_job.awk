# The job of `talquin COLUMN==VALUE`, written in plain awk (mawk or GNU awk)
# as the benchmark's peer. Run it in the table's folder as
#
#   LC_ALL=C awk -v col=city -v val=bonn -f talquin_job.awk TALQUIN.INP TALQUIN.INP
#
# naming the table twice, because the job reads it twice: a survey pass that
# counts separators and lines, then the check pass that writes TALQUIN.TIT,
# TALQUIN.OUT, TALQUIN.OUX and TALQUIN.LOG. Records end in CR LF, which holds
# for the generated tables (no lone CR, no NUL, no end-of-data byte), so a
# plain RS does the line cutting. TALQUIN.OUT and TALQUIN.OUX come out
# byte-identical to talquin's; the console lines carry the same text but not
# its exact layout.

BEGIN {
    RS = "\r\n"; ORS = "\r\n"; FS = ";"
    pass = 0
    max_sep = 0; min_sep = 9999; lines = 0
    q = "\""
    col = tolower(col); val = tolower(val)
}

# One quote off the front, one off the end, then blanks (0x20 only) off both
# ends.
function clean(f) {
    if (substr(f, 1, 1) == q) f = substr(f, 2)
    if (substr(f, length(f), 1) == q) f = substr(f, 1, length(f) - 1)
    sub(/^ +/, "", f)
    sub(/ +$/, "", f)
    return f
}

FNR == 1 { pass++ }

# Survey pass: an empty line has no field but still counts 0 separators.
pass == 1 {
    sep = NF ? NF - 1 : 0
    if (sep > max_sep) max_sep = sep
    if (sep < min_sep) min_sep = sep
    lines++
    next
}

# Header line of the check pass: copy it and find the column.
FNR == 1 {
    print "Maximum of " (max_sep + 1) " columns."
    print "Minimum of " (min_sep + 1) " columns."
    print "A sum of " lines " lines."
    print > "TALQUIN.TIT"
    close("TALQUIN.TIT")
    print > "TALQUIN.OUT"
    print "Searching for column " q col q "." > "TALQUIN.LOG"
    print "" > "TALQUIN.LOG"
    printf "" > "TALQUIN.OUX"
    index_ = 0
    for (i = 1; i <= (NF ? NF : 1); i++) {
        if (tolower(clean($i)) == col) { index_ = i; break }
    }
    if (!index_) {
        print "Column '" col "' not found."
        failed = 1
        exit 1
    }
    print "Sorting by column " index_ " "
    bad = 0
    next
}

# Record lines: a record with fewer fields gets the empty field.
{
    if (tolower(clean($index_)) == val) {
        print > "TALQUIN.OUT"
    } else {
        print "Line " (FNR - 1) " doesn't contains the correct value " q col q
        print > "TALQUIN.LOG"
        print "" > "TALQUIN.LOG"
        bad++
        print > "TALQUIN.OUX"
    }
}

END {
    if (failed || pass < 2) exit 1
    print "" > "TALQUIN.LOG"
    print strftime("%m-%d-%Y %H:%M:%S") > "TALQUIN.LOG"
    print "Read: " (lines - 1) " lines."
    print "Not found: " bad " lines."
}
