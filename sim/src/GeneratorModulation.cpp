#include "GeneratorModulation.hpp"

#include "KeptSettings.hpp"

namespace korvan::sim {

namespace scpi = chip_tools::scpi;

namespace {

constexpr scpi::Suffix PERCENT[] = {{"PCT", 1.0}};
constexpr scpi::Suffix VOLTS_PEAK[] = {{"VP", 1.0}, {"MVP", 1e-3}};
constexpr NumberRange AM_DEPTH_PERCENT{0.0, 100.0};
constexpr NumberRange AM_INTERNAL_HZ{0.5, 1e6};
constexpr NumberRange PULSE_RATE_HZ{0.1, 10e6};
constexpr NumberRange LFO_VOLTS_PEAK{0.0, 3.5};

} // namespace

void GeneratorModulation::add_commands(scpi::CommandTree& tree)
{
    KeptSettings kept(tree, mutex_);
    Settings& s = settings_;
    kept.add_switch(":OUTPut:MODulation[:STATe]", s.modulation_on);

    kept.add_switch("[:SOURce]:AM:STATe", s.am_on);
    kept.add_number("[:SOURce]:AM[:DEPTh]", s.am_depth_percent, AM_DEPTH_PERCENT, PERCENT);
    kept.add_choice("[:SOURce]:AM:SOURce", s.am_source,
                    {"INTernal", "INTernal2", "EXTernal", "EXTernal2"});
    kept.add_number("[:SOURce]:AM:INTernal:FREQuency", s.am_internal_hz, AM_INTERNAL_HZ,
                    scpi::HERTZ);
    kept.add_choice("[:SOURce]:AM:INTernal:FUNCtion:SHAPe", s.am_shape,
                    {"SINE", "TRIangle", "SQUare", "RAMP", "NOISe", "DUALsine", "SWEPtsine"});

    kept.add_switch("[:SOURce]:PULM:STATe", s.pulse_on);
    kept.add_choice("[:SOURce]:PULM:SOURce", s.pulse_source, {"INTernal", "EXTernal", "SCALar"});
    kept.add_choice("[:SOURce]:PULM:SOURce:INTernal", s.pulse_input,
                    {"SQUare", "FRUN", "TRIGgered", "DOUBlet", "GATEd"});
    kept.add_number("[:SOURce]:PULM:INTernal:FREQuency", s.pulse_rate_hz, PULSE_RATE_HZ,
                    scpi::HERTZ);

    kept.add_switch("[:SOURce]:LFOutput:STATe", s.lfo_on);
    kept.add_number("[:SOURce]:LFOutput:AMPLitude", s.lfo_volts_peak, LFO_VOLTS_PEAK, VOLTS_PEAK);
    kept.add_choice("[:SOURce]:LFOutput:SOURce", s.lfo_source,
                    {"INTernal", "INTernal2", "FUNCtion", "FUNCtion2"});
}

void GeneratorModulation::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = Settings();
}

} // namespace korvan::sim
