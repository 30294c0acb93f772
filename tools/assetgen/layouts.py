"""The screens' layouts (docs/layout-format.md), designed 960 x 540, y up.

Backdrops are 1400 wide. Panels the screens never move sit with their lower left corner at the
root's origin, so they cover views from 720 to 1400 units wide; the more-games panel, which its
screen centres, is centred on the 960 design (x from -220 to 1180).

Widgets whose screens do not centre them follow the view with "viewShiftX": 0.5 keeps a widget
centred on every view. Every widget stays whole and clear of the others from 720 to 1400 units
wide, with the screens' own moves applied (buttons 50 units left on views up to 850 wide, the
back button in the upper left corner from y 449 up, pulsing buttons 1.1 times their size).
"""
import json

from .canvas import write_bytes

ATLAS = {"itemWidth": 36, "itemHeight": 52, "startChar": "+"}


def widget(type_, tag=-1, name="", x=0, y=0, **kw):
    w = {"type": type_, "tag": tag, "name": name, "x": x, "y": y}
    w.update(kw)
    return w


def image(tag, name, x, y, path, **kw):
    return widget("ImageView", tag, name, x, y, image=path, **kw)


def button(tag, name, x, y, normal, pressed="", **kw):
    b = widget("Button", tag, name, x, y, normal=normal, **kw)
    if pressed:
        b["pressed"] = pressed
    return b


def atlas(tag, name, x, y, text, charmap, **kw):
    a = widget("TextAtlas", tag, name, x, y, text=text, charMap=charmap, **ATLAS)
    a.update(kw)
    return a


def backdrop(tag, name, path, children, x=0, **kw):
    """A full-width picture with its lower left corner at the root's origin (or at x)."""
    return image(tag, name, x, 0, path, anchorX=0, anchorY=0, children=children, **kw)


def doc(children):
    return {"format": "solar-layout", "version": 1, "designWidth": 960, "designHeight": 540,
            "root": {"type": "Widget", "name": "root", "width": 960, "height": 540, "x": 0, "y": 0,
                     "children": children}}


def home():
    return doc([backdrop(906, "panel", "solarsystem/home_bg.qjpg", [
        # on a 720-wide view the title stays between the music switch and the more-games buttons
        # at the right edge (from x 590), the buttons clear of them and of the exit button
        image(951, "title", 480, 420, "solarsystem/title.qtex", scaleX=0.7, scaleY=0.7),
        button(10, "to levels", 320, 212, "solarsystem/btn_planets.qtex", "solarsystem/btn_planets2.qtex",
               scaleX=0.8, scaleY=0.8),
        button(11, "to games", 600, 212, "solarsystem/btn_games.qtex", "solarsystem/btn_games2.qtex",
               scaleX=0.8, scaleY=0.8),
    ])])


def theme():
    # Cards at 0.72 of their picture, so that both stay whole beside each other on a 720-wide view
    # (the screen centres them), below the back button and left of the more-games button (from
    # x 600); the trophies sit on the cards' score strips, each best score shrinks to fit its strip.
    card_scale = 0.72

    def card_at(tag, name, x, path, label_tag, label_name):
        return image(tag, name, x, 300, path, scaleX=card_scale, scaleY=card_scale, children=[
            atlas(label_tag, label_name, 185, 67, "0", "solarsystem/num_yellow.qtex", fitWidth=150),
        ])

    def trophy_at(tag, name, card_x):
        return image(tag, name, card_x + (78 - 165) * card_scale, 300 + (67 - 180) * card_scale,
                     "solarsystem/trophy.qtex", scaleX=card_scale, scaleY=card_scale)

    return doc([backdrop(906, "panel", "solarsystem/theme_bg.qjpg", [
        card_at(11, "moon card", 340, "solarsystem/card_moon.qtex", 21, "moon best"),
        card_at(12, "astronaut card", 590, "solarsystem/card_astronaut.qtex", 22, "astronaut best"),
        trophy_at(1005, "moon trophy", 340),
        trophy_at(1007, "astronaut trophy", 590),
        button(0, "start moon game", 340, 75, "solarsystem/btn_start.qtex", "solarsystem/btn_start2.qtex"),
        button(1, "start astronaut game", 590, 75, "solarsystem/btn_start.qtex", "solarsystem/btn_start2.qtex"),
    ])])


def levels():
    # The grid stays centred on the view; on a 720-wide view, with the screen's 50-unit move, it
    # keeps left of the more-games button (from x 605), and its top row stays below the back button.
    buttons = []
    for i in range(8):
        col, row = i % 4, i // 4
        buttons.append(button(i, f"level {i + 1}", 250 + col * 150, 342 - row * 214, f"solarsystem/level{i + 1}.qtex",
                              scaleX=0.66, scaleY=0.66, viewShiftX=0.5))
    return doc([backdrop(906, "panel", "solarsystem/levels_bg.qjpg", buttons)])


def win():
    # The backdrop's card is centred on its 1400-wide picture, which stays centred on the view and
    # so covers it from 720 to 1400 wide; children are in the picture's coordinates (card from x
    # 502 to 898, y 4 to 536, score strip from y 165 to 237). The buttons sit below the strip and
    # stay on the card when the screen moves them 50 left.
    return doc([backdrop(906, "panel", "solarsystem/win_panel.qtex", [
        image(1088, "result icon", 700, 375, "picOrbs/win/win_icon2.qtex"),
        atlas(1087, "score", 715, 201, "0", "solarsystem/num_yellow.qtex", fitWidth=230),
        button(11, "back to the games", 590, 88, "solarsystem/btn_games_back.qtex"),
        button(12, "play again", 810, 88, "solarsystem/btn_again.qtex"),
    ], touchEnabled=True, x=-220, viewShiftX=0.5)])


def game1():
    hearts = [image(10 + k, f"heart {k + 1}", 50 + k * 66, 45, "picOrbs/heart.qtex") for k in range(3)]
    return doc([
        # each number centred between its icon and the next (star at 326, trophy at 498, the panel
        # from 290 to 670), shrinking to fit there: five digits stay clear of both icons
        image(1065, "score panel", 480, 497, "solarsystem/panel_game1.qtex"),
        atlas(1068, "score", 413, 497, "0", "solarsystem/num_yellow.qtex", fitWidth=106),
        atlas(1066, "best", 590, 497, "0", "solarsystem/num_white.qtex", fitWidth=120),
        image(1043, "astronaut", 480, 200, "picOrbs/hero.qtex", z=3, viewShiftX=0.5),
    ] + hearts)


def game2():
    return doc([
        backdrop(906, "stage", "solarsystem/moon_stage.qtex", [
            # the astronaut and its tip stay centred on the view, the tip clear of the score panel
            image(10, "astronaut marker", 480, 182, "solarsystem/marker.qtex", viewShiftX=0.5),
            image(1093, "tip", 480, 345, "solarsystem/tips.qtex", z=5, scaleX=0.9, scaleY=0.9, viewShiftX=0.5),
        ]),
        # each number between its icon and the next (star at 351, trophy at 501, the panel from 315
        # to 645), shrinking to fit there
        image(1074, "score panel", 480, 497, "solarsystem/panel_game2.qtex"),
        atlas(1076, "score", 427, 497, "0", "solarsystem/num_yellow.qtex", fitWidth=84),
        atlas(1075, "best", 580, 497, "0", "solarsystem/num_white.qtex", fitWidth=92),
        # the countdown stays where it is on every view (its screen does not centre it): bottom left
        image(-1, "clock", 100, 42, "solarsystem/panel_time.qtex"),
        atlas(1058, "seconds left", 122, 42, "60", "solarsystem/num_blue.qtex"),
    ])


def more(mode):
    # Children of the 1400-wide background are in its coordinates: the 960 design starts at x 220.
    # Everything sits in the design's middle 680 units, so a 4:3 view (720 wide) shows it whole with
    # a margin. The screen lays the shown icons out in rows of four.
    ox = 220
    icons = "x1 x2 x3 x4 x5 x6 x1 x1 x7 x8".split() if mode == 0 else "p1 p2 p3 p4 p5 p6 x1 x1 p7 p8".split()
    kids = [
        button(11, "first tab", ox + 330, 470, "gmore/dt/button1_2.qtex" if mode == 0 else "gmore/dt/button1_1.qtex"),
        button(12, "second tab", ox + 560, 470, "gmore/dt/button2_1.qtex" if mode == 0 else "gmore/dt/button2_2.qtex"),
        button(13, "close", ox + 776, 478, "gmore/dt/button3.qtex"),
    ]
    for j in range(10):
        col, row = j % 5, j // 5
        kids.append(button(21 + j, f"app {j + 1}", ox + 208 + col * 136, 320 - row * 170, f"gmore/dt/{icons[j]}.qjpg"))
    return doc([image(10, "panel", 480, 270, "gmore/dt/bg.qjpg", touchEnabled=True, children=kids)])


def make_all(out):
    files = {
        "solarsystem/solarsystem_bt.json": home(),
        "solarsystem/solarsystem_gamegk.json": theme(),
        "solarsystem/solarsystem_gk.json": levels(),
        "solarsystem/solarsystem_win.json": win(),
        "solarsystem/solarsystem_game1.json": game1(),
        "solarsystem/solarsystem_game2.json": game2(),
        "gmore/dt1.json": more(0),
        "gmore/dt2.json": more(1),
    }
    for rel, d in files.items():
        write_bytes(f"{out}/{rel}", (json.dumps(d, indent=1, sort_keys=False) + "\n").encode())
    return files
