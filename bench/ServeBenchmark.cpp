// korvan-serve's costs on the simulated board (the bench connected once, a board that answers
// at once), each beside what it is made of, one blocking client round trip at a time:
// - serve_round_trips: OUTP:STAT? from one client over loopback; goal 20 000 a second or
//   more. "layer" 0 is a bare loopback echo, 1 the server with a constant reply (its threads,
//   lines and sends), 2 the board's command tree reading OUT from the board: 2 less 0 is ours.
// - serve_frequency: FREQ <value>;FREQ? — the plan, its nine register writes and the reply
//   that tells the plan; goal under 200 µs. "socket" 0 times BoardInstrument::execute alone,
//   1 the same line over loopback.
// - serve_busy_beside_idle: three clients' OUTP:STAT? round trips at once, beside 0 or 13
//   idle clients (16 in all, the most the server takes); goal: the busy ones' rate within
//   10 %.
// - serve_write_then_query: a command that has no reply, then a query, from a client that
//   leaves Nagle's algorithm on, as pyvisa-py does.
// - sixteen_clients: 16 clients' round trips at once, all of them together a second. "server"
//   0 is a bare loopback echo (a thread per client), 1 korvan-serve's server with a constant
//   reply (OUTP:STAT? of a one-command tree), 2 korvan-sim's generator answering *OPC?; goals:
//   1 at least 0.9 of 0, and 2 at least 0.9 of 1.

#include "BareEcho.hpp"
#include "ConnectedBench.hpp"
#include "LoopbackClient.hpp"
#include "ServedBoard.hpp"

#include <korvan/sim/SimulatedChip.hpp>
#include <korvan/sim/SimulatedGenerator.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr char OUT_QUESTION[] = "OUTP:STAT?\n";

// The first reply to question from the client: what every later one must be.
std::string first_reply(LoopbackClient& client, const char* question)
{
    std::string reply;
    if (!client.send(question) || !client.receive(reply))
        return {};
    return reply;
}

// Round trips of question until the state's end; false when one went wrong.
bool round_trips(benchmark::State& state, LoopbackClient& client, const char* question)
{
    const std::string answer = first_reply(client, question);
    std::string reply;
    for (auto _ : state) {
        if (answer.empty() || !client.round_trip(question, answer, reply)) {
            state.SkipWithError(("a wrong or missing reply: " + reply).c_str());
            return false;
        }
    }
    state.SetItemsProcessed(state.iterations());
    return true;
}

void serve_round_trips(benchmark::State& state)
{
    const auto layer = state.range(0);
    std::unique_ptr<ServedBoard> served;
    std::unique_ptr<BareEcho> echo;
    if (layer == 0)
        echo = std::make_unique<BareEcho>();
    else
        served = std::make_unique<ServedBoard>(connected_bench(), layer == 1);
    LoopbackClient client(echo ? echo->port() : served->port());
    if (!client.connected()) {
        state.SkipWithError("no connection");
        return;
    }
    round_trips(state, client, OUT_QUESTION);
}
BENCHMARK(serve_round_trips)->ArgName("layer")->DenseRange(0, 2)->MinTime(2.0)->UseRealTime();

void serve_frequency(benchmark::State& state)
{
    ServedBoard served(connected_bench());
    chip_tools::scpi::Status status;
    served.board().execute("*RST;REF:FREQ 10 MHz;REF:DIV 10", status);
    // Two plans in turn, so that every write changes the register.
    const std::pair<std::string, std::string> plans[] = {
        {"FREQ 3012.345678 MHz;FREQ?", "3012345678\n"},
        {"FREQ 3012.345679 MHz;FREQ?", "3012345679\n"}};
    LoopbackClient client(served.port());
    std::string reply;
    std::size_t turn = 0;
    for (auto _ : state) {
        const auto& [line, answer] = plans[turn++ % 2];
        if (state.range(0) == 0)
            reply = served.board().execute(line, status);
        else
            client.round_trip(line + "\n", answer, reply);
        if (reply != answer) {
            state.SkipWithError(("the plan failed: " + status.errors().next()).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(serve_frequency)->ArgName("socket")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void serve_busy_beside_idle(benchmark::State& state)
{
    constexpr int BUSY = 3;
    constexpr int ROUNDS = 2000;
    ServedBoard served(connected_bench());
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < state.range(0) + BUSY; ++i) {
        clients.push_back(std::make_unique<LoopbackClient>(served.port()));
        // Taken by the server before the next comes: none of them is turned away.
        if (first_reply(*clients.back(), "*OPC?\n") != "1\n") {
            state.SkipWithError("a client was turned away");
            return;
        }
    }
    const std::string answer = first_reply(*clients.back(), OUT_QUESTION);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> busy;
        bool wrong[BUSY] = {};
        for (int b = 0; b < BUSY; ++b)
            busy.emplace_back([&, b] {
                LoopbackClient& client = *clients[clients.size() - 1 - b];
                std::string reply;
                for (int r = 0; r < ROUNDS && !wrong[b]; ++r)
                    wrong[b] = !client.round_trip(OUT_QUESTION, answer, reply);
            });
        for (std::thread& thread : busy)
            thread.join();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (wrong[0] || wrong[1] || wrong[2]) {
            state.SkipWithError("a wrong or missing reply");
            break;
        }
    }
    // Per busy client: the rate each of them gets.
    state.SetItemsProcessed(state.iterations() * ROUNDS);
}
BENCHMARK(serve_busy_beside_idle)->ArgName("idle")->Arg(0)->Arg(13)->MinTime(3.0)->UseManualTime();

void serve_write_then_query(benchmark::State& state)
{
    ServedBoard served(connected_bench());
    LoopbackClient client(served.port(), false);
    std::string reply;
    for (auto _ : state) {
        if (!client.send("REG lfm1,5\n") || !client.round_trip("REG? lfm1\n", "5\n", reply)) {
            state.SkipWithError(("a wrong or missing reply: " + reply).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(serve_write_then_query)->Unit(benchmark::kMicrosecond)->UseRealTime();

void sixteen_clients(benchmark::State& state)
{
    constexpr int CLIENTS = 16;
    constexpr int ROUNDS = 2000;
    const auto server = state.range(0);
    std::unique_ptr<BareEcho> echo;
    std::unique_ptr<ServedBoard> served;
    korvan::sim::SimulatedChip chip;
    std::unique_ptr<korvan::sim::SimulatedGenerator> generator;
    const char* question = OUT_QUESTION;
    std::uint16_t port = 0;
    if (server == 0) {
        echo = std::make_unique<BareEcho>(CLIENTS);
        port = echo->port();
    } else if (server == 1) {
        served = std::make_unique<ServedBoard>(connected_bench(), true);
        port = served->port();
    } else {
        generator =
            std::make_unique<korvan::sim::SimulatedGenerator>(chip, korvan::sim::Dialect::scpi);
        port = generator->port();
        question = "*OPC?\n";
    }
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < CLIENTS; ++i)
        clients.push_back(std::make_unique<LoopbackClient>(port));
    const std::string answer = first_reply(*clients.front(), question);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        std::vector<char> wrong(CLIENTS, 0);
        for (int c = 0; c < CLIENTS; ++c)
            threads.emplace_back([&, c] {
                std::string reply;
                for (int r = 0; r < ROUNDS && !wrong[c]; ++r)
                    wrong[c] = !clients[c]->round_trip(question, answer, reply);
            });
        for (std::thread& thread : threads)
            thread.join();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (answer.empty() || std::count(wrong.begin(), wrong.end(), 1) > 0) {
            state.SkipWithError("a wrong or missing reply");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * CLIENTS * ROUNDS);
}
BENCHMARK(sixteen_clients)->ArgName("server")->DenseRange(0, 2)->MinTime(3.0)->UseManualTime();

} // namespace
