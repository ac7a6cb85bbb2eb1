// korvan-sim: the simulated lab's instruments on TCP and over VXI-11, without a window.

#include "setup/ExitStatus.hpp"
#include "setup/SimulatedInstruments.hpp"
#include "setup/StderrMessager.hpp"
#include "setup/StopSignals.hpp"
#include "sim/SimOptions.hpp"

#include <korvan/sim/SimulatedChip.hpp>
#include <korvan/sim/SimulatedGenerator.hpp>
#include <korvan/sim/SimulatedMultimeter.hpp>
#include <korvan/vxi11/ScpiSessions.hpp>
#include <korvan/vxi11/Vxi11Server.hpp>

#include <iostream>
#include <memory>
#include <stdexcept>

namespace {

using korvan::simulator::SimOptions;

// Hours of serving keep no records (an instrument keeps none unless asked); with --log each
// command and error is a log line instead.
void prepare(korvan::sim::ScpiServer& instrument, const std::string& name,
             const SimOptions& options, StderrMessager& log)
{
    instrument.set_idle_timeout(options.idle_timeout);
    if (options.log.on)
        instrument.set_log(
            [&log, name](const std::string& line) { log.message(name + ": " + line); });
}

// The instrument's sessions for VXI-11's links, their errors logged as prepare() logs the raw
// socket's.
korvan::vxi11::Device vxi11_device(const std::string& device,
                                   const korvan::sim::ScpiInstrument& instrument, bool log_it,
                                   StderrMessager& log)
{
    korvan::vxi11::ErrorLog errors;
    if (log_it)
        errors = [&log](const std::string& line) { log.message(line); };
    return {device, korvan::vxi11::scpi_sessions(
                        [&instrument](std::string_view line, chip_tools::scpi::Status& status) {
                            return instrument.execute(line, status);
                        },
                        errors)};
}

int serve(const SimOptions& options)
{
    // Before any thread exists: the handlers only write into its pipe.
    korvan::controller::StopSignals signals;
    StderrMessager log;
    log.set_verbosity(options.log.level);
    korvan::sim::SimulatedChip chip;
    std::unique_ptr<korvan::sim::SimulatedGenerator> generator;
    std::unique_ptr<korvan::sim::SimulatedMultimeter> multimeter;
    const char* starting = "generator";
    try {
        generator = std::make_unique<korvan::sim::SimulatedGenerator>(
            chip, korvan::sim::Dialect::scpi, options.generator);
        starting = "multimeter";
        multimeter = std::make_unique<korvan::sim::SimulatedMultimeter>(
            chip, korvan::sim::Dialect::scpi, options.multimeter);
    } catch (const std::runtime_error& error) {
        std::cerr << "korvan-sim: " << starting << ": " << error.what() << '\n';
        return korvan::exit_status::NO_LISTENER;
    }
    prepare(*generator, "generator", options, log);
    prepare(*multimeter, "multimeter", options, log);
    korvan::vxi11::Vxi11Server vxi11({vxi11_device("inst0", *generator, options.log.on, log),
                                      vxi11_device("inst1", *multimeter, options.log.on, log)},
                                     [&log, log_it = options.log.on](const std::string& line) {
                                         if (log_it)
                                             log.message("vxi11: " + line);
                                     });
    if (const std::string why = vxi11.start(options.vxi11_address, options.vxi11_port);
        !why.empty()) {
        std::cerr << "korvan-sim: vxi11: " << why << '\n';
        return korvan::exit_status::NO_LISTENER;
    }
    std::cout << korvan::controller::listening_line("generator", *generator) << '\n'
              << korvan::controller::listening_line("multimeter", *multimeter) << '\n'
              << "vxi11 " << options.vxi11_address << ":" << vxi11.port() << '\n'
              << std::flush;
    signals.take(-1);
    return korvan::exit_status::SUCCESS;
}

} // namespace

int main(int argc, char* argv[])
{
    const SimOptions options = korvan::simulator::parse_sim_options(argc, argv);
    switch (options.action) {
    case SimOptions::Action::help:
        std::cout << korvan::simulator::sim_usage();
        return korvan::exit_status::SUCCESS;
    case SimOptions::Action::version:
        std::cout << "korvan-sim " << KORVAN_VERSION << '\n';
        return korvan::exit_status::SUCCESS;
    case SimOptions::Action::usage_error:
        std::cerr << "korvan-sim: " << options.error << "\nTry 'korvan-sim --help'.\n";
        return korvan::exit_status::USAGE;
    case SimOptions::Action::serve:
        break;
    }
    return serve(options);
}
