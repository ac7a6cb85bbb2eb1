// VXI-11 against the raw socket, in front of the same board: *IDN? round trips from one
// blocking client, as korvan-serve serves them. "protocol" 0 is the raw socket (one line out,
// its reply back), 1 VXI-11 through libtirpc (device_write, then device_read: two calls, each
// a round trip of its own), 2 the raw socket making two round trips a query, the floor of any
// protocol that makes two. Goal: VXI-11's query within 1.5 times the raw socket's.

#include "ConnectedBench.hpp"
#include "LoopbackClient.hpp"
#include "ServedBoard.hpp"

#include <korvan/vxi11/CoreClient.hpp>
#include <korvan/vxi11/ScpiSessions.hpp>
#include <korvan/vxi11/Vxi11Server.hpp>

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

namespace {

constexpr char QUESTION[] = "*IDN?";

// Each query as trips round trips of the line.
void raw_round_trips(benchmark::State& state, ServedBoard& served, int trips)
{
    LoopbackClient client(served.port());
    std::string answer;
    if (!client.send(std::string(QUESTION) + "\n") || !client.receive(answer)) {
        state.SkipWithError("no reply on the raw socket");
        return;
    }
    const std::string line = std::string(QUESTION) + "\n";
    std::string reply;
    for (auto _ : state)
        for (int trip = 0; trip < trips; ++trip)
            if (!client.round_trip(line, answer, reply)) {
                state.SkipWithError(("a wrong or missing reply: " + reply).c_str());
                return;
            }
}

void vxi11_round_trips(benchmark::State& state, ServedBoard& served)
{
    korvan::vxi11::Vxi11Server server(
        {{"inst0", korvan::vxi11::scpi_sessions(
                       [&served](std::string_view line, chip_tools::scpi::Status& status) {
                           return served.board().execute(line, status);
                       })}},
        {});
    if (const std::string why = server.start("127.0.0.1", 0); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    korvan::vxi11::CoreClient client(server.port());
    const std::int32_t lid = client.create_link("inst0").lid;
    const std::optional<std::string> answer = client.query(lid, QUESTION);
    if (!answer) {
        state.SkipWithError("no reply over VXI-11");
        return;
    }
    for (auto _ : state)
        if (client.query(lid, QUESTION) != answer) {
            state.SkipWithError("a wrong or missing reply over VXI-11");
            return;
        }
}

void vxi11_beside_raw(benchmark::State& state)
{
    ServedBoard served(connected_bench());
    if (state.range(0) == 1)
        vxi11_round_trips(state, served);
    else
        raw_round_trips(state, served, state.range(0) == 0 ? 1 : 2);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(vxi11_beside_raw)->ArgName("protocol")->DenseRange(0, 2)->MinTime(2.0)->UseRealTime();

} // namespace
