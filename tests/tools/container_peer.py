#!/usr/bin/env python3
"""A container peer written from the channel's description alone, for the
tests: it answers plug-in requests with the library names it is given
(installing nothing), wakes the viewer thread with a thread message
datagram, and logs each exchange as one line on its standard error.

  container_peer.py LOG PLUGIN=LIBRARY[,LIBRARY...] ...

Prints "control port P" and "process port Q" once it listens; serves until
it is killed, or for 30 s at the most. The exchanges go to the file LOG."""
import os
import select
import signal
import socket
import struct
import sys
import time


def read_exactly(conn, size):
    data = b""
    while len(data) < size:
        chunk = conn.recv(size - len(data))
        if not chunk:
            raise EOFError("the viewer closed the connection")
        data += chunk
    return data


def read_int(conn):
    return struct.unpack("<i", read_exactly(conn, 4))[0]


def write_string(conn, text):
    data = text.encode() + b"\0"
    conn.sendall(struct.pack("<i", len(data)) + data)


def wake(thread):
    name = b"\0pelmweb-loop-%d-%d" % (os.getuid(), thread)
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
        s.sendto(struct.pack("<4sIqq", b"PWLM", 0x0414, 0, 0), name)


stopping = False


def stop(signum, frame):
    # The exchange under way is served and logged before the peer ends.
    global stopping
    stopping = True


def main():
    signal.signal(signal.SIGTERM, stop)
    log = open(sys.argv[1], "a")
    plugins = dict(arg.split("=", 1) for arg in sys.argv[2:])
    control = socket.socket()
    control.bind(("127.0.0.1", 0))
    control.listen(4)
    process = socket.socket()
    process.bind(("127.0.0.1", 0))
    process.listen(4)
    print("control port %d\nprocess port %d" % (control.getsockname()[1], process.getsockname()[1]), flush=True)
    end = time.time() + 30
    while time.time() < end and not stopping:
        ready, _, _ = select.select([control, process], [], [], 0.2)
        for listener in ready:
            conn, _ = listener.accept()
            conn.settimeout(5)
            try:
                request = read_int(conn)
                if listener is control and request == 25:
                    size = read_int(conn)
                    name = read_exactly(conn, size)[:-1].decode()
                    thread = read_int(conn)
                    libraries = [l for l in plugins.get(name, "").split(",") if l]
                    answer = struct.pack("<i", 1 if libraries else 0)
                    conn.sendall(answer)
                    if libraries:
                        conn.sendall(struct.pack("<i", len(libraries)))
                        for library in libraries:
                            write_string(conn, library)
                        conn.sendall(struct.pack("<i", 0))
                    wake(thread)
                    closing = read_int(conn)
                    print("25 %s %s closing %d" % (name, ",".join(libraries) or "-", closing), file=log, flush=True)
                else:
                    print("%d" % request, file=log, flush=True)
            except (EOFError, OSError) as error:
                print("error %s" % error, file=log, flush=True)
            finally:
                conn.close()


if __name__ == "__main__":
    main()
