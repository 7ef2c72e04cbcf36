#!/usr/bin/env python3
"""Writes the small example models beside this script.

  stepped-block.stl  binary STL: a block of three steps (a stepped profile
                     extruded 20 along y), 36 triangles, box (0,0,0)-(60,20,30)
  bracket.stl        ASCII STL: an L bracket (an L profile extruded 30 along
                     y), 24 triangles, box (0,0,0)-(50,30,40)
  house.obj          OBJ: a house (walls with gables, and a roof, as two
                     objects of quads and pentagons), 16 triangles once
                     triangulated, box (0,0,0)-(10,8,9)
  stepped-block.glb  binary glTF: the stepped block as an indexed mesh in a
                     node moved by (100, 0, 0), 36 triangles, box
                     (100,0,0)-(160,20,30)

The meshes are closed, with outward normals. Run again to remake them.
"""
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def unit(v):
    n = dot(v, v) ** 0.5
    return (v[0] / n, v[1] / n, v[2] / n)


def oriented(tri, outward):
    """The triangle with its corners turned so that its normal points along outward."""
    a, b, c = tri
    return (a, b, c) if dot(cross(sub(b, a), sub(c, a)), outward) > 0 else (a, c, b)


def extrude(profile, cap, depth):
    """Triangles of a prism: `profile` (x, z) points counter-clockwise, `cap`
    its triangulation (index triples), extruded from y = 0 to y = depth."""
    tris = []
    for y, outward in ((0.0, (0, -1, 0)), (depth, (0, 1, 0))):
        for i, j, k in cap:
            pts = [(profile[n][0], y, profile[n][1]) for n in (i, j, k)]
            tris.append(oriented(pts, outward))
    for n in range(len(profile)):
        (x0, z0), (x1, z1) = profile[n], profile[(n + 1) % len(profile)]
        outward = (z1 - z0, 0, -(x1 - x0))  # right of a counter-clockwise edge
        a, b, c, d = (x0, 0.0, z0), (x1, 0.0, z1), (x1, depth, z1), (x0, depth, z0)
        tris.append(oriented((a, b, c), outward))
        tris.append(oriented((a, c, d), outward))
    return tris


def stepped_block():
    # Three steps; the left edge is split where the steps meet it, so that
    # the caps have no T-junction.
    profile = [(0, 0), (60, 0), (60, 10), (40, 10), (40, 20), (20, 20), (20, 30), (0, 30), (0, 20), (0, 10)]
    cap = [(0, 1, 2), (0, 2, 3), (0, 3, 9), (9, 3, 4), (9, 4, 5), (9, 5, 8), (8, 5, 6), (8, 6, 7)]
    return extrude(profile, cap, 20.0)


def bracket():
    profile = [(0, 0), (50, 0), (50, 5), (5, 5), (5, 40), (0, 40), (0, 5)]
    cap = [(0, 1, 2), (0, 2, 3), (0, 3, 6), (6, 3, 4), (6, 4, 5)]
    return extrude(profile, cap, 30.0)


def write_binary_stl(path, tris):
    with open(path, "wb") as f:
        f.write(b"stepped block, made by examples/models/make-models.py".ljust(80, b" "))
        f.write(struct.pack("<I", len(tris)))
        for a, b, c in tris:
            n = unit(cross(sub(b, a), sub(c, a)))
            f.write(struct.pack("<12fH", *n, *a, *b, *c, 0))


def write_ascii_stl(path, name, tris):
    with open(path, "w") as f:
        f.write(f"solid {name}\n")
        for a, b, c in tris:
            n = unit(cross(sub(b, a), sub(c, a)))
            f.write(f"  facet normal {n[0]:g} {n[1]:g} {n[2]:g}\n    outer loop\n")
            for p in (a, b, c):
                f.write(f"      vertex {p[0]:g} {p[1]:g} {p[2]:g}\n")
            f.write("    endloop\n  endfacet\n")
        f.write(f"endsolid {name}\n")


def write_house(path):
    v = [(0, 0, 0), (10, 0, 0), (10, 8, 0), (0, 8, 0),  # floor corners 1-4
         (0, 0, 6), (10, 0, 6), (10, 8, 6), (0, 8, 6),  # eaves 5-8
         (0, 4, 9), (10, 4, 9)]                          # ridge 9-10
    walls = [(1, 4, 3, 2),          # floor
             (1, 2, 6, 5),          # front (y = 0)
             (3, 4, 8, 7),          # back (y = 8)
             (1, 5, 9, 8, 4),       # gable (x = 0)
             (2, 3, 7, 10, 6)]      # gable (x = 10)
    roof = [(5, 6, 10, 9), (7, 8, 9, 10)]
    with open(path, "w") as f:
        f.write("# A small house, made by examples/models/make-models.py\n")
        for p in v:
            f.write("v {} {} {}\n".format(*p))
        for name, faces in (("walls", walls), ("roof", roof)):
            f.write(f"o {name}\n")
            for face in faces:
                f.write("f " + " ".join(str(i) for i in face) + "\n")


def indexed(tris):
    """Vertices (each once) and index triples of a triangle list."""
    vertices, index, faces = [], {}, []
    for tri in tris:
        face = []
        for p in tri:
            key = tuple(float(c) for c in p)
            if key not in index:
                index[key] = len(vertices)
                vertices.append(key)
            face.append(index[key])
        faces.append(face)
    return vertices, faces


def write_glb(path, tris, translation):
    vertices, faces = indexed(tris)
    positions = b"".join(struct.pack("<3f", *v) for v in vertices)
    indices = b"".join(struct.pack("<3H", *f) for f in faces)
    indices += b"\0" * (-len(indices) % 4)
    binary = positions + indices
    lo = [min(v[i] for v in vertices) for i in range(3)]
    hi = [max(v[i] for v in vertices) for i in range(3)]
    doc = {
        "asset": {"version": "2.0", "generator": "examples/models/make-models.py"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0, "translation": list(translation)}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "buffers": [{"byteLength": len(binary)}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": len(positions), "target": 34962},
                        {"buffer": 0, "byteOffset": len(positions), "byteLength": 6 * len(faces), "target": 34963}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": len(vertices), "type": "VEC3",
                       "min": lo, "max": hi},
                      {"bufferView": 1, "componentType": 5123, "count": 3 * len(faces), "type": "SCALAR"}],
    }
    text = json.dumps(doc, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    total = 12 + 8 + len(text) + 8 + len(binary)
    with open(path, "wb") as f:
        f.write(struct.pack("<4sII", b"glTF", 2, total))
        f.write(struct.pack("<I4s", len(text), b"JSON") + text)
        f.write(struct.pack("<I4s", len(binary), b"BIN\0") + binary)


def main():
    write_binary_stl(os.path.join(HERE, "stepped-block.stl"), stepped_block())
    write_ascii_stl(os.path.join(HERE, "bracket.stl"), "bracket", bracket())
    write_house(os.path.join(HERE, "house.obj"))
    write_glb(os.path.join(HERE, "stepped-block.glb"), stepped_block(), (100, 0, 0))


if __name__ == "__main__":
    main()
