#!/usr/bin/env python3
"""Prints bench/run's tables and target checks from the files it wrote.

    report.py RESULTS_DIR

RESULTS_DIR holds keys-0/, keys-2000/ and keys-20000/ (from measure_rc.sh
and measure_hook.sh: figures, hyperfine.json, callgrind.rc.out),
perftest.json (Google Benchmark) and arm (the stripped size of the ARM rc).
Exits 1 when a target is missed, 0 when all are met, 2 when a file is
missing or unreadable.
"""
import json
import os
import subprocess
import sys

# The targets. Memory: 1.5 MiB, the resident-set figures being in KiB.
INSTR_RATIO_EMPTY = 1.15       # rc / busybox true, empty store
INSTR_MAX_2000 = 400_000       # rc, 2,000-key store
RSS_MAX_KIB = 1536             # rc, any store: strictly below
GET_MAX_NS = 200.0             # get, 20,000 keys
SET_MAX_NS = 10_000.0          # set, 20,000 keys
NVRAM_SET_MAX = 60_000         # one `nvram set` process, 2,000 and 20,000 keys
BOUND_MAX = 1_500_000          # DHCP bound, plain mode, 2,000 keys: rc's own process
RENEW_MAX = 1_000_000          # DHCP renew of the same lease
ARM_MAX_BYTES = 900_000        # installed rc for ARM, stripped

PROGRAMS = [("rc", "rc version"), ("busybox", "busybox true"), ("true", "/bin/true")]
CASES = [("keys-0", "empty store"), ("keys-2000", "2,000-key store"), ("keys-20000", "20,000-key store")]


def read_figures(path):
    figures = {}
    with open(path) as f:
        for line in f:
            name, _, value = line.strip().partition("=")
            if name:
                figures[name] = int(value)
    return figures


def n(x):
    return f"{x:,}"


def ms(seconds):
    return f"{seconds * 1000:.3f} ms"


def ratio(a, b):
    return f"{a / b:.2f}x" if b else "-"


def table(rows, aligns):
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    out = []
    for k, r in enumerate(rows):
        cells = [c.ljust(w) if a == "l" else c.rjust(w) for c, w, a in zip(r, widths, aligns)]
        out.append("  " + "  ".join(cells).rstrip())
        if k == 0:
            out.append("  " + "  ".join("-" * w for w in widths))
    return "\n".join(out)


def rc_section(results, case, title):
    d = os.path.join(results, case)
    fig = read_figures(os.path.join(d, "figures"))
    with open(os.path.join(d, "hyperfine.json")) as f:
        hf = {r["command"]: r for r in json.load(f)["results"]}
    runs = len(hf["rc"]["times"]) if "times" in hf["rc"] else "?"
    lines = [f"{title}: {n(fig['store_keys'])} pairs, store file {n(fig['store_bytes'])} bytes"]
    head = ["", "rc version", "busybox true", "/bin/true", "rc/busybox", "rc/true"]
    rows = [head]

    def row(label, key, fmt):
        vals = [fig.get(f"{key}_{p}") for p, _ in PROGRAMS]
        if any(v is None for v in vals):
            return
        rows.append([label] + [fmt(v) for v in vals] + [ratio(vals[0], vals[1]), ratio(vals[0], vals[2])])

    row("instructions (callgrind)", "instr", n)
    for stat, label in (("mean", "wall time, mean"), ("median", "wall time, median"), ("min", "wall time, min")):
        vals = [hf[p][stat] for p, _ in PROGRAMS]
        rows.append([label] + [ms(v) for v in vals] + [ratio(vals[0], vals[1]), ratio(vals[0], vals[2])])
    sd = [hf[p]["stddev"] for p, _ in PROGRAMS]
    rows.append(["wall time, std dev"] + [ms(v) for v in sd] + ["", ""])
    row("peak RSS, VmHWM (KiB)", "rss_hwm", n)
    row("peak RSS, GNU time %M (KiB)", "rss_time", n)
    lines.append(table(rows, "lrrrrr"))
    lines.append(f"  (wall time: hyperfine -N, {runs} runs after warm-up; peak RSS: largest of the runs measured)")
    return fig, "\n".join(lines)


def bench_results(path):
    """run_name -> real time in ns: the median when repeated, else the one run."""
    with open(path) as f:
        data = json.load(f)
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    out = {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"])
        t = b["real_time"] * scale[b.get("time_unit", "ns")]
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                out[name] = t
        elif name not in out:
            out[name] = t
    return out, data


def t(ns):
    if ns is None:
        return "-"
    if ns < 1e3:
        return f"{ns:.1f} ns"
    if ns < 1e6:
        return f"{ns / 1e3:.1f} us"
    return f"{ns / 1e6:.2f} ms"


def store_section(results):
    b, data = bench_results(os.path.join(results, "perftest.json"))
    sizes = [100, 2000, 20000]
    rows = [["", "100 keys", "2,000 keys", "20,000 keys"]]
    rows.append(["get (store open)"] + [t(b.get(f"BM_Get/{k}")) for k in sizes])
    rows.append(["set (store open)"] + [t(b.get(f"BM_Set/{k}/real_time")) for k in sizes])
    rows.append(["set, first call of a process", "", t(b.get("BM_SetNewProcess/2000/real_time")), ""])
    rows.append(["first load of 64 KB + get, name in middle", "", t(b.get("BM_Load64K/get_middle/real_time")), ""])
    rows.append(["first load of 64 KB + get, name absent", "", t(b.get("BM_Load64K/get_absent/real_time")), ""])
    reps = ""
    for x in data["benchmarks"]:
        if x.get("run_type") == "aggregate":
            reps = f"median of {x.get('repetitions', '?')} repetitions"
            break
    reps = reps or "one repetition"
    text = "\n".join([
        "Store latency (Google Benchmark, real time, " + reps + "; files on the sandbox's tmpfs)",
        table(rows, "lrrr"),
    ])
    return b, text


def annotate(results, top):
    path = os.path.join(results, "keys-2000", "callgrind.rc.out")
    try:
        out = subprocess.run(["callgrind_annotate", path], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return "  (callgrind_annotate not available)"
    lines = out.splitlines()
    start = next((i for i, l in enumerate(lines) if "file:function" in l), None)
    if start is None:
        return "  (no function table)"
    picked = []
    for l in lines[start + 2:]:
        if not l.strip():
            break
        l = l.replace("???:", "")
        # Drop the binary's path and shorten long C++ signatures.
        if " [" in l:
            l = l[: l.rindex(" [")]
        l = l.replace("std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >", "std::string")
        l = l.replace("std::basic_string_view<char, std::char_traits<char> >", "std::string_view")
        if len(l) > 110:
            l = l[:107] + "..."
        picked.append("  " + l)
        if len(picked) == top:
            break
    return "\n".join(picked)


def main():
    results = sys.argv[1]
    checks = []
    out = []
    figs = {}
    out.append("== One run of rc (as `version`) beside `busybox true` and /bin/true, inside tools/sandbox ==")
    for case, title in CASES:
        fig, text = rc_section(results, case, title)
        figs[case] = fig
        out += ["", text]

    empty, full, large = figs["keys-0"], figs["keys-2000"], figs["keys-20000"]
    limit = INSTR_RATIO_EMPTY * empty["instr_busybox"]
    checks.append((empty["instr_rc"] <= limit,
                   f"rc instructions, empty store <= {INSTR_RATIO_EMPTY}x busybox true",
                   f"{n(empty['instr_rc'])} vs limit {n(int(limit))} ({ratio(empty['instr_rc'], empty['instr_busybox'])})"))
    checks.append((full["instr_rc"] <= INSTR_MAX_2000,
                   f"rc instructions, 2,000-key store <= {n(INSTR_MAX_2000)}",
                   f"{n(full['instr_rc'])} ({full['instr_rc'] / INSTR_MAX_2000:.0%} of the limit)"))
    # The larger of the two memory figures of each case.
    peaks = {c: max(figs[c].get("rss_hwm_rc", 0), figs[c].get("rss_time_rc", 0)) for c, _ in CASES}
    worst = max(peaks.values())
    checks.append((worst < RSS_MAX_KIB,
                   f"rc peak memory < 1.5 MiB ({n(RSS_MAX_KIB)} KiB)",
                   f"empty {n(peaks['keys-0'])} KiB, 2,000 keys {n(peaks['keys-2000'])} KiB, "
                   f"20,000 keys {n(peaks['keys-20000'])} KiB"))
    for fig, label in ((full, "2,000"), (large, "20,000")):
        got = fig.get("instr_nvram_set")
        checks.append((got is not None and got <= NVRAM_SET_MAX,
                       f"one nvram set process, {label} keys <= {n(NVRAM_SET_MAX)}",
                       n(got) if got is not None else "not measured"))
    for key, label, limit in (("instr_bound", "DHCP bound, plain mode, 2,000 keys", BOUND_MAX),
                              ("instr_renew", "DHCP renew, same lease, 2,000 keys", RENEW_MAX)):
        got = full.get(key)
        checks.append((got is not None and got <= limit, f"{label} <= {n(limit)}",
                       n(got) if got is not None else "not measured"))
    arm = read_figures(os.path.join(results, "arm")).get("arm_rc_stripped")
    checks.append((arm is not None and arm <= ARM_MAX_BYTES,
                   f"installed ARM rc (nvram inside), stripped <= {n(ARM_MAX_BYTES)} bytes",
                   f"{n(arm)} bytes" if arm is not None else "not measured"))

    b, text = store_section(results)
    out += ["", "== " + text.split("\n", 1)[0] + " ==", text.split("\n", 1)[1]]
    get = b.get("BM_Get/20000")
    put = b.get("BM_Set/20000/real_time")
    checks.append((get is not None and get <= GET_MAX_NS, "store get <= 200 ns, 20,000 keys", t(get)))
    checks.append((put is not None and put <= SET_MAX_NS, "store set <= 10 us, 20,000 keys", t(put)))

    out += ["", "== Targets =="]
    w = max(len(c[1]) for c in checks)
    for ok, what, got in checks:
        out.append(f"  {'PASS' if ok else 'FAIL'}  {what.ljust(w)}  {got}")
    met = sum(1 for c in checks if c[0])
    out.append(f"  {met} of {len(checks)} targets met.")

    out += ["", "== Where rc's instructions go, 2,000-key store (callgrind_annotate, self cost, top 10) ==",
            annotate(results, 10)]
    print("\n".join(out))
    return 0 if met == len(checks) else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (OSError, KeyError, ValueError) as e:
        print(f"report.py: cannot read the results: {e!r}", file=sys.stderr)
        sys.exit(2)
