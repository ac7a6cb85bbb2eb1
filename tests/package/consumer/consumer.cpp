// A program as a user writes one against the installed library: the bench on the simulated
// lab, a frequency plan the chip locks on, OUT read with OSEL showing the lock, then held low.
// Built by the install test twice, with find_package and with pkg-config.
// Usage: consumer STAND_XML; prints the firmware it downloads, then "OUT 1 0".
#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <iostream>

using chip_tools::errcode::errcode_t;
using chip_tools::errcode::success;

namespace {

// OSEL, CTR1 bits 9-13: what OUT shows; PRE, bits 3-5: 3 is the prescaler the shipped limits
// leave free.
constexpr unsigned PRE_FREE = 3 << 3;
constexpr unsigned LOCK_SELECT = 3 << 9 | PRE_FREE;
constexpr unsigned LOW_SELECT = 6 << 9 | PRE_FREE;

bool failed(const char* step, errcode_t code)
{
    if (code != success)
        std::cerr << step << ": " << chip_tools::errcode::err_to_str(code) << "\n";
    return code != success;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: consumer STAND_XML\n";
        return 2;
    }
    boost::property_tree::ptree config;
    boost::property_tree::read_xml(argv[1], config);
    korvan::sim::SimulatedBench lab;
    if (failed("lab", lab.configure(config)))
        return 1;
    std::cout << "firmware " << config.get<std::string>("stand.EvalBoard.fx2.<xmlattr>.HexfileName")
              << "\n";

    korvan::Stand& stand = *korvan::Stand::instance();
    stand.board.set_usb_backend(lab.board());
    if (failed("configure", stand.configure(config)) || failed("connect", stand.connect()))
        return 1;
    // 100 MHz into R 1 and N 30: 3000 MHz, inside the VCO's range.
    if (failed("frequency", stand.set_frequency(100.0)) || failed("power", stand.gen_power(true)) ||
        failed("R", stand.write_ref(1)) || failed("N", stand.write_cint(30)) ||
        failed("FRAC", stand.write_frac(0)) || failed("MOD", stand.write_cmod(1)) ||
        failed("CTR1", stand.write_ctr1(LOCK_SELECT)) ||
        failed("PWDN", stand.board.set_pwdn(false)))
        return 1;
    bool locked = false;
    bool low = true;
    if (failed("OUT", stand.board.get_out(locked)) ||
        failed("CTR1", stand.write_ctr1(LOW_SELECT)) || failed("OUT", stand.board.get_out(low)))
        return 1;
    std::cout << "OUT " << locked << " " << low << "\n";
    stand.disconnect();
    return locked && !low ? 0 : 1;
}
