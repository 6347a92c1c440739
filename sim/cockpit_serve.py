#!/usr/bin/python3
"""Runs Cockpit's web service inside the simulated host, on 127.0.0.1 only.

    cockpit_serve.py [--port N] [--address-file FILE] [-- COMMAND [ARG...]]

The listening socket is made here and handed to cockpit-ws as a socket that
systemd would pass (LISTEN_FDS), so that a port of 0 (the default) lets the
kernel pick one that no parallel run holds, with no window in which another
process could take it. The page's address is printed on one line (and
written to FILE). With a COMMAND, that command runs with the address in
TARN_COCKPIT_URL and the service is ended when it returns; its status is the
exit status. Without one the service runs until it is interrupted.
"""
import argparse
import os
import signal
import socket
import subprocess
import sys

COCKPIT_WS = "/usr/lib/cockpit/cockpit-ws"
LISTEN_FD = 3  # the first socket that sd_listen_fds() passes on


def start_service(sock):
    pid = os.fork()
    if pid == 0:
        try:
            os.dup2(sock.fileno(), LISTEN_FD)
            os.set_inheritable(LISTEN_FD, True)
            env = dict(os.environ, LISTEN_FDS="1", LISTEN_PID=str(os.getpid()))
            os.execve(COCKPIT_WS, ["cockpit-ws", "--no-tls", "--local-session=cockpit-bridge"], env)
        except OSError as err:
            print("cockpit_serve: cannot run %s: %s" % (COCKPIT_WS, err), file=sys.stderr)
        os._exit(127)
    sock.close()
    return pid


def main():
    parser = argparse.ArgumentParser(usage=__doc__.splitlines()[2].strip())
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--address-file")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    if not os.access(COCKPIT_WS, os.X_OK):
        print("cockpit_serve: %s is missing (install cockpit-ws)" % COCKPIT_WS, file=sys.stderr)
        return 125
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        sock.bind(("127.0.0.1", args.port))
    except OSError as err:
        print("cockpit_serve: cannot listen on 127.0.0.1:%d: %s" % (args.port, err.strerror),
              file=sys.stderr)
        return 125
    sock.listen(64)
    url = "http://127.0.0.1:%d/tarn" % sock.getsockname()[1]
    service = start_service(sock)
    print(url, flush=True)
    if args.address_file:
        with open(args.address_file, "w") as f:
            f.write(url + "\n")

    status = 0
    try:
        if command:
            status = subprocess.call(command, env=dict(os.environ, TARN_COCKPIT_URL=url))
        else:
            os.waitpid(service, 0)
            service = None
    except KeyboardInterrupt:
        status = 130
    finally:
        if service is not None:
            os.kill(service, signal.SIGTERM)
            os.waitpid(service, 0)
    return status


if __name__ == "__main__":
    sys.exit(main())
