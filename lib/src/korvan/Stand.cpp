#include <korvan/Stand.hpp>

#include "korvan/ConfigurationFile.hpp"

#include <chip_tools/basic/ThreadProblem.hpp>
#include <chip_tools/measurements/KeithleyMultimeter2701.hpp>
#include <chip_tools/measurements/KeysightGenerator5181B.hpp>
#include <chip_tools/measurements/ScpiLink.hpp>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace korvan {

using chip_tools::errcode::errcode_t;
namespace errcode = chip_tools::errcode;

namespace {
constexpr unsigned COMMAND_SHIFT = chip::SPI_DATA_BITS;
constexpr unsigned int DATA_MASK = (1u << chip::SPI_DATA_BITS) - 1;
// Command 14 selects the register whose number is in the data; command 11 then shifts its
// content out without writing anything.
constexpr unsigned int SELECT_FOR_READ = 0xE00000;
constexpr unsigned int SHIFT_OUT = 0xB00000;
constexpr unsigned char READ_SELECT_COMMAND = SELECT_FOR_READ >> COMMAND_SHIFT;

errcode_t refused(std::string* problem, const std::string& why)
{
    if (problem)
        *problem = why;
    return errcode::incorrect_data_value;
}

// How a refusal names the register a command writes.
std::string register_at(const chip::Chip& chip, unsigned char command)
{
    for (const chip::Register* reg : chip.registers)
        if (reg->command() == command)
            return "register " + reg->name();
    return "the register at command " + std::to_string(command);
}
} // namespace

struct Stand::Measurements {
    using Generator =
        chip_tools::measurements::KeysightGenerator5181B<chip_tools::measurements::ScpiLink>;
    using Multimeter =
        chip_tools::measurements::KeithleyMultimeter2701<chip_tools::measurements::ScpiLink>;

    using Clock = std::chrono::steady_clock;

    // One instrument's calls, as its state tells them.
    struct Calls {
        int under_way = 0;
        // When the calls under way began, the first of them.
        Clock::time_point busy_since{};
        bool failing = false;
    };

    Generator generator{"AgilentGenerator"};
    Multimeter multimeter{"KeithleyMultimeter"};

    // Before a call: its reason starts empty, and it is under way from now.
    void begin(Calls& calls)
    {
        chip_tools::thread_problem::clear();
        std::lock_guard<std::mutex> hold(mutex);
        if (calls.under_way++ == 0)
            calls.busy_since = Clock::now();
    }

    // With mutex held.
    static void end(Calls& calls, bool link_failed)
    {
        --calls.under_way;
        calls.failing = link_failed;
    }

    // A reading, which the meter's state follows.
    errcode_t measure(errcode_t (Multimeter::*read)(double&), double& value)
    {
        begin(multimeter_calls);
        const errcode_t code = (multimeter.*read)(value);
        std::lock_guard<std::mutex> hold(mutex);
        end(multimeter_calls, code != errcode::success);
        return code;
    }

    // A set the generator took is its setting from now on; an unused one took nothing. A
    // value refused before it was sent, or one the generator refused, says nothing against
    // the link: only a failed exchange makes the generator failing.
    template <class T, class Call>
    errcode_t set(std::optional<T> GeneratorSetting::*field, T value, Call call)
    {
        begin(generator_calls);
        std::unique_lock<Generator> link(generator);
        const errcode_t code = call();
        const bool link_failed = code != errcode::success &&
                                 code != errcode::incorrect_data_value && !generator.refused_last();
        link.unlock();
        std::lock_guard<std::mutex> hold(mutex);
        end(generator_calls, link_failed);
        if (code == errcode::success && generator.is_used())
            setting.*field = value;
        return code;
    }

    InstrumentState state_of(chip_tools::measurements::ScpiLink& link, const Calls& calls)
    {
        const bool connected = link.has_connection();
        std::lock_guard<std::mutex> hold(mutex);
        const bool waiting =
            calls.under_way > 0 && Clock::now() - calls.busy_since >= WAITING_AFTER;
        return {link.is_used(), connected, calls.failing, waiting, link.identity()};
    }

    // Guards what follows; never held during a call to an instrument, which may take its
    // whole Timeout.
    std::mutex mutex;
    GeneratorSetting setting;
    Calls generator_calls;
    Calls multimeter_calls;
};

Stand* Stand::instance()
{
    static Stand stand;
    return &stand;
}

Stand::Stand() : Device("stand"), board("EvalBoard"), meas_(std::make_unique<Measurements>())
{
    add_instance(board);
    add_instance(meas_->generator);
    add_instance(meas_->multimeter);
}

Stand::~Stand() = default;

errcode_t Stand::configure() { return configure(CONFIG_FILE); }

errcode_t Stand::configure(const std::string& path)
{
    boost::property_tree::ptree tree;
    if (const errcode_t code = load_configuration(path, tree))
        return code;
    return configure(tree);
}

errcode_t Stand::read_configuration(const std::string& path, boost::property_tree::ptree& tree,
                                    std::string* problem)
{
    std::string why;
    const errcode_t code = read_configuration_file(path, tree, why);
    if (problem)
        *problem = why;
    return code;
}

errcode_t Stand::load_configuration(const std::string& path, boost::property_tree::ptree& tree)
{
    std::string problem;
    if (const errcode_t code = read_configuration(path, tree, &problem))
        return refuse_configuration(problem, code);
    board.set_firmware_folder(std::filesystem::path(path).parent_path().string());
    return errcode::success;
}

errcode_t Stand::report_missing_configuration(const std::vector<std::string>& tried)
{
    std::string places;
    for (const std::string& path : tried)
        places += (places.empty() ? "" : ", ") + path;
    return refuse_configuration("no configuration file found; tried " + places,
                                errcode::failed_open_file);
}

errcode_t Stand::configure(const boost::property_tree::ptree& tree) { return initialize(tree); }

errcode_t Stand::device_initialize(const boost::property_tree::ptree& node)
{
    const auto registers = node.get_child_optional("Registers");
    if (!registers)
        return refuse_configuration("the configuration has no Registers element");
    std::string why;
    if (const errcode_t code = registers_.load(*registers, &why))
        return refuse_configuration(
            "the Registers element is not a register map" + (why.empty() ? "" : ": " + why), code);
    std::string out_of_range;
    if (const errcode_t code = plan_limits.load(node, &out_of_range))
        return refuse_configuration("the PllLimits element holds " +
                                        (out_of_range.empty()
                                             ? "a malformed limit"
                                             : "a limit out of range: " + out_of_range),
                                    code);
    // Another configuration may name other instruments.
    std::lock_guard<std::mutex> hold(meas_->mutex);
    meas_->setting = {};
    return errcode::success;
}

errcode_t Stand::raw_connect()
{
    // Whatever the bench wrote before, the chip of this connection may hold something else.
    chip_image_.forget_all();
    // Last of the tree: the whole bench is connected, which the logs of both programs show,
    // and with what: the firmware the board runs and where each instrument answered.
    message("Connected successfully");
    const auto where = [](chip_tools::inet::InetDevice& instrument) {
        return instrument.is_used() ? instrument.peer() : std::string("not used");
    };
    char firmware[8];
    std::snprintf(firmware, sizeof firmware, "0x%02X", board.firmware_id());
    message(std::string("connected: board firmware id ") + firmware + ", generator " +
            where(meas_->generator) + ", multimeter " + where(meas_->multimeter));
    std::lock_guard<std::mutex> hold(meas_->mutex);
    meas_->generator_calls.failing = false;
    meas_->multimeter_calls.failing = false;
    return errcode::success;
}

void Stand::interrupt_instruments()
{
    meas_->generator.interrupt();
    meas_->multimeter.interrupt();
}

void Stand::resume_instruments()
{
    meas_->generator.resume();
    meas_->multimeter.resume();
}

std::string Stand::last_problem() const { return chip_tools::thread_problem::last(); }

Stand::InstrumentState Stand::generator_state()
{
    return meas_->state_of(meas_->generator, meas_->generator_calls);
}

Stand::InstrumentState Stand::multimeter_state()
{
    return meas_->state_of(meas_->multimeter, meas_->multimeter_calls);
}

Stand::GeneratorSetting Stand::generator_setting()
{
    std::lock_guard<std::mutex> hold(meas_->mutex);
    return meas_->setting;
}
errcode_t Stand::raw_disconnect()
{
    chip_image_.forget_all();
    return errcode::success;
}

errcode_t Stand::raw_reset()
{
    chip_image_.forget_all();
    return board.reset();
}

unsigned int Stand::spi_word(unsigned char command, unsigned int data)
{
    return static_cast<unsigned int>(command) << COMMAND_SHIFT | (data & DATA_MASK);
}

errcode_t Stand::noted(unsigned char command, unsigned int word, errcode_t code)
{
    // The word reaches the register its command's low bits name, whatever lies above them.
    const unsigned reg = command & chip::MAX_COMMAND;
    if (code == errcode::success)
        chip_image_.record(reg, word & DATA_MASK);
    else
        chip_image_.forget(reg); // the chip may or may not have taken the word
    return code;
}

errcode_t Stand::write_held(unsigned char command, unsigned int write, unsigned int& read)
{
    return noted(command, write, board.spi_wr(spi_word(command, write), read));
}

errcode_t Stand::write_register(unsigned char command, unsigned int write)
{
    std::lock_guard<EvalBoard> hold(board);
    unsigned int discarded = 0;
    return write_held(command, write, discarded);
}

errcode_t Stand::write_register(unsigned char command, unsigned int write, unsigned int& read)
{
    std::lock_guard<EvalBoard> hold(board);
    unsigned int discarded = 0;
    if (const errcode_t code = write_held(command, write, discarded))
        return code;
    return board.spi_wr(spi_word(command, write), read);
}

errcode_t Stand::read_register(unsigned char command, unsigned int& read)
{
    std::lock_guard<EvalBoard> hold(board);
    if (const errcode_t code =
            noted(READ_SELECT_COMMAND, command, board.spi_rd(SELECT_FOR_READ | command, read)))
        return code;
    const errcode_t code = board.spi_rd(SHIFT_OUT, read);
    if (code == errcode::success)
        chip_image_.record(command & chip::MAX_COMMAND, read & DATA_MASK);
    return code;
}

errcode_t Stand::write_checked(std::uint64_t command, std::uint64_t value, std::string* problem)
{
    if (command > chip::MAX_COMMAND)
        return refused(problem, std::to_string(command) + " is not a register command (at most " +
                                    std::to_string(chip::MAX_COMMAND) + ")");
    if (value > registers_.word_max())
        return refused(problem, std::to_string(value) + " does not fit " +
                                    register_at(registers_, static_cast<unsigned char>(command)) +
                                    " (at most " + std::to_string(registers_.word_max()) + ")");
    return write_register(static_cast<unsigned char>(command), static_cast<unsigned int>(value));
}

errcode_t Stand::write_ref(std::uint64_t value, std::string* problem)
{
    return write_checked(registers_.ref.command(), value, problem);
}

errcode_t Stand::write_lfm1(std::uint64_t value, std::string* problem)
{
    return write_checked(registers_.lfm1.command(), value, problem);
}

errcode_t Stand::write_cint(std::uint64_t value, std::string* problem)
{
    return write_checked(registers_.cint.command(), value, problem);
}

errcode_t Stand::write_lfm2(std::uint64_t value, std::string* problem)
{
    return write_checked(registers_.lfm2.command(), value, problem);
}

errcode_t Stand::write_frac(std::uint64_t value, std::string* problem)
{
    return write_checked(registers_.frac.command(), value, problem);
}

errcode_t Stand::write_lfm3(std::uint64_t value, std::string* problem)
{
    return write_checked(registers_.lfm3.command(), value, problem);
}

errcode_t Stand::write_cmod(std::uint64_t value, std::string* problem)
{
    return write_checked(registers_.cmod.command(), value, problem);
}

errcode_t Stand::write_prw(std::uint64_t value, std::string* problem)
{
    return write_checked(registers_.prw.command(), value, problem);
}

errcode_t Stand::write_ctr1(std::uint64_t value, std::string* problem)
{
    return write_checked(registers_.ctr1.command(), value, problem);
}

errcode_t Stand::write_pra(std::uint64_t value, std::string* problem)
{
    return write_checked(registers_.pra.command(), value, problem);
}

errcode_t Stand::write_ctr2(std::uint64_t value, std::string* problem)
{
    return write_checked(registers_.ctr2.command(), value, problem);
}

errcode_t Stand::write_ctr3(std::uint64_t value, std::string* problem)
{
    return write_checked(registers_.ctr3.command(), value, problem);
}

errcode_t Stand::write_read(std::uint64_t value, std::string* problem)
{
    return write_checked(registers_.read.command(), value, problem);
}

errcode_t Stand::write_plan(const PlanWords& words, std::size_t& written)
{
    std::lock_guard<EvalBoard> hold(board);
    written = 0;
    for (const PlanSlot& slot : PLAN_ORDER) {
        unsigned int discarded = 0;
        if (const errcode_t code =
                write_held((registers_.*slot.reg).command(), words.*slot.word, discarded))
            return code;
        ++written;
    }
    return errcode::success;
}

errcode_t Stand::start_timer(bool start) { return board.start_timer(start); }
errcode_t Stand::get_timer_count(unsigned int& count) { return board.get_timer_count(count); }
errcode_t Stand::start_func_test(bool start) { return board.start_func_test(start); }

errcode_t Stand::get_memory_errors(unsigned int& num_of_errors)
{
    return board.get_memory_errors(num_of_errors);
}

errcode_t Stand::get_memory_errors(EvalBoard::MemoryError* errors, unsigned int& count)
{
    return board.get_memory_errors(errors, count);
}

errcode_t Stand::get_testmode(char& mode) { return board.get_testmode(mode); }

errcode_t Stand::start_dirir_test(bool start)
{
    std::lock_guard<EvalBoard> hold(board);
    if (const errcode_t code = board.start_timer(start))
        return code;
    return board.start_func_test(start);
}

errcode_t Stand::gen_power(bool state)
{
    return meas_->set(&GeneratorSetting::output, state,
                      [this, state] { return meas_->generator.power(state); });
}

errcode_t Stand::set_frequency(double value)
{
    return meas_->set(&GeneratorSetting::frequency_mhz, value, [this, value] {
        return meas_->generator.set_frequency(value, Measurements::Generator::MHz);
    });
}

errcode_t Stand::set_level(double value)
{
    return meas_->set(&GeneratorSetting::level_dbm, value, [this, value] {
        return meas_->generator.set_level(value, Measurements::Generator::dBm);
    });
}

errcode_t Stand::get_frequency(double& value)
{
    return meas_->measure(&Measurements::Multimeter::get_frequency, value);
}

errcode_t Stand::get_current(double& value)
{
    return meas_->measure(&Measurements::Multimeter::get_current, value);
}

errcode_t Stand::get_voltage(double& value)
{
    return meas_->measure(&Measurements::Multimeter::get_voltage, value);
}

} // namespace korvan
