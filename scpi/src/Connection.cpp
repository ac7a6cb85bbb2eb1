#include <chip_tools/scpi/Connection.hpp>

namespace chip_tools::scpi {

void Connection::received(std::string_view) {}

} // namespace chip_tools::scpi
