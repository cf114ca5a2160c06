#!/usr/bin/env python3
"""A tap on a line: a pseudo-terminal for the tester, joined to the simulator's line, with
every byte of both directions copied, in the order it passed, to a third pseudo-terminal
that a line monitor listens to (as a two-wire adapter hears both ends).

Usage: line_tap.py SIM-LINE TESTER-LINK MONITOR-LINK
TESTER-LINK and MONITOR-LINK are made symbolic links to the two new lines' paths; "TAP"
is printed once they are there. Ends on SIGTERM or when the simulator's line goes away.
"""
import os
import pty
import select
import signal
import sys
import tty


def raw_line():
    master, slave = pty.openpty()
    tty.setraw(slave)
    return master, slave, os.ttyname(slave)


def main():
    sim_path, tester_link, monitor_link = sys.argv[1:4]
    # Both slaves stay open here too: the tester closing and opening its port again, or the
    # monitor not yet reading, never makes the masters read as gone.
    tester_master, _tester_slave, tester_name = raw_line()
    monitor_master, _monitor_slave, monitor_name = raw_line()
    sim = os.open(sim_path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(sim)
    for link, name in ((tester_link, tester_name), (monitor_link, monitor_name)):
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(name, link)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("TAP", flush=True)
    far = {tester_master: sim, sim: tester_master}
    while True:
        ready, _, _ = select.select(list(far), [], [])
        for fd in ready:
            try:
                data = os.read(fd, 4096)
            except OSError:
                data = b""
            if not data:
                return  # the simulator's line went away
            os.write(far[fd], data)
            os.write(monitor_master, data)


if __name__ == "__main__":
    main()
