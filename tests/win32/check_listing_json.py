# The JSON listing of tavrix-update.exe --list --json on the simulated
# device in its bootloader: parses, and says what the device and the image are.
#   check_listing_json.py FILE
import json
import sys

listing = json.load(open(sys.argv[1], encoding="utf-8"))
assert listing["counted"] is True
assert [(d["index"], d["mode"], d["port_path"]) for d in listing["devices"]] == [(0, "bootloader", None)]
assert listing["image"] == {"source": "built-in", "device_code": 132, "version": "1.2", "page_count": 67}
