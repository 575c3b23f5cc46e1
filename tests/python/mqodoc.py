"""Just enough of the document format for the tests: objects' names, vertex
positions and faces, read and written; a vertex is referenced when a face
names it."""

import re

import numpy as np

_OBJECT = re.compile(rb'^\s*Object\s+"(.*)"\s*\{')
_CHUNK = re.compile(rb'^\s*(vertex|face)\s+(\d+)\s*\{')
_FACE_VERTICES = re.compile(rb'V\(([^)]*)\)')


class MqoObject:
    def __init__(self, name, positions, faces):
        self.name = name  # bytes, in the document's code page
        self.positions = positions  # N x 3 float32
        self.faces = faces  # lists of vertex indices

    def referenced(self):
        mask = np.zeros(len(self.positions), bool)
        for face in self.faces:
            mask[face] = True
        return mask


def read_document(path):
    """Every object of a text document, in order."""
    objects = []
    lines = open(path, "rb").read().splitlines()
    n = 0
    while n < len(lines):
        found = _OBJECT.match(lines[n])
        n += 1
        if not found:
            continue
        name, positions, faces = found.group(1), [], []
        depth = 1
        while depth > 0:
            line = lines[n]
            n += 1
            chunk = _CHUNK.match(line)
            if chunk:
                rows = lines[n:n + int(chunk.group(2))]
                n += int(chunk.group(2)) + 1  # the rows and the closing brace
                if chunk.group(1) == b"vertex":
                    positions = [[np.float32(float(v)) for v in row.split()] for row in rows]
                else:
                    faces = [[int(v) for v in _FACE_VERTICES.search(row).group(1).split()] for row in rows]
                continue
            depth += line.count(b"{") - line.count(b"}")
        objects.append(MqoObject(name, np.array(positions, dtype=np.float32).reshape(-1, 3), faces))
    return objects


def find(objects, name):
    return next(o for o in objects if o.name == name)


def write_document(path, objects):
    """A UTF-8 document of the given (name, positions, faces) objects; each
    coordinate written so that it reads back as the same float32."""
    out = ["Metasequoia Document", "Format Text Ver 1.0", "CodePage utf8", ""]
    for name, positions, faces in objects:
        out.append('Object "%s" {' % name)
        out.append("\tvertex %d {" % len(positions))
        for p in np.asarray(positions, dtype=np.float32):
            out.append("\t\t" + " ".join(np.format_float_scientific(c, unique=True) for c in p))
        out.append("\t}")
        out.append("\tface %d {" % len(faces))
        for face in faces:
            out.append("\t\t%d V(%s)" % (len(face), " ".join(str(v) for v in face)))
        out.append("\t}")
        out.append("}")
    out.append("Eof")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out) + "\n")
