#!/usr/bin/python3
"""Writes the mean of the weights of several exported models of this network, as one model of
the same network and cost. Runs that went on from one model lie in one basin, so their mean
is a model too; runs from different starting points do not average.

Usage: average.py --model-dir DIR MODEL.pt MODEL.pt [...]
"""
import argparse
import os
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from model import Classifier  # noqa: E402
from train import CHANNELS, export, warm_start  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--model-dir", required=True, help="where model.pt and manifest.json go")
    ap.add_argument("--channels", default=CHANNELS, help="as train.py was given")
    ap.add_argument("models", nargs="+", help="exported model.pt files of this network")
    args = ap.parse_args()
    if len(args.models) < 2:
        ap.error("name two models or more")
    channels = tuple(int(c) for c in args.channels.split(","))
    states = []
    for path in args.models:
        net = Classifier(channels)
        warm_start(net, path)
        states.append(net.state_dict())
    net = Classifier(channels)
    net.load_state_dict({k: (sum(s[k].double() for s in states) / len(states)).to(v.dtype)
                         for k, v in net.state_dict().items()})
    net.eval()
    export(net, args.model_dir)


if __name__ == "__main__":
    main()
