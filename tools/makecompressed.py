#!/usr/bin/env python3
"""Collect every VT_ERROR_TEXT("...") literal and compress it.

A compressed text is one byte of expanded length (UTF-8 bytes) followed by a
bit stream (most significant bit first) of canonical Huffman codes. Symbols:
  1         qstr escape: 11 more bits hold q - 1 (qstrs 1..2048 of the read-only pools)
  128..226  dictionary word (symbol - 128); a word's bytes are symbols too, so
            words may name shorter words
  other     the character with that code point (227..255 go out as 2 UTF-8 bytes)

Characters that no symbol can name (U+0080..U+00E2 and above U+00FF) stop the
build with the offending message: there is no way to express them in the format.

Outputs:
  compressed_index.generated.h  sorted {text, offset} index used at compile time only
  compressed_data.generated.h   the blob of compressed texts and the code tables
"""
import argparse
import collections
import heapq
import os
import re
import sys

from genutil import c_string, read_sources, write_if_changed

LIT = re.compile(r'\bVT_ERROR_TEXT\(\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)\)')
PIECE = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
QDEF = re.compile(r'^QDEF\((\d+), (\d+), (\d+), (".*")\)\s*$')

ESCAPE = 1
WORD_FIRST = 128
WORD_LAST = 226
MAX_WORDS = WORD_LAST - WORD_FIRST + 1
MIN_WORD_LEN = 2
MAX_WORD_LEN = 11
MAX_QSTR_ESCAPE = 2048
MIN_QSTR_ESCAPE_LEN = 5
MAX_CODE_LEN = 16
# Private-use code points stand for words while the dictionary is built.
WORD_MARK = 0xF0000


def c_unescape(body):
    out = bytearray()
    i = 0
    simple = {"n": 10, "t": 9, "r": 13, "\\": 92, '"': 34, "'": 39, "a": 7, "b": 8,
              "f": 12, "v": 11, "?": 63}
    while i < len(body):
        ch = body[i]
        if ch != "\\":
            out += ch.encode()
            i += 1
            continue
        nxt = body[i + 1]
        if nxt == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif nxt in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        else:
            out.append(simple[nxt])
            i += 2
    return bytes(out)


def collect(sources):
    texts = set()
    for path in sources:
        with open(path, encoding="utf-8", errors="replace") as f:
            src = f.read()
        for m in LIT.finditer(src):
            texts.add(b"".join(c_unescape(p) for p in PIECE.findall(m.group(1))))
    return sorted(texts)


def read_qstrs(path):
    """qstr text -> number, for the escapable qstrs of the read-only pools."""
    found = {}
    if not path or not os.path.exists(path):
        return found
    number = 0
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = QDEF.match(line)
            if not m:
                continue
            text = c_unescape(m.group(4)[1:-1]).decode("utf-8", "replace")
            if 1 <= number <= MAX_QSTR_ESCAPE and len(text) >= MIN_QSTR_ESCAPE_LEN and text not in found:
                found[text] = number
            number += 1
    return found


def check_encodable(text, raw):
    for ch in text:
        c = ord(ch)
        if c == 0 or c == ESCAPE or (WORD_FIRST <= c <= WORD_LAST) or c > 255:
            raise SystemExit("makecompressed: U+%04X cannot be expressed in a message text: %r" % (c, raw))


def split_escapes(text, qstrs):
    """A message as a list of pieces: str (plain text) or int (qstr number)."""
    pieces = []
    pos = 0
    for m in re.finditer(r"[A-Za-z0-9_]+", text):
        q = qstrs.get(m.group(0))
        if q is None:
            continue
        if m.start() > pos:
            pieces.append(text[pos:m.start()])
        pieces.append(q)
        pos = m.end()
    if pos < len(text):
        pieces.append(text[pos:])
    return pieces


def word_gain(cand, count):
    # Each use saves len - 1 symbols (about 5 bits each); the word costs len bytes.
    return count * (len(cand) - 1) * 5 - len(cand) * 8


def substrings(s, counts, must_contain=None):
    n = len(s)
    for length in range(MIN_WORD_LEN, min(MAX_WORD_LEN, n) + 1):
        for i in range(n - length + 1):
            sub = s[i:i + length]
            if must_contain is None or must_contain in sub:
                counts[sub] += 1


def build_dictionary(messages):
    """Greedy word choice over the plain pieces; words may contain earlier words.

    Lazy greedy: a candidate's use count only falls as words are substituted, so a
    stale gain is an upper bound and only the top of the heap needs re-counting.
    Candidates that contain a new word's mark are added when the word is taken."""
    segments = collections.Counter(p for pieces in messages for p in pieces if isinstance(p, str))
    counts = collections.Counter()
    for seg, mult in segments.items():
        for _ in range(mult):
            substrings(seg, counts)
    heap = [(-word_gain(c, n), c) for c, n in counts.items() if n >= 2]
    heapq.heapify(heap)
    words = []
    while heap and len(words) < MAX_WORDS:
        neg_gain, cand = heapq.heappop(heap)
        count = sum(seg.count(cand) * mult for seg, mult in segments.items())
        gain = word_gain(cand, count)
        if gain <= 0:
            continue
        if heap and gain < -heap[0][0]:
            heapq.heappush(heap, (-gain, cand))
            continue
        mark = chr(WORD_MARK + len(words))
        words.append(cand)
        changed = collections.Counter()
        for seg, mult in segments.items():
            changed[seg.replace(cand, mark) if cand in seg else seg] += mult
        segments = changed
        fresh = collections.Counter()
        for seg, mult in segments.items():
            if mark in seg:
                for _ in range(mult):
                    substrings(seg, fresh, mark)
        for c, n in fresh.items():
            if n >= 2 and word_gain(c, n) > 0:
                heapq.heappush(heap, (-word_gain(c, n), c))
        messages[:] = [[p.replace(cand, mark) if isinstance(p, str) else p for p in pieces]
                       for pieces in messages]
    return words


def huffman_lengths(freq):
    """Code length per symbol, at least 2 bits, at most MAX_CODE_LEN."""
    syms = sorted(freq)
    if len(syms) < 3:
        return {s: 2 for s in syms}
    heap = [(freq[s], i, [s]) for i, s in enumerate(syms)]
    heapq.heapify(heap)
    depth = {s: 0 for s in syms}
    counter = len(syms)
    while len(heap) > 1:
        fa, _, a = heapq.heappop(heap)
        fb, _, b = heapq.heappop(heap)
        for s in a + b:
            depth[s] += 1
        heapq.heappush(heap, (fa + fb, counter, a + b))
        counter += 1
    lengths = {s: min(max(depth[s], 2), MAX_CODE_LEN) for s in syms}
    # Restore the Kraft inequality after clamping: lengthen the rarest codes first.
    def kraft():
        return sum(2 ** (MAX_CODE_LEN - l) for l in lengths.values())
    limit = 2 ** MAX_CODE_LEN
    order = sorted(syms, key=lambda s: (freq[s], s))
    while kraft() > limit:
        for s in order:
            if lengths[s] < MAX_CODE_LEN:
                lengths[s] += 1
                break
    return lengths


def canonical(lengths):
    """(lengths table, values table, symbol -> (code, nbits))."""
    max_len = max(lengths.values())
    by_len = sorted(lengths, key=lambda s: (lengths[s], s))
    codes = {}
    code = -1
    prev_len = lengths[by_len[0]]
    for s in by_len:
        l = lengths[s]
        code = (code + 1) << (l - prev_len)
        codes[s] = (code, l)
        prev_len = l
    table = [0] * max_len
    for s in by_len:
        table[lengths[s] - 1] += 1
    assert table[0] == 0
    return table, by_len, codes


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, nbits):
        for i in range(nbits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = self.n = 0

    def finish(self):
        if self.n:
            self.out.append(self.acc << (8 - self.n))
        return bytes(self.out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--outdir", required=True)
    ap.add_argument("--sources-file")
    ap.add_argument("--qstrdata", help="the generated pool rows, for qstr escapes")
    ap.add_argument("sources", nargs="*")
    args = ap.parse_args()
    sources = read_sources(args)

    raw_texts = collect(sources)
    qstrs = read_qstrs(args.qstrdata)
    messages = []
    for raw in raw_texts:
        if len(raw) > 255:
            raise SystemExit("makecompressed: message longer than 255 bytes: %r" % raw)
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            raise SystemExit("makecompressed: message is not UTF-8: %r" % raw)
        check_encodable(text, raw)
        messages.append(split_escapes(text, qstrs))

    word_strings = build_dictionary(messages)
    # Final numbering: words sorted by length; a word's bytes name the final numbers.
    order = sorted(range(len(word_strings)), key=lambda k: (len(word_strings[k]), k))
    final = {k: WORD_FIRST + i for i, k in enumerate(order)}

    def symbol_of(ch):
        c = ord(ch)
        return final[c - WORD_MARK] if c >= WORD_MARK else c

    words_bytes = [bytes(symbol_of(ch) for ch in word_strings[k]) for k in order]
    wlencount = [0] * (MAX_WORD_LEN - MIN_WORD_LEN + 1)
    for w in words_bytes:
        wlencount[len(w) - MIN_WORD_LEN] += 1
    while wlencount and wlencount[-1] == 0:
        wlencount.pop()

    streams = []
    freq = collections.Counter()
    for pieces in messages:
        syms = []
        for p in pieces:
            if isinstance(p, int):
                syms.append((ESCAPE, p))
                freq[ESCAPE] += 1
            else:
                for ch in p:
                    s = symbol_of(ch)
                    syms.append((s, None))
                    freq[s] += 1
        streams.append(syms)
    if len(freq) < 2:
        freq[ord(" ")] += 1
        freq[ord("a")] += 1
    lengths, values, codes = canonical(huffman_lengths(freq))

    blob = bytearray()
    index = []
    for raw, syms in zip(raw_texts, streams):
        w = BitWriter()
        for s, q in syms:
            code, nbits = codes[s]
            w.put(code, nbits)
            if q is not None:
                w.put(q - 1, 11)
        index.append((raw, len(blob)))
        blob.append(len(raw))
        blob += w.finish()
    if len(blob) > 0xFFFF:
        raise SystemExit("makecompressed: message blob exceeds 64 KiB")

    idx = ["// Generated by tools/makecompressed.py; do not edit.", "#pragma once", "",
           "inline constexpr vt_msg_index_entry_t vt_msg_index[] = {"]
    for t, off in index:
        idx.append("    {%s, %d}," % (c_string(t, escape_question=True), off))
    if not index:
        idx.append('    {"", 0},')
    idx.append("};")
    data = ["// Generated by tools/makecompressed.py; do not edit.",
            "// %d messages, %d bytes of text in %d bytes; %d words, %d symbols." % (
                len(raw_texts), sum(len(t) for t in raw_texts), len(blob), len(words_bytes), len(values)),
            "const uint8_t vt_compressed_blob[] = {"]
    for i in range(0, len(blob), 16):
        data.append("    " + ", ".join(str(b) for b in blob[i:i + 16]) + ",")
    if not blob:
        data.append("    0,")
    data.append("};")

    def table(name, items):
        return "static const uint8_t %s[] = {%s};" % (name, ", ".join(map(str, items)) or "0")

    all_words = b"".join(words_bytes)
    data.append(table("vt_msg_lengths", lengths))
    data.append(table("vt_msg_values", values))
    data.append(table("vt_msg_wlencount", wlencount))
    data.append(table("vt_msg_words", all_words))
    data.append("#define VT_MSG_LENGTHS_LEN %d" % len(lengths))
    data.append("#define VT_MSG_VALUES_LEN %d" % len(values))
    data.append("#define VT_MSG_WLENCOUNT_LEN %d" % len(wlencount))
    data.append("#define VT_MSG_WORDS_LEN %d" % len(all_words))

    os.makedirs(args.outdir, exist_ok=True)
    write_if_changed(os.path.join(args.outdir, "compressed_index.generated.h"), "\n".join(idx) + "\n")
    write_if_changed(os.path.join(args.outdir, "compressed_data.generated.h"), "\n".join(data) + "\n")


if __name__ == "__main__":
    main()
