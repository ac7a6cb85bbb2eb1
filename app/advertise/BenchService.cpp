/*
 * Builds the name and TXT records a bench is announced with, from the strings passed in. An
 * overlong name is cut at a character boundary.
 */
#include "advertise/BenchService.hpp"

namespace korvan::advertise {

namespace {

bool continues_character(unsigned char byte) { return (byte & 0xC0) == 0x80; }

} // namespace

std::string bench_service_name(const std::string& board_id, const std::string& host)
{
    std::string name = "Korvan ";
    if (!board_id.empty())
        name += board_id + " ";
    name += "on " + host.substr(0, host.find('.'));
    if (name.size() <= MAX_NAME_BYTES)
        return name;
    std::size_t end = MAX_NAME_BYTES;
    // name[end] is the first byte dropped. With a two-byte character at 62 and 63, end steps back
    // to 62 and the whole character goes.
    while (end > 0 && continues_character(static_cast<unsigned char>(name[end])))
        --end;
    return name.substr(0, end);
}

std::vector<std::string> bench_service_txt(const std::string& board_id, const std::string& version)
{
    return {"txtvers=1", "Manufacturer=Korvan", "Model=PLL evaluation board",
            "SerialNumber=" + board_id, "FirmwareVersion=" + version};
}

} // namespace korvan::advertise
