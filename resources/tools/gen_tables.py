#!/usr/bin/env python3
"""Writes the built-in resource tables of KVHRes and KVHMRes.

The real tables belong to the host application. What this script writes
fills every id of the published ranges so that any lookup by number finds
something of the right kind:

  * data/KVHRes/texts.tsv      id <TAB> text (UTF-8), every text id
  * data/KVHRes/pictures.tsv   id <TAB> kind <TAB> file <TAB> hot x <TAB> hot y
  * data/KVHRes/pictures/*.png one picture of our own per bitmap, icon, cursor
  * data/KVHMRes/modules.tsv   id <TAB> module file name, ids 2 to 2305
  * KVResourceIds.h, KVModuleIds.h  the id enums
  * KVHRes.qrc, KVHMRes.qrc    the resource collections compiled in

Run it from anywhere: python3 resources/tools/gen_tables.py
The output is committed; run the script again after changing it.
"""

import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)  # resources/

# ---------------------------------------------------------------------------
# Texts

# Texts that the components themselves show: taken over verbatim.
FIXED_TEXTS = {
    6001: ("IDS_BTN_ABORT", "&Abbruch"),
    6002: ("IDS_BTN_LESS", "Weni&ger"),
    6003: ("IDS_BTN_MORE", "&Mehr"),
    6004: ("IDS_BTN_OK", "&OK"),
    6005: ("IDS_BTN_IGNORE", "&Ignorieren"),
    6006: ("IDS_BTN_CANCEL", "&Abbrechen"),
    6007: ("IDS_BTN_RETRY", "&Wiederholen"),
    6008: ("IDS_BTN_NO", "&Nein"),
    6009: ("IDS_BTN_YES", "&Ja"),
    10055: ("IDS_GLE1_FEHFUNKTEXT", "Die Funktion % konnte nicht ausgeführt werden."),
}

# (enum, first id, last id, category code, German role word)
TEXT_RANGES = [
    ("KVDBTableStrings", 1001, 1151, "DBT", "Tabelle"),
    ("KVDBColumnStrings", 1501, 2934, "DBC", "Spalte"),
    ("KVButtonStrings", 6001, 6009, "BTN", "Schaltfläche"),
    ("KVRecordsetKeyStrings", 7001, 7020, "RSK", "SCHLUESSEL"),
    ("KVQuestionStrings", 8001, 8007, "ASK", "Frage"),
    ("KVWarningStrings", 9001, 9001, "WRN", "Warnung"),
    ("KVGLErrorStrings", 10001, 10064, "GLE", "Meldung"),
    ("KVSystemErrorStrings", 11001, 11001, "SYE", "Systemfehler"),
    ("KVDBErrorStrings", 12001, 12002, "DBE", "Datenbankfehler"),
    ("KVErrorStrings", 13001, 13050, "ERR", "Fehler"),
    ("KVFileNameStrings", 14001, 14007, "FIL", "Datei"),
    ("KVDirectoryNameStrings", 14501, 14504, "DIR", "Ordner"),
    ("KVRightNames", 20001, 20132, "RIG", "Recht"),
    ("KVStrings", 22001, 22001, "INF", "Hinweis"),
    ("KVDivStrings", 30001, 30002, "DIV", "Hersteller"),
    ("KVFRM", 40001, 40147, "FRM", "Prozedur"),
]

# Texts with placeholders: id -> number of "%". 33 in all.
PLACEHOLDERS = {
    8001: 3, 8002: 1, 8003: 2,
    10002: 1, 10005: 2, 10010: 1, 10013: 1, 10020: 2, 10024: 1, 10030: 1,
    10033: 3, 10040: 1, 10047: 2, 10050: 1, 10055: 1, 10058: 1, 10062: 2,
    10064: 1,
    11001: 1,
    12001: 1, 12002: 1,
    13003: 1, 13007: 1, 13012: 2, 13015: 1, 13020: 1, 13024: 3, 13028: 1,
    13031: 1, 13036: 2, 13040: 1, 13044: 1, 13049: 2,
}

NO_TEXT = {40001}  # the first procedure id has no text


def text_member(code, word, ident):
    if ident in FIXED_TEXTS:
        return FIXED_TEXTS[ident][0]
    if code == "DIV":
        return "IDS_COMPANYNAMEOLD" if ident == 30001 else "IDS_COMPANYNAME"
    digit = str(PLACEHOLDERS[ident]) if ident in PLACEHOLDERS else ""
    if code == "FRM":
        return "IDS_FRM_FRM%d_PROC%d" % (ident, ident)
    stem = {"RSK": "KEY", "RIG": "RECHT", "INF": "DATENGEAENDERT"}.get(code, word.upper())
    stem = stem.replace("Ä", "AE").replace("Ö", "OE").replace("Ü", "UE")
    return "IDS_%s%s_%s%d" % (code, digit, stem, ident)


def text_of(code, word, ident):
    if ident in FIXED_TEXTS:
        return FIXED_TEXTS[ident][1]
    count = PLACEHOLDERS.get(ident, 0)
    if code == "RSK":
        base = "SCHLUESSEL%d" % ident
    elif code == "RIG":
        base = "\\Bereich %d\\Recht %d" % (ident, ident)
    elif code == "FIL":
        base = "Datei%d.dat" % ident
    elif code == "DIR":
        base = "Ordner%d" % ident
    elif code == "DIV":
        base = "Hersteller %d%s" % (ident, " (früher)" if ident == 30001 else "")
    elif code == "FRM":
        base = "Prozedur%d" % ident
    else:
        base = "%s %d" % (word, ident)
    if count:
        base += " (" + ", ".join(["%"] * count) + ")"
    return base


def build_texts():
    rows, enums = [], []
    for enum, first, last, code, word in TEXT_RANGES:
        members = []
        for ident in range(first, last + 1):
            members.append((text_member(code, word, ident), ident))
            if ident not in NO_TEXT:
                rows.append((ident, text_of(code, word, ident)))
        enums.append((enum, members))
    return rows, enums


# ---------------------------------------------------------------------------
# Pictures

# Names of the picture enum. Bitmaps come in roles; every id gets a name.
BITMAP_ROLES = [
    # toolbar and button pictures in up, down and disabled states
    "NEW", "OPEN", "SAVE", "DELETE", "PRINT", "PREVIEW", "SEARCH", "FIRST",
    "PREV", "NEXT", "LAST", "CUT", "COPY", "PASTE", "UNDO", "REFRESH",
    "HELP", "CLOSE", "OK", "CANCEL", "EDIT", "MAIL", "CALENDAR", "DETAILS",
    "EXPORT", "IMPORT", "OPTIONS", "USER", "LOCK", "UNLOCK", "ATTACH",
    "NOTE", "PHONE", "FAX", "LINK", "ARCHIVE", "INFO", "WARN", "STOP",
    "BACK", "FORWARD", "TOOLS",
]
TREE_ROLES = [
    # tree node pictures for document kinds
    "ANGEBOT", "AUFTRAG", "LIEFERSCHEIN", "RECHNUNG", "GUTSCHRIFT",
    "BESTELLUNG", "EINGANGSRECHNUNG", "BRIEF", "EMAIL", "NOTIZ", "TELEFONAT",
    "DOKUMENT", "ORDNER", "ORDNEROFFEN", "VORLAGE", "SERIENNUMMER",
    "KUNDE", "INTERESSENT", "LIEFERANT", "ARTIKEL", "PROJEKT", "TERMIN",
    "AUFGABE", "STICHWORT", "BILD", "TABELLE", "BERICHT", "STORNO",
    "ERLEDIGT", "OFFEN", "TEILWEISE", "GESPERRT", "KOPIE", "VERKNUEPFUNG",
    "GRUPPE", "WURZEL",
]
SORT_ROLES = ["SORTASC", "SORTDESC", "SORTNONE", "FILTER", "FILTERON",
              "FILTEROFF", "FILTERDEL", "SORTFILTER"]

ICONS = {113: "IDI_DROPOK", 114: "IDI_NODROP", 174: "IDI_CUSTOMER",
         175: "IDI_SUPPLIER", 267: "IDI_KORVANT"}
CURSORS = {222: "IDC_DRAGMOVE", 223: "IDC_DRAGCOPY"}
QUIL_IDS = range(104, 111)           # seven names without a resource
EMPTY_IDS = (221, 269, 308)          # names without a resource
SHARED_IDS = (220, 253, 255)         # two bitmap names, one bitmap
CURSOR_ALIASES = {222: "IDB_DRAGMOVE", 223: "IDB_DRAGCOPY"}  # no bitmap
GAPS = set(range(150, 160)) | set(range(180, 190)) | set(range(196, 206)) | \
    set(range(230, 240)) | set(range(280, 288)) | set(range(320, 330)) | \
    set(range(340, 348)) | {112, 352}


def picture_plan():
    """[(id, [names], kind)] where kind is bitmap, icon, cursor or None."""
    roles = []
    for r in SORT_ROLES[:3]:
        roles.append("IDB_" + r)
    for r in BITMAP_ROLES:
        for state in ("UP", "DOWN", "DIS"):
            roles.append("IDB_%s_%s" % (r, state))
    for r in TREE_ROLES:
        roles.append("IDB_TREE_" + r)
    for r in SORT_ROLES[3:]:
        roles.append("IDB_" + r)
    quil = ["IDB_%s_QUIL" % r for r in ("NEW", "OPEN", "SAVE", "DELETE", "PRINT", "SEARCH", "MAIL")]
    plan, it = [], iter(roles)
    for ident in range(101, 356):
        if ident in GAPS:
            continue
        if ident in ICONS:
            plan.append((ident, [ICONS[ident]], "icon"))
        elif ident in CURSORS:
            plan.append((ident, [CURSORS[ident], CURSOR_ALIASES[ident]], "cursor"))
        elif ident in QUIL_IDS:
            plan.append((ident, [quil[ident - 104]], None))
        elif ident in EMPTY_IDS:
            plan.append((ident, ["IDB_RESERVED%d" % ident], None))
        else:
            name = next(it)
            names = [name]
            if ident in SHARED_IDS:
                names.append(name + "_ALT")
            plan.append((ident, names, "bitmap"))
    left = list(it)
    assert not left, "unused bitmap names: %r" % left
    return plan


# A 3x5 pixel font for digits, rows top to bottom, three bits each.
DIGITS = {
    "0": (7, 5, 5, 5, 7), "1": (2, 6, 2, 2, 7), "2": (7, 1, 7, 4, 7),
    "3": (7, 1, 3, 1, 7), "4": (5, 5, 7, 1, 1), "5": (7, 4, 7, 1, 7),
    "6": (7, 4, 7, 5, 7), "7": (7, 1, 2, 2, 2), "8": (7, 5, 7, 5, 7),
    "9": (7, 5, 7, 1, 7),
}


class Canvas:
    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[fill for _ in range(w)] for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, light, dark):
        for x in range(x0, x1 + 1):
            self.set(x, y0, light)
            self.set(x, y1, dark)
        for y in range(y0, y1 + 1):
            self.set(x0, y, light)
            self.set(x1, y, dark)

    def line(self, x0, y0, x1, y1, c, width=1):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = x0 + (x1 - x0) * i / steps
            y = y0 + (y1 - y0) * i / steps
            for dx in range(width):
                for dy in range(width):
                    self.set(int(round(x)) + dx, int(round(y)) + dy, c)

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def ring(self, cx, cy, r, width, c):
        for y in range(self.h):
            for x in range(self.w):
                d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
                if r - width <= d <= r:
                    self.set(x, y, c)

    def number(self, x, y, text, c):
        for ch in text:
            rows = DIGITS[ch]
            for j, bits in enumerate(rows):
                for i in range(3):
                    if bits & (4 >> i):
                        self.set(x + i, y + j, c)
            x += 4

    def png(self):
        raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in self.px)

        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# The 16 colours of the classic palette that the bitmaps used.
PALETTE = [(0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (128, 0, 128),
           (128, 128, 0), (0, 0, 255), (0, 160, 0), (0, 128, 255), (192, 0, 0)]
BLACK, WHITE = (0, 0, 0, 255), (255, 255, 255, 255)
GREY, SILVER, DARK = (128, 128, 128, 255), (192, 192, 192, 255), (64, 64, 64, 255)


def draw_bitmap(ident, name):
    """A 16x16 button or node picture that shows its id."""
    c = Canvas(16, 16, SILVER)
    colour = PALETTE[ident % len(PALETTE)] + (255,)
    text_colour = WHITE
    if name.endswith("_DOWN"):
        c.frame(0, 0, 15, 15, DARK, WHITE)
        c.rect(1, 1, 14, 14, colour)
    elif name.endswith("_DIS"):
        c.frame(0, 0, 15, 15, WHITE, GREY)
        c.rect(2, 2, 13, 13, SILVER)
        text_colour = GREY
    elif name.startswith("IDB_TREE_"):
        c = Canvas(16, 16, WHITE)
        text_colour = WHITE
        c.rect(1, 3, 14, 14, colour)
        c.rect(1, 1, 7, 3, colour)
        c.frame(1, 3, 14, 14, BLACK, BLACK)
    elif "SORT" in name or "FILTER" in name:
        c = Canvas(16, 16, WHITE)
        text_colour = colour
        if "SORT" in name:
            tip_up = name != "IDB_SORTDESC"
            for row in range(6):
                half = row if tip_up else 5 - row
                c.rect(8 - half, 1 + row, 7 + half, 1 + row, colour)
        else:
            for row in range(6):
                c.rect(2 + row, 1 + row, 13 - row, 1 + row, colour)
            c.rect(7, 6, 8, 9, colour)
    else:
        c.frame(0, 0, 15, 15, WHITE, DARK)
        c.rect(1, 1, 14, 14, colour)
    digits = str(ident)
    c.number(8 - (len(digits) * 4 - 1) // 2, 9, digits, text_colour)
    return c


def draw_icon(ident):
    c = Canvas(32, 32)
    if ident == 113:  # drop allowed: green disc with a check mark
        c.disc(16, 16, 15, (0, 150, 0, 255))
        c.line(8, 16, 13, 22, WHITE, 3)
        c.line(13, 22, 24, 9, WHITE, 3)
    elif ident == 114:  # drop not allowed: red ring with a bar
        c.ring(16, 16, 15, 4, (200, 0, 0, 255))
        c.line(7, 7, 24, 24, (200, 0, 0, 255), 4)
    elif ident == 174:  # customer: a person
        c.disc(16, 9, 6, (0, 70, 160, 255))
        c.disc(16, 28, 12, (0, 70, 160, 255))
        c.rect(0, 30, 31, 31, (0, 0, 0, 0))
    elif ident == 175:  # supplier: a box on a truck
        c.rect(2, 8, 20, 22, (160, 90, 0, 255))
        c.rect(21, 13, 29, 22, (100, 100, 100, 255))
        c.disc(8, 25, 3.5, BLACK)
        c.disc(24, 25, 3.5, BLACK)
    else:  # 267, the maker's logo: a "K" on a blue square
        c.rect(1, 1, 30, 30, (0, 51, 153, 255))
        c.rect(8, 6, 12, 25, WHITE)
        c.line(12, 16, 23, 6, WHITE, 4)
        c.line(13, 15, 23, 25, WHITE, 4)
    return c


def draw_cursor(ident):
    """An arrow with a document under it; the copy cursor adds a plus."""
    c = Canvas(32, 32)
    for row in range(16):
        for col in range(row + 1):
            edge = col == 0 or col == row or row == 15
            if row < 12 or col < 5:
                c.set(col, row, BLACK if edge else WHITE)
    for row in range(12, 16):
        c.set(row - 12 + 5, row, BLACK)
    c.rect(12, 18, 24, 28, WHITE)
    c.frame(12, 18, 24, 28, BLACK, BLACK)
    if ident == 223:
        c.rect(20, 22, 30, 30, WHITE)
        c.frame(20, 22, 30, 30, BLACK, BLACK)
        c.rect(22, 25, 28, 27, BLACK)
        c.rect(24, 23, 26, 29, BLACK)
    return c


# ---------------------------------------------------------------------------
# Modules

EXTENSIONS = [("FRM", "frm"), ("CLS", "cls"), ("BAS", "mod"), ("CTL", "ctl")]


def build_modules():
    rows = []
    for ident in range(2, 2306):
        ext, prefix = EXTENSIONS[ident % 4]
        base = "%sModul%04d" % (prefix, ident)
        rows.append((ident, "IDS_MOD_%s_%s" % (base.upper(), ext), "%s.%s" % (base, ext.lower())))
    return rows


# ---------------------------------------------------------------------------
# Output


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def write(path, data):
    path = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    kwargs = {} if mode == "wb" else {"encoding": "utf-8", "newline": "\n"}
    with open(path, mode, **kwargs) as f:
        f.write(data)


def header(guard_comment, namespace, enums, extra=""):
    out = ["#pragma once", "// " + guard_comment,
           "// Written by resources/tools/gen_tables.py; change the script, not this file.",
           "", "#include <cstdint>", "", "namespace %s {" % namespace, ""]
    for enum, members in enums:
        out.append("enum %s : int32_t {" % enum)
        for name, value in members:
            out.append("    %s = %d," % (name, value))
        out.append("};")
        out.append("")
    out.append(extra)
    out.append("}  // namespace %s" % namespace)
    return "\n".join(out) + "\n"


def qrc(prefix, files):
    lines = ["<!DOCTYPE RCC>", "<RCC version=\"1.0\">", "<qresource prefix=\"/%s\">" % prefix]
    for f in files:
        lines.append("    <file alias=\"%s\">data/%s/%s</file>" % (f, prefix, f))
    lines += ["</qresource>", "</RCC>"]
    return "\n".join(lines) + "\n"


def main():
    texts, text_enums = build_texts()
    write("data/KVHRes/texts.tsv",
          "# id\ttext (UTF-8; \\t \\n \\r \\\\ escaped)\n" + "".join("%d\t%s\n" % (i, escape(t)) for i, t in texts))

    plan = picture_plan()
    picture_rows, files = [], ["texts.tsv", "pictures.tsv"]
    for ident, names, kind in plan:
        if kind is None:
            continue
        if kind == "bitmap":
            canvas, hot = draw_bitmap(ident, names[0]), ("", "")
        elif kind == "icon":
            canvas, hot = draw_icon(ident), ("", "")
        else:
            canvas, hot = draw_cursor(ident), ("0", "0")
        fname = "pictures/%s%d.png" % (kind, ident)
        write("data/KVHRes/" + fname, canvas.png())
        files.append(fname)
        picture_rows.append("%d\t%s\t%s\t%s\t%s\n" % (ident, kind, fname, hot[0], hot[1]))
    write("data/KVHRes/pictures.tsv",
          "# id\tkind\tfile\thotspot x\thotspot y (cursors)\n" + "".join(picture_rows))

    bmp_members = [(name, ident) for ident, names, _ in plan for name in names]
    counts = {k: sum(1 for _, _, kind in plan if kind == k) for k in ("bitmap", "icon", "cursor")}
    assert len(bmp_members) == 192 and counts == {"bitmap": 170, "icon": 5, "cursor": 2}, (len(bmp_members), counts)
    assert len(texts) == 2031
    assert sum(1 for i in PLACEHOLDERS) == 33

    write("KVHRes.qrc", qrc("KVHRes", files))
    write("KVResourceIds.h", header("The numbers of the texts and pictures of KVResources, one enum per range.",
                                    "KVHResources", [("KVBMPIDs", bmp_members)] + text_enums))

    modules = build_modules()
    write("data/KVHMRes/modules.tsv",
          "# id\tmodule file name\n" + "".join("%d\t%s\n" % (i, t) for i, _, t in modules))
    write("KVHMRes.qrc", qrc("KVHMRes", ["modules.tsv"]))
    write("KVModuleIds.h", header("The numbers of the source modules of KVModResources.", "KVHModResources",
                                  [("KVModuleStrings", [(n, i) for i, n, _ in modules])]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
