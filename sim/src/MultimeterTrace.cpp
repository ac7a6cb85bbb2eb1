#include "MultimeterTrace.hpp"

#include "KeptSettings.hpp"

#include <chip_tools/scpi/Parameters.hpp>

#include <cstddef>
#include <utility>

namespace korvan::sim {

namespace scpi = chip_tools::scpi;

MultimeterTrace::MultimeterTrace(std::function<std::string()> read) : read_(std::move(read)) {}

void MultimeterTrace::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = Settings();
    readings_.clear();
    stored_changed();
}

scpi::ConditionSample MultimeterTrace::measurement_condition() const
{
    return measurement_.sample();
}

void MultimeterTrace::stored_changed()
{
    measurement_.set(readings_.size() >= settings_.points ? BUFFER_FULL : 0);
}

void MultimeterTrace::add_commands(scpi::CommandTree& tree)
{
    add_buffer_commands(tree);
    KeptSettings kept(tree, mutex_);
    kept.add_choice("TRACe:FEED", settings_.feed, {"SENSe", "CALCulate", "NONE"});
    kept.add_choice("TRACe:FEED:CONTrol", settings_.control, {"NEXT", "NEVer"});
    kept.add_choice("FORMat:DATA", settings_.data_format, {"ASCii"});
    tree.add("INITiate[:IMMediate]", scpi::NO_PARAMETER, [this](scpi::Call&) { take_readings(); });
    // INITiate leaves nothing running to abort.
    tree.add("ABORt", scpi::NO_PARAMETER, [](scpi::Call&) {});
}

void MultimeterTrace::add_buffer_commands(scpi::CommandTree& tree)
{
    tree.add("TRACe:POINts", scpi::ONE_PARAMETER, [this](scpi::Call& call) {
        unsigned points = 0;
        if (call.fail_if(scpi::parse_count(call.parameter(0), MIN_POINTS, MAX_POINTS, points)))
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        settings_.points = points;
        readings_.clear();
        stored_changed();
    });
    tree.add("TRACe:POINts?", scpi::NO_PARAMETER, [this](scpi::Call& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        call.reply(std::to_string(settings_.points));
    });
    tree.add("TRACe:POINts:ACTual?", scpi::NO_PARAMETER, [this](scpi::Call& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        call.reply(std::to_string(readings_.size()));
    });
    tree.add("TRACe:CLEar", scpi::NO_PARAMETER, [this](scpi::Call&) {
        std::lock_guard<std::mutex> lock(mutex_);
        readings_.clear();
        stored_changed();
    });
    tree.add("TRACe:DATA?", scpi::NO_PARAMETER, [this](scpi::Call& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        // An empty answer would leave the client waiting for a line.
        if (readings_.empty())
            return call.fail(scpi::Error::data_stale, "the buffer is empty");
        std::string data;
        for (const std::string& reading : readings_) {
            if (!data.empty())
                data.push_back(',');
            data += reading;
        }
        call.reply(std::move(data));
    });
}

void MultimeterTrace::take_readings()
{
    std::unique_lock<std::mutex> lock(mutex_);
    const bool armed = settings_.control == "NEXT" && settings_.feed != "NONE";
    const std::size_t room = armed ? settings_.points - readings_.size() : 0;
    lock.unlock();
    // The meter's locks, which a reading takes, come before ours, never inside them.
    std::vector<std::string> taken;
    taken.reserve(room);
    do
        taken.push_back(read_());
    while (taken.size() < room);
    if (!armed)
        return;
    lock.lock();
    for (std::string& reading : taken) {
        if (readings_.size() < settings_.points)
            readings_.push_back(std::move(reading));
    }
    settings_.control = "NEV";
    stored_changed();
}

} // namespace korvan::sim
