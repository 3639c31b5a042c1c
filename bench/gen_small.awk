# Writes COUNT small documents of about 4 KB into DIR, taking turns among the
# bundled examples' kinds: a quarterly report (r*.qxt), a memo (m*.qxt) and a
# price list with entry fields (p*.qxt). Each document gets its own profile
# beside it, a copy of its kind's profile from EXAMPLES.
#
# The text is deterministic: a fixed-seed generator with exact integer
# arithmetic, so every awk gives the same bytes.
#
# Usage: awk -v count=N -v dir=DIR -v examples=DIR -f gen_small.awk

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

function slurp(path,    text, line) {
    text = ""
    while ((getline line < path) > 0) text = text line "\n"
    close(path)
    if (text == "") {
        print "gen_small.awk: cannot read " path > "/dev/stderr"
        exit 2
    }
    return text
}

function sentence(width,    line, w) {
    line = ""
    while (length(line) < width) {
        w = rnd(24)
        if (w == 0) w = "$" grouped(rnd(5000) + 10)
        else if (w == 1) w = rnd(20) "%"
        else w = words[rnd(nwords) + 1]
        line = line (line == "" ? "" : " ") w
    }
    return line
}

function title(text) { return "[c1;" length(text) "]" text "[N\n" }

function head(name, dept) { return "[a\"" name "\";\"" dept "\"]\n[s1]\n[z0;0;0;0;0;0;0;0;0;0;0;0;0;0]\n" }

function report(n,    doc, i, v) {
    doc = head("Quarterly report " n, "Finance") title("Quarter " (n % 4 + 1) " Results " (2000 + n % 25))
    doc = doc "[p2]All figures in US dollars; amounts in parentheses are losses.[N\n"
    doc = doc "[e3][b1;\"\";0;0]Line item[b2;\"\";0;0]Units[b3;\"\";0;0]Amount[b4;\"\";0;0]Change[R\n"
    while (length(doc) < 3700) {
        i = rnd(nitems) + 1
        v = rnd(6000000) - 2000000
        doc = doc "[b1;\"\";0;0]" items[i] "[b2;\"\";0;0]" (rnd(5) ? grouped(rnd(9000) + 1) : "(" rnd(900) ")") \
            "[b3;\"\";0;0]" (v < 0 ? "(" money(-v) ")" : (rnd(2) ? "$" : "") money(v)) \
            "[b4;\"\";0;0]" (rnd(2) ? "-" : "") rnd(40) "." rnd(10) "%[R\n"
    }
    doc = doc "[b1;\"\";0;0]Net income ..........[b2;\"\";0;0][b3;\"\";0;0]$" money(rnd(900000)) "[b4;\"\";0;0]" rnd(30) ".25%[N\n"
    doc = doc "[p4]* Units are thousands of items shipped; a dash means not applicable.[R\n"
    return doc sentence(50) ".[N\n[nR]\n[Z\n"
}

function memo(n,    doc, i) {
    doc = head("Memo " n, "Facilities") title("MEMORANDUM") "[v0;2]\n"
    doc = doc "[p2]To: All staff[R\nFrom:   Facilities team[R\nDate: " (n % 28 + 1) " March 2024[R\nSubject: Notice " n "[N\n[v0;4]\n"
    while (length(doc) < 3600) {
        doc = doc "[p3]"
        for (i = 1; i < 5; i++) doc = doc sentence(62) (i == 2 ? " caf\202 \234" rnd(200) : "") "[R\n"
        doc = doc sentence(30) ".[N\n"
        if (rnd(3) == 0) doc = doc "[p4]* " sentence(55) "[R\n" sentence(20) ".[N\n"
    }
    return doc "[p3]Thank you for your help.[R\n   Facilities team[N\n[nR]\n[Z\n"
}

function pricelist(n,    doc, i) {
    doc = head("Price list " n, "Sales") title("PRICE LIST " (2000 + n % 25))
    doc = doc "[p2]Prices in dollars, before sales tax. Enter the quantity you need in the Qty column.[N\n"
    doc = doc "[e3][b1;\"\";0;0]Item[b3;\"\";0;0]Price[b4;\"\";0;0]Qty[b5;\"\";0;0]Code[R\n"
    while (length(doc) < 3800) {
        i = rnd(nitems) + 1
        doc = doc "[b1;\"\";0;0]" products[rnd(nproducts) + 1] ", " rnd(500) "[b2;\"\";0;0]$[b3;\"\";0;0]" money(rnd(200000) + 50) \
            "[b4;\"\";0;0][E0[b5;\"\";0;0]" sprintf("%c%c-%d", 65 + rnd(26), 65 + rnd(26), rnd(1000)) "[R\n"
    }
    doc = doc "[b1;\"\";0;0]Stapler[b2;\"\";0;0]$[b3;\"\";0;0]12[b4;\"\";0;0][E0[b5;\"\";0;0]ST-1[N\n"
    return doc "[p2]Orders above $500 get a discount of 5%.[N\n[nR]\n[Z\n"
}

BEGIN {
    seed = 4242
    nwords = split("our department moves to the new building on friday please pack your desk by thursday " \
        "evening crates and labels will be handed out each team has a budget for equipment submit requests " \
        "through the usual form anything above that amount needs approval of the head leave monitors on " \
        "desks movers take care of them and cabling", words, " ")
    nitems = split("Revenue,Cost of sales,Operating expenses,Other income,Freight,Marketing,Salaries,Rent," \
        "Depreciation,Interest,Taxes,Returns", items, ",")
    nproducts = split("Desk lamp brass,Office chair,Filing cabinet (3 drawers),Paper A4 500 sheets,Stapler," \
        "Whiteboard,Monitor arm,Desk organiser,Toner cartridge,Envelopes C5", products, ",")
    kinds[0] = "r"; kinds[1] = "m"; kinds[2] = "p"
    profile["r"] = slurp(examples "/report.@qx")
    profile["m"] = slurp(examples "/memo.@qx")
    profile["p"] = slurp(examples "/pricelist.@qx")
    for (n = 1; n <= count; n++) {
        k = kinds[n % 3]
        base = dir "/" k sprintf("%05d", n)
        if (k == "r") text = report(n)
        else if (k == "m") text = memo(n)
        else text = pricelist(n)
        printf "%s", text > (base ".qxt")
        close(base ".qxt")
        printf "%s", profile[k] > (base ".@qx")
        close(base ".@qx")
    }
}
