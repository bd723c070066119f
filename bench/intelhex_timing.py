# Mean microseconds for python3-intelhex to read a HEX text held in memory
# and turn it into the 0x0000..0xFBFF flash image, as the updater's loader does.
import io
import sys
import time

from intelhex import IntelHex

FLASH_SIZE = 0xFC00

path, iterations = sys.argv[1], int(sys.argv[2])
with open(path, "r", newline="") as f:
    text = f.read()
start = time.perf_counter()
for _ in range(iterations):
    image = IntelHex(io.StringIO(text))
    flash = image.tobinarray(start=0, size=FLASH_SIZE)
elapsed = time.perf_counter() - start
print(f"{elapsed / iterations * 1e6:.1f}")
