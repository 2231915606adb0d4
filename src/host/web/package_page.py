#!/usr/bin/env python3
"""Puts the web build's pages together (run by scripts/build-web.sh).

Each route's module gets the appended block (the song, then the settings
byte) as its last custom section, so that, as on the desktop, the
executable's image ends with the block and its last byte is the settings
byte. The Worker route is a folder of files; the Asyncify route is one HTML
file with the scripts, the style and the module (base64) inside it.

A board's page (--title, and --link for its address) carries the board's
name as its title and, in the line under the intro, a link to the board in
place of the link to our README.
"""
import argparse
import base64
import html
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


PROJECT_LINK = '<a id="about" href="README.md">About BBSINTRO</a>'


def board_page(page, title, link):
    """The page with a board's name as its title and the link to the board."""
    if link and not link.startswith(("https://", "http://", "telnet://")):
        raise SystemExit("package_page: --link takes a web or telnet address, not " + link)
    name = html.escape(title)
    page = page.replace("<title>BBSINTRO</title>", "<title>" + name + "</title>")
    board = '<a id="about" href="%s">%s</a>' % (html.escape(link, quote=True), name) if link else '<span id="about">%s</span>' % name
    return page.replace(PROJECT_LINK, board)


def main():
    parser = argparse.ArgumentParser()
    for name in ["appended", "web", "keymap", "worker", "asyncify", "readme", "out"]:
        parser.add_argument("--" + name, required=True, type=pathlib.Path)
    parser.add_argument("--title")
    parser.add_argument("--link")
    args = parser.parse_args()
    block = args.appended.read_bytes()
    page = (args.web / "page.html").read_text()
    if PROJECT_LINK not in page:
        raise SystemExit("package_page: page.html has no link to the README to replace")
    if args.title or args.link:
        page = board_page(page, args.title or "BBSINTRO", args.link)
    args.out.mkdir(parents=True, exist_ok=True)

    # The Worker route: the page and its files side by side.
    for name in PAGE_FILES:
        shutil.copyfile(args.web / name, args.out / name)
    shutil.copyfile(args.keymap, args.out / "keymap.js")
    shutil.copyfile(args.worker / "bbsintro.js", args.out / "bbsintro.js")
    (args.out / "bbsintro.wasm").write_bytes(with_appended_block((args.worker / "bbsintro.wasm").read_bytes(), block))
    (args.out / "index.html").write_text(page)
    if PROJECT_LINK in page:
        shutil.copyfile(args.readme, args.out / "README.md")
    else:
        (args.out / "README.md").unlink(missing_ok=True)

    # The Asyncify route: one file.
    module = with_appended_block((args.asyncify / "bbsintro.wasm").read_bytes(), block)
    read = lambda name: (args.web / name).read_text()
    single = page.replace('data-route="worker"', 'data-route="asyncify"')
    single = single.replace('<link rel="stylesheet" href="page.css">', "<style>\n" + read("page.css") + "</style>")
    scripts = (
        '<script type="text/plain" id="audio-worklet">\n' + inline_script(read("audio.js")) + "</script>\n"
        '<script type="application/octet-stream" id="wasm">\n' + base64.b64encode(module).decode() + "\n</script>\n"
        "<script>\n" + inline_script(read("layout.js")) + "</script>\n"
        "<script>\n" + inline_script(args.keymap.read_text()) + "</script>\n"
        "<script>\n" + inline_script(read("page.js")) + "</script>\n"
        "<script>\n" + inline_script((args.asyncify / "bbsintro.js").read_text()) + "</script>"
    )
    page_scripts = '<script src="layout.js"></script>\n<script src="keymap.js"></script>\n<script src="page.js"></script>'
    if page_scripts not in single:
        raise SystemExit("package_page: page.html does not load layout.js, keymap.js and page.js")
    single = single.replace(page_scripts, scripts)
    (args.out / "bbsintro.html").write_text(single)


if __name__ == "__main__":
    main()
