#!/usr/bin/env python3
"""Real VXI-11 clients against korvan-sim and korvan-serve on the simulated bench: pyvisa (its
pure-Python backend) and lxi-tools, finding the programs through rpcbind.

Usage: korvan_vxi11_test.py PATH/TO/korvan-sim PATH/TO/korvan-serve PATH/TO/Stand.xml

Run beside an rpcbind of its own (rpcbind_in_namespace.sh): one program at a time serves, since
rpcbind maps VXI-11 to one server. Every query must be answered well within the client's 2 s
timeout: a reply that never comes fails its test.
"""

import re
import subprocess
import sys
import tempfile
import unittest

import pyvisa

from korvan_clients import NO_ERROR, TIMEOUT_MS, start, stop, wait_for_text

KORVAN_SIM = None
KORVAN_SERVE = None
CONFIG = None

REGISTERED = "VXI-11 registered with rpcbind"
UNDEFINED = '-113,"Undefined header"'
GENERATOR_IDN = "Simulated,RF Generator,0,1.0"
MULTIMETER_IDN = "Simulated,Multimeter,0,1.0"
BOARD_IDN = re.compile(r"Korvan,simulated,0x17,\d+\.\d+\.\d+")


def lxi(*arguments):
    """What lxi prints for its arguments; it must end well."""
    result = subprocess.run(["lxi", *arguments], capture_output=True, text=True, timeout=60,
                            stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        raise AssertionError("lxi %s: %s" % (" ".join(arguments), result.stderr))
    return result.stdout


class ServedCase(unittest.TestCase):
    """A program started for the class, registered with rpcbind before any test runs."""

    COMMAND = None
    LINES = 0

    @classmethod
    def setUpClass(cls):
        cls.log = tempfile.TemporaryFile()
        cls.process, cls.lines = start(cls.COMMAND(), cls.log, cls.LINES)
        if not wait_for_text(cls.log, REGISTERED):
            stop(cls.process)
            cls.log.seek(0)
            raise RuntimeError("not registered with rpcbind: %r" % cls.log.read())

    @classmethod
    def tearDownClass(cls):
        stop(cls.process)
        cls.log.close()

    def setUp(self):
        self.manager = pyvisa.ResourceManager("@py")
        self.addCleanup(self.manager.close)

    def instrument(self, resource="TCPIP::127.0.0.1::INSTR"):
        opened = self.manager.open_resource(resource)
        opened.timeout = TIMEOUT_MS
        opened.read_termination = "\n"
        opened.write_termination = "\n"
        self.addCleanup(opened.close)
        return opened


class KorvanSimTest(ServedCase):
    COMMAND = staticmethod(lambda: [KORVAN_SIM, "--generator", "127.0.0.1:0", "--multimeter",
                                    "127.0.0.1:0", "--log"])
    LINES = 3

    def test_lxi_asks_the_generator_the_first_device(self):
        self.assertEqual(lxi("scpi", "-a", "127.0.0.1", "-t", "5", "*IDN?").strip(),
                         GENERATOR_IDN)

    def test_lxi_discover_finds_it(self):
        found = lxi("discover", "-t", "2")
        self.assertIn('Found "%s" on address 127.0.0.1' % GENERATOR_IDN, found)

    def test_pyvisa_queries_and_writes_each_device(self):
        generator = self.instrument()
        meter = self.instrument("TCPIP::127.0.0.1::inst1::INSTR")
        self.assertEqual(generator.query("*IDN?"), GENERATOR_IDN)
        self.assertEqual(meter.query("*IDN?"), MULTIMETER_IDN)
        generator.write("*RST;:FREQ 25 MHz")
        self.assertEqual(float(generator.query("FREQ?")), 25e6)
        meter.write("*RST;*CLS")
        self.assertEqual(meter.query("SYST:ERR?"), NO_ERROR)

    def test_each_link_has_its_own_error_queue(self):
        mistaken, beside = self.instrument(), self.instrument()
        meter = self.instrument("TCPIP::127.0.0.1::inst1::INSTR")
        for each in (mistaken, beside, meter):
            each.write("*CLS")
        mistaken.write("NO:SUCH:COMMAND")
        # The error queue not empty, in the status byte VISA reads.
        self.assertTrue(mistaken.read_stb() & 0x04)
        self.assertFalse(beside.read_stb() & 0x04)
        self.assertEqual(beside.query("SYST:ERR?"), NO_ERROR)
        self.assertEqual(meter.query("SYST:ERR?"), NO_ERROR)
        self.assertEqual(mistaken.query("SYST:ERR?"), UNDEFINED)

    def test_device_clear_drops_a_reply_not_read(self):
        generator = self.instrument()
        generator.write("*IDN?")
        generator.clear()
        self.assertEqual(generator.query("SYST:ERR?"), NO_ERROR)

    def test_a_link_closed_and_a_new_one_made_starts_afresh(self):
        first = self.instrument()
        first.write("*CLS;NO:SUCH:COMMAND")
        first.close()
        self.assertIn("destroyed", self._log_text())
        second = self.instrument()
        self.assertEqual(second.query("SYST:ERR?"), NO_ERROR)
        self.assertEqual(second.query("*IDN?"), GENERATOR_IDN)

    def _log_text(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")


class KorvanServeTest(ServedCase):
    COMMAND = staticmethod(lambda: [KORVAN_SERVE, "--simulate", "--config", CONFIG, "--listen",
                                    "127.0.0.1:0", "--log"])
    LINES = 2

    def test_lxi_asks_the_board(self):
        self.assertRegex(lxi("scpi", "-a", "127.0.0.1", "-t", "5", "*IDN?"), BOARD_IDN)

    def test_lxi_discover_finds_it(self):
        self.assertRegex(lxi("discover", "-t", "2"),
                         r'Found "Korvan,simulated,[^"]*" on address 127\.0\.0\.1')

    def test_pyvisa_writes_and_queries_the_board(self):
        board = self.instrument()
        self.assertRegex(board.query("*IDN?"), BOARD_IDN)
        board.write("*CLS;REF:FREQ 10 MHz")
        self.assertEqual(float(board.query("REF:FREQ?")), 10e6)
        board.write("NO:SUCH:COMMAND")
        self.assertEqual(board.query("SYST:ERR?"), UNDEFINED)
        self.assertEqual(self.instrument().query("SYST:ERR?"), NO_ERROR)

    def test_it_says_where_it_serves_vxi11(self):
        self.assertRegex(self.lines[1], r"Serving VXI-11 on 127\.0\.0\.1:\d+")


if __name__ == "__main__":
    KORVAN_SIM, KORVAN_SERVE, CONFIG = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
