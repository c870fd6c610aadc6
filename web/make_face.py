#!/usr/bin/python3
"""Makes the site's gothic face: IPAGothic cut down to the characters a score
line, a caption or a short message needs, under a name of its own.

usage: make_face.py SOURCE.ttf LICENCE OUT.ttf OUT-LICENSE.txt

The IPA Font License lets a derived font be passed on when it bears neither
the original's font name nor its file name, comes with the licence, and says
how to put the original back; the licence file written here does the last
two. Characters outside the subset are drawn by the browser's own Japanese
faces.
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

FAMILY = "Zubbobash Gothic"
POSTSCRIPT_NAME = "ZubbobashGothic-Regular"

# ASCII, Latin-1, general punctuation, arrows, shapes, the CJK symbols,
# hiragana, katakana and the full-width forms.
RANGES = [(0x20, 0x7E), (0xA0, 0xFF), (0x2010, 0x203B), (0x2190, 0x2199), (0x25A0, 0x25FF),
          (0x2600, 0x266F), (0x3000, 0x30FF), (0xFF01, 0xFFEF)]

NOTICE = """\
zubbobash-gothic.ttf is a derived program of IPAGothic (ipag.ttf), as
Debian's fonts-ipafont-gothic package ships it: its outlines cut down to
ASCII, Latin-1, punctuation, kana and the full-width forms, and renamed
"{family}", as the licence below asks of a derived program.

To use the original program instead, copy ipag.ttf (from
fonts-ipafont-gothic, or from the IPA font's own distribution) over
zubbobash-gothic.ttf: the page loads whatever face that file holds under
the name it gives it.

The licence of the original program, which applies to this derived program
too (Debian's copyright file of fonts-ipafont-gothic):

"""


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    source, licence, out_face, out_licence = argv[1:]
    font = TTFont(source)
    options = subset.Options()
    options.drop_tables += ["EBDT", "EBLC", "EBSC"]  # bitmaps for small sizes: outlines serve at every size
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[c for first, last in RANGES for c in range(first, last + 1)])
    subsetter.subset(font)
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (1, 4, 16, 18, 21):
            names.setName(FAMILY, record.nameID, record.platformID, record.platEncID, record.langID)
        elif record.nameID == 3:
            names.setName(FAMILY + " subset", record.nameID, record.platformID, record.platEncID, record.langID)
        elif record.nameID == 6:
            names.setName(POSTSCRIPT_NAME, record.nameID, record.platformID, record.platEncID, record.langID)
    if "CFF " in font:
        font["CFF "].cff.fontNames = [POSTSCRIPT_NAME]
    font.save(out_face)
    with open(licence, encoding="utf-8") as original, open(out_licence, "w", encoding="utf-8") as out:
        out.write(NOTICE.format(family=FAMILY))
        out.write(original.read())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
