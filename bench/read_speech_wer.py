#!/usr/bin/env python3
"""Word error rate on the read-speech recordings of pocketsphinx-testdata.

Each recording is decoded by its own process, in the order of the transcription file, one core:
  bench/read_speech_wer.py parlune BUILD/src/parlune [--home DIR]   # parlune dictate --raw, one home
  bench/read_speech_wer.py continuous                               # pocketsphinx_continuous -fwdflat no
The home (XDG folders) is shared by the runs, so state a run leaves is seen by the next one.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

DATA = "/usr/share/pocketsphinx/test/data/librivox"
MODEL = "/usr/share/pocketsphinx/model/en-us"


def references():
    items = []
    with open(os.path.join(DATA, "transcription")) as lines:
        for line in lines:
            match = re.match(r"<s>(.*)</s>\s*\((.*)\)", line.strip())
            if match:
                items.append((match.group(2), match.group(1).split()))
    return items


def words(text):
    return re.sub(r"[^a-z' ]", " ", text.lower()).split()


def distance(reference, hypothesis):
    previous = list(range(len(hypothesis) + 1))
    for i, ref in enumerate(reference, 1):
        current = [i] + [0] * len(hypothesis)
        for j, hyp in enumerate(hypothesis, 1):
            current[j] = min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (ref != hyp))
        previous = current
    return previous[-1]


def run_parlune(binary, path, home):
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_STATE_HOME=os.path.join(home, "state"),
               XDG_CACHE_HOME=os.path.join(home, "cache"))
    result = subprocess.run(["taskset", "-c", "0", binary, "dictate", "--raw", path], env=env,
                            capture_output=True, text=True, timeout=300)
    return result.stdout.strip()


def run_continuous(path, extra):
    result = subprocess.run(["taskset", "-c", "0", "pocketsphinx_continuous", "-infile", path, "-hmm",
                             os.path.join(MODEL, "en-us"), "-lm", os.path.join(MODEL, "en-us.lm.bin"), "-dict",
                             os.path.join(MODEL, "cmudict-en-us.dict"), "-logfn", "/dev/null"] + extra,
                            capture_output=True, text=True, timeout=300)
    return " ".join(result.stdout.split())


def main():
    mode = sys.argv[1]
    home = None
    if mode == "parlune":
        binary = sys.argv[2]
        home = sys.argv[sys.argv.index("--home") + 1] if "--home" in sys.argv else tempfile.mkdtemp(prefix="wer-home-")
    extra = sys.argv[2:] if mode == "continuous" else []
    errors = total = 0
    for name, reference in references():
        path = os.path.join(DATA, name + ".wav")
        started = time.monotonic()
        text = run_parlune(binary, path, home) if mode == "parlune" else run_continuous(path, extra)
        elapsed = time.monotonic() - started
        hypothesis = words(text)
        wrong = distance(reference, hypothesis)
        errors += wrong
        total += len(reference)
        print(f"{name}: {wrong}/{len(reference)} ({elapsed:.1f} s) {' '.join(hypothesis)}")
    print(f"WER {100.0 * errors / total:.1f} % ({errors}/{total})")


if __name__ == "__main__":
    main()
