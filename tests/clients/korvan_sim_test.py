#!/usr/bin/env python3
"""Real SCPI clients against korvan-sim: pyvisa (its pure-Python backend) and lxi-tools.

Usage: korvan_sim_test.py PATH/TO/korvan-sim

Starts korvan-sim on free ports, talks to both instruments as a lab script would, and stops it
with SIGTERM. Every query must be answered well within the client's 2 s timeout: a reply that
never comes fails its row.
"""

import re
import signal
import sys
import tempfile
import unittest

import pyvisa

import korvan_clients
from korvan_clients import NO_ERROR, START_BOUND_S, LxiCase, open_socket, stop

KORVAN_SIM = None
SIM = None
SIM_LOG = None
PORTS = {}

IDN_GENERATOR = "Simulated,RF Generator,0,1.0"
IDN_MULTIMETER = "Simulated,Multimeter,0,1.0"
UNDEFINED = '-113,"Undefined header"'
OUT_OF_RANGE = '-222,"Data out of range"'
READING = r"[+-]\d\.\d{8}E[+-]\d{2}"


def start_sim(log):
    return korvan_clients.start_sim(KORVAN_SIM, log)


def setUpModule():
    global SIM, SIM_LOG, PORTS
    SIM_LOG = tempfile.TemporaryFile()
    SIM, PORTS = start_sim(SIM_LOG)


def tearDownModule():
    stop(SIM)
    SIM_LOG.close()


def open_instrument(manager, name):
    return open_socket(manager, PORTS[name])


class PyvisaTest(unittest.TestCase):
    def setUp(self):
        self.manager = pyvisa.ResourceManager("@py")
        self.generator = open_instrument(self.manager, "generator")
        self.meter = open_instrument(self.manager, "multimeter")
        self.generator.write("*RST;*CLS")
        self.meter.write("*RST;*CLS")

    def tearDown(self):
        self.generator.close()
        self.meter.close()
        self.manager.close()

    def run_table(self, instrument, rows):
        """Each row is (text, reply): a write when reply is None, else a query whose answer is
        reply (a string), matches it (a compiled pattern) or passes it (a function)."""
        for text, reply in rows:
            with self.subTest(text=text):
                if reply is None:
                    instrument.write(text)
                elif isinstance(reply, str):
                    self.assertEqual(instrument.query(text), reply)
                elif isinstance(reply, re.Pattern):
                    self.assertRegex(instrument.query(text), reply)
                else:
                    answer = instrument.query(text)
                    self.assertTrue(reply(answer), answer)

    def test_generator(self):
        self.run_table(self.generator, [
            # Common commands and the status.
            ("*IDN?", IDN_GENERATOR),
            ("*OPC?", "1"),
            ("*TST?", "0"),
            ("*ESR?", "0"),
            ("*STB?", "0"),
            ("*ESE 32", None),
            ("*ESE?", "32"),
            ("*OPC", None),
            ("*ESR?", "1"),
            ("*WAI", None),
            ("SYST:ERR?", NO_ERROR),
            # Long and short forms, in any case, with and without the optional nodes.
            (":SOURce:FREQuency:CW 110 MHz", None),
            ("freq?", "1.1e+08"),
            ("sour:freq 1.1e8", None),
            (":FREQuency:CW?", "1.1e+08"),
            ("OUTP ON", None),
            (":OUTPut:STATe?", "1"),
            ("outp:stat off", None),
            ("OUTP?", "0"),
            ("POW:LEV:IMM:AMPL -10 dBm", None),
            ("SOUR:POW?", "-10"),
            # Units and multipliers, with or without a space before them.
            ("FREQ 2.5GHz", None),
            ("FREQ?", "2.5e+09"),
            ("FREQ 25 kHz", None),
            ("FREQ?", "25000"),
            ("POW 223.60679775 mV", None),
            # 0 dBm is 223.6 mV RMS into 50 ohm.
            (":POW?", lambda text: abs(float(text)) < 1e-6),
            ("POW -10", None),
            # Several commands on one line, replies joined by ';'.
            ("FREQ 100 MHz;:POW -20;OUTP 1", None),
            ("FREQ?;POW?;OUTP?;*IDN?", "1e+08;-20;1;" + IDN_GENERATOR),
            # Outside the limits: the error, and the setting as it was.
            ("FREQ 8 kHz", None),
            ("FREQ 6.1 GHz", None),
            ("POW 21 dBm", None),
            ("POW -111", None),
            ("FREQ?;POW?", "1e+08;-20"),
            ("SYST:ERR:COUN?", "4"),
            ("SYST:ERR?", OUT_OF_RANGE),
            ("SYST:ERR:NEXT?", OUT_OF_RANGE),
            ("SYST:ERR?;SYST:ERR?;SYST:ERR?", ";".join([OUT_OF_RANGE, OUT_OF_RANGE, NO_ERROR])),
            # An unknown command, then the queue; other errors by kind.
            ("FREQUENCIES 1", None),
            ("SYST:ERR?", UNDEFINED),
            ("FREQ 10 dBm;OUTP 7;FREQ", None),
            ("SYST:ERR?", '-131,"Invalid suffix"'),
            ("SYST:ERR?", '-224,"Illegal parameter value"'),
            ("SYST:ERR?", '-109,"Missing parameter"'),
            # Command errors (32) and the execution errors before them (16).
            ("*ESR?", "48"),
            ("*RST;FREQ?;OUTP?", "1e+08;0"),
        ])

    def test_unknown_query_answers_nothing_and_the_next_reply_is_its_own(self):
        self.generator.write("BOGUS?")
        self.assertEqual(self.generator.query("*IDN?"), IDN_GENERATOR)
        self.assertEqual(self.generator.query("SYST:ERR?"), UNDEFINED)

    def test_multimeter(self):
        every_field = re.compile(r"^%s%%s, \+\d+\.\d{3}SECS, \+\d+RDNG, 000, 0000LIMITS$" % READING)
        self.run_table(self.meter, [
            ("*IDN?", IDN_MULTIMETER),
            ("MEAS:VOLT:DC?", re.compile(every_field.pattern % "VDC")),
            ("measure:current?", re.compile(every_field.pattern % "ADC")),
            ("CONF:CURR:DC", None),
            ("READ?", re.compile(every_field.pattern % "ADC")),
            ("FORM:ELEM READ", None),
            ("FORM:ELEM?", "READ"),
            ("MEAS:VOLT?", re.compile("^%s$" % READING)),
            ("READ?", re.compile("^%s$" % READING)),
            ("FORMat:ELEMents READing,UNITs", None),
            ("FETC?", re.compile("^%sADC$" % READING)),
            ("MEAS:RES?", None),
            ("SYST:ERR?", UNDEFINED),
            ("*RST;FORM:ELEM?", "READ,TST,RNUM,CHAN,LIM,UNIT"),
        ])
        self.assertAlmostEqual(float(self.meter.query("FORM:ELEM READ;:MEAS:VOLT?")), 3.3,
                               delta=0.01)

    def test_each_connection_has_its_own_error_queue(self):
        other = open_instrument(self.manager, "generator")
        try:
            self.generator.write("BOGUS")
            self.assertEqual(other.query("SYST:ERR?"), NO_ERROR)
            self.assertEqual(self.generator.query("SYST:ERR?"), UNDEFINED)
            other.write("FREQ 3 GHz")
            self.assertEqual(other.query("*OPC?"), "1")
            self.assertEqual(self.generator.query("FREQ?"), "3e+09")
        finally:
            other.close()


class LxiTest(LxiCase):
    def test_identity_and_a_setting(self):
        self.assertEqual(self.lxi(PORTS["generator"], "*IDN?"), IDN_GENERATOR + "\n")
        self.assertEqual(self.lxi(PORTS["multimeter"], "*IDN?"), IDN_MULTIMETER + "\n")
        self.lxi(PORTS["generator"], ":FREQ 123.5 MHz")
        self.assertEqual(self.lxi(PORTS["generator"], "FREQ?"), "1.235e+08\n")


class ZzStopTest(unittest.TestCase):
    """Last (the runner takes the classes in name order): SIGTERM ends korvan-sim with 0, and
    its log has every command and error."""

    def test_sigint_ends_it_with_status_zero(self):
        with tempfile.TemporaryFile() as log:
            process, ports = start_sim(log)
            try:
                self.assertEqual(set(ports), {"generator", "multimeter"})
                process.send_signal(signal.SIGINT)
                self.assertEqual(process.wait(timeout=START_BOUND_S), 0)
            finally:
                stop(process)

    def test_sigterm_ends_it_with_status_zero(self):
        SIM.send_signal(signal.SIGTERM)
        self.assertEqual(SIM.wait(timeout=START_BOUND_S), 0)
        SIM_LOG.seek(0)
        log = SIM_LOG.read().decode()
        self.assertIn('generator: received "FREQUENCIES 1"', log)
        self.assertIn('generator: rejected "FREQUENCIES 1": ' + UNDEFINED, log)
        self.assertIn('multimeter: received "MEAS:RES?"', log)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    KORVAN_SIM = sys.argv.pop(1)
    unittest.main(verbosity=2)
