// *IDN? round trips to the simulated generator over loopback, one blocking send and receive
// each, as a client such as pyvisa makes them. The goal is 20 000 a second or more for one
// client; "recording" 0 is korvan-sim (no records kept), 1 the tests' and the simulated
// bench's instruments.

#include <korvan/sim/SimulatedChip.hpp>
#include <korvan/sim/SimulatedGenerator.hpp>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

constexpr char QUESTION[] = "*IDN?\n";
constexpr char ANSWER[] = "Simulated,RF Generator,0,1.0\n";

int connect_to(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One question and its whole answer; false when either went wrong.
bool round_trip(int fd, std::string& reply)
{
    if (::send(fd, QUESTION, sizeof QUESTION - 1, MSG_NOSIGNAL) != sizeof QUESTION - 1)
        return false;
    reply.clear();
    char buffer[256];
    while (reply.empty() || reply.back() != '\n') {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    return reply == ANSWER;
}

void idn_round_trips(benchmark::State& state)
{
    korvan::sim::SimulatedChip chip;
    korvan::sim::SimulatedGenerator generator(chip, korvan::sim::Dialect::scpi);
    generator.set_recording(state.range(0) != 0);
    const int fd = connect_to(generator.port());
    if (fd < 0) {
        state.SkipWithError("no connection to the generator");
        return;
    }
    std::string reply;
    for (auto _ : state) {
        if (!round_trip(fd, reply)) {
            state.SkipWithError(("a wrong or missing reply: " + reply).c_str());
            break;
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(idn_round_trips)->ArgName("recording")->Arg(0)->Arg(1)->MinTime(2.0)->UseRealTime();

} // namespace
