#include "CompiledChunk.hpp"
#include "PrintCases.hpp"
#include "setup/ConfigLookup.hpp"
#include "support/ChildProcess.hpp"
#include "support/FullListener.hpp"
#include "support/LeasedFile.hpp"
#include "support/PlacedFile.hpp"
#include "support/RecordingLab.hpp"
#include "support/Replaced.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"
#include "support/WaitUntil.hpp"

#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>
#include <korvan/sim/SimulatedMultimeter.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

const std::string SHIPPED_CONFIG = std::string(KORVAN_CONFIG_DIR) + "/Stand.xml";

// A loopback port nothing listens on: taken from the system, then let go.
int closed_port()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    return ntohs(address.sin_port);
}

class KorvanRun : public ::testing::Test {
protected:
    // korvan-run with these arguments, run to its end.
    ChildProcess::Result run(const std::vector<std::string>& arguments,
                             const std::string& folder = "")
    {
        std::vector<std::string> command{KORVAN_RUN};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ChildProcess child(command, folder);
        ChildProcess::Result result = child.finish();
        EXPECT_TRUE(result.ended) << "korvan-run did not end";
        return result;
    }

    // The same with its standard output on a full disk.
    ChildProcess::Result run_to_full_disk(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full",
                                         KORVAN_RUN};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ChildProcess child(command);
        ChildProcess::Result result = child.finish();
        EXPECT_TRUE(result.ended) << "korvan-run did not end";
        return result;
    }

    // korvan-run started with these arguments.
    static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{KORVAN_RUN};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return std::make_unique<ChildProcess>(command);
    }

    std::vector<std::string> simulated(const std::string& script) const
    {
        return {script, "--simulate", "--config", SHIPPED_CONFIG};
    }

    TempFolder folder_;
};

TEST_F(KorvanRun, ScriptOutcomes)
{
    struct Case {
        const char* what;
        std::string source;
        int status;
        std::string out;
        // {script} stands for the script's path.
        std::string err;
    };
    const Case cases[] = {
        {"finished", "print('hello', 42) print(1 / 4)", 0, "hello\t42\n0.25\n", ""},
        {"runtime error", "print('before')\nerror('boom')", 1, "before\n",
         "Couldn't run {script}\n{script}:2: boom\n"},
        {"syntax error", "print('never')\nprint(", 1, "",
         "Couldn't run {script}\n{script}:2: unexpected symbol near <eof>\n"},
        {"argument error", "Stand.vid_pid()", 1, "",
         "Couldn't run {script}\n{script}:1: bad argument #1 to 'vid_pid' (Stand_tab expected, "
         "got no value)\n"},
        {"bench results", "local s = Stand.new() local ok, id = s:fw_id() print(tostring(ok), id)",
         0, "true\t23\n", ""},
        // The script goes on past a failed instrument call; the reason is told with its line.
        {"instrument refusal", "local s = Stand.new()\nprint(tostring(s:set_level(25)))", 0,
         "false\n",
         "korvan-run: {script}:2: generator refused :POW:AMPL 25 dBm: -222,\"Data out of "
         "range\"\n"},
        // The window shows the start of a long line; standard output gets all of it.
        {"long line", "print(string.rep('x', 100000) .. '|')", 0, std::string(100000, 'x') + "|\n",
         ""},
        {"precompiled", damaged_chunk("print('compiled')"), 1, "",
         "Couldn't run {script}\n{script}: a precompiled script; only Lua source text can be "
         "run\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string script = folder_.write("script.lua", c.source);
        const ChildProcess::Result result = run(simulated(script));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, replaced(c.err, "{script}", script));
    }

    const std::string missing = folder_.path("missing.lua");
    const ChildProcess::Result absent = run(simulated(missing));
    EXPECT_EQ(absent.status, 1);
    EXPECT_THAT(absent.err, StartsWith("Couldn't run " + missing + "\ncannot open " + missing));
}

// Each print is one line of standard output, as the engine gives it to its host.
TEST_F(KorvanRun, PrintWritesALineACall)
{
    for (const PrintCase& c : print_cases()) {
        SCOPED_TRACE(c.what);
        std::string out;
        for (const std::string& line : c.lines)
            out += line + "\n";
        const ChildProcess::Result result = run(simulated(folder_.write("script.lua", c.source)));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, out);
    }
}

TEST_F(KorvanRun, CommandLine)
{
    const std::string script = folder_.write("script.lua", "print('ran')");
    folder_.write("-dashed.lua", "print('dashed')");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    };
    const std::string try_help = "\nTry 'korvan-run --help'.\n";
    const Case cases[] = {
        {"version", {"--version"}, 0, std::string("korvan-run ") + KORVAN_VERSION + "\n", ""},
        {"version wins",
         {script, "--bogus", "--version"},
         0,
         std::string("korvan-run ") + KORVAN_VERSION + "\n",
         ""},
        {"options after the script, with =",
         {script, "--simulate", "--config=" + SHIPPED_CONFIG},
         0,
         "ran\n",
         ""},
        {"no script", {"--simulate"}, 64, "", "korvan-run: no script given" + try_help},
        {"unknown option",
         {script, "--simulated"},
         64,
         "",
         "korvan-run: unknown option --simulated" + try_help},
        {"unknown short option", {"-V"}, 64, "", "korvan-run: unknown option -V" + try_help},
        {"a script whose name starts with a dash, after --",
         {"--simulate", "--config", SHIPPED_CONFIG, "--", "-dashed.lua"},
         0,
         "dashed\n",
         ""},
        {"two scripts",
         {script, "other.lua"},
         64,
         "",
         "korvan-run: one script at a time, got \"" + script + "\" and \"other.lua\"" + try_help},
        {"config without a file",
         {script, "--config"},
         64,
         "",
         "korvan-run: --config needs a file name" + try_help},
        {"flag with a value",
         {script, "--simulate=yes"},
         64,
         "",
         "korvan-run: --simulate takes no value" + try_help},
        {"memory limit without a size",
         {script, "--script-memory"},
         64,
         "",
         "korvan-run: --script-memory needs a size" + try_help},
        {"memory limit that is no size",
         {script, "--script-memory=12KB"},
         64,
         "",
         "korvan-run: --script-memory takes a number of bytes, or of KiB, MiB or GiB with K, M or "
         "G after it, not \"12KB\"" +
             try_help},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildProcess::Result result = run(c.arguments, folder_.path(""));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }

    const ChildProcess::Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, StartsWith("Usage: korvan-run FILE.lua [options]\n"));
    EXPECT_THAT(help.out, HasSubstr("--plot FILE.csv"));
    EXPECT_THAT(help.out, HasSubstr("--script-memory BYTES"));
    EXPECT_THAT(help.out, HasSubstr("--log-level LEVEL"));
    EXPECT_THAT(help.out, HasSubstr("64 the command line was wrong"));
}

// A wrong command line is told before anything is configured or connected: with a bench that
// cannot connect, the status is still the command line's.
TEST_F(KorvanRun, WrongCommandLineConnectsNothing)
{
    boost::property_tree::ptree config;
    ASSERT_EQ(korvan::Stand::read_configuration(SHIPPED_CONFIG, config),
              chip_tools::errcode::success);
    config.put("stand.EvalBoard.<xmlattr>.IsUsed", 0);
    config.put("stand.AgilentGenerator.<xmlattr>.IsUsed", 1);
    config.put("stand.AgilentGenerator.Address", "127.0.0.1");
    config.put("stand.AgilentGenerator.Port", closed_port());
    const std::string unreachable = folder_.path("unreachable.xml");
    boost::property_tree::write_xml(unreachable, config);
    const std::string pipe = folder_.path("plot.csv");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string script = folder_.write("script.lua", "print('never')");

    const ChildProcess::Result connecting = run({script, "--config", unreachable});
    ASSERT_EQ(connecting.status, 2) << "the bench must fail to connect for this test to tell";

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{script, "--config", unreachable, "-V"},
          {"-V", script, "--config", unreachable, "--log"},
          {script, "--config", unreachable, "--log-level=loud"}}) {
        SCOPED_TRACE(arguments.back());
        const ChildProcess::Result result = run(arguments);
        EXPECT_EQ(result.status, 64);
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(result.err, StartsWith("korvan-run: "));
        EXPECT_THAT(result.err, Not(HasSubstr("connect")));
        EXPECT_THAT(result.err, HasSubstr("\nTry 'korvan-run --help'.\n"));
    }
}

// The limit in bytes or with a suffix; past it the script fails with the interpreter's message.
TEST_F(KorvanRun, ScriptMemoryOptionBoundsTheScript)
{
    const std::string script =
        folder_.write("script.lua", "local t = {}\nfor i = 1, 32 do\n"
                                    "  t[i] = string.rep('x', 1 << 20)\nend\nprint('held')");
    const std::pair<const char*, bool> cases[] = {
        {"16777216", false}, {"16384K", false}, {"16m", false}, {"64M", true}, {"1G", true}};
    for (const auto& [limit, enough] : cases) {
        SCOPED_TRACE(limit);
        std::vector<std::string> arguments = simulated(script);
        arguments.insert(arguments.end(), {"--script-memory", limit});
        const ChildProcess::Result result = run(arguments);
        EXPECT_EQ(result.status, enough ? 0 : 1);
        EXPECT_EQ(result.out, enough ? "held\n" : "");
        EXPECT_EQ(result.err,
                  enough ? ""
                         : "Couldn't run " + script + "\n" + script + ":3: not enough memory\n");
    }
}

// os.exit(N) ends the run with status N once the bench is disconnected and every point made
// is in the plot file; nothing after it runs, a pcall around it notwithstanding.
TEST_F(KorvanRun, OsExitEndsTheRunWithItsStatus)
{
    const std::pair<const char*, int> cases[] = {
        {"os.exit(3)", 3}, {"os.exit(true)", 0}, {"os.exit(false)", 1}, {"pcall(os.exit, 4)", 4}};
    for (const auto& [call, status] : cases) {
        SCOPED_TRACE(call);
        const std::string script =
            folder_.write("script.lua", std::string("plot('a', 1, 2) print('before')\n") + call +
                                            "\nprint('after') plot('a', 3, 4)");
        const std::string csv = folder_.path("points.csv");
        std::vector<std::string> arguments = simulated(script);
        arguments.insert(arguments.end(), {"--plot", csv, "--log"});
        const ChildProcess::Result result = run(arguments);
        EXPECT_EQ(result.status, status) << result.err;
        EXPECT_EQ(result.out, "before\n");
        EXPECT_THAT(result.err, HasSubstr(":MESSAGE:stand:Disconnected successfully\n"));
        EXPECT_EQ(TempFolder::read(csv), "series,x,y\na,1,2\n");
    }
}

// --list-boards lists what the configuration's ids find and runs nothing; here on the simulated
// bench's bus, which holds one board at 1-1 without a serial.
TEST_F(KorvanRun, ListBoards)
{
    const auto edited = [&](const std::string& name, const std::string& key,
                            const std::string& value) {
        boost::property_tree::ptree config;
        EXPECT_EQ(korvan::Stand::read_configuration(SHIPPED_CONFIG, config),
                  chip_tools::errcode::success);
        config.put(key, value);
        const std::string path = folder_.path(name);
        boost::property_tree::write_xml(path, config);
        return path;
    };
    const std::string other_ids = edited("other_ids.xml", "stand.EvalBoard.fx2.VendorID", "1");
    const std::string bad_choice =
        edited("bad_choice.xml", "stand.EvalBoard.fx2.<xmlattr>.Board", " 1-1");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err_part;
    };
    const Case cases[] = {
        {"the simulated board",
         {"--list-boards", "--simulate", "--config", SHIPPED_CONFIG},
         0,
         "1-1  04b4:8613  bus 1 address 2  no serial\n",
         ""},
        {"none with the ids",
         {"--simulate", "--config", other_ids, "--list-boards"},
         0,
         "no board found\n",
         ""},
        {"a choice that names no board",
         {"--list-boards", "--simulate", "--config", bad_choice},
         2,
         "",
         "stand.EvalBoard.fx2: Board \" 1-1\" names no board"},
        {"with a script",
         {"--list-boards", "script.lua"},
         64,
         "",
         "korvan-run: --list-boards runs no script, got \"script.lua\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildProcess::Result result = run(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        if (c.err_part.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_THAT(result.err, HasSubstr(c.err_part));
        }
    }
}

TEST_F(KorvanRun, BenchThatCannotBeSetUp)
{
    const std::string script = folder_.write("script.lua", "print('never')");

    // The board left out, and a generator where nothing answers.
    boost::property_tree::ptree config;
    ASSERT_EQ(korvan::Stand::read_configuration(SHIPPED_CONFIG, config),
              chip_tools::errcode::success);
    config.put("stand.EvalBoard.<xmlattr>.IsUsed", 0);
    config.put("stand.AgilentGenerator.<xmlattr>.IsUsed", 1);
    config.put("stand.AgilentGenerator.Address", "127.0.0.1");
    const int port = closed_port();
    config.put("stand.AgilentGenerator.Port", port);
    const std::string unreachable = folder_.path("unreachable.xml");
    boost::property_tree::write_xml(unreachable, config);
    const std::string pipe = folder_.path("plot.csv");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string err; // the whole of standard error, or its start where the parser speaks
    };
    const Case cases[] = {
        {"missing configuration",
         {script, "--simulate", "--config", "/nonexistent/Stand.xml"},
         "korvan-run: couldn't configure the bench from /nonexistent/Stand.xml: failed open "
         "file\nkorvan-run: stand: cannot open the configuration file /nonexistent/Stand.xml\n"},
        {"configuration that is no XML",
         {script, "--config", script},
         "korvan-run: couldn't configure the bench from " + script +
             ": wrong file format\nkorvan-run: stand: configuration file " + script + ", line 1: "},
        {"instrument that does not answer",
         {script, "--config", unreachable},
         "korvan-run: couldn't connect the bench: couldnt connect\nkorvan-run: "
         "stand.AgilentGenerator: 127.0.0.1:" +
             std::to_string(port) + ": Connection refused\n"},
        {"plot file that cannot be made",
         {script, "--simulate", "--config", SHIPPED_CONFIG, "--plot", "/nonexistent/plot.csv"},
         "korvan-run: couldn't create the plot file /nonexistent/plot.csv: No such file or "
         "directory\n"},
        {"plot file that is a device",
         {script, "--simulate", "--config", SHIPPED_CONFIG, "--plot", "/dev/full"},
         "korvan-run: couldn't create the plot file /dev/full: it is a character device, not a "
         "regular file\n"},
        // Opening it would wait for a reader.
        {"plot file that is a named pipe",
         {script, "--simulate", "--config", SHIPPED_CONFIG, "--plot", pipe},
         "korvan-run: couldn't create the plot file " + pipe +
             ": it is a named pipe (FIFO), not a regular file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildProcess::Result result = run(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
        if (c.err.back() == '\n') {
            EXPECT_EQ(result.err, c.err);
        }
    }
}

TEST_F(KorvanRun, DefaultConfigurationIsFoundFromTheWorkingFolder)
{
    // The user's own is there too: the working folder's comes first.
    const ScopedVariable xdg("XDG_CONFIG_HOME", folder_.path("xdg"));
    std::filesystem::create_directories(folder_.path("config"));
    std::filesystem::create_directories(folder_.path("xdg/korvan"));
    std::filesystem::create_directories(folder_.path("work"));
    std::filesystem::copy_file(SHIPPED_CONFIG, folder_.path("config/Stand.xml"));
    std::filesystem::copy_file(SHIPPED_CONFIG, folder_.path("xdg/korvan/Stand.xml"));
    const std::string script = folder_.write("script.lua", "print('ran')");

    const ChildProcess::Result found = run({script, "--simulate", "--log"}, folder_.path("work"));
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, "ran\n");
    EXPECT_THAT(found.err, HasSubstr(":MESSAGE:configuration: ../config/Stand.xml\n"));
}

TEST_F(KorvanRun, UserConfigurationIsFoundFromAnyWorkingFolder)
{
    const ScopedVariable xdg("XDG_CONFIG_HOME", folder_.path("xdg"));
    std::filesystem::create_directories(folder_.path("xdg/korvan"));
    std::filesystem::create_directories(folder_.path("work"));
    const std::string user_config = folder_.path("xdg/korvan/Stand.xml");
    std::filesystem::copy_file(SHIPPED_CONFIG, user_config);
    const std::string script = folder_.write("script.lua", "print('ran')");

    const ChildProcess::Result found = run({script, "--simulate", "--log"}, folder_.path("work"));
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, "ran\n");
    EXPECT_THAT(found.err, HasSubstr(":MESSAGE:configuration: " + user_config + "\n"));
}

TEST_F(KorvanRun, NoConfigurationAnywhereNamesThePlacesTried)
{
    const std::string installed = korvan::controller::installed_configuration();
    if (std::filesystem::exists(installed))
        GTEST_SKIP() << "an installed configuration at " << installed << " is always found";
    const ScopedVariable xdg("XDG_CONFIG_HOME", folder_.path("xdg"));
    std::filesystem::create_directories(folder_.path("work"));
    const std::string script = folder_.write("script.lua", "print('never')");

    const ChildProcess::Result result = run({script, "--simulate"}, folder_.path("work"));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "korvan-run: couldn't configure the bench: failed open file\n"
                          "korvan-run: stand: no configuration file found; tried "
                          "../config/Stand.xml, " +
                              folder_.path("xdg/korvan/Stand.xml") + ", " + installed + "\n");
}

// A Stand.xml that anyone could have put in ../config (world-writable, real modes) is not read:
// it would fail the run. The reason is on standard error, and the user's own is used.
TEST_F(KorvanRun, PlantedConfigurationIsPassedOverForTheUsersOwn)
{
    const ScopedVariable xdg("XDG_CONFIG_HOME", folder_.path("xdg"));
    std::filesystem::create_directories(folder_.path("work"));
    const std::string planted = folder_.path("config/Stand.xml");
    place_file(folder_.write("planted.xml", "planted, and no XML"), planted, 0666);
    const std::string user_config = folder_.path("xdg/korvan/Stand.xml");
    place_file(SHIPPED_CONFIG, user_config);
    const std::string script = folder_.write("script.lua", "print('ran')");

    const ChildProcess::Result result = run({script, "--simulate", "--log"}, folder_.path("work"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "ran\n");
    EXPECT_THAT(result.err, HasSubstr("korvan-run: warning: not using " + planted +
                                      ": it is writable by other users (mode 0666)\n"));
    EXPECT_THAT(result.err, HasSubstr(":MESSAGE:configuration: " + user_config + "\n"));
    EXPECT_THAT(result.err, ::testing::Not(HasSubstr("couldn't configure")));
}

// With nothing else to use, the failure names the planted file with why it was refused.
TEST_F(KorvanRun, PlantedConfigurationAloneIsRefusedWithItsReason)
{
    const std::string installed = korvan::controller::installed_configuration();
    if (std::filesystem::exists(installed))
        GTEST_SKIP() << "an installed configuration at " << installed << " is always found";
    const ScopedVariable xdg("XDG_CONFIG_HOME", folder_.path("xdg"));
    std::filesystem::create_directories(folder_.path("work"));
    place_file(SHIPPED_CONFIG, folder_.path("config/Stand.xml"));
    std::filesystem::permissions(folder_.path("config"), static_cast<std::filesystem::perms>(0777));
    const std::string script = folder_.write("script.lua", "print('never')");

    const ChildProcess::Result result = run({script, "--simulate"}, folder_.path("work"));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "korvan-run: couldn't configure the bench: failed open file\n"
                          "korvan-run: stand: no configuration file found; tried "
                          "../config/Stand.xml (not used: its folder " +
                              folder_.path("config") +
                              " is writable by other users (mode 0777)), " +
                              folder_.path("xdg/korvan/Stand.xml") + ", " + installed + "\n");
}

// --config is the user's choice: a file others can write to is used, with a warning.
TEST_F(KorvanRun, GivenConfigurationWritableByOthersIsUsedWithAWarning)
{
    const std::string config = folder_.path("Stand.xml");
    place_file(SHIPPED_CONFIG, config, 0666);
    const std::string script = folder_.write("script.lua", "print('ran')");

    const ChildProcess::Result result = run({script, "--simulate", "--config", config});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "ran\n");
    EXPECT_EQ(result.err, "korvan-run: warning: using " + config +
                              ", although it is writable by other users (mode 0666)\n");
}

TEST_F(KorvanRun, PlotPointsGoToTheCsvFile)
{
    const std::string script = folder_.write(
        "script.lua", "plot('lock', 50, 0) plot_clear() plot('a,b', 0.1, -2.5)\n"
                      "plot('say \"hi\"', 1e21, 3) plot(7, '8', nil) print('plotted')");
    const std::string csv = folder_.path("points.csv");
    std::vector<std::string> arguments = simulated(script);
    arguments.insert(arguments.end(), {"--plot", csv});
    const ChildProcess::Result result = run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "plotted\n");
    EXPECT_EQ(TempFolder::read(csv), "series,x,y\n"
                                     "lock,50,0\n"
                                     "\"a,b\",0.1,-2.5\n"
                                     "\"say \"\"hi\"\"\",1e+21,3\n"
                                     "7,8,0\n");

    // Without --plot the points go nowhere, and the run is no different.
    const ChildProcess::Result without = run(simulated(script));
    EXPECT_EQ(without.status, 0) << without.err;
    EXPECT_EQ(without.out, "plotted\n");
}

TEST_F(KorvanRun, LogGoesToStandardError)
{
    const std::string script = folder_.write("script.lua", "print('ran')");
    std::vector<std::string> arguments = simulated(script);
    arguments.push_back("--log");
    const ChildProcess::Result result = run(arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "ran\n");
    EXPECT_THAT(result.err, HasSubstr(":MESSAGE:stand:Disconnected successfully\n"));
    // Stamped to the millisecond; the connect names what it connected.
    EXPECT_THAT(
        result.err,
        ::testing::ContainsRegex(
            "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}:MESSAGE:stand:"
            "connected: board firmware id 0x17, generator 127\\.0\\.0\\.1:[1-9][0-9]*, "
            "multimeter 127\\.0\\.0\\.1:[1-9][0-9]*\n"));
}

// --log-level turns the log on by itself and sets what it writes: the bench's MESSAGE lines
// are info, so warning and error leave them out.
TEST_F(KorvanRun, LogLevelSetsWhatTheLogWrites)
{
    const std::string script = folder_.write("script.lua", "print('ran')");
    const std::pair<const char*, bool> cases[] = {
        {"--log-level=error", false},
        {"--log-level=warning", false},
        {"--log-level=info", true},
        {"--log-level=debug", true},
    };
    for (const auto& [option, messages] : cases) {
        SCOPED_TRACE(option);
        std::vector<std::string> arguments = simulated(script);
        arguments.push_back(option);
        const ChildProcess::Result result = run(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "ran\n");
        if (messages) {
            EXPECT_THAT(result.err, HasSubstr(":MESSAGE:stand:Disconnected successfully\n"));
        } else {
            EXPECT_EQ(result.err, "");
        }
    }
}

// So that a SCPI client can join the run's own instruments.
TEST_F(KorvanRun, LogNamesWhereTheSimulatedInstrumentsListen)
{
    const std::string script = folder_.write("script.lua", "print('ran')");
    std::vector<std::string> arguments = simulated(script);
    arguments.push_back("--log");
    const ChildProcess::Result result = run(arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.err, ::testing::ContainsRegex(
                                ":MESSAGE:simulated generator 127\\.0\\.0\\.1:[1-9][0-9]*\n"));
    EXPECT_THAT(result.err, ::testing::ContainsRegex(
                                ":MESSAGE:simulated multimeter 127\\.0\\.0\\.1:[1-9][0-9]*\n"));
    // Without --log nothing is said.
    EXPECT_THAT(run(simulated(script)).err, ::testing::Not(HasSubstr("simulated generator")));
}

TEST_F(KorvanRun, SignalsStopTheScript)
{
    struct Case {
        int signal;
        const char* source;
        int status;
    };
    const Case cases[] = {
        {SIGINT, "print('ready') while true do end", 130},
        {SIGINT, "print('ready') Stand.csleep(100000)", 130},
        {SIGTERM, "print('ready') while true do pcall(Stand.csleep, 100000) end", 143},
        {SIGPIPE, "print('ready') while true do end", 141},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string script = folder_.write("script.lua", c.source);
        std::vector<std::string> command{KORVAN_RUN};
        const std::vector<std::string> arguments = simulated(script);
        command.insert(command.end(), arguments.begin(), arguments.end());
        ChildProcess child(command);
        ASSERT_TRUE(child.wait_for_line("ready"));
        child.send(c.signal);
        const ChildProcess::Result result = child.finish();
        ASSERT_TRUE(result.ended) << "the signal did not stop korvan-run";
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "ready\n");
        EXPECT_EQ(result.err, "Stopped " + script + "\n");
    }
}

// A stop asked while the configuration is read ends the run at once, however long the read
// would hold it: here the file cannot be opened until this process lets it go.
TEST_F(KorvanRun, SignalsWhileTheConfigurationIsReadEndTheRun)
{
    const std::string script = folder_.write("script.lua", "print('ran')");
    const std::string config = folder_.path("leased.xml");
    const std::pair<int, int> cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& [signal, status] : cases) {
        SCOPED_TRACE(strsignal(signal));
        const LeasedFile leased(config, TempFolder::read(SHIPPED_CONFIG));
        if (!leased.held())
            GTEST_SKIP() << "the file system grants no lease on " << config;
        ChildProcess child({KORVAN_RUN, script, "--config", config});
        ASSERT_TRUE(wait_until([&] { return leased.opener_waiting(); }, ChildProcess::GENEROUS));
        child.send(signal);
        const ChildProcess::Result result = child.finish();
        EXPECT_TRUE(result.ended) << "the read held korvan-run";
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Stopped " + script + "\n");
    }
}

// Held back from a pipe, a printed line and a plot point still reach their readers while the
// script computes on.
TEST_F(KorvanRun, OutputReachesItsReadersWhileTheScriptRuns)
{
    const std::string script =
        folder_.write("script.lua", "print('ready') plot('a', 1, 2) while true do end");
    const std::string csv = folder_.path("points.csv");
    std::vector<std::string> arguments = simulated(script);
    arguments.insert(arguments.end(), {"--plot", csv});
    const std::unique_ptr<ChildProcess> child = start(arguments);
    EXPECT_TRUE(child->wait_for_line("ready"));
    EXPECT_TRUE(wait_until([&] { return TempFolder::read(csv) == "series,x,y\na,1,2\n"; },
                           ChildProcess::GENEROUS));
    child->send(SIGTERM);
    const ChildProcess::Result result = child->finish();
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.status, 143);
}

// Output lost to a full disk ends the run with status 2 and the reason, the bench disconnected:
// found at the end, or while the script runs on, which is stopped.
TEST_F(KorvanRun, FailedWritesEndTheRunWithStatus2)
{
    const std::string lost =
        "korvan-run: couldn't write to standard output: No space left on device\n";
    const std::pair<const char*, const char*> cases[] = {
        {"at the end", "print('x')"},
        {"while the script runs", "print('x') while true do end"},
    };
    for (const auto& [what, source] : cases) {
        SCOPED_TRACE(what);
        std::vector<std::string> arguments = simulated(folder_.write("script.lua", source));
        arguments.push_back("--log");
        const ChildProcess::Result result = run_to_full_disk(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.err, HasSubstr(":MESSAGE:stand:Disconnected successfully\n"));
        EXPECT_THAT(result.err, ::testing::EndsWith(lost));
        EXPECT_THAT(result.err, Not(HasSubstr("Stopped")));
    }

    const ChildProcess::Result listing =
        run_to_full_disk({"--list-boards", "--simulate", "--config", SHIPPED_CONFIG});
    EXPECT_EQ(listing.status, 2);
    EXPECT_EQ(listing.err, lost);
}

// A reader gone, as "| head -1" leaves it, is SIGPIPE's stop: status 141, the bench
// disconnected, and the plot file whole up to the stop.
TEST_F(KorvanRun, ReaderGoneStopsTheRunAsSigpipe)
{
    const std::string script =
        folder_.write("script.lua", "for i = 1, 200000 do print(i) plot('p', i, i) end");
    const std::string csv = folder_.path("points.csv");
    std::vector<std::string> arguments = simulated(script);
    arguments.insert(arguments.end(), {"--plot", csv, "--log"});
    const std::unique_ptr<ChildProcess> child = start(arguments);
    ASSERT_TRUE(child->wait_for_line("1"));
    child->close_output();
    const ChildProcess::Result result = child->finish();
    ASSERT_TRUE(result.ended) << "korvan-run did not end";
    EXPECT_EQ(result.status, 141);
    EXPECT_THAT(result.err, HasSubstr("\nStopped " + script + "\n"));
    EXPECT_THAT(result.err, HasSubstr(":MESSAGE:stand:Disconnected successfully\n"));

    const std::string points = TempFolder::read(csv);
    std::string made = "series,x,y\n";
    int count = 0;
    while (made.size() < points.size()) {
        const std::string i = std::to_string(++count);
        made += "p," + i + "," + i + "\n";
    }
    EXPECT_EQ(points, made);
    EXPECT_GT(count, 0);
    EXPECT_LT(count, 200000);
}

// A script held in a write into a pipe nobody reads is out of a stop's reach: the run is left
// after the stop's bound, and korvan-run still ends with the signal's status.
TEST_F(KorvanRun, SignalEndsARunHeldInAWriteNobodyReads)
{
    const std::string fifo = folder_.path("stalled");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened first, so that korvan-run's open does not wait for a reader; never read.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::string script =
        folder_.write("script.lua", "io.stderr:write('ready\\n') while true do print('x') end");
    std::vector<std::string> command{"/bin/sh", "-c", "exec \"$0\" \"$@\" >" + fifo, KORVAN_RUN};
    const std::vector<std::string> arguments = simulated(script);
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess child(command);
    ASSERT_TRUE(child.wait_for_error("ready\n"));
    const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
    EXPECT_TRUE(wait_until(
        [&] {
            int held = 0;
            return ::ioctl(reader, FIONREAD, &held) == 0 && held >= capacity;
        },
        ChildProcess::GENEROUS));
    child.send(SIGINT);
    const ChildProcess::Result result = child.finish();
    ::close(reader);
    ASSERT_TRUE(result.ended) << "the write held korvan-run";
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(result.err, "ready\nkorvan-run: the script did not stop; leaving it\n");
}

// A signal reaches a script waiting for an instrument that never answers: the query is
// interrupted, the script stops, and the bench is disconnected, long before the query's Timeout.
TEST_F(KorvanRun, SignalStopsAScriptWaitingForAReply)
{
    // In this process, so that its multimeter can be made silent.
    korvan::sim::SimulatedBench lab;
    record_instruments(lab);
    lab.multimeter().set_fault(korvan::sim::ServerFault::silent);
    boost::property_tree::ptree config;
    ASSERT_EQ(korvan::Stand::read_configuration(SHIPPED_CONFIG, config),
              chip_tools::errcode::success);
    lab.configure(config);
    config.put("stand.EvalBoard.<xmlattr>.IsUsed", 0);
    config.put("stand.KeithleyMultimeter.Timeout", 600000);
    // Its identity is not asked: the connect would wait for it instead of the script's query.
    config.put("stand.KeithleyMultimeter.<xmlattr>.CheckErrors", 0);
    const std::string silent = folder_.path("silent.xml");
    boost::property_tree::write_xml(silent, config);
    const std::string script =
        folder_.write("script.lua", "print('ready') Stand.new():get_voltage() print('after')");

    ChildProcess child({KORVAN_RUN, script, "--config", silent});
    ASSERT_TRUE(child.wait_for_line("ready"));
    ASSERT_TRUE(wait_until([&] { return !lab.multimeter().commands().empty(); }));
    child.send(SIGINT);
    const ChildProcess::Result result = child.finish();
    ASSERT_TRUE(result.ended) << "the query held korvan-run";
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(result.out, "ready\n");
    EXPECT_EQ(result.err, "Stopped " + script + "\n");
}

// A stop asked while the bench connects ends the connect at once and the run before its
// script: the generator hears nothing of it, even when the instrument that held the connect lets it
// through right after the signal. SIGHUP, a terminal gone, is taken as SIGTERM is.
TEST_F(KorvanRun, SignalsDuringTheConnectEndItBeforeTheScript)
{
    // In this process, so that what it hears can be seen.
    korvan::sim::SimulatedBench lab;
    record_instruments(lab);
    const std::string script =
        folder_.write("script.lua", "Stand.new():set_frequency(1234) print('ran')");
    struct Case {
        int signal;
        int status;
        bool let_through;
    };
    const Case cases[] = {{SIGINT, 130, false}, {SIGTERM, 143, true}, {SIGHUP, 129, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        lab.generator().clear_records();
        // The board left out; the multimeter, connected after the generator, never answers
        // the handshake, and would be waited for ten minutes.
        FullListener multimeter;
        boost::property_tree::ptree config;
        ASSERT_EQ(korvan::Stand::read_configuration(SHIPPED_CONFIG, config),
                  chip_tools::errcode::success);
        lab.configure(config);
        config.put("stand.EvalBoard.<xmlattr>.IsUsed", 0);
        config.put("stand.KeithleyMultimeter.Port", multimeter.port());
        config.put("stand.KeithleyMultimeter.Timeout", 600000);
        const std::string stalled = folder_.path("stalled.xml");
        boost::property_tree::write_xml(stalled, config);

        ChildProcess child({KORVAN_RUN, script, "--config", stalled, "--log"});
        ASSERT_TRUE(child.wait_for_error("KeithleyMultimeter:connecting to 127.0.0.1:" +
                                         std::to_string(multimeter.port())));
        child.send(c.signal);
        if (c.let_through)
            multimeter.release();
        const ChildProcess::Result result = child.finish();
        EXPECT_TRUE(result.ended) << "the connect held korvan-run";
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(result.err, HasSubstr("\nStopped " + script + "\n"));
        EXPECT_THAT(result.err, HasSubstr(":MESSAGE:stand:Disconnected successfully\n"));
        // The connect's own questions at most, nothing of the script.
        EXPECT_THAT(lab.generator().commands(), Each(StartsWith("*")));
    }
}

} // namespace
