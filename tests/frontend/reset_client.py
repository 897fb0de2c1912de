#!/usr/bin/python3
"""A front end that clears a jam or an open cover with the backend's exported
yvReset, calling the entry points through ctypes.

  reset_client.py LIBDIR MODEL=FAULT:WIRE_LOG...
      MODEL names a USB scanner, FAULT is its jam=now or cover_open=now
Needs VELMO_ROOT with a meminfo and the data files. Each start reports the
state, yvReset clears it, and the next start works; the wire log shows the
4 bytes of Reset. Failures are printed; the exit status is their count.
"""
import ctypes
import json
import os
import sys

from checks import check, failures

GOOD = 0
EXPECTED = {'jam=now': 6, 'cover_open=now': 8}  # JAMMED, COVER_OPEN

backend = ctypes.CDLL(os.path.join(sys.argv[1], "libsane-velmo.so.1"))
for name in ("sane_velmo_init", "sane_velmo_open", "sane_velmo_start", "yvReset"):
    getattr(backend, name).restype = ctypes.c_int
backend.sane_velmo_open.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
backend.sane_velmo_get_devices.argtypes = [ctypes.c_void_p, ctypes.c_int]
for name in ("sane_velmo_start", "sane_velmo_cancel", "sane_velmo_close", "yvReset"):
    getattr(backend, name).argtypes = [ctypes.c_void_p]


class Device(ctypes.Structure):
    _fields_ = [(field, ctypes.c_char_p) for field in ("name", "vendor", "model", "type")]


def usb_names():
    """SANE name by model, of the USB scanners listed."""
    listed = ctypes.POINTER(ctypes.POINTER(Device))()
    backend.sane_velmo_get_devices(ctypes.byref(listed), 0)
    names = {}
    for i in range(10):
        if not listed[i]:
            break
        device = listed[i].contents
        if b'-USB No ' in device.name:
            names[device.model.decode()] = device.name
    return names


def commands(path):
    with open(path) as f:
        return [e['name'] for e in map(json.loads, f) if e['kind'] == 'cmd']


check("sane_init", GOOD, backend.sane_velmo_init(None, None))
names = usb_names()
for case in sys.argv[2:]:
    model, rest = case.split('=', 1)
    fault, wire_log = rest.split(':', 1)
    handle = ctypes.c_void_p()
    check(f"{fault}: open", GOOD, backend.sane_velmo_open(names[model], ctypes.byref(handle)))
    check(f"{fault}: start", EXPECTED[fault], backend.sane_velmo_start(handle))
    check(f"{fault}: reset", GOOD, backend.yvReset(handle))
    check(f"{fault}: start after the reset", GOOD, backend.sane_velmo_start(handle))
    backend.sane_velmo_cancel(handle)
    backend.sane_velmo_cancel(handle)
    backend.sane_velmo_close(handle)
    sent = commands(wire_log)
    check(f"{fault}: commands", ['Get_Scanner_Status', 'Reset', 'Get_Scanner_Status',
                                 'Get_Scanner_Parameter', 'Set_Scanner_Parameter',
                                 'Scanner_Start_Scan'], sent[:6])
backend.sane_velmo_exit()
sys.exit(failures())
