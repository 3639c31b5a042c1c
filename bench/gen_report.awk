# Writes the body of a long financial report in qx_text, for the profile
# bench/dense.@qx: sections of a centred heading, a prose paragraph, a wide
# table of twelve monthly figures per row (currency, parentheses, percent,
# comma-grouped counts, dashes), a short summary table and a note. Lines are
# long so that a megabyte of text stays well within the worksheet's rows.
#
# The text is deterministic: a fixed-seed generator with exact integer
# arithmetic, so every awk gives the same bytes.
#
# Usage: awk -v bytes=N -f gen_report.awk   (stops at the first section end
#        at or past N bytes; the header and the trailer are not written)

function rnd(n) {
    seed = (seed * 16807) % 2147483647
    return seed % n
}

function grouped(v,    s, out) {
    s = sprintf("%d", v)
    out = ""
    while (length(s) > 3) {
        out = "," substr(s, length(s) - 2) out
        s = substr(s, 1, length(s) - 3)
    }
    return s out
}

function money(v) { return grouped(int(v / 100)) "." sprintf("%02d", v % 100) }

function emit(text) {
    printf "%s", text
    written += length(text)
}

# One figure of a wide-table row, in the style the row's kind calls for.
function figure(kind,    v) {
    if (kind == 0) return "$" money(rnd(9000000) + 10000)
    if (kind == 1) return "(" money(rnd(5000000) + 1000) ")"
    if (kind == 2) return grouped(rnd(90000) + 100)
    if (kind == 3) return (rnd(2) ? "-" : "") rnd(40) "." rnd(10) "%"
    if (kind == 4) return rnd(4) ? money(rnd(800000)) : "-"
    v = rnd(3000000) - 1000000
    return v < 0 ? "(" money(-v) ")" : money(v)
}

function prose_line(    line, w) {
    line = ""
    while (length(line) < 170) {
        w = rnd(20)
        if (w == 0) w = "$" grouped(rnd(20000) + 100)
        else if (w == 1) w = rnd(30) "." rnd(10) "%"
        else w = words[rnd(nwords) + 1]
        line = line (line == "" ? "" : " ") w
    }
    return line
}

function section(k,    title, i, m, kind, row) {
    title = sprintf("Section %d: %s and %s by region", k, topics[k % ntopics + 1], topics[(k * 7 + 3) % ntopics + 1])
    emit("[c1;" length(title) "]" title "[N\n")

    emit("[p2]")
    for (i = 1; i <= 4; i++) emit(prose_line() (i < 4 ? ".[R\n" : ".[N\n"))

    row = "[e5][b1;\"\";0;0]Line item"
    for (m = 1; m <= 12; m++) row = row "[b" m + 1 ";\"\";0;0]" months[m]
    emit(row "[R\n")
    for (i = 1; i <= 12; i++) {
        kind = (i + k) % 6
        row = "[b1;\"\";0;0]" items[(i + k) % nitems + 1] " " k "." i
        for (m = 1; m <= 12; m++) row = row "[b" m + 1 ";\"\";0;0]" figure(kind)
        emit(row (i < 12 ? "[R\n" : "[N\n"))
    }

    emit("[e3][b1;\"\";0;0]Summary[b2;\"\";0;0]Units[b3;\"\";0;0]Amount[b4;\"\";0;0]Change[R\n")
    for (i = 1; i <= 4; i++)
        emit("[b1;\"\";0;0]" items[(i * 3 + k) % nitems + 1] "[b2;\"\";0;0]" figure(2) "[b3;\"\";0;0]" figure(5) "[b4;\"\";0;0]" figure(3) "[R\n")
    emit("[b1;\"\";0;0]------------------[b2;\"\";0;0]-----[b3;\"\";0;0]----------[b4;\"\";0;0]------[R\n")
    emit("[b1;\"\";0;0]Total ..........[b2;\"\";0;0][b3;\"\";0;0]$" money(rnd(9000000)) "[b4;\"\";0;0]" figure(3) "[N\n")

    emit("[p4]* " prose_line() ".[R\n")
    emit(prose_line() ".[N\n")
}

BEGIN {
    seed = 20240630
    nwords = split("the of revenue quarter region sales growth margin costs were higher lower than expected " \
        "while units shipped rose fell in each market and our teams held prices steady across all " \
        "product lines operating expenses include freight currency effects one-off charges for " \
        "restructuring as well as new hires in the second half compared with last year budget " \
        "forecast outlook remains cautious demand orders backlog cash flow improved slightly", words, " ")
    ntopics = split("Revenue,Gross margin,Operating costs,Headcount,Inventory,Receivables,Capital spending," \
        "Freight,Marketing,Research", topics, ",")
    nitems = split("Revenue,Cost of sales,Gross profit,Operating expenses,Freight and duty,Marketing,Salaries," \
        "Rent and utilities,Depreciation,Other income,Interest,Taxes,Units shipped,Returns", items, ",")
    split("January,February,March,April,May,June,July,August,September,October,November,December", months, ",")
    if (bytes == "") bytes = 1048576
    for (k = 1; written < bytes; k++) section(k)
}
