#!/usr/bin/env python3
"""The files benchkit writes, read by the clients their users read them with.

Every CSV file (results.csv, comparison.csv, comparison-long.csv), made fresh by the real
benchkit from the recorded runs of tests/data/compare and from a short run of this build, must
parse with Python's csv module and with pandas into the columns benchkit/README.md documents.
With --schema, every results.json, recorded and fresh, must validate against the schema.

usage: file_formats_test.py --benchkit EXE --build BUILD --data DIR --readme FILE --work DIR
                            [--schema FILE] [--run-options OPTIONS]
"""
import argparse
import csv
import io
import json
import re
import shutil
import subprocess
import sys
from pathlib import Path

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


def documented_columns(readme):
    """The README's column lists: results.csv's and comparison-long.csv's."""
    lists = re.findall(r"`(program,figure,[a-z_,]+)`", readme)
    results = [c for c in lists if ",median," in c]
    long_form = [c for c in lists if ",run_folder," in c]
    if not results or not long_form:
        sys.exit("file_formats_test: benchkit/README.md no longer lists the CSV columns")
    return results[0].split(","), long_form[0].split(",")


def wide_header(labels):
    """comparison.csv's header for runs of these labels, as the README describes it."""
    first = labels[0]
    ratios = [label + "/" + first for label in labels[1:]]
    header = ["program", "figure", "unit"] + labels + ratios
    for label in labels:
        header += [label + " " + w for w in ("n", "mean", "sd", "min", "max", "cv_percent")]
    for ratio in ratios:
        header += [ratio + " " + w for w in ("low", "high", "p", "q", "verdict", "test")]
    return header


def check_csv(path, expected_header, numeric_columns):
    """Both readers take the file as it is: one field per column on every row."""
    import pandas

    text = path.read_text(encoding="utf-8")
    rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    if not rows:
        fail(f"{path}: empty")
        return
    if expected_header is not None and rows[0] != expected_header:
        fail(f"{path}: header {rows[0]} where the README documents {expected_header}")
    for number, row in enumerate(rows[1:], start=2):
        if len(row) != len(rows[0]):
            fail(f"{path}: line {number} has {len(row)} fields for {len(rows[0])} columns: {row}")
    try:
        frame = pandas.read_csv(path, dtype=str, keep_default_na=False)
    except Exception as e:  # pandas' parser errors have no one common class
        fail(f"{path}: pandas cannot read it: {e}")
        return
    if list(frame.columns) != rows[0]:
        fail(f"{path}: pandas reads the columns {list(frame.columns)}")
    if len(frame) != len(rows) - 1:
        fail(f"{path}: pandas reads {len(frame)} rows of {len(rows) - 1}")
    for column in numeric_columns:
        if column not in frame.columns:
            continue
        values = frame[column][frame[column] != ""]
        bad = values[pandas.to_numeric(values, errors="coerce").isna()]
        if len(bad):
            fail(f"{path}: column {column} holds no number in {list(bad)[:3]}")
    print(f"ok: {path.name} of {path.parent.name}: {len(rows) - 1} rows, {len(rows[0])} columns")


def run_labels(run_dirs):
    return [json.loads((d / "results.json").read_text())["run"]["folder"] for d in run_dirs]


def compare(benchkit, inputs, out, extra=()):
    r = subprocess.run([benchkit, "compare", "--color", "never", "--out", str(out), *extra,
                        *map(str, inputs)], capture_output=True, text=True)
    if r.returncode not in (0, 1) or not (out / "comparison.csv").exists():
        fail(f"benchkit compare {' '.join(map(str, inputs))} ended with {r.returncode}: "
             f"{r.stderr}")
        return False
    return True


def make_fleet(data, fleet):
    """Three hosts of one build, two processors, as ./kit fleet fetches their runs."""
    recorded = data / "compare" / "matrix-short" / "20261221-094742-release"
    for number, cpu in enumerate(["Test CPU A", "Test CPU A", "Test CPU, B"], start=1):
        host = fleet / f"h{number}"
        run = host / recorded.name
        run.mkdir(parents=True)
        results = json.loads((recorded / "results.json").read_text())
        results["machine"]["cpu_model"] = cpu
        results["machine"]["hostname"] = f"h{number}"
        (run / "results.json").write_text(json.dumps(results))
    return sorted(fleet.iterdir())


def make_paired(data, folder):
    """The recorded repeated pair as rounds of one matrix, so that compare pairs them."""
    runs = []
    for number, recorded in enumerate(sorted((data / "compare" / "repeat-pair").iterdir())):
        results = json.loads((recorded / "results.json").read_text())
        rounds = results["run"]["settings"]["repeat"]
        results["run"]["settings"]["rounds"] = {
            "group": "matrix-20261221-133000", "seed": 7, "rounds": rounds,
            "positions": [1 + (number + r) % 2 for r in range(rounds)]}
        run = folder / recorded.name
        run.mkdir(parents=True)
        (run / "results.json").write_text(json.dumps(results))
        runs.append(run)
    return runs


def check_comparisons(args, results_columns, long_columns):
    data = Path(args.data)
    work = Path(args.work)
    recorded = data / "compare"
    cases = {
        "unpaired": sorted((recorded / "matrix-short").iterdir()),
        "repeated": sorted((recorded / "repeat-pair").iterdir()),
        "paired": make_paired(data, work / "paired-runs"),
        "copies": [recorded / "copies" / "20261221-132337-release",
                   recorded / "matrix-short" / "20261221-094742-release"],
        "counts": sorted((recorded / "counts").iterdir()),
    }
    long_numeric = ["value", "n", "cv_percent", "ratio", "ratio_low", "ratio_high", "p", "q"]
    for name, runs in cases.items():
        out = work / name
        if not compare(args.benchkit, runs, out):
            continue
        labels = run_labels(runs)
        check_csv(out / "comparison.csv", None, [])
        # The wide header's run columns are named after the runs' builds: read them back.
        with open(out / "comparison.csv", newline="", encoding="utf-8") as f:
            header = next(csv.reader(f))
        names = header[3:3 + len(labels)]
        if header != wide_header(names):
            fail(f"{out}/comparison.csv: header {header} is not the documented one")
        check_csv(out / "comparison-long.csv", long_columns, long_numeric)
    if "paired t" not in (work / "paired" / "comparison.csv").read_text():
        fail("the rounds of one matrix were not compared as pairs")
    fleet_runs = make_fleet(data, work / "fleet-runs")
    if compare(args.benchkit, fleet_runs, work / "fleet", ["--fleet"]):
        check_csv(work / "fleet" / "comparison.csv", None, [])
        check_csv(work / "fleet" / "comparison-long.csv", long_columns, long_numeric)
        text = (work / "fleet" / "comparison.csv").read_text()
        if "fleet,group" not in text:
            fail("the fleet's comparison.csv has no fleet,group row")


def fresh_run(args, results_columns):
    """A short run of this build: its results.csv as it is written."""
    out = Path(args.work) / "run"
    r = subprocess.run([args.benchkit, "run", "--build", args.build, "--out", str(out),
                        "--history", str(Path(args.work) / "history.sqlite"),
                        *args.run_options.split()], capture_output=True, text=True)
    folders = [d for d in out.iterdir() if not d.is_symlink() and (d / "results.json").exists()] if out.exists() else []
    if r.returncode not in (0, 1) or len(folders) != 1:
        fail(f"benchkit run ended with {r.returncode}: {r.stderr}")
        return []
    check_csv(folders[0] / "results.csv", results_columns,
              ["value", "n", "median", "mean", "sd", "min", "max", "cv_percent"])
    return [folders[0] / "results.json"]


def fresh_import(args, results_columns):
    """A Windows build's saved outputs (data/windows) imported: its results.csv as written."""
    out = Path(args.work) / "import"
    r = subprocess.run([args.benchkit, "import", str(Path(args.data) / "windows"), "--out",
                        str(out), "--history", str(Path(args.work) / "history.sqlite"),
                        "--machine", "winbox, the lab's"], capture_output=True, text=True)
    folders = [d for d in out.iterdir() if not d.is_symlink() and (d / "results.json").exists()] if out.exists() else []
    if r.returncode != 0 or len(folders) != 1:
        fail(f"benchkit import ended with {r.returncode}: {r.stderr}")
        return []
    check_csv(folders[0] / "results.csv", results_columns,
              ["value", "n", "median", "mean", "sd", "min", "max", "cv_percent"])
    return [folders[0] / "results.json"]


def check_schema(schema_file, documents):
    import jsonschema

    schema = json.loads(Path(schema_file).read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    for document in documents:
        errors = sorted(validator.iter_errors(json.loads(document.read_text())),
                        key=lambda e: list(e.path))
        for e in errors[:5]:
            fail(f"{document}: {'/'.join(map(str, e.path)) or '(top)'}: {e.message}")
        if not errors:
            print(f"ok: {document} matches the schema")
    # The validator sees a fault: a figure's value as text is no number.
    if documents:
        tampered = json.loads(documents[-1].read_text())
        tampered["figures"][0]["value"] = str(tampered["figures"][0]["value"])
        if validator.is_valid(tampered):
            fail("the schema takes a figure whose value is text")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--benchkit", "--build", "--data", "--readme", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--schema")
    parser.add_argument("--run-options", default="--only resizebench")
    args = parser.parse_args()
    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    results_columns, long_columns = documented_columns(Path(args.readme).read_text())
    check_comparisons(args, results_columns, long_columns)
    fresh = fresh_run(args, results_columns) + fresh_import(args, results_columns)
    if args.schema:
        recorded = sorted(Path(args.data).rglob("results.json"))
        check_schema(args.schema, recorded + fresh)
    if failures:
        print(f"{len(failures)} failures", file=sys.stderr)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
