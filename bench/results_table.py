#!/usr/bin/env python3
"""Turns the JSON output of the benchmark executable into bench/RESULTS.md.

Benchmark names are "<workload>/<subject>/<size>[/...]"; with repetitions the
median is used. Every row gives ours, each peer, the physical limit where
there is one, and ours divided by each of them (below 1: ours is faster).
"""

import argparse
import json
import sys

SUBJECTS = ["ours", "sqlite", "leveldb", "limit"]
SUBJECT_TITLES = {"ours": "ours", "sqlite": "SQLite", "leveldb": "LevelDB",
                  "limit": "limit"}

WORKLOADS = [
    ("launch", "Launch: a new store instance on an existing store, then a Read of every key"),
    ("read", "Read of 100 random keys on a warm store"),
    ("write_one", "Write of one short value"),
    ("write_batch", "Write of 1,000 short values in one batch"),
    ("long_write", "Long value: Write of one value of 1 MB"),
    ("long_cold_read", "Long value: cold Read of the 1 MB value"),
    ("long_warm_read", "Long value: warm Read of the 1 MB value"),
    ("merge", "Merge of a 1 KB object into a stored 10 KB object"),
]

MEGABYTE = 1024 * 1024


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("json_file")
    parser.add_argument("output")
    parser.add_argument("--cores", required=True)
    parser.add_argument("--file-system", required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--date", required=True)
    parser.add_argument("--load-after", default="")
    parser.add_argument("--notes", default="", help="a Markdown file whose text ends the results")
    return parser.parse_args()


def collect(benchmarks):
    """{(workload, subject, size): seconds or a memory entry}, medians preferred.

    Contests ("<workload>/<size>") carry one counter per contender, in
    seconds; memory runs are "memory/<subject>/<size>".
    """
    chosen = {}
    for entry in benchmarks:
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") != "median":
            continue
        if entry.get("error_occurred"):
            continue
        name = entry["run_name"]
        if entry.get("run_type") == "aggregate" or name not in chosen:
            chosen[name] = entry
    results = {}
    for name, entry in chosen.items():
        parts = name.split("/")
        if parts[0] == "memory":
            results[("memory", parts[1], int(parts[2]))] = entry
            continue
        for subject in SUBJECTS:
            if subject in entry:
                results[(parts[0], subject, int(parts[1]))] = entry[subject]
    return results


def format_time(value):
    if value is None:
        return "—"
    if value >= 1:
        return f"{value:.2f} s"
    if value >= 1e-3:
        return f"{value * 1e3:.2f} ms"
    return f"{value * 1e6:.1f} µs"


def format_ratio(ours, other):
    if ours is None or other is None or other == 0:
        return "—"
    return f"{ours / other:.2f}"


def times(results, workload, size):
    found = {}
    for subject in SUBJECTS:
        found[subject] = results.get((workload, subject, size))
    return found


def sizes_of(results, workload):
    return sorted({size for (w, _, size) in results if w == workload})


# Targets: (workload, check over one row's times, size filter, text).
def at_most(ratio):
    return lambda ours, other: ours is not None and other is not None and ours <= ratio * other


TARGETS = [
    ("launch", ["sqlite", "leveldb"], at_most(0.5), None,
     "ours at least 2x faster than both peers at every size"),
    ("read", ["sqlite", "leveldb"], at_most(0.5), None,
     "ours at least 2x faster than both peers at every size"),
    ("write_one", ["limit"], at_most(1.15), None, "within 1.15x of the physical limit at every size"),
    ("write_batch", ["limit"], at_most(1.15), None,
     "within 1.15x of the physical limit at every size"),
    ("write_batch", ["sqlite", "leveldb"], at_most(1.0), 1000,
     "ahead of both peers up to 1,000 keys"),
    ("long_write", ["limit"], at_most(1.15), None, "within 1.15x of the physical limit"),
    ("long_cold_read", ["limit"], at_most(1.15), None, "within 1.15x of the physical limit"),
    ("long_warm_read", ["limit"], at_most(1.15), None,
     "close to a memory copy (within 1.15x of one copy of the value)"),
]


def target_rows(results, workload, subjects, check, largest):
    failures = []
    for size in sizes_of(results, workload):
        if largest is not None and size > largest:
            continue
        row = times(results, workload, size)
        for subject in subjects:
            if not check(row["ours"], row[subject]):
                failures.append(f"{SUBJECT_TITLES[subject]} at {size:,}")
    return failures


def workload_table(results, workload, title):
    sizes = sizes_of(results, workload)
    if not sizes:
        return []
    present = [s for s in SUBJECTS if any((workload, s, n) in results for n in sizes)]
    others = [s for s in present if s != "ours"]
    header = ["keys"] + [SUBJECT_TITLES[s] for s in present]
    header += [f"ours ÷ {SUBJECT_TITLES[s]}" for s in others]
    lines = [f"### {title}", "", "| " + " | ".join(header) + " |",
             "|" + "---:|" * len(header)]
    for size in sizes:
        row = times(results, workload, size)
        cells = [f"{size:,}"] + [format_time(row[s]) for s in present]
        cells += [format_ratio(row["ours"], row[s]) for s in others]
        lines.append("| " + " | ".join(cells) + " |")
    return lines + [""]


def memory_table(results):
    sizes = sizes_of(results, "memory")
    if not sizes:
        return [], None
    lines = ["### Memory: peak resident growth of the launch workload", "",
             "| keys | stored bytes | ours | SQLite | LevelDB | ours ÷ stored |",
             "|---:|---:|---:|---:|---:|---:|"]
    ratio_at_largest = None
    for size in sizes:
        peaks = {}
        stored = None
        for subject in ["ours", "sqlite", "leveldb"]:
            entry = results.get(("memory", subject, size))
            if entry:
                peaks[subject] = entry.get("peak_bytes")
                stored = entry.get("stored_bytes")
        cells = [f"{size:,}", f"{stored / MEGABYTE:.2f} MB" if stored else "—"]
        for subject in ["ours", "sqlite", "leveldb"]:
            peak = peaks.get(subject)
            cells.append(f"{peak / MEGABYTE:.2f} MB" if peak is not None else "—")
        ratio = peaks.get("ours") / stored if stored and peaks.get("ours") is not None else None
        cells.append(f"{ratio:.1f}" if ratio is not None else "—")
        if size == max(sizes):
            ratio_at_largest = ratio
        lines.append("| " + " | ".join(cells) + " |")
    return lines + [""], ratio_at_largest


def main():
    args = parse_args()
    with open(args.json_file, encoding="utf-8") as source:
        data = json.load(source)
    results = collect(data["benchmarks"])
    context = data.get("context", {})
    load_before = context.get("load_avg", [])
    lines = [
        "# Benchmarks: the store against SQLite, LevelDB and the physical limit",
        "",
        "Written by `scripts/bench` from one run of `build/bench/bench/strivora_bench`. "
        "Ours, the peers and the physical limit run in turn within each iteration, in a "
        "rotating order, so that they share the machine's state; each time is the median "
        "over the iterations (and over the repetitions), wall-clock, of the timed part only.",
        "",
        f"- Date: {args.date}",
        f"- Machine: {args.cores} cores ({context.get('num_cpus', '?')} seen by the benchmark,"
        f" {context.get('mhz_per_cpu', '?')} MHz)",
        f"- Folder written to: `{args.folder}`, file system {args.file_system}",
        f"- Load average: {', '.join(f'{x:.2f}' for x in load_before)} at the start"
        + (f", {args.load_after} at the end" if args.load_after else ""),
        "- Ratios are ours ÷ the other: below 1.00 ours is faster. Absolute times are for"
        " context only.",
        "",
        "## Targets",
        "",
        "| workload | target | met | where not |",
        "|---|---|---|---|",
    ]
    for workload, subjects, check, largest, text in TARGETS:
        if not sizes_of(results, workload):
            continue
        failures = target_rows(results, workload, subjects, check, largest)
        lines.append(f"| {workload} | {text} | {'no' if failures else 'yes'} | "
                     f"{', '.join(failures) if failures else ''} |")
    memory_lines, memory_ratio = memory_table(results)
    if memory_ratio is not None:
        met = "yes" if memory_ratio <= 2 else "no"
        lines.append(f"| memory | at most 2x the stored bytes at 100,000 keys | {met} | "
                     f"{memory_ratio:.1f}x |")
    lines += ["", "## Results", ""]
    for workload, title in WORKLOADS:
        lines += workload_table(results, workload, title)
    lines += memory_lines
    if args.notes:
        with open(args.notes, encoding="utf-8") as notes:
            lines += [notes.read().rstrip(), ""]
    with open(args.output, "w", encoding="utf-8") as out:
        out.write("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
