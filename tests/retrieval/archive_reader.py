#!/usr/bin/env python3
"""Reads file archives, as a second reader beside the library's own.

Usage: archive_reader.py ARCHIVE OUTPUT_DIR

An archive is a Huffman stream (read by tests/util/huffman_reader.py) of an
XML document: the root "XmlBase64", its first child "ArchiveName" holding the
archive's name, then one "FileBase64" per file, its "Name" attribute the
file's name and its text the file's bytes in Base64.

Writes OUTPUT_DIR/manifest.json (the archive name and the file names, in
order) and the bytes of file i (from 1) to OUTPUT_DIR/i. Exits with status 1
on an archive it cannot read.
"""

import base64
import binascii
import json
import os
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "util"))
import huffman_reader  # noqa: E402


def read_archive(stream):
    root = ElementTree.fromstring(huffman_reader.decode(stream))
    if root.tag != "XmlBase64" or len(root) == 0 or root[0].tag != "ArchiveName":
        raise ValueError("not an archive document")
    name = root[0].text or ""
    files = []
    for element in root[1:]:
        if element.tag != "FileBase64" or "Name" not in element.attrib:
            raise ValueError("not a file element: " + element.tag)
        files.append((element.attrib["Name"], base64.b64decode(element.text or "", validate=True)))
    return name, files


def main(args):
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(args[0], "rb") as f:
        stream = f.read()
    try:
        name, files = read_archive(stream)
    except (ValueError, IndexError, ElementTree.ParseError, binascii.Error) as error:
        print(f"{args[0]}: {error}", file=sys.stderr)
        return 1
    for index, (_, data) in enumerate(files, start=1):
        with open(os.path.join(args[1], str(index)), "wb") as f:
            f.write(data)
    with open(os.path.join(args[1], "manifest.json"), "w", encoding="utf-8") as f:
        json.dump({"name": name, "files": [file_name for file_name, _ in files]}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
