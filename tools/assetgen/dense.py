"""The 3x set, drawn in a worker process while the 2x set is drawn in the main one.

It holds only the pictures the game draws enlarged (pictures.make_dense, armatures.make_dense;
docs/picture-sets.md). A 3x picture takes its size from the 1x picture of the same path and a 3x
sheet its packing from the 1x sheet: the worker is given both (canvas.UNIT_SIZES, sheets.LAYOUTS)
as the 1x pass left them.
"""
from . import armatures, canvas, pictures, sheets


def draw(out, unit_sizes, layouts):
    """Draws the 3x set under `out`/3x; returns the pictures fitted to their exact size (canvas.FITTED)."""
    canvas.UNIT_SIZES.clear()
    canvas.UNIT_SIZES.update(unit_sizes)
    sheets.LAYOUTS.clear()
    sheets.LAYOUTS.update(layouts)
    canvas.FITTED.clear()
    root = f"{out}/3x"
    canvas.set_density(3, root)
    pictures.make_dense(root)
    armatures.make_dense(root)
    return list(canvas.FITTED)
