"""The clip classifier network: a log-mel front end and a small CNN.

The front end lives inside the exported module, so AmbroLight hands it the raw
32 kHz window and reads 19 logits back.
"""
import math

import torch
from torch import nn

SAMPLE_RATE = 32000
WINDOW = 320000
N_FFT = 1024
HOP = 640  # 20 ms frames: 501 frames per window
N_MELS = 64
F_MIN = 40.0
F_MAX = 15000.0

LABELS = [
    "sync_dialogue", "studio_speech", "crowd_walla", "non_verbal_vocal", "singing",
    "instrumental_music", "music_with_vocals", "electronic_music", "music_stems",
    "ambience", "hard_effects", "foley", "designed_sfx", "whooshes", "impacts", "risers",
    "drones_textures", "ui_tones", "silence",
]
STEMS = ["dialogue", "music", "effects", "silence"]
STEM_OF = {
    "sync_dialogue": "dialogue", "studio_speech": "dialogue", "crowd_walla": "effects",
    "non_verbal_vocal": "dialogue", "singing": "music", "instrumental_music": "music",
    "music_with_vocals": "music", "electronic_music": "music", "music_stems": "music",
    "ambience": "effects", "hard_effects": "effects", "foley": "effects",
    "designed_sfx": "effects", "whooshes": "effects", "impacts": "effects",
    "risers": "effects", "drones_textures": "effects", "ui_tones": "effects",
    "silence": "silence",
}

# AmbroLight's level gate: a window is silence, never shown to the network, when no sample of it
# reaches -44 dBFS. Room tone at -60 dBFS RMS peaks under it; a short beep, or a keystroke
# peaking at -40 dBFS, rises above it.
SILENCE_FLOOR = 10.0 ** (-44.0 / 20.0)


def under_floor(x):
    """Whether nothing in a window (numpy array) rises to the silence floor."""
    return len(x) == 0 or float(abs(x).max()) < SILENCE_FLOOR


def _hz_to_mel(f):
    return 2595.0 * math.log10(1.0 + f / 700.0)


def _mel_to_hz(m):
    return 700.0 * (10.0 ** (m / 2595.0) - 1.0)


def mel_filterbank():
    """Triangular HTK-style mel filters, [n_freqs, N_MELS], area-normalised."""
    n_freqs = N_FFT // 2 + 1
    freqs = torch.linspace(0.0, SAMPLE_RATE / 2.0, n_freqs, dtype=torch.float64)
    lo, hi = _hz_to_mel(F_MIN), _hz_to_mel(F_MAX)
    points = torch.tensor([_mel_to_hz(lo + (hi - lo) * i / (N_MELS + 1)) for i in range(N_MELS + 2)],
                          dtype=torch.float64)
    fb = torch.zeros(n_freqs, N_MELS, dtype=torch.float64)
    for m in range(N_MELS):
        left, centre, right = points[m], points[m + 1], points[m + 2]
        up = (freqs - left) / (centre - left)
        down = (right - freqs) / (right - centre)
        fb[:, m] = torch.clamp(torch.minimum(up, down), min=0.0) * (2.0 / (right - left))
    return fb.float()


class MelPower(nn.Module):
    """[B, WINDOW] waveform -> [B, N_MELS, frames] mel power (linear, not yet logged).

    Each FFT bin feeds at most two neighbouring triangular filters, so the
    filterbank is applied as two weighted scatters instead of a dense matmul.
    """

    def __init__(self):
        super().__init__()
        assert (N_FFT, HOP) == (1024, 640), "keep forward() in step with N_FFT and HOP"
        fb = mel_filterbank()  # [bins, mels]
        lo_idx = torch.zeros(fb.shape[0], dtype=torch.long)
        hi_idx = torch.zeros(fb.shape[0], dtype=torch.long)
        lo_w = torch.zeros(fb.shape[0])
        hi_w = torch.zeros(fb.shape[0])
        for b in range(fb.shape[0]):
            nz = torch.nonzero(fb[b]).flatten().tolist()
            assert len(nz) <= 2
            if nz:
                lo_idx[b], lo_w[b] = nz[0], fb[b, nz[0]]
                hi_idx[b], hi_w[b] = nz[-1], (fb[b, nz[-1]] if len(nz) == 2 else 0.0)
        self.register_buffer("window", torch.hann_window(N_FFT))
        self.register_buffer("lo_idx", lo_idx)
        self.register_buffer("hi_idx", hi_idx)
        self.register_buffer("lo_w", lo_w.view(1, -1, 1))
        self.register_buffer("hi_w", hi_w.view(1, -1, 1))

    def forward(self, wave: torch.Tensor) -> torch.Tensor:
        padded = torch.nn.functional.pad(wave.unsqueeze(1), (512, 512), mode="reflect").squeeze(1)
        frames = padded.unfold(1, 1024, 640) * self.window  # [B, frames, 1024]
        spectrum = torch.fft.rfft(frames)
        power = (spectrum.real.pow(2) + spectrum.imag.pow(2)).transpose(1, 2)  # [B, bins, frames]
        out = torch.zeros(power.shape[0], 64, power.shape[2], dtype=power.dtype, device=power.device)
        out.index_add_(1, self.lo_idx, power * self.lo_w)
        out.index_add_(1, self.hi_idx, power * self.hi_w)
        return out


def log_compress(mel_power: torch.Tensor) -> torch.Tensor:
    # Fixed offset and scale put a -60 dBFS floor near -1 and loud content near +1.
    return (torch.log10(mel_power + 1e-7) + 3.0) / 3.0


def _conv(cin, cout, stride=1, groups=1):
    return [nn.Conv2d(cin, cout, 3, stride=stride, padding=1, groups=groups, bias=False),
            nn.BatchNorm2d(cout), nn.ReLU()]


class Classifier(nn.Module):
    """Log-mel features [B, 1, N_MELS, frames] -> 19 logits.

    Plain 3x3 convolutions: on this runtime they train and run far faster per
    operation than depthwise-separable ones. The last stage is grouped: for a
    single small input the runtime only takes its fast convolution path when
    the convolution is grouped, and the plain path there costs more than the
    rest of the network together.
    """

    def __init__(self, channels=(16, 32, 48, 64, 96), n_labels=len(LABELS)):
        super().__init__()
        c = list(channels)
        self.features = nn.Sequential(
            *_conv(1, c[0], 2), nn.MaxPool2d(2),
            *_conv(c[0], c[1]), *_conv(c[1], c[2]), nn.MaxPool2d(2),
            *_conv(c[2], c[3]), *_conv(c[3], c[3]), nn.MaxPool2d(2),
            *_conv(c[3], c[4], groups=2), *_conv(c[4], c[4], groups=2))
        self.drop = nn.Dropout(0.3)
        self.head = nn.Linear(2 * c[4], n_labels)

    def forward(self, feats: torch.Tensor) -> torch.Tensor:
        x = self.features(feats).mean(dim=2)  # over frequency: [B, C, T]
        pooled = torch.cat([x.mean(dim=2), x.amax(dim=2)], dim=1)
        return self.head(self.drop(pooled))


class WaveformModel(nn.Module):
    """What ships: raw window in, logits [1, 19] out."""

    def __init__(self, classifier: Classifier):
        super().__init__()
        self.front = MelPower()
        self.classifier = classifier

    def forward(self, waveform: torch.Tensor) -> torch.Tensor:
        feats = log_compress(self.front(waveform)).unsqueeze(1)
        return self.classifier(feats)
