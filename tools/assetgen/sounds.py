"""Every sound of the game, made from notes written here, Festival speech, sox and lame.

Notes are rendered to 16-bit WAV in Python (fixed seeds), sox adds reverb and level (repeatable
mode, no dither) and lame encodes MP3 at a fixed bitrate; no step reads the clock, so the same
inputs give the same bytes.
"""
import math
import os
import random
import shutil
import struct
import subprocess
import tempfile
import wave
from concurrent.futures import ProcessPoolExecutor

RATE = 22050

NOTE = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def freq(name):
    """'C4', 'F#5', 'Bb3' -> Hz."""
    n = NOTE[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        n += 1
        rest = rest[1:]
    elif rest.startswith("b"):
        n -= 1
        rest = rest[1:]
    midi = 12 * (int(rest) + 1) + n
    return 440.0 * 2 ** ((midi - 69) / 12)


class Track:
    def __init__(self, seconds):
        self.n = int(seconds * RATE)
        self.buf = [0.0] * self.n

    def add(self, start, dur, f, amp, inst="bell"):
        i0 = int(start * RATE)
        length = int((dur + (0.6 if inst in ("bell", "pluck") else 0.25)) * RATE)
        buf, n = self.buf, self.n
        w = 2 * math.pi * f / RATE
        for k in range(length):
            i = i0 + k
            if i >= n:
                i -= n  # wrap: loops stay seamless
            t = k / RATE
            if inst == "bell":
                env = min(1.0, t / 0.008) * math.exp(-t * 3.2)
                v = math.sin(w * k) + 0.35 * math.sin(2 * w * k) * math.exp(-t * 4) + 0.12 * math.sin(3.01 * w * k) * math.exp(-t * 7)
            elif inst == "pluck":
                env = min(1.0, t / 0.006) * math.exp(-t * 5.5)
                v = math.sin(w * k) + 0.5 * math.sin(2 * w * k) * math.exp(-t * 8) + 0.25 * math.sin(3 * w * k) * math.exp(-t * 12)
            elif inst == "pad":
                a = min(1.0, t / 0.35)
                r = 1.0 if t < dur else max(0.0, 1 - (t - dur) / 0.25)
                env = a * r
                v = math.sin(w * k) + 0.25 * math.sin(2 * w * k + 0.3) + 0.1 * math.sin(0.5 * w * k)
            elif inst == "brass":
                a = min(1.0, t / 0.03)
                r = 1.0 if t < dur else max(0.0, 1 - (t - dur) / 0.25)
                env = a * r * (0.8 + 0.2 * math.exp(-t * 6))
                v = sum(math.sin(h * w * k) / h for h in range(1, 6))
            else:  # soft sine
                a = min(1.0, t / 0.01)
                r = 1.0 if t < dur else max(0.0, 1 - (t - dur) / 0.25)
                env = a * r
                v = math.sin(w * k)
            buf[i] += amp * env * v

    def add_samples(self, start, samples, amp=1.0):
        i0 = int(start * RATE)
        for k, s in enumerate(samples):
            if 0 <= i0 + k < self.n:
                self.buf[i0 + k] += amp * s

    def write(self, path, peak=0.7):
        m = max(1e-9, max(abs(v) for v in self.buf))
        g = peak / m
        data = b"".join(struct.pack("<h", int(max(-1, min(1, v * g)) * 32767)) for v in self.buf)
        with wave.open(path, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(data)


def read_wav(path):
    with wave.open(path, "rb") as w:
        raw = w.readframes(w.getnframes())
        ch = w.getnchannels()
    vals = struct.unpack("<%dh" % (len(raw) // 2), raw)
    if ch > 1:
        vals = vals[::ch]
    return [v / 32768.0 for v in vals]


# ---------------------------------------------------------------- tunes

CHORDS = {"C": ["C3", "E3", "G3"], "F": ["F2", "A2", "C3"], "G": ["G2", "B2", "D3"], "Am": ["A2", "C3", "E3"],
          "Dm": ["D3", "F3", "A3"], "Em": ["E3", "G3", "B3"]}


def tune(melody, chords, bpm, inst="bell", chord_inst="pad", amp=0.3, bass=True):
    beat = 60.0 / bpm
    total = sum(d for _, d in melody) * beat
    t = Track(total)
    pos = 0.0
    for note, d in melody:
        if note != "-":
            t.add(pos * beat, d * beat * 0.9, freq(note), amp, inst)
        pos += d
    bar = 4
    for i, ch in enumerate(chords):
        for nn in CHORDS[ch]:
            t.add(i * bar * beat, bar * beat * 0.95, freq(nn), 0.07, chord_inst)
        if bass:
            root = CHORDS[ch][0]
            for b in range(bar):
                if b % 2 == 0:
                    t.add((i * bar + b) * beat, beat * 0.8, freq(root[:-1] + str(int(root[-1]) - 1 if int(root[-1]) > 2 else 2)), 0.12, "pluck")
    return t


def menu_tune():
    m = [("E5", 1), ("G5", 1), ("C6", 1), ("G5", 1), ("A5", 1), ("G5", 1), ("E5", 2),
         ("F5", 1), ("A5", 1), ("G5", 1), ("F5", 1), ("E5", 1), ("D5", 1), ("C5", 2),
         ("E5", 1), ("G5", 1), ("A5", 1), ("C6", 1), ("B5", 1), ("A5", 1), ("G5", 2),
         ("A5", 1), ("F5", 1), ("E5", 1), ("D5", 1), ("C5", 2), ("-", 2)]
    return tune(m, ["C", "F", "Am", "G", "C", "F", "Dm", "G"], 104)


def astro_tune():
    m = []
    phrase = [("C5", 0.5), ("E5", 0.5), ("G5", 0.5), ("E5", 0.5), ("A5", 1), ("G5", 1),
              ("F5", 0.5), ("A5", 0.5), ("C6", 0.5), ("A5", 0.5), ("G5", 2),
              ("E5", 0.5), ("G5", 0.5), ("C6", 0.5), ("G5", 0.5), ("F5", 1), ("E5", 1),
              ("D5", 0.5), ("E5", 0.5), ("F5", 0.5), ("D5", 0.5), ("C5", 2)]
    m = phrase + phrase
    return tune(m, ["C", "F", "C", "G"] * 2, 126, inst="pluck", amp=0.32)


def moon_tune():
    m = [("G4", 2), ("A4", 1), ("C5", 1), ("D5", 2), ("C5", 2),
         ("E5", 2), ("D5", 1), ("C5", 1), ("A4", 4),
         ("G4", 2), ("C5", 1), ("D5", 1), ("E5", 2), ("G5", 2),
         ("E5", 2), ("D5", 2), ("C5", 4)]
    return tune(m, ["C", "Am", "F", "G", "C", "Am", "F", "C"], 96, inst="bell", amp=0.28, bass=False)


# ---------------------------------------------------------------- effects

def fx_click():
    t = Track(0.15)
    for k in range(int(0.08 * RATE)):
        tt = k / RATE
        f = 700 + 900 * tt / 0.08
        t.buf[k] += math.sin(2 * math.pi * f * tt) * math.exp(-tt * 45)
    return t


def fx_chime():
    t = Track(1.0)
    for i, n in enumerate(("C6", "E6", "G6", "C7")):
        t.add(i * 0.06, 0.3, freq(n), 0.5 - i * 0.05, "bell")
    return t


def fx_crunch():
    t = Track(0.45)
    rng = random.Random(42)
    lp = 0.0
    for k in range(int(0.4 * RATE)):
        tt = k / RATE
        noise = rng.uniform(-1, 1)
        lp += (noise - lp) * 0.25
        crackle = (1.0 if rng.random() < 0.02 else 0.0) * rng.uniform(-1, 1)
        t.buf[k] += (lp * 0.9 + crackle) * math.exp(-tt * 11) + 0.8 * math.sin(2 * math.pi * (120 - 150 * tt) * tt) * math.exp(-tt * 14)
    return t


def fx_fanfare():
    t = Track(2.2)
    seq = [("C5", 0.0, 0.14), ("E5", 0.15, 0.14), ("G5", 0.3, 0.14), ("C6", 0.45, 0.5)]
    for n, s, d in seq:
        t.add(s, d, freq(n), 0.3, "brass")
    for n in ("C5", "E5", "G5", "C6"):
        t.add(1.0, 0.8, freq(n), 0.16, "brass")
    for i, n in enumerate(("C7", "G6", "E7")):
        t.add(1.0 + i * 0.1, 0.2, freq(n), 0.12, "bell")
    return t


def fx_try_again():
    t = Track(2.0)
    for n, s, d in (("G4", 0.0, 0.3), ("E4", 0.35, 0.3), ("C4", 0.7, 0.4), ("D4", 1.15, 0.2), ("E4", 1.4, 0.4)):
        t.add(s, d, freq(n), 0.35, "sine")
        t.add(s, d, freq(n) * 2, 0.08, "bell")
    return t


def fx_tips():
    t = Track(1.6)
    for n, s in (("E5", 0.0), ("C5", 0.35), ("G5", 0.7)):
        t.add(s, 0.3, freq(n), 0.4, "bell")
    # a soft swoosh rising: the astronaut's jump
    rng = random.Random(7)
    lp = 0.0
    for k in range(int(0.5 * RATE)):
        tt = k / RATE
        lp += (rng.uniform(-1, 1) - lp) * (0.05 + tt * 0.5)
        t.buf[int(1.0 * RATE) + k] += lp * 0.8 * math.sin(math.pi * tt / 0.5)
    return t


def fx_cheer():
    """A new best: a quick rising sparkle run, a bright chord and a patter of little claps."""
    t = Track(1.8)
    for i, n in enumerate(("C5", "E5", "G5", "C6", "E6", "G6")):
        t.add(i * 0.07, 0.18, freq(n), 0.3, "bell")
    for n in ("C5", "E5", "G5", "C6"):
        t.add(0.45, 0.7, freq(n), 0.15, "brass")
    rng = random.Random(5)
    for c in range(14):
        start = 0.45 + c * 0.07 + rng.uniform(0, 0.03)
        i0 = int(start * RATE)
        lp = 0.0
        for k in range(int(0.03 * RATE)):
            lp += (rng.uniform(-1, 1) - lp) * 0.6
            if i0 + k < t.n:
                t.buf[i0 + k] += 0.35 * lp * math.exp(-k / RATE * 160)
    for i, n in enumerate(("G6", "C7", "E7")):
        t.add(0.9 + i * 0.12, 0.2, freq(n), 0.1, "bell")
    return t


def pad_bed(seconds, chords=("C", "F", "Am", "G")):
    t = Track(seconds)
    seg = seconds / len(chords)
    for i, ch in enumerate(chords):
        for nn in CHORDS[ch]:
            t.add(i * seg, seg * 0.95, freq(nn) * 2, 0.05, "pad")
    return t


NARRATION = [
    "Hello! I am Mercury, the little planet closest to the Sun!",
    "I am Venus, wrapped in warm, yellow clouds!",
    "This is Earth, our home, with blue seas and one Moon!",
    "I am Mars, the red planet, with two tiny moons!",
    "I am Jupiter, the biggest planet of all!",
    "I am Saturn! Look at my beautiful rings!",
    "I am Uranus, the icy blue planet that rolls on its side!",
    "I am Neptune, the deep blue planet, far, far away!",
]
# Festival with its HTS US English voice (a statistical voice: far more natural than a formant or
# diphone one), a little slower than its default for young listeners. Festival's output is the
# same bytes for the same text, and sox resamples it in repeatable mode without dither.
VOICE = "(voice_cmu_us_slt_arctic_hts)"
STRETCH = "(Parameter.set 'Duration_Stretch 1.1)"
# Each track's length in seconds, as the levels have always had them (the speech starts 0.6 s in
# and must end at least a second before the track loops).
SECONDS = [8.50195, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.117007]
LEAD = 0.6


def speak(text, wav, tmp, name):
    """The text spoken into a mono WAV at the game's rate."""
    txt = os.path.join(tmp, name + ".txt")
    raw = os.path.join(tmp, name + ".voice.wav")
    with open(txt, "w", encoding="utf-8") as f:
        f.write(text + "\n")
    subprocess.run(["text2wave", "-eval", VOICE, "-eval", STRETCH, txt, "-o", raw], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["sox", "-V1", "-R", "-D", raw, "-r", str(RATE), "-c", "1", wav], check=True)
    return read_wav(wav)


def narration(n, tmp):
    speech = speak(NARRATION[n - 1], os.path.join(tmp, f"speech{n}.wav"), tmp, f"speech{n}")
    seconds = SECONDS[n - 1]
    if LEAD + len(speech) / RATE + 1.0 > seconds:
        raise SystemExit(f"narration {n}: the speech ({len(speech) / RATE:.2f} s) does not fit its {seconds} s track")
    bed = pad_bed(seconds)
    m = max(1e-9, max(abs(v) for v in bed.buf))
    bed.buf = [v / m * 0.18 for v in bed.buf]
    bed.add_samples(LEAD, speech, 0.9)
    return bed


# ---------------------------------------------------------------- encoding

def encode(track, out_path, tmp, name, music=False, peak=0.7, bitrate=64, level=None):
    raw = os.path.join(tmp, name + ".raw.wav")
    fx = os.path.join(tmp, name + ".fx.wav")
    track.write(raw, peak)
    effects = ["reverb", "35", "50", "60"] if music else ["reverb", "15", "50", "30"]
    # reverb output is stereo-free here (mono in, mono out); trim to the loop length, then level
    cmd = ["sox", "-V1", "-R", "-D", raw, fx] + effects + ["trim", "0", f"{track.n}s", "gain", "-n",
                                                   str(level if level is not None else (-4 if music else -2))]
    subprocess.run(cmd, check=True)
    os.makedirs(os.path.dirname(out_path), exist_ok=True)
    tmp_mp3 = os.path.join(tmp, name + ".mp3")
    subprocess.run(["lame", "--quiet", "-m", "m", "-b", str(bitrate), "--noreplaygain", "--nohist", fx, tmp_mp3], check=True)
    with open(tmp_mp3, "rb") as f:
        data = f.read()
    from .canvas import write_bytes
    write_bytes(out_path, data)


WORK = {
    "snd/bg.mp3": (menu_tune, True),
    "snd/bg2.mp3": (astro_tune, True),
    "snd/bgmoon.mp3": (moon_tune, True),
    "snd/btn.mp3": (fx_click, False),
    "snd/get_item.mp3": (fx_chime, False),
    "snd/get_rock.mp3": (fx_crunch, False),
    "snd/win.mp3": (fx_fanfare, False),
    "snd/lose.mp3": (fx_try_again, False),
    "snd/moontips.mp3": (fx_tips, False),
    "snd/cheer.mp3": (fx_cheer, False),
}


def _job(rel, out, tmp):
    name = rel.replace("/", "_")
    if rel.startswith("snd/lumen/"):
        n = int(os.path.basename(rel).split(".")[0])
        encode(narration(n, tmp), f"{out}/{rel}", tmp, name, True, peak=0.8, level=-1)
    else:
        fn, music = WORK[rel]
        encode(fn(), f"{out}/{rel}", tmp, name, music, level=-6 if rel == "snd/lose.mp3" else None)
    return rel


def all_paths():
    return list(WORK) + [f"snd/lumen/{n}.mp3" for n in range(1, 9)]


def make_all(out, jobs=None):
    """Renders every sound in parallel worker processes."""
    tmp = tempfile.mkdtemp(prefix="solar-snd-")
    try:
        jobs = jobs or min(8, os.cpu_count() or 2)
        with ProcessPoolExecutor(max_workers=jobs) as ex:
            futs = [ex.submit(_job, rel, out, tmp) for rel in all_paths()]
            for f in futs:
                f.result()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
