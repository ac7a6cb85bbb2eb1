#!/usr/bin/env python3
"""Debian's pymeasure drivers, unmodified, against the simulated bench.

Usage: pymeasure_test.py PATH/TO/korvan-sim PATH/TO/korvan-serve PATH/TO/Stand.xml

The 2700-family meter driver and the RF generator driver against korvan-sim: every property and
method of each as a row of a table saying what it does here, a value read back, a refusal (the
errors the instrument queued, read back) or the driver refusing before it sends anything. Then
pymeasure's generic Instrument plans and locks the board through korvan-serve --simulate.
"""

import contextlib
import io
import math
import sys
import tempfile
import unittest
from collections import namedtuple

import numpy as np
from pymeasure.instruments import Instrument
from pymeasure.instruments.agilent import Agilent8257D
from pymeasure.instruments.keithley import Keithley2700

from korvan_clients import TIMEOUT_MS, socket_resource, start_serve, start_sim, stop

KORVAN_SIM = None
KORVAN_SERVE = None
CONFIG = None

UNDEFINED = -113
OUT_OF_RANGE = -222


def connection(port):
    """What each driver is given: the raw socket at port through pyvisa's pure-Python backend."""
    return dict(adapter=socket_resource(port), visa_library="@py", read_termination="\n",
                write_termination="\n", timeout=TIMEOUT_MS)


# attribute: the driver's property or method the row is about; action: what a lab script does
# with it, given the driver, and returns; expect: what comes of it.
Row = namedtuple("Row", "attribute action expect")


class Returns:
    """The action returns value (or passes it, a function), and no error is queued."""

    def __init__(self, value):
        self.value = value

    def check(self, test, result, raised, errors):
        test.assertIsNone(raised)
        test.assertEqual(errors, [])
        if callable(self.value):
            test.assertTrue(self.value(result), result)
        else:
            test.assertEqual(result, self.value)


class Refused:
    """The instrument refuses: the errors read back after the action are codes, in order."""

    def __init__(self, *codes):
        self.codes = list(codes)

    def check(self, test, result, raised, errors):
        test.assertIsNone(raised)
        test.assertEqual(errors, self.codes)


class DriverRefuses:
    """The driver raises exception before anything reaches the instrument."""

    def __init__(self, exception):
        self.exception = exception

    def check(self, test, result, raised, errors):
        test.assertIsInstance(raised, self.exception)
        test.assertEqual(errors, [])


def queued_errors(driver):
    """The codes of the instrument's error queue, emptied, oldest first."""
    codes = []
    while len(codes) < 20:
        code = int(driver.ask("SYST:ERR?").split(",")[0])
        if code == 0:
            break
        codes.append(code)
    return codes


def printed_errors(text):
    """The codes the 2700 driver's check_errors() printed ("-113.0 Undefined header")."""
    return [int(float(line.split()[0])) for line in text.splitlines() if line.strip()]


def driver_attributes(driver_class):
    """The properties and methods the driver and its mixins define, Instrument's left out."""
    names = set()
    for cls in driver_class.__mro__:
        if cls in (Instrument, object):
            continue
        names |= {name for name in vars(cls) if not name.startswith("_") and not name.isupper()}
    return names


def assign(name, value):
    """Sets the property name to value and reads it back."""
    def action(driver):
        setattr(driver, name, value)
        return getattr(driver, name)
    return action


def then(*steps):
    """Calls each step with the driver; the last one's result."""
    def action(driver):
        result = None
        for step in steps:
            result = step(driver)
        return result
    return action


def close_to(expected, tolerance=1e-9):
    return lambda value: math.isclose(value, expected, rel_tol=tolerance)


class DriverTable(unittest.TestCase):
    """Runs a table of rows against one driver, in order, as one session of a lab script."""

    def run_table(self, driver_class, driver, rows):
        self.assertEqual(driver_attributes(driver_class) - {row.attribute for row in rows}, set(),
                         "attributes of the driver without a row")
        for row in rows:
            with self.subTest(row.attribute):
                printed = io.StringIO()
                result = raised = None
                with contextlib.redirect_stdout(printed):
                    try:
                        result = row.action(driver)
                    except Exception as error:  # a reply that never came too
                        raised = error
                errors = printed_errors(printed.getvalue()) + queued_errors(driver)
                row.expect.check(self, result, raised, errors)


class SimTest(DriverTable):
    @classmethod
    def setUpClass(cls):
        cls.log = tempfile.TemporaryFile()
        cls.sim, cls.ports = start_sim(KORVAN_SIM, cls.log)

    @classmethod
    def tearDownClass(cls):
        stop(cls.sim)
        cls.log.close()

    def test_keithley2700(self):
        # The constructor asks *OPT? and empties the error queue: the meter has no cards, so no
        # channel is one the driver lets through.
        meter = Keithley2700(**connection(self.ports["multimeter"]))
        self.addCleanup(meter.adapter.connection.close)
        self.assertEqual(meter.cards, {1: "NONE", 2: "NONE"})
        self.assertEqual(meter.CLIST_VALUES, [])
        meter.write("*RST;:FORM:ELEM READ")
        supply = lambda data: len(data) == 3 and np.allclose(data, 3.3, atol=0.01)
        self.run_table(Keithley2700, meter, [
            Row("options", lambda m: m.options, Returns(["NONE", "NONE"])),
            Row("determine_valid_channels",
                lambda m: (m.determine_valid_channels(), m.CLIST_VALUES)[1], Returns([])),
            Row("closed_channels", lambda m: m.closed_channels, Returns([])),
            Row("closed_channels", assign("closed_channels", 101), DriverRefuses(ValueError)),
            # The driver's refusal of a list fails formatting its own message.
            Row("open_channels", assign("open_channels", [101, 102]), DriverRefuses(TypeError)),
            Row("get_state_of_channels", lambda m: m.get_state_of_channels(101),
                DriverRefuses(ValueError)),
            Row("open_all_channels", lambda m: m.open_all_channels(), Returns(None)),
            Row("channels_from_rows_columns", lambda m: m.channels_from_rows_columns(1, 2, 1),
                DriverRefuses(ValueError)),
            Row("close_rows_to_columns", lambda m: m.close_rows_to_columns(1, 2),
                DriverRefuses(ValueError)),
            Row("open_rows_to_columns", lambda m: m.open_rows_to_columns([1, 2], [3, 4]),
                DriverRefuses(TypeError)),
            # What the driver lets through: the meter answers for itself.
            Row("write", lambda m: m.write("ROUT:MULT:CLOS (@101)"), Refused(OUT_OF_RANGE)),
            Row("ask", lambda m: m.ask("ROUT:MULT:STAT? (@101);*OPC?"), Refused(OUT_OF_RANGE)),
            Row("text_enabled", assign("text_enabled", True), Returns(True)),
            Row("display_text", assign("display_text", "Korvan, 3 GHz!"), Returns("Korvan, 3 GH")),
            Row("display_closed_channels",
                then(lambda m: m.display_closed_channels(), lambda m: m.display_text),
                Returns("Closed: ")),
            Row("beep", lambda m: m.beep(2000, 0.05), Returns(None)),
            Row("beep", lambda m: m.beep(20, 0.05), Refused(OUT_OF_RANGE)),
            Row("triad", lambda m: m.triad(1000, 0.01), Returns(None)),
            Row("error", lambda m: m.error, Returns((0, "No error"))),
            Row("check_errors", lambda m: (m.write("BOGUS"), m.check_errors())[1],
                Refused(UNDEFINED)),
            Row("buffer_points", assign("buffer_points", 5000), Returns(1024)),
            Row("config_buffer",
                then(lambda m: m.config_buffer(3), lambda m: m.ask(":TRAC:FEED?;:TRAC:FEED:CONT?")),
                Returns("SENS;NEXT")),
            Row("is_buffer_full", lambda m: m.is_buffer_full(), Returns(False)),
            Row("start_buffer",
                then(lambda m: m.start_buffer(), lambda m: m.ask(":TRAC:POIN:ACT?")),
                Returns("3")),
            Row("buffer_data", lambda m: m.buffer_data, Returns(supply)),
            # Full is the measurement register's buffer full event, enabled by config_buffer()
            # and summed into *STB? with the service request.
            Row("is_buffer_full", lambda m: m.is_buffer_full(), Returns(True)),
            Row("wait_for_buffer", lambda m: m.wait_for_buffer(timeout=0.2, interval=0.05),
                Returns(None)),
            Row("stop_buffer", lambda m: m.stop_buffer(), Returns(None)),
            Row("disable_buffer", then(lambda m: m.disable_buffer(),
                                       lambda m: m.ask(":TRAC:FEED:CONT?")), Returns("NEV")),
            Row("reset_buffer", then(lambda m: m.reset_buffer(),
                                     lambda m: m.ask(":TRAC:POIN:ACT?;:TRAC:FEED:CONT?")),
                Returns("0;NEXT")),
            # A second round: the buffer emptied and filled again between two looks at *STB?.
            Row("wait_for_buffer", then(lambda m: m.config_buffer(3), lambda m: m.start_buffer(),
                                        lambda m: m.wait_for_buffer(timeout=0.2, interval=0.05)),
                Returns(None)),
            Row("reset", then(lambda m: m.reset(),
                              lambda m: (m.buffer_points, m.text_enabled, m.display_text)),
                Returns((100, False, ""))),
        ])

    def test_agilent8257d(self):
        generator = Agilent8257D(**connection(self.ports["generator"]))
        self.addCleanup(generator.adapter.connection.close)
        generator.write("*RST")
        self.run_table(Agilent8257D, generator, [
            Row("power", assign("power", -12.5), Returns(-12.5)),
            Row("frequency", assign("frequency", 1.5e8), Returns(1.5e8)),
            Row("enable", then(lambda g: g.enable(), lambda g: g.is_enabled), Returns(True)),
            Row("is_enabled", lambda g: g.is_enabled, Returns(True)),
            Row("disable", then(lambda g: g.disable(), lambda g: g.is_enabled), Returns(False)),
            Row("start_frequency", assign("start_frequency", 1e8), Returns(1e8)),
            Row("stop_frequency", assign("stop_frequency", 3e8), Returns(3e8)),
            Row("center_frequency", assign("center_frequency", 1e9), Returns(1e9)),
            Row("start_power", assign("start_power", -20), Returns(-20)),
            Row("stop_power", assign("stop_power", 5), Returns(5)),
            Row("dwell_time", assign("dwell_time", 0.0125), Returns(close_to(0.013))),
            Row("dwell_time", assign("dwell_time", 0), Refused(OUT_OF_RANGE)),
            Row("step_points", assign("step_points", 11), Returns(11)),
            Row("step_points", assign("step_points", 1), Refused(OUT_OF_RANGE)),
            Row("config_step_sweep", then(lambda g: g.config_step_sweep(),
                                          lambda g: g.ask(":FREQ:MODE?;:SWE:GEN?;:SWE:MODE?")),
                Returns("SWE;STEP;AUTO")),
            Row("disable_retrace", then(lambda g: g.disable_retrace(),
                                        lambda g: g.ask(":LIST:RETR?")), Returns("0")),
            Row("enable_retrace", then(lambda g: g.enable_retrace(),
                                       lambda g: g.ask(":LIST:RETR?")), Returns("1")),
            Row("single_sweep", lambda g: g.single_sweep(), Returns(None)),
            Row("start_step_sweep", then(lambda g: g.start_step_sweep(),
                                         lambda g: g.ask(":SWE:CONT:STAT?")), Returns("1")),
            Row("stop_step_sweep", then(lambda g: g.stop_step_sweep(),
                                        lambda g: g.ask(":SWE:CONT:STAT?")), Returns("0")),
            Row("enable_modulation", then(lambda g: g.enable_modulation(),
                                          lambda g: (g.has_modulation, g.low_freq_out_amplitude)),
                Returns((True, 2.0))),
            Row("has_modulation", lambda g: g.has_modulation, Returns(True)),
            Row("disable_modulation", then(lambda g: g.disable_modulation(),
                                           lambda g: g.has_modulation), Returns(False)),
            Row("enable_amplitude_modulation",
                then(lambda g: g.enable_amplitude_modulation(),
                     lambda g: g.has_amplitude_modulation), Returns(True)),
            Row("disable_amplitude_modulation",
                then(lambda g: g.disable_amplitude_modulation(),
                     lambda g: g.has_amplitude_modulation), Returns(False)),
            Row("config_amplitude_modulation",
                then(lambda g: g.config_amplitude_modulation(2e3, 40, "triangle"),
                     lambda g: (g.has_amplitude_modulation, g.amplitude_source,
                                g.internal_frequency, g.internal_shape, g.amplitude_depth)),
                Returns((True, "internal", 2e3, "triangle", 40))),
            Row("has_amplitude_modulation", lambda g: g.has_amplitude_modulation, Returns(True)),
            Row("amplitude_depth", assign("amplitude_depth", 150), Returns(100)),
            Row("amplitude_source", assign("amplitude_source", "external 2"),
                Returns("external 2")),
            Row("internal_frequency", assign("internal_frequency", 0.1), Returns(0.5)),
            Row("internal_shape", assign("internal_shape", "swept-sine"), Returns("swept-sine")),
            Row("enable_pulse_modulation", then(lambda g: g.enable_pulse_modulation(),
                                                lambda g: g.has_pulse_modulation),
                Returns(True)),
            Row("disable_pulse_modulation", then(lambda g: g.disable_pulse_modulation(),
                                                 lambda g: g.has_pulse_modulation),
                Returns(False)),
            Row("config_pulse_modulation",
                then(lambda g: g.config_pulse_modulation(5e4, "doublet"),
                     lambda g: (g.has_pulse_modulation, g.pulse_source, g.pulse_input,
                                g.pulse_frequency)),
                Returns((True, "internal", "doublet", 5e4))),
            Row("has_pulse_modulation", lambda g: g.has_pulse_modulation, Returns(True)),
            Row("pulse_source", assign("pulse_source", "scalar"), Returns("scalar")),
            Row("pulse_input", assign("pulse_input", "free-run"), Returns("free-run")),
            Row("pulse_frequency", assign("pulse_frequency", 2e7), Returns(1e7)),
            Row("enable_low_freq_out", then(lambda g: g.enable_low_freq_out(),
                                            lambda g: g.ask(":LFO:STAT?")), Returns("1")),
            Row("disable_low_freq_out", then(lambda g: g.disable_low_freq_out(),
                                             lambda g: g.ask(":LFO:STAT?")), Returns("0")),
            Row("config_low_freq_out",
                then(lambda g: g.config_low_freq_out("function 2", 1.5),
                     lambda g: (g.ask(":LFO:STAT?"), g.low_freq_out_source,
                                g.low_freq_out_amplitude)),
                Returns(("1", "function 2", 1.5))),
            Row("low_freq_out_source", assign("low_freq_out_source", "internal 2"),
                Returns("internal 2")),
            Row("low_freq_out_amplitude", assign("low_freq_out_amplitude", 5), Returns(3.5)),
            Row("shutdown", then(lambda g: g.enable(), lambda g: g.enable_modulation(),
                                 lambda g: g.shutdown(),
                                 lambda g: (g.is_enabled, g.has_modulation, g.ask(":LFO:STAT?"))),
                Returns((False, False, "0"))),
        ])


class ServeTest(unittest.TestCase):
    """pymeasure's generic Instrument plans the board as a lab script would."""

    def test_a_plan_locks_with_the_generator_on(self):
        with tempfile.TemporaryFile() as log:
            server, port = start_serve(KORVAN_SERVE, CONFIG, log)
            try:
                board = Instrument(name="Korvan board", **connection(port))
                self.addCleanup(board.adapter.connection.close)
                self.assertRegex(board.id, r"^Korvan,simulated,")
                board.write("*RST;*CLS")
                board.write("SOUR:FREQ 10 MHz; OUTP:GEN ON; REF:FREQ 10 MHz; REF:DIV 10; "
                            "PIN:PWDN 0; FREQ 3012.345678 MHz")
                self.assertEqual(board.values("FREQ?"), [3012345678.0])
                self.assertEqual(board.values("PLAN?", cast=int), [3012, 172839, 500000, 10, 8])
                self.assertEqual(board.values("LOCK?", cast=int), [1])
                board.write("OUTP:GEN OFF")
                self.assertEqual(board.values("LOCK?", cast=int), [0])
                self.assertEqual(board.ask("SYST:ERR?"), '0,"No error"')
            finally:
                stop(server)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    KORVAN_SIM, KORVAN_SERVE, CONFIG = sys.argv.pop(1), sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
