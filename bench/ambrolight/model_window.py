#!/usr/bin/python3
"""Times the shipped clip classification model on one 10-second window, on one core.

Loads ambrolight/model/model.pt as AmbroLight does (TorchScript, processor only),
checks that it answers 19 finite scores for a window, and prints the median time
per window with the real-time factor beside it.

Usage: bench/ambrolight/model_window.py [model folder]   (needs python3-torch)
"""
import os
import statistics
import sys
import time

import torch

WINDOW = 320000
SECONDS = 10.0

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "ambrolight", "model")
torch.set_num_threads(1)
model = torch.jit.load(os.path.join(folder, "model.pt"), map_location="cpu").eval()

# A tone over pink-ish noise: signal throughout, as a window that reaches the model.
t = torch.arange(WINDOW) / 32000.0
x = (0.1 * torch.sin(2 * torch.pi * 440 * t) + 0.02 * torch.randn(WINDOW).cumsum(0) / 300).view(1, WINDOW)
with torch.inference_mode():
    out = model(x)
    if tuple(out.shape) != (1, 19) or not torch.isfinite(out).all():
        sys.exit("model answered %s, not 19 finite scores" % (tuple(out.shape),))
    for _ in range(5):
        model(x)
    times = []
    for _ in range(50):
        start = time.perf_counter()
        model(x)
        times.append(time.perf_counter() - start)
ms = 1000 * statistics.median(times)
print("one 10-second window on one core: %.2f ms median (%.2f ms best), real-time factor %.5f"
      % (ms, 1000 * min(times), ms / 1000 / SECONDS))
