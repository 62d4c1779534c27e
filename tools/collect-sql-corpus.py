#!/usr/bin/env python3
"""Collects the SQL statements of the application and of the tests into the seed corpus of the
statement parser's fuzz target (tests/fuzz/corpus/fuzz_statement_parse), one file per statement
named by its hash. Rerun it as statements are added; seeds already there are kept.

A statement is a C++ string literal (adjacent literals joined) whose text starts with a word
that leads an SQL command."""
import hashlib
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = ["app", "engine", "tests"]
CORPUS = ROOT / "tests/fuzz/corpus/fuzz_statement_parse"
LEADING = re.compile(r"^\s*\(?\s*(select|insert|update|delete|create|drop|alter|rename|start|"
                     r"commit|rollback)\b", re.IGNORECASE)
# One or more adjacent ordinary string literals.
LITERALS = re.compile(r'"(?:[^"\\\n]|\\.)*"(?:\s*"(?:[^"\\\n]|\\.)*")*')
PIECE = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def unescape(s):
    return s.encode("latin-1", "backslashreplace").decode("unicode_escape")


def statements():
    for folder in SOURCES:
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h") or "corpus" in path.parts:
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for match in LITERALS.finditer(text):
                try:
                    value = "".join(unescape(p) for p in PIECE.findall(match.group(0)))
                except (UnicodeDecodeError, ValueError):
                    continue
                if LEADING.match(value):
                    yield value


def main():
    CORPUS.mkdir(parents=True, exist_ok=True)
    added = 0
    for statement in sorted(set(statements())):
        data = statement.encode("utf-8")
        name = CORPUS / ("seed_" + hashlib.sha1(data).hexdigest()[:16])
        if not name.exists():
            name.write_bytes(data)
            added += 1
    print(f"{added} new seeds in {CORPUS.relative_to(ROOT)}", file=sys.stderr)


if __name__ == "__main__":
    main()
