#!/usr/bin/env python3
"""Writes the image description of the address dialog's row and page icons
(data/images/rowicons.img): icon n of the dialogs' icon set as
"64x64_NN.png" (the rows of the address dialog's lists and pages, the
favourites list) and "96x96_NN.png" (the start page's buttons), NN = n + 1.

Each icon is drawn in a 100 x 100 design box and scaled to its size.
    make_row_icons.py OUT.img
"""
import math
import sys

SIZES = [64, 96]


def f(v):
    return ("%.2f" % v).rstrip("0").rstrip(".")


class Icon:
    def __init__(self, side):
        self.k = side / 100.0
        self.out = []

    def s(self, v):
        return f(v * self.k)

    def color(self, r, g, b, a=255):
        self.out.append("color %d %d %d%s" % (r, g, b, "" if a == 255 else " %d" % a))

    def width(self, w):
        self.out.append("width %s" % self.s(w))

    def rect(self, op, x, y, w, h):
        self.out.append("%s rect %s %s %s %s" % (op, self.s(x), self.s(y), self.s(w), self.s(h)))

    def rrect(self, op, x, y, w, h, r):
        self.out.append("%s rrect %s %s %s %s %s" % (op, self.s(x), self.s(y), self.s(w), self.s(h), self.s(r)))

    def circle(self, op, x, y, r):
        self.out.append("%s circle %s %s %s" % (op, self.s(x), self.s(y), self.s(r)))

    def ellipse(self, op, x, y, rx, ry):
        self.out.append("%s ellipse %s %s %s %s" % (op, self.s(x), self.s(y), self.s(rx), self.s(ry)))

    def poly(self, op, *pts):
        self.out.append("%s poly %s" % (op, " ".join(self.s(v) for v in pts)))

    def line(self, *pts):
        self.out.append("line %s" % " ".join(self.s(v) for v in pts))

    def textc(self, x, y, size, text):
        self.out.append('textc %s %s %s "%s"' % (self.s(x), self.s(y), self.s(size), text))


def badge(i, r, g, b):
    """A round coloured disc with a white rim, the ground of most icons."""
    i.color(255, 255, 255)
    i.circle("fill", 50, 50, 48)
    i.color(r, g, b)
    i.circle("fill", 50, 50, 45)


def street(i):
    # A road running into the distance, its centre line dashed.
    badge(i, 70, 120, 60)
    i.color(60, 60, 60)
    i.poly("fill", 38, 16, 62, 16, 86, 84, 14, 84)
    i.color(255, 255, 255)
    i.poly("fill", 48.5, 20, 51.5, 20, 52, 32, 48, 32)
    i.poly("fill", 48, 40, 52, 40, 53, 56, 47, 56)
    i.poly("fill", 47, 64, 53, 64, 54, 82, 46, 82)


def city(i):
    # Three houses of a town, with windows.
    badge(i, 40, 100, 170)
    i.color(255, 255, 255)
    i.rect("fill", 18, 40, 20, 42)
    i.rect("fill", 40, 22, 22, 60)
    i.rect("fill", 64, 48, 18, 34)
    i.color(40, 100, 170)
    for x, y in ((22, 46), (30, 46), (22, 58), (30, 58), (44, 28), (53, 28), (44, 40), (53, 40), (44, 52),
                 (53, 52), (68, 54), (75, 54), (68, 66), (75, 66)):
        i.rect("fill", x, y, 5, 6)


def house_number(i):
    # A house with its number plate.
    badge(i, 190, 110, 30)
    i.color(255, 255, 255)
    i.poly("fill", 50, 14, 86, 46, 78, 46, 78, 84, 22, 84, 22, 46, 14, 46)
    i.color(190, 110, 30)
    i.rrect("fill", 30, 52, 40, 24, 4)
    i.color(255, 255, 255)
    i.textc(50, 71, 20, "12")


def flag(i):
    # A chequered destination flag.
    badge(i, 90, 90, 90)
    i.color(255, 255, 255)
    i.rect("fill", 26, 16, 6, 70)
    i.rect("fill", 32, 18, 44, 32)
    i.color(30, 30, 30)
    for row in range(4):
        for col in range(5):
            if (row + col) % 2 == 0:
                i.rect("fill", 32 + col * 8.8, 18 + row * 8, 8.8, 8)


def person(i, x=50, y=50, k=1.0):
    i.circle("fill", x, y - 16 * k, 13 * k)
    i.poly("fill", x - 26 * k, y + 30 * k, x - 24 * k, y + 12 * k, x - 14 * k, y + 3 * k, x + 14 * k, y + 3 * k,
           x + 24 * k, y + 12 * k, x + 26 * k, y + 30 * k)


def contact(i):
    badge(i, 110, 80, 160)
    i.color(255, 255, 255)
    person(i, 50, 48)


def contact_house(i):
    # A contact whose house is to be found on its street.
    badge(i, 110, 80, 160)
    i.color(255, 255, 255)
    person(i, 38, 44, 0.8)
    i.color(255, 200, 60)
    i.poly("fill", 68, 42, 88, 60, 83, 60, 83, 80, 53, 80, 53, 60, 48, 60)
    i.color(110, 80, 160)
    i.rect("fill", 64, 66, 8, 14)


def folded_map(i):
    # A folded map.
    badge(i, 60, 140, 120)
    i.color(255, 255, 255)
    i.poly("fill", 16, 26, 38, 18, 62, 26, 84, 18, 84, 74, 62, 82, 38, 74, 16, 82)
    i.color(60, 140, 120)
    i.width(3)
    i.line(38, 18, 38, 74)
    i.line(62, 26, 62, 82)
    i.color(210, 60, 50)
    i.circle("fill", 50, 46, 7)


def globe(i, meridians, parallels):
    badge(i, 30, 110, 180)
    i.color(255, 255, 255)
    i.width(4)
    i.circle("stroke", 50, 50, 32)
    if meridians:
        i.line(50, 18, 50, 82)
        i.ellipse("stroke", 50, 50, 16, 32)
    if parallels:
        i.line(18, 50, 82, 50)
        i.line(23, 34, 77, 34)
        i.line(23, 66, 77, 66)


def coordinates(i):
    # A cross-hair on a globe: a place given by its coordinates.
    globe(i, True, True)
    i.color(230, 60, 40)
    i.width(5)
    i.circle("stroke", 64, 36, 11)
    i.line(64, 18, 64, 28)
    i.line(64, 44, 64, 54)
    i.line(46, 36, 56, 36)
    i.line(72, 36, 82, 36)


def clock(i):
    badge(i, 80, 80, 90)
    i.color(255, 255, 255)
    i.circle("fill", 50, 50, 33)
    i.color(80, 80, 90)
    i.width(7)
    i.line(50, 50, 50, 27)
    i.line(50, 50, 67, 58)
    i.circle("fill", 50, 50, 5)
    for k in range(12):
        a = k * math.pi / 6
        i.circle("fill", 50 + 27 * math.cos(a), 50 + 27 * math.sin(a), 2)


def star(i):
    badge(i, 230, 160, 10)
    i.color(255, 255, 255)
    pts = []
    for k in range(10):
        radius = 38 if k % 2 == 0 else 16
        a = -math.pi / 2 + k * math.pi / 5
        pts += [50 + radius * math.cos(a), 53 + radius * math.sin(a)]
    i.poly("fill", *pts)


def info(i):
    badge(i, 40, 120, 200)
    i.color(255, 255, 255)
    i.circle("fill", 50, 27, 8)
    i.rrect("fill", 42, 40, 16, 42, 4)


def magnifier(i):
    badge(i, 90, 90, 100)
    i.color(255, 255, 255)
    i.width(9)
    i.circle("stroke", 43, 43, 18)
    i.line(56, 56, 76, 76)


def back(i, r, g, b):
    badge(i, r, g, b)
    i.color(255, 255, 255)
    i.poly("fill", 18, 50, 46, 24, 46, 40, 80, 40, 80, 60, 46, 60, 46, 76)


def all_types(i):
    # Four kinds of places.
    i.color(255, 255, 255)
    i.rrect("fill", 4, 4, 92, 92, 14)
    for (x, y), (r, g, b) in zip(((10, 10), (52, 10), (10, 52), (52, 52)),
                                 ((200, 60, 40), (40, 90, 200), (210, 120, 30), (120, 60, 160))):
        i.color(r, g, b)
        i.rrect("fill", x, y, 38, 38, 8)


def car(i):
    badge(i, 60, 60, 70)
    i.color(255, 255, 255)
    i.poly("fill", 30, 34, 70, 34, 80, 52, 86, 54, 86, 68, 14, 68, 14, 54, 20, 52)
    i.color(60, 60, 70)
    i.poly("fill", 34, 39, 66, 39, 73, 51, 27, 51)
    i.color(255, 255, 255)
    i.circle("fill", 30, 70, 9)
    i.circle("fill", 70, 70, 9)
    i.color(60, 60, 70)
    i.circle("fill", 30, 70, 4)
    i.circle("fill", 70, 70, 4)


def pin(i):
    # A place of interest: a map pin.
    badge(i, 200, 40, 40)
    i.color(255, 255, 255)
    i.circle("fill", 50, 38, 22)
    i.poly("fill", 31, 48, 69, 48, 50, 88)
    i.color(200, 40, 40)
    i.circle("fill", 50, 38, 9)


# Icon index -> drawing and what it stands for.
ICONS = [
    (street, "a street"),
    (city, "a city or postal code"),
    (house_number, "a house number"),
    (flag, "a destination"),
    (contact, "a contact"),
    (contact_house, "a contact's address to be found"),
    (folded_map, "a map"),
    (coordinates, "coordinates"),
    (lambda i: globe(i, True, False), "a longitude"),
    (lambda i: globe(i, False, True), "a latitude"),
    (clock, "a place of the history"),
    (star, "a favourite"),
    (info, "an information row"),
    (magnifier, "a search"),
    (lambda i: back(i, 110, 80, 160), "back (contacts)"),
    (lambda i: back(i, 90, 90, 100), "back (places)"),
    (all_types, "all kinds of places"),
    (car, "the car"),
    (pin, "a place of interest"),
]


def main():
    lines = ["# The address dialog's row and page icons (written by",
             "# tools/imagegen/make_row_icons.py): icon n as 64x64_NN.png for the",
             "# rows and 96x96_NN.png for the start page's buttons, NN = n + 1.", ""]
    for side in SIZES:
        for n, (draw, what) in enumerate(ICONS):
            icon = Icon(side)
            draw(icon)
            lines.append("# %d: %s" % (n, what))
            lines.append("image %dx%d_%02d.png %d %d" % (side, side, n + 1, side, side))
            lines += icon.out
            lines.append("")
    with open(sys.argv[1], "w") as out:
        out.write("\n".join(lines))


if __name__ == "__main__":
    main()
