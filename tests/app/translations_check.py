#!/usr/bin/python3
"""The translations are complete: lupdate, run over the window's sources into copies of the .ts
files, finds no text that is new or gone, and every entry is finished, keeps the source's
%-arguments, and (English) holds no Chinese. The Chinese file's translation is the source itself,
except for the few texts of Qt's own it carries (Chinese there).

    translations_check.py LUPDATE SOURCE_ROOT SOURCE_LIST TS_FILE...
"""
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

lupdate, root, source_list, *ts_files = sys.argv[1:]
cjk = re.compile(r"[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]")
arg = re.compile(r"%\d")
problems = []


def text_of(element):
    # <byte value="xd"/> stands for a character XML cannot hold (CR).
    out = element.text or ""
    for child in element:
        if child.tag == "byte":
            out += chr(int(child.get("value").lstrip("x"), 16))
        out += child.tail or ""
    return out


with tempfile.TemporaryDirectory() as tmp:
    copies = []
    for ts in ts_files:
        copy = Path(tmp) / Path(ts).name
        shutil.copyfile(ts, copy)
        copies.append(copy)
    run = subprocess.run([lupdate, "-I", root, "-locations", "none", "-no-obsolete", "@" + source_list, "-ts", *map(str, copies)],
                         capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("lupdate failed:\n" + run.stdout + run.stderr)
    for ts, copy in zip(ts_files, copies):
        name = Path(ts).name
        english = name.endswith("_en.ts")
        for context in ET.parse(copy).getroot().iter("context"):
            ctx = context.findtext("name")
            for message in context.iter("message"):
                source = text_of(message.find("source"))
                translation = message.find("translation")
                where = f"{name} [{ctx}] {source!r}"
                kind = translation.get("type")
                if kind == "vanished" or kind == "obsolete":
                    problems.append(f"{where}: no longer in the sources (run the update_translations target)")
                    continue
                if kind == "unfinished":
                    problems.append(f"{where}: unfinished (a new text? run update_translations and translate it)")
                    continue
                text = text_of(translation)
                if not text.strip():
                    problems.append(f"{where}: empty translation")
                if sorted(set(arg.findall(source))) != sorted(set(arg.findall(text))):
                    problems.append(f"{where}: the %-arguments differ in {text!r}")
                if english and cjk.search(text):
                    problems.append(f"{where}: Chinese left in {text!r}")
                # Our texts are written in Chinese; a text of Qt's own (context Q...) is English.
                if not english and ctx.startswith("Q") and not cjk.search(text):
                    problems.append(f"{where}: Qt's text left in English: {text!r}")
                elif not english and not ctx.startswith("Q") and text != source:
                    problems.append(f"{where}: the Chinese text is the source itself, not {text!r}")

if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"{len(ts_files)} translation files complete")
