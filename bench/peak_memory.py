#!/usr/bin/env python3
"""Runs a program and takes its wall time and the kernel's own figure of its
peak resident memory (VmHWM of /proc/PID/status, read as it exits).

The rusage of a child is no use here: the kernel carries the peak of the
process image that ran before exec into it, and a child forked from Python
starts with the interpreter's 15 MB. So the child is traced (ptrace), stopped
as it exits, and its own memory's high-water mark read then.

As a command: bench/peak_memory.py PROGRAM [ARG...] runs it with its output
kept and prints "seconds peak_MB exit_status".
"""
import ctypes
import os
import signal
import subprocess
import sys
import threading
import time

_PTRACE_TRACEME = 0
_PTRACE_CONT = 7
_PTRACE_SETOPTIONS = 0x4200
_PTRACE_O_TRACEEXEC = 0x10
_PTRACE_O_TRACEEXIT = 0x40
_PTRACE_O_EXITKILL = 0x100000
_PTRACE_EVENT_EXIT = 6

_libc = ctypes.CDLL(None, use_errno=True)
_libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
_libc.ptrace.restype = ctypes.c_long


def _trace_me():
    _libc.ptrace(_PTRACE_TRACEME, 0, None, None)


def _high_water_mb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return None


def run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=None):
    """(seconds, CompletedProcess with text output, peak MB). The peak is the
    rusage figure where the program could not be traced."""
    t = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=stdout, stderr=stderr, cwd=cwd, text=True, preexec_fn=_trace_me)
    peak = None
    traced = False
    out, err = [], []
    # Output is drained by threads so that a chatty program never blocks on a
    # full pipe while it is stopped for this tracer.
    readers = []
    for stream, sink in ((p.stdout, out), (p.stderr, err)):
        if stream is not None:
            th = threading.Thread(target=lambda s=stream, k=sink: k.append(s.read()))
            th.start()
            readers.append(th)
    while True:
        _, status, usage = os.wait4(p.pid, 0)
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            break
        if not os.WIFSTOPPED(status):
            continue
        sig = os.WSTOPSIG(status)
        deliver = 0
        if sig == signal.SIGTRAP and not traced:
            # Stopped at its exec: from here on, also as it exits, and a
            # further exec (a launcher such as taskset) stops as an event.
            traced = True
            _libc.ptrace(_PTRACE_SETOPTIONS, p.pid, None,
                         _PTRACE_O_TRACEEXEC | _PTRACE_O_TRACEEXIT | _PTRACE_O_EXITKILL)
        elif sig == signal.SIGTRAP and status >> 16 == _PTRACE_EVENT_EXIT:
            peak = _high_water_mb(p.pid)
        elif sig == signal.SIGTRAP and status >> 16 != 0:
            pass  # another event (exec)
        else:
            deliver = sig
        _libc.ptrace(_PTRACE_CONT, p.pid, None, deliver)
    elapsed = time.perf_counter() - t
    for th in readers:
        th.join()
    p.returncode = os.waitstatus_to_exitcode(status)
    if peak is None:
        peak = usage.ru_maxrss / 1024
    return elapsed, subprocess.CompletedProcess(cmd, p.returncode, "".join(out), "".join(err)), peak


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    seconds, result, mb = run(sys.argv[1:])
    print("%.4f %.1f %d" % (seconds, mb, result.returncode))
