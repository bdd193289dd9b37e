#!/usr/bin/python3
"""Trains the clip classifier on the windows of build_data.py and exports it.

The front end is fixed, so its log-mel output is computed once per window and
the network trains on those; the exported TorchScript module holds both parts
and takes the raw window.

Usage: train.py [--data DIR] [--minutes M] [--model-dir DIR]
"""
import argparse
import csv
import json
import math
import os
import random
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from model import (LABELS, STEMS, STEM_OF, WINDOW, Classifier, MelPower,  # noqa: E402
                   WaveformModel, log_compress)

SEED = 20261216
SILENCE = LABELS.index("silence")
STEM_INDEX = torch.tensor([STEMS.index(STEM_OF[lab]) for lab in LABELS])


def load_index(data):
    with open(os.path.join(data, "index.csv")) as f:
        return list(csv.DictReader(f))


def log_mel(data, rows, threads):
    """log10 mel power of every listed window, float16 [N, 64, frames]."""
    torch.set_num_threads(threads)
    waves = np.load(os.path.join(data, "windows.npy"), mmap_mode="r")
    front = MelPower().eval()
    out = None
    with torch.inference_mode():
        for i in range(0, len(rows), 64):
            ids = [int(r["id"]) for r in rows[i:i + 64]]
            x = torch.from_numpy(np.asarray(waves[ids], dtype=np.float32))
            m = torch.log10(front(x) + 1e-12).half()
            if out is None:
                out = torch.empty((len(rows),) + tuple(m.shape[1:]), dtype=torch.float16)
            out[i:i + len(ids)] = m
    return out


def stem_logits(label_logits):
    """Log of each stem's summed probability mass, up to a shared constant."""
    cols = [torch.logsumexp(label_logits[:, STEM_INDEX == s], dim=1) for s in range(len(STEMS))]
    return torch.stack(cols, dim=1)


def augment(mel_log, labels, rms, pool_floor, pool_amb):
    """Gain, floors and backgrounds in the power domain, time roll and masks; returns features."""
    b = mel_log.shape[0]
    power = torch.pow(10.0, mel_log.float())
    silent = labels == SILENCE
    # Level: content anywhere from quiet to hot; near-silence stays near-silent.
    target_db = torch.where(silent, 20 * torch.log10(rms) + (torch.rand(b) * 6 - 3),
                            torch.rand(b) * 32 - 44)
    target_db = torch.where(silent, target_db.clamp(-59.5, -47.0), target_db)
    gain_db = target_db - 20 * torch.log10(rms)
    power = power * torch.pow(10.0, gain_db / 10).view(b, 1, 1)
    # A faint floor under content, and backgrounds under dialogue.
    floor = pool_floor[torch.randint(len(pool_floor), (b,))]
    use = (torch.rand(b) < 0.35) & ~silent
    level = torch.pow(10.0, (torch.rand(b) * 12 - 6) / 10).view(b, 1, 1)
    power = power + torch.where(use.view(b, 1, 1), torch.pow(10.0, floor.float()) * level, torch.zeros(()))
    is_dialogue = torch.tensor([STEM_OF[LABELS[int(k)]] == "dialogue" for k in labels])
    amb = pool_amb[torch.randint(len(pool_amb), (b,))]
    use = (torch.rand(b) < 0.25) & is_dialogue
    rel = torch.pow(10.0, (torch.rand(b) * -14 - 12) / 10).view(b, 1, 1)
    amb_p = torch.pow(10.0, amb.float())
    amb_p = amb_p / amb_p.mean(dim=(1, 2), keepdim=True).clamp_min(1e-12) * power.mean(dim=(1, 2), keepdim=True)
    power = power + torch.where(use.view(b, 1, 1), amb_p * rel, torch.zeros(()))
    feats = log_compress(power)
    # Time roll and masks.
    frames = feats.shape[2]
    shift = int(torch.randint(frames, (1,)))
    feats = torch.roll(feats, shifts=shift, dims=2)
    for _ in range(2):
        f0 = torch.randint(0, 64 - 8, (b,))
        fw = torch.randint(0, 8, (b,))
        idx = torch.arange(64).view(1, -1, 1)
        m = (idx >= f0.view(-1, 1, 1)) & (idx < (f0 + fw).view(-1, 1, 1))
        feats = torch.where(m, feats.mean(), feats)
        t0 = torch.randint(0, frames - 40, (b,))
        tw = torch.randint(0, 40, (b,))
        idx = torch.arange(frames).view(1, 1, -1)
        m = (idx >= t0.view(-1, 1, 1)) & (idx < (t0 + tw).view(-1, 1, 1))
        feats = torch.where(m, feats.mean(), feats)
    return feats.unsqueeze(1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", default=os.environ.get("AMBRO_DATA", "/var/tmp/ambrolight-data"))
    ap.add_argument("--minutes", type=float, default=35.0, help="training time budget")
    ap.add_argument("--threads", type=int, default=os.cpu_count())
    ap.add_argument("--channels", default="24,48,64,128,160", help="channels of the five conv stages")
    ap.add_argument("--batch", type=int, default=48)
    ap.add_argument("--model-dir", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
    args = ap.parse_args()

    torch.manual_seed(SEED)
    random.seed(SEED)
    rows = [r for r in load_index(args.data) if r["split"] == "train"]
    print("train windows: %d" % len(rows), flush=True)
    t0 = time.time()
    mel = log_mel(args.data, rows, args.threads)
    print("features in %.0f s" % (time.time() - t0), flush=True)
    labels = torch.tensor([LABELS.index(r["label"]) for r in rows])
    rms = torch.tensor([float(r["rms"]) for r in rows]).clamp_min(1e-4)
    floor_ids = [i for i, r in enumerate(rows) if r["label"] == "silence" and r["package"] == "sox"]
    amb_ids = [i for i, r in enumerate(rows) if r["label"] in ("ambience", "drones_textures", "silence")]
    pool_floor = mel[floor_ids] + 0.0
    # Floors were built at -58..-49 dB; lift them to sit 20-30 dB under typical content.
    pool_floor = (pool_floor.float() + 2.5).half()
    pool_amb = mel[amb_ids]

    # Balance: every label weighs about the same, by the square root of its rarity.
    counts = torch.bincount(labels, minlength=len(LABELS)).float()
    weights = (1.0 / counts.clamp_min(1).sqrt())[labels]
    stem_counts = torch.bincount(STEM_INDEX[labels], minlength=len(STEMS)).float()
    weights = weights / (stem_counts[STEM_INDEX[labels]] / stem_counts.sum()).sqrt()

    torch.set_num_threads(args.threads)
    net = Classifier(tuple(int(c) for c in args.channels.split(",")))
    opt = torch.optim.AdamW(net.parameters(), lr=3e-3, weight_decay=1e-3)
    steps_per_epoch = max(1, len(rows) // args.batch)

    def step(lr):
        for g in opt.param_groups:
            g["lr"] = lr
        idx = torch.multinomial(weights, args.batch, replacement=True)
        x = augment(mel[idx], labels[idx], rms[idx], pool_floor, pool_amb)
        y = labels[idx]
        out = net(x)
        loss = F.cross_entropy(out, y, label_smoothing=0.05) + F.cross_entropy(stem_logits(out), STEM_INDEX[y])
        opt.zero_grad()
        loss.backward()
        opt.step()
        return float(loss), float((stem_logits(out).argmax(1) == STEM_INDEX[y]).float().mean())

    # The schedule follows elapsed time, so a busy machine shortens training instead of
    # overrunning the budget.
    net.train()
    budget = args.minutes * 60
    warm = 0.05
    run_loss, run_acc = 0.0, 0.0
    t1 = time.time()
    s = 0
    while True:
        progress = (time.time() - t1) / budget
        if progress >= 1.0:
            break
        lr = 3e-3 * min(1.0, (progress + 1e-3) / warm) * 0.5 * (1 + math.cos(math.pi * progress))
        loss, acc = step(lr)
        run_loss = loss if s == 0 else 0.98 * run_loss + 0.02 * loss
        run_acc = acc if s == 0 else 0.98 * run_acc + 0.02 * acc
        if s % 50 == 0:
            print("step %5d (%.1f epochs)  loss %.3f  stem acc %.3f  lr %.5f  %.0f s" % (
                s, s / steps_per_epoch, run_loss, run_acc, lr, time.time() - t1), flush=True)
        s += 1
    print("trained %d steps (%.1f epochs) in %.0f s" % (s, s / steps_per_epoch, time.time() - t1), flush=True)

    net.eval()
    export(net, args.model_dir)


def export(net, model_dir):
    full = WaveformModel(net).eval()
    scripted = torch.jit.freeze(torch.jit.script(full))
    os.makedirs(model_dir, exist_ok=True)
    path = os.path.join(model_dir, "model.pt")
    scripted.save(path)
    # The loaded file must agree with the network it came from.
    check = torch.jit.load(path)
    x = torch.randn(1, WINDOW) * 0.05
    with torch.inference_mode():
        a, b = full(x), check(x)
    assert tuple(b.shape) == (1, len(LABELS)), b.shape
    assert torch.allclose(a, b, atol=1e-3), (a - b).abs().max()
    manifest = {
        "runtime": "torchscript",
        "inputs": [{"name": "waveform", "type": "float32", "shape": [1, WINDOW]}],
        "outputs": [{"name": "logits", "type": "float32", "shape": [1, len(LABELS)]}],
        "labels": LABELS,
    }
    with open(os.path.join(model_dir, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=2)
        f.write("\n")
    print("exported %s (%d bytes)" % (path, os.path.getsize(path)))


if __name__ == "__main__":
    main()
