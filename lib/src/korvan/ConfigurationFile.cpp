#include "korvan/ConfigurationFile.hpp"

#include "korvan/XmlNesting.hpp"

#include <korvan/Stand.hpp>

#include <boost/property_tree/xml_parser.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace korvan {

using chip_tools::errcode::errcode_t;
namespace errcode = chip_tools::errcode;

namespace {

constexpr std::size_t MIB = 1024 * 1024;
static_assert(Stand::MAX_CONFIGURATION_BYTES % MIB == 0, "the limit is told in MiB");
constexpr std::size_t READ_CHUNK = 64 * 1024;

std::string kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "no file";
}

// What the text holds at a line, as the parser's own errors are told.
std::string at_line(const std::string& path, std::size_t line, const std::string& why)
{
    return "configuration file " + path + ", line " + std::to_string(line) + ": " + why;
}

// The file's text, up to one byte more than a configuration may hold; false with errno set
// when it could not be read.
bool read_bounded(int descriptor, std::string& text)
{
    constexpr std::size_t BOUND = Stand::MAX_CONFIGURATION_BYTES + 1;
    text.clear();
    while (text.size() < BOUND) {
        const std::size_t had = text.size();
        text.resize(std::min(had + READ_CHUNK, BOUND));
        const ssize_t got = ::read(descriptor, text.data() + had, text.size() - had);
        text.resize(had + (got > 0 ? static_cast<std::size_t>(got) : 0));
        if (got == 0)
            return true;
        if (got < 0 && errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

errcode_t read_configuration_file(const std::string& path, boost::property_tree::ptree& tree,
                                  std::string& problem)
{
    const std::string cannot_open = "cannot open the configuration file " + path;
    const std::string too_large = "the configuration file " + path + " is larger than " +
                                  std::to_string(Stand::MAX_CONFIGURATION_BYTES / MIB) +
                                  " MiB, the most a configuration may hold";
    // Judged before opening: opening a pipe for reading waits for a writer.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        problem = cannot_open;
        return errcode::failed_open_file;
    }
    if (!S_ISREG(status.st_mode)) {
        problem = "the configuration file " + path + " is not a regular file but " +
                  kind_of(status.st_mode);
        return errcode::failed_open_file;
    }
    if (static_cast<std::size_t>(status.st_size) > Stand::MAX_CONFIGURATION_BYTES) {
        problem = too_large;
        return errcode::wrong_file_format;
    }

    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        problem = cannot_open;
        return errcode::failed_open_file;
    }
    std::string text;
    const bool read = read_bounded(descriptor, text);
    const int read_error = errno;
    ::close(descriptor);
    if (!read) {
        problem = "cannot read the configuration file " + path + ": " + std::strerror(read_error);
        return errcode::failed_open_file;
    }
    // The size judged above may have grown since.
    if (text.size() > Stand::MAX_CONFIGURATION_BYTES) {
        problem = too_large;
        return errcode::wrong_file_format;
    }

    if (const auto fault = nesting_fault(text, Stand::MAX_CONFIGURATION_DEPTH)) {
        problem = at_line(path, fault->line, fault->why);
        return errcode::wrong_file_format;
    }
    std::istringstream stream(std::move(text));
    try {
        boost::property_tree::read_xml(stream, tree);
    } catch (const boost::property_tree::xml_parser_error& parse) {
        problem = at_line(path, parse.line(), parse.message());
        return errcode::wrong_file_format;
    }
    return errcode::success;
}

} // namespace korvan
