#!/usr/bin/env python3
"""Checks the session description text with Python's own JSON parser.

Every case is composed by describe_session, then parsed with the json module and compared,
byte for byte, with a text rebuilt here from the format's rules: Python's json.dumps escapes
strings as the session reader expects and repr() gives the shortest round-trip double, so
this oracle shares no code with Qt's writer. Usage: check_description_json.py DESCRIBE_TOOL
"""

import json
import random
import struct
import subprocess
import sys

MAPPING = ["i.%d" % i for i in range(20)] + ["l.0", "l.1"]
KEYS = ["complete", "ext", "files", "lengthSamples", "lengthSeconds", "mapping", "names",
        "sampleRate"]


def code_units(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return list(struct.unpack("<%dH" % (len(data) // 2), data))


def as_hex(text):
    return "".join("%04x" % unit for unit in code_units(text))


def without_lone_surrogates(text):
    units, out, i = code_units(text), [], 0
    while i < len(units):
        unit = units[i]
        if 0xD800 <= unit < 0xDC00 and i + 1 < len(units) and 0xDC00 <= units[i + 1] < 0xE000:
            out.append(chr(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00)))
            i += 2
            continue
        out.append("?" if 0xD800 <= unit < 0xE000 else chr(unit))
        i += 1
    return "".join(out)


def number(value):
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return repr(value)


def string(text):
    return json.dumps(without_lone_surrogates(text), ensure_ascii=False)


def array(items):
    if not items:
        return "[\n    ]"
    return "[\n" + ",\n".join("        " + string(item) for item in items) + "\n    ]"


def expected_text(names, files, max_len):
    rows = min(len(names), len(files), len(MAPPING))
    values = {
        "complete": "true",
        "ext": string(".flac"),
        "files": array(files[:rows]),
        "lengthSamples": number(max_len),
        "lengthSeconds": number(max_len / 48000.0),
        "mapping": array(MAPPING[:rows]),
        "names": array(names[:rows]),
        "sampleRate": number(48000),
    }
    members = ",\n".join('    "%s": %s' % (key, values[key]) for key in sorted(values))
    return ("{\n" + members + "\n}\n").encode("utf-8")


def compose(tool, names, files, max_len):
    args = [tool, str(max_len), str(len(names))] + [as_hex(t) for t in names + files]
    return subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout


def reject_constant(name):
    raise ValueError("not JSON: " + name)


def check_parsed(text, names, files, max_len):
    members = json.loads(text.decode("utf-8"), object_pairs_hook=list,
                         parse_constant=reject_constant)
    assert [key for key, _ in members] == KEYS, members
    parsed = dict(members)
    rows = min(len(names), len(files), len(MAPPING))
    assert parsed["complete"] is True
    assert parsed["ext"] == ".flac"
    assert parsed["sampleRate"] == 48000 and isinstance(parsed["sampleRate"], int)
    assert parsed["lengthSamples"] == max_len and isinstance(parsed["lengthSamples"], int)
    assert float(parsed["lengthSeconds"]) == max_len / 48000.0
    assert parsed["names"] == [without_lone_surrogates(n) for n in names[:rows]]
    assert parsed["files"] == [without_lone_surrogates(f) for f in files[:rows]]
    assert parsed["mapping"] == MAPPING[:rows]


ALPHABET = (["a", "Z", "0", " ", "/", "\\", '"', "'", "\x7f", "\t", "\n", "\r", "\b", "\f",
             "\x00", "\x01", "\x1f", "\u00e9", "\u00a0", "\u2028", "\u30c9", "\U0001f941",
             "\ud800", "\udfff", "\ufeff", "\ufffe"])


def random_case(rng):
    rows = rng.choice([0, 1, 2, 5, 21, 22, 23, 30])
    text = lambda: "".join(rng.choice(ALPHABET) for _ in range(rng.randrange(8)))
    names = [text() for _ in range(rows)]
    files = [text() for _ in range(rows + rng.choice([0, 0, 0, -1, 1]) if rows else 0)]
    max_len = rng.choice([rng.randrange(6), rng.randrange(48000 * 3600),
                          rng.randrange(2 ** 63), 2 ** 53 + rng.randrange(-3, 4)])
    return names, files, max_len


def main():
    tool = sys.argv[1]
    cases = [
        ([], [], 0),
        (["Piano L", "Piano R", "Kick"], ["Piano L", "Piano R", "Kick"], 120000),
        (["Kick", "Kick"], ["Kick", "Kick_"], 96000),
        (["  "], [""], 1),
        (["Say \"hi\" \\", "Ünï ドラム"], ["Say _hi_ _", "Ünï ドラム"], 4),
        (["T%d" % i for i in range(23)], ["T%d" % i for i in range(23)], 2 ** 63 - 1),
    ]
    rng = random.Random(20240805)
    cases += [random_case(rng) for _ in range(150)]

    failures = 0
    for names, files, max_len in cases:
        text = compose(tool, names, files, max_len)
        try:
            assert not text.startswith(b"\xef\xbb\xbf") and b"\r" not in text
            check_parsed(text, names, files, max_len)
            assert text == expected_text(names, files, max_len), "bytes differ"
        except (AssertionError, ValueError) as error:
            failures += 1
            print("FAIL %r %r %d: %s\n%s" % (names, files, max_len, error,
                                             text.decode("utf-8", "replace")))
    print("%d of %d description texts checked, %d failed" % (len(cases), len(cases), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
