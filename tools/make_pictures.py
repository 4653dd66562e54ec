#!/usr/bin/python3
"""Makes the launcher's title pictures and the programs' icons.

  setup/pictures/<recordId>.png   one cover per catalogue title, 44 x 64 pixels (resource ids
                                  140 to 160 in setup.rc): the title's short name set vertically
                                  in IPA Gothic over a painted scene in the title's colours, with
                                  the brand's colour band at the foot
  setup/pictures/<recordId>-150.png, -200.png, -300.png   the same cover at 1.5, 2 and 3 times
                                  the size (ids + 100, + 200, + 300), for screens of higher scale;
                                  the launcher draws the one that fills its button
  setup/setup.ico, placer/placer.ico, remover/remover.ico   the programs' icons (16 to 48 pixels)

The titles' names and ids are read from core/title_catalogue.cpp, so the pictures follow the
catalogue. The committed files are what the build uses; run this (`./x pictures`, which installs
Debian's python3-pil, libraqm0 and fonts-ipafont-gothic) only to remake them.
"""

import math
import os
import random
import re
import struct
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont, features

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GOTHIC = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"

WIDTH, HEIGHT = 44, 64
# Scenes are painted once at twelve times the size (four times the largest edition) and scaled
# down smoothly to each edition.
SCALE = 12
# The editions: scale in percent, and the file name's suffix.
EDITIONS = ((100, ""), (150, "-150"), (200, "-200"), (300, "-300"))
BAND = 5   # height of the brand band at the foot

BRAND_COLOURS = {"komet": (176, 40, 60), "nebra": (59, 63, 158), "rapto": (14, 128, 118)}

# The scene of each title: sky colours (top, bottom), the painted motifs, and the text colour.
SCENES = {
    "komet_akatsuki": ((40, 30, 90), (250, 150, 80), ["sun_low", "birds"], "light"),
    "komet_yukidoke": ((170, 210, 240), (240, 248, 255), ["snow", "stream"], "dark"),
    "komet_hanaikada": ((255, 214, 226), (120, 170, 200), ["river", "petals"], "dark"),
    "komet_tokeitou": ((60, 40, 30), (200, 150, 90), ["clock", "stars_few"], "light"),
    "komet_komorebi": ((60, 110, 50), (190, 220, 120), ["dapples", "leaves"], "light"),
    "komet_yunagi": ((90, 50, 120), (250, 170, 120), ["sun_sea", "calm_sea"], "light"),
    "nebra_hanabi": ((10, 15, 50), (40, 30, 90), ["fireworks", "town"], "light"),
    "nebra_hanabi2": ((20, 10, 40), (90, 30, 70), ["fireworks_many", "lanterns"], "light"),
    "nebra_kyoukai": ((20, 60, 140), (120, 190, 230), ["horizon_split"], "light"),
    "nebra_kotonoha": ((250, 236, 200), (240, 190, 160), ["radio_waves", "notes"], "dark"),
    "nebra_rashinban": ((60, 70, 90), (170, 180, 200), ["compass"], "light"),
    "nebra_rashinfd": ((80, 90, 120), (210, 215, 230), ["compass_small", "stars_few"], "dark"),
    "nebra_mayoias": ((70, 40, 70), (230, 160, 110), ["cat", "notes"], "light"),
    "nebra_mayoi": ((40, 30, 60), (160, 110, 160), ["cat", "moon"], "light"),
    "rapto_hoshioka": ((8, 12, 45), (50, 60, 130), ["stars", "shooting_stars", "hill"], "light"),
    "rapto_soukyu": ((30, 90, 200), (170, 215, 250), ["clouds", "bird"], "light"),
    "rapto_tsukikage": ((15, 15, 45), (70, 60, 120), ["moon_full", "grass"], "light"),
    "rapto_byakuya": ((200, 215, 235), (250, 240, 225), ["lighthouse", "calm_sea"], "dark"),
    "rapto_kazemachi": ((150, 210, 240), (230, 245, 210), ["slope", "wind", "petals"], "dark"),
    "rapto_garasu": ((60, 190, 220), (220, 250, 255), ["glass", "sun_high"], "dark"),
    "rapto_shiosai": ((20, 70, 120), (80, 170, 200), ["waves", "stars_few"], "light"),
}


def read_catalogue():
    """(imageId, recordId, shortName) of every record, in catalogue order."""
    path = os.path.join(ROOT, "core", "title_catalogue.cpp")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    rows = re.findall(r'^\w+App \w+\{\d+, (\d+), \w+, *\d+, "([^"]*)", +"([^"]*)", +"([a-z0-9_]+)"',
                      text, re.M)
    titles = [(int(image_id), record_id, short_name) for image_id, _, short_name, record_id in rows]
    if len(titles) != 21:
        sys.exit("expected 21 titles in %s, found %d" % (path, len(titles)))
    return titles


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


# Painting at SCALE: every motif draws on an RGBA canvas of (WIDTH*SCALE, HEIGHT*SCALE).

def paint_sky(canvas, top, bottom):
    draw = ImageDraw.Draw(canvas)
    w, h = canvas.size
    for y in range(h):
        draw.line([(0, y), (w, y)], fill=mix(top, bottom, y / (h - 1)) + (255,))


def glow(canvas, x, y, radius, colour, strength=160):
    layer = Image.new("RGBA", canvas.size, (0, 0, 0, 0))
    ImageDraw.Draw(layer).ellipse([x - radius, y - radius, x + radius, y + radius],
                                  fill=colour + (strength,))
    layer = layer.filter(ImageFilter.GaussianBlur(radius * 0.6))
    canvas.alpha_composite(layer)


def overlay(canvas, painter):
    layer = Image.new("RGBA", canvas.size, (0, 0, 0, 0))
    painter(ImageDraw.Draw(layer), layer.size)
    canvas.alpha_composite(layer)


def motif(canvas, name, rng):
    w, h = canvas.size
    s = SCALE

    if name in ("stars", "stars_few"):
        def paint(d, size):
            for _ in range(40 if name == "stars" else 14):
                x, y = rng.uniform(0, w), rng.uniform(0, h * 0.7)
                r = rng.choice([1, 1, 1.5, 2]) * s * 0.5
                d.ellipse([x - r, y - r, x + r, y + r], fill=(255, 255, 230, rng.randint(150, 255)))
        overlay(canvas, paint)
    elif name == "shooting_stars":
        def paint(d, size):
            for x0, y0, length in ((30 * s, 8 * s, 14 * s), (14 * s, 22 * s, 9 * s)):
                for k in range(12):
                    t = k / 12
                    d.line([(x0 - length * t, y0 + length * t * 0.5),
                            (x0 - length * (t + 1 / 12), y0 + length * (t + 1 / 12) * 0.5)],
                           fill=(255, 250, 210, int(255 * (1 - t))), width=s)
        overlay(canvas, paint)
    elif name == "hill":
        def paint(d, size):
            d.ellipse([-20 * s, 46 * s, 60 * s, 90 * s], fill=(20, 30, 40, 255))
            d.rectangle([28 * s, 40 * s, 29 * s, 48 * s], fill=(20, 30, 40, 255))
            d.polygon([(24 * s, 43 * s), (28.5 * s, 36 * s), (33 * s, 43 * s)], fill=(20, 30, 40, 255))
        overlay(canvas, paint)
    elif name == "sun_low":
        glow(canvas, 22 * s, 50 * s, 12 * s, (255, 220, 150), 220)
        overlay(canvas, lambda d, size: d.rectangle([0, 52 * s, w, h], fill=(60, 40, 70, 255)))
    elif name == "sun_high":
        glow(canvas, 10 * s, 10 * s, 9 * s, (255, 255, 220), 230)
    elif name == "sun_sea":
        glow(canvas, 22 * s, 44 * s, 10 * s, (255, 200, 140), 230)
    elif name == "birds":
        def paint(d, size):
            for x, y in ((10, 18), (17, 14), (24, 20)):
                d.line([(x * s, y * s), ((x + 2) * s, (y + 1.5) * s), ((x + 4) * s, y * s)],
                       fill=(40, 30, 50, 230), width=s)
        overlay(canvas, paint)
    elif name == "bird":
        def paint(d, size):
            d.line([(8 * s, 30 * s), (11 * s, 32 * s), (14 * s, 30 * s)], fill=(255, 255, 255, 230), width=s)
        overlay(canvas, paint)
    elif name == "snow":
        def paint(d, size):
            for _ in range(45):
                x, y = rng.uniform(0, w), rng.uniform(0, h)
                r = rng.uniform(0.6, 1.4) * s
                d.ellipse([x - r, y - r, x + r, y + r], fill=(255, 255, 255, 220))
        overlay(canvas, paint)
    elif name == "stream":
        def paint(d, size):
            d.polygon([(0, 50 * s), (w, 44 * s), (w, h), (0, h)], fill=(120, 170, 210, 255))
            for k in range(4):
                y = (50 + k * 3) * s
                d.line([(4 * s, y), (40 * s, y - 5 * s)], fill=(230, 245, 255, 160), width=s)
        overlay(canvas, paint)
    elif name == "river":
        def paint(d, size):
            d.polygon([(0, 40 * s), (w, 48 * s), (w, h), (0, h)], fill=(90, 140, 190, 255))
        overlay(canvas, paint)
    elif name == "petals":
        def paint(d, size):
            for _ in range(22):
                x, y = rng.uniform(0, w), rng.uniform(0, h)
                a, b = 1.6 * s, 1.0 * s
                d.ellipse([x - a, y - b, x + a, y + b], fill=(255, 170, 200, 230))
        overlay(canvas, paint)
    elif name == "clock":
        def paint(d, size):
            d.rectangle([12 * s, 20 * s, 32 * s, h], fill=(70, 45, 30, 255))
            d.polygon([(10 * s, 20 * s), (22 * s, 6 * s), (34 * s, 20 * s)], fill=(90, 55, 35, 255))
            cx, cy, r = 22 * s, 28 * s, 6 * s
            d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=(245, 230, 190, 255),
                      outline=(200, 160, 80, 255), width=s)
            d.line([(cx, cy), (cx, cy - 4.5 * s)], fill=(60, 40, 20, 255), width=s)
            d.line([(cx, cy), (cx + 3 * s, cy + 1 * s)], fill=(60, 40, 20, 255), width=s)
        overlay(canvas, paint)
    elif name == "dapples":
        for _ in range(9):
            glow(canvas, rng.uniform(0, w), rng.uniform(0, h), rng.uniform(3, 6) * s,
                 (255, 250, 190), 140)
    elif name == "leaves":
        def paint(d, size):
            for _ in range(14):
                x, y = rng.uniform(0, w), rng.uniform(0, h * 0.5)
                d.ellipse([x - 3 * s, y - 1.6 * s, x + 3 * s, y + 1.6 * s], fill=(30, 80, 30, 200))
        overlay(canvas, paint)
    elif name == "calm_sea":
        def paint(d, size):
            d.rectangle([0, 46 * s, w, h], fill=(70, 90, 150, 200))
            for k in range(5):
                y = (48 + k * 2.5) * s
                d.line([(rng.uniform(2, 12) * s, y), (rng.uniform(30, 42) * s, y)],
                       fill=(255, 220, 180, 140), width=s)
        overlay(canvas, paint)
    elif name == "fireworks" or name == "fireworks_many":
        bursts = [(10, 34, 8, (255, 200, 80)), (24, 46, 5, (255, 110, 150))]
        if name == "fireworks_many":
            bursts = [(9, 20, 6, (255, 200, 80)), (12, 38, 7, (255, 110, 150)),
                      (30, 50, 4, (140, 220, 255))]
        for x, y, r, colour in bursts:
            glow(canvas, x * s, y * s, r * s * 0.8, colour, 90)

            def paint(d, size, x=x, y=y, r=r, colour=colour):
                for k in range(16):
                    a = 2 * math.pi * k / 16
                    d.line([(x * s + math.cos(a) * r * s * 0.35, y * s + math.sin(a) * r * s * 0.35),
                            (x * s + math.cos(a) * r * s, y * s + math.sin(a) * r * s)],
                           fill=colour + (255,), width=s)
            overlay(canvas, paint)
    elif name == "town":
        def paint(d, size):
            x = 0
            while x < w:
                bw, bh = rng.uniform(5, 9) * s, rng.uniform(4, 10) * s
                d.rectangle([x, 58 * s - bh, x + bw, h], fill=(10, 10, 25, 255))
                x += bw
        overlay(canvas, paint)
    elif name == "lanterns":
        def paint(d, size):
            d.line([(0, 46 * s), (w, 42 * s)], fill=(40, 20, 20, 255), width=s)
            for k in range(5):
                x = (4 + k * 9) * s
                y = (46 - k * 0.9) * s
                d.ellipse([x - 2 * s, y, x + 2 * s, y + 4 * s], fill=(255, 120, 60, 255))
        overlay(canvas, paint)
    elif name == "horizon_split":
        def paint(d, size):
            d.polygon([(0, 30 * s), (w, 40 * s), (w, h), (0, h)], fill=(10, 40, 90, 255))
            d.line([(0, 30 * s), (w, 40 * s)], fill=(255, 255, 255, 230), width=s)
        overlay(canvas, paint)
    elif name == "radio_waves":
        def paint(d, size):
            cx, cy = 12 * s, 46 * s
            for k in range(1, 5):
                r = k * 6 * s
                d.arc([cx - r, cy - r, cx + r, cy + r], 250, 340, fill=(220, 120, 90, 220), width=s)
            d.rectangle([cx - 4 * s, cy - 1 * s, cx + 4 * s, cy + 6 * s], fill=(200, 90, 70, 255))
        overlay(canvas, paint)
    elif name == "notes":
        def paint(d, size):
            for x, y in ((8, 16), (14, 24)):
                d.ellipse([x * s, y * s, (x + 3) * s, (y + 2) * s], fill=(255, 255, 255, 200))
                d.line([((x + 3) * s, (y + 1) * s), ((x + 3) * s, (y - 5) * s)],
                       fill=(255, 255, 255, 200), width=s)
        overlay(canvas, paint)
    elif name in ("compass", "compass_small"):
        def paint(d, size):
            cx, cy = (14 * s, 44 * s) if name == "compass" else (12 * s, 46 * s)
            r = (11 if name == "compass" else 8) * s
            d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=(230, 225, 210, 255),
                      outline=(180, 150, 80, 255), width=2 * s)
            d.polygon([(cx, cy - r * 0.8), (cx + r * 0.15, cy), (cx - r * 0.15, cy)], fill=(190, 40, 40, 255))
            d.polygon([(cx, cy + r * 0.8), (cx + r * 0.15, cy), (cx - r * 0.15, cy)], fill=(60, 60, 80, 255))
        overlay(canvas, paint)
    elif name == "cat":
        def paint(d, size):
            c = (20, 15, 25, 255)
            d.ellipse([6 * s, 44 * s, 22 * s, h + 4 * s], fill=c)
            d.ellipse([9 * s, 36 * s, 19 * s, 46 * s], fill=c)
            d.polygon([(9.5 * s, 39 * s), (10 * s, 33 * s), (13 * s, 37 * s)], fill=c)
            d.polygon([(18.5 * s, 39 * s), (18 * s, 33 * s), (15 * s, 37 * s)], fill=c)
            d.arc([18 * s, 46 * s, 30 * s, 60 * s], 200, 350, fill=c, width=2 * s)
        overlay(canvas, paint)
    elif name in ("moon", "moon_full"):
        x, y, r = (32 * s, 12 * s, 6 * s) if name == "moon" else (16 * s, 18 * s, 9 * s)
        glow(canvas, x, y, r * 1.6, (255, 250, 210), 90)

        def paint(d, size):
            d.ellipse([x - r, y - r, x + r, y + r], fill=(255, 250, 215, 255))
            if name == "moon":
                d.ellipse([x - r + 3 * s, y - r - 1 * s, x + r + 3 * s, y + r - 1 * s], fill=(0, 0, 0, 0))
        layer = Image.new("RGBA", canvas.size, (0, 0, 0, 0))
        paint(ImageDraw.Draw(layer), layer.size)
        if name == "moon":  # cut the crescent out of the disc
            mask = Image.new("L", canvas.size, 0)
            ImageDraw.Draw(mask).ellipse([x - r + 3 * s, y - r - 1 * s, x + r + 3 * s, y + r - 1 * s], fill=255)
            layer.putalpha(Image.composite(Image.new("L", canvas.size, 0), layer.getchannel("A"), mask))
        canvas.alpha_composite(layer)
    elif name == "grass":
        def paint(d, size):
            d.rectangle([0, 54 * s, w, h], fill=(10, 20, 30, 255))
            for _ in range(40):
                x = rng.uniform(0, w)
                d.line([(x, 55 * s), (x + rng.uniform(-2, 2) * s, rng.uniform(46, 52) * s)],
                       fill=(10, 20, 30, 255), width=s)
        overlay(canvas, paint)
    elif name == "clouds":
        def paint(d, size):
            for x, y, r in ((8, 46, 7), (18, 50, 8), (30, 47, 7), (40, 52, 6), (2, 54, 6)):
                d.ellipse([(x - r) * s, (y - r * 0.7) * s, (x + r) * s, (y + r * 0.7) * s],
                          fill=(255, 255, 255, 235))
        overlay(canvas, paint)
    elif name == "lighthouse":
        def paint(d, size):
            d.polygon([(14 * s, 18 * s), (44 * s, 8 * s), (44 * s, 26 * s)], fill=(255, 250, 200, 110))
            d.polygon([(10 * s, 50 * s), (12 * s, 20 * s), (16 * s, 20 * s), (18 * s, 50 * s)],
                      fill=(245, 245, 245, 255), outline=(120, 120, 140, 255))
            for y in (28, 38):
                d.rectangle([11 * s, y * s, 17 * s, (y + 3) * s], fill=(200, 60, 60, 255))
            d.rectangle([11.5 * s, 16 * s, 16.5 * s, 20 * s], fill=(255, 230, 120, 255))
        overlay(canvas, paint)
    elif name == "slope":
        def paint(d, size):
            d.polygon([(0, 40 * s), (w, 56 * s), (w, h), (0, h)], fill=(120, 180, 90, 255))
            d.line([(0, 44 * s), (w, 60 * s)], fill=(230, 220, 190, 255), width=2 * s)
        overlay(canvas, paint)
    elif name == "wind":
        def paint(d, size):
            for y in (14, 22, 30):
                d.arc([2 * s, (y - 4) * s, 40 * s, (y + 4) * s], 190, 350, fill=(255, 255, 255, 170), width=s)
        overlay(canvas, paint)
    elif name == "glass":
        def paint(d, size):
            for x, y, r, colour in ((14, 40, 8, (120, 220, 255)), (28, 46, 7, (255, 200, 230)),
                                    (20, 52, 6, (200, 255, 220))):
                d.polygon([(x * s, (y - r) * s), ((x + r * 0.8) * s, y * s), (x * s, (y + r) * s),
                           ((x - r * 0.8) * s, y * s)], fill=colour + (150,),
                          outline=(255, 255, 255, 220))
        overlay(canvas, paint)
    elif name == "waves":
        def paint(d, size):
            for k in range(5):
                y0 = (40 + k * 5) * s
                points = [(x, y0 + math.sin(x / (5 * s) + k) * 1.5 * s) for x in range(0, w + 1, s)]
                d.line(points, fill=(230, 245, 255, 120 + k * 25), width=s)
        overlay(canvas, paint)
    else:
        sys.exit("unknown motif %s" % name)


def column_split(name):
    """The name in one or two vertical columns of at most five characters."""
    if len(name) <= 5:
        return [name]
    best, best_score = None, None
    for k in range(max(1, len(name) - 5), min(5, len(name) - 1) + 1):
        score = abs(k - len(name) / 2)
        if name[k - 1] == "の":
            score -= 3  # break after the particle, as a person setting the title would
        if name[k - 1] in "ーッャュョァィゥェォ":
            score += 5  # never start a column with what belongs to the previous sound
        if best_score is None or score < best_score:
            best, best_score = k, score
    return [name[:best], name[best:]]


def draw_title(image, name, text_style, scale, font_path=GOTHIC):
    columns = column_split(name)
    base = 11 if max(len(c) for c in columns) <= 4 else 10
    size = round(base * scale)
    font = ImageFont.truetype(font_path, size)
    fill = (255, 255, 255, 255) if text_style == "light" else (25, 25, 40, 255)
    halo = (0, 0, 25, 255) if text_style == "light" else (255, 255, 255, 255)
    step = round((base + 2) * scale)
    right = round((WIDTH - 7) * scale)  # right edge of the first column, inside the button
    text = Image.new("RGBA", image.size, (0, 0, 0, 0))
    for index, column in enumerate(columns):
        ImageDraw.Draw(text).text((right - size - index * step, round(3 * scale)), column,
                                  font=font, fill=fill, direction="ttb", features=["vert"])
    # A soft halo in the opposite colour keeps the name readable over any part of the scene.
    spread = 2 * max(1, round(scale)) + 1
    alpha = text.getchannel("A").filter(ImageFilter.MaxFilter(spread)).filter(
        ImageFilter.GaussianBlur(scale))
    shade = Image.new("RGBA", image.size, halo)
    shade.putalpha(alpha.point(lambda a: min(255, a * 2) * 150 // 255))
    image.alpha_composite(shade)
    image.alpha_composite(text)


def paint_scene(record_id):
    top, bottom, motifs, _ = SCENES[record_id]
    rng = random.Random(record_id)
    canvas = Image.new("RGBA", (WIDTH * SCALE, HEIGHT * SCALE))
    paint_sky(canvas, top, bottom)
    for name in motifs:
        motif(canvas, name, rng)
    return canvas


def make_picture(scene, record_id, short_name, percent):
    """The cover at percent of its size: the scene scaled down, the title and band drawn at it."""
    scale = percent / 100
    width, height = round(WIDTH * scale), round(HEIGHT * scale)
    image = scene.resize((width, height), Image.LANCZOS)
    draw_title(image, short_name, SCENES[record_id][3], scale)
    brand = BRAND_COLOURS[record_id.split("_")[0]]
    band = round(BAND * scale)
    ImageDraw.Draw(image).rectangle([0, height - band, width, height], fill=brand + (255,))
    ImageDraw.Draw(image).line([(0, height - band), (width, height - band)],
                               fill=mix(brand, (255, 255, 255), 0.5) + (255,),
                               width=max(1, round(scale)))
    return image.convert("RGB")


# Icons: a rounded tile in the pack's night blue with a gold star, and each program's sign.

def icon_art(size, program):
    s = size * 4
    image = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    tile = Image.new("RGBA", (s, s))
    paint_sky(tile, (30, 40, 110), (90, 60, 150))
    mask = Image.new("L", (s, s), 0)
    ImageDraw.Draw(mask).rounded_rectangle([s * 0.04, s * 0.04, s * 0.96, s * 0.96],
                                           radius=s * 0.2, fill=255)
    image.paste(tile, (0, 0), mask)
    d = ImageDraw.Draw(image)
    star_centre = (s * 0.40, s * 0.42) if program != "setup" else (s * 0.5, s * 0.46)
    star_radius = s * (0.30 if program == "setup" else 0.24)
    points = []
    for k in range(10):
        a = -math.pi / 2 + k * math.pi / 5
        r = star_radius if k % 2 == 0 else star_radius * 0.45
        points.append((star_centre[0] + math.cos(a) * r, star_centre[1] + math.sin(a) * r))
    d.polygon(points, fill=(255, 214, 90, 255), outline=(255, 245, 200, 255))
    if program == "setup":
        # three picture tiles under the star: the menu of titles
        for k in range(3):
            x = s * (0.22 + k * 0.2)
            d.rounded_rectangle([x, s * 0.74, x + s * 0.16, s * 0.88], radius=s * 0.02,
                                fill=(235, 240, 255, 255))
    elif program == "placer":
        # an arrow into a tray: installing
        d.rectangle([s * 0.62, s * 0.46, s * 0.74, s * 0.66], fill=(120, 230, 140, 255))
        d.polygon([(s * 0.52, s * 0.64), (s * 0.84, s * 0.64), (s * 0.68, s * 0.80)],
                  fill=(120, 230, 140, 255))
        d.rectangle([s * 0.18, s * 0.82, s * 0.86, s * 0.88], fill=(235, 240, 255, 255))
    elif program == "remover":
        # an arrow out of the tray: removing
        d.polygon([(s * 0.52, s * 0.62), (s * 0.84, s * 0.62), (s * 0.68, s * 0.46)],
                  fill=(255, 140, 120, 255))
        d.rectangle([s * 0.62, s * 0.62, s * 0.74, s * 0.80], fill=(255, 140, 120, 255))
        d.rectangle([s * 0.18, s * 0.82, s * 0.86, s * 0.88], fill=(235, 240, 255, 255))
    return image.resize((size, size), Image.LANCZOS)


def write_ico(path, images):
    """An .ico of 32-bit DIB images (with an AND mask), which every Windows since XP reads."""
    entries, blobs = [], []
    for image in images:
        w, h = image.size
        pixels = image.convert("RGBA").load()
        xor = bytearray()
        for y in range(h - 1, -1, -1):
            for x in range(w):
                r, g, b, a = pixels[x, y]
                xor += bytes((b, g, r, a))
        row_bytes = ((w + 31) // 32) * 4
        mask = bytearray()
        for y in range(h - 1, -1, -1):
            row = bytearray(row_bytes)
            for x in range(w):
                if pixels[x, y][3] < 128:
                    row[x // 8] |= 0x80 >> (x % 8)
            mask += row
        header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        blobs.append(header + bytes(xor) + bytes(mask))
        entries.append((w, h))
    offset = 6 + 16 * len(images)
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    for (w, h), blob in zip(entries, blobs):
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    with open(path, "wb") as f:
        f.write(out)


def main():
    if not features.check("raqm"):
        sys.exit("Pillow lacks vertical text layout: install Debian's libraqm0")
    if not os.path.exists(GOTHIC):
        sys.exit("missing font %s: install fonts-ipafont-gothic" % GOTHIC)
    out_dir = os.path.join(ROOT, "setup", "pictures")
    os.makedirs(out_dir, exist_ok=True)
    for image_id, record_id, short_name in read_catalogue():
        scene = paint_scene(record_id)
        for k, (percent, suffix) in enumerate(EDITIONS):
            path = os.path.join(out_dir, record_id + suffix + ".png")
            # 256 colours keep the painted scenes as they are at half the bytes of full colour,
            # and the launcher carries 84 of them.
            picture = make_picture(scene, record_id, short_name, percent)
            picture.quantize(colors=256, method=Image.Quantize.MEDIANCUT).save(path, optimize=True)
            print("%d %s" % (image_id + 100 * k, os.path.relpath(path, ROOT)))
    for program in ("setup", "placer", "remover"):
        folder = os.path.join(ROOT, program)
        if not os.path.isdir(folder):
            continue
        path = os.path.join(folder, program + ".ico")
        write_ico(path, [icon_art(size, program) for size in (16, 24, 32, 48)])
        print(os.path.relpath(path, ROOT))


if __name__ == "__main__":
    main()
