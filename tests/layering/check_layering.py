#!/usr/bin/env python3
"""Checks that the library's layers depend downwards only.

  check_layering.py SRC_DIR [--archive LAYER=PATH ...] [--links LAYER=TARGET,TARGET ...]
                           [--sources LAYER=FILE,FILE ...]

SRC_DIR: every #include "<folder>/..." in src/<layer>/ must name the layer itself or one below it,
and only src/platform includes operating-system and desktop headers.
--archive: the layer's static library; a symbol it needs that no allowed layer defines, but a
layer it may not use does, is a dependency that bypasses the includes.
--links: the layer's link libraries; a vrtf_ layer among them must be one it may use.
--sources: the files the layer's library compiles; each source file in src/<layer>/ must be
compiled by that layer's library and no other (the exports and other platforms' folders aside).
Prints one line per violation and exits 1 when there is any.
"""
import argparse
import os
import re
import subprocess
import sys

# interface -> globalblue -> framework -> receipt, io -> base -> platform; globalblue -> dbproxy -> base.
DIRECT = {
    "platform": [],
    "base": ["platform"],
    "io": ["base"],
    "receipt": ["base"],
    "framework": ["receipt", "io"],
    "dbproxy": ["base"],
    "globalblue": ["framework", "dbproxy"],
    "interface": ["globalblue"],
}


def below(layer):
    """The layer itself and every layer it builds on."""
    allowed, todo = set(), [layer]
    while todo:
        name = todo.pop()
        if name not in allowed:
            allowed.add(name)
            todo.extend(DIRECT[name])
    return allowed


# Headers that only one operating system has, and the desktop and printing libraries.
OS_HEADER = re.compile(
    r"^(unistd|dlfcn|termios|fcntl|poll|pthread|pty|pwd|grp|dirent|iconv|netdb|syslog|spawn|"
    r"windows|winsock2|ws2tcpip|shlobj|objbase|oleauto)\.h$"
    r"|^(sys|netinet|arpa|gtk|gdk|glib|gio|webkit2|jsc|cups|cairo)[/-]"
    r"|^(glib|cairo|gtk)\.h$|^(glib|cairo)-")
# The same, as link libraries.
OS_LIBRARY = re.compile(r"WEBKITGTK|GTK|Cups::|CAIRO|^dl$|^-ldl$|^(gtk|gdk|webkit|cups|cairo)", re.IGNORECASE)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")


def check_includes(src):
    problems = []
    for layer in sorted(os.listdir(src)):
        root = os.path.join(src, layer)
        if not os.path.isdir(root):
            continue
        if layer not in DIRECT:
            problems.append(f"src/{layer}: a folder that is no layer")
            continue
        allowed = below(layer)
        for folder, _, files in sorted(os.walk(root)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                shown = os.path.relpath(path, os.path.dirname(src))
                with open(path, encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        kind, header = match.groups()
                        where = f"{shown}:{number}: #include {kind}{header}{'>' if kind == '<' else kind}"
                        if kind == "<":
                            if layer != "platform" and OS_HEADER.search(header):
                                problems.append(f"{where}: an operating-system header outside src/platform")
                            continue
                        if header.startswith("../"):
                            problems.append(f"{where}: a relative path out of the folder")
                            continue
                        top = header.split("/", 1)[0] if "/" in header else None
                        if top in DIRECT and top not in allowed:
                            problems.append(f"{where}: {layer} may not use {top}")
    return problems


def symbols(archive):
    """(defined, undefined) symbol names of a static library."""
    def names(*flags):
        out = subprocess.run(["nm", "--format=posix", *flags, archive], check=True,
                             capture_output=True, text=True).stdout
        found = set()
        for line in out.splitlines():
            parts = line.split()
            # "name type [value size]"; member headers ("lib.a[obj.o]:") have no type.
            if len(parts) >= 2 and not parts[0].endswith(":"):
                found.add(parts[0])
        return found
    return names("--defined-only"), names("--undefined-only")


def demangled(symbol):
    try:
        return subprocess.run(["c++filt", symbol], check=True, capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return symbol


def check_symbols(archives):
    problems = []
    tables = {layer: symbols(path) for layer, path in archives.items()}
    for layer, (_, undefined) in sorted(tables.items()):
        allowed = below(layer)
        for symbol in sorted(undefined):
            if any(symbol in tables[other][0] for other in allowed if other in tables):
                continue
            owners = sorted(other for other in tables if other not in allowed and symbol in tables[other][0])
            if owners:
                problems.append(f"{archives[layer]}: {layer} needs {demangled(symbol)} from {', '.join(owners)}")
    return problems


def check_links(links):
    problems = []
    for layer, targets in sorted(links.items()):
        allowed = below(layer)
        for target in targets:
            if target.startswith("vrtf_") and target[5:] in DIRECT and target[5:] not in allowed:
                problems.append(f"vrtf_{layer} links {target}")
            elif layer != "platform" and OS_LIBRARY.search(target):
                problems.append(f"vrtf_{layer} links {target}: an operating-system library outside vrtf_platform")
    return problems


# Compiled elsewhere: the exports go into the shared library itself; the window program is a
# program of its own; other platforms' code is not built here.
NOT_IN_A_LAYER = re.compile(r"^interface/Exports\.cpp$|^platform/win32/|^platform/posix/window/")


def check_sources(src, sources):
    problems = []
    if not sources:
        return problems
    owner = {}
    for layer, files in sources.items():
        for path in files:
            owner[os.path.relpath(path, src)] = layer
    for layer in sorted(DIRECT):
        root = os.path.join(src, layer)
        for folder, _, files in sorted(os.walk(root)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".cc", ".c")):
                    continue
                relative = os.path.relpath(os.path.join(folder, name), src)
                built_by = owner.pop(relative, None)
                if NOT_IN_A_LAYER.search(relative):
                    continue
                if built_by is None:
                    problems.append(f"src/{relative}: in no layer's source list (src/CMakeLists.txt)")
                elif built_by != layer:
                    problems.append(f"src/{relative}: built by vrtf_{built_by}, but it lies in src/{layer}")
    for relative, layer in sorted(owner.items()):
        problems.append(f"vrtf_{layer} builds {relative}, which is no file of src/")
    return problems


def pairs(values, split=None):
    result = {}
    for value in values or []:
        layer, _, rest = value.partition("=")
        if layer not in DIRECT:
            sys.exit(f"check_layering: unknown layer {layer!r}")
        result[layer] = [item for item in rest.split(split) if item] if split else rest
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("src")
    parser.add_argument("--archive", action="append")
    parser.add_argument("--links", action="append")
    parser.add_argument("--sources", action="append")
    args = parser.parse_args()
    problems = check_includes(args.src)
    problems += check_symbols(pairs(args.archive))
    problems += check_links(pairs(args.links, ","))
    problems += check_sources(args.src, pairs(args.sources, ","))
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layering: {len(problems)} problems with the layer order")
        return 1
    print("check_layering: every dependency points downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
