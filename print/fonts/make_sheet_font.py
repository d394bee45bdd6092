#!/usr/bin/env python3
"""Makes the sheet font: a copy of a CJK face whose character map reaches each glyph first
through the character that Chinese text uses.

A PDF writer names every glyph after one character the font maps to it, as a rule the lowest.
Where several characters share a glyph, the lowest is often not the one printed: the Kangxi
radical "⼾" U+2F3E shares 户's glyph, "㬵" U+3B35 shares 胶's, "∕" U+2215 shares "／"'s. The copy
has no entries for the radical blocks and none for the characters below the one Chinese text
uses on a shared glyph, so the writer can only name the printed character. Characters left out
still print: they come from the original face, where they name themselves. The copy keeps the
face's copyright and licence (SIL Open Font License 1.1) and, as a modified font, a name of its own.

usage: make_sheet_font.py SOURCE.ttc FAMILY-IN-SOURCE NEW-FAMILY STYLE OUTPUT.otf
"""

import collections
import sys

from fontTools.ttLib import TTCollection, TTFont

RADICALS = (0x2E80, 0x2FDF)  # CJK radicals supplement and Kangxi radicals


def rank(cp):
    """Lower is the character that text uses; None: no preference over the lowest."""
    if 0x4E00 <= cp <= 0x9FFF:  # unified ideographs
        return 0
    if 0xFF01 <= cp <= 0xFF60 or 0xFFE0 <= cp <= 0xFFE6:
        return 1  # fullwidth forms, as Chinese input gives them ("～" before the wave dash "〜")
    if 0x3000 <= cp <= 0x303F or cp == 0x2013:
        return 2  # CJK punctuation, the en dash of number ranges
    return None


def dropped_characters(cmap):
    shared = collections.defaultdict(list)
    for cp, glyph in cmap.items():
        shared[glyph].append(cp)
    dropped = {cp for cp in cmap if RADICALS[0] <= cp <= RADICALS[1]}
    for cps in shared.values():
        ranked = [cp for cp in cps if rank(cp) is not None and cp not in dropped]
        if len(cps) < 2 or not ranked:
            continue
        wanted = min(ranked, key=lambda cp: (rank(cp), cp))
        dropped.update(cp for cp in cps if cp < wanted)
    return dropped


def face_index(path, family):
    collection = TTCollection(path, lazy=True)
    for index, font in enumerate(collection.fonts):
        if font["name"].getDebugName(1) == family:
            return index
    sys.exit(f"{path}: no face of the family {family}")


def main(source, family, new_family, style, output):
    font = TTFont(source, fontNumber=face_index(source, family), lazy=True, recalcTimestamp=False)
    cmap = font.getBestCmap()
    dropped = dropped_characters(cmap)
    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap = {cp: glyph for cp, glyph in table.cmap.items() if cp not in dropped}
    # Unicode variation sequences may name a dropped character as their base.
    for table in font["cmap"].tables:
        if table.format == 14:
            table.uvsDict = {sel: [(cp, g) for cp, g in pairs if cp not in dropped]
                             for sel, pairs in table.uvsDict.items()}

    # A face of its own, so it never stands in for the original.
    postscript = (new_family + "-" + style).replace(" ", "")
    names = {1: new_family, 2: style, 3: postscript, 4: f"{new_family} {style}", 6: postscript}
    name = font["name"]
    name.names = [record for record in name.names if record.nameID not in (1, 2, 3, 4, 6, 16, 17, 18, 21, 22)]
    for name_id, text in names.items():
        name.setName(text, name_id, 3, 1, 0x409)
        name.setName(text, name_id, 1, 0, 0)
    font.save(output)
    print(f"{output}: {len(dropped)} characters left to the original face")


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
