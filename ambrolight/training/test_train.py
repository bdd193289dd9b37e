#!/usr/bin/python3
"""The training's changes of pitch and speed."""
import os
import sys
import unittest

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from train import warp  # noqa: E402


def tone(band, first, last, frames=501):
    """A log-mel window of one band sounding from frame first to frame last, the rest far under it."""
    x = torch.full((1, 64, frames), -6.0)
    x[0, band, first:last] = 0.0
    return x


class Warp(unittest.TestCase):
    def test_windows_left_out_come_back_unchanged(self):
        x = torch.randn(3, 64, 501).half()
        y = warp(x, torch.tensor([False, True, False]))
        self.assertTrue(torch.equal(y[0], x[0].float()))
        self.assertTrue(torch.equal(y[2], x[2].float()))
        self.assertFalse(torch.equal(y[1], x[1].float()))

    def test_a_tone_moves_at_most_the_given_bands_and_its_length_at_most_the_given_rate(self):
        for seed in range(20):
            torch.manual_seed(seed)
            y = warp(tone(30, 100, 200), torch.tensor([True]), bins=2.0, rate=1.2)[0]
            loudest = y.max(dim=1).values.argmax().item()
            self.assertLessEqual(abs(loudest - 30), 2, seed)
            sounding = (y.max(dim=0).values > -3.0).sum().item()
            self.assertGreaterEqual(sounding, 100 / 1.2 - 2, seed)
            self.assertLessEqual(sounding, 100 * 1.2 + 2, seed)

    def test_bands_at_the_edges_repeat_rather_than_wrap(self):
        torch.manual_seed(0)
        x = tone(63, 0, 501)
        y = warp(x, torch.tensor([True]), bins=2.0, rate=1.0)[0]
        # Whichever way it moved, nothing of the top band appears at the bottom.
        self.assertTrue(torch.all(y[:50] < -5.0))


if __name__ == "__main__":
    unittest.main()
