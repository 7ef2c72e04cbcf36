#!/usr/bin/env python3
"""Writes car.gltf beside this script: a coloured assembly of boxes.

  Car
  +- Chassis       an instance of the part "ChassisPlate" (grey)
  +- Cabin         an instance of "CabinBox" (blue), on the chassis
  +- FrontAxle     placed at x 8
  |  +- Wheel.1    an instance of "Wheel" (dark red), at y -3.5
  |  +- Wheel.2    an instance of "Wheel", at y 3.5
  +- RearAxle      placed at x -8 (a matrix)
     +- Wheel.3    an instance of "Wheel"
     +- Wheel.4    an instance of "Wheel"

The four wheels share one mesh, and so one part. Units: decimetres; the
car is about 24 long, 9 wide and 9 high. Run again to remake it.
"""
import base64
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# A box from (0,0,0) to (1,1,1): 24 vertices (four per side, with the
# side's normal), 36 indices.
SIDES = [((1, 0, 0), [(1, 0, 0), (1, 1, 0), (1, 1, 1), (1, 0, 1)]),
         ((-1, 0, 0), [(0, 0, 0), (0, 0, 1), (0, 1, 1), (0, 1, 0)]),
         ((0, 1, 0), [(0, 1, 0), (0, 1, 1), (1, 1, 1), (1, 1, 0)]),
         ((0, -1, 0), [(0, 0, 0), (1, 0, 0), (1, 0, 1), (0, 0, 1)]),
         ((0, 0, 1), [(0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]),
         ((0, 0, -1), [(0, 0, 0), (0, 1, 0), (1, 1, 0), (1, 0, 0)])]


def box(x0, y0, z0, x1, y1, z1):
    positions, normals, indices = [], [], []
    for normal, corners in SIDES:
        base = len(positions)
        for c in corners:
            positions.append((x0 + c[0] * (x1 - x0), y0 + c[1] * (y1 - y0), z0 + c[2] * (z1 - z0)))
            normals.append(normal)
        indices += [base, base + 1, base + 2, base, base + 2, base + 3]
    return positions, normals, indices


def main():
    meshes = [("ChassisPlate", box(-12, -4, 1.5, 12, 4, 3.5), 0),
              ("CabinBox", box(-6, -3.5, 3.5, 5, 3.5, 8), 1),
              ("Wheel", box(-2.5, -1, -2.5, 2.5, 1, 2.5), 2)]
    data = b""
    views, accessors, gltf_meshes = [], [], []
    for name, (positions, normals, indices), material in meshes:
        start = len(accessors)
        for values, kind in ((positions, "VEC3"), (normals, "VEC3")):
            blob = b"".join(struct.pack("<3f", *v) for v in values)
            views.append({"buffer": 0, "byteOffset": len(data), "byteLength": len(blob)})
            acc = {"bufferView": len(views) - 1, "componentType": 5126, "count": len(values), "type": kind}
            if values is positions:
                acc["min"] = [min(v[k] for v in values) for k in range(3)]
                acc["max"] = [max(v[k] for v in values) for k in range(3)]
            accessors.append(acc)
            data += blob
        blob = b"".join(struct.pack("<H", i) for i in indices)
        views.append({"buffer": 0, "byteOffset": len(data), "byteLength": len(blob)})
        accessors.append({"bufferView": len(views) - 1, "componentType": 5123, "count": len(indices),
                          "type": "SCALAR"})
        data += blob + b"\0" * ((4 - len(blob) % 4) % 4)
        gltf_meshes.append({"name": name, "primitives": [
            {"attributes": {"POSITION": start, "NORMAL": start + 1}, "indices": start + 2, "material": material}]})
    document = {
        "asset": {"version": "2.0", "generator": "make-car.py"},
        "scene": 0,
        "scenes": [{"name": "Car", "nodes": [0]}],
        "nodes": [
            {"name": "Car", "children": [1, 2, 3, 6]},
            {"name": "Chassis", "mesh": 0},
            {"name": "Cabin", "mesh": 1},
            {"name": "FrontAxle", "children": [4, 5], "translation": [8, 0, 0]},
            {"name": "Wheel.1", "mesh": 2, "translation": [0, -3.5, 0]},
            {"name": "Wheel.2", "mesh": 2, "translation": [0, 3.5, 0]},
            {"name": "RearAxle", "children": [7, 8], "matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -8, 0, 0, 1]},
            {"name": "Wheel.3", "mesh": 2, "translation": [0, -3.5, 0]},
            {"name": "Wheel.4", "mesh": 2, "translation": [0, 3.5, 0]},
        ],
        "meshes": gltf_meshes,
        "materials": [
            {"name": "Steel", "pbrMetallicRoughness": {"baseColorFactor": [0.45, 0.47, 0.5, 1]}},
            {"name": "Paint", "pbrMetallicRoughness": {"baseColorFactor": [0.05, 0.2, 0.75, 1]}},
            {"name": "Rubber", "pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.04, 0.03, 1]}},
        ],
        "accessors": accessors,
        "bufferViews": views,
        "buffers": [{"byteLength": len(data),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(data).decode()}],
    }
    with open(os.path.join(HERE, "car.gltf"), "w") as out:
        json.dump(document, out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
