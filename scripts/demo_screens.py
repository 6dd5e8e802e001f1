#!/usr/bin/env python3
"""Writes the demo's prepared screen files NEEDANSI, NOUSER and NOTASK into a language's
screen-file directory, each as .ASC (plain CP437 text), .ANS (ANSI codes) and .AVT
(AVATAR/0 codes), in German or English.

    demo_screens.py DIR de|en
"""

import os
import sys

TEXTS = {
    "de": {
        "NEEDANSI": ["QUIRLBOTE braucht ANSI oder AVATAR",
                     "Schalten Sie bitte in Ihrem Terminalprogramm",
                     "die ANSI- oder AVATAR-Emulation ein."],
        "NOUSER": ["Niemand sonst ist online",
                   "Im Moment sind Sie der einzige Benutzer.",
                   "Versuchen Sie es später noch einmal !"],
        "NOTASK": ["Alle Chat-Plätze sind belegt",
                   "Sechs Benutzer chatten schon miteinander.",
                   "Versuchen Sie es bitte gleich noch einmal."],
        "key": "Drücken Sie eine Taste !",
    },
    "en": {
        "NEEDANSI": ["QUIRLBOTE needs ANSI or AVATAR",
                     "Please switch your terminal program",
                     "to ANSI or AVATAR emulation."],
        "NOUSER": ["Nobody else is online",
                   "At the moment you are the only user.",
                   "Please try again later !"],
        "NOTASK": ["All chat places are taken",
                   "Six users are chatting already.",
                   "Please try again in a moment."],
        "key": "Press a key !",
    },
}

TOP, LEFT, WIDTH = 8, 12, 56  # the box: first row, first column, width (1-based)


def box_rows(lines, key):
    """The box's rows as (row, text) in CP437: a double frame around the centred lines."""
    inner = WIDTH - 2
    body = [lines[0], ""] + lines[1:] + ["", key]
    rows = [(TOP, "╔" + "═" * inner + "╗")]
    for i, text in enumerate(body):
        rows.append((TOP + 1 + i, "║" + text.center(inner) + "║"))
    rows.append((TOP + 1 + len(body), "╚" + "═" * inner + "╝"))
    return [(r, t.encode("cp437")) for r, t in rows]


def asc(lines, key):
    out = b"\r\n" * (TOP - 1)
    for _, text in box_rows(lines, key):
        out += b" " * (LEFT - 1) + text + b"\r\n"
    return out


def ans(lines, key):
    out = b"\x1b[0;1;37;44m\x1b[2J"
    for i, (row, text) in enumerate(box_rows(lines, key)):
        colour = b"\x1b[1;33;44m" if i == 1 else b"\x1b[1;37;44m"
        out += b"\x1b[%d;%dH" % (row, LEFT) + colour + text
    return out + b"\x1b[0m\x1b[%d;1H" % (TOP + len(lines) + 6)


def avt(lines, key):
    out = b"\x16\x01\x1f\x0c"  # white on blue, clear the screen
    for i, (row, text) in enumerate(box_rows(lines, key)):
        out += b"\x16\x08" + bytes([row, LEFT])
        out += b"\x16\x01" + (b"\x1e" if i == 1 else b"\x1f")
        if len(set(text[1:-1])) == 1:  # a frame row: its line as one repeated character
            out += text[:1] + b"\x19" + text[1:2] + bytes([len(text) - 2]) + text[-1:]
        else:
            out += text
    return out + b"\x16\x01\x07\x16\x08" + bytes([TOP + len(lines) + 6, 1])


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in TEXTS:
        sys.exit("usage: demo_screens.py DIR de|en")
    directory, lang = sys.argv[1], TEXTS[sys.argv[2]]
    os.makedirs(directory, exist_ok=True)
    for name in ("NEEDANSI", "NOUSER", "NOTASK"):
        for ext, make in ((".ASC", asc), (".ANS", ans), (".AVT", avt)):
            with open(os.path.join(directory, name + ext), "wb") as f:
                f.write(make(lang[name], lang["key"]))


if __name__ == "__main__":
    main()
