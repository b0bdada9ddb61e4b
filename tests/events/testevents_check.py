#!/usr/bin/env python3
"""testevents receives what `mxhost portevent` raises while it waits for its keyboard:
two processes registered on one host both print an RSCN event and a link event, then
"q" stops them; the same through an agent (h=) for a port of the agent's host; and a
command whose standard input ends stops as if "q" was typed."""
import os, select, shutil, signal, socket, subprocess, sys, tempfile, time

kestro, mxhost, agentd = sys.argv[1], sys.argv[2], sys.argv[3]
PROMPT = "Press 'q <enter>' to quit"
# An event must reach every registered process within a fraction of a second; the
# bound is wider to leave room for a loaded test machine.
DEADLINE = 5.0


class Monitor:
    def __init__(self, args, host):
        env = dict(os.environ, MX_HOST_DIR=host)
        self.p = subprocess.Popen([kestro] + args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.out = b''

    def wait_for(self, text, timeout=DEADLINE):
        end = time.monotonic() + timeout
        while text.encode() not in self.out:
            left = end - time.monotonic()
            assert left > 0, 'timed out waiting for %r; got:\n%s' % (text, self.out.decode())
            ready, _, _ = select.select([self.p.stdout], [], [], left)
            if ready:
                chunk = os.read(self.p.stdout.fileno(), 4096)
                assert chunk, 'output ended waiting for %r; got:\n%s' % (text, self.out.decode())
                self.out += chunk
        return self.out.decode()

    def quit(self, keys=b'q\n'):
        rest, _ = self.p.communicate(keys, timeout=DEADLINE)
        self.out += rest
        return self.p.returncode, self.out.decode()


def raise_event(host, *args):
    subprocess.run([mxhost, 'portevent', host] + list(args), check=True, capture_output=True)


def check_delivery(monitors, host, port):
    for m in monitors:
        m.wait_for(PROMPT)
    raise_event(host, port, 'rscn', '010200:0:1', 'ab0000:2:5')
    for m in monitors:
        text = m.wait_for('Removed Object')
        assert '\n num of nodes = 2, datasize = 16, rscn size = 8' in text, text
        assert ('\n\n RSCN Event..\n port ID = 0x010200\n Event Qualifier = Changed Name Server Object\n'
                ' Address Format = Port Address\n') in text, text
        assert ('\n port ID = 0xab0000\n Event Qualifier = Removed Object\n'
                ' Address Format = Domain Address Group\n') in text, text
    # Every qualifier and address format, known and unknown.
    raise_event(host, port, 'rscn', '000001:1:0', '000002:3:2', '000003:4:3', '000004:0:4', '000005:0:6',
                '000006:0:7')
    for m in monitors:
        text = m.wait_for('port ID = 0x000006')
        m.wait_for('Unknown event\n Address Format = Port Address\n')
        text = m.out.decode()
        for entry in (' port ID = 0x000001\n Event Qualifier = Event not Specified\n Address Format = Area Address Group\n',
                      ' port ID = 0x000002\n Event Qualifier = Changed Port Attribute\n Address Format = Fabric Address Group\n',
                      ' port ID = 0x000003\n Event Qualifier = Changed Service Object\n Address Format = Unknown\n',
                      ' port ID = 0x000004\n Event Qualifier = Changed Switch configuration\n',
                      ' port ID = 0x000005\n Event Qualifier = Changed Fabric Name\n',
                      ' port ID = 0x000006\n Event Qualifier = Unknown event\n'):
            assert entry in text, (entry, text)
    # A description is printed with its control characters escaped.
    raise_event(host, port, 'link', 'Link\x1b[2J Down')
    want = '\n Link\\x1b[2J Down generated on port %s\n' % port.replace(':', '-').upper()
    for m in monitors:
        m.wait_for(want)
    for m in monitors:
        status, text = m.quit(b'x\nq\n')
        assert status == 0, (status, text)
        assert '\x1b' not in text, text
        assert text.count(want) == 1 and text.count('RSCN Event..') == 8, text
        assert text.count(PROMPT) == 3, text  # "x", the newline, then "q"
        assert 'Stopping!\n' in text and text.count('Successfully unregistered') == 4, text


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def main():
    tmp = tempfile.mkdtemp()
    agent = None
    try:
        local = os.path.join(tmp, 'local')
        remote = os.path.join(tmp, 'remote')
        subprocess.run([mxhost, 'create', local, '--from', 'demo'], check=True, capture_output=True)
        subprocess.run([mxhost, 'create', remote, '--from', 'remote1'], check=True, capture_output=True)
        port = '10:00:00:90:fa:c7:11:20'

        # An event raised before the registration is not delivered.
        raise_event(local, port, 'temperature', 'Old news')
        check_delivery([Monitor(['testevents', port], local), Monitor(['testevents', port], local)], local, port)

        # End of input: stops as if "q" was typed.
        m = Monitor(['testevents', port], local)
        status, text = m.quit(b'')
        assert status == 0 and text.count(PROMPT) == 1 and 'Stopping!' in text and 'Old news' not in text, text

        # Through an agent: the events of the agent's host.
        listen = free_port()
        agent = subprocess.Popen([agentd, '--host-dir', remote, '--listen', '127.0.0.1:%d' % listen],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        end = time.monotonic() + DEADLINE
        while True:
            try:
                socket.create_connection(('127.0.0.1', listen), timeout=1).close()
                break
            except OSError:
                assert time.monotonic() < end, 'agent did not start'
                time.sleep(0.05)
        remote_port = '10:00:00:90:fa:e8:33:10'
        check_delivery([Monitor(['h=127.0.0.1:%d' % listen, 'testevents', remote_port], local)], remote, remote_port)
        print('testevents: events delivered locally and through an agent')
    finally:
        if agent:
            agent.send_signal(signal.SIGTERM)
            agent.wait(timeout=10)
        shutil.rmtree(tmp)


main()
