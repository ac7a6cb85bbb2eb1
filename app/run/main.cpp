// korvan-run: runs one Lua bench script on the bench, without a window.

#include "run/ConsoleHost.hpp"
#include "run/OutputStream.hpp"
#include "run/PlotCsv.hpp"
#include "run/RunOptions.hpp"
#include "scripts/engine/ScriptEngine.hpp"
#include "setup/BoardList.hpp"
#include "setup/ConfigLookup.hpp"
#include "setup/ExitStatus.hpp"
#include "setup/SignalledConfigure.hpp"
#include "setup/SignalledConnect.hpp"
#include "setup/SimulatedInstruments.hpp"
#include "setup/StderrMessager.hpp"
#include "setup/StopSignals.hpp"
#include "setup/Wakeups.hpp"
#include "setup/WritableFile.hpp"

#include <chip_tools/basic/Composite.hpp>
#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using chip_tools::errcode::errcode_t;
using korvan::script::RunOutcome;

namespace exit_status = korvan::exit_status;

// How the run ended, told on the runner thread and read by the main thread.
class Ending {
public:
    void set(RunOutcome outcome, const std::string& message, int exit_status)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outcome_ = outcome;
        message_ = message;
        exit_status_ = exit_status;
    }
    RunOutcome outcome() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return outcome_;
    }
    std::string message() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return message_;
    }
    int exit_status() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return exit_status_;
    }

private:
    mutable std::mutex mutex_;
    RunOutcome outcome_ = RunOutcome::failed;
    std::string message_;
    int exit_status_ = 0;
};

int refuse_bench(const std::string& what, errcode_t code)
{
    std::cerr << "korvan-run: " << what << ": " << chip_tools::errcode::err_to_str(code) << '\n';
    return exit_status::NO_BENCH;
}

void report_stopped(const std::string& script) { std::cerr << "Stopped " << script << '\n'; }

// Connects the bench, given up at once by a signal. SUCCESS when connected with no stop
// asked, else the exit status with the bench disconnected: a stop asked by then keeps the
// script from starting.
int connect_bench(korvan::Stand& stand, korvan::controller::Wakeups& wakeups,
                  const std::string& script)
{
    const korvan::controller::SignalledConnect outcome =
        korvan::controller::connect_until_stopped(stand, wakeups);
    if (outcome.signal != 0) {
        report_stopped(script);
        return exit_status::SIGNALLED + outcome.signal;
    }
    if (outcome.code != chip_tools::errcode::success) {
        const int status = refuse_bench("couldn't connect the bench", outcome.code);
        if (!outcome.problem.empty())
            std::cerr << "korvan-run: " << outcome.problem << '\n';
        return status;
    }
    return exit_status::SUCCESS;
}

// Configures the bench as the command line says, in a simulated lab made here with --simulate.
// SUCCESS, or the exit status of a configuration refused. log: null without --log. wakeups,
// when given, ends the run at a stop signal during the configuration, as during the connect.
int configure_bench(korvan::Stand& stand, const korvan::run::RunOptions& options,
                    const korvan::controller::ConfigLookup& lookup, chip_tools::Messager* log,
                    std::shared_ptr<korvan::sim::SimulatedBench>& lab,
                    korvan::controller::Wakeups* wakeups)
{
    if (options.simulate) {
        lab = std::make_shared<korvan::sim::SimulatedBench>();
        if (log)
            korvan::controller::log_simulated_instruments(*log, *lab);
    }
    const korvan::controller::BenchConfiguration configuration =
        korvan::controller::looked_up_configuration(
            lookup, lab, {}, korvan::controller::stderr_warnings("korvan-run"));
    if (const errcode_t code = wakeups ? korvan::controller::configure_until_stopped(
                                             stand, configuration, *wakeups,
                                             [&options](int) { report_stopped(options.script); })
                                       : configuration(stand)) {
        const int status =
            refuse_bench(lookup.found() ? "couldn't configure the bench from " + lookup.chosen
                                        : std::string("couldn't configure the bench"),
                         code);
        if (const std::string problem = stand.configuration_problem(); !problem.empty())
            std::cerr << "korvan-run: " << problem << '\n';
        return status;
    }
    return exit_status::SUCCESS;
}

// Lists the boards on the bus the configuration names, opening none but to read a serial.
int list_boards(const korvan::run::RunOptions& options,
                const korvan::controller::ConfigLookup& lookup, chip_tools::Messager* log)
{
    korvan::Stand& stand = *korvan::Stand::instance();
    std::shared_ptr<korvan::sim::SimulatedBench> lab;
    if (const int status = configure_bench(stand, options, lookup, log, lab, nullptr);
        status != exit_status::SUCCESS)
        return status;
    std::string text;
    if (const errcode_t code = korvan::controller::list_boards_text(stand.board, text))
        return refuse_bench("couldn't list the boards", code);
    std::cout << text;
    return exit_status::SUCCESS;
}

// A write whose reader has gone is what SIGPIPE says: a stop like the others, not a failure.
int stop_signal_of(int write_error) { return write_error == EPIPE ? SIGPIPE : 0; }

// Wakes the main thread to end the run, any thread: a reader gone as SIGPIPE would, another
// failure with no signal, for the main thread to find it in the output that failed.
void wake_on_failure(int write_error)
{
    korvan::controller::StopSignals::post(static_cast<unsigned char>(stop_signal_of(write_error)));
}

// The exit status the script's ending asks for, told as it ended.
int ended_status(const Ending& ending, const std::string& script)
{
    switch (ending.outcome()) {
    case RunOutcome::finished:
        return exit_status::SUCCESS;
    case RunOutcome::failed:
        std::cerr << "Couldn't run " << script << '\n' << ending.message() << '\n';
        return exit_status::FAILED;
    case RunOutcome::stopped:
        report_stopped(script);
        return exit_status::FAILED;
    case RunOutcome::exited:
        return ending.exit_status();
    }
    return exit_status::FAILED;
}

// Runs the script to its end, or stops it at a signal or at a failed write of its outputs
// (write_failed); the exit status.
template <class WriteFailed>
int run_engine(korvan::run::ConsoleHost& host, const korvan::run::RunOptions& options,
               korvan::controller::Wakeups& wakeups, korvan::Stand& stand, WriteFailed write_failed)
{
    Ending ending;
    korvan::script::ScriptEngine engine(
        host, {nullptr, [&](RunOutcome outcome, const std::string& message, int exit_status) {
                   // The run ends once its output is out: a reader that takes nothing keeps
                   // it from ending, within a stop's reach, as the script's own writes do.
                   host.flush();
                   ending.set(outcome, message, exit_status);
                   wakeups.step_ended();
               }});
    engine.set_memory_limit(options.script_memory);
    engine.perform(options.script);
    const int signal = wakeups.wait();
    if (signal == 0 && !write_failed()) {
        engine.wait(korvan::script::ScriptEngine::STOP_BOUND);
        return ended_status(ending, options.script);
    }
    engine.stop();
    const int status = signal != 0 ? exit_status::SIGNALLED + signal : exit_status::NO_OUTPUT;
    if (!engine.wait(korvan::script::ScriptEngine::STOP_BOUND)) {
        // Stuck in a call no stop reaches, a write into a pipe nobody reads too: leave it, but
        // not the board. Nothing is flushed, as the stuck call may be a write that holds the
        // output: what came before a bench call went out before it, the ticker wrote the rest.
        std::cerr << "korvan-run: the script did not stop; leaving it\n";
        stand.disconnect();
        std::_Exit(status);
    }
    if (signal != 0)
        report_stopped(options.script);
    return status;
}

void report_write_failure(const std::string& what, int write_error)
{
    std::cerr << "korvan-run: couldn't write to " << what << ": " << std::strerror(write_error)
              << '\n';
}

struct WriteOutcome {
    std::string what;
    int error; // errno; 0 for none
};

// The exit status once the outputs' failures are counted: a failed write, told here, ends the
// run as NO_OUTPUT, a reader gone as SIGPIPE does.
int counting_write_failures(int status, const std::vector<WriteOutcome>& outcomes)
{
    int signal = 0;
    bool lost = false;
    for (const WriteOutcome& outcome : outcomes) {
        if (outcome.error == 0)
            continue;
        if (const int gone = stop_signal_of(outcome.error); gone != 0) {
            signal = gone;
            continue;
        }
        report_write_failure(outcome.what, outcome.error);
        lost = true;
    }
    if (lost)
        return exit_status::NO_OUTPUT;
    return signal != 0 ? exit_status::SIGNALLED + signal : status;
}

// The status of what main wrote to standard output itself, once written through: a list lost
// to a full disk is no success.
int written_through(int status)
{
    std::cout.flush();
    if (std::cout)
        return status;
    report_write_failure("standard output", errno);
    return exit_status::NO_OUTPUT;
}

// log: null without --log.
int run_script(const korvan::run::RunOptions& options,
               const korvan::controller::ConfigLookup& lookup, korvan::controller::Wakeups& wakeups,
               chip_tools::Messager* log)
{
    korvan::run::OutputStream output(stdout, wake_on_failure);
    std::unique_ptr<korvan::run::PlotCsv> plot;
    if (!options.plot_file.empty()) {
        // Opening a named pipe would wait for a reader, and a link of another's could lead
        // anywhere.
        if (const std::string why = korvan::controller::why_not_writable(options.plot_file);
            !why.empty()) {
            std::cerr << "korvan-run: couldn't create the plot file " << options.plot_file << ": "
                      << why << '\n';
            return exit_status::NO_OUTPUT;
        }
        plot = std::make_unique<korvan::run::PlotCsv>(options.plot_file, wake_on_failure);
        if (!plot->ok()) {
            std::cerr << "korvan-run: couldn't create the plot file " << options.plot_file << ": "
                      << std::strerror(plot->error()) << '\n';
            return exit_status::NO_OUTPUT;
        }
    }

    korvan::Stand& stand = *korvan::Stand::instance();
    std::shared_ptr<korvan::sim::SimulatedBench> lab;
    if (const int status = configure_bench(stand, options, lookup, log, lab, &wakeups);
        status != exit_status::SUCCESS)
        return status;
    if (const int status = connect_bench(stand, wakeups, options.script);
        status != exit_status::SUCCESS)
        return status;

    int status = exit_status::FAILED;
    {
        korvan::run::ConsoleHost host(output, plot.get());
        status = run_engine(host, options, wakeups, stand,
                            [&] { return output.error() != 0 || (plot && !plot->ok()); });
    }
    stand.disconnect();
    std::vector<WriteOutcome> outcomes{{"standard output", output.error()}};
    if (plot) {
        plot->close();
        outcomes.push_back({"the plot file " + plot->path(), plot->error()});
    }
    return counting_write_failures(status, outcomes);
}

} // namespace

int main(int argc, char* argv[])
{
    // Standard output is flushed when OutputStream says: a message on standard error must not
    // flush it too, and take a failed write's reason with it.
    std::cerr.tie(nullptr);
    const korvan::run::RunOptions options = korvan::run::parse_run_options(argc, argv);
    switch (options.action) {
    case korvan::run::RunOptions::Action::help:
        std::cout << korvan::run::run_usage();
        return written_through(exit_status::SUCCESS);
    case korvan::run::RunOptions::Action::version:
        std::cout << "korvan-run " << KORVAN_VERSION << '\n';
        return written_through(exit_status::SUCCESS);
    case korvan::run::RunOptions::Action::usage_error:
        std::cerr << "korvan-run: " << options.error << "\nTry 'korvan-run --help'.\n";
        return exit_status::USAGE;
    case korvan::run::RunOptions::Action::run:
    case korvan::run::RunOptions::Action::list_boards:
        break;
    }

    const korvan::controller::ConfigLookup lookup =
        korvan::controller::find_configuration(options.config_file);
    // Withdrawn from the bench when it goes: what the bench says after that is not logged.
    StderrMessager log;
    log.set_verbosity(options.log.level);
    if (options.log.on) {
        chip_tools::Composite::set_global_messager(log);
        // Found nowhere, the bench's own error names the places tried.
        if (lookup.found())
            log.message("configuration: " + lookup.chosen);
    }
    if (options.action == korvan::run::RunOptions::Action::list_boards)
        return written_through(list_boards(options, lookup, options.log.on ? &log : nullptr));
    // Before any thread exists, so that all of them inherit the blocked signals.
    korvan::controller::Wakeups wakeups;
    return run_script(options, lookup, wakeups, options.log.on ? &log : nullptr);
}
