#include "GeneratorSweep.hpp"

#include "GeneratorUnits.hpp"
#include "KeptSettings.hpp"

#include <korvan/sim/SimulatedGenerator.hpp>

#include <chip_tools/measurements/ShortestDecimal.hpp>
#include <chip_tools/scpi/Parameters.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace korvan::sim {

namespace scpi = chip_tools::scpi;
using chip_tools::measurements::shortest_decimal;

namespace {

constexpr std::int64_t PER_HZ = SimulatedChip::MICROHERTZ_PER_HZ;
constexpr std::int64_t LOWEST = SimulatedGenerator::MIN_FREQUENCY_HZ * PER_HZ;
constexpr std::int64_t HIGHEST = SimulatedGenerator::MAX_FREQUENCY_HZ * PER_HZ;

constexpr scpi::Suffix SECONDS[] = {{"S", 1.0}, {"MS", 1e-3}, {"US", 1e-6}};
constexpr NumberRange DWELL_S{GeneratorSweep::MIN_DWELL_S, GeneratorSweep::MAX_DWELL_S};
constexpr NumberRange LEVEL_DBM{SimulatedGenerator::MIN_LEVEL_DBM,
                                SimulatedGenerator::MAX_LEVEL_DBM};

std::string hertz_text(double microhertz) { return shortest_decimal(microhertz / PER_HZ); }

bool settable(std::int64_t microhertz) { return microhertz >= LOWEST && microhertz <= HIGHEST; }

} // namespace

GeneratorSweep::Settings::Settings()
    : start_microhertz(static_cast<std::uint64_t>(LOWEST)),
      stop_microhertz(static_cast<std::uint64_t>(HIGHEST))
{
}

GeneratorSweep::GeneratorSweep(Follow follow)
    : follow_(std::move(follow)), stepper_([this] { run(); })
{
}

GeneratorSweep::~GeneratorSweep()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    stepper_.join();
}

void GeneratorSweep::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = Settings();
    running_ = false;
    index_ = 0;
    moved();
}

void GeneratorSweep::add_commands(scpi::CommandTree& tree)
{
    add_frequency_commands(tree);
    add_trigger_commands(tree);
    KeptSettings kept(tree, mutex_);
    // The dwell restarts at the point the output is at.
    kept.add_number("[:SOURce]:SWEep:DWELl[1]", settings_.dwell_s, DWELL_S, SECONDS,
                    [this] { moved(); });
    kept.add_number("[:SOURce]:POWer:STARt", settings_.start_dbm, LEVEL_DBM, DECIBEL_MILLIWATTS);
    kept.add_number("[:SOURce]:POWer:STOP", settings_.stop_dbm, LEVEL_DBM, DECIBEL_MILLIWATTS);
}

void GeneratorSweep::add_frequency_commands(scpi::CommandTree& tree)
{
    // Both edges at once, within the generator's range, or nothing changes.
    const auto set_edges = [this](scpi::Call& call, std::int64_t start, std::int64_t stop) {
        if (!settable(start) || !settable(stop))
            return call.fail(scpi::Error::data_out_of_range);
        settings_.start_microhertz = static_cast<std::uint64_t>(start);
        settings_.stop_microhertz = static_cast<std::uint64_t>(stop);
        start_over(running_);
    };
    const auto add_edge = [&](const std::string& pattern, std::uint64_t Settings::*edge) {
        tree.add(pattern, scpi::ONE_PARAMETER, [this, edge](scpi::Call& call) {
            std::uint64_t microhertz = 0;
            if (call.fail_if(parse_settable_frequency(call.parameter(0), microhertz)))
                return;
            std::lock_guard<std::mutex> lock(mutex_);
            settings_.*edge = microhertz;
            start_over(running_);
        });
        tree.add(pattern + "?", scpi::NO_PARAMETER, [this, edge](scpi::Call& call) {
            std::lock_guard<std::mutex> lock(mutex_);
            call.reply(hertz_text(static_cast<double>(settings_.*edge)));
        });
    };
    add_edge("[:SOURce]:FREQuency:STARt", &Settings::start_microhertz);
    add_edge("[:SOURce]:FREQuency:STOP", &Settings::stop_microhertz);

    // The centre keeps the span, the span keeps the centre and the sweep's direction.
    tree.add(
        "[:SOURce]:FREQuency:CENTer", scpi::ONE_PARAMETER, [this, set_edges](scpi::Call& call) {
            std::uint64_t centre = 0;
            if (call.fail_if(parse_settable_frequency(call.parameter(0), centre)))
                return;
            std::lock_guard<std::mutex> lock(mutex_);
            const auto start = static_cast<std::int64_t>(settings_.start_microhertz);
            const std::int64_t span = static_cast<std::int64_t>(settings_.stop_microhertz) - start;
            const std::int64_t new_start = static_cast<std::int64_t>(centre) - span / 2;
            set_edges(call, new_start, new_start + span);
        });
    tree.add("[:SOURce]:FREQuency:CENTer?", scpi::NO_PARAMETER, [this](scpi::Call& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        call.reply(hertz_text(
            (static_cast<double>(settings_.start_microhertz) + settings_.stop_microhertz) / 2));
    });
    tree.add("[:SOURce]:FREQuency:SPAN", scpi::ONE_PARAMETER, [this, set_edges](scpi::Call& call) {
        scpi::NumberParts parts;
        if (call.fail_if(scpi::split_number(call.parameter(0), scpi::HERTZ, parts)))
            return;
        const auto span =
            frequency_microhertz(parts.number, parts.suffix ? parts.suffix->scale : 1.0);
        if (!span || *span > static_cast<std::uint64_t>(HIGHEST))
            return call.fail(scpi::Error::data_out_of_range);
        std::lock_guard<std::mutex> lock(mutex_);
        const auto start = static_cast<std::int64_t>(settings_.start_microhertz);
        const auto stop = static_cast<std::int64_t>(settings_.stop_microhertz);
        const std::int64_t signed_span =
            stop >= start ? static_cast<std::int64_t>(*span) : -static_cast<std::int64_t>(*span);
        const std::int64_t new_start = (start + stop) / 2 - signed_span / 2;
        set_edges(call, new_start, new_start + signed_span);
    });
    tree.add("[:SOURce]:FREQuency:SPAN?", scpi::NO_PARAMETER, [this](scpi::Call& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto start = static_cast<std::int64_t>(settings_.start_microhertz);
        const auto stop = static_cast<std::int64_t>(settings_.stop_microhertz);
        call.reply(hertz_text(static_cast<double>(std::llabs(stop - start))));
    });

    tree.add("[:SOURce]:SWEep:POINts", scpi::ONE_PARAMETER, [this](scpi::Call& call) {
        unsigned points = 0;
        if (call.fail_if(scpi::parse_count(call.parameter(0), MIN_POINTS, MAX_POINTS, points)))
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        settings_.points = points;
        start_over(running_);
    });
    tree.add("[:SOURce]:SWEep:POINts?", scpi::NO_PARAMETER, [this](scpi::Call& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        call.reply(std::to_string(settings_.points));
    });
}

void GeneratorSweep::add_trigger_commands(scpi::CommandTree& tree)
{
    KeptSettings kept(tree, mutex_);
    kept.add_choice("[:SOURce]:FREQuency:MODE", settings_.mode, {"CW", "FIXed", "SWEep"},
                    [this] { start_over(sweep_mode() && settings_.continuous); });
    kept.add_switch("[:SOURce]:SWEep:CONTinuous[:STATe]", settings_.continuous, [this] {
        if (settings_.continuous && sweep_mode() && !running_)
            start_over(true);
    });
    kept.add_switch("[:SOURce]:LIST:RETRace", settings_.retrace);
    kept.add_choice("[:SOURce]:SWEep:GENeration", settings_.generation, {"STEP"});
    kept.add_choice("[:SOURce]:SWEep:MODE", settings_.sweep_mode, {"AUTO"});
    tree.add("INITiate[:IMMediate]", scpi::NO_PARAMETER, [this](scpi::Call&) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sweep_mode() && !running_)
            start_over(true);
    });
    tree.add("[:SOURce]:TSWeep", scpi::NO_PARAMETER, [this](scpi::Call&) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sweep_mode())
            start_over(true);
    });
}

bool GeneratorSweep::sweep_mode() const { return settings_.mode == "SWE"; }

std::uint64_t GeneratorSweep::point_microhertz(unsigned index) const
{
    const auto start = static_cast<std::int64_t>(settings_.start_microhertz);
    const std::int64_t span = static_cast<std::int64_t>(settings_.stop_microhertz) - start;
    const std::int64_t intervals = settings_.points - 1;
    // Quotient and remainder apart: span x index would overflow 64 bits.
    const std::int64_t offset =
        span / intervals * index + span % intervals * static_cast<std::int64_t>(index) / intervals;
    return static_cast<std::uint64_t>(start + offset);
}

void GeneratorSweep::start_over(bool running)
{
    running_ = running;
    index_ = 0;
    moved();
}

void GeneratorSweep::moved()
{
    ++generation_;
    follow_(sweep_mode() ? std::optional(point_microhertz(index_)) : std::nullopt);
    changed_.notify_all();
}

void GeneratorSweep::step()
{
    if (index_ + 1 < settings_.points) {
        ++index_;
    } else if (settings_.continuous) {
        index_ = 0;
    } else {
        running_ = false;
        if (settings_.retrace)
            index_ = 0;
    }
    moved();
}

void GeneratorSweep::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        if (!running_) {
            changed_.wait(lock);
            continue;
        }
        const std::uint64_t seen = generation_;
        const auto due = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(settings_.dwell_s));
        if (!changed_.wait_until(lock, due, [&] { return quit_ || generation_ != seen; }))
            step();
    }
}

} // namespace korvan::sim
