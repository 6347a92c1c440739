#!/usr/bin/python3
"""Reads a password on its standard input, then every process's command
line over and over until its input ends; prints "seen N holding M": how
many process command lines it read and how many held the password."""
import os
import sys
import threading


def main():
    password = sys.stdin.readline().rstrip('\n').encode()
    done = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
    print('scanning', flush=True)
    seen = holding = 0
    me = str(os.getpid())
    reported = set()
    while not done.is_set():
        for pid in os.listdir('/proc'):
            if not pid.isdigit() or pid == me:
                continue
            try:
                with open('/proc/%s/cmdline' % pid, 'rb') as f:
                    args = f.read()
            except OSError:
                continue
            seen += 1
            if password in args:
                holding += 1
                if (pid, args) in reported:
                    continue
                reported.add((pid, args))
                sys.stderr.write('password in the arguments of %s: %r\n' % (pid, args))
    print('seen %d holding %d' % (seen, holding), flush=True)


if __name__ == '__main__':
    main()
