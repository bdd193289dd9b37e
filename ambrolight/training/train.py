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

# On a machine shared with other work, threads that spin while they wait for each other cost
# more than they gain; waiting threads sleep instead.
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")

import torch  # noqa: E402
import torch.nn.functional as F
from torch import nn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from model import (LABELS, STEMS, STEM_OF, WINDOW, Classifier, MelPower,  # noqa: E402
                   WaveformModel, log_compress)

SEED = 20261216
CHANNELS = "24,48,64,128,160"
SILENCE = LABELS.index("silence")
SILENCE_STEM = STEMS.index("silence")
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


def features(data, rows, threads, cache):
    """log_mel of the rows, kept in the cache file (if named) for the next run on the same rows
    (or on some of them, after a relabelling left windows out)."""
    ids = [int(r["id"]) for r in rows]
    if cache and os.path.exists(cache):
        kept = torch.load(cache)
        if kept["ids"] == ids:
            return kept["mel"]
        at = {i: k for k, i in enumerate(kept["ids"])}
        if all(i in at for i in ids):
            return kept["mel"][[at[i] for i in ids]]
    mel = log_mel(data, rows, threads)
    if cache:
        torch.save({"ids": ids, "mel": mel}, cache + ".tmp")
        os.replace(cache + ".tmp", cache)
    return mel


def warm_start(net, path):
    """Starts from an exported model. Freezing folded its batch norms into the convolutions, so
    each convolution takes the folded weight and its batch norm becomes the folded bias (zero
    mean, unit variance, unit scale); the batch norms stay frozen while training goes on."""
    graph = torch.jit.load(path).graph
    convs = [n for n in graph.nodes() if n.kind() == "aten::conv2d"]
    linear = [n for n in graph.nodes() if n.kind() == "aten::linear"]
    conv_mods = [m for m in net.features if isinstance(m, nn.Conv2d)]
    norms = [m for m in net.features if isinstance(m, nn.BatchNorm2d)]
    if len(convs) != len(conv_mods) or len(linear) != 1:
        sys.exit("%s is not a network of this shape" % path)

    def const(node, k):
        return node.inputsAt(k).node().t("value")

    with torch.no_grad():
        for node, conv, norm in zip(convs, conv_mods, norms):
            conv.weight.copy_(const(node, 1))
            norm.weight.fill_(1.0)
            norm.bias.copy_(const(node, 2))
            norm.running_mean.zero_()
            norm.running_var.fill_(1.0 - norm.eps)
        net.head.weight.copy_(const(linear[0], 1))
        net.head.bias.copy_(const(linear[0], 2))


def stem_logits(label_logits):
    """Log of each stem's summed probability mass, up to a shared constant."""
    cols = [torch.logsumexp(label_logits[:, STEM_INDEX == s], dim=1) for s in range(len(STEMS))]
    return torch.stack(cols, dim=1)


def pick(pool, b, frames):
    """Power of b random windows of a pool, cut to the given number of frames."""
    p = pool[torch.randint(len(pool), (b,))]
    t0 = int(torch.randint(p.shape[2] - frames + 1, (1,)))
    return torch.pow(10.0, p[:, :, t0:t0 + frames].float())


def bed_power(pool, b, power):
    """Random windows of a pool, scaled to the mean power of the batch's windows."""
    bed = pick(pool, b, power.shape[2])
    return bed / bed.mean(dim=(1, 2), keepdim=True).clamp_min(1e-12) * power.mean(dim=(1, 2), keepdim=True)


def warp(mel_log, use, bins=2.0, rate=1.2):
    """Pitch and speed of the chosen windows (use): every band moved by up to the given number
    of mel bands (edge bands repeated) and time read up to the given rate faster or slower
    (the window wraps round, as the time roll does), each by linear interpolation."""
    b, nf, nt = mel_log.shape
    shift = torch.where(use, (torch.rand(b) * 2 - 1) * bins, torch.zeros(()))
    speed = torch.where(use, torch.exp((torch.rand(b) * 2 - 1) * math.log(rate)), torch.ones(()))

    def read(x, dim, lo, hi, w):
        """x at the fractional positions between lo and hi (weight w of hi) along dim."""
        shape = [b, 1, 1]
        shape[dim] = x.shape[dim]
        return torch.gather(x, dim, lo.view(shape).expand_as(x)) * (1 - w.view(shape)) \
            + torch.gather(x, dim, hi.view(shape).expand_as(x)) * w.view(shape)

    f = (torch.arange(nf).float().view(1, -1) - shift.view(-1, 1)).clamp(0, nf - 1)
    f0 = f.floor().long()
    x = read(mel_log.float(), 1, f0, (f0 + 1).clamp(max=nf - 1), f - f0)
    t = (torch.arange(nt).float().view(1, -1) * speed.view(-1, 1)) % nt
    t0 = t.floor().long()
    return read(x, 2, t0, (t0 + 1) % nt, t - t0)


def augment(mel_log, labels, peak, pools, eq_db=0.0, mix=None, warp_share=0.0):
    """Gain, pauses, floors and beds in the power domain, time roll and masks; returns features.

    pools: log-mel windows of room tone ("floor"), ambiences ("amb"), music ("music") and
    effects ("sfx") from the training split; eq_db: the largest tilt and bump of colour;
    mix: (partner index, share of the partner) of each window, see mix_partners; warp_share:
    the share of windows of every stem but silence played at another pitch and speed.
    """
    b = mel_log.shape[0]
    if warp_share > 0:
        mel_log = warp(mel_log, (torch.rand(b) < warp_share) & (labels != SILENCE))
    power = torch.pow(10.0, mel_log.float())
    silent = labels == SILENCE
    stem = STEM_INDEX[labels]
    # Level: content from peaks at -40 dBFS (typing, distant steps, a faint beep) to near full
    # scale; silence, a room tone, stays within a few dB of the level it was built at.
    gain_db = torch.where(silent, torch.rand(b) * 6 - 3,
                          torch.rand(b) * 39 - 40 - 20 * torch.log10(peak))
    power = power * torch.pow(10.0, gain_db / 10).view(b, 1, 1)
    frames = power.shape[2]
    # Colour: a gentle tilt and one broad bump or dip over the bands, as another microphone,
    # room or mastering chain would give the same source, so that a package's own colour
    # does not tell its stem.
    if eq_db > 0:
        use = (torch.rand(b) < 0.5) & ~silent
        bands = torch.linspace(-1.0, 1.0, power.shape[1]).view(1, -1)
        tilt = (torch.rand(b, 1) * 2 - 1) * eq_db * bands
        centre = torch.rand(b, 1) * 2 - 1
        bump = (torch.rand(b, 1) * 2 - 1) * eq_db * torch.exp(-((bands - centre) / 0.3) ** 2)
        colour = torch.where(use.view(b, 1), tilt + bump, torch.zeros(()))
        power = power * torch.pow(10.0, colour / 10).view(b, -1, 1)
    # Pauses cut into any stem (events with gaps, music that stops, speech that halts), so
    # that gaps alone never tell dialogue from the rest.
    use = (torch.rand(b) < 0.3) & ~silent
    idx = torch.arange(frames).view(1, -1)
    gaps = torch.zeros(b, frames, dtype=torch.bool)
    for _ in range(4):
        t0 = torch.randint(0, frames, (b, 1))
        tw = torch.randint(5, 75, (b, 1))
        gaps |= (idx >= t0) & (idx < t0 + tw) & (torch.rand(b, 1) < 0.7)
    gaps &= use.view(b, 1)
    power = torch.where(gaps.view(b, 1, frames), power * 1e-6, power)
    if mix is not None:
        # Two windows of the batch blended at the same loudness; the loss weighs both labels
        # by their shares.
        partner, share = mix
        other = power[partner] / power[partner].mean(dim=(1, 2), keepdim=True).clamp_min(1e-12) \
            * power.mean(dim=(1, 2), keepdim=True)
        power = power * (1 - share).view(b, 1, 1) + other * share.view(b, 1, 1)
    # A faint floor under content, 25 to 45 dB under it, so that quiet content keeps it under.
    use = (torch.rand(b) < 0.4) & ~silent
    level = torch.pow(10.0, -(torch.rand(b) * 20 + 25) / 10).view(b, 1, 1)
    power = power + torch.where(use.view(b, 1, 1), bed_power(pools["floor"], b, power) * level, torch.zeros(()))
    # Beds under the foreground: music, effects and ambiences under dialogue, ambiences
    # under effects, ambiences under music; the label stays the foreground's.
    dialogue, music, effects = stem == 0, stem == 1, stem == 2
    for pool, who, p, lo, hi in (("music", dialogue, 0.25, 8, 24), ("amb", dialogue, 0.2, 10, 26),
                                 ("sfx", dialogue, 0.1, 10, 22), ("amb", effects, 0.25, 6, 22),
                                 ("amb", music, 0.1, 10, 24)):
        use = (torch.rand(b) < p) & who
        rel = torch.pow(10.0, -(torch.rand(b) * (hi - lo) + lo) / 10).view(b, 1, 1)
        power = power + torch.where(use.view(b, 1, 1), bed_power(pools[pool], b, power) * rel, torch.zeros(()))
    feats = log_compress(power)
    # Time roll and masks.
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


def mix_partners(packages, stems, prob):
    """For a share prob of a batch's windows of content, a partner of another package (and
    another stem where the batch has one) to blend in, and the partner's share (up to 0.5);
    the rest blend with themselves at share 0. Mixing across packages teaches sounds rather
    than a package's recording chain."""
    b = len(packages)
    partner = torch.arange(b)
    share = torch.zeros(b)
    order = torch.randperm(b).tolist()
    for i in range(b):
        if stems[i] == SILENCE_STEM or random.random() >= prob:
            continue
        others = [j for j in order if packages[j] != packages[i] and stems[j] != SILENCE_STEM]
        apart = [j for j in others if stems[j] != stems[i]]
        if others:
            partner[i] = (apart or others)[0]
            share[i] = random.uniform(0.0, 0.5)
    return partner, share


class WeightAverage:
    """A running mean of the network's weights and buffers over the last part of training,
    which lands in a flatter place than any single step and so generalises better."""

    def __init__(self, net):
        self.avg = {k: v.detach().clone().float() for k, v in net.state_dict().items()}
        self.n = 1

    def add(self, net):
        self.n += 1
        for k, v in net.state_dict().items():
            if v.dtype.is_floating_point:
                self.avg[k] += (v.detach().float() - self.avg[k]) / self.n

    def load_into(self, net):
        state = net.state_dict()
        net.load_state_dict({k: self.avg[k].to(state[k].dtype) for k in state})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", default=os.environ.get("AMBRO_DATA", "/var/tmp/ambrolight-data"))
    ap.add_argument("--minutes", type=float, default=40.0, help="training time budget")
    ap.add_argument("--threads", type=int, default=min(3, os.cpu_count()))
    ap.add_argument("--channels", default=CHANNELS, help="channels of the five conv stages")
    ap.add_argument("--batch", type=int, default=48)
    ap.add_argument("--model-dir", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
    ap.add_argument("--added-data", help="builds of the added packages (build_data.py --added), comma-separated: "
                                         "more training windows")
    ap.add_argument("--cache", help="file that keeps the training windows' features between runs")
    ap.add_argument("--init", help="an exported model.pt of this network to go on training from")
    ap.add_argument("--lr", type=float, default=3e-3, help="peak learning rate")
    ap.add_argument("--eq-db", type=float, default=6.0, help="largest colour change of a window (0: none)")
    ap.add_argument("--mixup", type=float, default=0.0,
                    help="share of the windows blended with a window of another package (0: none)")
    ap.add_argument("--warp", type=float, default=0.0,
                    help="share of the windows played up to 2 mel bands higher or lower and up to 1.2 "
                         "times faster or slower (0: none)")
    ap.add_argument("--leave-out", default="",
                    help="comma-separated added packages whose windows are not used (a window that names "
                         "one, as foreground or bed, is left out)")
    ap.add_argument("--average-from", type=float, default=1.0,
                    help="share of the time budget after which the exported weights are the mean of those "
                         "every fifth step takes (1: the last step's alone)")
    args = ap.parse_args()

    torch.manual_seed(SEED)
    random.seed(SEED)
    rows = [r for r in load_index(args.data) if r["split"] == "train"]
    print("train windows: %d" % len(rows), flush=True)
    t0 = time.time()
    mel = features(args.data, rows, args.threads, args.cache)
    left_out = {p for p in args.leave_out.split(",") if p}
    for folder in [f for f in (args.added_data or "").split(",") if f]:
        added = [r for r in load_index(folder) if r["split"] == "train"
                 and not left_out & set(r["package"].split(" + "))]
        print("added windows: %d from %s" % (len(added), folder), flush=True)
        mel = torch.cat([mel, log_mel(folder, added, args.threads)])
        rows += added
    print("features in %.0f s" % (time.time() - t0), flush=True)
    labels = torch.tensor([LABELS.index(r["label"]) for r in rows])
    peak = torch.tensor([float(r["peak"]) for r in rows]).clamp_min(1e-5)
    def pool(pred):
        ids = [i for i, r in enumerate(rows) if pred(r) and "bed:" not in r["origin"]]
        return mel[ids] + 0.0
    pools = {
        "floor": pool(lambda r: r["label"] == "silence"),
        "amb": pool(lambda r: r["label"] in ("ambience", "drones_textures", "silence")),
        "music": pool(lambda r: r["stem"] == "music"),
        "sfx": pool(lambda r: r["stem"] == "effects" and r["label"] not in ("ambience", "drones_textures")),
    }
    print("pools: " + ", ".join("%s %d" % (k, len(v)) for k, v in pools.items()), flush=True)

    # Balance: the four stems weigh alike (silence less), labels inside a stem by the square
    # root of their rarity, and packages inside a label likewise, so that neither a common
    # label nor one large package sets what the network learns.
    stem_of_row = STEM_INDEX[labels]
    stem_share = torch.tensor([0.3, 0.28, 0.32, 0.1])
    label_counts = torch.bincount(labels, minlength=len(LABELS)).float().clamp_min(1)
    pkg_key = ["%s/%s" % (r["package"], r["label"]) for r in rows]
    pkg_counts = {}
    for k in pkg_key:
        pkg_counts[k] = pkg_counts.get(k, 0) + 1
    pkg_w = torch.tensor([1.0 / math.sqrt(pkg_counts[k]) for k in pkg_key])
    # Within a label, package weight sums to the label's sqrt-rarity weight.
    label_pkg_sum = torch.zeros(len(LABELS)).index_add_(0, labels, pkg_w)
    weights = pkg_w / label_pkg_sum[labels] * label_counts[labels].sqrt()
    stem_sum = torch.zeros(len(STEMS)).index_add_(0, stem_of_row, weights)
    weights = weights / stem_sum[stem_of_row] * stem_share[stem_of_row]

    torch.set_num_threads(args.threads)
    net = Classifier(tuple(int(c) for c in args.channels.split(",")))
    if args.init:
        warm_start(net, args.init)
    opt = torch.optim.AdamW(net.parameters(), lr=args.lr, weight_decay=1e-3)
    steps_per_epoch = max(1, len(rows) // args.batch)
    package_of_row = [r["package"].split(" + ")[0] for r in rows]

    def step(lr, crop):
        """One batch; crop: frames of a random excerpt to train on, or 0 for whole windows."""
        for g in opt.param_groups:
            g["lr"] = lr
        idx = torch.multinomial(weights, args.batch, replacement=True)
        m = mel[idx]
        if crop:
            # The network pools over time, so it takes excerpts as well as whole windows:
            # excerpts cost less and give more steps; the last part of training sees whole
            # windows, as AmbroLight feeds them.
            t0 = int(torch.randint(m.shape[2] - crop + 1, (1,)))
            m = m[:, :, t0:t0 + crop]
        y = labels[idx]
        mix = None
        if args.mixup > 0:
            mix = mix_partners([package_of_row[i] for i in idx.tolist()], STEM_INDEX[y].tolist(), args.mixup)
        x = augment(m, y, peak[idx], pools, args.eq_db, mix, args.warp)
        out = net(x)

        def loss_for(t):
            return (F.cross_entropy(out, t, label_smoothing=0.05, reduction="none")
                    + F.cross_entropy(stem_logits(out), STEM_INDEX[t], reduction="none"))

        if mix is None:
            loss = loss_for(y).mean()
        else:
            partner, share = mix
            loss = ((1 - share) * loss_for(y) + share * loss_for(y[partner])).mean()
        opt.zero_grad()
        loss.backward()
        opt.step()
        return float(loss), float((stem_logits(out).argmax(1) == STEM_INDEX[y]).float().mean())

    # The schedule follows elapsed time, so a busy machine shortens training instead of
    # overrunning the budget.
    net.train()
    if args.init:
        for m in net.features:
            if isinstance(m, nn.BatchNorm2d):
                m.eval()
    budget = args.minutes * 60
    warm = 0.05
    run_loss, run_acc = 0.0, 0.0
    t1 = time.time()
    s = 0
    average = None
    while True:
        progress = (time.time() - t1) / budget
        if progress >= 1.0:
            break
        if progress >= args.average_from:
            if average is None:
                average = WeightAverage(net)
            elif s % 5 == 0:
                average.add(net)
        lr = args.lr * min(1.0, (progress + 1e-3) / warm) * 0.5 * (1 + math.cos(math.pi * progress))
        loss, acc = step(lr, 250 if progress < 0.7 else 0)
        run_loss = loss if s == 0 else 0.98 * run_loss + 0.02 * loss
        run_acc = acc if s == 0 else 0.98 * run_acc + 0.02 * acc
        if s % 50 == 0:
            print("step %5d (%.1f epochs)  loss %.3f  stem acc %.3f  lr %.5f  %.0f s" % (
                s, s / steps_per_epoch, run_loss, run_acc, lr, time.time() - t1), flush=True)
        s += 1
    print("trained %d steps (%.1f epochs) in %.0f s" % (s, s / steps_per_epoch, time.time() - t1), flush=True)
    if average is not None:
        average.load_into(net)
        print("exporting the mean of %d weights from %.0f%% of training on" % (average.n, 100 * args.average_from),
              flush=True)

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
