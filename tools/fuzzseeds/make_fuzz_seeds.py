#!/usr/bin/env python3
"""Writes the generated fuzz seeds: jars for fuzz_zip, Ogg Vorbis prompts for
fuzz_oggvorbis.

Usage: make_fuzz_seeds.py <build folder> <seeds folder> [target ...]
The build folder is a normal (non-fuzz) build that has made the class jar
("stage/kojvm-rt.jar") and the ecj-built test classes
("tests/toolkit/jvm/programs"). The Ogg seeds are encoded with oggenc from
generated tones, each led by the control bytes of a sentence the target
plays it in.
"""
import io
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

build, seeds = sys.argv[1], sys.argv[2]


class Unseekable(io.RawIOBase):
    """A write-only stream: zipfile then writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def jar(members, compression, comment=b""):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression) as z:
        for name, data in members:
            z.writestr(name, data)
        z.comment = comment
    return out.getvalue()


def with_zip64_end(archive):
    """Puts a zip64 end record and its locator before the end record."""
    end = archive.rfind(b"PK\x05\x06")
    count, dsize, doff = struct.unpack("<HII", archive[end + 10:end + 20])
    rec = struct.pack("<IQHHIIQQQQ", 0x06064b50, 44, 45, 45, 0, 0, count, count, dsize, doff)
    loc = struct.pack("<IIQI", 0x07064b50, 0, end, 1)
    return archive[:end] + rec + loc + archive[end:]


def zip_seeds():
    folder = os.path.join(seeds, "fuzz_zip")
    shutil.copy(os.path.join(build, "stage", "kojvm-rt.jar"), os.path.join(folder, "kojvm-rt.jar"))
    programs = os.path.join(build, "tests", "toolkit", "jvm", "programs")
    classes = []
    for f in sorted(os.listdir(programs)):
        if f.endswith(".class") and "$" not in f:
            with open(os.path.join(programs, f), "rb") as c:
                classes.append((f, c.read()))
    small = sorted(classes, key=lambda c: len(c[1]))[:4]
    manifest = ("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\r\nMain-Class: Loaded\r\n\r\n")
    write(folder, "programs_deflated.jar", jar(small, zipfile.ZIP_DEFLATED))
    write(folder, "programs_stored.jar", jar(small, zipfile.ZIP_STORED))
    write(folder, "manifest_comment.jar", jar([manifest] + small[:2], zipfile.ZIP_DEFLATED, b"built for tests"))
    # Members written without seeking: sizes and CRC in data descriptors.
    s = Unseekable()
    with zipfile.ZipFile(s, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in small[:3]:
            with z.open(name, "w") as m:
                m.write(data)
    write(folder, "data_descriptor.jar", bytes(s.data))
    write(folder, "zip64_end.jar", with_zip64_end(jar(small[:2], zipfile.ZIP_STORED)))
    # One member with a zip64 extra field in its headers.
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        with z.open(small[0][0], "w", force_zip64=True) as m:
            m.write(small[0][1])
    write(folder, "zip64_member.jar", out.getvalue())
    write(folder, "empty.zip", jar([], zipfile.ZIP_STORED))


def tone(path, rate, channels, seconds, freq):
    frames = int(rate * seconds)
    pcm = bytearray()
    for i in range(frames):
        v = int(12000 * math.sin(2 * math.pi * freq * i / rate))
        for c in range(channels):
            pcm += struct.pack("<h", v if c == 0 else -v)
    with open(path, "wb") as f:
        f.write(pcm)


RATES = [8000, 11025, 16000, 22050, 44100]


def control(rate, channels, width16=True, volume=3, muted_first=False, lead_in=False, preload=False,
            free_between=False, voice_twice=False, code=3, variant=0, word3=0, word10=0, sentence=0, first=False,
            only_with_distance=False, quiet_below_350=False, distance=300, junction=0, after=0, next_code=0, gap=0,
            close=False, announced=False, chain=False, exit_rule=False, uturn_announced=False, announced_near=False,
            announced_far=False, allow_variants=False, speed=10, units=0, optional=0, arrivals=0, bits8=False,
            layout=0, twins=1, tick=0):
    """The control bytes that lead an input of fuzz_oggvorbis: the player,
    the route instruction and its sentence, the voice set's WAV prompts and
    which of them get the Ogg bytes as their Ogg twin."""
    def bits(*flags):
        return sum(1 << i for i, f in enumerate(flags) if f)
    return bytes([
        bits(width16) | volume << 1 | bits(False, False, False, muted_first, lead_in, preload, free_between,
                                           voice_twice),
        code,
        variant & 0xff,
        word3 | word10 << 1 | sentence << 2 | bits(False, False, False, False, False, first, only_with_distance,
                                                    quiet_below_350),
        distance & 0xff, distance >> 8,
        junction // 8, after // 8, next_code, gap // 4,
        bits(close, announced, chain, exit_rule, uturn_announced, announced_near, announced_far, allow_variants),
        speed | units << 6,
        optional | arrivals << 6,
        RATES.index(rate) | (channels == 2) << 3 | bits8 << 4 | layout << 5,
        twins,
        tick,
    ])


# Sentences of the guidance over the voice set: (name, control arguments).
SENTENCES = [
    ("turn", dict(sentence=0, code=3, first=True, allow_variants=True, optional=4, tick=3)),
    ("miles", dict(sentence=1, code=5, distance=600, units=2, optional=1, width16=False, volume=2, twins=3)),
    ("near_roundabout", dict(sentence=2, code=2, next_code=13, variant=3, gap=120, close=True, announced=True,
                             chain=True, twins=6, layout=1)),
    ("far_keep", dict(sentence=3, code=1, next_code=5, distance=900, gap=150, optional=2 | 32, units=1,
                      twins=0x7f, preload=True)),
    ("arrival", dict(sentence=4, arrivals=3, twins=0x40, tick=77, voice_twice=True, layout=3)),
    ("lead_in", dict(sentence=5, code=14, lead_in=True, twins=0x80, muted_first=True)),
    ("lanes", dict(sentence=1, code=19, distance=400, junction=80, twins=5, free_between=True, layout=6,
                   bits8=True)),
    ("exit", dict(sentence=1, code=8, distance=700, exit_rule=True, optional=8 | 16, layout=2, volume=1)),
]


def ogg_pages(data):
    """The pages of an Ogg file."""
    pages, at = [], 0
    while at < len(data):
        segments = data[at + 26]
        body = sum(data[at + 27:at + 27 + segments])
        end = at + 27 + segments + body
        pages.append(data[at:end])
        at = end
    return pages


def interleaved(a, b):
    """Two logical streams multiplexed: both first pages, then the others in
    turn."""
    pa, pb = ogg_pages(a), ogg_pages(b)
    out = pa[0] + pb[0]
    for i in range(1, max(len(pa), len(pb))):
        out += (pa[i] if i < len(pa) else b"") + (pb[i] if i < len(pb) else b"")
    return out


def ogg_seeds():
    folder = os.path.join(seeds, "fuzz_oggvorbis")
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        # name, rate, channels, seconds, tone, quality, serial, comments
        cases = [("mono_8k", 8000, 1, 0.3, 440, "-1", 1, []),
                 ("stereo_22k", 22050, 2, 0.2, 660, "2", 2, []),
                 ("short_16k", 16000, 1, 0.01, 1000, "0", 3, []),
                 ("mono_44k_q8", 44100, 1, 0.1, 880, "8", 4, []),
                 ("mono_11k", 11025, 1, 0.08, 500, "1", 5, []),
                 ("mono_22k_tags", 22050, 1, 0.05, 700, "3", 6,
                  ["-t", "left", "-a", "voice", "-c", "LANGUAGE=eng", "-c", "COMMENT=" + "x" * 300]),
                 ("stereo_44k", 44100, 2, 0.03, 300, "5", 7, []),
                 ("stereo_8k", 8000, 2, 0.1, 200, "0", 8, []),
                 ("mono_22k", 22050, 1, 0.04, 350, "1", 9, [])]
        made = {}
        formats = {}
        for name, rate, channels, seconds, freq, q, serial, comments in cases:
            raw = os.path.join(tmp, name + ".raw")
            tone(raw, rate, channels, seconds, freq)
            out = os.path.join(tmp, name + ".ogg")
            subprocess.run(["oggenc", "-Q", "-r", "-B", "16", "-C", str(channels), "-R", str(rate), "-q", q,
                            "--serial", str(serial)] + comments + ["-o", out, raw], check=True)
            with open(out, "rb") as f:
                made[name] = f.read()
            formats[name] = (rate, channels)
        # Logical streams one after the other (of one format, of two) and
        # side by side.
        made["chained"] = made["short_16k"] + made["stereo_22k"]
        formats["chained"] = formats["short_16k"]
        made["chained_same"] = made["mono_22k_tags"] + made["mono_22k"]
        formats["chained_same"] = formats["mono_22k_tags"]
        made["multiplexed"] = interleaved(made["mono_11k"], made["stereo_8k"])
        formats["multiplexed"] = formats["mono_11k"]
        # Every stream with two sentences, in turn over the list, and its
        # voice set's WAV prompts of the stream's format.
        for i, name in enumerate(sorted(made)):
            rate, channels = formats[name]
            for k in range(2):
                sentence, args = SENTENCES[(2 * i + k) % len(SENTENCES)]
                write(folder, "%s-%s.prompt" % (name, sentence), control(rate, channels, **args) + made[name])


targets = sys.argv[3:] or ["fuzz_zip", "fuzz_oggvorbis"]
if "fuzz_zip" in targets:
    zip_seeds()
if "fuzz_oggvorbis" in targets:
    ogg_seeds()
