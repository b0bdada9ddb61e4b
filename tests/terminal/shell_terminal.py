#!/usr/bin/env python3
"""The shell as people use it at a terminal, run in a pseudo-terminal.

Usage: shell_terminal.py <kestro> <demo host directory>
Each case starts kestro (or a shell that starts it) on a fresh pseudo-terminal with a
host and a home directory of its own, types keys and waits for what must show.
"""
import os
import pty
import re
import select
import shutil
import signal
import stat
import sys
import tempfile
import termios
import time
import unittest

KESTRO = None
DEMO_HOST = None
BANNER = "\nCorvane Manager Command Shell Version 11.1.218.18"


class Terminal:
    """A program on a pseudo-terminal: keys in, screen text out."""

    def __init__(self, argv, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        self.screen = b""
        self.status = None

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 4096)
        except OSError:  # the other side is gone
            data = b""
        if not data:
            return None
        self.screen += data
        return True

    def expect(self, pattern, timeout=10):
        """Waits until the screen (from its start) matches `pattern`; fails otherwise."""
        regex = re.compile(pattern.encode() if isinstance(pattern, str) else pattern, re.S)
        end = time.time() + timeout
        while not regex.search(self.screen):
            left = end - time.time()
            if left <= 0 or self._read(left) is None:
                raise AssertionError("screen never showed %r; it shows:\n%r" % (pattern, self.screen))
        return regex.search(self.screen)

    def type(self, keys, timeout=10):
        """Types keys once the program reads keys one by one (the terminal out of its
        line mode, as a line editor sets it), so that none is echoed or taken by the
        terminal in between."""
        end = time.time() + timeout
        while termios.tcgetattr(self.fd)[3] & termios.ICANON:
            if time.time() > end:
                raise AssertionError("terminal never left line mode; screen:\n%r" % self.screen)
            self._read(0.01)
        os.write(self.fd, keys.encode() if isinstance(keys, str) else keys)

    def wait(self, timeout=10):
        """Waits for the program to end; returns its exit status."""
        end = time.time() + timeout
        while time.time() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
                while self._read(0.05):
                    pass
                return self.status
            self._read(0.05)
        raise AssertionError("program did not end; screen:\n%r" % self.screen)

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        os.close(self.fd)


class ShellAtATerminal(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kestro-tty-")
        self.host = os.path.join(self.dir, "host")
        self.home = os.path.join(self.dir, "home")
        shutil.copytree(DEMO_HOST, self.host, symlinks=True)
        os.mkdir(self.home)
        self.env = {"PATH": "/usr/bin:/bin", "TERM": "xterm", "HOME": self.home, "MX_HOST_DIR": self.host}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        # The editing library never frees the names of key functions a program adds; the
        # full stacks let the leak checker see that library's frames and pass over those.
        self.env["LSAN_OPTIONS"] = "fast_unwind_on_malloc=0:print_suppressions=0:suppressions=" + os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        self.terminals = []

    def tearDown(self):
        for t in self.terminals:
            t.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, argv):
        t = Terminal(argv, self.env)
        self.terminals.append(t)
        return t

    def shell(self):
        t = self.start([KESTRO, "shell"])
        t.expect(r"KESTRO>$")
        t.type("timer off\r")
        t.expect(r"timer off\r\n\r\nKESTRO>$")
        return t

    def test_prompt_shows_and_is_logged_through_tee(self):
        log = os.path.join(self.dir, "session.log")
        t = self.start(["/bin/sh", "-c", '"$0" shell | tee "$1"', KESTRO, log])
        t.expect(r"KESTRO>")
        t.type("timer off\r")
        t.expect(r"timer off.*KESTRO>")
        t.type("exit\r")
        self.assertEqual(t.wait(), 0)
        with open(log) as f:
            self.assertEqual(f.read(), BANNER + "\nKESTRO>\nKESTRO>")

    def test_ctrl_c_drops_the_typed_line_and_the_next_command_runs(self):
        t = self.shell()
        t.type("bogus")
        t.expect(r"bogus$")
        t.type("\x03")
        t.expect(r"bogus\^C\r\nKESTRO>$")
        t.type("setport 10:00:00:90:fa:c7:11:21\r")
        t.expect(r"KESTRO 10:00:00:90:fa:c7:11:21>$")
        t.type("exit\r")
        self.assertEqual(t.wait(), 0)
        self.assertNotIn(b"Invalid command", t.screen)

    def test_ctrl_d_on_an_empty_line_ends_after_a_newline(self):
        t = self.shell()
        t.type("\x04")
        self.assertEqual(t.wait(), 0)
        self.assertTrue(t.screen.endswith(b"\r\nKESTRO>\r\n"), t.screen)

    def test_history_of_an_earlier_session_is_recalled_without_passwords(self):
        t = self.shell()
        t.type("setport 10:00:00:90:fa:c7:11:20\r")
        t.expect(r"KESTRO 10:00:00:90:fa:c7:11:20>$")
        t.type("listhbas p=secret\r")
        t.expect(r"Invalid listhba option.*KESTRO 10:00:00:90:fa:c7:11:20>$")
        t.type("\x04")
        self.assertEqual(t.wait(), 0)
        path = os.path.join(self.home, ".kestro_history")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        with open(path) as f:
            history = f.read()
        self.assertEqual(history, "timer off\nsetport 10:00:00:90:fa:c7:11:20\n")

        # Up recalls the lines kept, newest first (this session's "timer off", then the
        # earlier session's last line); run again it sets the port once more.
        t = self.shell()
        t.type("\x1b[A\x1b[A")
        t.expect(r"timer off\r\n\r\nKESTRO>.*setport 10:00:00:90:fa:c7:11:20$")
        t.type("\r")
        t.expect(r"KESTRO 10:00:00:90:fa:c7:11:20>$")
        t.type("exit\r")
        self.assertEqual(t.wait(), 0)

    def test_tab_completes_a_command_and_then_an_address(self):
        t = self.shell()
        t.type("hbaat\t")
        t.expect(r"tributes $")
        t.type("00-90-fa-5e\t")
        t.expect(r"-10-20 $")
        t.type("\r")
        t.expect(r"HBA Attributes for 00-90-fa-5e-10-20.*KESTRO>$")
        # Two ports share the beginning typed: a second Tab lists both.
        t.type("hbaattributes 10:00:00:90:fa:c7:11:2\t\t")
        t.expect(r"10:00:00:90:fa:c7:11:20 +10:00:00:90:fa:c7:11:21")
        t.type("\x03exit\r")
        self.assertEqual(t.wait(), 0)

    @unittest.skipUnless(os.path.exists("/bin/bash"), "needs bash for job control")
    def test_ctrl_z_and_fg_redraw_the_typed_line(self):
        t = self.start(["/bin/bash", "--norc", "--noprofile", "-i"])
        t.type("PS1='$ '\r")
        t.expect(r"\$ $")
        t.type('"%s" shell\r' % KESTRO)
        t.expect(r"KESTRO>$")
        t.type("timer off\r")
        t.expect(r"KESTRO>$")
        t.type("setport 10:00:00:90:fa:c7:11:2")
        t.type("\x1a")
        t.expect(r"Stopped.*\$ $")
        t.type("fg\r")
        t.expect(r"fg.*KESTRO>setport 10:00:00:90:fa:c7:11:2$")
        t.type("1\r")
        t.expect(r"KESTRO 10:00:00:90:fa:c7:11:21>$")
        t.type("exit\r")
        t.expect(r"KESTRO 10:00:00:90:fa:c7:11:21>exit\r\n.*\$ $")
        t.type("exit\r")
        self.assertEqual(t.wait(), 0)


if __name__ == "__main__":
    KESTRO, DEMO_HOST = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
