#include "serve/ServeOptions.hpp"

#include "setup/ConfigLookup.hpp"
#include "setup/IdleTimeoutOption.hpp"

#include <korvan/vxi11/Vxi11Server.hpp>

#include <arpa/inet.h>

#include <utility>
#include <vector>

namespace korvan::serve {

namespace {

constexpr unsigned long MAX_PORT = 65535;
constexpr unsigned LOOPBACK_NETWORK = 127;

using korvan::controller::OptionParser;

OptionParser serve_parser()
{
    std::vector<OptionParser::Option> options{{"--config", "a file name"},
                                              {"--listen", "ADDR:PORT"},
                                              {"--vxi11-port", "PORT"},
                                              {"--board", "a port path or serial"},
                                              {"--simulate", ""},
                                              {"--advertise", ""},
                                              {"--list", ""},
                                              korvan::controller::idle_timeout_option()};
    for (OptionParser::Option& option : korvan::controller::log_options())
        options.push_back(std::move(option));
    return OptionParser(std::move(options));
}

} // namespace

std::optional<std::string> parse_listen_address(const std::string& text, std::string& address_out,
                                                std::uint16_t& port_out)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return "\"" + text + "\" is no ADDR:PORT";
    std::string address = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (address == "localhost")
        address = "127.0.0.1";
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return "\"" + address + "\" is no IPv4 address";
    if (const auto problem = parse_port(port, port_out))
        return problem;
    address_out = address;
    return std::nullopt;
}

std::optional<std::string> parse_port(const std::string& text, std::uint16_t& port)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 5 || std::stoul(text) > MAX_PORT)
        return "\"" + text + "\" is no port (0 to 65535)";
    port = static_cast<std::uint16_t>(std::stoul(text));
    return std::nullopt;
}

bool beyond_loopback(const std::string& address)
{
    in_addr parsed{};
    return ::inet_pton(AF_INET, address.c_str(), &parsed) != 1 ||
           ntohl(parsed.s_addr) >> 24 != LOOPBACK_NETWORK;
}

bool ServeOptions::listens_beyond_loopback() const { return beyond_loopback(address); }

ServeOptions parse_serve_options(int argc, const char* const argv[])
{
    static const OptionParser parser = serve_parser();
    const OptionParser::Parsed parsed = parser.parse(argc, argv);
    if (auto answer = korvan::controller::answered<ServeOptions>(parsed))
        return *answer;
    const auto refuse = korvan::controller::refused<ServeOptions>;
    if (!parsed.operands.empty())
        return refuse("unexpected argument \"" + parsed.operands.front() + "\"");

    ServeOptions options;
    options.config_file = parsed.value("--config");
    options.board = parsed.value("--board");
    if (const std::optional<std::string> listen = parsed.value("--listen"))
        if (const auto problem = parse_listen_address(*listen, options.address, options.port))
            return refuse("--listen: " + *problem);
    if (const std::optional<std::string> vxi11_port = parsed.value("--vxi11-port")) {
        std::uint16_t port = 0;
        if (const auto problem = parse_port(*vxi11_port, port))
            return refuse("--vxi11-port: " + *problem);
        options.vxi11_port = port;
    }
    options.simulate = parsed.has("--simulate");
    options.advertise = parsed.has("--advertise");
    if (parsed.has("--list"))
        options.action = ServeOptions::Action::list;
    if (const std::optional<std::string> why = read_log_options(parsed, options.log))
        return refuse(*why);
    if (const auto why = korvan::controller::read_idle_timeout(parsed, options.idle_timeout))
        return refuse(*why);
    return options;
}

std::string serve_usage()
{
    return std::string(
               "Usage: korvan-serve [options]\n"
               "Serves the Korvan evaluation board as an SCPI instrument on raw TCP and over "
               "VXI-11\n(device inst0), until SIGINT or SIGTERM.\n"
               "\n"
               "Options:\n"
               "  --config FILE       bench configuration (default: the first that exists of\n"
               "                      ../config/Stand.xml relative to the working folder,\n"
               "                      $XDG_CONFIG_HOME/korvan/Stand.xml (~/.config when unset) "
               "and\n"
               "                      ") +
           korvan::controller::installed_configuration() +
           ")\n"
           "  --simulate          serve the simulated bench: a simulated board and instruments\n"
           "  --listen ADDR:PORT  where to listen (default 127.0.0.1:5025); anything beyond\n"
           "                      loopback lets whoever reaches it drive the board\n"
           "  --vxi11-port PORT   VXI-11's port on the same address (default " +
           std::to_string(korvan::vxi11::Vxi11Server::DEFAULT_PORT) +
           ", or any free\n"
           "                      one when that is taken); registered with rpcbind when it runs\n"
           "  --board ID          the board to open: its USB port path (1-4.2) or serial\n"
           "  --list              list the boards found, then end\n"
           "  --advertise         announce the server on the network (mDNS, _scpi-raw._tcp and\n"
           "                      _vxi-11._tcp)\n"
           "  --idle-timeout S    drop a client that sends and takes nothing for S seconds\n"
           "                      (default 300; 0: never)\n"
           "  --log               write the equipment's log lines and the clients' comings,\n"
           "                      goings and errors to standard error\n"
           "  --log-level LEVEL   how much the log writes: error, warning, info (the default)\n"
           "                      or debug; turns the log on as --log does\n"
           "  --help              show this text\n"
           "  --version           show the version\n"
           "\n"
           "Exit status: 0 the boards were listed; 1 it could not listen; 2 the bench could not "
           "be\n"
           "configured or connected, or the bus could not be listed; 64 the command line was\n"
           "wrong; 128+N stopped by signal N (130 for Ctrl-C, 143 for SIGTERM), the bench\n"
           "disconnected, while connecting as while serving.\n";
}

} // namespace korvan::serve
