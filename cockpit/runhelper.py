# The TARN Directory page's helper, run as the superuser through
# cockpit.spawn (python3 runhelper.py COMMAND ...):
#
#   form            makes a private run folder /run/tarncfg-web.XXXXXXXX (0700)
#                   holding the parameter form (0600) read from the standard
#                   input, in one process; prints the form's path
#   run FOLDER -- TARNCFG ARG...
#                   takes the host's run lock and starts tarncfg with it
#                   (TARNCFG_LOCK_FD); when another run holds it, prints
#                   "tarn-run: busy PID" and ends with status 75
#   sweep           removes the run folders that no live run uses
#
# A run folder names its owner in the file "owner" (PID and the process's
# start time): first the bridge that made it (the page's session), then the
# tarncfg that runs with it. A folder whose owner has gone is left over from
# a run that ended without cleaning up (a closed tab) and is swept.
import errno
import fcntl
import os
import shutil
import stat
import sys
import tempfile
import time

RUN = "/run"
PREFIX = "tarncfg-web."
LOCK_DIR = "/run/tarncfg"
LOCK_FILE = LOCK_DIR + "/lock"
BUSY = 75
# a folder is given this long to get its owner file before a sweep takes it
# for a leftover of an older page
YOUNG = 60


def fail(text):
    sys.stderr.write("tarn-run: %s\n" % text)
    sys.exit(1)


def start_time(pid):
    """The process's start time in clock ticks, or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return fields[19]
    except (OSError, IndexError, ValueError):
        return None


def write_owner(folder, pid):
    stamp = start_time(pid)
    if stamp is None:
        fail("cannot read the start time of process %d" % pid)
    tmp = os.path.join(folder, ".owner")
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write("%d %s\n" % (pid, stamp))
    os.rename(tmp, os.path.join(folder, "owner"))


def is_run_folder(path):
    try:
        st = os.lstat(path)
    except OSError:
        return False
    return stat.S_ISDIR(st.st_mode) and st.st_uid == 0 and stat.S_IMODE(st.st_mode) == 0o700


def make_form():
    os.umask(0o077)
    folder = tempfile.mkdtemp(prefix=PREFIX, dir=RUN)
    write_owner(folder, os.getppid())
    form = os.path.join(folder, "form")
    fd = os.open(form, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
    with os.fdopen(fd, "wb") as f:
        shutil.copyfileobj(sys.stdin.buffer, f)
    sys.stdout.write(form + "\n")


def open_lock():
    """The run lock's file, checked as every taker checks it."""
    try:
        os.mkdir(LOCK_DIR, 0o700)
    except FileExistsError:
        pass
    st = os.lstat(LOCK_DIR)
    if not stat.S_ISDIR(st.st_mode) or st.st_uid != 0 or stat.S_IMODE(st.st_mode) != 0o700:
        fail("%s is not a folder of root's with mode 0700; it is left as it is" % LOCK_DIR)
    flags = os.O_RDWR | os.O_NOFOLLOW | os.O_CLOEXEC
    try:
        fd = os.open(LOCK_FILE, flags | os.O_CREAT | os.O_EXCL, 0o600)
        os.fchmod(fd, 0o600)  # whatever the umask was
    except FileExistsError:
        fd = os.open(LOCK_FILE, flags)
    st = os.fstat(fd)
    if not stat.S_ISREG(st.st_mode) or st.st_uid != 0 or stat.S_IMODE(st.st_mode) != 0o600:
        fail("%s is not a file of root's with mode 0600; it is left as it is" % LOCK_FILE)
    return fd


def run(folder, argv):
    if not argv:
        fail("run: no command")
    if os.path.dirname(folder) != RUN or not os.path.basename(folder).startswith(PREFIX) \
            or not is_run_folder(folder):
        fail("run: %s is not a run folder" % folder)
    fd = open_lock()
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError as err:
        if err.errno not in (errno.EWOULDBLOCK, errno.EAGAIN):
            raise
        holder = os.pread(fd, 32, 0).decode("ascii", "replace").strip()
        sys.stdout.write("tarn-run: busy %s\n" % (holder if holder.isdigit() else "?"))
        sys.stdout.flush()
        sys.exit(BUSY)
    os.ftruncate(fd, 0)
    os.pwrite(fd, b"%d\n" % os.getpid(), 0)
    # this process becomes tarncfg: the folder is its own from now on
    write_owner(folder, os.getpid())
    os.set_inheritable(fd, True)
    env = dict(os.environ, TARNCFG_LOCK_FD=str(fd))
    try:
        os.execvpe(argv[0], argv, env)
    except OSError as err:
        fail("cannot run %s: %s" % (argv[0], err.strerror))


def live(folder):
    try:
        with open(os.path.join(folder, "owner")) as f:
            pid, stamp = f.read().split()
        return start_time(int(pid)) == stamp
    except FileNotFoundError:
        try:
            return time.time() - os.lstat(folder).st_mtime < YOUNG
        except OSError:
            return False
    except (OSError, ValueError):
        return False


def sweep():
    for name in sorted(os.listdir(RUN)):
        path = os.path.join(RUN, name)
        if name.startswith(PREFIX) and is_run_folder(path) and not live(path):
            shutil.rmtree(path, ignore_errors=True)


def main(args):
    if args == ["form"]:
        make_form()
    elif len(args) >= 3 and args[0] == "run" and args[2] == "--":
        run(args[1], args[3:])
    elif args == ["sweep"]:
        sweep()
    else:
        fail("usage: runhelper.py form | run FOLDER -- COMMAND [ARG...] | sweep")


if __name__ == "__main__":
    main(sys.argv[1:])
