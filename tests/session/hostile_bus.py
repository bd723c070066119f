"""A stand-in for the system bus that signs one client in, then misbehaves.

hostile_bus.py MODE: serves one connection on the listening socket it
inherits as descriptor 3. MODE:
  hello-with-descriptor       Hello's reply carries a descriptor its header
                              does not declare; Inhibit's answer is a
                              well-formed one with a descriptor
  inhibit-refused             Inhibit's answer is an error whose text holds
                              terminal control sequences
  inhibit-without-descriptor  Inhibit's answer carries no descriptor
Exits 0 once the client has gone, having made the calls MODE answers\n(Hello, then Inhibit).
"""
import os
import signal
import socket
import struct
import sys

# A stand-in that is never released cannot hold a test up for ever.
signal.alarm(30)
mode = sys.argv[1]
listening = socket.socket(fileno=3)
connection, _ = listening.accept()
received = b""


def receive():
    global received
    more = connection.recv(4096)
    if not more:
        sys.exit("the client left early, in mode " + mode)
    received += more


def line():
    global received
    while b"\r\n" not in received:
        receive()
    text, received = received.split(b"\r\n", 1)
    return text.decode()


def align(data, boundary):
    return data + b"\0" * (-len(data) % boundary)


def field(code, kind, value):
    data = struct.pack("<B", code) + struct.pack("<B", 1) + kind.encode() + b"\0"
    if kind == "u":
        return align(data, 4) + struct.pack("<I", value)
    if kind == "g":
        return data + struct.pack("<B", len(value)) + value.encode() + b"\0"
    return align(data, 4) + struct.pack("<I", len(value)) + value.encode() + b"\0"


def message(kind, sender, reply_to, fields, body=b""):
    serial = message.serial = getattr(message, "serial", 0) + 1
    packed = b""
    for each in [field(5, "u", reply_to), field(7, "s", sender), field(6, "s", ":1.7")] + fields:
        packed = align(packed, 8) + each
    header = b"l" + struct.pack("<BBBIII", kind, 1, 1, len(body), serial, len(packed))
    return align(header + packed, 8) + body


def string(text):
    return struct.pack("<I", len(text.encode())) + text.encode() + b"\0"


def next_call():
    """The member and serial of the next whole message."""
    global received
    while len(received) < 16:
        receive()
    body_length, serial, fields_length = struct.unpack("<III", received[4:16])
    total = 16 + fields_length + (-(16 + fields_length) % 8) + body_length
    while len(received) < total:
        receive()
    whole, received = received[:total], received[total:]
    for member in ("Hello", "Inhibit"):
        if struct.pack("<I", len(member)) + member.encode() + b"\0" in whole:
            return member, serial
    return "", serial


def until_gone():
    """Reads whatever comes until the client has gone."""
    while True:
        try:
            if not connection.recv(4096):
                return
        except ConnectionResetError:
            return


def send_with_descriptor(data):
    with open(os.devnull) as passed:
        connection.sendmsg([data], [(socket.SOL_SOCKET, socket.SCM_RIGHTS,
                                     struct.pack("i", passed.fileno()))])


# The sign-in: each line answered as a bus would.
if connection.recv(1) != b"\0":
    sys.exit("no leading NUL byte")
while True:
    request = line()
    if request.startswith("AUTH EXTERNAL") and len(request.split()) == 3:
        connection.sendall(b"OK 0123456789abcdef0123456789abcdef\r\n")
    elif request.startswith("AUTH"):
        connection.sendall(b"DATA\r\n")
    elif request.startswith("DATA"):
        connection.sendall(b"OK 0123456789abcdef0123456789abcdef\r\n")
    elif request == "NEGOTIATE_UNIX_FD":
        connection.sendall(b"AGREE_UNIX_FD\r\n")
    elif request == "BEGIN":
        break
    else:
        sys.exit("unexpected in the sign-in: " + request)

member, serial = next_call()
if member != "Hello":
    sys.exit("the first call is not Hello")
hello = message(2, "org.freedesktop.DBus", serial, [field(8, "g", "s")], string(":1.7"))
if mode == "hello-with-descriptor":
    send_with_descriptor(hello)
else:
    connection.sendall(hello)

member, serial = next_call()
if member != "Inhibit":
    sys.exit("the call after Hello is not Inhibit")
logind = ":1.2"
if mode == "hello-with-descriptor":
    # What a client that took that Hello would hold an inhibitor by.
    send_with_descriptor(message(2, logind, serial, [field(8, "g", "h"), field(9, "u", 1)],
                                 struct.pack("<I", 0)))
elif mode == "inhibit-refused":
    connection.sendall(message(3, logind, serial, [
        field(4, "s", "org.freedesktop.login1.Refused"), field(8, "g", "s")],
        string("no\x1b]0;owned\x07 way \\ here")))
else:
    connection.sendall(message(2, logind, serial, []))
until_gone()
