#include "serve/ServeOptions.hpp"

#include "setup/ConfigLookup.hpp"

#include <arpa/inet.h>

#include <vector>

namespace korvan::serve {

namespace {

constexpr unsigned long MAX_PORT = 65535;
constexpr unsigned LOOPBACK_NETWORK = 127;

ServeOptions refuse(const std::string& why)
{
    ServeOptions options;
    options.action = ServeOptions::Action::usage_error;
    options.error = why;
    return options;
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
    if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 ||
        std::stoul(port) > MAX_PORT)
        return "\"" + port + "\" is no port (0 to 65535)";
    address_out = address;
    port_out = static_cast<std::uint16_t>(std::stoul(port));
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
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    for (const std::string& argument : arguments) {
        ServeOptions options;
        if (argument == "--help" || argument == "-h")
            options.action = ServeOptions::Action::help;
        else if (argument == "--version")
            options.action = ServeOptions::Action::version;
        else
            continue;
        return options;
    }

    ServeOptions options;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument.compare(0, 2, "--") != 0)
            return refuse("unexpected argument \"" + argument + "\"");
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        std::optional<std::string> value;
        if (equals != std::string::npos)
            value = argument.substr(equals + 1);

        if (name == "--config" || name == "--listen" || name == "--board") {
            const std::string wanted =
                name + (name == "--config"   ? " needs a file name"
                        : name == "--listen" ? " needs ADDR:PORT"
                                             : " needs a port path or serial");
            if (!value) {
                if (index + 1 == arguments.size())
                    return refuse(wanted);
                value = arguments[++index];
            }
            if (value->empty())
                return refuse(wanted);
            if (name == "--config")
                options.config_file = *value;
            else if (name == "--board")
                options.board = *value;
            else if (const auto problem =
                         parse_listen_address(*value, options.address, options.port))
                return refuse("--listen: " + *problem);
        } else if (name == "--simulate" || name == "--log" || name == "--advertise" ||
                   name == "--list") {
            if (value)
                return refuse(name + " takes no value");
            if (name == "--list")
                options.action = ServeOptions::Action::list;
            else
                (name == "--simulate" ? options.simulate
                 : name == "--log"    ? options.log
                                      : options.advertise) = true;
        } else {
            return refuse("unknown option " + name);
        }
    }
    return options;
}

std::string serve_usage()
{
    return std::string(
               "Usage: korvan-serve [options]\n"
               "Serves the Korvan evaluation board as an SCPI instrument on raw TCP, until "
               "SIGINT or\nSIGTERM.\n"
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
           "  --board ID          the board to open: its USB port path (1-4.2) or serial\n"
           "  --list              list the boards found, then end\n"
           "  --advertise         announce the server on the network (mDNS, _scpi-raw._tcp)\n"
           "  --log               write the equipment's log lines and the clients' comings,\n"
           "                      goings and errors to standard error\n"
           "  --help              show this text\n"
           "  --version           show the version\n"
           "\n"
           "Exit status: 1 it could not listen; 2 the command line was wrong, or the bench "
           "could not\nbe configured or connected; 128+N stopped by signal N (130 for Ctrl-C, "
           "143 for SIGTERM),\nthe bench disconnected, while connecting as while serving.\n";
}

} // namespace korvan::serve
