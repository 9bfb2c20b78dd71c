#!/usr/bin/env python3
"""A slow, independent printer of what a pass-through command must print.

    check.py BODY_FILE     writes to stdout what `tovrenna-cli getblock HASH`
                           (or any pass-through command) prints when the node
                           answers with BODY_FILE
    check.py --self-test   checks this printer against known cases

It shares no code with the client: Python's json module reads the body and
the printing is done here, so a fault in the client's fast paths shows up as
a byte difference. Exit status 1 when the body is not a valid reply or holds
a JSON-RPC error (the client then prints nothing on stdout).
"""

import codecs
import json
import math
import re
import sys


def _per_byte(err):
    # Every byte that is not part of a valid UTF-8 sequence becomes one
    # U+FFFD; Python's own "replace" would merge some runs into one.
    return ("\ufffd", err.start + 1)


codecs.register_error("tovrenna-per-byte", _per_byte)

_SURROGATE = re.compile("[\ud800-\udfff]")


def fix(s):
    """Unpaired escaped surrogates read as U+FFFD."""
    return _SURROGATE.sub("\ufffd", s)


class BadReply(Exception):
    pass


def _number(text):
    v = float(text)
    if math.isinf(v):
        raise BadReply("number out of range: " + text)
    return v


def _constant(name):
    raise BadReply("not JSON: " + name)


def _object(pairs):
    d = {}
    for k, v in pairs:
        k = fix(k)
        d.pop(k, None)  # last duplicate wins
        d[k] = v
    return d


def read_reply(body):
    """The envelope (a dict) or None for a body that is the literal null."""
    text = body.decode("utf-8", "tovrenna-per-byte")
    i = 0
    while i < len(text) and text[i] in " \t\n\r":
        i += 1
    dec = json.JSONDecoder(object_pairs_hook=_object, parse_float=_number,
                           parse_int=_number, parse_constant=_constant)
    try:
        value, _ = dec.raw_decode(text, i)  # whatever follows is ignored
    except json.JSONDecodeError as e:
        raise BadReply(str(e))
    if value is not None and not isinstance(value, dict):
        raise BadReply("top-level value is not an object")
    return value


def number(x):
    """The shortest round-trip digits, plain from 1e-6 up to below 1e21."""
    if x == 0:
        return "-0" if math.copysign(1.0, x) < 0 else "0"
    r = repr(x)  # shortest round-trip since Python 3.1
    sign = ""
    if r[0] == "-":
        sign, r = "-", r[1:]
    mant, _, exp = r.partition("e")
    ip, _, fp = mant.partition(".")
    digits = (ip + fp).lstrip("0")
    scale = (int(exp) if exp else 0) - len(fp)  # value = digits * 10^scale
    stripped = digits.rstrip("0")
    scale += len(digits) - len(stripped)
    d, n = stripped, len(stripped)
    x10 = n - 1 + scale  # value = d1.d2...dn * 10^x10
    if 1e-6 <= abs(x) < 1e21:
        if scale >= 0:
            out = d + "0" * scale
        elif x10 >= 0:
            out = d[:x10 + 1] + "." + d[x10 + 1:]
        else:
            out = "0." + "0" * (-x10 - 1) + d
    else:
        out = d[0] + ("." + d[1:] if n > 1 else "") + "e" + ("+" if x10 >= 0 else "-") + str(abs(x10))
    return sign + out


_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r",
            "\t": "\\t", "<": "\\u003c", ">": "\\u003e", "&": "\\u0026",
            "\u2028": "\\u2028", "\u2029": "\\u2029"}
_NEEDS_ESCAPE = re.compile('[\x00-\x1f"\\\\<>&\u2028\u2029]')


def quote(s):
    s = _NEEDS_ESCAPE.sub(lambda m: _ESCAPES.get(m.group(), "\\u%04x" % ord(m.group())), fix(s))
    return '"' + s + '"'


def indented(v, pad, out):
    if v is None:
        out.append("null")
    elif v is True:
        out.append("true")
    elif v is False:
        out.append("false")
    elif isinstance(v, float):
        out.append(number(v))
    elif isinstance(v, str):
        out.append(quote(v))
    elif isinstance(v, list):
        if not v:
            out.append("[]")
            return
        inner = pad + "  "
        out.append("[\n")
        for i, item in enumerate(v):
            out.append(inner)
            indented(item, inner, out)
            out.append(",\n" if i + 1 < len(v) else "\n")
        out.append(pad + "]")
    else:
        if not v:
            out.append("{}")
            return
        inner = pad + "  "
        out.append("{\n")
        keys = sorted(v, key=lambda k: k.encode("utf-8"))
        for i, k in enumerate(keys):
            out.append(inner + quote(k) + ": ")
            indented(v[k], inner, out)
            out.append(",\n" if i + 1 < len(keys) else "\n")
        out.append(pad + "}")


def printed(body):
    """The bytes the client writes on stdout; BadReply when it writes none."""
    env = read_reply(body)
    env = env if env is not None else {}
    if env.get("error") is not None:
        raise BadReply("reply holds an error")
    result = env.get("result")
    if result is None:
        return b"null\n"
    out = []
    indented(result, "", out)
    out.append("\n")
    return "".join(out).encode("utf-8")


def self_test():
    numbers = [(0.0, "0"), (-0.0, "-0"), (250000.0, "250000"), (1e20, "100000000000000000000"),
               (0.5, "0.5"), (0.000001, "0.000001"), (-12.25, "-12.25"), (1e21, "1e+21"),
               (1.5e-7, "1.5e-7"), (1e-10, "1e-10"), (2e100, "2e+100"), (100.0, "100"),
               (0.1, "0.1"), (1e-7, "1e-7"), (9007199254740993.0, "9007199254740992"),
               (123456789.125, "123456789.125"), (5e-324, "5e-324"),
               (1.7976931348623157e308, "1.7976931348623157e+308"), (0.00012345, "0.00012345")]
    cases = [(n, number(v), want) for v, want in numbers for n in ["number %r" % v]]
    bodies = [
        (b'{"result":{"b":[1,2],"a":{},"c":"x<y"}}',
         b'{\n  "a": {},\n  "b": [\n    1,\n    2\n  ],\n  "c": "x\\u003cy"\n}\n'),
        (b'null', b'null\n'), (b' {"result":null} trailing', b'null\n'), (b'{}', b'null\n'),
        (b'{"result":"abc"}', b'"abc"\n'), (b'{"result":[]}', b'[]\n'),
        (b'{"result":1,"result":2}', b'2\n'), (b'{"error":null,"result":true}', b'true\n'),
        (b'{"result":"a&b>c \\u2028 \\u001b \\/ \xc3\xa9 \x7f"}',
         b'"a\\u0026b\\u003ec \\u2028 \\u001b / \xc3\xa9 \x7f"\n'),
        (b'{"result":"\xff\xe2\x82\\ud800\\ud83d\\ude00"}',
         b'"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xf0\x9f\x98\x80"\n'),
        (b'{"result":{"\\uffff":1,"\\ud83d\\ude00":2,"Z":3,"":4,"\xc3\xa9":5,"\\u00e9":6}}',
         b'{\n  "": 4,\n  "Z": 3,\n  "\xc3\xa9": 6,\n  "\xef\xbf\xbf": 1,\n  "\xf0\x9f\x98\x80": 2\n}\n'),
    ]
    for body, want in bodies:
        cases.append(("body %r" % body, printed(body), want))
    for body in [b"", b"  ", b"[1]", b'"x"', b"1e400", b'{"result":1e400}', b"<html>", b'{"a":NaN}',
                 b'{"error":{"code":-1}}', b'{"a":', b'{"a":"\x01"}']:
        try:
            got = printed(body)
        except BadReply:
            got = "rejected"
        cases.append(("body %r" % body, got, "rejected"))
    failed = [c for c in cases if c[1] != c[2]]
    for name, got, want in failed:
        print("FAIL %s: got %r, want %r" % (name, got, want), file=sys.stderr)
    print("check.py self-test: %d cases, %d failed" % (len(cases), len(failed)), file=sys.stderr)
    return 1 if failed else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 50000))
    with open(argv[1], "rb") as f:
        body = f.read()
    try:
        out = printed(body)
    except BadReply as e:
        print("check.py: %s" % e, file=sys.stderr)
        return 1
    sys.stdout.buffer.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
