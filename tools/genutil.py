"""Helpers shared by the build's source generators (makeqstrdata, makecompressed)."""


def c_string(data, escape_question=False):
    """A C string literal for the bytes data; non-printables as octal escapes.

    escape_question also escapes '?', so that no trigraph can form.
    """
    out = []
    for b in data:
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F and not (escape_question and b == 0x3F):
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def read_sources(args):
    """The positional sources plus those listed (one a line) in --sources-file."""
    sources = list(args.sources)
    if args.sources_file:
        with open(args.sources_file) as f:
            sources += [line.strip() for line in f if line.strip()]
    return sources


def write_if_changed(path, text):
    """Write text to path unless it already holds exactly that (keeps the build from rerunning)."""
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)
