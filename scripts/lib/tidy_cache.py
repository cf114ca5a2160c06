#!/usr/bin/env python3
"""clang-tidy over a compilation database, with a store of clean verdicts.

Usage: tidy_cache.py -p BUILD_DIR [--jobs N] [clang-tidy options...] FILE_REGEX

Runs clang-tidy on every translation unit of BUILD_DIR/compile_commands.json whose path
matches FILE_REGEX (as run-clang-tidy does), JOBS at a time, and prints what it finds. A
unit that clang-tidy passed clean before, with the same clang-tidy, the same .clang-tidy, the
same options, the same compile command and the same text in the unit and in every header it
includes, is not analysed again: its verdict comes from the store
(${XDG_CACHE_HOME:-~/.cache}/ventra-tidy, one empty file per clean verdict). The key holds
the header list as the compiler resolves it (clang -M with the unit's own flags), so a change
anywhere in what the unit reads analyses it again. Paths are taken relative to the project's
root, so that a fresh clone of the same commit in another folder finds the same verdicts.
Only clean verdicts are kept: a unit with a finding is analysed every time and its finding
printed. VENTRA_TIDY_CACHE=0 analyses every unit.

Exits 1 when clang-tidy fails or finds anything (.clang-tidy makes every warning an error).
"""

import argparse
import concurrent.futures
import functools
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))


def store_dir():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "ventra-tidy")


def relative(text):
    """The text with the project's root (and so the build folder under it) made relative."""
    return text.replace(ROOT + "/", "@/").replace(ROOT, "@")


def entry_arguments(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def dependency_command(entry, extra_args):
    """The unit's compile command turned into clang's header list (-M), with clang-tidy's extra
    arguments, so that the headers are the ones clang-tidy's own parse reads."""
    args = entry_arguments(entry)
    command = ["clang++" if "++" in os.path.basename(args[0]) else "clang"]
    skip_next = False
    for arg in args[1:]:
        if skip_next:
            skip_next = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip_next = True
            continue
        if arg in ("-c", "-MD", "-MMD"):
            continue
        command.append(arg)
    command += extra_args + ["-M", "-MF", "-", "-w"]
    return command


def dependencies(entry, extra_args):
    result = subprocess.run(dependency_command(entry, extra_args), cwd=entry["directory"],
                            capture_output=True, text=True, check=False)
    if result.returncode != 0:
        return None
    # "target: a.cpp b.h \" ... : make's syntax, with escaped spaces.
    text = result.stdout.replace("\\\n", " ")
    _, _, listed = text.partition(": ")
    return [os.path.normpath(os.path.join(entry["directory"], name.replace("\\ ", " ")))
            for name in re.split(r"(?<!\\)\s+", listed.strip()) if name]


# Memoized: every unit reads the same system headers.
@functools.lru_cache(maxsize=None)
def file_digest(path):
    with open(path, "rb") as stream:
        return hashlib.sha256(stream.read()).hexdigest()


def unit_key(entry, extra_args, setting):
    headers = dependencies(entry, extra_args)
    if headers is None:
        return None
    digest = hashlib.sha256(setting.encode())
    digest.update(relative(" ".join(entry_arguments(entry))).encode())
    digest.update(relative(entry["file"]).encode())
    for path in sorted(set(headers)):
        try:
            digest.update(f"\n{relative(path)} {file_digest(path)}".encode())
        except OSError:
            return None
    return digest.hexdigest()


def analyse(entry, build_dir, tidy_options, extra_args, setting, use_store):
    """Returns (printed text, clean, whether the verdict came from the store)."""
    key = unit_key(entry, extra_args, setting) if use_store else None
    mark = os.path.join(store_dir(), key[:2], key) if key else None
    if mark and os.path.exists(mark):
        return "", True, True
    command = ["clang-tidy", "-p", build_dir, "-quiet"] + tidy_options + [entry["file"]]
    result = subprocess.run(command, capture_output=True, text=True, check=False)
    # clang-tidy's count of the findings it left out (those in system headers) is noise.
    err = "".join(line for line in result.stderr.splitlines(keepends=True)
                  if not re.search(r" warnings? generated\.$", line))
    text = result.stdout + err
    clean = result.returncode == 0 and not re.search(r"(warning|error):", text)
    if clean and mark:
        os.makedirs(os.path.dirname(mark), exist_ok=True)
        with open(mark, "w", encoding="utf-8"):
            pass
    return text, clean, False


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("-p", dest="build_dir", required=True)
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("JOBS", "2")))
    parser.add_argument("file_regex")
    options, tidy_options = parser.parse_known_args()
    extra_args = [arg.split("=", 1)[1] for arg in tidy_options if arg.startswith("-extra-arg=")]
    tidy_args = [arg for arg in tidy_options if not arg.startswith("-extra-arg=")]

    with open(os.path.join(options.build_dir, "compile_commands.json"), encoding="utf-8") as stream:
        database = json.load(stream)
    pattern = re.compile(options.file_regex)
    units = {}
    for entry in database:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if pattern.search(path) and path not in units:
            units[path] = dict(entry, file=path)
    if not units:
        print(f"clang-tidy: no unit of {options.build_dir} matches {options.file_regex}")
        return 0

    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, text=True, check=True).stdout
    configs = "".join(open(os.path.join(ROOT, name), encoding="utf-8").read()
                      for name in subprocess.run(["git", "-C", ROOT, "ls-files", "*.clang-tidy", ".clang-tidy"],
                                                 capture_output=True, text=True, check=True).stdout.split())
    setting = "\0".join([version, configs, " ".join(tidy_args), " ".join(extra_args)])
    use_store = os.environ.get("VENTRA_TIDY_CACHE", "1") != "0"

    failed = 0
    stored = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        results = pool.map(lambda entry: analyse(entry, options.build_dir, tidy_options, extra_args, setting, use_store),
                           sorted(units.values(), key=lambda entry: entry["file"]))
        for text, clean, from_store in results:
            if text:
                sys.stdout.write(text)
                sys.stdout.flush()
            failed += not clean
            stored += from_store
    print(f"clang-tidy: {len(units)} units, {stored} clean before with the same text, {failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
