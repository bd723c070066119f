#!/usr/bin/python3
"""Reads an Intel HEX file with Debian's python3-intelhex and writes the
device flash image it describes to standard output, as raw bytes: the
64512 bytes of flash 0x0000..0xFBFF (0xFF where the file gives nothing),
then one flag byte per 512-byte page (126), 1 where the file gives data.

    /usr/bin/python3 intelhex_dump.py firmware.hex > dump.bin

Exit status 2 when the file holds data outside the flash image.
"""

import sys

from intelhex import IntelHex

FLASH_SIZE = 0xFC00
PAGE_SIZE = 512


def main():
    hexfile = IntelHex(sys.argv[1])
    addresses = hexfile.addresses()
    if addresses and max(addresses) >= FLASH_SIZE:
        sys.stderr.write("data beyond the flash image\n")
        return 2
    hexfile.padding = 0xFF
    image = hexfile.tobinarray(start=0, size=FLASH_SIZE)
    pages = bytearray(FLASH_SIZE // PAGE_SIZE)
    for address in addresses:
        pages[address // PAGE_SIZE] = 1
    sys.stdout.buffer.write(bytes(image) + bytes(pages))
    return 0


if __name__ == "__main__":
    sys.exit(main())
