#!/usr/bin/python3
"""Evaluates the shipped TorchScript model on the held-out windows.

Every window goes first through AmbroLight's level gate (silence when no sample
reaches -44 dBFS), then through the exported file exactly as AmbroLight feeds it
(raw 32 kHz samples in, 19 logits out), and is decided the way AmbroLight decides a
one-window clip: silent when the silence probability is at least 0.6 and the
largest, otherwise the stem with the largest summed probability (a window whose
dialogue classes reach 0.8 is dialogue) and the best label within that stem. The
same windows are measured again with every sample 12 dB quieter.

With --baseline, an earlier model is measured on the same windows beside it. With
--program, a sample of the windows is also classified by the AmbroLight program
itself, through its daemon and in process, and its stems compared with these.

Writes the results into the model card between its RESULTS markers and prints them.

Usage: evaluate.py [--data DIR] [--model-dir DIR] [--card FILE] [--baseline DIR]
                   [--program PATH] [--errors FILE.csv]
"""
import argparse
import collections
import csv
import glob
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from model import LABELS, SAMPLE_RATE, STEMS, STEM_OF, WINDOW, under_floor  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
QUIETER_DB = 12.0


def decide(logits):
    """(stem, label) of one 10-second window, as the verdict pooling forms it."""
    p = torch.softmax(logits.double(), dim=0)
    silence = LABELS.index("silence")
    if p[silence] >= 0.6 and p[silence] >= p.max():
        return "silence", "silence"
    masses = collections.OrderedDict()
    for k, lab in enumerate(LABELS):
        stem = STEM_OF[lab]
        if stem != "silence":
            masses[stem] = masses.get(stem, 0.0) + float(p[k])
    stem = max(masses, key=masses.get)
    if stem == "effects" and masses["dialogue"] >= 0.8:
        stem = "dialogue"
    best = max((k for k, lab in enumerate(LABELS) if STEM_OF[lab] == stem), key=lambda k: (float(p[k]), -k))
    return stem, LABELS[best]


def window_kind(origin):
    """How a window was made, from the notes its origin carries."""
    kinds = []
    if "bed:" in origin:
        kinds.append("bed")
        origin = origin.split(" + bed:")[0]
    if "(handles)" in origin:
        kinds.append("handles")
    elif "(with others)" in origin or os.path.isdir(origin.replace(" (degraded)", "")):
        kinds.append("strung")
    elif "(pauses)" in origin:
        kinds.append("handles or strung")
    elif "(takes)" in origin:
        kinds.append("takes, strung or with handles")
    if "(degraded)" in origin:
        kinds.append("degraded")
    return "+".join(kinds) or "plain"


def table(names_rows, names_cols, counts, row_title):
    used_cols = [c for c in names_cols if any(counts[(r, c)] for r in names_rows)]
    head = "| %s \\ predicted | " % row_title + " | ".join(used_cols) + " | n | correct |"
    lines = [head, "|" + "---|" * (len(used_cols) + 3)]
    for r in names_rows:
        n = sum(counts[(r, c)] for c in names_cols)
        if n == 0:
            continue
        cells = [str(counts[(r, c)]) if counts[(r, c)] else "." for c in used_cols]
        lines.append("| %s | %s | %d | %.1f%% |" % (r, " | ".join(cells), n, 100.0 * counts[(r, r)] / n))
    return "\n".join(lines)


def time_one_window(model):
    torch.set_num_threads(1)
    x = torch.randn(1, WINDOW) * 0.1
    times = []
    with torch.inference_mode():
        for _ in range(5):
            model(x)
        for _ in range(40):
            t = time.perf_counter()
            model(x)
            times.append(time.perf_counter() - t)
    return 1000 * statistics.median(times), 1000 * min(times)


def classify(model, waves, rows, gain, probs=None):
    """(stem, label) of every row's window scaled by gain: the level gate, then the model; and
    how many windows the gate decided. A list given as probs gets each window's label
    probabilities (None where the gate decided)."""
    out = [None] * len(rows)
    if probs is not None:
        probs[:] = [None] * len(rows)
    todo = []
    for i, r in enumerate(rows):
        x = np.asarray(waves[int(r["id"])], dtype=np.float32) * np.float32(gain)
        if under_floor(x):
            out[i] = ("silence", "silence")
        else:
            todo.append((i, x))
    with torch.inference_mode():
        for k in range(0, len(todo), 16):
            part = todo[k:k + 16]
            logits = model(torch.from_numpy(np.stack([x for _, x in part])))
            for (i, _), row in zip(part, logits):
                out[i] = decide(row)
                if probs is not None:
                    probs[i] = torch.softmax(row.double(), dim=0).tolist()
    return out, len(rows) - len(todo)


def summary(rows, classified):
    """Counts and rates of one run over the held-out windows."""
    preds, gated = classified
    stem_counts, label_counts = collections.Counter(), collections.Counter()
    per_package = collections.defaultdict(lambda: [0, 0, 0])  # windows, stem, label correct
    per_kind = collections.defaultdict(lambda: [0, 0, 0])  # windows, stem correct, heard as dialogue
    for r, (stem, label) in zip(rows, preds):
        stem_counts[(r["stem"], stem)] += 1
        label_counts[(r["label"], label)] += 1
        pk = per_package[(r["package"], r["stem"])]
        pk[0] += 1
        pk[1] += int(stem == r["stem"])
        pk[2] += int(label == r["label"])
        k = per_kind[(r["stem"], window_kind(r["origin"]))]
        k[0] += 1
        k[1] += int(stem == r["stem"])
        k[2] += int(stem == "dialogue")
    n = len(rows)

    def rate(counts, truth, keys):
        total = sum(counts[(truth, c)] for c in keys)
        return counts[(truth, truth)] / total if total else None

    per_stem = {s: rate(stem_counts, s, STEMS) for s in STEMS}
    per_label = {lab: rate(label_counts, lab, LABELS) for lab in LABELS}
    effects_n = sum(stem_counts[("effects", c)] for c in STEMS)
    vocal = [(r, p) for r, p in zip(rows, preds) if r["label"] == "non_verbal_vocal"]
    return {
        "windows": n,
        "stem_accuracy": sum(stem_counts[(s, s)] for s in STEMS) / n,
        "label_accuracy": sum(label_counts[(lab, lab)] for lab in LABELS) / n,
        "per_stem": per_stem,
        "per_label": {k: v for k, v in per_label.items() if v is not None},
        "balanced": statistics.mean(v for v in per_stem.values() if v is not None),
        "effects_as_dialogue": stem_counts[("effects", "dialogue")] / max(1, effects_n),
        "effects_windows": effects_n,
        "vocal_as_dialogue": sum(p[0] == "dialogue" for _, p in vocal) / max(1, len(vocal)),
        "vocal_windows": len(vocal),
        "gated": gated,
        "_stem_counts": stem_counts,
        "_label_counts": label_counts,
        "_per_package": per_package,
        "_per_kind": per_kind,
    }


def error_sources(rows, preds, top=20):
    """The largest groups of wrong stems: package, folder of the source file, truth and verdict."""
    groups = collections.Counter()
    for r, (stem, _) in zip(rows, preds):
        if stem != r["stem"]:
            origin = r["origin"].split(" + bed:")[0].split(" (")[0]
            folder = origin if os.path.isdir(origin) else os.path.dirname(origin)
            groups[(r["package"], "/".join(folder.split("/")[-2:]), r["stem"], stem)] += 1
    lines = ["| package | folder | truth | called | windows |", "|---|---|---|---|---|"]
    for (package, folder, truth, called), n in groups.most_common(top):
        lines.append("| %s | %s | %s | %s | %d |" % (package, folder or "(rendered)", truth, called, n))
    return "\n".join(lines)


def write_errors(path, rows, preds, probs, top=3):
    """One line per held-out window whose stem is decided wrongly: its index, package, origin,
    truth, verdict and the model's most probable labels."""
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["id", "package", "origin", "offset_s", "peak", "stem", "label", "called_stem", "called_label",
                    "top_labels"])
        for r, (stem, label), p in zip(rows, preds, probs):
            if stem == r["stem"]:
                continue
            best = "" if p is None else " ".join(
                "%s:%.2f" % (LABELS[k], p[k]) for k in sorted(range(len(p)), key=lambda k: -p[k])[:top])
            w.writerow([r["id"], r["package"], r["origin"], r["offset_s"], r["peak"], r["stem"], r["label"], stem,
                        label, best])


def pct(v):
    return "-" if v is None else "%.1f%%" % (100.0 * v)


def summary_lines(res):
    return [
        "- Stem accuracy: **%s** (%d windows); mean of the per-stem accuracies: %s." % (
            pct(res["stem_accuracy"]), res["windows"], pct(res["balanced"])),
        "- Per stem: " + ", ".join("%s %s" % (s, pct(res["per_stem"][s])) for s in STEMS) + ".",
        "- Vocal efforts and laughs (non_verbal_vocal) called dialogue: %s of %d windows." % (
            pct(res["vocal_as_dialogue"]), res["vocal_windows"]),
        "- Effects heard as dialogue: %s of the effects windows (%d)." % (
            pct(res["effects_as_dialogue"]), res["effects_windows"]),
        "- Label accuracy: %s." % pct(res["label_accuracy"]),
        "- Windows the level gate called silence before the model: %d." % res["gated"],
    ]


def write_wav(path, x):
    """32-bit float mono 32 kHz WAV, the samples unchanged."""
    raw = path + ".raw"
    x.astype(np.float32).tofile(raw)
    subprocess.run(["sox", "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", "-r", str(SAMPLE_RATE), raw,
                    "-e", "floating-point", "-b", "32", path], check=True)
    os.unlink(raw)


def program_stem(program, path, env):
    out = subprocess.run([program, path], capture_output=True, text=True, env=env, timeout=120).stdout
    for line in out.splitlines():
        if line.startswith("Key: STEM, Value:"):
            return line.split(":", 2)[2].strip()
    return "none"


def program_check(program, model_dir, waves, rows, preds, quiet_preds, per_stem):
    """Classifies a sample of windows (per_stem of each stem, as built and 12 dB quieter) with
    the AmbroLight program, through a private daemon and in process, and counts agreement."""
    rng = random.Random(54)
    sample = []
    for s in STEMS:
        idx = [i for i, r in enumerate(rows) if r["stem"] == s]
        sample += rng.sample(idx, min(per_stem, len(idx)))
    work = tempfile.mkdtemp(prefix="ambro-eval-")
    env = dict(os.environ, AMBRO_SOCKET=os.path.join(work, "ambrolight.sock"), AMBRO_IDLE_SECONDS="60")
    # The program reads the model beside itself; it must be the model measured here.
    folders = [d for d in glob.glob(os.path.join(os.path.dirname(program), "*.mlmodelc"))]
    shipped = folders[0] if folders else os.path.join(os.path.dirname(program), "model")
    counts = {"daemon": [0, 0, 0], "in process": [0, 0, 0]}  # agree, truth, cases
    try:
        for i in sample:
            for gain, expected in ((1.0, preds[i]), (10 ** (-QUIETER_DB / 20.0), quiet_preds[i])):
                path = os.path.join(work, "w.wav")
                write_wav(path, np.asarray(waves[int(rows[i]["id"])], dtype=np.float32) * np.float32(gain))
                for mode in counts:
                    e = dict(env, AMBRO_NO_DAEMON="1") if mode == "in process" else env
                    stem = program_stem(program, path, e)
                    counts[mode][0] += int(stem == expected[0])
                    counts[mode][1] += int(stem == rows[i]["stem"])
                    counts[mode][2] += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    same = all(os.path.exists(os.path.join(shipped, f)) and
               open(os.path.join(shipped, f), "rb").read() == open(os.path.join(model_dir, f), "rb").read()
               for f in ("model.pt", "manifest.json"))
    return counts, same


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", default=os.environ.get("AMBRO_DATA", "/var/tmp/ambrolight-data"))
    ap.add_argument("--model-dir", default=os.path.join(HERE, "..", "model"))
    ap.add_argument("--card", default=os.path.join(HERE, "..", "MODEL_CARD.md"))
    ap.add_argument("--threads", type=int, default=min(3, os.cpu_count()))
    ap.add_argument("--baseline", help="folder of an earlier model.pt to measure on the same windows")
    ap.add_argument("--program", help="the AmbroLight program, to classify a sample of windows with it")
    ap.add_argument("--program-sample", type=int, default=25, help="windows of each stem for --program")
    ap.add_argument("--results", default=os.path.join(HERE, "results.json"),
                    help="where the figures go as JSON ('-': nowhere)")
    ap.add_argument("--no-card", action="store_true", help="print only (to measure another model)")
    ap.add_argument("--errors", help="a CSV file to list the held-out windows whose stem is decided wrongly")
    ap.add_argument("--added-data", help="the builds of added packages the model was trained with (comma-separated),"
                                         " to list them")
    args = ap.parse_args()

    model = torch.jit.load(os.path.join(args.model_dir, "model.pt"))
    model.eval()
    with open(os.path.join(args.data, "index.csv")) as f:
        all_rows = list(csv.DictReader(f))
    rows = [r for r in all_rows if r["split"] == "heldout"]
    waves = np.load(os.path.join(args.data, "windows.npy"), mmap_mode="r")

    # Timed first, in a fresh process state, on one core.
    median_ms, best_ms = time_one_window(model)
    torch.set_num_threads(args.threads)
    quieter = 10 ** (-QUIETER_DB / 20.0)
    probs = []
    preds, gated = classify(model, waves, rows, 1.0, probs)
    if args.errors:
        write_errors(args.errors, rows, preds, probs)
    quiet_preds, quiet_gated = classify(model, waves, rows, quieter)
    res, quiet = summary(rows, (preds, gated)), summary(rows, (quiet_preds, quiet_gated))
    base = base_quiet = None
    if args.baseline:
        old = torch.jit.load(os.path.join(args.baseline, "model.pt")).eval()
        base = summary(rows, classify(old, waves, rows, 1.0))
        base_quiet = summary(rows, classify(old, waves, rows, quieter))

    size = os.path.getsize(os.path.join(args.model_dir, "model.pt"))
    train_rows = [r for r in all_rows if r["split"] == "train"]
    for folder in [f for f in (args.added_data or "").split(",") if f]:
        with open(os.path.join(folder, "index.csv")) as f:
            train_rows += [r for r in csv.DictReader(f) if r["split"] == "train"]
    train_n = len(train_rows)
    train_pk = sorted({r["package"] for r in train_rows})
    held_pk = sorted({r["package"] for r in rows})
    missing = [lab for lab in LABELS if not any(r["label"] == lab for r in all_rows)]

    kind_lines = ["| stem | window | windows | stem correct | heard as dialogue |", "|---|---|---|---|---|"]
    for (st, kind), (cnt, ok, dia) in sorted(res["_per_kind"].items()):
        kind_lines.append("| %s | %s | %d | %.1f%% | %.1f%% |" % (st, kind, cnt, 100.0 * ok / cnt, 100.0 * dia / cnt))
    pk_lines = ["| package | stem | windows | stem correct | label correct | stem correct, 12 dB quieter |",
                "|---|---|---|---|---|---|"]
    for key, (cnt, ok, lab_ok) in sorted(res["_per_package"].items()):
        q = quiet["_per_package"][key]
        pk_lines.append("| %s | %s | %d | %.1f%% | %.1f%% | %.1f%% |" % (
            key[0], key[1], cnt, 100.0 * ok / cnt, 100.0 * lab_ok / cnt, 100.0 * q[1] / cnt))
    label_lines = ["| label | windows | correct | 12 dB quieter |", "|---|---|---|---|"]
    for lab in LABELS:
        if lab in res["per_label"]:
            n_lab = sum(res["_label_counts"][(lab, c)] for c in LABELS)
            label_lines.append("| %s | %d | %s | %s |" % (lab, n_lab, pct(res["per_label"][lab]),
                                                            pct(quiet["per_label"][lab])))

    text = [
        "Held-out windows: %d, from %d packages: %s (never read for training)." % (
            len(rows), len(held_pk), ", ".join(held_pk)),
        "Training windows: %d, from %s." % (train_n, ", ".join(train_pk)),
        "",
        "As built:",
        "",
    ] + summary_lines(res) + [
        "- One 10-second window on one core: %.1f ms median (%.1f ms best), a real-time factor of %.4f;"
        " model file %.0f KB." % (median_ms, best_ms, median_ms / 10000.0, size / 1024),
        "",
        "Every window %.0f dB quieter:" % QUIETER_DB,
        "",
    ] + summary_lines(quiet)
    if base:
        text += ["", "The model shipped before this one, on the same windows as built:", ""] + summary_lines(base)
        text += ["", "The model shipped before this one, every window %.0f dB quieter:" % QUIETER_DB, ""]
        text += summary_lines(base_quiet)
    if args.program:
        counts, same = program_check(args.program, args.model_dir, waves, rows, preds, quiet_preds,
                                     args.program_sample)
        text += ["", "The AmbroLight program itself (%s model) on %d windows of every stem, as built and %.0f dB"
                 " quieter, each written as a 32 kHz WAV file:" % ("this" if same else "ANOTHER",
                                                                   args.program_sample, QUIETER_DB), ""]
        for mode, (agree, truth, cases) in counts.items():
            text.append("- %s: the same stem as this script for %d of %d, the right stem for %d." % (
                mode, agree, cases, truth))
    text += [
        "",
        "Stem confusion as built (rows: truth):",
        "",
        table(STEMS, STEMS, res["_stem_counts"], "stem"),
        "",
        "The largest groups of wrong stems as built (the folder is the source file's last two):",
        "",
        error_sources(rows, preds),
        "",
        "Stem confusion, every window %.0f dB quieter:" % QUIETER_DB,
        "",
        table(STEMS, STEMS, quiet["_stem_counts"], "stem"),
        "",
        "Label accuracy (labels without held-out windows are left out):",
        "",
        "\n".join(label_lines),
        "",
        "Label confusion as built (rows: truth):",
        "",
        table(LABELS, LABELS, res["_label_counts"], "label"),
        "",
        "Stem accuracy by kind of window (plain: as cut or filled end to end; handles: one event or"
        " take with pauses around it, filled; strung: events or takes in a row with pauses; bed: with"
        " another source under it; degraded: through a codec, rate change, EQ, compression, reverb"
        " or band limit):",
        "",
        "\n".join(kind_lines),
        "",
        "By held-out package:",
        "",
        "\n".join(pk_lines),
        "",
        "Labels that no source provides: %s." % (", ".join(missing) if missing else "none"),
    ]
    text = "\n".join(text)
    print(text)

    def public(r):
        return {k: v for k, v in r.items() if not k.startswith("_")}

    results = dict(public(res), quieter_12db=public(quiet), ms_per_window_one_core=median_ms, model_bytes=size)
    if base:
        results["baseline"] = public(base)
        results["baseline_quieter_12db"] = public(base_quiet)
    if args.results != "-":
        with open(args.results, "w") as f:
            json.dump(results, f, indent=2)
            f.write("\n")
    if not args.no_card and os.path.exists(args.card):
        with open(args.card) as f:
            card = f.read()
        start, end = "<!-- RESULTS -->", "<!-- /RESULTS -->"
        if start in card and end in card:
            card = card[:card.index(start) + len(start)] + "\n" + text + "\n" + card[card.index(end):]
            with open(args.card, "w") as f:
                f.write(card)


if __name__ == "__main__":
    main()
