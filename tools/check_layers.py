#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the layers of src/ keep to the graph the build declares (src/CMakeLists.txt).

A layer may use itself and the layers it reaches through the graph, nothing else.

  check_layers.py includes --src DIR --layer NAME=USED,USED ...
      Every #include in DIR/<layer>/ of a header in DIR/<folder>/ must name a folder the
      layer may use; every folder of DIR holding sources must be a layer.
  check_layers.py symbols --nm NM --layer NAME=USED,USED ... --archive NAME=FILE ...
      No object of a layer's archive may take a symbol that another layer's archive defines
      (strongly: weak copies of inline functions and templates are every user's own) unless
      the layer may use that layer.

Prints one line per fault and exits 1 when there is any, 0 otherwise.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".inc", ".ipp", ".c", ".cc", ".cpp", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# nm types of a symbol an object itself defines for others to use.
STRONG_TYPES = set("TDBRGSC")


def parse_graph(pairs):
    uses = {}
    for pair in pairs:
        name, _, used = pair.partition("=")
        uses[name] = [u for u in used.split(",") if u]
    for name, used in uses.items():
        for u in used:
            if u not in uses:
                sys.exit(f"check_layers.py: layer {name} uses {u}, which is no layer")
    return uses


def reach(uses):
    """Each layer with every layer it may use, itself included."""
    allowed = {}

    def visit(name, seen):
        if name in allowed:
            return allowed[name]
        if name in seen:
            sys.exit(f"check_layers.py: the layers {' -> '.join(seen + [name])} form a loop")
        result = {name}
        for u in uses[name]:
            result |= visit(u, seen + [name])
        allowed[name] = result
        return result

    for name in uses:
        visit(name, [])
    return allowed


def may_use(allowed, layer):
    return ", ".join(sorted(allowed[layer]))


def check_includes(src, uses):
    allowed = reach(uses)
    src = os.path.realpath(src)
    folders = {d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d))}
    faults = []

    for folder in sorted(folders):
        if folder in uses:
            continue
        for root, _, files in os.walk(os.path.join(src, folder)):
            if any(f.endswith(SOURCE_SUFFIXES) for f in files):
                faults.append(f"{os.path.relpath(root, os.path.dirname(src))}: "
                              f"sources in src/{folder}/, which is no layer")
                break

    for layer in uses:
        top = os.path.join(src, layer)
        for root, _, files in os.walk(top):
            for f in sorted(files):
                if not f.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(root, f)
                shown = os.path.relpath(path, os.path.dirname(src))
                with open(path, encoding="utf-8", errors="surrogateescape") as text:
                    for number, line in enumerate(text, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        quote, name = m.groups()
                        target = None
                        if quote == '"':
                            beside = os.path.normpath(os.path.join(root, name))
                            if os.path.exists(beside):
                                target = os.path.realpath(beside)
                        if target is None:
                            first = name.replace("\\", "/").split("/")[0]
                            if first not in folders:
                                continue  # a header from outside src/
                            target = os.path.join(src, name)
                        rel = os.path.relpath(target, src)
                        if rel.startswith(".."):
                            continue
                        parts = rel.split(os.sep)
                        folder = parts[0] if len(parts) > 1 else None
                        if folder == layer or folder in allowed[layer]:
                            continue
                        if folder is None:
                            what = "src/ itself, which is no layer"
                        elif folder not in uses:
                            what = f"src/{folder}/, which is no layer"
                        else:
                            what = f"layer {folder}"
                        faults.append(f'{shown}:{number}: {layer} includes "{name}" from {what}; '
                                      f"{layer} may use only: {may_use(allowed, layer)}")
    return faults


def read_symbols(nm, archive):
    """(object, symbol, type) of every external symbol of an archive."""
    out = subprocess.run([nm, "-A", "-P", "-g", archive], check=True, capture_output=True,
                         text=True).stdout
    symbols = []
    for line in out.splitlines():
        where, _, rest = line.partition(": ")
        fields = rest.split()
        if len(fields) < 2:
            continue
        m = re.search(r"\[(.*)\]$", where)
        symbols.append((m.group(1) if m else where, fields[0], fields[1]))
    return symbols


def demangle(names):
    cxxfilt = shutil.which("c++filt")
    if not cxxfilt or not names:
        return {n: n for n in names}
    out = subprocess.run([cxxfilt], input="\n".join(names) + "\n", capture_output=True,
                         text=True).stdout.splitlines()
    return dict(zip(names, out)) if len(out) == len(names) else {n: n for n in names}


def check_symbols(nm, uses, archives):
    allowed = reach(uses)
    symbols = {layer: read_symbols(nm, path) for layer, path in archives.items()}
    defined_by = {}
    for layer, entries in symbols.items():
        for _, name, kind in entries:
            if kind in STRONG_TYPES:
                defined_by.setdefault(name, set()).add(layer)
    found = []
    for layer, entries in symbols.items():
        own = {name for _, name, kind in entries if kind != "U"}
        for obj, name, kind in entries:
            if kind != "U" or name in own:
                continue
            for owner in sorted(defined_by.get(name, ())):
                if owner not in allowed[layer]:
                    found.append((layer, obj, name, owner))
    names = demangle(sorted({name for _, _, name, _ in found}))
    return [f"{os.path.basename(archives[layer])}({obj}): {layer} uses {names[name]} "
            f"of layer {owner}; {layer} may use only: {may_use(allowed, layer)}"
            for layer, obj, name, owner in found]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", choices=["includes", "symbols"])
    parser.add_argument("--layer", action="append", default=[], metavar="NAME=USED,...")
    parser.add_argument("--src")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--archive", action="append", default=[], metavar="NAME=FILE")
    args = parser.parse_args()
    uses = parse_graph(args.layer)
    if not uses:
        sys.exit("check_layers.py: no layers given")

    if args.what == "includes":
        if not args.src:
            sys.exit("check_layers.py: includes needs --src")
        faults = check_includes(args.src, uses)
        checked = f"the includes of {len(uses)} layers"
    else:
        archives = dict(a.partition("=")[::2] for a in args.archive)
        unknown = [a for a in archives if a not in uses]
        if unknown or not archives:
            sys.exit(f"check_layers.py: archives {unknown or 'none'} of no layer")
        faults = check_symbols(args.nm, uses, archives)
        checked = f"the symbols of {len(archives)} layer archives"

    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} use(s) of a layer outside the graph in {checked}")
        return 1
    print(f"{checked}: every use within the graph")
    return 0


if __name__ == "__main__":
    sys.exit(main())
