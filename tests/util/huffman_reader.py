#!/usr/bin/env python3
"""Reads Huffman archive streams, as a second reader beside the library's own.

Usage: huffman_reader.py STREAM OUTPUT [STREAM OUTPUT ...]

Each STREAM is: "HUF", a 16-bit big-endian table size T, T bytes of
(symbol, code length) pairs listing the leaves of the code tree from left to
right, the codes most significant bit first, the number of padding bits in
the last data byte and, when that number is 0, one more byte 0x00. The tree
is grown leaf by leaf: each leaf takes the leftmost free place at its depth.
Exits with status 1 on a stream it cannot read.
"""

import sys


class Node:
    def __init__(self):
        self.children = [None, None]
        self.symbol = None
        self.closed = False  # a leaf, or every place below is taken


def place(node, depth, length, symbol):
    """Puts a leaf at the leftmost free place `length` deep under `node`."""
    if node.closed or node.symbol is not None:
        return False
    if depth == length:
        if node.children != [None, None]:
            return False
        node.symbol = symbol
        node.closed = True
        return True
    for side in (0, 1):
        if node.children[side] is None:
            node.children[side] = Node()
        if place(node.children[side], depth + 1, length, symbol):
            node.closed = all(c is not None and c.closed for c in node.children)
            return True
    return False


def decode(stream):
    if stream[:3] != b"HUF":
        raise ValueError("no HUF")
    size = int.from_bytes(stream[3:5], "big")
    pairs = [(stream[5 + i], stream[6 + i]) for i in range(0, size, 2)]
    if stream[-1] == 0:
        padding, end = stream[-2], len(stream) - 2
    else:
        padding, end = stream[-1], len(stream) - 1
    data = stream[5 + size:end]
    if len(pairs) == 1:
        # A single symbol has a code of length 0: the stream holds no count.
        return bytes([pairs[0][0]])
    root = Node()
    for symbol, length in pairs:
        if not place(root, 0, length, symbol):
            raise ValueError("lengths do not fit a tree")
    out = bytearray()
    node = root
    total = len(data) * 8 - padding
    for position in range(total):
        bit = (data[position >> 3] >> (7 - (position & 7))) & 1
        node = node.children[bit]
        if node is None:
            raise ValueError("no such code")
        if node.symbol is not None:
            out.append(node.symbol)
            node = root
    if node is not root:
        raise ValueError("data ends inside a code")
    return bytes(out)


def main(args):
    if len(args) % 2 != 0 or not args:
        print(__doc__, file=sys.stderr)
        return 2
    for stream_path, output_path in zip(args[0::2], args[1::2]):
        with open(stream_path, "rb") as f:
            stream = f.read()
        try:
            decoded = decode(stream)
        except (ValueError, IndexError) as error:
            print(f"{stream_path}: {error}", file=sys.stderr)
            return 1
        with open(output_path, "wb") as f:
            f.write(decoded)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
