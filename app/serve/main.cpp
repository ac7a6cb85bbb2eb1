// korvan-serve: the evaluation board as an SCPI instrument on raw TCP and over VXI-11.

#include "advertise/BenchService.hpp"
#include "advertise/ServiceAdvertiser.hpp"
#include "serve/BoardInstrument.hpp"
#include "serve/NetworkServer.hpp"
#include "serve/ServeOptions.hpp"
#include "setup/BoardList.hpp"
#include "setup/ConfigLookup.hpp"
#include "setup/ExitStatus.hpp"
#include "setup/SignalledConfigure.hpp"
#include "setup/SignalledConnect.hpp"
#include "setup/SimulatedInstruments.hpp"
#include "setup/StderrMessager.hpp"
#include "setup/Wakeups.hpp"

#include <chip_tools/basic/Composite.hpp>
#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>
#include <korvan/vxi11/ScpiSessions.hpp>
#include <korvan/vxi11/Vxi11Server.hpp>

#include <iostream>
#include <memory>

namespace {

using chip_tools::errcode::errcode_t;
using korvan::serve::ServeOptions;

int refuse_bench(const std::string& what, errcode_t code, const std::string& problem)
{
    std::cerr << "korvan-serve: " << what << ": " << chip_tools::errcode::err_to_str(code) << '\n';
    if (!problem.empty())
        std::cerr << "korvan-serve: " << problem << '\n';
    return korvan::exit_status::NO_BENCH;
}

// Connects the bench, given up at once by a signal: 0 when connected, else the exit status
// with the bench disconnected.
int connect_bench(korvan::Stand& stand, korvan::controller::Wakeups& wakeups)
{
    const korvan::controller::SignalledConnect outcome =
        korvan::controller::connect_until_stopped(stand, wakeups);
    if (outcome.signal != 0)
        return korvan::exit_status::SIGNALLED + outcome.signal;
    if (outcome.code != chip_tools::errcode::success)
        return refuse_bench("couldn't connect the bench", outcome.code, outcome.problem);
    return 0;
}

// The server announced on the network for as long as the result lives; none, with a warning,
// when no Avahi daemon takes it: serving goes on without.
std::unique_ptr<korvan::advertise::ServiceAdvertiser> advertise(const std::string& board_id,
                                                                std::uint16_t port,
                                                                std::uint16_t vxi11_port,
                                                                const ServeOptions& options)
{
    using Advertiser = korvan::advertise::ServiceAdvertiser;
    if (!options.listens_beyond_loopback())
        std::cerr << "korvan-serve: warning: --advertise announces a server that listens on "
                  << options.address << " only: other machines cannot reach it (see --listen)\n";
    std::string problem;
    auto advertiser = Advertiser::start(
        [board_id](const std::string& host) {
            return korvan::advertise::bench_service_name(board_id, host);
        },
        {{Advertiser::SERVICE_TYPE, port}, {Advertiser::VXI11_SERVICE_TYPE, vxi11_port}},
        korvan::advertise::bench_service_txt(board_id, KORVAN_VERSION), problem);
    if (!advertiser)
        std::cerr << "korvan-serve: warning: not announced on the network: " << problem << '\n';
    else if (const std::string name = advertiser->name(); name.empty())
        std::cerr << "korvan-serve: to be announced once the Avahi daemon has named this host\n";
    else
        std::cerr << "korvan-serve: announced as \"" << name << "\"\n";
    return advertiser;
}

int serve(const ServeOptions& options, const korvan::controller::ConfigLookup& lookup,
          korvan::controller::Wakeups& wakeups, StderrMessager* log)
{
    korvan::Stand& stand = *korvan::Stand::instance();
    std::shared_ptr<korvan::sim::SimulatedBench> lab;
    if (options.simulate) {
        lab = std::make_shared<korvan::sim::SimulatedBench>();
        if (log)
            korvan::controller::log_simulated_instruments(*log, *lab);
    }
    korvan::controller::ConfigurationEdit choose_board;
    if (options.board)
        choose_board = [board = *options.board](boost::property_tree::ptree& tree) {
            tree.put("stand.EvalBoard.fx2.<xmlattr>.Board", board);
        };
    if (const errcode_t code = korvan::controller::configure_until_stopped(
            stand,
            korvan::controller::looked_up_configuration(
                lookup, lab, choose_board, korvan::controller::stderr_warnings("korvan-serve")),
            wakeups, {}))
        return refuse_bench(lookup.found() ? "couldn't configure the bench from " + lookup.chosen
                                           : std::string("couldn't configure the bench"),
                            code, stand.configuration_problem());
    if (options.action == ServeOptions::Action::list) {
        std::string text;
        if (const errcode_t code = korvan::controller::list_boards_text(stand.board, text))
            return refuse_bench("couldn't list the boards", code, {});
        std::cout << text;
        return 0;
    }
    if (const int status = connect_bench(stand, wakeups))
        return status;

    const std::string board_id = options.board ? *options.board
                                 : lab         ? std::string("simulated")
                                               : std::string("board");
    korvan::serve::BoardInstrument board(stand, board_id);
    const auto log_line = [log](const std::string& line) {
        if (log)
            log->message("korvan-serve: " + line);
    };
    const auto execute = [&board](std::string_view line, chip_tools::scpi::Status& status) {
        return board.execute(line, status);
    };
    chip_tools::scpi::ServerLimits limits;
    limits.idle_timeout = options.idle_timeout;
    korvan::serve::NetworkServer server(board.commands(), log_line, {}, limits);
    korvan::vxi11::Vxi11Server vxi11({{"inst0", korvan::vxi11::scpi_sessions(execute, log_line)}},
                                     log_line);
    std::string why = server.start(options.address, options.port);
    if (why.empty())
        why = vxi11.start(options.address, options.vxi11_port);
    if (!why.empty()) {
        std::cerr << "korvan-serve: " << why << '\n';
        stand.disconnect();
        return korvan::exit_status::NO_LISTENER;
    }
    if (options.listens_beyond_loopback())
        std::cerr << "korvan-serve: warning: listening on " << options.address
                  << ": anyone who can reach port " << server.port() << " can drive the board\n";
    std::unique_ptr<korvan::advertise::ServiceAdvertiser> advertiser;
    if (options.advertise)
        advertiser = advertise(board_id, server.port(), vxi11.port(), options);
    std::cout << "Serving on " << options.address << ":" << server.port() << '\n'
              << "Serving VXI-11 on " << options.address << ":" << vxi11.port() << '\n'
              << std::flush;
    const int signal = wakeups.wait();
    // Withdrawn first: nobody is sent to a server that is going.
    advertiser.reset();
    // Then, so that a client's query waiting for an instrument ends now rather than after the
    // instrument's Timeout, which the server's stop would wait for.
    stand.disconnect();
    server.stop();
    vxi11.stop();
    return korvan::exit_status::SIGNALLED + signal;
}

} // namespace

int main(int argc, char* argv[])
{
    const ServeOptions options = korvan::serve::parse_serve_options(argc, argv);
    switch (options.action) {
    case ServeOptions::Action::help:
        std::cout << korvan::serve::serve_usage();
        return 0;
    case ServeOptions::Action::version:
        std::cout << "korvan-serve " << KORVAN_VERSION << '\n';
        return 0;
    case ServeOptions::Action::usage_error:
        std::cerr << "korvan-serve: " << options.error << "\nTry 'korvan-serve --help'.\n";
        return korvan::exit_status::USAGE;
    case ServeOptions::Action::list:
    case ServeOptions::Action::serve:
        break;
    }
    const korvan::controller::ConfigLookup lookup =
        korvan::controller::find_configuration(options.config_file);
    // Before any thread exists, so that all of them inherit the blocked signals.
    korvan::controller::Wakeups wakeups;
    StderrMessager log;
    log.set_verbosity(options.log.level);
    if (options.log.on) {
        chip_tools::Composite::set_global_messager(log);
        if (lookup.found())
            log.message("configuration: " + lookup.chosen);
    }
    return serve(options, lookup, wakeups, options.log.on ? &log : nullptr);
}
