"""Every stand-alone picture of the game: buttons, backgrounds, cards, icons and panels."""
import math
import random

from PIL import Image, ImageDraw

from . import icons as I
from . import canvas
from . import picfile
from .canvas import Pic, blank, composite, darker, lighter, mix, resized, save_jpg, save_png, trim, units

OUT = I.OUTLINE

# Screen colours: a friendly deep-blue night sky.
SKY_TOP = (36, 30, 96)
SKY_BOT = (70, 52, 150)


def starfield(w, h, seed, top=SKY_TOP, bot=SKY_BOT, density=1.0, wrap_y=False, ss=1):
    """A night sky with round twinkling stars. With wrap_y the picture tiles vertically."""
    p = Pic(w, h, ss=2)
    if wrap_y:
        # one even colour (the nebulae give it depth) so copies stacked end to end show no seam
        p.rrect((0, 0, w, h), 0, mix(top, bot, 0.45))
    else:
        p.rrect((0, 0, w, h), 0, p.vgrad((0, 0, w, h), top, bot))
    rng = random.Random(seed)
    n = int(w * h / 2600 * density)
    for _ in range(n):
        x, y = rng.uniform(0, w), rng.uniform(0, h)
        r = rng.choice((1.0, 1.2, 1.5, 1.5, 2.0, 2.5))
        col = rng.choice(((255, 255, 255), (255, 245, 200), (200, 220, 255)))
        ys = (y, y - h, y + h) if wrap_y else (y,)
        for yy in ys:
            if r >= 2.5:
                I.twinkle(p, x, yy, r * 3.2, col)
            p.circle(x, yy, r, col)
    # a few soft nebula clouds
    for _ in range(5 if wrap_y else 3):
        x, y = rng.uniform(0, w), rng.uniform(h * 0.15, h * 0.85)
        col = rng.choice(((255, 120, 200, 40), (120, 200, 255, 40), (180, 120, 255, 45)))
        r = rng.uniform(120, 220)
        for yy in ((y, y - h, y + h) if wrap_y else (y,)):
            p.glow(x, yy, r, col)
    return p.done()


def button_panel(w, h, color, glyph_img=None, label=None, label_size=40, pressed=False):
    """A big rounded candy button with a picture and an optional word."""
    p = Pic(w, h)
    col = darker(color, 0.15) if pressed else color
    r = min(w, h) * 0.22
    p.rrect((4, 10, w - 4, h - 2), r, darker(col, 0.45))
    top = 4 + (6 if pressed else 0)
    p.rrect((4, top, w - 4, h - 10 + (6 if pressed else 0)), r, OUT)
    p.rrect((10, top + 6, w - 10, h - 16 + (6 if pressed else 0)), r * 0.8,
            p.vgrad((0, top, w, h - 10), lighter(col, 0.3), darker(col, 0.1)))
    p.rrect((22, top + 12, w - 22, top + 12 + (h - 30) * 0.35), r * 0.6, (255, 255, 255, 60))
    img = p.done()
    dy = 6 if pressed else 0
    if glyph_img is not None:
        gy = (h - 10) / 2 - (label_size * 0.55 if label else 0) + dy
        gw, gh = units(glyph_img)
        composite(img, glyph_img, w / 2 - gw / 2, gy - gh / 2 + 4)
    if label:
        t = Pic(w, h)
        t.text((w / 2, h - 14 - label_size * 0.75 + dy), label, "andika", label_size, (255, 255, 255), stroke=5,
               stroke_fill=OUT)
        img.alpha_composite(t.done())
    return img


def title_picture():
    # Wide enough for the whole title with its outline: it must not be cut on any view.
    w, h = 620, 120
    p = Pic(w, h)
    colors = [(255, 90, 90), (255, 170, 50), (255, 225, 60), (110, 220, 110), (80, 190, 255), (170, 120, 255)]
    text = "Solar System"
    f_size = 78
    from .canvas import font
    f = font("andika", f_size * p.ss)
    widths = [f.getlength(ch) / p.ss for ch in text]
    total = sum(widths)
    x = w / 2 - total / 2
    for i, ch in enumerate(text):
        if ch != " ":
            y = h / 2 + math.sin(i * 0.9) * 6
            p.text((x + widths[i] / 2, y), ch, "andika", f_size, colors[i % len(colors)], stroke=8, stroke_fill=OUT,
                   shadow=(0, 6, (20, 10, 50, 160)))
        x += widths[i]
    return p.done()


def card(w, h, color, art):
    p = Pic(w, h)
    r = 36
    p.rrect((4, 10, w - 4, h - 2), r, darker(color, 0.5))
    p.rrect((4, 4, w - 4, h - 10), r, OUT)
    p.rrect((11, 11, w - 11, h - 17), r - 6, p.vgrad((0, 0, w, h), lighter(color, 0.35), color))
    img = p.done()
    composite(img, art, w / 2 - units(art)[0] / 2, 26)
    # a label strip at the bottom for the best score
    q = Pic(w, h)
    q.rrect((40, h - 100, w - 40, h - 34), 28, OUT)
    q.rrect((46, h - 94, w - 46, h - 40), 24, (255, 255, 255, 235))
    img.alpha_composite(q.done())
    return img


def moon_game_art(w, h):
    sky = starfield(w, h, 77, (20, 24, 80), (60, 50, 140), density=1.5)
    p = Pic(w, h)
    p.paste(sky, 0, 0)
    # moon surface
    p.ellipse((-w * 0.3, h * 0.62, w * 1.3, h * 1.9), (200, 200, 215))
    for (x, y, r) in ((0.2, 0.8, 18), (0.7, 0.75, 12), (0.85, 0.9, 20), (0.45, 0.92, 14)):
        p.ellipse((x * w - r, y * h - r * 0.45, x * w + r, y * h + r * 0.45), (160, 160, 182))
    # earth in the sky
    p.paste_centered(I.planet_picture(2, 30), w * 0.8, h * 0.2)
    # star icons on arcs
    for (x, y, s) in ((0.15, 0.25, 56), (0.42, 0.14, 48), (0.6, 0.32, 44)):
        p.paste_centered(I.star_icon(s), w * x, h * y)
    p.paste_centered(I.stone(44, 1), w * 0.3, h * 0.42)
    astro = I.astronaut_picture(0.42, {"arm_l": 150, "arm_r": -150})
    p.paste_centered(astro, w * 0.5, h * 0.58)
    img = p.done()
    return _round_clip(img, 26)


def astro_game_art(w, h):
    sky = starfield(w, h, 78, (30, 20, 90), (90, 50, 160), density=1.6)
    p = Pic(w, h)
    p.paste(sky, 0, 0)
    p.paste_centered(I.planet_picture(5, 26), w * 0.18, h * 0.2)
    for (x, y, s) in ((0.75, 0.14, 54), (0.35, 0.3, 46), (0.85, 0.5, 40)):
        p.paste_centered(I.star_icon(s), w * x, h * y)
    for (x, y, s, v) in ((0.15, 0.62, 46, 0), (0.62, 0.2, 38, 2)):
        p.paste_centered(I.stone(s, v), w * x, h * y)
    astro = I.astronaut_picture(0.45, {"arm_l": 40, "arm_r": -120})
    p.paste_centered(astro, w * 0.55, h * 0.62)
    # three little hearts
    for i in range(3):
        p.paste_centered(I.heart(30, 27), w * 0.12 + i * 34, h * 0.9)
    return _round_clip(p.done(), 26)


def _round_clip(img, r):
    m = Image.new("L", img.size, 0)
    ImageDraw.Draw(m).rounded_rectangle([0, 0, img.width - 1, img.height - 1], radius=r * canvas.DENSITY, fill=255)
    out = Image.new("RGBA", img.size, (0, 0, 0, 0))
    out.paste(img, (0, 0), m)
    return out


def trophy(size):
    p = Pic(size, size)
    c = size / 2
    gold, dark = (255, 200, 40), (220, 140, 20)
    # handles
    for dx in (-1, 1):
        p.ring(c + dx * size * 0.28, size * 0.36, size * 0.12, OUT, size * 0.09)
        p.ring(c + dx * size * 0.28, size * 0.36, size * 0.13, gold, size * 0.05)
    cup = [(c - size * 0.3, size * 0.18), (c + size * 0.3, size * 0.18), (c + size * 0.24, size * 0.48),
           (c + size * 0.08, size * 0.62), (c - size * 0.08, size * 0.62), (c - size * 0.24, size * 0.48)]
    p.poly(I._smooth_poly(cup, 2), OUT)
    inner = [(c - size * 0.25, size * 0.22), (c + size * 0.25, size * 0.22), (c + size * 0.2, size * 0.46),
             (c + size * 0.06, size * 0.57), (c - size * 0.06, size * 0.57), (c - size * 0.2, size * 0.46)]
    p.poly(I._smooth_poly(inner, 2), p.vgrad((0, 0, size, size * 0.6), (255, 235, 120), gold))
    p.rrect((c - size * 0.07, size * 0.58, c + size * 0.07, size * 0.76), 3, OUT)
    p.rrect((c - size * 0.04, size * 0.58, c + size * 0.04, size * 0.74), 2, dark)
    p.rrect((c - size * 0.25, size * 0.74, c + size * 0.25, size * 0.9), size * 0.05, OUT)
    p.rrect((c - size * 0.21, size * 0.77, c + size * 0.21, size * 0.87), size * 0.04, (140, 90, 200))
    p.star(c, size * 0.37, size * 0.1, fill=(255, 255, 255))
    return p.done()


def clock_icon(size):
    p = Pic(size, size)
    c = size / 2
    p.circle(c, c, size * 0.45, OUT)
    p.circle(c, c, size * 0.38, (255, 255, 255))
    p.ring(c, c, size * 0.36, (80, 190, 255), size * 0.06)
    p.line([(c, c), (c, c - size * 0.24)], OUT, size * 0.07)
    p.line([(c, c), (c + size * 0.17, c + size * 0.05)], OUT, size * 0.07)
    p.circle(c, c, size * 0.05, (255, 90, 90))
    return p.done()


def score_panel(w, h, icons_at):
    p = Pic(w, h)
    p.rrect((3, 3, w - 3, h - 3), h / 2 - 3, OUT)
    p.rrect((8, 8, w - 8, h - 8), h / 2 - 8, (255, 255, 255, 80))
    p.rrect((8, 8, w - 8, h - 8), h / 2 - 8, outline=(255, 255, 255, 160), width=2)
    img = p.done()
    for icon, x in icons_at:
        iw, ih = units(icon)
        composite(img, icon, x - iw / 2, h / 2 - ih / 2)
    return img


def digit_atlas(path, item_w, item_h, fill_top, fill_bot):
    """A digit atlas for TextAtlas labels: the row "+,-./0123456789" (startChar "+")."""
    chars = "+,-./0123456789"
    p = Pic(item_w * len(chars), item_h)
    size = item_h * 0.92
    for i, ch in enumerate(chars):
        if ch in ",./":
            continue
        cx, cy = item_w * (i + 0.5), item_h * 0.5
        p.text((cx, cy + 2), ch, "andika", size, (30, 20, 60, 140), stroke=5, stroke_fill=(30, 20, 60, 140),
               anchor="mm")
        p.text((cx, cy), ch, "andika", size, (255, 255, 255), stroke=5, stroke_fill=OUT, anchor="mm")
    img = p.done()
    # gradient colour through the glyph bodies: tint light pixels
    uw, uh = units(img)
    gp = Pic(int(uw), int(uh), ss=1)
    g = gp.vgrad((0, item_h * 0.2, uw, item_h * 0.85), fill_top, fill_bot)
    px, gpx = img.load(), g.load()
    for y in range(img.height):
        for x in range(img.width):
            r, gg, b, a = px[x, y]
            if a and r > 60:
                t = r / 255.0
                tr, tg, tb, _ = gpx[x, y]
                px[x, y] = (int(tr * t + OUT[0] * (1 - t)), int(tg * t + OUT[1] * (1 - t)), int(tb * t + OUT[2] * (1 - t)), a)
    save_png(img, path)
    return img


# ---------------------------------------------------------------- the whole set

def game1_background():
    """The astronaut game's scrolling sky (it wraps top to bottom)."""
    return starfield(1000, 720, 11, (25, 20, 80), (70, 40, 140), density=1.3, wrap_y=True)


def make_dense(out):
    """The single pictures of the 3x set, into its root `out`: those the game draws enlarged, so that
    on a 1440-pixel-high view (2.67 pixels a unit) their 2x pixels would be stretched more than 1.5
    times. Every other picture comes from the 2x set there (docs/picture-sets.md)."""
    save_jpg(game1_background(), f"{out}/picOrbs/game1_bg.qjpg", 88)  # scrolls at up to 1.19
    save_png(win_icon(1), f"{out}/picOrbs/win/win_icon1.qtex")  # the result panel shows it at 1.5


def make_all(out, register):
    """Draw every picture into the asset root `out`; register(path, image) records it for the sheet."""
    def png(rel, img):
        save_png(img, f"{out}/{rel}")
        register(rel, img)

    def jpg(rel, img, q=90):
        save_jpg(img, f"{out}/{rel}", q)
        register(rel, img)

    # comm/
    png("comm/exit.qtex", I.round_button(160, (255, 95, 95), I.glyph_door))
    png("comm/exit2.qtex", I.round_button(160, (255, 95, 95), I.glyph_door, pressed=True))
    png("comm/musicOn.qtex", I.round_button(130, (170, 110, 255), I.glyph_note))
    png("comm/musicOff.qtex", I.round_button(130, (150, 150, 175),
                                             lambda p, cx, cy, r: (I.glyph_note(p, cx, cy, r, (225, 225, 235)), I.glyph_slash(p, cx, cy, r))))
    png("comm/menu_down1.qtex", I.round_button(130, (70, 170, 255), I.glyph_house))
    png("comm/gate_panel.qtex", gate_panel())
    png("comm/gate_answer.qtex", I.round_button(130, (120, 200, 90), lambda p, cx, cy, r: None))
    png("comm/gate_close.qtex", I.round_button(100, (255, 95, 95), I.glyph_x))

    # picOrbs/
    jpg("picOrbs/game1_bg.qjpg", game1_background(), 88)
    h1, h2 = I.heart_halves(80, 72)
    png("picOrbs/ui-heart1.qtex", h1)
    png("picOrbs/ui-heart2.qtex", h2)
    png("picOrbs/heart.qtex", I.heart(64, 58))
    png("picOrbs/hero.qtex", I.astronaut_picture(0.46, {"arm_l": 25, "arm_r": -25}))
    png("picOrbs/sjan0.qtex", I.round_button(130, (255, 170, 40), I.glyph_arrow_left))
    png("picOrbs/win/win_icon1.qtex", win_icon(1))
    png("picOrbs/win/win_icon2.qtex", win_icon(2))
    png("picOrbs/win/win_icon3.qtex", win_icon(3))
    png("picOrbs/win/new_best.qtex", new_best_badge())

    # solarsystem/ (menu pictures used by the layouts)
    home = starfield(1400, 540, 21, density=1.2)
    hp = Pic(1400, 540, ss=2)
    hp.paste(home, 0, 0)
    hp.paste_centered(I.sun_picture(110), 20, 520)
    for idx, (x, y, r) in zip(range(8), ((150, 300, 22), (120, 120, 26), (1300, 90, 30), (1240, 300, 22),
                                          (40, 250, 40), (1330, 460, 30), (1080, 480, 24), (260, 470, 22))):
        if idx in (4,):
            continue
        hp.paste_centered(I.planet_picture(idx, r), x, 540 - y)
    hp.paste_centered(I.planet_picture(4, 44), 1150, 540 - 150)
    jpg("solarsystem/home_bg.qjpg", hp.done())
    png("solarsystem/title.qtex", title_picture())
    planets_glyph = trim(_planets_row(), 2)
    png("solarsystem/btn_planets.qtex", button_panel(280, 210, (70, 170, 255), planets_glyph, "Planets", 44))
    png("solarsystem/btn_planets2.qtex", button_panel(280, 210, (70, 170, 255), planets_glyph, "Planets", 44, pressed=True))
    games_glyph = I.astronaut_picture(0.34, {"arm_l": 140, "arm_r": -30})
    games_glyph = _with_stars(games_glyph)
    png("solarsystem/btn_games.qtex", button_panel(280, 210, (255, 120, 80), games_glyph, "Games", 44))
    png("solarsystem/btn_games2.qtex", button_panel(280, 210, (255, 120, 80), games_glyph, "Games", 44, pressed=True))

    tp = Pic(1400, 540, ss=2)
    tp.paste(starfield(1400, 540, 31, (30, 40, 110), (90, 60, 170), density=1.2), 0, 0)
    # the planet at the left stays below the back button (y 449 up)
    for idx, (x, y, r) in ((2, (60, 90, 40)), (3, (1330, 420, 26)), (5, (1250, 110, 30)), (7, (36, 380, 24)), (6, (1120, 500, 20))):
        tp.paste_centered(I.planet_picture(idx, r), x, 540 - y)
    jpg("solarsystem/theme_bg.qjpg", tp.done())
    png("solarsystem/card_moon.qtex", card(330, 360, (120, 170, 255), moon_game_art(290, 220)))
    png("solarsystem/card_astronaut.qtex", card(330, 360, (255, 150, 110), astro_game_art(290, 220)))
    png("solarsystem/trophy.qtex", trophy(64))
    png("solarsystem/btn_start.qtex", I.round_button(130, (90, 210, 90), I.glyph_play))
    png("solarsystem/btn_start2.qtex", I.round_button(130, (90, 210, 90), I.glyph_play, pressed=True))

    lp = Pic(1400, 540, ss=2)
    lp.paste(starfield(1400, 540, 41, (20, 25, 80), (60, 40, 130), density=1.1), 0, 0)
    lp.paste_centered(I.sun_picture(150), -40, 270)
    # dotted orbit arcs around the sun
    for k in range(1, 8):
        rr = 120 + k * 135
        for i in range(0, 90, 3):
            a = math.radians(-45 + i)
            x, y = -40 + rr * math.cos(a), 270 + rr * math.sin(a)
            if 0 <= x <= 1400:
                lp.circle(x, y, 1.6, (255, 255, 255, 90))
    # Views wider than the grid of planets see a friendly astronaut waving at them.
    lp.paste_centered(I.astronaut_picture(0.75, {"arm_l": 140, "arm_r": -30}), 1295, 250)
    for x, y, r in ((1125, 130, 14), (1250, 420, 18), (1370, 110, 11)):
        lp.paste_centered(I.star_icon(r * 4), x, y)
    jpg("solarsystem/levels_bg.qjpg", lp.done())
    for i in range(8):
        png(f"solarsystem/level{i + 1}.qtex", level_button(i))

    png("solarsystem/win_panel.qtex", win_panel())
    png("solarsystem/btn_games_back.qtex", I.round_button(120, (70, 170, 255), I.glyph_grid))
    png("solarsystem/btn_again.qtex", I.round_button(120, (90, 210, 90), I.glyph_replay))

    star_small = I.star_icon(54)
    troph = trophy(50)
    png("solarsystem/panel_game1.qtex", score_panel(380, 72, [(star_small, 36), (troph, 208)]))
    png("solarsystem/panel_game2.qtex", score_panel(330, 72, [(star_small, 36), (troph, 186)]))
    png("solarsystem/panel_time.qtex", score_panel(180, 72, [(clock_icon(54), 38)]))
    png("solarsystem/moon_stage.qtex", moon_stage())
    png("solarsystem/tips.qtex", tips_banner())
    png("solarsystem/marker.qtex", I.astronaut_picture(0.4))
    digit_atlas(f"{out}/solarsystem/num_yellow.qtex", 36, 52, (255, 250, 150), (255, 180, 30))
    digit_atlas(f"{out}/solarsystem/num_white.qtex", 36, 52, (255, 255, 255), (200, 225, 255))
    digit_atlas(f"{out}/solarsystem/num_blue.qtex", 36, 52, (190, 240, 255), (80, 190, 255))
    for n in ("num_yellow", "num_white", "num_blue"):
        register(f"solarsystem/{n}.qtex", picfile.open_picture(f"{out}/solarsystem/{n}.qtex"))

    # gmore/
    more_pictures(png, jpg)


def _planets_row():
    p = Pic(240, 120)
    p.paste_centered(I.planet_picture(5, 30), 150, 62)
    p.paste_centered(I.planet_picture(2, 34), 62, 66)
    p.paste_centered(I.planet_picture(3, 16), 210, 30)
    return p.done()


def _with_stars(img):
    uw, uh = units(img)
    out = blank(uw + 90, uh + 10)
    composite(out, img, 45, 5)
    composite(out, I.star_icon(46), uw + 90 - 50, 0)
    composite(out, I.star_icon(36), 4, 20)
    return out


def level_button(i):
    """A planet with its number badge and its name on a pill: the level buttons."""
    name = I.PLANETS[i][0]
    w, h = 200, 210
    p = Pic(w, h)
    # soft halo so the planet reads as a button
    p.circle(w / 2, 86, 84, (255, 255, 255, 40))
    p.ring(w / 2, 86, 84, (255, 255, 255, 110), 4)
    r = {0: 48, 1: 56, 2: 58, 3: 52, 4: 68, 5: 40, 6: 50, 7: 56}[i]
    pl = I.planet_picture(i, r)
    pw, ph = units(pl)
    if pw > 190:
        pl = resized(pl, 190, int(ph * 190 / pw))
    p.paste_centered(pl, w / 2, 86)
    p.rrect((14, 158, w - 14, 206), 24, I.OUTLINE)
    p.rrect((19, 163, w - 19, 201), 19, I.NAME_COLORS[i])
    p.text((w / 2, 181), name, "andika", 32, (255, 255, 255), stroke=4, stroke_fill=I.OUTLINE)
    # number badge
    p.circle(34, 30, 26, I.OUTLINE)
    p.circle(34, 30, 21, (255, 220, 60))
    p.text((34, 30), str(i + 1), "andika", 32, I.OUTLINE)
    return p.done()


def win_icon(kind):
    size = 190
    p = Pic(size, size)
    c = size / 2
    if kind == 1:  # great: a big star with a medal ribbon and sparkles
        p.poly([(c - 40, c + 30), (c - 64, size - 6), (c - 30, size - 22), (c - 12, size - 2), (c, c + 40)], (255, 80, 90), OUT, 5)
        p.poly([(c + 40, c + 30), (c + 64, size - 6), (c + 30, size - 22), (c + 12, size - 2), (c, c + 40)], (80, 150, 255), OUT, 5)
        p.paste_centered(I.star_icon(150, sparkle=True), c, c - 8)
    elif kind == 2:  # good: a smiling planet with two stars
        p.paste_centered(I.planet_picture(5, 48), c, c + 10)
        p.paste_centered(I.star_icon(70), c - 55, 42)
        p.paste_centered(I.star_icon(70), c + 55, 42)
    else:  # try again: a moon giving a thumbs-up smile
        r = 70
        p.circle(c, c, r + 5, OUT)
        p.circle(c, c, r, p.vgrad((0, c - r, size, c + r), (250, 248, 230), (205, 205, 190)))
        for (x, y, cr) in ((-30, -30, 14), (32, -10, 10), (-10, 38, 12), (40, 30, 8)):
            p.circle(c + x, c + y, cr, (215, 212, 195))
        for dx in (-24, 24):
            p.ellipse((c + dx - 8, c - 14, c + dx + 8, c + 8), OUT)
            p.circle(c + dx + 3, c - 8, 3.5, (255, 255, 255))
        p.arc(c, c + 12, 20, 25, 155, OUT, 6)
        for dx in (-42, 42):
            p.ellipse((c + dx - 10, c + 10, c + dx + 10, c + 22), (255, 140, 160, 170))
        # a little round arrow: "again"
        I.glyph_replay(p, c + 62, c - 58, 28, (255, 210, 60))
    # The result panel shows icon 1 at 1.5 times, icon 2 as it is and icon 3 at 0.8 times: the
    # pictures differ in size so that all three look about as big (270, 200 and 190 units).
    target = {1: 180, 2: 200, 3: 240}[kind]
    return p.im.resize((target * canvas.DENSITY, target * canvas.DENSITY), Image.LANCZOS)


def new_best_badge():
    """A new best score: a rosette with a trophy, gold rays and ribbons; no words needed."""
    size = 150
    p = Pic(size, size)
    c = size / 2
    # two ribbons below the rosette
    p.poly([(c - 30, c + 10), (c - 48, size - 4), (c - 28, size - 16), (c - 14, size - 2), (c - 4, c + 20)], (255, 80, 90), OUT, 4)
    p.poly([(c + 30, c + 10), (c + 48, size - 4), (c + 28, size - 16), (c + 14, size - 2), (c + 4, c + 20)], (80, 150, 255), OUT, 4)
    # a scalloped gold rosette
    p.star(c, c - 8, 58, 48, points=16, fill=OUT)
    p.star(c, c - 8, 53, 44, points=16, fill=(255, 200, 40))
    p.circle(c, c - 8, 40, OUT)
    p.circle(c, c - 8, 36, p.vgrad((0, c - 44, size, c + 28), (255, 245, 170), (255, 190, 40)))
    p.paste_centered(trophy(62), c, c - 10)
    img = p.done()
    q = Pic(size, size)
    for (x, y, r) in ((18, 20, 10), (size - 16, 26, 12), (size - 22, c + 18, 8)):
        I.twinkle(q, x, y, r, (255, 255, 220))
    img.alpha_composite(q.done())
    return img


def gate_panel():
    """The grown-ups' gate: a dimmed full-width backdrop (1400 x 540, kept centred on the view) with
    a card from x 420 to 980 and y 90 to 450 (rows from the top); a padlock at its upper left says
    that this is not for the child."""
    w, h = 1400, 540
    p = Pic(w, h, ss=2)
    p.rrect((0, 0, w, h), 0, (10, 10, 40, 190))
    x0, y0, x1, y1 = 420, 90, 980, 450
    p.rrect((x0, y0 + 10, x1, y1 + 8), 44, (20, 10, 60, 160))
    p.rrect((x0, y0, x1, y1), 44, OUT)
    p.rrect((x0 + 8, y0 + 8, x1 - 8, y1 - 8), 38, p.vgrad((0, y0, w, y1), (235, 240, 255), (190, 200, 245)))
    # the padlock
    cx, cy = x0 + 62, y0 + 70
    p.ring(cx, cy - 14, 20, OUT, 14)
    p.ring(cx, cy - 14, 20, (200, 200, 215), 7)
    p.rrect((cx - 30, cy - 8, cx + 30, cy + 34), 10, OUT)
    p.rrect((cx - 25, cy - 3, cx + 25, cy + 29), 7, (255, 200, 40))
    p.circle(cx, cy + 10, 6, OUT)
    # the strip behind the sum
    p.rrect((x0 + 130, y0 + 36, x1 - 130, y0 + 120), 36, OUT)
    p.rrect((x0 + 136, y0 + 42, x1 - 136, y0 + 114), 30, (255, 255, 255))
    return p.done()


def win_panel():
    """The result panel: a dimmed full-width backdrop with a bright card on the 960 design."""
    w, h = 1400, 540
    p = Pic(w, h, ss=2)
    p.rrect((0, 0, w, h), 0, (10, 10, 40, 150))
    # the card is centred on the picture (the layout keeps the picture centred on the view, but for
    # the narrow views' 50 units left, which the card makes with its buttons), reaches above the
    # games' score panels and stays clear of the house button on a 720-wide view; rows count from
    # the top
    x0, y0, x1, y1 = 502, 4, 898, 536
    p.rrect((x0, y0 + 10, x1, y1 + 8), 50, (20, 10, 60, 160))
    p.rrect((x0, y0, x1, y1), 50, OUT)
    p.rrect((x0 + 8, y0 + 8, x1 - 8, y1 - 8), 44, p.vgrad((0, y0, w, y1), (120, 200, 255), (110, 110, 240)))
    p.rrect((x0 + 30, y0 + 30, x1 - 30, y0 + 120), 36, (255, 255, 255, 50))
    # score strip behind the digits (layout y 165 to 237), with a star icon; the buttons go below
    p.rrect((570, 303, 840, 375), 36, OUT)
    p.rrect((576, 309, 834, 369), 30, (255, 255, 255, 235))
    img = p.done()
    st = I.star_icon(78)
    composite(img, st, 538, 299)
    # sparkles in the upper corners and beside the strip, clear of the buttons
    q = Pic(w, h)
    for (x, y, r) in ((532, 70, 16), (868, 80, 20), (528, 330, 14), (874, 330, 16)):
        I.twinkle(q, x, y, r, (255, 255, 220))
    img.alpha_composite(q.done())
    return img


def moon_stage():
    """The moon game's stage: sky, the Earth, and the moon's ground (top of the ground at y 130 up)."""
    w, h = 1400, 540
    p = Pic(w, h, ss=2)
    p.paste(starfield(w, h, 51, (12, 14, 60), (50, 40, 120), density=1.1), 0, 0)
    p.paste_centered(I.planet_picture(2, 60), 1180, 90)
    p.paste_centered(I.planet_picture(4, 26), 220, 70)
    ground_y = h - 130
    rng = random.Random(5)
    pts = [(0, h)]
    for i in range(0, 29):
        x = i * 50
        pts.append((x, ground_y + math.sin(i * 0.8) * 8 + rng.uniform(-3, 3)))
    pts.append((w, h))
    p.poly(pts, OUT)
    pts2 = [(x, y + 6) for x, y in pts[1:-1]]
    p.poly([(0, h)] + pts2 + [(w, h)], p.vgrad((0, ground_y, w, h), (225, 225, 238), (160, 160, 185)))
    for _ in range(22):
        x = rng.uniform(0, w)
        y = rng.uniform(ground_y + 30, h - 10)
        r = rng.uniform(12, 34)
        p.ellipse((x - r, y - r * 0.38, x + r, y + r * 0.38), (150, 150, 175))
        p.ellipse((x - r * 0.85, y - r * 0.3, x + r * 0.85, y + r * 0.22), (175, 175, 198))
    for _ in range(30):
        x = rng.uniform(0, w)
        y = rng.uniform(ground_y + 20, h)
        p.circle(x, y, rng.uniform(2, 4), (140, 140, 165))
    # a flag for fun
    p.line([(90, ground_y + 10), (90, ground_y - 90)], OUT, 6)
    p.poly([(92, ground_y - 90), (150, ground_y - 75), (92, ground_y - 58)], (255, 90, 90), OUT, 4)
    return p.done()


def _finger(size, tap=False):
    """A pointing finger (hand from below)."""
    p = Pic(size, int(size * 1.4))
    s = size
    skin, shade = (255, 214, 170), (235, 170, 125)
    p.rrect((s * 0.36, s * 0.05, s * 0.6, s * 0.75), s * 0.12, OUT)
    p.rrect((s * 0.4, s * 0.09, s * 0.56, s * 0.72), s * 0.08, skin)
    p.ellipse((s * 0.42, s * 0.1, s * 0.54, s * 0.22), (255, 240, 230))
    p.rrect((s * 0.2, s * 0.5, s * 0.86, s * 1.3), s * 0.22, OUT)
    p.rrect((s * 0.25, s * 0.55, s * 0.81, s * 1.25), s * 0.18, skin)
    for k in range(3):
        x = s * (0.58 + k * 0.08)
        p.line([(x, s * 0.62), (x, s * 0.78)], shade, s * 0.04)
    p.rrect((s * 0.22, s * 1.15, s * 0.84, s * 1.4), s * 0.05, (120, 170, 255))
    return p.done()


def tips_banner():
    """How to play the moon game, without words: drag sideways, then lift or tap to jump."""
    w, h = 560, 230
    p = Pic(w, h)
    p.rrect((4, 12, w - 4, h - 2), 40, (20, 10, 60, 150))
    p.rrect((4, 4, w - 4, h - 10), 40, OUT)
    p.rrect((11, 11, w - 11, h - 17), 34, p.vgrad((0, 0, w, h), (255, 250, 220), (255, 225, 150)))
    img = p.done()
    astro = I.astronaut_picture(0.3)
    astro_jump = I.astronaut_picture(0.3, {"arm_l": 150, "arm_r": -150})
    q = Pic(w, h)
    # left half: the astronaut with arrows both ways and a finger under it
    q.rrect((28, 26, 262, 196), 26, (255, 255, 255, 170))
    q.paste_centered(astro, 145, 88)
    for dirn in (-1, 1):
        x0 = 145 + dirn * 50
        x1 = 145 + dirn * 105
        q.line([(x0, 100), (x1, 100)], OUT, 14)
        q.poly([(x1 + dirn * 22, 100), (x1 - dirn * 4, 80), (x1 - dirn * 4, 120)], OUT)
        q.line([(x0, 100), (x1, 100)], (80, 190, 255), 7)
        q.poly([(x1 + dirn * 14, 100), (x1 - dirn * 1, 88), (x1 - dirn * 1, 112)], (80, 190, 255))
    q.paste_centered(_finger(70), 175, 175)
    # right half: a tap and the astronaut going up
    q.rrect((298, 26, 532, 196), 26, (255, 255, 255, 170))
    q.paste_centered(astro_jump, 455, 78)
    q.line([(380, 150), (380, 50)], OUT, 14)
    q.poly([(380, 28), (360, 58), (400, 58)], OUT)
    q.line([(380, 150), (380, 55)], (110, 220, 110), 7)
    q.poly([(380, 38), (367, 56), (393, 56)], (110, 220, 110))
    for r in (18, 30):
        q.ring(350, 160, r, (255, 140, 60, 200), 4)
    q.paste_centered(_finger(64, True), 362, 190)
    img.alpha_composite(q.done())
    return img


def app_icon(kind, idx):
    """Square icon pictures of the built-in promoted apps (JPEG, no transparency)."""
    size = 128
    palette = [(255, 110, 110), (255, 180, 60), (110, 210, 120), (90, 170, 255), (180, 120, 255), (255, 130, 200),
               (80, 210, 210), (250, 210, 70)]
    col = palette[(idx + (3 if kind == "p" else 0)) % len(palette)]
    p = Pic(size, size)
    p.rrect((0, 0, size, size), 0, (255, 255, 255))
    p.rrect((4, 4, size - 4, size - 4), 34, OUT)
    p.rrect((10, 10, size - 10, size - 10), 30, p.vgrad((0, 0, size, size), lighter(col, 0.35), col))
    c = size / 2
    k = size / 150  # drawn for 150 units, scaled to the icon
    if kind == "x":
        pics = [lambda: I.planet_picture(5, round(30 * k)), lambda: I.star_icon(round(100 * k)),
                lambda: I.planet_picture(2, round(42 * k)), lambda: I.astronaut_picture(0.32 * k),
                lambda: I.sun_picture(round(34 * k)), lambda: I.planet_picture(4, round(42 * k)),
                lambda: I.stone(round(96 * k), 1), lambda: I.planet_picture(3, round(40 * k))]
        p.paste_centered(pics[idx](), c, c)
    else:
        shapes = ["A", "1", "B", "2", "C", "3", "a", "b"]
        p.circle(c, c, 46 * k, (255, 255, 255, 200))
        p.text((c, c - 4 * k), shapes[idx], "andika", round(80 * k), col, stroke=round(6 * k), stroke_fill=OUT)
        I.twinkle(p, c + 40 * k, c - 40 * k, 14 * k, (255, 255, 255))
    return p.done()


def more_pictures(png, jpg):
    # panel background: the 960 design sits in the middle of a 1400-wide picture
    w, h = 1400, 540
    p = Pic(w, h, ss=2)
    p.paste(starfield(w, h, 61, (60, 30, 120), (120, 60, 180), density=0.9), 0, 0)
    # the card stays 20 units clear of both edges of a 720-wide view, and so does the close button
    x0, y0, x1, y1 = 220 + 140, 20, 220 + 820, 520
    p.rrect((x0, y0, x1, y1), 44, OUT)
    p.rrect((x0 + 8, y0 + 8, x1 - 8, y1 - 8), 38, p.vgrad((0, y0, w, y1), (255, 245, 225), (255, 220, 190)))
    p.rrect((x0 + 16, 110, x1 - 16, y1 - 24), 28, (255, 255, 255))
    jpg("gmore/dt/bg.qjpg", p.done())

    def tab(col, glyph, on):
        tw, th = 210, 84
        q = Pic(tw, th)
        c = col if on else mix(col, (200, 200, 210), 0.6)
        q.rrect((3, 3, tw - 3, th - 3), 30, OUT)
        q.rrect((8, 8, tw - 8, th - 8), 25, q.vgrad((0, 0, tw, th), lighter(c, 0.3), c))
        if on:
            q.rrect((20, 14, tw - 20, 34), 10, (255, 255, 255, 80))
        img = q.done()
        g = glyph()
        gw, gh = units(g)
        composite(img, g, tw / 2 - gw / 2, th / 2 - gh / 2)
        return img

    def games_glyph():
        q = Pic(120, 70)
        q.paste_centered(I.star_icon(56), 32, 35)
        q.paste_centered(I.planet_picture(2, 24), 88, 35)
        return q.done()

    def learn_glyph():
        q = Pic(130, 70)
        for i, (ch, col) in enumerate((("A", (255, 90, 90)), ("B", (80, 180, 255)), ("C", (110, 210, 110)))):
            q.text((26 + i * 40, 36), ch, "andika", 50, col, stroke=5, stroke_fill=OUT)
        return q.done()
    png("gmore/dt/button1_1.qtex", tab((255, 150, 60), games_glyph, False))
    png("gmore/dt/button1_2.qtex", tab((255, 150, 60), games_glyph, True))
    png("gmore/dt/button2_1.qtex", tab((90, 170, 255), learn_glyph, False))
    png("gmore/dt/button2_2.qtex", tab((90, 170, 255), learn_glyph, True))
    png("gmore/dt/button3.qtex", I.round_button(100, (255, 90, 90), I.glyph_x))
    png("gmore/dt/button5.qtex", I.round_button(110, (255, 180, 50), I.glyph_grid))
    png("gmore/dt/more.qtex", I.round_button(110, (120, 200, 90), I.glyph_grid))
    png("gmore/dt/more_kelv.qtex", I.round_button(110, (230, 110, 220), I.glyph_grid))

    def more_games(p, cx, cy, r):
        I.glyph_grid(p, cx, cy, r)
        p.paste_centered(I.star_icon(int(r * 1.2)), cx + r * 0.8, cy - r * 0.8)
    png("gmore/dt/morexuexi.png", I.round_button(120, (90, 170, 255), more_games))
    for i in range(8):
        jpg(f"gmore/dt/x{i + 1}.qjpg", app_icon("x", i), 92)
        jpg(f"gmore/dt/p{i + 1}.qjpg", app_icon("p", i), 92)

    # privacy button: centred on the right edge, so its picture sits in its left half
    pw, ph = 150, 64
    q = Pic(pw, ph)
    q.rrect((3, 3, pw + 40, ph - 3), 28, OUT)
    q.rrect((8, 8, pw + 40, ph - 8), 23, (110, 200, 130))
    sx, sy = 40, ph / 2
    shield = [(sx, sy - 20), (sx + 17, sy - 13), (sx + 15, sy + 6), (sx, sy + 20), (sx - 15, sy + 6), (sx - 17, sy - 13)]
    q.poly(I._smooth_poly(shield, 1), OUT)
    shield2 = [(sx, sy - 15), (sx + 12, sy - 10), (sx + 11, sy + 4), (sx, sy + 15), (sx - 11, sy + 4), (sx - 12, sy - 10)]
    q.poly(I._smooth_poly(shield2, 1), (255, 255, 255))
    q.line([(sx - 6, sy), (sx - 1, sy + 6), (sx + 7, sy - 6)], (60, 160, 90), 4)
    png("gmore/pr2.png", q.done())

    def agent(col):
        s = 90
        def doc(p, cx, cy, r):
            p.rrect((cx - r * 0.6, cy - r * 0.8, cx + r * 0.6, cy + r * 0.8), r * 0.15, OUT)
            p.rrect((cx - r * 0.48, cy - r * 0.68, cx + r * 0.48, cy + r * 0.68), r * 0.1, (255, 255, 255))
            for k in range(4):
                y = cy - r * 0.4 + k * r * 0.27
                p.line([(cx - r * 0.3, y), (cx + r * 0.3, y)], (150, 150, 190), r * 0.1)
        return I.round_button(s, col, doc)
    png("gmore/agent0.png", agent((255, 170, 60)))
    png("gmore/agent1.png", agent((90, 170, 255)))
