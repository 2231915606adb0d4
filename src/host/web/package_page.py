#!/usr/bin/env python3
"""Puts the web build's pages together (run by scripts/build-web.sh).

Each route's module gets the appended block (the song, then the settings
byte) as its last custom section, so that, as on the desktop, the
executable's image ends with the block and its last byte is the settings
byte. The Worker route is a folder of files; the Asyncify route is one HTML
file with the scripts, the style and the module (base64) inside it.
"""
import argparse
import base64
import pathlib
import shutil

PAGE_FILES = ["page.css", "page.js", "layout.js", "worker.js", "audio.js"]
SECTION_NAME = b"bbsintro.appended"


def leb128(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def with_appended_block(module, block):
    if module[:4] != b"\0asm":
        raise SystemExit("package_page: not a WebAssembly module")
    payload = leb128(len(SECTION_NAME)) + SECTION_NAME + block
    return module + b"\0" + leb128(len(payload)) + payload


def inline_script(text):
    # A script element ends at the first "</script", wherever it stands.
    return text.replace("</script", "<\\/script")


def main():
    parser = argparse.ArgumentParser()
    for name in ["appended", "web", "worker", "asyncify", "readme", "out"]:
        parser.add_argument("--" + name, required=True, type=pathlib.Path)
    args = parser.parse_args()
    block = args.appended.read_bytes()
    page = (args.web / "page.html").read_text()
    args.out.mkdir(parents=True, exist_ok=True)

    # The Worker route: the page and its files side by side.
    for name in PAGE_FILES:
        shutil.copyfile(args.web / name, args.out / name)
    shutil.copyfile(args.worker / "bbsintro.js", args.out / "bbsintro.js")
    (args.out / "bbsintro.wasm").write_bytes(with_appended_block((args.worker / "bbsintro.wasm").read_bytes(), block))
    (args.out / "index.html").write_text(page)
    shutil.copyfile(args.readme, args.out / "README.md")

    # The Asyncify route: one file.
    module = with_appended_block((args.asyncify / "bbsintro.wasm").read_bytes(), block)
    read = lambda name: (args.web / name).read_text()
    single = page.replace('data-route="worker"', 'data-route="asyncify"')
    single = single.replace('<link rel="stylesheet" href="page.css">', "<style>\n" + read("page.css") + "</style>")
    scripts = (
        '<script type="text/plain" id="audio-worklet">\n' + inline_script(read("audio.js")) + "</script>\n"
        '<script type="application/octet-stream" id="wasm">\n' + base64.b64encode(module).decode() + "\n</script>\n"
        "<script>\n" + inline_script(read("layout.js")) + "</script>\n"
        "<script>\n" + inline_script(read("page.js")) + "</script>\n"
        "<script>\n" + inline_script((args.asyncify / "bbsintro.js").read_text()) + "</script>"
    )
    single = single.replace('<script src="layout.js"></script>\n<script src="page.js"></script>', scripts)
    (args.out / "bbsintro.html").write_text(single)


if __name__ == "__main__":
    main()
