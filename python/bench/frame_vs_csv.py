#!/usr/bin/python3
"""Times Grouper.group_frame against `varnel group`'s CSV route on the same records.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/frame_vs_csv.py [options]

The requests (by default the national-size data set's admitted-care
requests when `cmake --build build --target vn_national_data` has made
them, else the sample examples repeated) become one extract: a pandas frame
(varnel.frame_of_requests) and the same frame written as CSV. Then, best of
--runs each:
  - the CSV route: `varnel group --mode M --out DIR --jobs 1 extract.csv`,
    less the time of the same command on the header alone (start-up and
    preparation), so that both sides count grouping and the tables only;
  - group_frame(df, M, jobs=1) on the frame in memory, the Grouper prepared;
  - for reference, group_frame on every core, and pandas reading the CSV.
Prints records a second and the ratio group_frame / CSV route (the goal is
at least 0.8).
"""

from __future__ import annotations

import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import warnings

import pandas as pd

import varnel

HERE = pathlib.Path(__file__).resolve().parents[2]


def best_of(runs: int, work) -> float:
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def load_requests(path: pathlib.Path, spells: int) -> list:
    lines = [line for line in path.read_text().splitlines() if line.strip()]
    requests = [json.loads(line) for line in lines]
    if len(requests) >= spells:
        return requests[:spells]
    out = []
    k = 0
    while len(out) < spells:
        for request in requests:
            copy = json.loads(json.dumps(request))
            copy["Spell"]["Id"] = f'{copy["Spell"].get("Id", "")}-{k}'
            out.append(copy)
        k += 1
    return out[:spells]


def main() -> int:
    build = pathlib.Path(os.environ.get("VN_BUILD_DIR") or HERE / "build")
    national = build / "data" / "national"
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", default=None, help="data folder (default: the national data set, else the sample)")
    parser.add_argument("--requests", default=None, help="JSON-lines requests (default: the data set's, else examples/)")
    parser.add_argument("--mode", default="APC")
    parser.add_argument("--spells", type=int, default=100_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--varnel", default=str(build / "varnel"))
    args = parser.parse_args()

    have_national = (national / "Code.csv.enc").exists()
    data = args.data or str((national if have_national else build / "data" / "sample")) + "/"
    if args.requests:
        requests_path = pathlib.Path(args.requests)
    elif have_national and args.data is None:
        requests_path = national / "requests" / f"{args.mode.lower()}.jsonl"
    else:
        requests_path = HERE / "examples" / f"{args.mode.lower()}.jsonl"

    requests = load_requests(requests_path, args.spells)
    df = varnel.frame_of_requests(requests)
    records = len(df)
    grouper = varnel.Grouper(data)
    print(f"data {data}\nrequests {requests_path}: {len(requests)} spells, {records} records, "
          f"{df.shape[1]} columns", flush=True)

    with tempfile.TemporaryDirectory() as tmp:
        extract = pathlib.Path(tmp) / "extract.csv"
        header = pathlib.Path(tmp) / "header.csv"
        df.to_csv(extract, index=False)
        df.iloc[0:0].to_csv(header, index=False)
        out = pathlib.Path(tmp) / "out"

        def route(path):
            return lambda: subprocess.run([args.varnel, "group", "--data", data, "--mode", args.mode, "--jobs", "1",
                                           "--out", str(out), "--no-progress", str(path)],
                                          check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        start_up = best_of(args.runs, route(header))
        csv_route = best_of(args.runs, route(extract)) - start_up
        read_csv = best_of(args.runs, lambda: pd.read_csv(extract, dtype=str))

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", varnel.InputWarning)
        one = best_of(args.runs, lambda: grouper.group_frame(df, args.mode, jobs=1))
        cores = os.cpu_count() or 1
        every = best_of(args.runs, lambda: grouper.group_frame(df, args.mode, jobs=cores))

    def line(label: str, seconds: float, note: str = "") -> None:
        rate = records / seconds if seconds > 0 else float("inf")
        print(f"{label:<36}{rate:12,.0f} records/s ({seconds:.3f} s{note})")

    line("varnel group, CSV route, 1 job:", csv_route, f"; start-up and preparation {start_up:.3f} s left out")
    line("group_frame, 1 thread:", one)
    line(f"group_frame, {cores} threads:", every)
    line("pandas read_csv(dtype=str):", read_csv)
    print(f"ratio group_frame / CSV route, 1 thread: {csv_route / one:.2f} (goal: at least 0.8)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
