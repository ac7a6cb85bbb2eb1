#include <chip_tools/measurements/Reading.hpp>

#include <locale>
#include <sstream>

namespace chip_tools::measurements {

errcode::errcode_t parse_reading(const std::string& reply, double& value)
{
    std::istringstream text(reply);
    text.imbue(std::locale::classic());
    double reading = 0.0;
    if (!(text >> reading))
        return errcode::incorrect_data_value;
    value = reading;
    return errcode::success;
}

} // namespace chip_tools::measurements
