#include "serve/BoardInstrument.hpp"

#include <chip_tools/measurements/ShortestDecimal.hpp>
#include <chip_tools/scpi/CommonCommands.hpp>
#include <chip_tools/scpi/Mnemonic.hpp>
#include <chip_tools/scpi/Parameters.hpp>
#include <korvan/FrequencyInput.hpp>
#include <korvan/PlanWords.hpp>
#include <korvan/Stand.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>

namespace korvan::serve {

namespace scpi = chip_tools::scpi;
using chip_tools::errcode::errcode_t;
using chip_tools::measurements::shortest_decimal;

namespace {

// The prescaler choices by PRE value: the modulus P of P/P+1.
constexpr unsigned PRESCALERS[] = {4, 8, 16};
constexpr double MAX_EXACT_HZ = 9.0e15; // doubles hold every integer up to here
// A plan's Fvco or error that is no decimal that ends is told to the picohertz.
constexpr unsigned ROUNDED_REPLY_DECIMALS = 12;
constexpr scpi::Suffix DECIBEL_MILLIWATTS[] = {{"DBM", 1.0}};

// Hertz as a whole number when they are one (122880000, not 1.2288e+08), else every digit.
std::string hertz_text(double hz)
{
    if (std::floor(hz) == hz && std::fabs(hz) <= MAX_EXACT_HZ)
        return std::to_string(static_cast<long long>(hz));
    return shortest_decimal(hz);
}

std::string prescaler_text(int pre) { return std::to_string(PRESCALERS[pre]); }

std::string text_of(errcode_t code) { return chip_tools::errcode::err_to_str(code); }

// A board call that failed.
void fail_call(scpi::Call& call, errcode_t code)
{
    call.fail(scpi::Error::hardware, text_of(code));
}

// The planner's sentences for an error queue entry, which clients read as ASCII: its "≈"
// becomes "~", its "µ" "u", anything else beyond ASCII "?".
std::string ascii(const std::string& text)
{
    const std::pair<std::string, char> spelled[] = {{"\u2248", '~'}, {"\u00b5", 'u'}};
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto known = std::find_if(std::begin(spelled), std::end(spelled), [&](auto& s) {
            return text.compare(i, s.first.size(), s.first) == 0;
        });
        if (known != std::end(spelled)) {
            result += known->second;
            i += known->first.size() - 1;
        } else if (byte < 0x80) {
            result += text[i];
        } else if ((byte & 0xC0) != 0x80) {
            result += '?'; // the first byte of a character; the bytes after it are dropped
        }
    }
    return result;
}

// An instrument call that failed: why, as the bench gives it for this thread's call, after
// the hardware error's own text.
void fail_instrument_call(scpi::Call& call, const korvan::Stand& stand, errcode_t code)
{
    const std::string problem = stand.last_problem();
    call.fail(scpi::Error::hardware, problem.empty() ? text_of(code) : ascii(problem));
}

// A whole number of hertz from a parameter with or without its unit; fails call otherwise.
std::optional<std::uint64_t> hertz(scpi::Call& call, std::size_t index = 0)
{
    double value = 0.0;
    if (call.fail_if(scpi::parse_number(call.parameter(index), scpi::HERTZ, value)))
        return std::nullopt;
    if (!(value >= 0.0 && value <= MAX_EXACT_HZ)) {
        call.fail(scpi::Error::data_out_of_range);
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(std::llround(value));
}

// Every digit of an exact frequency or offset when it has an end, else rounded: NR2 either way.
template <class Exact> std::string exact_reply(const Exact& value)
{
    return value.terminates() ? value.exact_text() : value.rounded_text(ROUNDED_REPLY_DECIMALS);
}

// The unit a frequency suffix of the parameter names; hertz without one.
HzUnit unit_of(std::string_view suffix)
{
    for (const scpi::Suffix& unit : scpi::HERTZ)
        if (scpi::same_without_case(suffix, unit.text))
            return static_cast<HzUnit>(std::lround(std::log10(unit.scale)));
    return HzUnit::hz;
}

// The parameter as an exact frequency, in the unit its suffix names (hertz without one),
// never through a double; fails call otherwise, with SCPI's errors for no number or a wrong
// suffix and, for a value no plan takes, data out of range and the reason.
std::optional<ExactHz> exact_hertz(scpi::Call& call)
{
    const std::string_view text = call.parameter(0);
    double checked = 0.0;
    if (call.fail_if(scpi::parse_number(text, scpi::HERTZ, checked)))
        return std::nullopt;
    // Well-formed, so the letters at its end are the suffix, and the number ends in a digit
    // or a point before it and any white space.
    std::size_t number_end = text.size();
    while (number_end > 0 && std::isalpha(static_cast<unsigned char>(text[number_end - 1])))
        --number_end;
    const std::string_view suffix = text.substr(number_end);
    while (number_end > 0 && static_cast<unsigned char>(text[number_end - 1]) <= ' ')
        --number_end;
    ExactHz value;
    std::string problem;
    if (parse_frequency(text.substr(0, number_end), unit_of(suffix), value, &problem)) {
        call.fail(scpi::Error::data_out_of_range, ascii(problem));
        return std::nullopt;
    }
    return value;
}

// A whole number from 0 to highest; fails call otherwise.
std::optional<std::uint32_t> whole(scpi::Call& call, std::size_t index, std::uint64_t highest)
{
    double value = 0.0;
    if (call.fail_if(scpi::parse_number(call.parameter(index), value)))
        return std::nullopt;
    if (!(value >= 0.0 && value <= static_cast<double>(highest)) || std::floor(value) != value) {
        call.fail(scpi::Error::data_out_of_range);
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The most a field holds; a map without the field bounds nothing below the word.
std::uint32_t field_maximum(const chip::Register& reg, const char* field)
{
    const auto span = reg.field(field);
    return span ? span->maximum() : ~std::uint32_t{0};
}

// The field's value in word; 0 in a map without the field.
std::uint32_t field_value(const chip::Register& reg, const char* field, std::uint32_t word)
{
    const auto span = reg.field(field);
    return span ? span->value_in(word) : 0;
}

// word with the field set to value; unchanged in a map without the field.
std::uint32_t with_field(const chip::Register& reg, const char* field, std::uint32_t word,
                         std::uint32_t value)
{
    const auto span = reg.field(field);
    return span ? span->with_value(word, value) : word;
}

std::string lower(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// A register by its name in the chip map (any case) or by its command number.
const chip::Register* find_register(const chip::Chip& map, std::string_view named)
{
    for (const chip::Register* reg : map.registers)
        if (reg->name() == lower(named) ||
            (!named.empty() &&
             std::all_of(named.begin(), named.end(),
                         [](unsigned char c) { return std::isdigit(c); }) &&
             named.size() < 4 && std::stoul(std::string(named)) == reg->command()))
            return reg;
    return nullptr;
}

std::string join(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

} // namespace

BoardInstrument::BoardInstrument(korvan::Stand& stand, const std::string& board_id) : stand_(stand)
{
    char firmware[8];
    std::snprintf(firmware, sizeof firmware, "0x%02X", stand.board.firmware_id());
    scpi::StatusConditions conditions;
    conditions.questionable = [this] { return questionable_condition(); };
    scpi::add_common_commands(
        tree_, "Korvan," + board_id + "," + firmware + "," + KORVAN_VERSION, [this] { reset(); },
        conditions);
    add_plan_commands();
    add_register_commands();
    add_pin_commands();
    add_instrument_commands();
    reset();
}

std::string BoardInstrument::execute(std::string_view line, scpi::Status& status) const
{
    return tree_.execute(line, status);
}

const scpi::CommandTree& BoardInstrument::commands() const { return tree_; }

std::uint16_t BoardInstrument::questionable_condition() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return settings_.programmed && settings_.programmed->plan.error != ExactOffset{}
               ? QUESTIONABLE_FREQUENCY
               : 0;
}

void BoardInstrument::reset()
{
    std::lock_guard<std::mutex> hold(mutex_);
    settings_ = Settings{};
    settings_.r = planner().smallest_r_for_vco_range(settings_.fref).value_or(1);
    settings_.ctr1 = with_field(stand_.registers_.ctr1, "OSEL", 0, OSEL_LOCK);
}

std::uint32_t* BoardInstrument::control_word(unsigned char command)
{
    const chip::Chip& map = stand_.registers_;
    for (auto [reg, word] : {std::pair{&map.ctr1, &settings_.ctr1},
                             {&map.ctr2, &settings_.ctr2},
                             {&map.ctr3, &settings_.ctr3},
                             {&map.prw, &settings_.prw},
                             {&map.pra, &settings_.pra}})
        if (reg->command() == command)
            return word;
    return nullptr;
}

FrequencyPlanner BoardInstrument::planner() const
{
    return FrequencyPlanner(
        stand_.plan_limits.only_prescalers_below(static_cast<unsigned>(std::size(PRESCALERS))),
        stand_.registers_);
}

void BoardInstrument::program(scpi::Call& call, const ExactHz& fvco)
{
    std::lock_guard<std::mutex> hold(mutex_);
    const chip::Chip& map = stand_.registers_;
    const FrequencyPlanner planner = this->planner();
    const PlanInput input{settings_.fref, settings_.r, settings_.pre};
    const PlanResult result = settings_.step.numerator == 0
                                  ? planner.solve_best(input, fvco)
                                  : planner.solve_step(input, fvco, settings_.step);
    if (!result.plan)
        return call.fail(scpi::Error::data_out_of_range, ascii(join(result.problems, " ")));
    const Plan& plan = *result.plan;
    PlanWords current;
    current.ref = settings_.r;
    current.ctr1 = settings_.ctr1;
    current.ctr2 = settings_.ctr2;
    current.ctr3 = settings_.ctr3;
    current.prw = settings_.prw;
    current.pra = settings_.pra;
    const PlanWords words = plan_words(map, plan, settings_.r, current);
    settings_.programmed.reset();
    std::size_t written = 0;
    if (const errcode_t code = stand_.write_plan(words, written))
        return call.fail(scpi::Error::hardware,
                         text_of(code) + ", " + std::to_string(written) + " of " +
                             std::to_string(korvan::PLAN_WORD_COUNT) + " words written");
    settings_.ctr1 = words.ctr1;
    settings_.pre = plan.pre;
    settings_.programmed = ProgrammedPlan{plan, settings_.r};
}

void BoardInstrument::add_plan_commands()
{
    tree_.add("FREQuency[:CW]", scpi::ONE_PARAMETER, [this](scpi::Call& call) {
        if (const auto fvco = exact_hertz(call))
            program(call, *fvco);
    });
    const auto planned = [this](scpi::Call& call, auto reply) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!settings_.programmed)
            return call.fail(scpi::Error::settings_conflict, "no frequency programmed");
        reply(*settings_.programmed);
    };
    tree_.add("FREQuency[:CW]?", scpi::NO_PARAMETER, [planned](scpi::Call& call) {
        planned(call, [&](const ProgrammedPlan& programmed) {
            call.reply(exact_reply(programmed.plan.fvco));
        });
    });
    tree_.add("FREQuency:ERRor?", scpi::NO_PARAMETER, [planned](scpi::Call& call) {
        planned(call, [&](const ProgrammedPlan& programmed) {
            call.reply(exact_reply(programmed.plan.error));
        });
    });
    // The prescaler last, as PRESCaler? says it: readers of the first four fields still work.
    tree_.add("PLAN?", scpi::NO_PARAMETER, [planned](scpi::Call& call) {
        planned(call, [&](const ProgrammedPlan& programmed) {
            const Plan& plan = programmed.plan;
            call.reply(std::to_string(plan.n_int) + "," + std::to_string(plan.frac) + "," +
                       std::to_string(plan.mod) + "," + std::to_string(programmed.r) + "," +
                       prescaler_text(plan.pre));
        });
    });
    tree_.add("FREQuency:STEP", scpi::ONE_PARAMETER, [this](scpi::Call& call) {
        if (const auto step = exact_hertz(call)) {
            std::lock_guard<std::mutex> hold(mutex_);
            settings_.step = *step;
        }
    });
    tree_.add("FREQuency:STEP?", scpi::NO_PARAMETER, [this](scpi::Call& call) {
        std::lock_guard<std::mutex> hold(mutex_);
        call.reply(settings_.step.exact_text());
    });
    tree_.add("REFerence:FREQuency", scpi::ONE_PARAMETER, [this](scpi::Call& call) {
        const auto fref = exact_hertz(call);
        if (fref && fref->numerator == 0)
            return call.fail(scpi::Error::data_out_of_range);
        if (fref) {
            std::lock_guard<std::mutex> hold(mutex_);
            settings_.fref = *fref;
        }
    });
    tree_.add("REFerence:FREQuency?", scpi::NO_PARAMETER, [this](scpi::Call& call) {
        std::lock_guard<std::mutex> hold(mutex_);
        call.reply(settings_.fref.exact_text());
    });
    tree_.add("REFerence:DIVider", scpi::ONE_PARAMETER, [this](scpi::Call& call) {
        const auto r = whole(call, 0, field_maximum(stand_.registers_.ref, "R"));
        if (r && *r == 0)
            return call.fail(scpi::Error::data_out_of_range);
        if (r) {
            std::lock_guard<std::mutex> hold(mutex_);
            settings_.r = *r;
        }
    });
    tree_.add("REFerence:DIVider?", scpi::NO_PARAMETER, [this](scpi::Call& call) {
        std::lock_guard<std::mutex> hold(mutex_);
        call.reply(std::to_string(settings_.r));
    });
    // The prescaler as its modulus P of P/P+1: 4, 8 or 16 ("8/9" is taken too).
    tree_.add("PRESCaler", scpi::ONE_PARAMETER, [this](scpi::Call& call) {
        const std::string_view text = call.parameter(0);
        const std::string_view modulus = text.substr(0, text.find('/'));
        const auto p = std::find_if(std::begin(PRESCALERS), std::end(PRESCALERS), [&](unsigned m) {
            const std::string named = std::to_string(m);
            return modulus == named && (modulus.size() == text.size() ||
                                        text.substr(modulus.size() + 1) == std::to_string(m + 1));
        });
        if (p == std::end(PRESCALERS))
            return call.fail(scpi::Error::illegal_parameter_value);
        std::lock_guard<std::mutex> hold(mutex_);
        settings_.pre = static_cast<int>(p - std::begin(PRESCALERS));
    });
    tree_.add("PRESCaler?", scpi::NO_PARAMETER, [this](scpi::Call& call) {
        std::lock_guard<std::mutex> hold(mutex_);
        call.reply(prescaler_text(settings_.pre));
    });
}

void BoardInstrument::add_register_commands()
{
    tree_.add("REGister", {2, 2}, [this](scpi::Call& call) {
        const chip::Register* reg = find_register(stand_.registers_, call.parameter(0));
        if (!reg)
            return call.fail(scpi::Error::illegal_parameter_value, "no such register");
        const auto value = whole(call, 1, stand_.registers_.word_max());
        if (!value)
            return;
        std::lock_guard<std::mutex> hold(mutex_);
        if (const errcode_t code = stand_.write_register(reg->command(), *value))
            return fail_call(call, code);
        if (std::uint32_t* word = control_word(reg->command()))
            *word = *value;
        if (reg == &stand_.registers_.ref)
            settings_.r = *value;
    });
    tree_.add("REGister?", scpi::ONE_PARAMETER, [this](scpi::Call& call) {
        const chip::Register* reg = find_register(stand_.registers_, call.parameter(0));
        if (!reg)
            return call.fail(scpi::Error::illegal_parameter_value, "no such register");
        unsigned int value = 0;
        if (const errcode_t code = stand_.read_register(reg->command(), value))
            return fail_call(call, code);
        call.reply(std::to_string(value));
    });
    tree_.add("REGister:CATalog?", scpi::NO_PARAMETER, [this](scpi::Call& call) {
        std::vector<std::string> names;
        for (const chip::Register* reg : stand_.registers_.registers)
            names.push_back("\"" + reg->name() + "\"");
        call.reply(join(names, ","));
    });
}

void BoardInstrument::add_pin_commands()
{
    tree_.add("OUTPut[:STATe]?", scpi::NO_PARAMETER, [this](scpi::Call& call) {
        bool out = false;
        if (const errcode_t code = stand_.board.get_out(out))
            return fail_call(call, code);
        call.reply(out ? "1" : "0");
    });
    tree_.add("LOCK?", scpi::NO_PARAMETER, [this](scpi::Call& call) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (field_value(stand_.registers_.ctr1, "OSEL", settings_.ctr1) != OSEL_LOCK)
                return call.fail(scpi::Error::settings_conflict, "OSEL does not show the lock");
        }
        bool out = false;
        if (const errcode_t code = stand_.board.get_out(out))
            return fail_call(call, code);
        call.reply(out ? "1" : "0");
    });
    using Setter = errcode_t (EvalBoard::*)(bool);
    using Level = std::optional<bool> EvalBoard::Pins::*;
    for (const auto& [name, setter, level] :
         {std::tuple<std::string, Setter, Level>{"PIN:PWDN", &EvalBoard::set_pwdn,
                                                 &EvalBoard::Pins::pwdn},
          {"PIN:DIRect", &EvalBoard::set_direct, &EvalBoard::Pins::direct}}) {
        tree_.add(name, scpi::ONE_PARAMETER, [this, setter = setter](scpi::Call& call) {
            bool on = false;
            if (call.fail_if(scpi::parse_boolean(call.parameter(0), on)))
                return;
            if (const errcode_t code = (stand_.board.*setter)(on))
                fail_call(call, code);
        });
        tree_.add(name + "?", scpi::NO_PARAMETER, [this, level = level](scpi::Call& call) {
            const std::optional<bool> known = stand_.board.pins().*level;
            if (!known)
                return call.fail(scpi::Error::data_stale, "the level is not known");
            call.reply(*known ? "1" : "0");
        });
    }
}

void BoardInstrument::add_instrument_commands()
{
    using Reading = errcode_t (Stand::*)(double&);
    for (const auto& [name, read] :
         {std::pair<const char*, Reading>{"MEASure:CURRent[:DC]?", &Stand::get_current},
          {"MEASure:VOLTage[:DC]?", &Stand::get_voltage}}) {
        tree_.add(name, scpi::NO_PARAMETER, [this, read = read](scpi::Call& call) {
            if (!stand_.multimeter_state().used)
                return call.fail(scpi::Error::hardware_missing, "no multimeter is used");
            double value = 0.0;
            if (const errcode_t code = (stand_.*read)(value))
                return fail_instrument_call(call, stand_, code);
            call.reply(shortest_decimal(value));
        });
    }
    const auto generator = [this](scpi::Call& call, auto set) {
        if (!stand_.generator_state().used)
            return call.fail(scpi::Error::hardware_missing, "no generator is used");
        if (const errcode_t code = set())
            fail_instrument_call(call, stand_, code);
    };
    tree_.add("SOURce:FREQuency", scpi::ONE_PARAMETER, [this, generator](scpi::Call& call) {
        if (const auto hz = hertz(call))
            generator(call, [&] { return stand_.set_frequency(static_cast<double>(*hz) / 1e6); });
    });
    tree_.add("SOURce:POWer", scpi::ONE_PARAMETER, [this, generator](scpi::Call& call) {
        double dbm = 0.0;
        if (!call.fail_if(scpi::parse_number(call.parameter(0), DECIBEL_MILLIWATTS, dbm)))
            generator(call, [&] { return stand_.set_level(dbm); });
    });
    tree_.add("OUTPut:GENerator", scpi::ONE_PARAMETER, [this, generator](scpi::Call& call) {
        bool on = false;
        if (!call.fail_if(scpi::parse_boolean(call.parameter(0), on)))
            generator(call, [&] { return stand_.gen_power(on); });
    });
    // What the bench last set the generator to; the generator itself is not asked.
    const auto last_set = [this](scpi::Call& call, auto field, auto text) {
        const auto value = stand_.generator_setting().*field;
        if (!value)
            return call.fail(scpi::Error::settings_conflict, "not set through the bench yet");
        call.reply(text(*value));
    };
    using Setting = korvan::Stand::GeneratorSetting;
    tree_.add("SOURce:FREQuency?", scpi::NO_PARAMETER, [last_set](scpi::Call& call) {
        last_set(call, &Setting::frequency_mhz, [](double mhz) { return hertz_text(mhz * 1e6); });
    });
    tree_.add("SOURce:POWer?", scpi::NO_PARAMETER, [last_set](scpi::Call& call) {
        last_set(call, &Setting::level_dbm, [](double dbm) { return shortest_decimal(dbm); });
    });
    tree_.add("OUTPut:GENerator?", scpi::NO_PARAMETER, [last_set](scpi::Call& call) {
        last_set(call, &Setting::output, [](bool on) { return std::string(on ? "1" : "0"); });
    });
}

} // namespace korvan::serve
