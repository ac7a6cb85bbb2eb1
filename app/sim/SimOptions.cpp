#include "sim/SimOptions.hpp"

#include "setup/IdleTimeoutOption.hpp"

#include <korvan/vxi11/Vxi11Server.hpp>

#include <arpa/inet.h>

#include <optional>
#include <utility>
#include <vector>

namespace korvan::simulator {

namespace {

constexpr unsigned long MAX_PORT = 65535;
constexpr unsigned LOOPBACK_NETWORK = 127;

using korvan::controller::OptionParser;

OptionParser sim_parser()
{
    std::vector<OptionParser::Option> options{{"--generator", "ADDR:PORT"},
                                              {"--multimeter", "ADDR:PORT"},
                                              {"--vxi11", "ADDR:PORT"},
                                              korvan::controller::idle_timeout_option()};
    for (OptionParser::Option& option : korvan::controller::log_options())
        options.push_back(std::move(option));
    return OptionParser(std::move(options));
}

bool is_loopback(const std::string& address)
{
    in_addr parsed{};
    return ::inet_pton(AF_INET, address.c_str(), &parsed) == 1 &&
           ntohl(parsed.s_addr) >> 24 == LOOPBACK_NETWORK;
}

// ADDR:PORT into where; the reason when it is none.
std::optional<std::string> parse_address(const std::string& text, korvan::sim::ListenAddress& where)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return "\"" + text + "\" is no ADDR:PORT";
    std::string address = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (address == "localhost")
        address = "127.0.0.1";
    if (!is_loopback(address))
        return address + " is no loopback address (127.x.x.x or localhost)";
    if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 ||
        std::stoul(port) > MAX_PORT)
        return "\"" + port + "\" is no port (0 to 65535)";
    where.address = address;
    where.port = static_cast<std::uint16_t>(std::stoul(port));
    return std::nullopt;
}

} // namespace

SimOptions parse_sim_options(int argc, const char* const argv[])
{
    static const OptionParser parser = sim_parser();
    const OptionParser::Parsed parsed = parser.parse(argc, argv);
    if (auto answer = korvan::controller::answered<SimOptions>(parsed))
        return *answer;
    const auto refuse = korvan::controller::refused<SimOptions>;
    if (!parsed.operands.empty())
        return refuse("unexpected argument \"" + parsed.operands.front() + "\"");

    SimOptions options;
    for (const auto& [name, where] : {std::pair{"--generator", &options.generator},
                                      std::pair{"--multimeter", &options.multimeter}})
        if (const std::optional<std::string> text = parsed.value(name))
            if (const std::optional<std::string> why = parse_address(*text, *where))
                return refuse(name + std::string(": ") + *why);
    if (const std::optional<std::string> text = parsed.value("--vxi11")) {
        korvan::sim::ListenAddress vxi11;
        if (const std::optional<std::string> why = parse_address(*text, vxi11))
            return refuse("--vxi11: " + *why);
        options.vxi11_address = vxi11.address;
        options.vxi11_port = vxi11.port;
    }
    if (const std::optional<std::string> why = read_log_options(parsed, options.log))
        return refuse(*why);
    if (const auto why = korvan::controller::read_idle_timeout(parsed, options.idle_timeout))
        return refuse(*why);
    return options;
}

std::string sim_usage()
{
    return "Usage: korvan-sim [options]\n"
           "Runs the simulated lab's instruments without a window, the RF generator and the\n"
           "multimeter, as SCPI instruments on TCP (raw sockets, lines ended by a line feed) and\n"
           "over VXI-11 (devices inst0 and inst1), until SIGINT or SIGTERM. Prints where each\n"
           "listens, e.g. \"generator 127.0.0.1:5025\", then \"vxi11 127.0.0.1:1024\".\n"
           "\n"
           "Options:\n"
           "  --generator ADDR:PORT   where the generator listens (default 127.0.0.1:5025)\n"
           "  --multimeter ADDR:PORT  where the multimeter listens (default 127.0.0.1:5026)\n"
           "  --vxi11 ADDR:PORT       where VXI-11 listens (default 127.0.0.1:" +
           std::to_string(korvan::vxi11::Vxi11Server::DEFAULT_PORT) +
           ", or any free\n"
           "                          port when that is taken), registered with rpcbind when it\n"
           "                          runs: the generator is inst0, the multimeter inst1\n"
           "                          ADDR is a loopback address (127.x.x.x or localhost);\n"
           "                          PORT 0 is any free port\n"
           "  --idle-timeout S        drop a client that sends and takes nothing for S\n"
           "                          seconds (default 300; 0: never)\n"
           "  --log                   write every command received and every error queued to\n"
           "                          standard error\n"
           "  --log-level LEVEL       how much the log writes: error, warning, info (the\n"
           "                          default) or debug; turns the log on as --log does; its\n"
           "                          lines are all info, so error and warning write none\n"
           "  --help                  show this text\n"
           "  --version               show the version\n"
           "\n"
           "Exit status: 0 stopped by a signal; 1 an instrument could not listen; 64 the command\n"
           "line was wrong.\n";
}

} // namespace korvan::simulator
