#include "run/PlotCsv.hpp"

#include <array>
#include <charconv>
#include <utility>

namespace korvan::run {

PlotCsv::PlotCsv(const std::string& path, OutputStream::Failed failed)
    : path_(path), stream_(std::fopen(path.c_str(), "we"), std::move(failed))
{
    // Through to the file at once: one that cannot be written is told before anything runs.
    stream_.write_line("series,x,y");
    stream_.flush();
}

PlotCsv::~PlotCsv() { close(); }

void PlotCsv::add(const std::string& series, double x, double y)
{
    stream_.write_line(field(series) + ',' + number(x) + ',' + number(y));
}

bool PlotCsv::ok() const { return stream_.error() == 0; }

int PlotCsv::error() const { return stream_.error(); }

bool PlotCsv::flush() { return stream_.flush(); }

bool PlotCsv::close() { return stream_.close(); }

const std::string& PlotCsv::path() const { return path_; }

std::string PlotCsv::field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string PlotCsv::number(double value)
{
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

} // namespace korvan::run
