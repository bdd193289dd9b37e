#!/usr/bin/python3
"""Evaluates the shipped TorchScript model on the held-out windows.

Every window goes through the exported file exactly as AmbroLight feeds it (raw
32 kHz samples in, 19 logits out), and is decided the way AmbroLight decides a
one-window clip: silent when the silence probability is at least 0.6 and the
largest, otherwise the stem with the largest summed probability (a window whose
dialogue classes reach 0.8 is dialogue) and the best label within that stem.

Writes the results into the model card between its RESULTS markers and prints them.

Usage: evaluate.py [--data DIR] [--model-dir DIR] [--card FILE]
"""
import argparse
import collections
import csv
import json
import os
import statistics
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from model import LABELS, STEMS, STEM_OF, WINDOW  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", default=os.environ.get("AMBRO_DATA", "/var/tmp/ambrolight-data"))
    ap.add_argument("--model-dir", default=os.path.join(HERE, "..", "model"))
    ap.add_argument("--card", default=os.path.join(HERE, "..", "MODEL_CARD.md"))
    ap.add_argument("--threads", type=int, default=min(4, os.cpu_count()))
    ap.add_argument("--results", default=os.path.join(HERE, "results.json"),
                    help="where the figures go as JSON ('-': nowhere)")
    ap.add_argument("--no-card", action="store_true", help="print only (to measure another model)")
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
    stem_counts, label_counts = collections.Counter(), collections.Counter()
    per_package = collections.defaultdict(lambda: [0, 0])
    per_kind = collections.defaultdict(lambda: [0, 0, 0])  # windows, stem correct, heard as dialogue
    with torch.inference_mode():
        for r in rows:
            x = torch.from_numpy(np.asarray(waves[int(r["id"])], dtype=np.float32)).view(1, WINDOW)
            stem, label = decide(model(x)[0])
            stem_counts[(r["stem"], stem)] += 1
            label_counts[(r["label"], label)] += 1
            per_package[(r["package"], r["stem"])][0] += 1
            per_package[(r["package"], r["stem"])][1] += int(stem == r["stem"])
            k = per_kind[(r["stem"], window_kind(r["origin"]))]
            k[0] += 1
            k[1] += int(stem == r["stem"])
            k[2] += int(stem == "dialogue")

    n = len(rows)
    stem_ok = sum(stem_counts[(s, s)] for s in STEMS)
    label_ok = sum(label_counts[(lab, lab)] for lab in LABELS)
    balanced = statistics.mean(stem_counts[(s, s)] / max(1, sum(stem_counts[(s, c)] for c in STEMS))
                               for s in STEMS if any(stem_counts[(s, c)] for c in STEMS))
    size = os.path.getsize(os.path.join(args.model_dir, "model.pt"))
    train_n = sum(1 for r in all_rows if r["split"] == "train")
    train_pk = sorted({r["package"] for r in all_rows if r["split"] == "train"})
    held_pk = sorted({r["package"] for r in rows})
    missing = [lab for lab in LABELS if not any(r["label"] == lab for r in all_rows)]

    effects_n = sum(stem_counts[("effects", c)] for c in STEMS)
    fx_as_dialogue = stem_counts[("effects", "dialogue")] / max(1, effects_n)
    per_stem = {s: stem_counts[(s, s)] / max(1, sum(stem_counts[(s, c)] for c in STEMS)) for s in STEMS}
    kind_lines = ["| stem | window | windows | stem correct | heard as dialogue |", "|---|---|---|---|---|"]
    for (st, kind), (cnt, ok, dia) in sorted(per_kind.items()):
        kind_lines.append("| %s | %s | %d | %.1f%% | %.1f%% |" % (st, kind, cnt, 100.0 * ok / cnt, 100.0 * dia / cnt))
    pk_lines = ["| package | stem | windows | stem correct |", "|---|---|---|---|"]
    for (pk, st), (cnt, ok) in sorted(per_package.items()):
        pk_lines.append("| %s | %s | %d | %.1f%% |" % (pk, st, cnt, 100.0 * ok / cnt))

    text = "\n".join([
        "Held-out windows: %d, from the packages %s (never seen in training)." % (n, ", ".join(held_pk)),
        "Training windows: %d, from %s." % (train_n, ", ".join(train_pk)),
        "",
        "- Stem accuracy: **%.1f%%** (%d of %d); mean of the per-stem accuracies: %.1f%%." % (
            100.0 * stem_ok / n, stem_ok, n, 100.0 * balanced),
        "- Per stem: " + ", ".join("%s %.1f%%" % (s, 100.0 * per_stem[s]) for s in STEMS) + ".",
        "- Effects heard as dialogue: %.1f%% of the effects windows (%d of %d)." % (
            100.0 * fx_as_dialogue, stem_counts[("effects", "dialogue")], effects_n),
        "- Label accuracy: %.1f%% (%d of %d)." % (100.0 * label_ok / n, label_ok, n),
        "- One 10-second window on one core: %.1f ms median (%.1f ms best), a real-time factor of %.4f;"
        " model file %.0f KB." % (median_ms, best_ms, median_ms / 10000.0, size / 1024),
        "",
        "Stem confusion (rows: truth):",
        "",
        table(STEMS, STEMS, stem_counts, "stem"),
        "",
        "Label confusion (rows: truth; labels without held-out windows are left out):",
        "",
        table(LABELS, LABELS, label_counts, "label"),
        "",
        "Stem accuracy by kind of window (plain: as cut or filled end to end; handles: one event or"
        " take with pauses around it, filled; strung: events or takes in a row with pauses; bed: with"
        " another source under it; degraded: through a codec, rate change, EQ, compression, reverb"
        " or band limit):",
        "",
        "\n".join(kind_lines),
        "",
        "Stem accuracy by held-out package:",
        "",
        "\n".join(pk_lines),
        "",
        "Labels that no source provides: %s." % (", ".join(missing) if missing else "none"),
    ])
    print(text)
    results = {"stem_accuracy": stem_ok / n, "label_accuracy": label_ok / n, "windows": n,
               "per_stem": per_stem, "effects_as_dialogue": fx_as_dialogue,
               "ms_per_window_one_core": median_ms, "model_bytes": size}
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
