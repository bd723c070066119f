#!/usr/bin/python3
"""Generates the built-in firmware image, image/firmware/tavrix-app.hex.

    /usr/bin/python3 tools/make_firmware_hex.py image/firmware/tavrix-app.hex

Without an argument the text goes to standard output. Either way it is
written as bytes, so no platform turns the line feeds into CR LF.

The content stands in for a real application build and is fully
deterministic: the same text on every run and every Python 3 version (the
filler bytes come from a fixed xorshift generator, not from `random`).

What the text is, because the updater's loader accepts nothing else:
  * data (00) and end-of-file (01) records only, upper-case hexadecimal
    digits, exactly one line feed after every record;
  * 16 or 32 data bytes per record, all addresses within 0x1200..0xFBFF;
  * for device code 0x84, whose last application page is 0x7C: the data end
    in page 0x7C, which carries the image identity at page offsets
    0x1FB..0x1FD (device code, version major, version minor); the bytes at
    0x1FE..0x1FF stay empty;
  * some tens of KiB spread over the application pages with gaps, so that
    whole pages stay unused and some used pages are only partly filled.

Change DEVICE_CODE / VERSION here and regenerate to make another image.
"""

import sys

DEVICE_CODE = 0x84
VERSION = (1, 2)
PAGE_SIZE = 512
LAST_PAGE = 0x7C  # last application page of device code 0x84

# (first address, length) of each block of data. Blocks may end inside a
# page, leaving the rest of that page empty (0xFF).
BLOCKS = [
    (0x1200, 0x2E40),  # pages 0x09..0x20: code, ends inside page 0x20
    (0x4400, 0x1A00),  # pages 0x22..0x2E
    (0x6000, 0x0230),  # page 0x30 and a little of 0x31
    (0x7A00, 0x2410),  # pages 0x3D..0x4F, ends inside 0x4F
    (0xA000, 0x0C00),  # pages 0x50..0x55
    (0xE000, 0x0400),  # pages 0x70..0x71
    (0xF800, 0x0100),  # page 0x7C: constants
]
# The identity's own record: 16 bytes ending at page offset 0x1FD.
IDENTITY_RECORD_ADDRESS = LAST_PAGE * PAGE_SIZE + 0x1FE - 16


def xorshift32(state):
    while True:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        yield state & 0xFF


def record(address, record_type, data):
    body = bytes([len(data), address >> 8, address & 0xFF, record_type]) + bytes(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper() + "\n"


def data_records(address, data):
    """32-byte records, with a 16-byte record where 16 bytes remain."""
    out = []
    offset = 0
    while offset < len(data):
        size = 32 if len(data) - offset >= 32 else 16
        chunk = data[offset:offset + size]
        if len(chunk) != size:
            raise ValueError("block length must be a multiple of 16")
        out.append(record(address + offset, 0x00, chunk))
        offset += size
    return out


def main():
    filler = xorshift32(0x7A51C0DE)
    lines = []
    for address, length in BLOCKS:
        lines += data_records(address, bytes(next(filler) for _ in range(length)))

    tail = b"TAVRIX APP" + b"\x00" * 3 + bytes([DEVICE_CODE, VERSION[0], VERSION[1]])
    assert len(tail) == 16
    lines += data_records(IDENTITY_RECORD_ADDRESS, tail)

    lines.append(record(0x0000, 0x01, b""))
    text = "".join(lines).encode("ascii")
    if len(sys.argv) > 1:
        with open(sys.argv[1], "wb") as out:
            out.write(text)
    else:
        sys.stdout.buffer.write(text)


if __name__ == "__main__":
    main()
