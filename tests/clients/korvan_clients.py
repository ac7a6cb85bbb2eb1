"""What the real-client tests share: a program started on free ports and read where it listens,
pyvisa resources on raw sockets, lxi-tools, and waits with a bound.

Every bound here is generous: only a broken program makes a test wait that long, and a reply
that never comes fails its test instead of hanging it.
"""

import os
import re
import select
import subprocess
import time
import unittest

# Only a broken program makes a start or a stop take this long.
START_BOUND_S = 20
# A client's wait for one reply.
TIMEOUT_MS = 2000
NO_ERROR = '0,"No error"'


def read_lines(process, count):
    """The first count lines the process printed, within the bound."""
    deadline = time.monotonic() + START_BOUND_S
    text = b""
    while text.count(b"\n") < count:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([process.stdout], [], [], left)[0]:
            raise RuntimeError("%s printed no address; it said: %r" % (process.args[0], text))
        chunk = os.read(process.stdout.fileno(), 4096)
        if not chunk:
            raise RuntimeError("%s ended before its address: %r" % (process.args[0], text))
        text += chunk
    return text.decode().splitlines()[:count]


def start(command, log, count):
    """command started with its standard error into the file log; the process and the first
    count lines it printed, which say where it listens."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=log,
                               stdin=subprocess.DEVNULL)
    try:
        return process, read_lines(process, count)
    except Exception:
        stop(process)
        raise


def stop(process):
    """Ends process if it still runs."""
    if process.poll() is None:
        process.kill()
        process.wait()
    process.stdout.close()


def start_sim(korvan_sim, log):
    """korvan-sim on free ports, its log into the file log; the process and the port of each
    instrument by name."""
    process, lines = start(
        [korvan_sim, "--generator", "127.0.0.1:0", "--multimeter", "127.0.0.1:0", "--log"],
        log, 2)
    ports = {}
    for line in lines:
        match = re.fullmatch(r"(generator|multimeter) 127\.0\.0\.1:(\d+)", line)
        if not match:
            stop(process)
            raise RuntimeError("not a port line: %r" % line)
        ports[match.group(1)] = int(match.group(2))
    return process, ports


def start_serve(korvan_serve, config, log):
    """korvan-serve on the simulated bench on a free port, its log into the file log; the
    process and its port."""
    process, lines = start([korvan_serve, "--simulate", "--config", config, "--listen",
                            "127.0.0.1:0", "--log"], log, 1)
    match = re.fullmatch(r"Serving on 127\.0\.0\.1:(\d+)", lines[0])
    if not match:
        stop(process)
        raise RuntimeError("not where it serves: %r" % lines[0])
    return process, int(match.group(1))


def socket_resource(port):
    """The VISA name of the raw socket at port."""
    return "TCPIP0::127.0.0.1::%d::SOCKET" % port


def open_socket(manager, port):
    """A pyvisa resource on the raw socket at port, lines ended by a line feed."""
    resource = manager.open_resource(socket_resource(port))
    resource.read_termination = "\n"
    resource.write_termination = "\n"
    resource.timeout = TIMEOUT_MS
    return resource


def wait_for_text(log, text):
    """Whether the file log comes to hold text within the bound."""
    deadline = time.monotonic() + START_BOUND_S
    while True:
        log.seek(0)
        if text in log.read().decode(errors="replace"):
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.01)


class LxiCase(unittest.TestCase):
    def lxi(self, port, command):
        """What `lxi scpi --raw` prints for command sent to port; it must end well."""
        result = subprocess.run(
            ["lxi", "scpi", "--raw", "-a", "127.0.0.1", "-p", str(port), "-t", "5", command],
            capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout
