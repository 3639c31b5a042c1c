#!/usr/bin/env python3
"""Writes random qx_text documents with profiles, for holding one build of
the converter to another: every command, numbers of every shape, odd bytes,
long lines, cut-off files.

Usage: gen_docs.py OUTDIR COUNT [SEED]
Each document i is OUTDIR/dNNNN.qxt with OUTDIR/dNNNN.@qx beside it.
"""
import os
import random
import sys


def number(rng):
    """A token that may or may not read as a number."""
    digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 12)))
    if rng.random() < 0.3 and len(digits) > 3:
        # thousands commas, sometimes misplaced
        parts = []
        while len(digits) > 3:
            parts.insert(0, digits[-3:])
            digits = digits[:-3]
        parts.insert(0, digits)
        sep = "," if rng.random() < 0.9 else ",,"
        digits = sep.join(parts)
    if rng.random() < 0.4:
        digits += "." + "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 16)))
    if rng.random() < 0.1:
        digits = "." + digits.replace(".", "")
    s = digits
    r = rng.random()
    if r < 0.15:
        s = "$" + s
    elif r < 0.25:
        s = "(" + s + ")"
    elif r < 0.35:
        s = "-" + s
    elif r < 0.4:
        s = "+" + s
    elif r < 0.45:
        s = "(" + s
    if rng.random() < 0.15:
        s += "%"
    if rng.random() < 0.05:
        s = "0" + s
    return s


WORDS = ["Revenue", "Cost", "of", "sales", "Net", "income", "Total", "a", "-", "--------", "____", "$",
         "....", "Item", "x", "Q3", "12a", "1.2.3", "..", "!!", "::", "(", ")", "%", "'", "`"]


def numbers_line(rng):
    """One to six numbers apart, as a row of figures is."""
    s = " " * rng.choice([0, 0, 0, 1, 3])
    s += rng.choice([" ", "  ", " "]).join(number(rng) for _ in range(rng.randint(1, 6)))
    return s + rng.choice(["", "", " ", "%", "$", ".."])


def text(rng):
    if rng.random() < 0.5:
        return numbers_line(rng)
    parts = []
    for _ in range(rng.randint(0, 8)):
        r = rng.random()
        if r < 0.45:
            parts.append(number(rng))
        elif r < 0.9:
            parts.append(rng.choice(WORDS))
        else:
            parts.append("".join(chr(rng.choice([0x14, 0x15, 0x1F, 0x7F, 0x81, 0x9E, 0xA9, 0xE1, 0xFF, 0x01, 0x09,
                                                 0x0A, 0x0D, 0x0C]))
                                 for _ in range(rng.randint(1, 3))))
    sep = lambda: rng.choice([" ", " ", "  ", "   ", "\n", " \n ", "\t"])
    s = ""
    if rng.random() < 0.2:
        s += " " * rng.randint(1, 6)
    for p in parts:
        s += p + sep()
    if rng.random() < 0.05:
        s += "w" * rng.randint(200, 700)
    if rng.random() < 0.03:
        s += "[["
    return s


def profile(rng):
    lines = ["VERSION=1"]
    nfonts = rng.randint(1, 3)
    for f in range(1, nfonts + 1):
        lines += [f"FONTID={f}", f'NAME="Font {f}"', "STYLE=ROMAN", f"COLW={rng.choice([0, 7, 10, 12, 1, 30])}",
                  "LINEH=20", "PITCH=10", "PTSIZE=12", ""]
    nppd = rng.randint(1, 6)
    for p in range(1, nppd + 1):
        typ = rng.choice(["N", "N", "T", "T", "C"])
        lines += [f"PPDID={p}", f'NAME="P{p}"', f"TYPE={typ}", f"FONT={rng.randint(1, nfonts + 1)}",
                  f"COUNT={rng.randint(0, 20)}"]
        if rng.random() < 0.8:
            lines.append(f"L1MARG=0 {rng.randint(0, 400)}")
        if rng.random() < 0.8:
            lines.append(f"LMARG=0 {rng.randint(0, 400)}")
        lines.append("RMARG=0 720")
        if typ == "T" or rng.random() < 0.2:
            pos = 0
            for _ in range(rng.randint(1, 9)):
                pos += rng.randint(-20, 160)
                kind = rng.choice("LRDCS")
                w = rng.randint(0, 20)
                if kind == "D":
                    lines.append(f"TABSTOP=0 {pos} D {rng.randint(0, 18)} {rng.randint(0, 18)} {w} {w} "
                                 f"{rng.randint(-1, 4)} {rng.randint(-1, 4)}")
                elif kind == "C":
                    lines.append(f"TABSTOP=0 {pos} C {w} {w} {rng.randint(0, 9)} {rng.randint(0, 9)}")
                else:
                    lines.append(f"TABSTOP=0 {pos} {kind} {w} {w}")
        lines.append("")
    lines.append("END")
    return "\n".join(lines) + "\n", nppd


def document(rng, nppd):
    out = []
    if rng.random() < 0.9:
        out.append('[a"Doc";"Gen"]')
    out.append("[s1]")
    if rng.random() < 0.85:
        out.append("[z" + ";".join(str(rng.randint(0, 9)) for _ in range(14)) + "]")
    for _ in range(rng.randint(1, 60)):
        r = rng.random()
        ppd = rng.randint(1, nppd) if rng.random() < 0.95 else rng.randint(0, nppd + 1)
        if r < 0.3:
            out.append(f"[p{ppd}]" + text(rng))
            for _ in range(rng.randint(0, 3)):
                out.append(rng.choice(["[R", "[H", "[E]", "[T", "[f1]", "[Q", "[B"]) + text(rng))
            out.append("[N")
        elif r < 0.6:
            out.append(f"[e{ppd}]")
            for _ in range(rng.randint(1, 5)):
                for t in range(1, rng.randint(2, 8)):
                    out.append(f'[b{t};"";0;0]' + text(rng))
                out.append("[R")
            out.append(rng.choice(["[N", "[R", ""]))
        elif r < 0.7:
            out.append(f"[c{ppd};{rng.randint(0, 40)}]" + text(rng) + "[N")
        elif r < 0.75:
            out.append(f"[n{rng.choice('RO')}][s2]")
        elif r < 0.8:
            out.append(f"[v{rng.randint(0, 9)};{rng.randint(0, 12)}]")
        elif r < 0.83:
            out.append(f"[x1;2;3;4]")
        elif r < 0.86:
            out.append(f'[g"zone";1;2;3;4][0R"left"][1"x"]')
        elif r < 0.88:
            out.append("[z" + ";".join("1" for _ in range(14)) + "]")
        elif r < 0.9:
            out.append(f"[d10;20][m1;2;3;4]")
        elif r < 0.92:
            out.append(f"[q1]")  # a letter without a command
        else:
            out.append(text(rng))
    if rng.random() < 0.7:
        out.append("[nR]")
    if rng.random() < 0.8:
        out.append("[Z")
    doc = "".join(out)
    if rng.random() < 0.1:
        doc = doc[: rng.randint(0, len(doc))]
    if rng.random() < 0.03:
        doc += "[\x00x"
    return doc


def main():
    outdir, count = sys.argv[1], int(sys.argv[2])
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    os.makedirs(outdir, exist_ok=True)
    for i in range(count):
        rng = random.Random(seed * 1000003 + i)
        prof, nppd = profile(rng)
        doc = document(rng, nppd)
        base = os.path.join(outdir, f"d{i:04d}")
        with open(base + ".@qx", "w", encoding="latin-1") as f:
            f.write(prof)
        with open(base + ".qxt", "wb") as f:
            f.write(doc.encode("latin-1"))


if __name__ == "__main__":
    main()
