#include "KeptSettings.hpp"

#include <chip_tools/measurements/ShortestDecimal.hpp>
#include <chip_tools/scpi/Mnemonic.hpp>

#include <utility>
#include <vector>

namespace korvan::sim {

namespace scpi = chip_tools::scpi;
using chip_tools::measurements::shortest_decimal;

namespace {

// The short form of the choice text names, its numeric suffix kept; empty when it names none.
std::string chosen(std::string_view text, const std::vector<std::string>& choices)
{
    for (const std::string& choice : choices) {
        const scpi::Mnemonic mnemonic(choice);
        if (mnemonic.matches(text))
            return mnemonic.short_form();
    }
    return {};
}

} // namespace

KeptSettings::KeptSettings(scpi::CommandTree& tree, std::mutex& mutex) : tree_(tree), mutex_(mutex)
{
}

void KeptSettings::add_switch(std::string_view pattern, bool& value, Changed changed)
{
    tree_.add(pattern, scpi::ONE_PARAMETER,
              [&mutex = mutex_, &value, changed = std::move(changed)](scpi::Call& call) {
                  bool on = false;
                  if (call.fail_if(scpi::parse_boolean(call.parameter(0), on)))
                      return;
                  std::lock_guard<std::mutex> lock(mutex);
                  value = on;
                  if (changed)
                      changed();
              });
    tree_.add(std::string(pattern) + "?", scpi::NO_PARAMETER,
              [&mutex = mutex_, &value](scpi::Call& call) {
                  std::lock_guard<std::mutex> lock(mutex);
                  call.reply(value ? "1" : "0");
              });
}

void KeptSettings::add_number(std::string_view pattern, double& value, NumberRange range,
                              const scpi::Suffix* suffixes, std::size_t count, Changed changed)
{
    tree_.add(pattern, scpi::ONE_PARAMETER,
              [&mutex = mutex_, &value, range, suffixes, count,
               changed = std::move(changed)](scpi::Call& call) {
                  double number = 0.0;
                  if (call.fail_if(scpi::parse_number(call.parameter(0), suffixes, count, number)))
                      return;
                  if (number < range.least || number > range.most)
                      return call.fail(scpi::Error::data_out_of_range);
                  std::lock_guard<std::mutex> lock(mutex);
                  value = number;
                  if (changed)
                      changed();
              });
    tree_.add(std::string(pattern) + "?", scpi::NO_PARAMETER,
              [&mutex = mutex_, &value](scpi::Call& call) {
                  std::lock_guard<std::mutex> lock(mutex);
                  call.reply(shortest_decimal(value));
              });
}

void KeptSettings::add_choice(std::string_view pattern, std::string& value,
                              std::initializer_list<const char*> choices, Changed changed)
{
    tree_.add(pattern, scpi::ONE_PARAMETER,
              [&mutex = mutex_, &value,
               names = std::vector<std::string>(choices.begin(), choices.end()),
               changed = std::move(changed)](scpi::Call& call) {
                  std::string choice = chosen(call.parameter(0), names);
                  if (choice.empty())
                      return call.fail(scpi::Error::illegal_parameter_value);
                  std::lock_guard<std::mutex> lock(mutex);
                  value = std::move(choice);
                  if (changed)
                      changed();
              });
    tree_.add(std::string(pattern) + "?", scpi::NO_PARAMETER,
              [&mutex = mutex_, &value](scpi::Call& call) {
                  std::lock_guard<std::mutex> lock(mutex);
                  call.reply(value);
              });
}

} // namespace korvan::sim
