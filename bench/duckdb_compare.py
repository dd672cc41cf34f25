#!/usr/bin/env python3
"""bench_sql_exec's "lib:" lines beside DuckDB: ours on 1 thread and on 8
(TABULIX_SQL_THREADS), DuckDB on 1 and on 8 (bench/duckdb_side.mjs over the
rows and statements the first run writes), and the ratios ours / DuckDB, as a
Markdown table.

  bench/duckdb_compare.py --modules /path/to/node_modules [--rounds 3]
                          [--filter BM_Lib] [--build build] [--folder DIR]

Without @duckdb/node-api under --modules (or DUCKDB_NODE_MODULES) it prints
our figures alone and says so.  The machine's load average is printed before
and after each side.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run(command, env_extra):
    env = dict(os.environ, **env_extra)
    print(f"# {' '.join(f'{k}={v}' for k, v in env_extra.items())} {' '.join(command)} (load {load_average()})",
          file=sys.stderr)
    done = subprocess.run(command, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{command[0]} failed ({done.returncode}):\n{done.stderr[-2000:]}")
    print(f"#   done (load {load_average()})", file=sys.stderr)
    return done.stdout


def read_labels(folder):
    with open(os.path.join(folder, "statements.tsv")) as f:
        return [line.split("\t", 1)[0] for line in f if "\t" in line]


def our_figures(text, labels):
    """Per label: (median ms, rows) from the table bench_sql_exec prints last."""
    figures = {}
    for label in labels:
        pattern = re.compile(r"^" + re.escape(label) + r"\s+(\d+\.\d+)\s.*?\s(\d+)( \(sqlite \d+\))?$", re.M)
        match = None
        for match in pattern.finditer(text):
            pass  # the last table of the output
        if match:
            figures[label] = (float(match.group(1)), int(match.group(2)))
    return figures


def duckdb_figures(text, labels, thread_counts):
    """Per label: ([median ms per thread count], rows) from duckdb_side.mjs."""
    figures = {}
    number = r"\s+(\d+(?:\.\d+)?)\s+\S+"
    for label in labels:
        match = re.search(r"^" + re.escape(label) + number * len(thread_counts) + r"\s+(\d+)$", text, re.M)
        if match:
            figures[label] = ([float(g) for g in match.groups()[:-1]], int(match.group(len(thread_counts) + 1)))
    return figures


def cell(value):
    if value is None:
        return "-"
    return f"{value:.0f}" if value >= 100 else (f"{value:.1f}" if value >= 0.05 else "under 0.1")


def ratio(ours, theirs):
    # bench_sql_exec prints tenths of a millisecond: below one there is no ratio to give.
    return "-" if ours is None or ours < 0.05 or not theirs else f"{ours / theirs:.2f}"


def print_table(labels, ours_by_threads, duck, thread_counts):
    heads = [f"ours {t}t" for t in thread_counts] + [f"DuckDB {t}t" for t in thread_counts]
    heads += [f"ratio {t}t" for t in thread_counts] + ["rows"]
    print("| statement | " + " | ".join(heads) + " |")
    print("|---" * (len(heads) + 1) + "|")
    for label in labels:
        ours = [ours_by_threads[t].get(label, (None, None))[0] for t in thread_counts]
        theirs, their_rows = duck.get(label, ([None] * len(thread_counts), None))
        rows = {figures[label][1] for figures in ours_by_threads.values() if label in figures}
        row_text = "/".join(str(r) for r in sorted(rows))
        if their_rows is not None and rows != {their_rows}:
            row_text += f" (DuckDB {their_rows})"
        cells = [cell(v) for v in ours] + [cell(v) for v in theirs]
        cells += [ratio(o, d) for o, d in zip(ours, theirs)] + [row_text]
        print(f"| {label.removeprefix('lib: ')} | " + " | ".join(cells) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--modules", default=os.environ.get("DUCKDB_NODE_MODULES", ""))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--filter", default="BM_Lib")
    parser.add_argument("--folder", help="where the CSV rows go (default: a temporary folder)")
    args = parser.parse_args()
    thread_counts = [1, 8]
    bench = [os.path.join(args.build, "bin", "bench_sql_exec"), f"--benchmark_filter={args.filter}",
             f"--benchmark_repetitions={args.rounds}"]
    with tempfile.TemporaryDirectory(prefix="tabulix-duckdb-") as scratch:
        folder = args.folder or scratch
        ours_by_threads = {}
        for threads in thread_counts:
            extra = {"TABULIX_SQL_THREADS": str(threads)}
            if threads == thread_counts[0]:
                extra["TABULIX_BENCH_CSV_DIR"] = folder
            ours_by_threads[threads] = run(bench, extra)
        labels = read_labels(folder)
        ours_by_threads = {t: our_figures(text, labels) for t, text in ours_by_threads.items()}
        side = run(["node", "--expose-gc", os.path.join(HERE, "duckdb_side.mjs"), folder, args.modules],
                   {"DUCKDB_ROUNDS": str(args.rounds), "DUCKDB_THREADS": ",".join(map(str, thread_counts))})
    print(side)
    print_table(labels, ours_by_threads, duckdb_figures(side, labels, thread_counts), thread_counts)


if __name__ == "__main__":
    main()
