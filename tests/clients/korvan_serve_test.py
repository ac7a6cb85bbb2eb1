#!/usr/bin/env python3
"""Real SCPI clients against korvan-serve on the simulated bench: pyvisa (its pure-Python
backend) and lxi-tools.

Usage: korvan_serve_test.py PATH/TO/korvan-serve PATH/TO/Stand.xml

Starts korvan-serve on a free port, programs and reads the board as lab scripts would, with
clients that misbehave beside them, and stops it with SIGTERM. Every query must be answered
well within the client's 2 s timeout: a reply that never comes fails its test.
"""

import re
import signal
import socket
import sys
import tempfile
import threading
import unittest

import pyvisa

from korvan_clients import (NO_ERROR, START_BOUND_S, LxiCase, open_socket, start_serve, stop,
                            wait_for_text)

KORVAN_SERVE = None
CONFIG = None
SERVER = None
LOG = None
PORT = None

IDENTITY = re.compile(r"Korvan,simulated,0x17,\d+\.\d+\.\d+")
# The reference from the generator, Fpfd 1 MHz: the plan is 3012 + 172839/500000, exactly.
EXACT_PLAN = ("SOUR:FREQ 10 MHz; OUTP:GEN ON; REF:FREQ 10 MHz; REF:DIV 10; PIN:PWDN 0; "
              "FREQ 3012.345678 MHz")
# The registers and their commands, as the shipped map has them; "read" selects a register to
# read and keeps no value of its own.
REGISTERS = [("ref", 0), ("lfm1", 1), ("int", 2), ("lfm2", 3), ("frac", 4), ("lfm3", 5),
             ("mod", 6), ("prw", 7), ("ctr1", 8), ("pra", 9), ("ctr2", 10), ("ctr3", 12)]
LARGEST = (1 << 20) - 1


def setUpModule():
    global SERVER, LOG, PORT
    LOG = tempfile.TemporaryFile()
    SERVER, PORT = start_serve(KORVAN_SERVE, CONFIG, LOG)


def tearDownModule():
    stop(SERVER)
    LOG.close()


def raw_client():
    """A plain TCP connection to the server, for a client no library would make."""
    return socket.create_connection(("127.0.0.1", PORT), timeout=START_BOUND_S)


class BoardTest(unittest.TestCase):
    """One pyvisa client, the instrument's settings as *RST leaves them."""

    def setUp(self):
        self.manager = pyvisa.ResourceManager("@py")
        self.board = open_socket(self.manager, PORT)
        self.board.write("*RST;*CLS")

    def tearDown(self):
        self.board.close()
        self.manager.close()

    def registers(self):
        """Every register's value, read back from the chip by name."""
        return {name: self.board.query("REG? " + name) for name, _ in REGISTERS}


class PlanTest(BoardTest):
    def test_an_exact_frequency_is_programmed_and_locks(self):
        self.assertRegex(self.board.query("*IDN?"), IDENTITY)
        self.board.write(EXACT_PLAN)
        self.assertEqual(self.board.query("SYST:ERR?"), NO_ERROR)
        self.assertEqual(self.board.query("FREQ?"), "3012345678")
        self.assertEqual(self.board.query("FREQ:ERR?;PLAN?"), "0;3012,172839,500000,10,8")
        self.assertEqual(self.board.query("LOCK?"), "1")
        self.assertEqual(self.board.query("REG? int;REG? frac;REG? mod;REG? ref"),
                         "3012;172839;500000;10")

    def test_a_sub_hertz_frequency_and_a_fine_step_are_planned_exactly(self):
        self.board.write("REF:DIV 10; FREQ 3000000000.4 Hz")
        self.assertEqual(self.board.query("SYST:ERR?"), NO_ERROR)
        self.assertEqual(self.board.query("FREQ:ERR?;FREQ?"), "-0.4;3000000000")
        self.board.write("REF:FREQ 10.24 MHz; REF:DIV 2; FREQ:STEP 9.765625; "
                         "FREQ 3000.0009765625 MHz")
        self.assertEqual(self.board.query("SYST:ERR?"), NO_ERROR)
        self.assertEqual(self.board.query("FREQ:STEP?;FREQ?;FREQ:ERR?"),
                         "9.765625;3000000976.5625;0")

    def test_a_plan_out_of_range_is_refused_and_changes_no_register(self):
        self.board.write(EXACT_PLAN)
        self.assertEqual(self.board.query("SYST:ERR?"), NO_ERROR)
        before = self.registers()
        refused = "-222,\"Data out of range;"
        for line, reason in [
                ("FREQ 7 GHz", "The wanted Fvco 7000 MHz is above the VCO's maximum of 4000 MHz"),
                ("FREQ 1999.999999 MHz",
                 "The wanted Fvco 1999.999999 MHz is below the VCO's minimum of 2000 MHz"),
                ("REF:FREQ 300 MHz;REF:DIV 1;FREQ 3 GHz",
                 "Fpfd 300 MHz (Fref / R) is above the phase detector's limit of 100 MHz"),
        ]:
            with self.subTest(line=line):
                self.board.write(line)
                self.assertEqual(self.board.query("SYST:ERR?"), refused + reason + "\"")
                self.assertEqual(self.board.query("SYST:ERR?"), NO_ERROR)
        self.assertEqual(self.registers(), before)
        # The plan programmed last is still the one told.
        self.assertEqual(self.board.query("FREQ?"), "3012345678")


class RegisterTest(BoardTest):
    def test_registers_round_trip_by_name_and_by_number(self):
        for name, command in REGISTERS:
            for value in (0, LARGEST, 0x5A5A5 ^ command):
                with self.subTest(register=name, value=value):
                    self.board.write("REG %s,%d" % (name.upper(), value))
                    self.assertEqual(self.board.query("REG? %d" % command), str(value))
                    self.board.write("REGister %d, %d" % (command, value ^ 1))
                    self.assertEqual(self.board.query("REG? " + name), str(value ^ 1))
        self.assertEqual(self.board.query("SYST:ERR?"), NO_ERROR)


def read_back_in_a_loop(resource, register, base, rounds, wrong):
    """Writes base + i into register and reads it back, round after round, each round alone
    and then on one line with its read-back; a reply that is not the value goes into wrong."""
    for i in range(rounds):
        value = base + i
        resource.write("REG %s,%d" % (register, value))
        got = resource.query("REG? " + register)
        both = resource.query("REG %s,%d;REG? %s" % (register, value + 1, register))
        if (got, both) != (str(value), str(value + 1)):
            wrong.append((register, value, got, both))


def three_clients_at_once(test, manager, rounds):
    """Three pyvisa clients, each on a register of its own in a loop at once: none gets
    another's reply, nor an error."""
    clients = [open_socket(manager, PORT) for _ in range(3)]
    wrong = []
    failed = []

    def work(client, register, base):
        try:
            read_back_in_a_loop(client, register, base, rounds, wrong)
        except Exception as error:  # a reply that never came, among others
            failed.append(repr(error))

    threads = [threading.Thread(target=work, args=(client, register, 100000 * (k + 1)))
               for k, (client, register) in enumerate(zip(clients, ["lfm1", "lfm2", "lfm3"]))]
    try:
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        test.assertEqual(failed, [])
        test.assertEqual(wrong, [])
        for client in clients:
            test.assertEqual(client.query("SYST:ERR?"), NO_ERROR)
    finally:
        for client in clients:
            client.close()


class ClientsTest(BoardTest):
    def test_three_clients_each_get_their_own_replies(self):
        three_clients_at_once(self, self.manager, 300)

    def test_misbehaving_clients_hold_up_nobody(self):
        # One sends 1 MB with no line feed: past 64 KiB it is dropped, and the line is an error.
        endless = open_socket(self.manager, PORT)
        endless.write_raw(b"A" * (1 << 20))

        # One asks for far more replies than the connection holds and never reads them: the
        # server waits for it at most its send bound, then drops it.
        deaf = socket.socket()
        deaf.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        deaf.connect(("127.0.0.1", PORT))
        catalogues = b"REG:CAT?;" * 7000 + b"\n"  # some 650 KB of replies a line
        try:
            for _ in range(16):
                deaf.send(catalogues, socket.MSG_DONTWAIT)
        except BlockingIOError:
            pass  # the server stopped reading: it is held sending

        # One goes away mid-command, one before its reply: neither command is half done.
        ctr3 = self.board.query("REG? ctr3")
        gone = raw_client()
        gone.sendall(b"REG ctr3,%d" % (int(ctr3) ^ 1))
        gone.close()
        hasty = raw_client()
        hasty.sendall(b"REG:CAT?\n")
        hasty.close()

        three_clients_at_once(self, self.manager, 100)
        endless.write("")
        self.assertEqual(endless.query("SYST:ERR?"),
                         '-100,"Command error;line longer than 65536 bytes"')
        self.assertRegex(endless.query("*IDN?"), IDENTITY)
        endless.close()
        self.assertEqual(self.board.query("REG? ctr3"), ctr3)

        self.assertTrue(wait_for_text(LOG, "takes no replies; dropped"))
        # Dropped is closed: past the replies it had taken, its end of file comes.
        deaf.settimeout(START_BOUND_S)
        try:
            while deaf.recv(1 << 16):
                pass
        except ConnectionResetError:
            pass  # the lines it had sent and the server never read
        deaf.close()
        self.assertRegex(self.board.query("*IDN?"), IDENTITY)


class LxiTest(LxiCase):
    def test_identity_and_a_setting(self):
        self.assertRegex(self.lxi(PORT, "*IDN?"), IDENTITY)
        self.assertEqual(self.lxi(PORT, "REF:FREQ 12.5 MHz"), "")
        self.assertEqual(self.lxi(PORT, "REF:FREQ?"), "12500000\n")


class ZzStopTest(unittest.TestCase):
    """Last (the runner takes the classes in name order): SIGTERM ends korvan-serve with 143
    once the bench is disconnected."""

    def test_sigterm_disconnects_the_bench(self):
        SERVER.send_signal(signal.SIGTERM)
        self.assertEqual(SERVER.wait(timeout=START_BOUND_S), 128 + signal.SIGTERM)
        LOG.seek(0)
        log = LOG.read().decode()
        self.assertIn(":MESSAGE:stand:Disconnected successfully\n", log)
        self.assertRegex(log, r"korvan-serve: client 127\.0\.0\.1:\d+ connected")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    KORVAN_SERVE, CONFIG = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
