#!/usr/bin/python3
"""Builds the labelled 10-second training and evaluation windows.

Every window comes from audio that a Debian package ships, or that a Debian
tool (espeak-ng, festival, flite, fluidsynth, sox) renders here from a fixed
seed. Each window records the package it came from; whole packages are held
out of training so that the evaluation measures sources the model never saw.

Output (in --out, never committed):
  windows.npy   float16 [N, 320000] raw 32 kHz mono windows, as AmbroLight cuts them
  index.csv     one row per window: id, split, package, label, stem, origin, offset_s, rms, peak
  render/       the rendered intermediate audio

Usage: build_data.py [--out DIR] [--jobs N] [--scale F]
"""
import argparse
import csv
import functools
import glob
import hashlib
import json
import math
import os
import random
import re
import shutil
import struct
import subprocess
import sys
from multiprocessing import Pool

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from model import LABELS, STEM_OF, SAMPLE_RATE, WINDOW, under_floor  # noqa: E402

SEED = 20261216

# sox seeds the noise it synthesises and the dither it adds to every fixed-point file from the
# clock, unless it is run with -R: without it no two builds of the same files agree. Every sox
# run of the build (and of its workers) takes it from here.
os.environ["SOX_OPTS"] = (os.environ.get("SOX_OPTS", "") + " -R").strip()

# Packages whose audio (and renders) never enter training: the evaluation set.
HELD_OUT = {
    "hedgewars-data",      # voices, music, effects
    "flite",               # speech synthesis: dialogue and walla
    "timgm6mb-soundfont",  # General MIDI rendering
    "lincity-ng-data",     # music and effects
    "oxygen-sounds",       # interface sounds
    "fretsonfire-songs-sectoid",  # band recordings and their single-instrument tracks
    "warzone2100-data",    # recorded voice messages, battle effects
    "warzone2100-music",   # orchestral and electronic game score
    "ktuberling-data",     # recorded words in many languages
    "drascula-music",      # adventure game score
    "hyperrogue-music",    # game score, creature and magic effects
    "minetest-data",       # foley, ambiences
    "btanks-data",         # electronic tunes, weapons, ambiences, laughs
    "bzflag-data",         # game effects
    "yaru-theme-sound",    # desktop sounds
    "deepin-sound-theme",  # desktop sounds
    "psi-plus-sounds",     # chat sounds
    "kolf",                # game effects
    "granatier",           # game effects
    "kbounce",             # game effects
    "kgoldrunner",         # game effects
    "tuxfootball",         # game effects and crowd
    "openarena-data",      # player pain and death cries, recorded team orders, weapons
}

# ---------------------------------------------------------------------------
# Text for speech synthesis

CONVERSATION = [
    "Where were you last night? I waited for an hour and you never called.",
    "We need to leave before the storm comes in, so grab your coat.",
    "I don't know what you're talking about. I was at home the whole time.",
    "Listen to me. This is the last chance we get, and we can't waste it.",
    "Did you see the look on his face when she walked into the room?",
    "Okay, okay. Let's start again from the top, and this time slowly.",
    "The train leaves at seven. If we miss it, we're stuck here until Monday.",
    "Honestly, I think it's the best idea anyone has had all week.",
    "Can you hear that? Something is moving in the basement.",
    "Thank you for coming on such short notice. Please, sit down.",
    "He told me the money was in the car, but the car was empty.",
    "Turn left at the bridge, then keep going until you see the old church.",
    "I'm not angry. I'm just tired of pretending everything is fine.",
    "You promised you would be there. You promised.",
    "Welcome back to the show. Tonight we have a very special guest.",
    "Ladies and gentlemen, the captain has switched on the seat belt sign.",
    "Hold the door! Wait for me, I'm coming with you.",
    "It's not about winning. It never was. It's about finishing.",
    "Give me five minutes and I'll explain everything, I swear.",
    "So what happens now? We just sit here and wait?",
    "The report is due tomorrow morning and nobody has started it.",
    "Mom, have you seen my keys? I left them right here on the table.",
    "We found him near the river, about two miles south of the farm.",
    "That's not what I said, and you know it.",
    "Good evening. The headlines tonight: heavy rain across the north.",
    "Breathe. Just breathe. You're safe now, it's over.",
    "Come on, we're late already. Hurry up!",
    "I remember the summer we spent at the lake, before everything changed.",
    "Please state your name and your business here.",
    "If you ask me, the whole plan was doomed from the start.",
]

INTERJECTIONS = [
    "ha ha ha ha", "hmm", "hmm hmm", "oh!", "ah", "aaah", "ugh", "whoa!", "ouch!", "oof",
    "huh?", "mm hmm", "uh huh", "wow!", "eh", "ha!", "heh heh", "oh no", "aha", "phew",
]


def license_sentences():
    out = []
    for path in sorted(glob.glob("/usr/share/common-licenses/*")):
        if os.path.isdir(path) or os.path.islink(path):
            continue
        with open(path, errors="ignore") as f:
            text = re.sub(r"\s+", " ", f.read())
        for s in re.split(r"(?<=[.!?])\s+", text):
            words = s.split()
            if 5 <= len(words) <= 28 and re.fullmatch(r"[A-Za-z0-9 ,;:'\"().!?-]+", s):
                out.append(s)
    return out


# ---------------------------------------------------------------------------
# Helpers


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def decode(path, max_seconds=180.0):
    """Any readable file -> float32 mono 32 kHz (channels averaged), up to max_seconds."""
    src = path
    tmp = None
    if path.endswith(".wv"):
        tmp = path_tmp(path)
        run(["wvunpack", "-q", "-y", path, "-o", tmp])
        src = tmp
    elif path.endswith(".opus"):
        tmp = path_tmp(path)
        run(["opusdec", "--quiet", path, tmp])
        src = tmp
    try:
        proc = subprocess.run(
            ["sox", "-V1", src, "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1",
             "-r", str(SAMPLE_RATE), "-", "trim", "0", str(max_seconds)],
            check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    finally:
        if tmp:
            os.unlink(tmp)
    return np.frombuffer(proc.stdout, dtype=np.float32).copy()


def path_tmp(path):
    return "/tmp/ambro-%d-%s.wav" % (os.getpid(), re.sub(r"\W", "_", path)[-40:])


def fill_window(x):
    """Repeats a short clip end to end, as AmbroLight does for clips under one window."""
    if len(x) == 0:
        return np.zeros(WINDOW, np.float32)
    reps = int(math.ceil(WINDOW / len(x)))
    return np.tile(x, reps)[:WINDOW]


def rms(x):
    return float(np.sqrt(np.mean(np.square(x.astype(np.float64))))) if len(x) else 0.0


# ---------------------------------------------------------------------------
# Renderers (each job: (kind, package, label, params, out_path))


def render_tts(engine, voice, text, out, rng):
    if engine == "espeak-ng":
        run(["espeak-ng", "-v", voice, "-s", str(rng.randint(130, 185)), "-p", str(rng.randint(25, 70)),
             "-w", out, text])
    elif engine == "flite":
        run(["flite", "-voice", voice, "-t", text, "-o", out])
    elif engine == "festival":
        txt = out + ".txt"
        with open(txt, "w") as f:
            f.write(text)
        run(["text2wave", "-eval", "(%s)" % voice, txt, "-o", out])
        os.unlink(txt)


def speech_post(dry, out, style, rng):
    """studio: dry with a faint floor; sync: room reverb, band limits and room tone."""
    if style == "studio":
        run(["sox", dry, out, "channels", "1", "rate", "32000", "highpass", "60", "gain", "-n", "-3",
             "pad", "0.3", str(round(rng.uniform(0.2, 1.0), 2))])
        return
    tone = out + ".tone.wav"
    dur = float(subprocess.run(["soxi", "-D", dry], capture_output=True, text=True).stdout or 5) + 1.5
    noise = rng.choice(["brownnoise", "pinknoise"])
    run(["sox", "-n", "-r", "32000", "-c", "1", tone, "synth", "%.2f" % dur, noise,
         "lowpass", str(rng.randint(400, 3000)), "gain", "-n", str(-rng.randint(28, 45))])
    wet = out + ".wet.wav"
    run(["sox", dry, wet, "channels", "1", "rate", "32000", "highpass", str(rng.randint(80, 200)),
         "lowpass", str(rng.randint(5000, 12000)), "reverb", str(rng.randint(20, 70)), "50",
         str(rng.randint(30, 100)), "gain", "-n", "-6", "pad", "0.5", "1.0"])
    run(["sox", "-m", wet, tone, out, "trim", "0", "%.2f" % dur])
    os.unlink(tone)
    os.unlink(wet)


def render_job(job):
    """job: (kind, package, label, params, out_path, seed); the seed is the render's path inside
    the build folder, so that a build into another folder renders the same audio."""
    kind, package, label, params, out, seed = job
    if os.path.exists(out) and os.path.getsize(out) > 1000:
        return out  # rendered by an earlier, stopped build
    rng = random.Random(seed)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    try:
        if kind == "speech":
            engine, voice, text, style = params
            dry = out + ".dry.wav"
            render_tts(engine, voice, text, dry, rng)
            speech_post(dry, out, style, rng)
            os.unlink(dry)
        elif kind == "walla":
            engine, voices, texts = params
            parts = []
            for i, (voice, text) in enumerate(zip(voices, texts)):
                p = "%s.%d.wav" % (out, i)
                render_tts(engine, voice, text, p, rng)
                q = "%s.%d.r.wav" % (out, i)
                run(["sox", p, q, "channels", "1", "rate", "32000", "gain", "-n", str(-rng.randint(6, 18)),
                     "pad", "%.2f" % rng.uniform(0, 3), "0", "repeat", "2"])
                os.unlink(p)
                parts.append(q)
            run(["sox", "-m"] + parts + [out, "trim", "0", "12", "lowpass", str(rng.randint(3000, 7000)),
                                         "reverb", str(rng.randint(40, 90)), "gain", "-n", "-3"])
            for p in parts:
                os.unlink(p)
        elif kind == "midi":
            soundfont, midi = params
            run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", "32000", "-F", out, soundfont, midi])
        elif kind == "sox":
            run(["sox", "-n", "-r", "32000", "-c", "1", out] + params)
    except (subprocess.CalledProcessError, OSError, ValueError):
        return None
    return out if os.path.exists(out) and os.path.getsize(out) > 1000 else None


# ---------------------------------------------------------------------------
# Generated MIDI


def write_midi(path, tracks, tempo_bpm):
    """tracks: list of (channel, program, [(start_beat, dur_beats, note, velocity)])."""
    tpq = 480

    def vlq(n):
        b = [n & 0x7F]
        n >>= 7
        while n:
            b.append((n & 0x7F) | 0x80)
            n >>= 7
        return bytes(reversed(b))

    chunks = []
    tempo = int(60_000_000 / tempo_bpm)
    meta = b"\x00\xff\x51\x03" + tempo.to_bytes(3, "big") + b"\x00\xff\x2f\x00"
    chunks.append(b"MTrk" + struct.pack(">I", len(meta)) + meta)
    for ch, prog, notes in tracks:
        events = []
        for start, dur, note, vel in notes:
            events.append((int(start * tpq), 1, bytes([0x90 | ch, note, vel])))
            events.append((int((start + dur) * tpq), 0, bytes([0x80 | ch, note, 0])))
        events.sort(key=lambda e: (e[0], e[1]))
        data = b"\x00" + bytes([0xC0 | ch, prog])
        t = 0
        for when, _, ev in events:
            data += vlq(when - t) + ev
            t = when
        data += b"\x00\xff\x2f\x00"
        chunks.append(b"MTrk" + struct.pack(">I", len(data)) + data)
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, len(chunks), tpq) + b"".join(chunks))


ACOUSTIC = {"chords": [0, 1, 4, 24, 25, 48, 49, 19, 16, 52], "lead": [40, 41, 56, 57, 60, 65, 68, 71, 73, 0, 11, 46],
            "bass": [32, 33, 34, 43]}
ELECTRONIC = {"chords": [88, 89, 90, 91, 94, 95, 50, 81], "lead": [80, 81, 82, 84, 85, 87, 62],
              "bass": [38, 39, 87]}
PROGRESSIONS = [[0, 5, 3, 4], [0, 3, 4, 0], [5, 3, 0, 4], [0, 4, 5, 3], [1, 4, 0, 0], [0, 6, 5, 4]]
MAJOR = [0, 2, 4, 5, 7, 9, 11]
MINOR = [0, 2, 3, 5, 7, 8, 10]


def compose(rng, style, part=None):
    """Returns (tracks, bpm) for about 12 seconds of music in one of three styles."""
    electronic = style == "electronic_music"
    bpm = rng.randint(118, 140) if electronic else rng.randint(66, 150)
    beats = int(12 * bpm / 60) + 1
    scale = rng.choice([MAJOR, MINOR])
    root = rng.randint(48, 59)
    prog = rng.choice(PROGRESSIONS)
    kit = ELECTRONIC if electronic else ACOUSTIC
    tracks = {}

    def degree(d, octave=0):
        return root + 12 * octave + scale[d % 7] + 12 * (d // 7)

    chords, lead, bass, drums = [], [], [], []
    swing = rng.choice([1, 2])
    for bar in range(beats // 4 + 1):
        d = prog[bar % len(prog)]
        t0 = bar * 4
        triad = [degree(d), degree(d + 2), degree(d + 4)]
        if rng.random() < 0.5 and not electronic:
            for i in range(8):
                chords.append((t0 + i * 0.5, 0.45, triad[i % 3] + 12 * (i % 2), rng.randint(55, 80)))
        else:
            for n in triad:
                chords.append((t0, 3.9, n, rng.randint(50, 75)))
        bass_pat = [0, 2] if swing == 1 else [0, 1.5, 2, 3.5]
        for b in bass_pat:
            bass.append((t0 + b, 0.9 if swing == 1 else 0.45, degree(d) - 12, rng.randint(80, 100)))
        t = t0
        while t < t0 + 4:
            dur = rng.choice([0.25, 0.5, 0.5, 1, 1, 1.5, 2]) if not electronic else rng.choice([0.25, 0.25, 0.5])
            if rng.random() < 0.85:
                lead.append((t, dur * 0.95, degree(d + rng.choice([0, 2, 4, 1, 3, 5, 7]), 1), rng.randint(70, 105)))
            t += dur
        for b in range(4):
            if electronic or rng.random() < 0.9:
                drums.append((t0 + b, 0.1, 36 if (electronic or b % 2 == 0) else 38, 100))
                if not electronic and b % 2 == 1:
                    drums.append((t0 + b, 0.1, 38, 95))
                if electronic and b % 2 == 1:
                    drums.append((t0 + b, 0.1, 39, 90))
            for h in (0, 0.5):
                drums.append((t0 + b + h, 0.1, 42 if not electronic or h else 46, rng.randint(50, 80)))
    tracks["chords"] = (0, rng.choice(kit["chords"]), chords)
    tracks["lead"] = (1, rng.choice(kit["lead"]), lead)
    tracks["bass"] = (2, rng.choice(kit["bass"]), bass)
    tracks["drums"] = (9, 0, drums)
    if part:
        return [tracks[part]], bpm
    chosen = [tracks["chords"], tracks["lead"]]
    if electronic or rng.random() < 0.7:
        chosen.append(tracks["bass"])
    if electronic or rng.random() < 0.6:
        chosen.append(tracks["drums"])
    return chosen, bpm


# A film or game score's underscore: sustained sections, sparse lines and low pulses rather
# than songs (General MIDI programs).
PADS = [48, 49, 50, 51, 52, 53, 89, 90, 91, 92, 94, 95, 19, 42]
SPARSE = [73, 68, 71, 60, 42, 0, 8, 46, 9, 10, 11, 40, 74, 69, 70, 12, 14, 108]
BRASS = [57, 58, 60, 61]
LOW = [42, 43, 32, 58, 70]


def compose_underscore(rng):
    """Returns (tracks, bpm) for about 11 seconds of underscore: held chords of strings, choir or
    pads, alone or under a sparse melody, a slow arpeggio, a low ostinato, tremolo clusters or
    brass swells, with timpani or taiko now and then; slow, quiet and often dark."""
    bpm = rng.randint(48, 96)
    beats = int(11 * bpm / 60) + 1
    scale = rng.choice([MINOR, MINOR, MAJOR, [0, 1, 3, 5, 7, 8, 10], [0, 2, 3, 5, 7, 9, 10]])
    root = rng.randint(45, 57)
    prog = rng.choice(PROGRESSIONS + [[0, 0, 5, 5], [0, 1, 0, 1], [0, 5, 0, 6]])
    bar_beats = rng.choice([4, 8])

    def degree(d, octave=0):
        return root + 12 * octave + scale[d % 7] + 12 * (d // 7)

    tracks = []
    held = []
    for bar in range(beats // bar_beats + 1):
        d = prog[bar % len(prog)]
        voicing = [degree(d, -1), degree(d), degree(d + 2), degree(d + 4)]
        if rng.random() < 0.3:
            voicing.append(degree(d + 6))  # a seventh, or a cluster's rub
        held += [(bar * bar_beats, bar_beats * 0.98, n, rng.randint(40, 75)) for n in voicing]
    tracks.append((0, rng.choice(PADS), held))
    texture = rng.choice(["alone", "melody", "arpeggio", "ostinato", "tremolo", "brass"])
    if texture == "melody":
        line, t = [], rng.choice([0.0, 1.0, 2.0])
        while t < beats:
            dur = rng.choice([1, 1.5, 2, 2, 3, 4])
            if rng.random() < 0.7:
                line.append((t, dur * 0.95, degree(rng.choice([0, 1, 2, 3, 4, 5, 7]), 1), rng.randint(50, 90)))
            t += dur + rng.choice([0, 0, 0.5, 1, 2])
        tracks.append((1, rng.choice(SPARSE), line))
    elif texture == "arpeggio":
        step = rng.choice([0.5, 0.5, 1.0, 0.25])
        arp = []
        for i in range(int(beats / step)):
            d = prog[int(i * step // bar_beats) % len(prog)]
            arp.append((i * step, step * 1.5, degree(d + [0, 2, 4, 7][i % 4]), rng.randint(45, 80)))
        tracks.append((1, rng.choice([46, 0, 8, 9, 10, 11, 24, 12]), arp))
    elif texture == "ostinato":
        step = rng.choice([0.5, 0.5, 1.0])
        low = [(i * step, step * 0.6, degree(prog[int(i * step // bar_beats) % len(prog)], -1) - 12 * (i % 2 == 1),
                rng.randint(60, 95)) for i in range(int(beats / step))]
        tracks.append((1, rng.choice([45] + LOW), low))
    elif texture == "tremolo":
        cluster = [degree(0), degree(0) + 1, degree(0) + 6]
        tracks.append((1, 44, [(b, bar_beats * 0.98, n, rng.randint(50, 85))
                               for b in range(0, beats, bar_beats) for n in cluster]))
    elif texture == "brass":
        swell = [(bar * bar_beats, bar_beats * 0.9, degree(prog[bar % len(prog)] + k), rng.randint(45, 85))
                 for bar in range(beats // bar_beats + 1) for k in (0, 4)]
        tracks.append((1, rng.choice(BRASS), swell))
    if rng.random() < 0.4:
        hits = [(b, 2.0, degree(0, -1), rng.randint(60, 110)) for b in range(0, beats, rng.choice([4, 8]))
                if rng.random() < 0.7]
        tracks.append((2, rng.choice([47, 47, 116]), hits))
    return [t for t in tracks if t[2]], bpm


# Timbres of desktop and phone jingles: bells, mallets, keys, and plain synthesiser beeps.
CHIMES = [8, 9, 10, 11, 12, 13, 14, 112, 98, 0, 4, 5, 79, 80, 81, 88, 108]


def compose_jingle(rng):
    """Returns (tracks, bpm) of an interface jingle: two to six short notes of one chime, rising,
    falling or leaping, sometimes closed by a chord; under three seconds, as a log-in,
    notification or error sound is."""
    bpm = 120
    scale = rng.choice([MAJOR, MAJOR, MINOR, [0, 2, 4, 7, 9, 12, 14]])
    root = rng.randint(60, 79)
    shape = rng.choice(["up", "down", "leap", "turn"])
    count = rng.randint(2, 6)
    steps = {"up": sorted(rng.sample(range(0, 9), count)),
             "down": sorted(rng.sample(range(0, 9), count), reverse=True),
             "leap": [rng.choice([0, 4, 7, 9]) for _ in range(count)],
             "turn": [[0, 2, 1, 4, 3, 5][i % 6] for i in range(count)]}[shape]
    notes, t = [], 0.0
    for d in steps:
        dur = rng.choice([0.15, 0.25, 0.25, 0.4, 0.6])  # beats of a half second: 75 to 300 ms
        notes.append((t, dur * rng.uniform(0.8, 2.0), root + scale[d % 7] + 12 * (d // 7), rng.randint(70, 115)))
        t += dur
    if rng.random() < 0.3:
        last = notes[-1][2]
        notes += [(t, 1.2, n, rng.randint(60, 100)) for n in (last - 12, last - 5)]
    return [(0, rng.choice(CHIMES), notes)], bpm


# ---------------------------------------------------------------------------
# Synthesised effects with sox


def sox_effect(rng, label):
    d = round(rng.uniform(0.6, 4.0), 2)
    noise = rng.choice(["whitenoise", "pinknoise", "brownnoise"])
    if label == "whooshes":
        lo, hi = rng.randint(200, 1500), rng.randint(2000, 9000)
        return ["synth", str(d), noise, "sinc", "%d-%d" % (lo, hi), "fade", "q", "%.2f" % (d * rng.uniform(0.3, 0.7)),
                str(d), "%.2f" % (d * rng.uniform(0.2, 0.5)), "flanger", "0", "2", "0", "71", str(rng.uniform(0.3, 2.0)),
                "gain", "-n", "-3"]
    if label == "risers":
        d = round(rng.uniform(2.5, 9.0), 2)
        f0, f1 = rng.randint(60, 300), rng.randint(800, 4000)
        return ["synth", str(d), rng.choice(["sawtooth", "square", "sine"]), "%d:%d" % (f0, f1), "synth", str(d),
                noise, "mix", "fade", "t", str(d * 0.9), str(d), "0.05", "reverb", str(rng.randint(20, 80)),
                "gain", "-n", "-3"]
    if label == "impacts":
        d = round(rng.uniform(0.8, 2.5), 2)
        return ["synth", str(d), noise, "synth", str(d), "sine", "mix",
                "%d:%d" % (rng.randint(80, 160), rng.randint(30, 50)),
                "fade", "q", "0.002", str(d), "%.2f" % (d - 0.1), "pad", "0", "%.2f" % rng.uniform(0.2, 2.0),
                "reverb", str(rng.randint(10, 60)), "gain", "-n", "-2"]
    if label == "drones_textures":
        d = 12
        f = rng.uniform(40, 220)
        return ["synth", str(d), rng.choice(["sine", "sawtooth", "triangle"]), "%.1f" % f, "sine", "%.1f" % (f * 1.502),
                "synth", str(d), "brownnoise", "mix", "tremolo", "%.2f" % rng.uniform(0.05, 0.6), "40",
                "lowpass", str(rng.randint(300, 2500)), "chorus", "0.6", "0.9", "55", "0.4", "0.25", "2", "-t",
                "reverb", "80", "gain", "-n", "-4"]
    if label == "ui_tones":
        f = rng.choice([440, 523, 660, 784, 880, 988, 1046, 1320, 1760])
        wave = rng.choice(["sine", "square", "triangle"])
        d = round(rng.uniform(0.05, 0.3), 2)
        return ["synth", str(d), wave, str(f), "synth", str(d), wave, str(int(f * rng.choice([1.25, 1.5, 2.0]))),
                "fade", "q", "0.005", str(d), "0.05", "pad", "0", "%.2f" % rng.uniform(0.05, 1.2),
                "repeat", str(rng.randint(0, 2)), "gain", "-n", "-6"]
    if label == "ambience":
        d = 12
        kind = rng.choice(["wind", "rain", "room", "traffic"])
        if kind == "wind":
            return ["synth", str(d), "brownnoise", "tremolo", "%.2f" % rng.uniform(0.05, 0.3), "70",
                    "lowpass", str(rng.randint(300, 1200)), "gain", "-n", "-6"]
        if kind == "rain":
            return ["synth", str(d), "whitenoise", "highpass", str(rng.randint(1000, 4000)),
                    "tremolo", "%.1f" % rng.uniform(8, 30), "30", "gain", "-n", "-10"]
        if kind == "room":
            return ["synth", str(d), "pinknoise", "synth", str(d), "sine", "mix", rng.choice(["50", "60"]),
                    "lowpass", str(rng.randint(500, 2000)), "gain", "-n", "-10"]
        return ["synth", str(d), "brownnoise", "tremolo", "0.1", "50", "lowpass", "700", "bass", "+6",
                "gain", "-n", "-6"]
    if label == "silence":
        d = 10.5
        kind = rng.choice(["pinknoise", "brownnoise", "whitenoise", "hum"])
        level = str(-rng.randint(40, 56))
        if kind == "hum":
            return ["synth", str(d), "sine", rng.choice(["50", "60"]), "synth", str(d), "pinknoise", "mix",
                    "lowpass", "800", "gain", "-n", level]
        return ["synth", str(d), kind, "lowpass", str(rng.randint(2000, 15000)), "gain", "-n", level]
    raise ValueError(label)


# ---------------------------------------------------------------------------
# Labels of files that packages ship


# Words are found inside compound names ("firearrowhit", "machinegun"), except short words that
# are also part of other words: those must start a word ("death" holds "eat", "growl" "owl",
# "wind" "win", "combat" "bat", "missile" "miss", "train" "rain", "knight" "night"), so that the
# same kind of sound gets the same label whatever else its name spells. Guns, shots, rockets,
# explosions, fire, thunder and tools are hard effects, as the unnamed ones of the same
# packages are; designed_sfx is kept for sounds no real source makes (lasers, magic, warps).
FILE_RULES = [
    (r"laugh|giggle|scream|cough|sneeze|yawn|burp|cheer|excuseme|hooray|yay", "non_verbal_vocal"),
    (r"step|foot|walk|(?<![a-z])(land|eat|place|chest|hop)|jump|gulp|paint|eraser|slide|bump|squish|grab|pickup|"
     r"drop|cloth|hook|kiss|scroll|dig|dug|door|gate|taking|pour|bite|chalk", "foley"),
    (r"impact|hit(?!e)|crash|thud|stomp|kick|punch|(?<![a-z])bang|smash|shatter|brick|hammer|(?<![a-z])bat(?!t)|"
     r"splat|break|cracking|knock|(?<![a-z])axe|club|fist|mace|flail|sword|ricochet", "impacts"),
    (r"whoosh|swoosh|swish|woosh|throw|whip|swing|skid|flip|(?<![a-z])miss(?!ile|ion)|arrow|(?<![a-z])bow|dart|"
     r"flap", "whooshes"),
    (r"click|beep|menu|select|button|blip|msg|notify|notification|message|bell|dialog|alert|prompt|bleep|"
     r"denied|countdown|error|warning|login|logout|complete|(?<![a-z])ok(?![a-z])|cancel|(?<!s)tick|switch|"
     r"keyclick|return|italic|line_|(?<![a-z])(thick|thin)(?![a-z])|save|power[-_]?(plug|unplug|transfer)|device|"
     r"trash|camera|window|screen|desktop|audio-volume|service|chat|incoming|outgoing|send|receive|connect|"
     r"online|offline|(?<![a-z])ring|chime|popup|pop\b|buzz|alarm|(?<![a-z])right|wrong|(?<![a-z])win(?!d)|"
     r"(?<![a-z])lose|appear|check|(?<![a-z])move|capture|illegal|new_game", "ui_tones"),
    (r"wind|(?<![a-z])rain|water|(?<![a-z])wave|ocean|forest|bird|(?<![a-z])amb|waterfall|lava|fire\d|farm|"
     r"traffic|steam|(?<![a-z])bee(?!p)|mine|crowd|green|harbor|commune|residential|(?<![a-z])park|industry|"
     r"market|pottery|school|univer|river|cricket|(?<![a-z])owl|(?<![a-z])night|cave|swamp|(?<![a-z])surf|brook|"
     r"stream", "ambience"),
    (r"laser|(?<![a-z])zap|portal|warp|beam|magic|spell|teleport|ufo|power[-_]?(up|down)|"
     r"(?<![a-z])power(?![a-z])|grow(?!l)|shrink|invinc|fizz|sizzle|mirror|(?<![a-z])sine|"
     r"(?<![a-z])heal(?!th)|respawn|shock|phantom|entangle|(?<![a-z])slow|freeze|charm|tardis", "designed_sfx"),
]


# Human vocal efforts (pain, death, hurt, screams, laughs, breaths) are non-verbal vocalisation,
# which film and TV post files under dialogue, whatever other words the file name holds ("hit"
# or "die" would otherwise make them impacts or hard effects). Effort words count alone; the
# words of dying, being hit, falling or jumping count only when the folder or file names a
# person, since a game's "die.wav" is as often an explosion, and only as a word of their own
# at the start of a part of the name (between separators or digits): "Watchit" is a spoken
# line, not a hit, while "death2", "falling" and "human-hit-1" stay cries.
EFFORT_WORDS = (r"grunt|hurt|(?<!s)pain(?!t)|scream|laugh|giggle|chuckle|breath|cough|sneeze|yawn|burp|groan|moan|"
                r"gasp|yoohoo|wahoo|warcry|(?<![a-z])(ugh|oof|ooff|ouch|ow|argh|sigh|yell|shout|cry|cheer|hooray|yay|excuseme|taunt)"
                r"(?![a-z])")
PERSON_WORDS = (r"human|(?<![a-z])(fe)?male|female|civ(ilian)?(fe)?m|soldier|voice|(?<![a-z])vo_|player/|"
                r"prince|deadman|"
                r"(?<![a-z])(man|woman|girl|boy|kid)(?![a-z])")
PERSON_EFFORT_WORDS = r"(?<![a-z])(die|dead|death|dying|hit|fall|jump|drown|gurp|scream)"


def is_vocal_effort(path):
    """A person's non-verbal sound, from the last folders and the file name."""
    tail = "/".join(path.lower().split("/")[-3:])
    name = os.path.basename(tail)
    if re.search(EFFORT_WORDS, name):
        return True
    return bool(re.search(PERSON_WORDS, tail)) and bool(re.search(PERSON_EFFORT_WORDS, name))


# A file named only by a musical note and its octave ("1C", "4F", "C4", "F#3") is one note of
# an instrument, played as a game's piano or tuba plays it: a part of music, not an effect.
NOTE_NAME = r"^(\d[a-g](#|s|b)?|[a-g](#|s|b)?\d)\.[a-z0-9]+$"


def person_of(name):
    """The word of a file name that names a person ("prince" of "heal-prince"), or None."""
    for token in re.split(r"[^a-z]+", name):
        if token and re.search(PERSON_WORDS, token):
            return token
    return None


@functools.lru_cache(maxsize=None)
def people_who_cry(folder):
    """The people whose cries lie in a folder: the person word of every vocal effort file named
    after a person ("hit-prince", "human-die-1")."""
    people = set()
    if os.path.isdir(folder):
        for f in os.listdir(folder):
            person = person_of(f.lower())
            if person and is_vocal_effort(os.path.join(folder, f)):
                people.add(person)
    return frozenset(people)


# The file-name pattern of each label of FILE_RULES.
RULE_OF = {label: pattern for pattern, label in reversed(FILE_RULES)}


def effect_label(path):
    if is_vocal_effort(path):
        return "non_verbal_vocal"
    name = os.path.basename(path).lower()
    if re.match(NOTE_NAME, name):
        return "music_stems"
    # A person whose cries lie beside this file recorded the file too: its other sounds named
    # after that person ("speak-prince", "heal-prince" beside "die-prince") are the person's
    # spoken lines, as a player's lines are, unless the name says steps or handling.
    person = person_of(name)
    if person and person in people_who_cry(os.path.dirname(path)) \
            and not re.search(RULE_OF["foley"] + "|" + RULE_OF["impacts"], name):
        return "studio_speech"
    for pattern, label in FILE_RULES:
        if re.search(pattern, name):
            return label
    return "hard_effects"


# Where packages that are not installed on this machine are unpacked (apt-get download +
# dpkg -x, see fetch_packages): <root>/<package>/usr/...
PACKAGE_ROOT = os.environ.get("AMBRO_PACKAGES", "/var/tmp/ambro-root")


def package_glob(package, pattern):
    """Files of a package: those unpacked under PACKAGE_ROOT/<package> when it is there, else the
    installed ones. Never both: a pattern into a shared folder (/usr/share/sounds) would take
    other installed packages' files as this package's, spoken channel names as chat sounds."""
    unpacked = os.path.join(PACKAGE_ROOT, package)
    if pattern.startswith(unpacked + "/"):  # already there (sounds extracted from archives)
        return sorted(glob.glob(pattern, recursive=True))
    if os.path.isdir(unpacked):
        return sorted(glob.glob(unpacked + pattern, recursive=True))
    return sorted(glob.glob(pattern, recursive=True))


def unpack_archives(package, archive):
    """Some games keep their sounds in zip archives (archive: the path inside the package, a
    glob); their sounds are extracted once to PACKAGE_ROOT/<package>/extracted."""
    import zipfile
    dest = os.path.join(PACKAGE_ROOT, package, "extracted")
    if not os.path.isdir(dest):
        for path in package_glob(package, archive):
            with zipfile.ZipFile(path) as z:
                for n in z.namelist():
                    # Names that leave the folder are skipped, whatever the archive says.
                    if n.lower().endswith((".ogg", ".wav")) and ".." not in n.split("/") and not n.startswith("/"):
                        z.extract(n, dest)
    return dest


def package_files():
    """(package, label, path, mode) for every shipped file used.

    mode 'auto': long files give consecutive windows, short ones a window as AmbroLight fills
    it (repeated end to end) and, for effects, events with handles and pauses;
    'utterances': speech takes of one folder strung together with pauses of any length.
    """
    items = []

    def add(package, pattern, label, mode="auto", exclude=None):
        for p in package_glob(package, pattern):
            if exclude and re.search(exclude, p):
                continue
            lab = effect_label(p) if label == "?" else label
            items.append((package, lab, p, mode))

    hw = "/usr/share/games/hedgewars/Data"
    add("hedgewars-data", hw + "/Music/*.ogg", "instrumental_music")
    add("hedgewars-data", hw + "/Sounds/*.ogg", "?")
    # The characters' voices: cries (Ow, Ooff, Laugh, Jump) and spoken lines ("Take cover"), told
    # apart file by file as the arena game's players are.
    items += [("hedgewars-data", arena_voice_label(p), p, "utterances")
              for p in package_glob("hedgewars-data", hw + "/Sounds/voices/*/*.ogg")]
    st = "/usr/share/games/supertux2"
    add("supertux-data", st + "/music/**/*.ogg", "instrumental_music")
    add("supertux-data", st + "/sounds/*.[ow][ga][gv]", "?")
    add("supertux-data", st + "/speech/*.ogg", "studio_speech", "utterances")
    add("wesnoth-1.16-music", "/usr/share/games/wesnoth/1.16/data/core/music/*.ogg", "instrumental_music")
    wn = "/usr/share/games/wesnoth/1.16/data/core/sounds"
    add("wesnoth-1.16-data", wn + "/*.[ow][ga][gv]", "?")
    add("wesnoth-1.16-data", wn + "/ambient/*.ogg", "ambience")
    add("extremetuxracer-data", "/usr/share/games/etr/music/*.ogg", "instrumental_music")
    add("extremetuxracer-data", "/usr/share/games/etr/sounds/*.wav", "?")
    add("lincity-ng-data", "/usr/share/games/lincity-ng/music/**/*.ogg", "instrumental_music")
    add("lincity-ng-data", "/usr/share/games/lincity-ng/sounds/*.wav", "?")
    add("pingus-data", "/usr/share/games/pingus/data/music/*.ogg", "instrumental_music")
    add("pingus-data", "/usr/share/games/pingus/data/sounds/*.wav", "?")
    add("xmoto-data", "/usr/share/games/xmoto/Textures/Musics/*.ogg", "instrumental_music")
    add("frozen-bubble-data", "/usr/share/games/frozen-bubble/snd/*.[ow][ga][gv]", "?")
    add("pokerth-data", "/usr/share/games/pokerth/sounds/default/*.wav", "?")
    add("chromium-bsu-data", "/usr/share/games/chromium-bsu/wav/*.wav", "?")
    add("tuxpaint-data", "/usr/share/tuxpaint/sounds/*.wav", "?")
    add("teeworlds-data", "/usr/share/games/teeworlds/data/audio/foley_*.wv", "foley")
    add("teeworlds-data", "/usr/share/games/teeworlds/data/audio/sfx_*.wv", "?")
    add("teeworlds-data", "/usr/share/games/teeworlds/data/audio/wp_*.wv", "?")
    add("teeworlds-data", "/usr/share/games/teeworlds/data/audio/vo_*.wv", "non_verbal_vocal")
    add("teeworlds-data", "/usr/share/games/teeworlds/data/audio/music_*.wv", "electronic_music")
    add("sound-theme-freedesktop", "/usr/share/sounds/freedesktop/stereo/*.oga", "ui_tones")
    add("oxygen-sounds", "/usr/share/sounds/**/*.ogg", "ui_tones")
    add("yaru-theme-sound", "/usr/share/sounds/Yaru/stereo/*.oga", "ui_tones")
    add("deepin-sound-theme", "/usr/share/sounds/deepin/stereo/*.wav", "ui_tones")
    add("psi-plus-sounds", "/usr/share/psi-plus/sound/*.wav", "ui_tones")
    add("pidgin-data", "/usr/share/sounds/purple/*.wav", "ui_tones")
    add("linphone-common", "/usr/share/sounds/linphone/**/*.wav", "ui_tones")
    add("alsa-utils", "/usr/share/sounds/alsa/*.wav", "studio_speech", "utterances", exclude="Noise")
    add("klettres-data", "/usr/share/klettres/*/alpha/*.ogg", "studio_speech", "utterances")
    add("klettres-data", "/usr/share/klettres/*/syllab/*.ogg", "studio_speech", "utterances")
    add("ktuberling-data", "/usr/share/ktuberling/sounds/*/*.ogg", "studio_speech", "utterances")
    # A game's voice lines, acted conversation as much as radio messages and orders, are recorded
    # dry in a studio and processed afterwards, as voice-over is: studio_speech, as every other
    # package's recorded speech. sync_dialogue is speech recorded with its scene, in its room (the
    # renders with room reverb, band limits and room tone).
    ff = "/usr/share/games/fillets-ng"
    add("fillets-ng-data", ff + "/sound/*/en/*.ogg", "studio_speech", "utterances")
    add("fillets-ng-data", ff + "/music/*.ogg", "instrumental_music")
    add("fillets-ng-data", ff + "/sound/share/*.ogg", "?")
    wz = unpack_archives("warzone2100-data", "/usr/share/games/warzone2100/base.wz")
    for sub in ("memressp/*", "tutorial", "missmesg", "vtoltalk", "trnsppil", "countdown", "taunts/*",
                "sequenceaudio"):
        add("warzone2100-data", wz + "/audio/" + sub + "/*.ogg", "studio_speech", "utterances")
    add("warzone2100-data", wz + "/audio/sfx/*/*.ogg", "?")
    add("warzone2100-music", "/usr/share/games/warzone2100/music/**/*.opus", "instrumental_music")
    sp = "/usr/share/sonic-pi/samples"
    add("sonic-pi-samples", sp + "/loop_*.flac", "music_stems")
    add("sonic-pi-samples", sp + "/ambi_*.flac", "drones_textures")
    add("sonic-pi-samples", sp + "/guit_*.flac", "music_stems")
    add("sonic-pi-samples", sp + "/vinyl_*.flac", "ambience")
    lm = "/usr/share/lmms/samples"
    add("lmms-common", lm + "/beats/*", "electronic_music")
    add("lmms-common", lm + "/bassloops/*", "music_stems")
    add("lmms-common", lm + "/effects/*", "designed_sfx")
    add("lmms-common", lm + "/stringsnpads/*", "music_stems")
    ff = "/usr/share/games/fretsonfire/data/songs"
    for pkg, band in (("fretsonfire-songs-sectoid", "sectoid"), ("fretsonfire-songs-muldjord", "muldjord")):
        add(pkg, ff + "/" + band + "/*/song.ogg", "instrumental_music")
        add(pkg, ff + "/" + band + "/*/guitar.ogg", "music_stems")
        add(pkg, ff + "/" + band + "/*/rhythm.ogg", "music_stems")
    add("drascula-music", "/usr/share/scummvm/drascula/audio/*.ogg", "instrumental_music")
    add("hyperrogue-music", "/usr/share/hyperrogue/music/*.ogg", "instrumental_music")
    add("hyperrogue-music", "/usr/share/hyperrogue/sounds/*.ogg", "?")
    add("enigma-data", "/usr/share/games/enigma/music/**/*.ogg", "electronic_music")
    add("enigma-data", "/usr/share/games/enigma/soundsets/enigma/*.wav", "?")
    add("trackballs-data", "/usr/share/games/trackballs/music/*.ogg", "electronic_music")
    add("trackballs-data", "/usr/share/games/trackballs/sfx/*.wav", "?")
    add("btanks-data", "/usr/share/games/btanks/data/tunes/*.ogg", "electronic_music")
    add("btanks-data", "/usr/share/games/btanks/data/sounds/*.ogg", "?")
    add("btanks-data", "/usr/share/games/btanks/data/sounds/ambient/*.ogg", "ambience")
    add("freeciv-data", "/usr/share/games/freeciv/stdmusic/*.ogg", "instrumental_music")
    add("freeciv-data", "/usr/share/games/freeciv/stdsounds/*.ogg", "?")
    add("tuxtype-data", "/usr/share/tuxtype/sounds/*.ogg", "electronic_music")
    add("tuxtype-data", "/usr/share/tuxtype/sounds/*.wav", "?")
    # Player voices: pain, death, falls and taunts of one character, and team orders.
    oa = unpack_archives("openarena-data", "/usr/share/games/openarena/*/*.pk3")
    add("openarena-data", oa + "/sound/player/sarge/*.wav", "?")
    add("openarena-data", oa + "/sound/player/*.wav", "?")
    add("openarena-data", oa + "/sound/voices/*/*.ogg", "studio_speech", "utterances")
    add("openarena-data", oa + "/sound/weapons/**/*.wav", "?")
    add("openarena-data", oa + "/sound/world/*.wav", "?")
    add("openarena-data", oa + "/sound/player/footsteps/*.wav", "foley")
    # Soldiers' and civilians' hurt and death cries, footsteps, weapons and ambiences.
    ua = unpack_archives("ufoai-sound", "/usr/share/games/ufoai/base/*.pk3")
    add("ufoai-sound", ua + "/sound/soldiers/*.ogg", "non_verbal_vocal")
    add("ufoai-sound", ua + "/sound/civilians/*.ogg", "non_verbal_vocal")
    add("ufoai-sound", ua + "/sound/footsteps/*.ogg", "foley")
    add("ufoai-sound", ua + "/sound/doors/*.ogg", "foley")
    add("ufoai-sound", ua + "/sound/ambience/*.ogg", "ambience")
    add("ufoai-sound", ua + "/sound/impact/*.ogg", "impacts")
    add("ufoai-sound", ua + "/sound/weapons/*.ogg", "?")
    add("ufoai-sound", ua + "/sound/ui/*.ogg", "ui_tones")
    add("ufoai-sound", ua + "/sound/geoscape/*.ogg", "?")
    mt = "/usr/share/games/minetest/games/minetest_game/mods"
    add("minetest-data", mt + "/*/sounds/*.ogg", "?")
    for pkg, pattern in (
            ("bzflag-data", "/usr/share/games/bzflag/*.wav"),
            ("lbreakout2-data", "/usr/share/games/lbreakout2/sounds/*.wav"),
            ("tecnoballz-data", "/usr/share/games/tecnoballz/sounds/*.wav"),
            ("powermanga-data", "/usr/share/games/powermanga/sounds/*.[ow][ga][gv]"),
            ("mirrormagic-data", "/usr/share/games/mirrormagic/sounds/*/*.wav"),
            ("brainparty-data", "/usr/share/games/brainparty/*.wav"),
            ("alienblaster-data", "/usr/share/games/alienblaster/sound/*.wav"),
            ("ri-li-data", "/usr/share/games/ri-li/Ri-li/Sounds/*.wav"),
            ("wing-data", "/usr/share/games/wing/sound/*.wav"),
            ("solarwolf", "/usr/share/games/solarwolf/data/audio/*.wav"),
            ("tuxfootball", "/usr/share/games/tuxfootball/sound/*.wav"),
            ("gnome-nibbles", "/usr/share/gnome-nibbles/sounds/*.ogg"),
            ("gnome-robots", "/usr/share/gnome-robots/sounds/*.ogg"),
            ("quadrapassel", "/usr/share/quadrapassel/sounds/*.ogg"),
            ("granatier", "/usr/share/granatier/sounds/*.wav"),
            ("kbounce", "/usr/share/kbounce/sounds/*.wav"),
            ("kolf", "/usr/share/kolf/sounds/*.wav"),
            ("kgoldrunner", "/usr/share/kgoldrunner/themes/default/*.ogg"),
            ("knavalbattle", "/usr/share/knavalbattle/sounds/*.ogg"),
            ("kblocks", "/usr/share/kblocks/sounds/*.ogg"),
            ("kdiamond", "/usr/share/sounds/kdiamond*.ogg"),
            ("khangman", "/usr/share/khangman/qml/sounds/*.ogg"),
            ("kanagram", "/usr/share/kanagram/ui/sounds/*.ogg"),
            ("pychess", "/usr/share/pychess/sounds/*.ogg"),
            ("xboard", "/usr/share/games/xboard/sounds/*.wav")):
        add(pkg, pattern, "?")
    return items


def added_package_files():
    """(package, label, path, mode) of the packages added after the held-out windows were
    fixed, as package_files() gives them, round by round. They are built apart (--added) into
    training windows of their own, so that the held-out windows every model so far was
    measured on stay exactly as they are."""
    items = package_rounds()
    return items + fifth_added_package_files(items) + sixth_added_package_files(items) + \
        [item for files in NEW_SOURCE_ROUNDS.values() for item in files()]


def package_rounds():
    """The files of the first four added rounds, which the later rounds draw on."""
    return first_added_package_files() + more_added_package_files() + third_added_package_files() + \
        fourth_added_package_files()


def first_added_package_files():
    """The first round: real recorded speech prompts (8 kHz, in three languages), interface and
    chat sounds, and games' scores, cries and effects."""
    items = []
    for lang in ("en", "fr", "es"):
        pkg = "asterisk-core-sounds-%s-wav" % lang
        for p in package_glob(pkg, "/usr/share/asterisk/sounds/*/**/*.wav"):
            if "/silence/" not in p:
                items.append((pkg, "studio_speech", p, "utterances"))
    for pkg, pattern in (("eiskaltdcpp-sounds", "/usr/share/eiskaltdcpp/sounds/*.wav"),
                         ("sound-icons", "/usr/share/sounds/sound-icons/*.wav")):
        items += [(pkg, "ui_tones", p, "auto") for p in package_glob(pkg, pattern)]
    cb = "/usr/share/games/colobot"
    items += [("colobot-common-sounds", "instrumental_music", p, "auto")
              for p in package_glob("colobot-common-sounds", cb + "/music/*.ogg")]
    items += [("colobot-common-sounds", effect_label(p), p, "auto")
              for p in package_glob("colobot-common-sounds", cb + "/sounds/*.wav")]
    # A team game's cries of pain, death and joy, all of one folder of voices: efforts, whatever
    # their names say; its score, and its weapon and interface sounds by file name.
    wm = "/usr/share/games/warmux"
    items += [("warmux-data", "non_verbal_vocal", p, "utterances")
              for p in package_glob("warmux-data", wm + "/sound/default/voices/*.ogg")]
    items += [("warmux-data", "instrumental_music", p, "auto")
              for p in package_glob("warmux-data", wm + "/music/*/*.ogg")]
    items += [("warmux-data", effect_label(p), p, "auto")
              for p in package_glob("warmux-data", wm + "/sound/default/[mw]*/*.ogg")]
    # Shooters whose scores are electronic tracks (the .ogg files) and whose effects are .wav.
    for pkg, folder in (("noiz2sa-data", "noiz2sa"), ("rrootage-data", "rrootage"),
                        ("tumiki-fighters-data", "tumiki-fighters"), ("parsec47-data", "parsec47"),
                        ("torus-trooper-data", "torus-trooper"), ("gunroar-data", "gunroar"),
                        ("mu-cade-data", "mu-cade")):
        root = "/usr/share/games/%s/sounds" % folder
        items += [(pkg, "electronic_music", p, "auto") for p in package_glob(pkg, root + "/**/*.ogg")]
        items += [(pkg, effect_label(p), p, "auto") for p in package_glob(pkg, root + "/**/*.wav")]
    items += [("openclonk-data", "instrumental_music", p, "auto")
              for p in package_glob("openclonk-data", "/usr/share/games/openclonk/Music.ocg/*.ogg")]
    items += [("funnyboat", "instrumental_music" if "JDruid" in p else effect_label(p), p, "auto")
              for p in package_glob("funnyboat", "/usr/share/games/funnyboat/data/*.ogg")]
    sc = "/usr/share/games/scorched3d/data/globalmods"
    items += [("scorched3d-data", effect_label(p), p, "auto")
              for p in package_glob("scorched3d-data", sc + "/*/data/wav/**/*.wav")]
    # Desktop and board-game interface sounds.
    items += [("gnome-audio", "ui_tones", p, "auto")
              for p in package_glob("gnome-audio", "/usr/share/sounds/*.wav")
              + package_glob("gnome-audio", "/usr/share/sounds/gtk-events/*.wav")
              + package_glob("gnome-audio", "/usr/share/sounds/panel/*.wav")]
    for pkg, pattern in (("kapman", "/usr/share/sounds/kapman/*.ogg"),
                         ("knights", "/usr/share/knights/sounds/*.ogg"),
                         ("kpat", "/usr/share/kpat/sounds/*.ogg")):
        items += [(pkg, effect_label(p), p, "auto") for p in package_glob(pkg, pattern)]
    return items


def evenly(paths, n):
    """At most n of the paths, in order and evenly spread over them."""
    paths = sorted(paths)
    return paths[::max(1, math.ceil(len(paths) / n))]


# Packages whose recorded lines come from many speakers, for walla of real voices.
WALLA_SOURCES = ("kajongg", "megaglest-data", "nexuiz-data", "fillets-ng-data", "klettres-data",
                 "flare-game", "freedroidrpg-data")


def fifth_added_package_files(earlier_rounds=None):
    """The fifth round: walla of recorded voices. The only walla before was synthetic babble of
    one speech synthesiser, and babble of another synthesiser was heard as dialogue; here the
    spoken lines of the training packages with many speakers (acted game lines, mahjong calls,
    letters and words) talk at once, a package's lines at a time, as crowd_walla. At most 60
    lines of a package, evenly spread, start a window each; others of its package join them.
    earlier_rounds: the files of the rounds before, when the caller has listed them already."""
    if earlier_rounds is None:
        earlier_rounds = package_rounds()
    lines = {}
    for package, label, path, _ in package_files() + earlier_rounds:
        if package in WALLA_SOURCES and package not in HELD_OUT and label == "studio_speech":
            lines.setdefault(package, set()).add(path)
    return [(package, "crowd_walla", p, "babble") for package in sorted(lines) for p in evenly(lines[package], 60)]


def sixth_added_package_files(earlier_rounds=None):
    """The sixth round: the same sources over a radio or a telephone. A film's walkie-talkie,
    radio and phone voices are recorded lines put through such a chain afterwards, and the
    held-out radio messages of one game were heard as effects, as the noise and whistles of the
    chain sound like one; the chain also takes effects and cries of the training packages, so
    that it says nothing of the stem by itself. Per package at most 40 spoken lines, 15 cries
    and 10 effects, evenly spread; each starts a window and others of its package and label follow
    it.
    earlier_rounds: the files of the rounds before, when the caller has listed them already."""
    if earlier_rounds is None:
        earlier_rounds = package_rounds()
    most = {"dialogue": 40, "cries": 15, "effects": 10}
    chosen = {}
    for package, label, path, mode in package_files() + earlier_rounds:
        kind = "cries" if label == "non_verbal_vocal" else STEM_OF[label]
        if package in HELD_OUT or package == "sox" or mode == "babble" or kind not in most:
            continue
        chosen.setdefault((package, kind), {})[path] = label
    return [(package, files[p], p, "radio")
            for (package, kind), files in sorted(chosen.items()) for p in evenly(files, most[kind])]


# Units of a strategy game that are people: their acknowledgements are spoken lines and their
# death sounds cries; the others (beasts, machines, spirits) make effects.
PEOPLE_UNITS = (r"archer|archmage|axe|guard|horseman|swordm|swordsman|technician|worker|initiate|mage|summoner|"
                r"lady|princess|stickfighter|spear|priest|slave|shaman|fakir|magician|gladiator|general|tribune|"
                r"thrall|valkyrie|crossbow|mechanic|cavalry|cudgel")


def strategy_unit_label(path):
    """The label of one sound of megaglest-data's units, by who makes it and what it is: a
    person's acknowledgements are spoken lines (studio_speech) and their death sounds cries; a
    beast's or machine's answers are effects, not interface sounds."""
    name = os.path.basename(path).lower()
    answer = re.search(r"_(ack|select|die)\d*\.", name)
    if not answer:
        # The unit's name ("stickfighter") must not pick the label of what it does.
        return effect_label(os.path.join(os.path.dirname(path), re.sub(PEOPLE_UNITS, "unit", name)))
    if re.search(PEOPLE_UNITS, name[:answer.start()]):
        return "non_verbal_vocal" if answer.group(1) == "die" else "studio_speech"
    return "hard_effects"


def more_added_package_files():
    """The second round of added packages, aimed at the largest groups of wrong stems: desktop
    and phone notification sounds and chat sounds (called music), varied scores (called
    effects), acted unit voices and their death cries (called effects) and recorded game calls
    by several speakers."""
    items = []
    items += [("lomiri-sounds", "ui_tones", p, "auto")
              for p in package_glob("lomiri-sounds", "/usr/share/sounds/lomiri/notifications/*.ogg")]
    items += [("gajim", "ui_tones", p, "auto")
              for p in package_glob("gajim", "/usr/lib/python3/dist-packages/gajim/data/sounds/*.wav")]
    items += [("kajongg", "studio_speech", p, "utterances")
              for p in package_glob("kajongg", "/usr/share/kajongg/voices/**/*.ogg")]
    for pkg, pattern in (("aisleriot", "/usr/share/aisleriot/sounds/*.ogg"),
                         ("iagno", "/usr/share/iagno/sounds/*.ogg"),
                         ("gnome-taquin", "/usr/share/gnome-taquin/sounds/*.ogg"),
                         ("four-in-a-row", "/usr/share/four-in-a-row/sounds/*.ogg"),
                         ("ksirk", "/usr/share/ksirk/skins/default/Sounds/*.wav"),
                         ("kreversi", "/usr/share/kreversi/sounds/*.wav")):
        items += [(pkg, effect_label(p), p, "auto") for p in package_glob(pkg, pattern)]
    nv = "/usr/share/naev/dat/snd"
    items += [("naev-data", "instrumental_music", p, "auto") for p in package_glob("naev-data", nv + "/music/*.ogg")]
    items += [("naev-data", effect_label(p), p, "auto") for p in package_glob("naev-data", nv + "/sounds/*.*")
              if p.endswith((".ogg", ".wav"))]
    mg = "/usr/share/games/megaglest"
    items += [("megaglest-data", "instrumental_music", p, "auto")
              for p in package_glob("megaglest-data", mg + "/techs/megapack/factions/*/music/*.ogg")
              + package_glob("megaglest-data", mg + "/data/core/menu/music/*.ogg")]
    items += [("megaglest-data", "ambience", p, "auto")
              for p in package_glob("megaglest-data", mg + "/tilesets/*/sounds/*.ogg")]
    items += [("megaglest-data", strategy_unit_label(p), p, "auto")
              for p in package_glob("megaglest-data", mg + "/techs/megapack/**/sounds/*.wav")]
    items += [("megaglest-data", "ui_tones", p, "auto")
              for p in package_glob("megaglest-data", mg + "/data/core/menu/sound/*.wav")]
    return items


# The voice lines of an arena game's players (team orders, calls for help) and of its announcers,
# who speak over the game's radio; the players' cries follow the vocal effort rule.
ARENA_PLAYERS = ("soldier", "fricka", "insurrectionist", "marine", "pyria-skadi", "specop", "torus")


def arena_voice_label(path):
    """A player's or announcer's sound: a cry (pain, death, a fall, a jump, a gasp, a taunt) is
    non-verbal vocalisation, whatever else it is called; every other line is spoken."""
    return "non_verbal_vocal" if is_vocal_effort(path) else "studio_speech"


def third_added_package_files():
    """The third round of added packages, aimed at the largest groups of wrong stems that remain:
    notification bells, phone tones and small games' interface sounds (called music), and
    processed player, announcer and instructor voices of an arena game (called effects), with
    that game's own effects."""
    items = []
    items += [("workrave-data", "ui_tones", p, "auto")
              for p in package_glob("workrave-data", "/usr/share/sounds/workrave/*/*.wav")]
    items += [("baresip-core", "ui_tones", p, "auto")
              for p in package_glob("baresip-core", "/usr/share/baresip/*.wav")]
    items += [("twinkle-common", "ui_tones", p, "auto")
              for p in package_glob("twinkle-common", "/usr/share/twinkle/*.wav")]
    items += [("blinken", "ui_tones", p, "auto")
              for p in package_glob("blinken", "/usr/share/blinken/sounds/*.wav")]
    pomodoro = "/usr/share/gnome-pomodoro/sounds/"
    items += [("gnome-shell-pomodoro-data", "ambience" if "birds" in p else effect_label(p), p, "auto")
              for p in package_glob("gnome-shell-pomodoro-data", pomodoro + "*.ogg")]
    for pkg, pattern in (("knetwalk", "/usr/share/knetwalk/sounds/*.wav"),
                         ("kollision", "/usr/share/kollision/sounds/*.ogg"),
                         ("klickety", "/usr/share/sounds/klickety/*.ogg"),
                         ("gbrainy", "/usr/share/games/gbrainy/*.oga"),
                         ("kshisen", "/usr/share/sounds/kshisen/*.ogg")):
        items += [(pkg, effect_label(p), p, "auto") for p in package_glob(pkg, pattern)]
    nx = unpack_archives("nexuiz-data", "/usr/share/games/nexuiz/data/*.pk3") + "/sound"
    for who in ARENA_PLAYERS:
        items += [("nexuiz-data", arena_voice_label(p), p, "utterances")
                  for p in package_glob("nexuiz-data", "%s/player/%s/*/*.ogg" % (nx, who))]
    items += [("nexuiz-data", "studio_speech", p, "utterances")
              for p in package_glob("nexuiz-data", nx + "/announcer/*/*.ogg")
              + package_glob("nexuiz-data", nx + "/tutorial/[0-9]*.ogg")]
    # Its tuba plays notes, which are music, not effects; the rest by file name.
    items += [("nexuiz-data", "ambience" if sub == "ambient" else effect_label(p), p, "auto")
              for sub in ("weapons", "misc", "ctf", "onslaught", "kh", "nexball", "porto", "ambient")
              for p in package_glob("nexuiz-data", "%s/%s/*.[ow][ga][gv]" % (nx, sub)) if "tuba" not in p]
    return items


# The infantry of a strategy game: people, whose deaths are cries (its vehicles and buildings
# blow up).
INFANTRY = ("assault", "bazoo", "engineer", "grenadier", "medic")


def fourth_added_package_files():
    """The fourth round of added packages, aimed at the vocal efforts still called effects (short
    cries alone most of all): real recorded pain, death, jump and war cries, grunts, screams,
    laughs and cheering of people in games, with the quiet foley of the same games (steps,
    landings, things picked up and dropped) and their other sounds. Creatures' and robots' voices
    are left out: growls and synthetic voices are neither speech nor a person's effort."""
    items = []
    # An action game's two heroes: their pains and jumps are cries, their steps and landings
    # foley; its narrated introduction is spoken, its score music, the rest by file name.
    ar = "/usr/share/games/ardentryst"
    for hero in ("NYX", "PYR"):
        items += [("ardentryst", "non_verbal_vocal" if re.search(r"_(pain|jump)\d", p.lower()) else "foley", p,
                   "auto") for p in package_glob("ardentryst", "%s/Sounds/%s/*.ogg" % (ar, hero))]
    items += [("ardentryst", "studio_speech", p, "utterances")
              for p in package_glob("ardentryst", ar + "/Sounds/VOI_*.ogg")]
    items += [("ardentryst", "ambience" if "/AMB_" in p else effect_label(p), p, "auto")
              for p in package_glob("ardentryst", ar + "/Sounds/*.ogg") if "/VOI_" not in p]
    items += [("ardentryst", "instrumental_music", p, "auto")
              for p in package_glob("ardentryst", ar + "/Music/*.ogg")]
    # A role-playing game: the hero's (male or female) hit and death cries and war cry by the
    # vocal effort rule, the merchants' lines spoken, steps and the inventory's handling by file
    # name; its monsters are left out.
    fl = "/usr/share/games/flare/mods/fantasycore"
    items += [("flare-game", "studio_speech", p, "utterances")
              for p in package_glob("flare-game", fl + "/soundfx/npcs/*.ogg")]
    items += [("flare-game", effect_label(p), p, "auto")
              for sub in ("", "steps/", "inventory/", "powers/", "environment/")
              for p in package_glob("flare-game", fl + "/soundfx/" + sub + "*.ogg")]
    items += [("flare-game", "instrumental_music", p, "auto")
              for p in package_glob("flare-game", fl + "/music/*.ogg")]
    # A strategy game: its announcements ("... ready", "... under attack", "... completed") and
    # narrated tutorial are spoken lines, the deaths of its infantry cries.
    bw = "/usr/share/games/boswars"
    items += [("boswars-data", "studio_speech", p, "utterances")
              for p in package_glob("boswars-data", bw + "/units/*/*.wav")
              if re.search(r"\.(unit\.)?(ready|underattack|completed)\.wav$", p)]
    items += [("boswars-data", "studio_speech", p, "utterances")
              for p in package_glob("boswars-data", bw + "/campaigns/tutorial/*.wav")]
    items += [("boswars-data", "non_verbal_vocal", p, "auto")
              for who in INFANTRY for p in package_glob("boswars-data", "%s/units/%s/%s_die.wav" % (bw, who, who))]
    # Screams, grunts, laughs and cheering among small games' sounds, all by file name.
    for pkg, pattern in (("freedink-data", "/usr/share/games/dink/dink/Sound/*.wav"),
                         ("monsterz-data", "/usr/share/games/monsterz/sound/*.wav"),
                         ("circuslinux-data", "/usr/share/games/circuslinux/data/sounds/*.wav")):
        items += [(pkg, effect_label(p), p, "auto") for p in package_glob(pkg, pattern)]
    # A robot game whose hero is a person: its screams by file name, its remarks spoken, its
    # items and steps foley; the robots' voices are left out.
    fd = "/usr/share/freedroidrpg/data/sound"
    items += [("freedroidrpg-data", "studio_speech", p, "utterances")
              for p in package_glob("freedroidrpg-data", fd + "/effects/tux_ingame_comments/*.ogg")]
    items += [("freedroidrpg-data", effect_label(p), p, "auto")
              for p in package_glob("freedroidrpg-data", fd + "/effects/Influencer_Scream_Sound_*.ogg")
              + package_glob("freedroidrpg-data", fd + "/effects/item_sounds/*.ogg")
              + package_glob("freedroidrpg-data", fd + "/effects/tux_footstep.ogg")
              + package_glob("freedroidrpg-data", fd + "/effects/swing_then_*.ogg")]
    items += [("freedroidrpg-data", "instrumental_music", p, "auto")
              for p in package_glob("freedroidrpg-data", fd + "/music/*.ogg")]
    return items + cry_runs(items)


def cry_runs(items):
    """A cry alone fills a window as AmbroLight repeats it; the cries of one voice are also
    strung together with pauses, as a dialogue clip of efforts holds them, where a folder has
    enough of them to vary (three or more). The runs of the items' cries, as items."""
    cries = {}
    for package, label, path, mode in items:
        if label == "non_verbal_vocal" and mode == "auto":
            cries.setdefault((package, os.path.dirname(path)), []).append(path)
    return [(package, "non_verbal_vocal", p, "utterances")
            for (package, _), paths in sorted(cries.items()) if len(paths) >= 3 for p in paths]


def creature_label(path):
    """An animal's call or cry: a hard effect, never a person's line or effort nor an interface
    sound, whatever its name says ("bat", "ghost", "move"); birds, crickets and bees are
    ambiences, as the file rules make them."""
    return "ambience" if effect_label(path) == "ambience" else "hard_effects"


def files_of(package, label, *patterns, mode="auto"):
    """(package, label, path, mode) of the package's files matching any of the patterns (as
    package_glob takes them); label is a label or a function of the file's path."""
    return [(package, label(p) if callable(label) else label, p, mode)
            for pattern in patterns for p in package_glob(package, pattern)]


def ninth_added_package_files():
    """The ninth round: packages never read before, as new sources of every stem. A drawing
    program's stamps give the spoken names of things, letters and numbers in a dozen languages
    by many speakers, and real calls of animals (creatures were heard as dialogue) with tools'
    and vehicles' sounds; a strategy game its animals, workshops and score; and six games
    their scores, ambiences, effects, announcers, players' lines and cries."""
    tp = "tuxpaint-stamps-default"
    stamps = package_glob(tp, "/usr/share/tuxpaint/stamps/**/*.ogg")
    items = [(tp, "studio_speech", p, "utterances")
             for p in stamps if "_desc" in os.path.basename(p) or "/symbols/" in p]
    # Music stamps play instruments, seasonal ones tunes or spoken letters, people themselves.
    items += [(tp, creature_label(p) if "/animals/" in p else effect_label(p), p, "auto")
              for p in stamps if "_desc" not in os.path.basename(p)
              and not re.search(r"/(symbols|hobbies|seasonal|people|military)/", p)]
    wl = "/usr/share/games/widelands/data"
    items += files_of("widelands-data", "instrumental_music", wl + "/music/*.ogg")
    items += files_of("widelands-data", creature_label, wl + "/sound/animals/*.ogg", wl + "/world/critters/*/*.ogg",
                      wl + "/sound/farm/*.ogg")
    # Workshops and tools; the taverns are left out, as a tavern may hold voices.
    items += files_of("widelands-data", effect_label, *("%s/sound/%s/*.ogg" % (wl, sub) for sub in (
        "woodcutting", "smiths", "metal", "hammering", "mill", "stonecutting", "sawmill", "fisher", "other",
        "atlanteans/*", "barbarians", "empire")))
    items += files_of("widelands-data", "ui_tones", wl + "/sound/*.ogg")
    # An arena game: its announcer and players' lines spoken, their pains, deaths and cries by
    # the vocal effort rule, and its steps, weapons and ambiences.
    rd = "/usr/share/games/redeclipse/data/sounds"
    items += files_of("redeclipse-data", "instrumental_music", rd + "/music/*.ogg")
    items += files_of("redeclipse-data", arena_voice_label, rd + "/voice/*.ogg", rd + "/announcer/*.ogg",
                      mode="utterances")
    items += files_of("redeclipse-data", effect_label, rd + "/player/*.ogg", rd + "/sfx/*.ogg",
                      rd + "/weapons/**/*.ogg")
    items += files_of("redeclipse-data", "ambience", rd + "/ambience/*.ogg")
    items += files_of("redeclipse-data", "ui_tones", rd + "/interface/*.ogg")
    # A trading game: its narrator in three languages, its orchestral score and its town's sounds.
    uh = "/usr/share/unknown-horizons/content/audio"
    items += files_of("unknown-horizons", "studio_speech", uh + "/voice/**/*.ogg", mode="utterances")
    items += files_of("unknown-horizons", "instrumental_music", uh + "/music/**/*.ogg")
    items += files_of("unknown-horizons", effect_label, uh + "/sounds/**/*.ogg")
    # A racing game: its score and effects; its fanfares, tunes and announcements are left out.
    stk = "/usr/share/games/supertuxkart/data"
    items += files_of("supertuxkart-data", "instrumental_music", stk + "/music/*.ogg")
    items += [item for item in files_of("supertuxkart-data", effect_label, stk + "/sfx/*.ogg")
              if not re.search(r"fanfare|victory|gp_end|track_intro|flute|_pa\.|restaurant|/wee\.", item[2])]
    ms = "/usr/share/games/marsshooter/audio"
    items += files_of("marsshooter-data", "instrumental_music", ms + "/music/*.ogg")
    items += files_of("marsshooter-data", "studio_speech", ms + "/announcer/*.wav", mode="utterances")
    items += files_of("marsshooter-data", effect_label, ms + "/toon/*.wav")
    items += files_of("marsshooter-data", "ui_tones", ms + "/interface/*.wav")
    # A space game's weapons, engines and explosions; a strategy game's interface and combat.
    es = "/usr/share/games/endless-sky/sounds"
    items += files_of("endless-sky-data", effect_label, es + "/*.wav")
    items += files_of("endless-sky-data", "ambience", es + "/ambient/*.wav")
    fo = "/usr/share/games/freeorion/default/data/sound"
    items += [item for item in files_of("freeorion-data", "ui_tones", fo + "/*.ogg") if "intelligence" not in item[2]]
    items += files_of("freeorion-data", effect_label, fo + "/combat/*.ogg")
    return items + cry_runs(items)


def tenth_added_package_files():
    """The tenth round: a historical strategy game. Its units speak their answers in four old
    languages (Greek, Latin, Napatan, Persian) and cry as they die, men and women alike; its
    animals call, charge and die (effects); its score is orchestral and ethnic; and it has
    weather, water and town ambiences, weapons, impacts, steps and the work of its gatherers.
    The sounds of selecting and finishing a building (a bell, a choir, a shout) are left out."""
    ad = unpack_archives("0ad-data", "/usr/share/games/0ad/mods/public/public.zip") + "/audio"
    items = files_of("0ad-data", arena_voice_label, ad + "/voice/*/civ/*.ogg", mode="utterances")
    items += files_of("0ad-data", "non_verbal_vocal", ad + "/actor/human/death/*.ogg")
    items += files_of("0ad-data", creature_label, ad + "/actor/fauna/*/*.ogg", ad + "/actor/mounted/death/*.ogg",
                      ad + "/voice/global/*.ogg")
    items += files_of("0ad-data", "instrumental_music", ad + "/music/*.ogg")
    items += files_of("0ad-data", "ambience", ad + "/ambient/*/*.ogg")
    items += files_of("0ad-data", effect_label, *("%s/%s/*.ogg" % (ad, sub) for sub in (
        "attack/*", "actor/singlesteps", "actor/human/movement/**", "actor/mounted/movement", "actor/gate",
        "actor/ship")))
    # Chopping, mining, hoeing and picking: the gatherers' handling of what they gather.
    items += files_of("0ad-data", "foley", ad + "/resource/*/*.ogg")
    items += files_of("0ad-data", "ui_tones", ad + "/interface/ui/*.ogg")
    return items + cry_runs(items)


def eleventh_added_package_files():
    """The eleventh round: scores, as scores were still heard as effects. A tactical game's
    dark orchestral, electronic and ambient battle and map scores, an arena game's electronic and
    metal tracks, a colonial game's score and national anthems, and a space shooter's score,
    with the last two games' effects (their cries by the vocal effort rule)."""
    items = []
    for pkg, archive in (("ufoai-music", "/usr/share/games/ufoai/base/0music.pk3"),
                         ("nexuiz-music", "/usr/share/games/nexuiz/data/music.pk3")):
        items += files_of(pkg, "instrumental_music", unpack_archives(pkg, archive) + "/**/*.ogg")
    fc = "/usr/share/games/freecol/default/resources"
    items += files_of("freecol", "instrumental_music", fc + "/music/default/*.ogg", fc + "/sound/anthem/*.ogg")
    items += files_of("freecol", effect_label, fc + "/sound/attack/*.ogg", fc + "/sound/event/*.ogg")
    sf = "/usr/share/starfighter"
    items += files_of("starfighter-data", "instrumental_music", sf + "/music/*.ogg")
    items += files_of("starfighter-data", effect_label, sf + "/sound/*.ogg")
    return items


def twelfth_added_package_files():
    """The twelfth round: more sources for what is still heard wrong. Scores (ambient and
    electronic ones among them, as scores were heard as effects); recorded voice lines and cries
    of small games (a tank game's radio answers, a side-scroller's shouts and screams, a puzzle
    game's exclamations, an arena game's pains; voices were heard as effects); a city game's
    sounds and spoken zone names; a bear's and a fighting game's creatures, whooshes, blades and
    steps; keyboard clicks; and telephone prompts in two more languages. Names that do not say
    what a file holds (a city game's "a", "aaah", "uhuh", a cave game's people, the puzzle
    games' level stingers) are left out."""
    items = []
    for lang in ("it", "ru"):
        pkg = "asterisk-core-sounds-%s-wav" % lang
        items += [item for item in files_of(pkg, "studio_speech", "/usr/share/asterisk/sounds/*/**/*.wav",
                                            mode="utterances") if "/silence/" not in item[2]]
    for pkg, patterns in (
            ("singularity-music", ["/usr/share/games/singularity/music/**/*.ogg"]),
            ("planetblupi-music-ogg", ["/usr/share/planetblupi/music/*.ogg"]),
            ("adonthell-data", ["/usr/share/games/adonthell/games/wastesedge/audio/at-demo-*.ogg"]),
            ("glob2-data", ["/usr/share/games/glob2/data/zik/*.ogg"]),
            ("titanion-data", ["/usr/share/games/titanion/sounds/musics/*.ogg"]),
            ("hannah-data", ["/usr/share/games/hannah/bgm1.ogg"]),
            ("cube2-data", ["/usr/share/games/cube2/packages/music/*.ogg"]),
            ("lugaru-data", ["/usr/share/games/lugaru/Sounds/Music*.ogg"]),
            ("caveexpress-data", ["/usr/share/games/caveexpress/sounds/music-[0-9].ogg"]),
            ("zaz-data", ["/usr/share/games/zaz/mus*.ogg"]),
            ("holotz-castle-data", ["/usr/share/games/holotz-castle/game/sound/HCMainTitle*.wav",
                                    "/usr/share/games/holotz-castle/game/sound/HCCredits*.wav"]),
            ("spacezero", ["/usr/share/spacezero/sounds/music.wav"]),
            ("plee-the-bear-data", ["/usr/share/games/plee-the-bear/music/*.ogg"])):
        items += files_of(pkg, "instrumental_music", *patterns)
    items += files_of("a7xpg-data", "electronic_music", "/usr/share/games/a7xpg/sounds/bgm*.ogg")
    # A song's parts, each played alone. The game's scale of single notes (half a second each) is
    # left out: AmbroLight never calls a clip under 3 seconds music, and a note repeated to fill a
    # window is what a desktop chime sounds like.
    pb = "/usr/share/games/plee-the-bear"
    items += files_of("plee-the-bear-data", "music_stems", pb + "/music/sequencer/*/*.ogg")
    items += files_of("plee-the-bear-data", creature_label, pb + "/sound/forest/*/*.ogg", pb + "/sound/plee/*.ogg",
                      pb + "/sound/grr.wav")
    items += files_of("plee-the-bear-data", effect_label, *("%s/sound/%s.ogg" % (pb, what) for what in (
        "checkpoint-slide", "crack", "effect/earthquake", "hit", "jump", "splash", "sting", "weather/rain")))
    # Effects named for what they are, a game at a time.
    for pkg, pattern in (("a7xpg-data", "/usr/share/games/a7xpg/sounds/*.wav"),
                         ("titanion-data", "/usr/share/games/titanion/sounds/chunks/*.wav"),
                         ("freegish-data", "/usr/share/games/freegish/sound/*.wav"),
                         ("opencity-data", "/usr/share/games/opencity/sound/*.wav"),
                         ("cube2-data", "/usr/share/games/cube2/packages/sounds/aard/*.wav"),
                         ("cube2-data", "/usr/share/games/cube2/packages/sounds/q009/*.ogg"),
                         ("cube2-data", "/usr/share/games/cube2/packages/sounds/sfx/*.ogg"),
                         ("spacezero", "/usr/share/spacezero/sounds/[!m]*.wav")):
        items += files_of(pkg, effect_label, pattern)
    hn = "/usr/share/games/hannah/sounds"
    items += files_of("hannah-data", "non_verbal_vocal", *("%s/%s.wav" % (hn, n) for n in ("scream", "uh-oh", "yeah")))
    items += files_of("hannah-data", effect_label,
                      *("%s/%s.wav" % (hn, n) for n in ("chomp", "crunch", "drip", "gulp")))
    # Every key of a keyboard, pressed and released: typing.
    items += files_of("bucklespring-data", "foley", "/usr/share/buckle/wav/*.wav")
    # A tank game's crews answer over the radio; its explosions, guns and engines.
    tank = "/usr/share/games/netpanzer/sound"
    items += files_of("netpanzer-data", "studio_speech", tank + "/*-selected_*.wav", tank + "/move_*.wav",
                      tank + "/target_*.wav", tank + "/yessir.wav", mode="utterances")
    items += files_of("netpanzer-data", effect_label, *("%s/%s*.wav" % (tank, what) for what in (
        "expl_", "hit_", "miss_", "battle_", "??-fire", "hev", "tankidle")))
    # A side-scroller's rescued people and pilots: their lines spoken, their shouts and screams
    # cries; its scores, and its guns and explosions by file name.
    ww = "/usr/share/wordwarvi/sounds"
    lines = ("UseTheSource", "help_down_here", "help_up_here", "hohoho_merry_xmas", "nice_bank_shot", "ow_my_spine")
    cries = ("aaaah_it_burns", "fallingscreamhi", "hohoho", "ooooof", "woohoo", "yay_santa")
    scores = ("destiny_facedown", "dtox3monomix", "highscoremusic", "lucky*")
    items += files_of("wordwarvi-sound", "studio_speech", *("%s/%s.ogg" % (ww, n) for n in lines))
    items += files_of("wordwarvi-sound", "non_verbal_vocal", *("%s/%s.ogg" % (ww, n) for n in cries))
    items += files_of("wordwarvi-sound", "instrumental_music", *("%s/%s.ogg" % (ww, n) for n in scores))
    items += [item for item in the_rest(items, files_of("wordwarvi-sound", effect_label, ww + "/*.ogg"))
              if not item[2].endswith("/abducted.ogg")]
    # A city game's services, traffic and disasters, and its voice naming the zones.
    mp = "/usr/share/games/micropolis/res/sounds"
    items += files_of("micropolis-data", "studio_speech", *("%s/%s.wav" % (mp, n) for n in (
        "com", "ind", "res", "zone", "query", "sorry")))
    items += files_of("micropolis-data", creature_label, mp + "/quack*.wav", mp + "/cuckoo.wav")
    items += files_of("micropolis-data", effect_label, *("%s/%s.wav" % (mp, n) for n in (
        "airport", "bulldozer", "explosion-*", "fire", "heavytraffic", "honkhonk-*", "police", "siren", "rumble",
        "seaport", "stadium", "skid", "whip", "woosh", "rail", "road", "build", "coal", "nuclear", "wire")))
    # A fighting game's wolves, dogs, hawk and rabbits are creatures; a cave game's beasts too,
    # its player's cries by the vocal effort rule.
    lg = "/usr/share/games/lugaru/Sounds"
    beasts = re.compile(r"/(bark|growl|snarl|rabbit|hawk)[^/]*$", re.I)
    items += files_of("lugaru-data", "ui_tones", lg + "/Console*.ogg")
    items += files_of("lugaru-data", "ambience", lg + "/*Ambient.ogg")

    def lugaru_label(path):
        return creature_label(path) if beasts.search(path) else effect_label(path)

    items += the_rest(items, files_of("lugaru-data", lugaru_label, lg + "/*.ogg"))
    ce = "/usr/share/games/caveexpress/sounds"
    items += files_of("caveexpress-data", creature_label, *("%s/npc-%s-*.ogg" % (ce, beast) for beast in (
        "mammut", "walking", "flying", "blowing")))
    items += files_of("caveexpress-data", effect_label, *("%s/%s*.ogg" % (ce, what) for what in (
        "player-", "crate-", "stone-", "water-", "tile-", "tree-", "fruit-", "click")))
    items += files_of("zaz-data", effect_label, *("/usr/share/games/zaz/%s.ogg" % what for what in (
        "pull", "push", "roll", "eliminate", "phbx_snd")))
    items = distinct(items)
    return items + cry_runs(items)


def the_rest(items, more):
    """The items of more whose files items do not hold yet: a package's other files, once those
    named for what they are have their labels."""
    taken = {path for _, _, path, _ in items}
    return [item for item in more if item[2] not in taken]


def distinct(items):
    """The items whose files differ in content: some packages ship one recording under several
    names (a tank game's "yes sir" under three), which would weigh it as several recordings."""
    seen, kept = set(), []
    for item in items:
        with open(item[2], "rb") as f:
            digest = hashlib.sha1(f.read()).digest()
        if digest not in seen:
            seen.add(digest)
            kept.append(item)
    return kept


# The rounds of packages never read before, in the order a build lists them.
NEW_SOURCE_ROUNDS = {"ninth": ninth_added_package_files, "tenth": tenth_added_package_files,
                     "eleventh": eleventh_added_package_files, "twelfth": twelfth_added_package_files}


def relabel(out):
    """Gives the windows of an existing build the labels of today's file rules, in place of
    those they were built with; the audio stays as it is. Renders and silence keep theirs, as no
    rule names them; takes of a folder get the label its files share. A file's events strung
    together with others of its old label leave the index when its label changes, as the window
    then holds both. Windows of a package
    file that its package no longer lists (another package's file taken by too broad a pattern,
    or a second copy of its own) leave the index."""
    # Lines that also talk in walla keep their own label: a walla window names its folder.
    items = [i for i in package_files() + added_package_files() if i[3] != "babble"]
    labels = {(package, path): label for package, label, path, _ in items}
    folders = {}
    for package, label, path, mode in items:
        if mode == "utterances":
            folders.setdefault((package, os.path.dirname(path)), set()).add(label)
    labels.update({key: next(iter(labs)) for key, labs in folders.items() if len(labs) == 1})
    index = os.path.join(out, "index.csv")
    with open(index) as f:
        rows = list(csv.DictReader(f))
    changed, dropped, kept = {}, {}, []
    # Renders lie in the build folder (or where its windows are, for a copy of its index).
    builds = {os.path.abspath(out), os.path.dirname(os.path.realpath(os.path.join(out, "windows.npy")))}
    for r in rows:
        path = re.sub(r" \((handles|with others|degraded|radio)\)", "", r["origin"].split(" + bed:")[0]).strip()
        package = r["package"].split(" + ")[0]
        label = labels.get((package, path))
        if r["label"] != "silence" and label is None and os.path.isfile(path) \
                and not any(os.path.abspath(path).startswith(b + os.sep) for b in builds):
            key = (r["split"], package, r["label"])
            dropped[key] = dropped.get(key, 0) + 1
            continue
        if r["label"] != "silence" and label and label != r["label"]:
            if "(with others)" in r["origin"]:
                # Strung together with other files of its old label: the window is neither label.
                key = (r["split"], package, r["label"] + ", strung")
                dropped[key] = dropped.get(key, 0) + 1
                continue
            key = (r["split"], r["package"], r["label"], label)
            changed[key] = changed.get(key, 0) + 1
            r["label"], r["stem"] = label, STEM_OF[label]
        kept.append(r)
    if sum(dropped.values()) > len(rows) // 4:
        sys.exit("%d windows' files are not listed: are the packages under %s?" % (sum(dropped.values()),
                                                                                PACKAGE_ROOT))
    with open(index + ".tmp", "w", newline="") as f:
        wr = csv.DictWriter(f, fieldnames=list(rows[0].keys()))
        wr.writeheader()
        wr.writerows(kept)
    os.replace(index + ".tmp", index)
    for (split, package, old, new), n in sorted(changed.items()):
        print("  %-8s %-24s %-16s -> %-16s %4d" % (split, package, old, new, n))
    for (split, package, old), n in sorted(dropped.items()):
        print("  %-8s %-24s %-16s left out %4d" % (split, package, old, n))
    print("relabelled %d windows, left out %d" % (sum(changed.values()), sum(dropped.values())))


def fetch_packages(names):
    """Unpacks the listed packages that are neither installed nor unpacked yet."""
    debs = os.path.join(PACKAGE_ROOT, ".debs")
    os.makedirs(debs, exist_ok=True)
    missing = [n for n in names if not os.path.isdir(os.path.join(PACKAGE_ROOT, n))]
    if missing:
        subprocess.run(["apt-get", "download", "-q"] + missing, cwd=debs, check=False)
    for deb in sorted(glob.glob(os.path.join(debs, "*.deb"))):
        name = os.path.basename(deb).split("_")[0]
        if not os.path.isdir(os.path.join(PACKAGE_ROOT, name)):
            run(["dpkg-deb", "-x", deb, os.path.join(PACKAGE_ROOT, name)])


# ---------------------------------------------------------------------------
# Plan of renders


def generated_renders(out, n, rng, compose_one, label, name):
    """n renders of compose_one(rng) with the training sound font, labelled label, into the
    build's render folder under name. The seventh added round renders underscore
    (compose_underscore) as instrumental_music: scores of held chords and sparse lines were
    heard as effects, and the generated music before was all songs. The eighth renders
    interface jingles (compose_jingle) as ui_tones: short melodic chimes, repeated to fill a
    window as AmbroLight repeats a short clip, were heard as music."""
    midi_dir = os.path.join(out, "render", "midi")
    os.makedirs(midi_dir, exist_ok=True)
    jobs = []
    for i in range(n):
        tracks, bpm = compose_one(rng)
        mid = "%s/%s-%04d.mid" % (midi_dir, name, i)
        write_midi(mid, tracks, bpm)
        jobs.append(("midi", "fluid-soundfont-gm", label, ("/usr/share/sounds/sf2/FluidR3_GM.sf2", mid),
                     "%s/render/fluid-soundfont-gm/%s/%04d.wav" % (out, name, i)))
    return [job + (seed_key(job[4], out),) for job in jobs]


def render_all(jobs, processes):
    """Renders the jobs; (package, label, path, mode) of each one rendered."""
    print("rendering %d clips..." % len(jobs), flush=True)
    with Pool(processes) as pool:
        done = pool.map(render_job, jobs, chunksize=4)
    items = [(j[1], j[2], p, "quiet" if j[2] == "silence" else "auto") for j, p in zip(jobs, done) if p]
    print("rendered %d" % len(items), flush=True)
    return items


def plan_renders(out, scale, rng):
    jobs = []
    sentences = license_sentences()

    def text(n):
        picks = [rng.choice(CONVERSATION) if rng.random() < 0.5 else rng.choice(sentences) for _ in range(n)]
        return " ".join(picks)

    espeak_langs = ["en-gb", "en-us", "en-gb-x-rp", "en-gb-scotland", "en-029", "en-gb-x-gbclan", "en-us-nyc",
                    "en-gb-x-gbcwmd", "fr-fr", "de", "es", "it", "nl", "pt-br", "pl", "sv"]
    variants = ["", "+m1", "+m2", "+m3", "+m4", "+m5", "+m6", "+m7", "+m8", "+f1", "+f2", "+f3", "+f4", "+f5",
                "+klatt", "+klatt2", "+klatt3", "+croak", "+Andy", "+Annie", "+Denis", "+Gene", "+Jacky",
                "+Lee", "+Mario", "+Michael", "+Storm", "+aunty", "+boris", "+edward", "+grandpa", "+grandma",
                "+steph", "+robert", "+paul", "+linda", "+john", "+max", "+rob", "+victor", "+zac", "+adam",
                "+Alicia", "+benjamin", "+caleb", "+david", "+Hugo", "+quincy", "+shelby", "+travis"]
    engines = [("espeak-ng", lambda: rng.choice(espeak_langs) + rng.choice(variants), int(420 * scale)),
               ("festival", lambda: rng.choice(["voice_kal_diphone", "voice_cmu_us_slt_arctic_hts"]), int(160 * scale)),
               ("flite", lambda: rng.choice(["kal", "kal16", "awb", "rms", "slt"]), int(120 * scale))]
    for engine, voice, n in engines:
        pkg = engine
        for i in range(n):
            style = "studio" if i % 2 == 0 else "sync"
            label = "studio_speech" if style == "studio" else "sync_dialogue"
            jobs.append(("speech", pkg, label, (engine, voice(), text(rng.randint(2, 4)), style),
                         "%s/render/%s/%s/%04d.wav" % (out, pkg, label, i)))
        for i in range(n // 5):
            jobs.append(("speech", pkg, "non_verbal_vocal",
                         (engine, voice(), " ".join(rng.choice(INTERJECTIONS) for _ in range(rng.randint(1, 3))),
                          rng.choice(["studio", "sync"])),
                         "%s/render/%s/non_verbal_vocal/%04d.wav" % (out, pkg, i)))
        if engine != "festival":
            for i in range(n // 4):
                k = rng.randint(6, 12)
                jobs.append(("walla", pkg, "crowd_walla",
                             (engine, [voice() for _ in range(k)], [text(1) for _ in range(k)]),
                             "%s/render/%s/crowd_walla/%04d.wav" % (out, pkg, i)))

    midi_dir = os.path.join(out, "render", "midi")
    os.makedirs(midi_dir, exist_ok=True)
    fonts = [("fluid-soundfont-gm", "/usr/share/sounds/sf2/FluidR3_GM.sf2", int(300 * scale)),
             ("timgm6mb-soundfont", "/usr/share/sounds/sf2/TimGM6mb.sf2", int(100 * scale))]
    for pkg, sf, n in fonts:
        for i in range(n):
            r = rng.random()
            if r < 0.45:
                label, part = "instrumental_music", None
            elif r < 0.75:
                label, part = "electronic_music", None
            else:
                label, part = "music_stems", rng.choice(["chords", "lead", "bass", "drums"])
            tracks, bpm = compose(rng, label, part)
            mid = "%s/%s-%04d.mid" % (midi_dir, pkg, i)
            write_midi(mid, tracks, bpm)
            jobs.append(("midi", pkg, label, (sf, mid), "%s/render/%s/%s/%04d.wav" % (out, pkg, label, i)))

    for label, n in [("whooshes", 120), ("risers", 120), ("impacts", 120), ("drones_textures", 120),
                     ("ui_tones", 100), ("ambience", 120), ("silence", 250)]:
        for i in range(int(n * scale)):
            jobs.append(("sox", "sox", label, sox_effect(rng, label), "%s/render/sox/%s/%04d.wav" % (out, label, i)))
    # Each render's own seed: its path inside the build folder, never the folder itself.
    return [job + (seed_key(job[4], out),) for job in jobs]


# ---------------------------------------------------------------------------
# Cutting windows


def pause(rng, n):
    """What lies between takes or events: digital silence or a room tone far down."""
    if rng.random() < 0.5 or n < 256:
        return np.zeros(n, np.float32)
    return room_tone(rng, n, rng.uniform(-78.0, -48.0))


def room_tone(rng, n, level_db):
    """Stationary noise at an RMS of level_db dBFS: white to brown, low-passed, sometimes hum."""
    g = np.random.default_rng(rng.randrange(1 << 30))
    spectrum = np.fft.rfft(g.standard_normal(n))
    f = np.fft.rfftfreq(n, 1.0 / SAMPLE_RATE)
    spectrum /= np.sqrt(1.0 + (f / rng.uniform(150.0, 14000.0)) ** (2 * rng.choice([1, 2, 4])))
    spectrum *= (np.maximum(f, 20.0) / 1000.0) ** rng.uniform(-1.0, 0.0)
    x = np.fft.irfft(spectrum, n)
    if rng.random() < 0.3:
        t = np.arange(n) / SAMPLE_RATE
        mains = rng.choice([50.0, 60.0])
        hum = sum(rng.uniform(0.2, 1.0) / k * np.sin(2 * np.pi * mains * k * t + rng.uniform(0, 6.3))
                  for k in (1, 2, 3, 5))
        x = x / max(rms(x), 1e-12) + hum / max(rms(hum), 1e-12) * 10 ** (rng.uniform(-12.0, 6.0) / 20.0)
    return (x / max(rms(x), 1e-12) * 10 ** (level_db / 20.0)).astype(np.float32)


def gap_seconds(rng):
    """Pauses of every length, and often none: timing must not tell the stems apart."""
    r = rng.random()
    if r < 0.3:
        return rng.uniform(0.0, 0.08)
    if r < 0.75:
        return rng.uniform(0.1, 1.0)
    return rng.uniform(1.0, 3.0)


def string_together(rng, paths, first=None):
    """Takes or events of one source in a row, with pauses, into one window."""
    pieces, n = [], 0
    if rng.random() < 0.3:
        lead = int(SAMPLE_RATE * rng.uniform(0.05, 1.5))
        pieces.append(pause(rng, lead))
        n += lead
    while n < WINDOW:
        x = first if first is not None and not pieces else decode(rng.choice(paths), 30.0)
        first = None
        g = pause(rng, int(SAMPLE_RATE * gap_seconds(rng)))
        pieces += [x, g]
        n += len(x) + len(g)
    return np.concatenate(pieces)[:WINDOW]


def babble(rng, paths):
    """Walla: six to twelve recorded takes talking at once, each at its own level and start and
    said again when done, dulled by distance and a room, so that no voice stands out."""
    k = min(len(paths), rng.randint(6, 12))
    mix = np.zeros(WINDOW, dtype=np.float64)
    for p in rng.sample(paths, k):
        x = decode(p, 12.0).astype(np.float64)
        peak = float(np.max(np.abs(x))) if len(x) else 0.0
        if peak == 0.0:
            continue
        x = x / peak * 10 ** (-rng.uniform(6.0, 18.0) / 20.0)
        at = int(SAMPLE_RATE * rng.uniform(0.0, 3.0)) - WINDOW // 2 * int(rng.random() < 0.5)
        while at < WINDOW:
            lo, hi = max(at, 0), min(at + len(x), WINDOW)
            if hi > lo:
                mix[lo:hi] += x[lo - at:hi - at]
            at += len(x) + int(SAMPLE_RATE * rng.uniform(0.1, 1.0))
    spectrum = np.fft.rfft(mix)
    freqs = np.fft.rfftfreq(WINDOW, 1.0 / SAMPLE_RATE)
    spectrum /= 1.0 + (freqs / rng.uniform(3000.0, 7000.0)) ** 4  # distance dulls the consonants
    dry = np.fft.irfft(spectrum, WINDOW)
    decay = rng.uniform(0.3, 1.0)  # a room: decaying noise, convolved
    t = np.arange(int(SAMPLE_RATE * decay)) / SAMPLE_RATE
    ir = np.random.default_rng(rng.getrandbits(32)).standard_normal(len(t)) * np.exp(-6.9 * t / decay)
    wet = np.fft.irfft(np.fft.rfft(dry, WINDOW + len(ir)) * np.fft.rfft(ir, WINDOW + len(ir)))[:WINDOW]
    wet *= np.sqrt(np.sum(dry ** 2) / max(np.sum(wet ** 2), 1e-20))
    y = dry + rng.uniform(0.4, 1.0) * wet
    return (y / max(float(np.max(np.abs(y))), 1e-9) * 0.5).astype(np.float32)


def radio(rng, x):
    """x as a radio or telephone passes it: a narrow band, driven into distortion, over the
    channel's hiss, sometimes with a carrier's whistle, hum, and the squelch of the key at the
    start of each transmission; at 8 or 11 kHz where the line was."""
    n = len(x)
    freqs = np.fft.rfftfreq(n, 1.0 / SAMPLE_RATE)
    low, high = rng.uniform(250.0, 800.0), rng.uniform(2400.0, 4500.0)
    order = rng.choice([2, 3, 4])

    def band(spectrum):
        return spectrum / np.sqrt(1.0 + (low / np.maximum(freqs, 1.0)) ** (2 * order)) \
            / np.sqrt(1.0 + (freqs / high) ** (2 * order))

    y = np.fft.irfft(band(np.fft.rfft(x.astype(np.float64))), n)
    peak = float(np.max(np.abs(y)))
    if peak == 0.0:
        return x
    drive = 10 ** (rng.uniform(0.0, 18.0) / 20.0)
    y = np.tanh(y / peak * drive) / np.tanh(drive)
    # The level of the transmission itself: frames within 20 dB of the loudest, not the pauses.
    frames = np.sqrt(np.mean(y[:n - n % 640].reshape(-1, 640) ** 2, axis=1)) if n >= 640 else np.array([rms(y)])
    level = float(np.sqrt(np.mean(frames[frames >= frames.max() / 10] ** 2)))
    g = np.random.default_rng(rng.getrandbits(32))
    hiss = np.fft.irfft(band(np.fft.rfft(g.standard_normal(n))), n)
    y += hiss / max(rms(hiss), 1e-12) * level * 10 ** (-rng.uniform(14.0, 36.0) / 20.0)
    t = np.arange(n) / SAMPLE_RATE
    if rng.random() < 0.35:
        whistle = np.sin(2 * np.pi * rng.uniform(1000.0, high) * t + rng.uniform(0.0, 6.3))
        y += whistle * level * 10 ** (-rng.uniform(12.0, 30.0) / 20.0)
    if rng.random() < 0.4:
        # The squelch: a burst of open-channel noise where a transmission starts.
        length = int(SAMPLE_RATE * rng.uniform(0.05, 0.3))
        burst = g.standard_normal(length) * level * rng.uniform(0.5, 1.5)
        at = rng.randrange(0, max(1, n - length))
        y[at:at + length] += burst
    # The receiver's band again: the distortion's overtones and the squelch pass through it too.
    y = np.fft.irfft(band(np.fft.rfft(y)), n)
    if rng.random() < 0.25:
        mains = rng.choice([50.0, 60.0])
        hum = sum(np.sin(2 * np.pi * mains * k * t) / k for k in (1, 2, 3, 4))
        y += hum / max(rms(hum), 1e-12) * level * 10 ** (-rng.uniform(15.0, 30.0) / 20.0)
    if rng.random() < 0.4:
        # The line's own rate: nothing above its Nyquist frequency survives.
        y = np.fft.irfft(np.fft.rfft(y) * (freqs < rng.choice([4000.0, 5512.0])), n)
    return (y / max(float(np.max(np.abs(y))), 1e-9) * rng.uniform(0.3, 0.9)).astype(np.float32)


def with_handles(rng, x):
    """A short clip as an editor cuts it, with handles before and after, then filled."""
    before = pause(rng, int(SAMPLE_RATE * rng.uniform(0.02, 1.0)))
    after = pause(rng, int(SAMPLE_RATE * rng.uniform(0.1, 3.0)))
    return fill_window(np.concatenate([before, x, after]))


def degrade_chain(rng):
    """A random chain of what happens to audio before an editor gets it (sox effects)."""
    chains = []
    picks = rng.sample(["phone", "mp3", "ogg", "rate", "eq", "comp", "reverb", "band"], rng.randint(1, 3))
    for p in picks:
        if p == "phone":
            chains.append(("phone", ["highpass", str(rng.randint(250, 400)), "lowpass", str(rng.randint(3000, 3600))]))
        elif p == "mp3":
            chains.append(("mp3", str(rng.choice([32, 48, 64, 96, 128]))))
        elif p == "ogg":
            chains.append(("ogg", str(rng.choice([-1, 0, 1, 3]))))
        elif p == "rate":
            chains.append(("rate", str(rng.choice([8000, 11025, 16000, 22050]))))
        elif p == "eq":
            eq = []
            for _ in range(rng.randint(1, 3)):
                eq += ["equalizer", str(rng.choice([100, 250, 500, 1000, 2500, 5000, 9000])),
                       "%.1fq" % rng.uniform(0.5, 2.0), "%+.0f" % rng.uniform(-12, 10)]
            chains.append(("fx", eq))
        elif p == "comp":
            chains.append(("fx", ["compand", "0.01,0.2", "6:-70,-60,-%d,-%d,0,-%d" % (
                rng.randint(30, 45), rng.randint(15, 25), rng.randint(5, 10)), "-5"]))
        elif p == "reverb":
            chains.append(("fx", ["reverb", str(rng.randint(20, 90)), "50", str(rng.randint(30, 100))]))
        else:
            chains.append(("fx", ["sinc", "%d-%d" % (rng.randint(80, 400), rng.randint(4000, 12000))]))
    return chains


def degrade(w, rng):
    """Runs one window through codecs, rate changes, EQ, compression, reverb or band limits."""
    tmp = "/tmp/ambro-deg-%d" % os.getpid()
    raw = ["-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", "-r", str(SAMPLE_RATE)]
    peak = float(np.max(np.abs(w))) or 1.0
    data = (w / peak * 0.5).astype(np.float32).tobytes()
    try:
        for kind, arg in degrade_chain(rng):
            if kind == "fx":
                cmd = ["sox", "-V1"] + raw + ["-"] + raw + ["-"] + arg
                data = subprocess.run(cmd, input=data, capture_output=True, check=True).stdout
            elif kind == "phone":
                enc = tmp + ".wav"
                subprocess.run(["sox", "-V1"] + raw + ["-", "-r", "8000", "-e", "u-law", enc] + arg,
                               input=data, check=True, capture_output=True)
                data = subprocess.run(["sox", "-V1", enc] + raw + ["-"], capture_output=True, check=True).stdout
            elif kind == "rate":
                data = subprocess.run(["sox", "-V1"] + raw + ["-"] + raw[:-1] + [arg, "-", "rate", arg],
                                      input=data, capture_output=True, check=True).stdout
                data = subprocess.run(["sox", "-V1"] + raw[:-1] + [arg, "-"] + raw + ["-"],
                                      input=data, capture_output=True, check=True).stdout
            else:
                enc = tmp + "." + kind
                subprocess.run(["sox", "-V1"] + raw + ["-", "-C", arg, enc], input=data, check=True,
                               capture_output=True)
                data = subprocess.run(["sox", "-V1", enc] + raw + ["-"], capture_output=True, check=True).stdout
    except (subprocess.CalledProcessError, OSError):
        return w
    finally:
        for ext in (".wav", ".mp3", ".ogg"):
            if os.path.exists(tmp + ext):
                os.unlink(tmp + ext)
    y = np.frombuffer(data, dtype=np.float32)
    if len(y) < WINDOW // 2:
        return w
    y = fill_window(y[:WINDOW]) if len(y) < WINDOW else y[:WINDOW]
    return (y * peak / 0.5).astype(np.float32)


def windows_of(task):
    """task: (package, label, paths, mode, seed, per_file) -> list of (window, origin, offset_s)."""
    package, label, paths, mode, seed, per_file = task
    rng = random.Random(seed)
    out = []
    if mode == "quiet":
        # Real silence: a room tone with the package's audio under it, below the level gate's
        # floor, as a microphone hears a quiet room near the source. Quiet content itself is
        # content: training turns every other window down to -40 dBFS peaks.
        for w, origin, offset in windows_of((package, label, paths, "auto", seed, 1)):
            peak = float(np.max(np.abs(w)))
            if peak > 0:
                faint = w * (10 ** (rng.uniform(-68.0, -56.0) / 20.0) / peak)
                out.append((faint + room_tone(rng, len(w), rng.uniform(-60.0, -46.0)), origin + " (room tone)",
                            offset))
        return out
    try:
        if mode == "babble":
            out.append((babble(rng, paths), os.path.dirname(paths[0]) + " (babble)", 0.0))
        elif mode == "radio":
            # A line and others of its package and label after it, or an effect among others
            # of its kind.
            x = decode(paths[0], 30.0)
            if rms(x) == 0.0:
                return out
            if len(paths) > 1 and len(x) < WINDOW:
                out.append((radio(rng, string_together(rng, paths, x)), paths[0] + " (radio) (with others)", 0.0))
            else:
                out.append((radio(rng, fill_window(x[:WINDOW])), paths[0] + " (radio)", 0.0))
        elif mode == "utterances":
            # A run of takes of one speaker or scene, with pauses of any length, as a
            # dialogue clip would hold them; sometimes one take with handles.
            if rng.random() < 0.25:
                p = rng.choice(paths)
                out.append((with_handles(rng, decode(p, 30.0)), p + " (handles)", 0.0))
            else:
                out.append((string_together(rng, paths), os.path.dirname(paths[0]), 0.0))
        else:
            path = paths[0]
            x = decode(path)
            if rms(x) == 0.0:
                return out
            if len(x) <= WINDOW:
                out.append((fill_window(x), path, 0.0))
                if STEM_OF[label] == "effects" and label != "ambience":
                    # The same event as an editor meets it: with handles, or among others of
                    # its kind with pauses (the case AmbroLight repeats into a window).
                    if rng.random() < 0.5 or len(paths) == 1:
                        out.append((with_handles(rng, x), path + " (handles)", 0.0))
                    else:
                        out.append((string_together(rng, paths, x), path + " (with others)", 0.0))
            else:
                starts = list(range(0, len(x) - WINDOW + 1, WINDOW))
                rng.shuffle(starts)
                for s in starts[:per_file]:
                    out.append((x[s:s + WINDOW], path, s / SAMPLE_RATE))
                if len(x) < WINDOW * 2 and STEM_OF[label] == "effects" and rng.random() < 0.5:
                    out.append((with_handles(rng, x[:WINDOW]), path + " (handles)", 0.0))
    except (subprocess.CalledProcessError, OSError):
        pass
    if label != "silence":
        out = [(degrade(w, rng), o + " (degraded)", t) if rng.random() < 0.35 else (w, o, t) for w, o, t in out]
    return out


def save_windows(numbered):
    """Cuts one task's windows into part_dir/<i>.npy with their origins in <i>.json; a task
    already cut (both files present) is not cut again, so a stopped build resumes."""
    i, part_dir, task = numbered
    npy, meta = os.path.join(part_dir, "%d.npy" % i), os.path.join(part_dir, "%d.json" % i)
    if os.path.exists(meta):
        with open(meta) as f:
            return [tuple(o) for o in json.load(f)]
    res = windows_of(task)
    if res:
        np.save(npy, np.stack([w for w, _, _ in res]).astype(np.float16))
    origins = [(origin, offset) for _, origin, offset in res]
    with open(meta + ".tmp", "w") as f:
        json.dump(origins, f)
    os.replace(meta + ".tmp", meta)
    return origins


def seed_key(path, out):
    """A file's path as a seed: inside the build folder (renders) or the unpacked packages
    without that folder, so that the same files give the same windows whichever folder a build
    writes to and wherever the packages were unpacked."""
    path = os.path.abspath(path)
    for base in (out, PACKAGE_ROOT):
        rel = os.path.relpath(path, os.path.abspath(base))
        if rel != os.pardir and not rel.startswith(os.pardir + os.sep):
            return rel
    return path


def plan_tasks(items, cap_train, out, runs_per_folder=6):
    """One task per file (or per run of takes, runs_per_folder of each folder), grouped by
    package, label and mode. Every random choice is seeded by the files' paths as seed_key
    gives them (out: the build folder), never by where they lie."""
    groups = {}
    for package, label, path, mode in items:
        groups.setdefault((package, label, mode), []).append(path)
    tasks = []
    for (package, label, mode), paths in sorted(groups.items()):
        held = package in HELD_OUT
        cap = cap_train // 2 if held else cap_train
        if mode == "utterances":
            by_dir = {}
            for p in paths:
                by_dir.setdefault(os.path.dirname(p), []).append(p)
            dirs = sorted(by_dir)
            for i in range(min(cap, runs_per_folder * len(dirs))):
                d = dirs[i % len(dirs)]
                tasks.append((package, label, by_dir[d], mode, "%s-%d" % (seed_key(d, out), i), 1))
        else:
            paths = sorted(paths, key=lambda p: seed_key(p, out))
            random.Random(package + label).shuffle(paths)
            per_file = max(1, min(6, cap // max(1, len(paths))))
            for p in paths[:cap]:
                # The file first, then others of its kind to string events together with.
                others = [q for q in paths if q != p]
                random.Random(seed_key(p, out)).shuffle(others)
                tasks.append((package, label, [p] + others[:12], mode, seed_key(p, out), per_file))
            if package != "sox" and mode not in ("babble", "radio"):
                for p in paths[:4]:
                    tasks.append((package, "silence", [p], "quiet", "quiet" + seed_key(p, out), 1))
    return tasks


def assemble(out, part_dir, tasks, results, cap_train):
    """windows.npy and index.csv from the cut parts, plus the mixed windows."""
    rows, per_group = [], {}
    total = sum(len(r) for r in results)
    mm = np.lib.format.open_memmap(os.path.join(out, "windows.npy"), mode="w+", dtype=np.float16,
                                   shape=(total + total // 3, WINDOW))
    n = 0
    for i, (task, res) in enumerate(zip(tasks, results)):
        package, label = task[0], task[1]
        held = package in HELD_OUT
        cap = cap_train // 2 if held else cap_train
        arr = np.load(os.path.join(part_dir, "%d.npy" % i)) if res else None
        for k, (origin, offset) in enumerate(res):
            w = arr[k].astype(np.float32)
            key = (package, label)
            if per_group.get(key, 0) >= cap * 2:
                continue
            if under_floor(w):
                continue  # AmbroLight's level gate calls it silence before the model sees it
            per_group[key] = per_group.get(key, 0) + 1
            mm[n] = w.astype(np.float16)
            rows.append([n, "heldout" if held else "train", package, label, STEM_OF[label], origin,
                         "%.2f" % offset, "%.6f" % rms(w), "%.6f" % float(np.max(np.abs(w)))])
            n += 1
    n = add_mixes(mm, rows, n, len(mm))
    mm.flush()
    del mm
    # The memmap was sized for every cut window; the index names the ones kept.
    with open(os.path.join(out, "index.csv"), "w", newline="") as f:
        wr = csv.writer(f)
        wr.writerow(["id", "split", "package", "label", "stem", "origin", "offset_s", "rms", "peak"])
        wr.writerows(rows)
    with open(os.path.join(out, "count"), "w") as f:
        f.write(str(n))
    print("windows: %d" % n)
    for key in sorted(per_group):
        print("  %-28s %-20s %4d%s" % (key[0], key[1], per_group[key], "  held out" if key[0] in HELD_OUT else ""))
    assert set(LABELS) >= {k[1] for k in per_group}


def unpacked_package_names():
    """Sound packages listed in packages.txt after the line '# unpacked only'."""
    names, on = [], False
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "packages.txt")) as f:
        for line in f:
            line = line.strip()
            if line.startswith("# unpacked only"):
                on = True
            elif on and line and not line.startswith("#"):
                names.append(line)
    return names


# Mixed windows: a foreground with a bed of another source from the same split under it,
# labelled by the foreground: (foreground stems, bed labels, share of the foreground windows,
# dB under the foreground).
MIXES = [
    ({"dialogue"}, {"instrumental_music", "electronic_music", "music_stems"}, 0.30, (8.0, 24.0)),
    ({"dialogue"}, {"ambience", "hard_effects", "drones_textures", "crowd_walla"}, 0.15, (8.0, 24.0)),
    ({"effects"}, {"ambience", "drones_textures"}, 0.12, (6.0, 20.0)),
]


def add_mixes(mm, rows, n, capacity):
    """Appends mixed windows after the n plain ones; each row names both packages."""
    rng = random.Random(SEED + 7)
    plain = list(rows)
    for split in ("train", "heldout"):
        for fg_stems, bed_labels, share, (lo, hi) in MIXES:
            fg = [r for r in plain if r[1] == split and r[4] in fg_stems and r[3] != "ambience"
                  and "bed:" not in r[5]]
            beds = [r for r in plain if r[1] == split and r[3] in bed_labels]
            if not fg or not beds:
                continue
            for r in rng.sample(fg, int(len(fg) * share)):
                b = rng.choice(beds)
                if b[2] == r[2] and len(beds) > 1:
                    b = rng.choice(beds)
                if n >= capacity:
                    return n
                w = mm[r[0]].astype(np.float32)
                bed = mm[b[0]].astype(np.float32)
                under = rng.uniform(lo, hi)
                w = w + bed * (rms(w) / max(rms(bed), 1e-9)) * 10 ** (-under / 20.0)
                mm[n] = w.astype(np.float16)
                rows.append([n, split, r[2], r[3], r[4], "%s + bed: %s %s at -%.0f dB" % (r[5], b[2], b[5], under),
                             r[6], "%.6f" % rms(w), "%.6f" % float(np.max(np.abs(w)))])
                n += 1
    return n


# The added rounds a build may cut alone (with --added), and what each holds.
ROUND_SWITCHES = (("fifth", "walla of recorded voices"), ("sixth", "lines, cries and effects over a radio"),
                  ("seventh", "generated underscore"), ("eighth", "generated interface jingles"),
                  ("ninth", "packages never read before"), ("tenth", "a historical strategy game"),
                  ("eleventh", "more scores"), ("twelfth", "telephone prompts in two more languages and small games"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.environ.get("AMBRO_DATA", "/var/tmp/ambrolight-data"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies the number of rendered clips")
    ap.add_argument("--cap", type=int, default=400, help="most windows per package and label")
    ap.add_argument("--fetch", action="store_true",
                    help="download and unpack the sound packages of packages.txt (apt-get download)")
    ap.add_argument("--added", action="store_true",
                    help="build only training windows of the added packages (see added_package_files)")
    for name, what in ROUND_SWITCHES:
        ap.add_argument("--" + name, action="store_true",
                        help="with --added: build this added round (%s); several may be named" % what)
    ap.add_argument("--relabel", action="store_true",
                    help="relabel the windows already in --out by today's file rules, nothing else")
    args = ap.parse_args()
    rounds = {name for name, _ in ROUND_SWITCHES if getattr(args, name)}
    if rounds and not args.added:
        ap.error("--%s to --%s name rounds of --added" % (ROUND_SWITCHES[0][0], ROUND_SWITCHES[-1][0]))

    if args.relabel:
        relabel(args.out)
        return
    if args.fetch:
        fetch_packages(unpacked_package_names())

    for tool in ("sox", "soxi", "espeak-ng", "flite", "text2wave", "fluidsynth", "wvunpack", "opusdec"):
        if not shutil.which(tool):
            sys.exit("missing tool: %s (install the packages of ambrolight/training/packages.txt)" % tool)

    rng = random.Random(SEED)
    out = args.out
    os.makedirs(out, exist_ok=True)

    if args.added:
        if rounds:
            # Only the walla and the radio round draw on the first four rounds' files.
            earlier = package_rounds() if rounds & {"fifth", "sixth"} else []
            items = (fifth_added_package_files(earlier) if "fifth" in rounds else []) + \
                (sixth_added_package_files(earlier) if "sixth" in rounds else []) + \
                [item for name, files in NEW_SOURCE_ROUNDS.items() if name in rounds for item in files()]
        else:
            items = added_package_files()
        jobs = []
        if "seventh" in rounds or not rounds:
            jobs += generated_renders(out, int(300 * args.scale), random.Random(SEED), compose_underscore,
                                      "instrumental_music", "underscore")
        if "eighth" in rounds or not rounds:
            jobs += generated_renders(out, int(300 * args.scale), random.Random(SEED + 8), compose_jingle,
                                      "ui_tones", "jingles")
        if jobs:
            items += render_all(jobs, args.jobs)
    else:
        items = render_all(plan_renders(out, args.scale, rng), args.jobs) + package_files()
    # The added speech prompts are few folders of many takes each: more runs of each.
    tasks = plan_tasks(items, args.cap, out, 24 if args.added else 6)
    print("cutting windows from %d tasks..." % len(tasks), flush=True)
    part_dir = os.path.join(out, "parts")
    os.makedirs(part_dir, exist_ok=True)
    numbered = [(i, part_dir, t) for i, t in enumerate(tasks)]
    with Pool(args.jobs) as pool:
        results = pool.map(save_windows, numbered, chunksize=2)
    assemble(out, part_dir, tasks, results, args.cap)
    shutil.rmtree(part_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
