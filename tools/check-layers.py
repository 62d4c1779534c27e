#!/usr/bin/env python3
"""Checks the layering of the source tree; exits 1 and lists every offence when there is one.

Layers, bottom up: platform <- platform/db <- crypto <- engine/foundation <- engine/core <- engine/disk <-
engine/access <- engine/sql <- controls <- controls/date <- app. A file of a layer may include
headers of its own layer and of the layers below it, never of a layer above, nor of tests/,
bench/ or tools/. tests/, bench/ and tools/ (the command-line tools) may include anything.
Outside platform/ itself (platform/db is plain C++ too), no file includes an operating-system
header or uses errno (tests, benchmarks and tools included).

Usage: check-layers.py [source root]   (default: the folder above this script)
       check-layers.py --self-test       (plants offences in a scratch tree and finds them)
"""
import os
import re
import sys

LAYERS = ["platform", "platform/db", "crypto", "engine/foundation", "engine/core", "engine/disk",
          "engine/access", "engine/sql", "controls", "controls/date", "app"]
FREE = ["tests", "bench", "tools"]  # may include any layer
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
OS_HEADERS = re.compile(
    r"^(unistd|fcntl|dirent|dlfcn|pthread|poll|termios|sched|syslog|pwd|grp|signal|spawn|"
    r"windows|winsock2?|io|direct|arpa/.*|netinet/.*|net/.*|sys/.*|linux/.*|asm/.*)\.h$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
ERRNO = re.compile(r"\berrno\b")


def layer_of(path):
    """The index of the layer that holds `path` (relative to the root, '/'-separated), or None."""
    best = None
    for i, layer in enumerate(LAYERS):
        if path == layer or path.startswith(layer + "/"):
            if best is None or len(layer) > len(LAYERS[best]):
                best = i
    return best


def strip_comments(line, in_block):
    """The code of one line without comments and string literals (roughly), and whether a
    block comment is still open at its end."""
    out = []
    i = 0
    while i < len(line):
        if in_block:
            end = line.find("*/", i)
            if end < 0:
                return "".join(out), True
            i = end + 2
            in_block = False
        elif line.startswith("//", i):
            break
        elif line.startswith("/*", i):
            in_block = True
            i += 2
        elif line[i] == '"':
            j = i + 1
            while j < len(line) and line[j] != '"':
                j += 2 if line[j] == "\\" else 1
            out.append('""')
            i = j + 1
        else:
            out.append(line[i])
            i += 1
    return "".join(out), in_block


def check_file(root, rel, problems):
    own = layer_of(rel)
    free = any(rel.startswith(f + "/") for f in FREE)
    in_platform = own == 0
    folder = os.path.dirname(rel)
    in_block = False
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            where = f"{rel}:{number}"
            m = INCLUDE.match(line)
            if m:
                quoted, name = m.group(1) == '"', m.group(2)
                if not in_platform and OS_HEADERS.match(name):
                    problems.append(f"{where}: includes the operating-system header <{name}> "
                                    "outside platform/")
                if quoted and own is not None and not free:
                    target = name
                    local = os.path.normpath(os.path.join(folder, name)).replace(os.sep, "/")
                    if os.path.exists(os.path.join(root, local)):
                        target = local
                    if any(target.startswith(f + "/") for f in FREE):
                        problems.append(f"{where}: {LAYERS[own]} includes \"{name}\" of "
                                        f"{target.split('/')[0]}/")
                        continue
                    theirs = layer_of(target)
                    if theirs is not None and theirs > own:
                        problems.append(f"{where}: {LAYERS[own]} includes \"{name}\" of the "
                                        f"higher layer {LAYERS[theirs]}")
                continue
            code, in_block = strip_comments(line, in_block)
            if not in_platform and ERRNO.search(code):
                problems.append(f"{where}: uses errno outside platform/")


def find_problems(root):
    files = set()
    for top in LAYERS + FREE:
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = [d for d in dirnames if not d.startswith(".")]
            for name in filenames:
                if name.endswith(SOURCE_SUFFIXES):
                    rel = os.path.relpath(os.path.join(dirpath, name), root)
                    files.add(rel.replace(os.sep, "/"))
    problems = []
    for rel in sorted(files):
        check_file(root, rel, problems)
    return problems


def self_test():
    """Plants one offence of each kind in a scratch tree and checks that each is found."""
    import tempfile
    cases = {
        "engine/core/Good.cpp": '#include "engine/foundation/VLMTypes.h"\n#include "Local.h"\n'
                                '#include <cstdint>\n// errno in a comment is fine\n'
                                'const char* s = "errno";\n',
        "engine/core/Local.h": "",
        "engine/foundation/Up.cpp": '#include "engine/core/VLMBase.h"\n',
        "engine/foundation/Relative.cpp": '#include "../core/Local.h"\n',
        "controls/Down.cpp": '#include "engine/sql/X.h"\n#include "controls/date/DatCal.h"\n',
        "crypto/Os.cpp": "#include <sys/stat.h>\n",
        "engine/disk/Errno.cpp": "int e = errno;\n",
        "platform/Os.cpp": "#include <unistd.h>\nint e = errno;\n",
        "platform/Up.cpp": '#include "platform/db/Params.h"\n',
        "platform/db/Os.cpp": "#include <fcntl.h>\n",
        "platform/db/Down.cpp": '#include "platform/Variant.h"\n',
        "tests/engine/core/test_x.cpp": '#include "app/MainForm.h"\n',
        "tests/platform/test_os.cpp": "#include <fcntl.h>\n",
        "engine/sql/Test.cpp": '#include "tests/support/ScratchFolder.h"\n',
    }
    expected = [
        "controls/Down.cpp:2", "crypto/Os.cpp:1", "engine/disk/Errno.cpp:1",
        "engine/foundation/Relative.cpp:1", "engine/foundation/Up.cpp:1", "engine/sql/Test.cpp:1",
        "platform/Up.cpp:1", "platform/db/Os.cpp:1", "tests/platform/test_os.cpp:1",
    ]
    with tempfile.TemporaryDirectory() as root:
        for rel, text in cases.items():
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        found = sorted(p.split(": ")[0] for p in find_problems(root))
    if found != expected:
        print("self-test failed: found", found, "expected", expected)
        return 1
    return 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--self-test":
        return self_test()
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    problems = find_problems(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering problem(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
