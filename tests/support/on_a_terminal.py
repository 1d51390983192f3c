"""Runs a command with a pseudo-terminal as its stdin, stdout and stderr; prints what it
wrote there and exits with its status. For what a program shows only on a terminal."""
import os
import sys

pid, terminal = os.forkpty()
if pid == 0:
    os.execvp("sh", ["sh", "-c", " ".join(sys.argv[1:])])
written = b""
while True:
    try:
        chunk = os.read(terminal, 65536)
    except OSError:  # the terminal is gone once the command has ended
        break
    if not chunk:
        break
    written += chunk
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(written)
sys.exit(os.waitstatus_to_exitcode(status))
