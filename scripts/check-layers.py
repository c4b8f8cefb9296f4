#!/usr/bin/env python3
"""Fails when an #include runs against the layers or a CMake file compiles
another folder's sources.

The layers are written once, in the README's "Layers" section: a bullet per
folder, "- **`src/name`** — what it owns ... Uses: a, b." The check reads
that list, refuses a list with a cycle, then reads every #include "x/..."
line of the tree."""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent


def read_layers():
    text = (root / "README.md").read_text(encoding="utf-8")
    section = re.search(r"^## Layers\n(.*?)(?=^## )", text, re.S | re.M)
    if not section:
        sys.exit("check-layers: README.md has no '## Layers' section")
    allowed = {}
    for bullet in re.split(r"\n(?=- \*\*`)", section.group(1)):
        head = re.match(r"- \*\*`([a-z/]+)`\*\*", bullet)
        if not head:
            continue
        uses = re.search(r"Uses: ([^.]*)\.", bullet.replace("\n", " "))
        if not uses:
            sys.exit(f"check-layers: the bullet of {head.group(1)} names no 'Uses:'")
        names = [u.strip() for u in uses.group(1).split(",")]
        allowed[head.group(1)] = set() if names == ["nothing"] else set(names)
    return allowed


def check_acyclic(allowed):
    state = {}

    def visit(node, path):
        if state.get(node) == "done":
            return
        if state.get(node) == "open":
            sys.exit("check-layers: the layers in README.md run in a circle: " +
                     " -> ".join(path + [node]))
        state[node] = "open"
        for dep in allowed.get("src/" + node, set()):
            visit(dep, path + [node])
        state[node] = "done"

    for folder in allowed:
        if folder.startswith("src/"):
            visit(folder[4:], [])


def owner(path):
    parts = path.relative_to(root).parts
    if parts[0] == "src":
        return "src/" + parts[1]
    return parts[0]


def main():
    allowed = read_layers()
    check_acyclic(allowed)
    src_folders = {p.name for p in (root / "src").iterdir() if p.is_dir()}
    problems = []
    for folder in sorted(src_folders):
        if "src/" + folder not in allowed:
            problems.append(f"src/{folder}: not in README.md's Layers")
    include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')
    for path in sorted(root.glob("**/*")):
        rel = path.relative_to(root)
        if rel.parts[0] not in ("src", "tools", "tests", "bench", "fuzz"):
            continue
        if "node_modules" in rel.parts or path.suffix not in (".h", ".cpp", ".c", ".hpp"):
            continue
        me = owner(path)
        if me not in allowed:
            problems.append(f"{rel}: its folder {me} is not in README.md's Layers")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8",
                                                     errors="replace").splitlines(), 1):
            m = include.match(line)
            if not m:
                continue
            target = m.group(1)
            if target not in src_folders:
                continue  # the folder's own headers (cli/, samplecard/, support)
            if me == "src/" + target:
                continue
            if target not in allowed[me]:
                problems.append(f"{rel}:{number}: {me} may not include {target}/ "
                                f"(it uses: {', '.join(sorted(allowed[me])) or 'nothing'})")
    # A folder's CMake file builds its own sources only.
    source = re.compile(r"\$\{CMAKE_SOURCE_DIR\}/([\w./-]+\.(?:cpp|c|h))|(\.\./[\w./-]+\.(?:cpp|c))")
    for cmake in sorted(root.glob("**/CMakeLists.txt")):
        rel = cmake.relative_to(root)
        if "node_modules" in rel.parts or rel.parts[0] == "build" or len(rel.parts) == 1:
            continue
        here = cmake.parent
        for number, line in enumerate(cmake.read_text(encoding="utf-8").splitlines(), 1):
            for m in source.finditer(line):
                target = (root / m.group(1)) if m.group(1) else (here / m.group(2)).resolve()
                if here not in target.parents:
                    problems.append(f"{rel}:{number}: compiles {target.relative_to(root)}, "
                                    "a file of another folder")
    for p in problems:
        print(p)
    if problems:
        print(f"check-layers: {len(problems)} problem(s)")
        return 1
    print("check-layers: every include follows the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
