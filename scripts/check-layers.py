#!/usr/bin/env python3
"""Checks the module boundaries of the tree against the level table below.

Fails (exit 1) on
  - a file that includes a header of a module its target does not link, directly or transitively;
  - a link that goes up the level table or sideways within one level, a test-only library linked
    by anything but tests and benchmarks, and a test-only library that gives a test binary a
    module that is not below the module under test;
  - two headers with one base name anywhere in the tree.

The link graph and the targets' sources come from CMake itself: the script configures a scratch
build (tests and benchmarks on) in a temporary folder and reads its graphviz output and its
file-API code model. Usage: scripts/check-layers.py [--cmake CMAKE]
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
from collections import defaultdict
from pathlib import Path, PurePosixPath

# The level table, bottom to top: a module links only modules of a lower level. Directories
# that do not exist yet are listed so that they need no change here when they arrive.
LEVELS = {
    "platform/base": 0,
    "platform/desktop": 1,
    "platform/security": 1,
    "platform/net": 1,
    "app/logging": 2,
    "updater-core": 2,
    "app/foundation": 3,
    "app/widgets": 4,
    "app/annotations": 4,
    "app/statistics": 4,
    "app/canvas/model": 5,
    "app/scrolling/model": 5,
    "app/recognition/model": 5,
    "app/capture": 6,
    "app/canvas": 7,
    "app/toolbars": 8,
    "app/scrolling": 8,
    "app/recognition": 8,
    "app/editor": 9,
    "app/updater": 9,
    "app/shell": 10,
    # The programs beside the application: the privileged helper and the build tools. Nothing
    # of the application links them.
    "helper": 11,
    "tools": 11,
}

# The models and the layers below them are used without a widget stack: nothing they link may
# bring in Qt Widgets, so their tests run on a QGuiApplication or none.
WIDGET_FREE = {"platform/base", "platform/desktop", "platform/security", "platform/net",
               "app/logging", "updater-core", "app/foundation", "app/annotations",
               "app/statistics", "app/canvas/model", "app/scrolling/model",
               "app/recognition/model"}
WIDGETS_TARGET = "Qt6::Widgets"

# Libraries for tests only: linked by tests and benchmarks, never by a module or a program.
TEST_ONLY_DIRS = {"platform/testing"}

# Benchmarks sit above everything and may link anything.
BENCH_DIRS = {"bench"}

HEADER_SUFFIXES = {".h", ".hh", ".hpp", ".hxx"}
SOURCE_SUFFIXES = HEADER_SUFFIXES | {".c", ".cc", ".cpp", ".cxx"}
LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "MODULE_LIBRARY", "OBJECT_LIBRARY",
                 "INTERFACE_LIBRARY"}
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
CLIENT = "client-zs-check-layers"


class Problems:
    def __init__(self):
        self.lines = []

    def add(self, where, text):
        self.lines.append(f"{where}: {text}")


def is_build_dir(path):
    return (path / "CMakeCache.txt").exists() or path.name.startswith(".")


def tree_files(root):
    """Every file of the tree below root, build folders and hidden folders left out."""
    for dirpath, dirnames, filenames in os.walk(root):
        here = Path(dirpath)
        dirnames[:] = sorted(d for d in dirnames
                             if not is_build_dir(here / d) and not (here == root and d == "build"))
        for name in sorted(filenames):
            yield (here / name).relative_to(root).as_posix()


def configure(root, cmake, scratch):
    query = scratch / ".cmake" / "api" / "v1" / "query" / CLIENT
    query.mkdir(parents=True)
    (query / "query.json").write_text(
        json.dumps({"requests": [{"kind": "codemodel", "version": 2}]}))
    # One graph file, not one per target.
    (scratch / "CMakeGraphVizOptions.cmake").write_text(
        "set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n")
    dot = scratch / "links.dot"
    result = subprocess.run(
        [cmake, "-S", str(root), "-B", str(scratch), "-G", "Ninja", "-DZS_BUILD_TESTS=ON",
         "-DZS_BUILD_BENCH=ON", f"--graphviz={dot}"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.stderr.write(result.stdout)
        raise SystemExit("check-layers: the scratch configure failed")
    return dot


def read_links(dot):
    """Direct link edges between targets, from CMake's graphviz output."""
    names = {}
    edges = defaultdict(set)
    node_re = re.compile(r'^\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"\\]+)')
    edge_re = re.compile(r'^\s*"(node\d+)"\s*->\s*"(node\d+)"')
    for line in dot.read_text().splitlines():
        if m := node_re.match(line):
            names[m.group(1)] = m.group(2)
        elif m := edge_re.match(line):
            edges[m.group(1)].add(m.group(2))
    return {names[a]: {names[b] for b in bs} for a, bs in edges.items()}


def backtrace_site(graph, index):
    """The first frame of a backtrace outside the project's CMake helpers, as "file:line"."""
    fallback = None
    while index is not None:
        node = graph["nodes"][index]
        file = graph["files"][node["file"]]
        if "line" in node:
            site = f"{file}:{node['line']}"
            fallback = fallback or site
            if not file.startswith("cmake/") and not file.startswith("/"):
                return site
        index = node.get("parent")
    return fallback or "CMakeLists.txt"


class Target:
    def __init__(self, data, root):
        self.name = data["name"]
        self.type = data["type"]
        self.dir = PurePosixPath(data["paths"]["source"]).as_posix()
        self.sources = []
        for src in data.get("sources", []):
            path = Path(src["path"])
            if src.get("isGenerated") or path.is_absolute():
                continue
            if path.suffix in SOURCE_SUFFIXES and (root / path).exists():
                self.sources.append(path.as_posix())
        graph = data.get("backtraceGraph")
        self.site = backtrace_site(graph, data.get("backtrace")) if graph else self.dir
        # Where each direct dependency was declared.
        self.dep_sites = {}
        for dep in data.get("dependencies", []):
            if graph and "backtrace" in dep:
                self.dep_sites[dep["id"].split("::@")[0]] = backtrace_site(graph, dep["backtrace"])
        self.is_library = self.type in LIBRARY_TYPES
        self.test_side = False
        self.module = None


def read_targets(scratch, root):
    reply = scratch / ".cmake" / "api" / "v1" / "reply"
    index = json.loads(max(reply.glob("index-*.json")).read_text())
    codemodel_file = index["reply"][CLIENT]["query.json"]["responses"][0]["jsonFile"]
    codemodel = json.loads((reply / codemodel_file).read_text())
    targets = {}
    for entry in codemodel["configurations"][0]["targets"]:
        data = json.loads((reply / entry["jsonFile"]).read_text())
        if data["type"] == "UTILITY":
            continue
        targets[data["name"]] = Target(data, root)
    return targets


def in_tests_dir(path):
    return "tests" in PurePosixPath(path).parts[:-1]


def module_of(path, module_dirs):
    """The deepest module folder that holds path (a file or a folder)."""
    parts = PurePosixPath(path).parts
    for n in range(len(parts), 0, -1):
        candidate = "/".join(parts[:n])
        if candidate in module_dirs:
            return candidate
    return None


def closure(name, links, targets):
    seen = {name}
    todo = [name]
    while todo:
        for dep in links.get(todo.pop(), ()):
            if dep in targets and dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def read_includes(root, path):
    includes = []
    try:
        text = (root / path).read_text(errors="replace")
    except OSError:
        return includes
    for number, line in enumerate(text.splitlines(), 1):
        if m := INCLUDE_RE.match(line):
            includes.append((number, m.group(1)))
    return includes


def level_text(module):
    if module in LEVELS:
        return f"{module}, level {LEVELS[module]}"
    return module


def check_duplicates(files, problems):
    by_name = defaultdict(list)
    for path in files:
        if PurePosixPath(path).suffix in HEADER_SUFFIXES:
            by_name[PurePosixPath(path).name].append(path)
    for name, paths in sorted(by_name.items()):
        if len(paths) > 1:
            problems.add(paths[0], f'header name "{name}" also used by ' + ", ".join(paths[1:]))


def check_links(targets, links, problems):
    for target in targets.values():
        if target.module in BENCH_DIRS:
            continue
        for dep_name in sorted(links.get(target.name, ())):
            dep = targets.get(dep_name)
            if dep is None:
                continue
            site = target.dep_sites.get(dep_name, target.site)
            if dep.module in BENCH_DIRS:
                problems.add(site, f"{target.name} links the benchmark {dep.name}")
            elif dep.test_side:
                if not target.test_side:
                    problems.add(site, f"{target.name} ({level_text(target.module)}) links the "
                                 f"test-only {dep.name}: only tests and benchmarks may")
            elif target.module in TEST_ONLY_DIRS:
                continue  # judged against each test binary that links it, below
            elif dep.module == target.module:
                continue
            elif target.module not in LEVELS or dep.module not in LEVELS:
                continue  # reported once per folder, below
            elif LEVELS[dep.module] >= LEVELS[target.module]:
                problems.add(site, f"{target.name} ({level_text(target.module)}) links "
                             f"{dep.name} ({level_text(dep.module)}): a module links only "
                             "modules of a lower level")

    # A test-only library gives its test binary what it links: nothing at or above the module
    # under test but that module itself.
    for target in targets.values():
        if not target.test_side or target.module not in LEVELS:
            continue
        level = LEVELS[target.module]
        for helper_name in sorted(closure(target.name, links, targets)):
            helper = targets[helper_name]
            if helper.module not in TEST_ONLY_DIRS:
                continue
            for dep_name in sorted(links.get(helper_name, ())):
                dep = targets.get(dep_name)
                if dep is None or dep.test_side or dep.module == target.module:
                    continue
                if dep.module in LEVELS and LEVELS[dep.module] >= level:
                    problems.add(helper.dep_sites.get(dep_name, helper.site),
                                 f"{target.name} (tests of {level_text(target.module)}) gets "
                                 f"{dep.name} ({level_text(dep.module)}) through the test-only "
                                 f"{helper.name}: a test library may give only what is below "
                                 "the module under test")

    reported = set()
    for target in sorted(targets.values(), key=lambda t: t.name):
        module = target.module
        if module in LEVELS or module in TEST_ONLY_DIRS or module in BENCH_DIRS:
            continue
        if module not in reported:
            reported.add(module)
            problems.add(target.site, f"{target.name} lives in {module}, which has no level: "
                         "add its folder to LEVELS in scripts/check-layers.py")


def check_widget_free(targets, links, problems):
    for target in targets.values():
        if target.test_side or target.module not in WIDGET_FREE:
            continue
        seen = {target.name}
        todo = [(target.name, [target.name])]
        while todo:
            name, path = todo.pop()
            for dep in links.get(name, ()):
                if dep == WIDGETS_TARGET:
                    problems.add(target.site, f"{target.name} ({target.module}) must not link "
                                 f"{WIDGETS_TARGET}, but does through " + " -> ".join(path + [dep]))
                    todo.clear()
                    break
                if dep not in seen:
                    seen.add(dep)
                    todo.append((dep, path + [dep]))


def check_includes(root, files, targets, links, module_dirs, problems):
    headers = defaultdict(list)
    for path in files:
        if PurePosixPath(path).suffix in HEADER_SUFFIXES:
            headers[PurePosixPath(path).name].append(path)

    scanned = [p for p in files
               if PurePosixPath(p).suffix in SOURCE_SUFFIXES and module_of(p, module_dirs)]
    includes = {p: read_includes(root, p) for p in scanned}

    def resolve(including, name):
        """The headers an include may mean: more than one only with a duplicate name."""
        candidates = headers.get(PurePosixPath(name).name, [])
        if len(candidates) > 1:
            # The compiler looks beside the including file first.
            beside = [c for c in candidates
                      if PurePosixPath(c).parent == PurePosixPath(including).parent]
            candidates = beside or [c for c in candidates if c.endswith(name)] or candidates
        return candidates

    resolved = {p: [(n, name, resolve(p, name)) for n, name in incs]
                for p, incs in includes.items()}

    # The libraries that provide a header: the one that compiles its .cpp, else every library
    # of its folder.
    compiled_by = defaultdict(set)
    for target in targets.values():
        for src in target.sources:
            compiled_by[src].add(target.name)

    def providers(header):
        module = module_of(header, module_dirs)
        stem = PurePosixPath(header).with_suffix("")
        for suffix in (".cpp", ".cc", ".cxx", ".c"):
            libs = {t for t in compiled_by.get(str(stem) + suffix, ()) if targets[t].is_library}
            if libs:
                return libs
        return {t.name for t in targets.values() if t.is_library and t.dir == module}

    # Test support files (under tests/ or in a test-only folder) are judged in every target
    # that compiles them, also through other headers; everything else by its own module.
    def test_support(path):
        return in_tests_dir(path) or module_of(path, module_dirs) in TEST_ONLY_DIRS

    contexts = defaultdict(set)
    for target in targets.values():
        for src in target.sources:
            contexts[src].add(target.name)
        seen = set(target.sources)
        todo = list(target.sources)
        while todo:
            for _, _, candidates in resolved.get(todo.pop(), ()):
                for header in candidates:
                    if header not in seen:
                        seen.add(header)
                        todo.append(header)
                        if test_support(header):
                            contexts[header].add(target.name)

    closures = {name: closure(name, links, targets) for name in targets}
    for path in scanned:
        module = module_of(path, module_dirs)
        users = contexts.get(path)
        if not users:
            if test_support(path):
                users = {t.name for t in targets.values() if t.test_side and t.module == module}
            else:
                users = {t.name for t in targets.values()
                         if t.is_library and t.dir == module and t.sources}
            if not users:
                users = {t.name for t in targets.values() if t.module == module}
        for number, name, candidates in resolved[path]:
            # A header not in the tree is generated or from outside; a duplicate name is
            # reported on its own, so any one of its headers will do here.
            owners = {h: module_of(h, module_dirs) for h in candidates}
            if not owners or module in owners.values() or None in owners.values():
                continue
            header = candidates[0]
            owner = owners[header]
            libs = providers(header)
            for user in sorted(users):
                if any(targets[user].module == owners[h] or providers(h) & closures[user]
                       for h in candidates):
                    continue
                if libs:
                    needed = " or ".join(sorted(libs))
                    problems.add(f"{path}:{number}", f'includes "{name}" of {owner}, but '
                                 f"{user} does not link {needed}")
                else:
                    problems.add(f"{path}:{number}", f'includes "{name}" of {owner}, which '
                                 "has no library to link")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cmake", default="cmake", help="the cmake program to configure with")
    args = parser.parse_args()
    root = Path(__file__).resolve().parent.parent

    with tempfile.TemporaryDirectory(prefix="zs-check-layers-") as tmp:
        scratch = Path(tmp)
        dot = configure(root, args.cmake, scratch)
        links = read_links(dot)
        targets = read_targets(scratch, root)

    module_dirs = set(LEVELS) | TEST_ONLY_DIRS | BENCH_DIRS | {t.dir for t in targets.values()}
    for target in targets.values():
        target.module = module_of(target.dir, module_dirs)
        target.test_side = (target.module in TEST_ONLY_DIRS
                            or any(in_tests_dir(s) for s in target.sources))

    files = list(tree_files(root))
    problems = Problems()
    check_duplicates(files, problems)
    check_links(targets, links, problems)
    check_widget_free(targets, links, problems)
    check_includes(root, files, targets, links, module_dirs, problems)

    if problems.lines:
        for line in problems.lines:
            print(line, file=sys.stderr)
        print(f"check-layers: {len(problems.lines)} problem(s)", file=sys.stderr)
        return 1
    print(f"check-layers: {len(targets)} targets and their includes keep to the level table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
