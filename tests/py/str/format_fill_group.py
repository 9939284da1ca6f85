# str.format: digit grouping of floats, and fill characters of several bytes.
# The float values are exact in single precision.

grouped = [
    ("{:,}", 12345.5), ("{:_}", 98765.5), ("{:,}", -1234.25), ("{:,}", 123.0), ("{:,}", 0.5),
    ("{:,.2f}", 1234567.0), ("{:,f}", 1234.5), ("{:,.0f}", 1000000.0), ("{:_.2f}", 1234567.0),
    ("{:,g}", 123456.0), ("{:,e}", 1234.5), ("{:,.3}", 12345.6), ("{:,}", 1e20), ("{:,}", float("inf")),
    ("{:,%}", 12345.0), ("{:,.1%}", 123.25), ("{:+,}", 1000.5), ("{: ,.0f}", 1000.0),
    # Widths and alignment around the grouped text.
    ("{:>14,}", 12345.5), ("{:<14,}", 12345.5), ("{:*^14,.1f}", -1234.5), ("{:*=+14,.1f}", 1234.5),
    # Zero padding continues the grouping and never starts with a separator.
    ("{:010,.1f}", 1234.5), ("{:011,.1f}", 1234.5), ("{:012,.1f}", 1234.5), ("{:010,.1f}", -1234.5),
    ("{:0=10,.1f}", 1234.5), ("{:08,}", 12345.5), ("{:09_.1f}", 1234.5), ("{:020,.2e}", 12345.5),
    # A zero fill with another alignment is plain padding.
    ("{:0>10,.1f}", 1234.5),
    # Integers group as before.
    ("{:,}", 1234567), ("{:010,}", 1234), ("{:_}", 1234567),
]
for fmt, v in grouped:
    print(fmt, repr(fmt.format(v)))

wide_fill = [
    ("{:é^9}", "ab"), ("{:€>5}", "é"), ("{:é^3}", "abcd"), ("{:é<5.2}", "abcdef"), ("{:é<}", "x"),
    ("{:😀>4}", "a"), ("{:é<6}", 12), ("{:é=+8}", 12), ("{:ß=+8d}", -12), ("{:é>010}", 5),
    ("{:é^#10x}", 255), ("{:é=#10x}", 255), ("{:é^7b}", 5), ("{:é>#8o}", 8), ("{:é=010,}", 1234),
    ("{:é<5}", True), ("{:ü^5c}", 65), ("{:é>4c}", 0x20AC), ("{:€>8.2f}", 2.5), ("{:€^6.1%}", 0.5),
    ("{:é=+12,.1f}", 1234.5), ("{0:é>{1}}", "a"),
]
for fmt, v in wide_fill:
    print(fmt, repr(fmt.format(v, 6)))

# A character of several bytes that is not followed by an alignment is no fill.
for fmt in ("{:é}", "{:é5}"):
    try:
        print(fmt, "accepted", fmt.format("x"))
    except ValueError:
        print(fmt, "ValueError")
