#pragma once

#include <chip_tools/basic/Device.hpp>
#include <chip_tools/basic/ErrorCodes.hpp>
#include <korvan/ChipImage.hpp>
#include <korvan/EvalBoard.hpp>
#include <korvan/KorvanChip.hpp>
#include <korvan/PlanLimits.hpp>
#include <korvan/PlanWords.hpp>

#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvan {

// The bench: the one object through which the program reaches the equipment, and the root of
// the agent tree (stand, stand.EvalBoard, stand.EvalBoard.fx2, stand.AgilentGenerator,
// stand.KeithleyMultimeter). It reads the configuration
// into the whole tree and writes and reads chip registers as 24-bit SPI words: command code in
// bits 23-20, data in bits 19-0. A connect running on one thread is given up from another
// through Device::connect(const Cancellation&).
class Stand : public chip_tools::Device {
public:
    // Created on first use, destroyed at process exit.
    static Stand* instance();
    ~Stand() override;

    Stand(const Stand&) = delete;
    Stand& operator=(const Stand&) = delete;

    // Reads "../config/Stand.xml", relative to the working directory.
    chip_tools::errcode::errcode_t configure();
    chip_tools::errcode::errcode_t configure(const std::string& path);
    // The parsed document; the bench's element is "stand" at its top.
    chip_tools::errcode::errcode_t configure(const boost::property_tree::ptree& tree);
    // The most a configuration file may be: bytes, and levels of elements within elements
    // (the top element is one). The shipped one is 6 KB and 4 levels deep; beyond these a file
    // is no configuration, and would hold the program reading it, fill its memory or overflow
    // the parser's stack.
    static constexpr std::size_t MAX_CONFIGURATION_BYTES = 4 * 1024 * 1024;
    static constexpr std::size_t MAX_CONFIGURATION_DEPTH = 64;

    // Parses a configuration file without applying it, for a caller that edits the tree
    // first: failed_open_file or wrong_file_format, as configure(path) reports them. Only a
    // regular file (or a link to one) within the bounds above is read. problem, if given,
    // gets why, naming the file (and the line, for a fault in its text).
    static chip_tools::errcode::errcode_t read_configuration(const std::string& path,
                                                             boost::property_tree::ptree& tree,
                                                             std::string* problem = nullptr);
    // read_configuration, with a failure logged and kept as the configuration problem. The
    // board then looks for a relative firmware file beside this file too.
    chip_tools::errcode::errcode_t load_configuration(const std::string& path,
                                                      boost::property_tree::ptree& tree);
    // No configuration file was found at any of the places tried: logged and kept as the
    // configuration problem, naming them. Returns failed_open_file.
    chip_tools::errcode::errcode_t
    report_missing_configuration(const std::vector<std::string>& tried);

    // Every register write and read below keeps chip_image() up to date: a word that went
    // through is what the register holds, one that failed leaves the register unknown.
    chip_tools::errcode::errcode_t write_register(unsigned char command, unsigned int write);
    // Sends the word twice; read gets what the chip shifted out the second time, which is the
    // register's content after the first.
    chip_tools::errcode::errcode_t write_register(unsigned char command, unsigned int write,
                                                  unsigned int& read);
    // Selecting the register for the read writes its command into the read register, which the
    // image then holds too.
    chip_tools::errcode::errcode_t read_register(unsigned char command, unsigned int& read);

    // A write that refuses what the register map cannot take: a command above
    // chip::MAX_COMMAND or a value above word_max() is incorrect_data_value, and nothing is
    // sent. problem, when given, then says the value and the bound.
    chip_tools::errcode::errcode_t write_checked(std::uint64_t command, std::uint64_t value,
                                                 std::string* problem = nullptr);
    // write_checked to the named register with its command code from the register map.
    chip_tools::errcode::errcode_t write_ref(std::uint64_t value, std::string* problem = nullptr);
    chip_tools::errcode::errcode_t write_lfm1(std::uint64_t value, std::string* problem = nullptr);
    chip_tools::errcode::errcode_t write_cint(std::uint64_t value, std::string* problem = nullptr);
    chip_tools::errcode::errcode_t write_lfm2(std::uint64_t value, std::string* problem = nullptr);
    chip_tools::errcode::errcode_t write_frac(std::uint64_t value, std::string* problem = nullptr);
    chip_tools::errcode::errcode_t write_lfm3(std::uint64_t value, std::string* problem = nullptr);
    chip_tools::errcode::errcode_t write_cmod(std::uint64_t value, std::string* problem = nullptr);
    chip_tools::errcode::errcode_t write_prw(std::uint64_t value, std::string* problem = nullptr);
    chip_tools::errcode::errcode_t write_ctr1(std::uint64_t value, std::string* problem = nullptr);
    chip_tools::errcode::errcode_t write_pra(std::uint64_t value, std::string* problem = nullptr);
    chip_tools::errcode::errcode_t write_ctr2(std::uint64_t value, std::string* problem = nullptr);
    chip_tools::errcode::errcode_t write_ctr3(std::uint64_t value, std::string* problem = nullptr);
    chip_tools::errcode::errcode_t write_read(std::uint64_t value, std::string* problem = nullptr);

    // Writes a plan's words in PLAN_ORDER to their registers, holding the board for all of
    // them, so no other caller's word lands between; the first failure ends it. written gets
    // how many went through, whatever the result.
    chip_tools::errcode::errcode_t write_plan(const PlanWords& words, std::size_t& written);

    chip_tools::errcode::errcode_t start_timer(bool start);
    chip_tools::errcode::errcode_t get_timer_count(unsigned int& count);
    chip_tools::errcode::errcode_t start_func_test(bool start);
    chip_tools::errcode::errcode_t get_memory_errors(unsigned int& num_of_errors);
    chip_tools::errcode::errcode_t get_memory_errors(EvalBoard::MemoryError* errors,
                                                     unsigned int& count);
    chip_tools::errcode::errcode_t get_testmode(char& mode);
    // Starts the timer and, only if that worked, the functional test.
    chip_tools::errcode::errcode_t start_dirir_test(bool start);

    // The instruments, in fixed units: frequencies in MHz, levels in dBm. The readings are the
    // multimeter's as it reports them. A link lost since the connect is reopened by the next
    // call (see InetDevice): no reconnect of the bench is needed, and the board is not touched.
    // Each call's reason, when it fails, is last_problem() on the calling thread.
    chip_tools::errcode::errcode_t gen_power(bool state);
    chip_tools::errcode::errcode_t set_frequency(double value);
    chip_tools::errcode::errcode_t set_level(double value);
    chip_tools::errcode::errcode_t get_frequency(double& value);
    chip_tools::errcode::errcode_t get_current(double& value);
    chip_tools::errcode::errcode_t get_voltage(double& value);

    // From any thread: ends the instrument exchange under way at once and fails every later
    // one without sending, as interrupted, until resume_instruments(). For a stop request,
    // which must not wait for an instrument's Timeout.
    void interrupt_instruments();
    void resume_instruments();

    // Why the calling thread's latest instrument call failed, for the user: the instrument's
    // own error text, the address and the time waited, or why a value was refused before it
    // was sent. Empty after a call that went through.
    std::string last_problem() const;

    // A call under way for this long is shown as waiting: the drivers' exchanges take
    // milliseconds when the instrument answers.
    static constexpr std::chrono::milliseconds WAITING_AFTER{200};

    // An instrument at a glance, the one source of every face that shows it: whether the
    // configuration uses it, whether its link is open now, whether its latest call failed for
    // the link (a value it refused does not count), whether a call has been under way for
    // WAITING_AFTER or longer, and what it answered to *IDN? when its link last opened (empty
    // unless its element asks for CheckErrors).
    struct InstrumentState {
        bool used = false;
        bool connected = false;
        bool failing = false;
        bool waiting = false;
        std::string identity;
    };
    // Never waits for a query in progress.
    InstrumentState generator_state();
    InstrumentState multimeter_state();

    // What the generator was last set to through the bench, by whichever caller (a panel, a
    // script); unset until a set succeeds. The generator itself is never asked.
    struct GeneratorSetting {
        std::optional<bool> output;
        std::optional<double> frequency_mhz;
        std::optional<double> level_dbm;
    };
    GeneratorSetting generator_setting();

    // The chip's registers as the bench last wrote or read them; unknown after a connect, a
    // disconnect and a reset.
    ChipImage& chip_image() { return chip_image_; }

    EvalBoard board;
    chip::Chip registers_;
    // What a frequency plan must respect, from the optional "PllLimits" element.
    chip::PlanLimits plan_limits;

private:
    // The generator and the multimeter; defined with the bench so that this header does not
    // depend on the instrument drivers.
    struct Measurements;

    Stand();

    chip_tools::errcode::errcode_t raw_connect() override;
    chip_tools::errcode::errcode_t raw_disconnect() override;
    // Resets the board, which restarts its FX2.
    chip_tools::errcode::errcode_t raw_reset() override;
    // Loads the register map from the "Registers" element and the plan limits.
    chip_tools::errcode::errcode_t
    device_initialize(const boost::property_tree::ptree& node) override;

    static unsigned int spi_word(unsigned char command, unsigned int data);
    // One register write with the board held by the caller, recorded in the image.
    chip_tools::errcode::errcode_t write_held(unsigned char command, unsigned int write,
                                              unsigned int& read);
    // What a failed exchange with the register leaves, given its result.
    chip_tools::errcode::errcode_t noted(unsigned char command, unsigned int word,
                                         chip_tools::errcode::errcode_t code);

    ChipImage chip_image_;

    inline static const std::string CONFIG_FILE = "../config/Stand.xml";
    // Declared last, so destroyed first.
    std::unique_ptr<Measurements> meas_;
};

} // namespace korvan
