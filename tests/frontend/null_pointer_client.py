#!/usr/bin/python3
"""A careless front end: the backend's entry points called through ctypes
with null pointers where the list or the handle should go.

  null_pointer_client.py LIBDIR NET_NAME
      NET_NAME is the SANE name of a network scanner the plug-ins report.
Needs VELMO_ROOT with etc/sane.d/velmo.conf and the trace file. Checks that
sane_get_devices(NULL) and sane_open(name, NULL) answer INVAL without
searching, creating a handle or rewriting the default line, and that the
same calls with pointers work. Failures are printed; the exit status is
their count.
"""
import ctypes
import os
import sys

from checks import check, failures

GOOD, INVAL = 0, 4


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


libdir, net_name = sys.argv[1], sys.argv[2].encode()
root = os.environ["VELMO_ROOT"]
conf = os.path.join(root, "etc/sane.d/velmo.conf")
trace = os.path.join(root, "tmp/sane_trace")
backend = ctypes.CDLL(os.path.join(libdir, "libsane-velmo.so.1"))
for name in ("init", "get_devices", "open"):
    getattr(backend, "sane_velmo_" + name).restype = ctypes.c_int
backend.sane_velmo_open.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
backend.sane_velmo_get_devices.argtypes = [ctypes.c_void_p, ctypes.c_int]
backend.sane_velmo_close.argtypes = [ctypes.c_void_p]

check("sane_init", GOOD, backend.sane_velmo_init(None, None))
conf_before = read(conf)

check("sane_get_devices(NULL)", INVAL, backend.sane_velmo_get_devices(None, 0))
check("no search for a list nobody gets", False, "How many devices" in read(trace))

check("sane_open(name, NULL)", INVAL, backend.sane_velmo_open(net_name, None))
check("no handle created", False, "Handle opened" in read(trace))
check("velmo.conf untouched", conf_before, read(conf))

devices = ctypes.c_void_p()
check("sane_get_devices", GOOD, backend.sane_velmo_get_devices(ctypes.byref(devices), 0))
check("a list", True, bool(devices.value))
handle = ctypes.c_void_p()
check("sane_open", GOOD, backend.sane_velmo_open(net_name, ctypes.byref(handle)))
check("a handle", True, bool(handle.value))
address = net_name.split(b"-IP-")[1].decode()
check("default line written", True, f"default {address}\n" in read(conf))
backend.sane_velmo_close(handle)
backend.sane_velmo_exit()
sys.exit(failures())
