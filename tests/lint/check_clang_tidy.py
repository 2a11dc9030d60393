#!/usr/bin/python3
"""clang-tidy over every source of a build, with the checks and the naming rule of .clang-tidy at
the top of the source tree. Fails on any finding, naming the file, the line and the check.

    check_clang_tidy.py SOURCE BUILD    BUILD holds compile_commands.json
"""

import concurrent.futures
import json
import os
import pathlib
import re
import subprocess
import sys

FINDING = re.compile(r"^(?P<file>/[^:]+):(?P<line>\d+):(?P<column>\d+): (?:warning|error): (?P<text>.*)$")


def sources(source, build):
    """Every C++ source the build compiles that is ours (not generated into the build folder)."""
    with open(build / "compile_commands.json") as database:
        entries = json.load(database)
    files = set()
    for entry in entries:
        path = pathlib.Path(entry["directory"], entry["file"]).resolve()
        if path.suffix == ".cpp" and path.is_relative_to(source) and not path.is_relative_to(build):
            files.add(path)
    return sorted(files)


def tidy(path, build):
    result = subprocess.run(["clang-tidy", "--quiet", "-p", str(build), str(path)], capture_output=True,
                            text=True)
    return result.stdout.splitlines()


def main():
    source = pathlib.Path(sys.argv[1]).resolve()
    build = pathlib.Path(sys.argv[2]).resolve()
    files = sorted(sources(source, build))
    findings = set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        for lines in pool.map(lambda path: tidy(path, build), files):
            for line in lines:
                found = FINDING.match(line)
                if not found:
                    continue
                where = pathlib.Path(found["file"]).resolve()
                if not where.is_relative_to(source):
                    continue
                findings.add((str(where.relative_to(source)), int(found["line"]), int(found["column"]),
                              found["text"]))
    for file, line, column, text in sorted(findings):
        print(f"{file}:{line}:{column}: {text}")
    print(f"clang-tidy: {len(files)} sources, {len(findings)} findings")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
