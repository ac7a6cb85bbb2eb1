#include "sim/SimOptions.hpp"

#include <arpa/inet.h>

#include <optional>
#include <vector>

namespace korvan::simulator {

namespace {

constexpr unsigned long MAX_PORT = 65535;
constexpr unsigned LOOPBACK_NETWORK = 127;

SimOptions refuse(const std::string& why)
{
    SimOptions options;
    options.action = SimOptions::Action::usage_error;
    options.error = why;
    return options;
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
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            SimOptions options;
            options.action = SimOptions::Action::help;
            return options;
        }
        if (argument == "--version") {
            SimOptions options;
            options.action = SimOptions::Action::version;
            return options;
        }
    }

    SimOptions options;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        std::optional<std::string> value;
        if (equals != std::string::npos)
            value = argument.substr(equals + 1);

        if (name == "--generator" || name == "--multimeter") {
            if (!value) {
                if (index + 1 == arguments.size())
                    return refuse(name + " needs ADDR:PORT");
                value = arguments[++index];
            }
            korvan::sim::ListenAddress& where =
                name == "--generator" ? options.generator : options.multimeter;
            if (const std::optional<std::string> why = parse_address(*value, where))
                return refuse(name + ": " + *why);
        } else if (name == "--log") {
            if (value)
                return refuse(name + " takes no value");
            options.log = true;
        } else if (name.compare(0, 2, "--") == 0) {
            return refuse("unknown option " + name);
        } else {
            return refuse("unexpected argument \"" + argument + "\"");
        }
    }
    return options;
}

std::string sim_usage()
{
    return "Usage: korvan-sim [options]\n"
           "Runs the simulated lab's instruments without a window, the RF generator and the\n"
           "multimeter, as SCPI instruments on TCP (raw sockets, lines ended by a line feed),\n"
           "until SIGINT or SIGTERM. Prints where each listens, e.g. \"generator "
           "127.0.0.1:5025\".\n"
           "\n"
           "Options:\n"
           "  --generator ADDR:PORT   where the generator listens (default 127.0.0.1:5025)\n"
           "  --multimeter ADDR:PORT  where the multimeter listens (default 127.0.0.1:5026)\n"
           "                          ADDR is a loopback address (127.x.x.x or localhost);\n"
           "                          PORT 0 is any free port\n"
           "  --log                   write every command received and every error queued to\n"
           "                          standard error\n"
           "  --help                  show this text\n"
           "  --version               show the version\n"
           "\n"
           "Exit status: 0 stopped by a signal; 1 an instrument could not listen; 2 the command\n"
           "line was wrong.\n";
}

} // namespace korvan::simulator
