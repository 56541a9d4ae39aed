"""The viewer's preview figures (TARNELO_PREVIEW_STATS files), for the benchmark scripts.

    preview_stats.py window FIGURES0 FIGURES1 SWITCHES0 SWITCHES1
        between two readings: "drawn/sent share% p50 p99 switches-per-frame" (latency in ms)
    preview_stats.py whole FIGURES
        one reading, from the start: "drawn/sent; latency p50 .. ms, p99 .. ms; steps between drawn frames .."
"""
import sys


def read(path):
    fields = {}
    for line in open(path):
        key, _, rest = line.partition(" ")
        fields[key] = rest.split()
    pairs = lambda k: {int(a): int(b) for a, b in (p.split(":") for p in fields.get(k, []))}
    return int(fields["drawn"][0]), int(fields["last_source_frame"][0]), pairs("latency_us"), pairs("source_gaps")


def percentile(histogram, p):
    """The latency in ms below which the share p of frames lies (bucket middles), nan without frames."""
    total, seen = sum(histogram.values()), 0
    for bucket in sorted(histogram):
        seen += histogram[bucket]
        if seen >= p * total:
            return (bucket + 25) / 1000
    return float("nan")


def window(figures0, figures1, switches0, switches1):
    d0, s0, l0, _ = read(figures0)
    d1, s1, l1, _ = read(figures1)
    drawn, sent = d1 - d0, s1 - s0
    latency = {b: n - l0.get(b, 0) for b, n in l1.items() if n - l0.get(b, 0) > 0}
    share = 100 * drawn / sent if sent else float("nan")
    switches = int(open(switches1).read()) - int(open(switches0).read())
    per_frame = switches / drawn if drawn else float("nan")
    return f"{drawn}/{sent} {share:.1f}% {percentile(latency, 0.5):.2f} {percentile(latency, 0.99):.2f} {per_frame:.1f}"


def whole(figures):
    drawn, sent, latency, gaps = read(figures)
    steps = sum(gaps.values()) or 1
    return (f"{drawn}/{sent}; latency p50 {percentile(latency, 0.5):.0f} ms, p99 {percentile(latency, 0.99):.0f} ms;"
            " steps between drawn frames " + " ".join(f"{g}:{100 * n / steps:.0f}%" for g, n in sorted(gaps.items())))


if __name__ == "__main__":
    print(window(*sys.argv[2:6]) if sys.argv[1] == "window" else whole(sys.argv[2]))
