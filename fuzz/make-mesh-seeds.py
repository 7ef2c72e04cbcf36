#!/usr/bin/env python3
"""Writes the seed corpora of the mesh fuzz targets, fuzz/corpus/<type>/:
small valid models of each type, and the hostile files that once crashed or
exhausted the model parser ("regression-*"), which the tests of
tests/meshdoctypes read as well. Run again to remake them.
"""
import base64
import io
import json
import os
import shutil
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MODELS = os.path.join(HERE, "..", "examples", "models")

TETRA = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)]
TETRA_FACES = [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)]


def copy(folder, name):
    os.makedirs(os.path.join(HERE, "corpus", folder), exist_ok=True)
    shutil.copy(os.path.join(MODELS, name), os.path.join(HERE, "corpus", folder, name))


def write(folder, name, data):
    os.makedirs(os.path.join(HERE, "corpus", folder), exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(HERE, "corpus", folder, name), "wb") as f:
        f.write(data)


def binary_stl():
    out = bytearray(b"tetrahedron".ljust(80, b" "))
    out += struct.pack("<I", len(TETRA_FACES))
    for face in TETRA_FACES:
        out += struct.pack("<3f", 0, 0, 0)
        for v in face:
            out += struct.pack("<3f", *TETRA[v])
        out += b"\0\0"
    return bytes(out)


def ascii_stl():
    lines = ["solid tetra"]
    for face in TETRA_FACES:
        lines += ["facet normal 0 0 0", " outer loop"]
        lines += ["  vertex %g %g %g" % TETRA[v] for v in face]
        lines += [" endloop", "endfacet"]
    return "\n".join(lines + ["endsolid tetra", ""])


def obj():
    lines = ["# a tetrahedron and a quad", "o tetra"]
    lines += ["v %g %g %g" % v for v in TETRA]
    lines += ["vn 0 0 1"]
    lines += ["f " + " ".join("%d//1" % (v + 1) for v in face) for face in TETRA_FACES]
    lines += ["o quad", "v 2 0 0", "v 3 0 0", "v 3 1 0", "v 2 1 0", "f -4 -3 -2 -1", ""]
    return "\n".join(lines)


# Objects, groups (one before any object, one without faces), materials
# switched within a group, the corner forms, negative indices and CRLF.
OBJ_GROUPS_MATERIALS = (
    "mtllib colours.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\ng Loose\nf 1 2 3\n"
    "o Car\ng Body\nusemtl red\nf 1/1 2/2 3/1\nusemtl blue\nf 1//1 3//1 4//1\ng Empty\no Lamp\ng Bulb\ns 1\n"
    "f -4/-2/-1 -3/-1/-1 -2/-2/-1\r\n")

# Convex and concave quads, a pentagon, an L-shaped hexagon both ways round
# and one that crosses itself.
OBJ_POLYGONS = (
    "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\nv 0.2 0.2 0\no shapes\nf 1 2 3 4\nf 1 2 7 4\n"
    "f 1 2 3 4 5\nf 1 2 3 4 5 6\nf 6 5 4 3 2 1\nf 1 3 2 4 6 5\n")


def ply_ascii():
    header = ["ply", "format ascii 1.0", "element vertex 4", "property float x", "property float y",
              "property float z", "element face 4", "property list uchar int vertex_indices", "end_header"]
    body = ["%g %g %g" % v for v in TETRA] + ["3 %d %d %d" % f for f in TETRA_FACES]
    return "\n".join(header + body + [""])


def ply_binary():
    header = ("ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
              "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
              "element face 4\nproperty list uchar uint vertex_indices\nend_header\n").encode()
    body = b"".join(struct.pack("<3f3B", *v, 200, 100, 50) for v in TETRA)
    body += b"".join(struct.pack("<B3I", 3, *f) for f in TETRA_FACES)
    return header + body


def gltf_document(buffer_uri=None):
    positions = b"".join(struct.pack("<3f", *v) for v in TETRA)
    indices = b"".join(struct.pack("<3H", *f) for f in TETRA_FACES)
    data = positions + indices
    doc = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"name": "tetra", "mesh": 0, "translation": [1, 2, 3]}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0}]}],
        "materials": [{"name": "red", "pbrMetallicRoughness": {"baseColorFactor": [1, 0, 0, 1]}}],
        "buffers": [{"byteLength": len(data)}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": len(positions)},
                        {"buffer": 0, "byteOffset": len(positions), "byteLength": len(indices)}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
                       "min": [0, 0, 0], "max": [1, 1, 1]},
                      {"bufferView": 1, "componentType": 5123, "count": 12, "type": "SCALAR"}],
    }
    if buffer_uri is not None:
        doc["buffers"][0]["uri"] = buffer_uri(data)
    return doc, data


def gltf():
    doc, _ = gltf_document(lambda d: "data:application/octet-stream;base64," + base64.b64encode(d).decode())
    return json.dumps(doc)


def glb(json_length=None, doc=None, data=None):
    if doc is None:
        doc, data = gltf_document()
    text = json.dumps(doc).encode()
    text += b" " * (-len(text) % 4)
    data = data + b"\0" * (-len(data) % 4)
    chunks = struct.pack("<I4s", len(text) if json_length is None else json_length, b"JSON") + text
    chunks += struct.pack("<I4s", len(data), b"BIN\0") + data
    return struct.pack("<4sII", b"glTF", 2, 12 + len(chunks)) + chunks


def zip_bytes(files):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, text in files:
            z.writestr(name, text)
    return out.getvalue()


CONTENT_TYPES = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/'
                 '2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-'
                 'package.relationships+xml"/><Default Extension="model" ContentType="application/vnd.ms-'
                 'package.3dmanufacturing-3dmodel+xml"/></Types>')
RELS = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
        'relationships"><Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanu'
        'facturing/2013/01/3dmodel"/></Relationships>')
MODEL_3MF = ('<?xml version="1.0" encoding="UTF-8"?><model unit="millimeter" xmlns="http://schemas.microsoft.com/'
             '3dmanufacturing/core/2015/02"><resources><object id="1" type="model"><mesh><vertices>'
             '<vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/><vertex x="0" y="1" z="0"/></vertices>'
             '<triangles><triangle v1="0" v2="1" v3="2"/></triangles></mesh></object></resources><build>'
             '<item objectid="1"/></build></model>')

# The hostile files, by the fault they showed.
PLY_TWO_VERTEX_ELEMENTS = (b"ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\n"
                           b"element vertex 1000\nproperty float x\nend_header\n")
PLY_HUGE_LIST = (b"ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                 b"property float z\nelement face 1\nproperty list uint uint vertex_indices\nend_header\n"
                 + struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0) + struct.pack("<I", 500_000_000) + b"\0" * 24)
PLY_HUGE_COUNTS = (b"ply\nformat ascii 1.0\nelement vertex 4294967295\nproperty float x\nproperty float y\n"
                   b"property float z\nelement face 4294967295\nproperty list uchar int vertex_indices\n"
                   b"end_header\n0 0 0\n")
OBJ_MATERIAL_CRASH = b"mtllib a.mtl\nmap_Kd x\n# pad\n"
GLTF_EMPTY_ATTRIBUTES = json.dumps({
    "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
    "meshes": [{"primitives": [{"attributes": {}, "indices": 0, "mode": 2}]}],
    "buffers": [{"byteLength": 6, "uri": "data:application/octet-stream;base64," + base64.b64encode(
        struct.pack("<3H", 0, 1, 2)).decode()}],
    "bufferViews": [{"buffer": 0, "byteLength": 6}],
    "accessors": [{"bufferView": 0, "componentType": 5123, "count": 3, "type": "SCALAR"}]})



def main():
    for folder in ("stl", "obj", "ply", "gltf", "glb", "vzm"):
        shutil.rmtree(os.path.join(HERE, "corpus", folder), ignore_errors=True)
    write("stl", "tetra-binary.stl", binary_stl())
    write("stl", "tetra-ascii.stl", ascii_stl())
    copy("stl", "bracket.stl")
    write("obj", "tetra-quad.obj", obj())
    copy("obj", "house.obj")
    write("obj", "regression-material-crash.obj", OBJ_MATERIAL_CRASH)
    write("obj", "groups-materials.obj", OBJ_GROUPS_MATERIALS)
    write("obj", "polygons.obj", OBJ_POLYGONS)
    write("ply", "tetra-ascii.ply", ply_ascii())
    write("ply", "tetra-binary-colours.ply", ply_binary())
    write("ply", "regression-two-vertex-elements.ply", PLY_TWO_VERTEX_ELEMENTS)
    write("ply", "regression-huge-list.ply", PLY_HUGE_LIST)
    write("ply", "regression-huge-counts.ply", PLY_HUGE_COUNTS)
    write("gltf", "tetra.gltf", gltf())
    write("gltf", "regression-empty-attributes.gltf", GLTF_EMPTY_ATTRIBUTES)
    write("glb", "tetra.glb", glb())
    copy("glb", "stepped-block.glb")
    write("glb", "regression-huge-json-chunk.glb", glb(json_length=0xFFFFFFF0))
    write("glb", "regression-obj-named-glb.glb", OBJ_MATERIAL_CRASH)
    write("glb", "regression-zip-named-glb.glb",
          zip_bytes([("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", RELS)]))
    write("glb", "regression-3mf-named-glb.glb",
          zip_bytes([("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", RELS), ("3D/3dmodel.model", MODEL_3MF)]))
    copy("vzm", "bracket.vzm")


if __name__ == "__main__":
    main()
