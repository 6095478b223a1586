#!/usr/bin/env python3
"""Runs a command (stdout to /dev/null) and prints what it read: bytes
through read calls (rchar), bytes fetched from the disk on its behalf
(read_bytes) and the number of read calls, taken from /proc before the
finished process is reaped.

    io-of.py [--shell] COMMAND ARGS...
"""
import os
import subprocess
import sys
import time

args = sys.argv[1:]
shell = args[:1] == ["--shell"]
if shell:
    args = args[1:]
proc = subprocess.Popen(" ".join(args) if shell else args, shell=shell, stdout=subprocess.DEVNULL)
io = {}
while True:
    try:
        with open(f"/proc/{proc.pid}/io") as f:
            io = dict(line.split(": ") for line in f.read().split("\n") if line)
        with open(f"/proc/{proc.pid}/stat") as f:
            state = f.read().split()[2]
    except OSError:
        break
    if state == "Z":
        break
    time.sleep(0.0005)
proc.wait()
print(f"rchar {int(io.get('rchar', 0)) / 1e6:.2f} MB, read_bytes {int(io.get('read_bytes', 0)) / 1e6:.2f} MB, "
      f"read calls {io.get('syscr', '?')}")
