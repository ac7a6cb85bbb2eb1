#include "run/PlotCsv.hpp"

#include "setup/WritableFile.hpp"

#include <array>
#include <charconv>

namespace korvan::run {

PlotCsv::PlotCsv(const std::string& path) : path_(path)
{
    // Left closed, the file takes no write and ok() is false.
    if (korvan::controller::why_not_writable(path).empty())
        file_.open(path, std::ios::trunc);
    file_ << "series,x,y\n" << std::flush;
}

void PlotCsv::add(const std::string& series, double x, double y)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Flushed point by point: a run cut short by a signal still leaves every point it made.
    file_ << field(series) << ',' << number(x) << ',' << number(y) << '\n' << std::flush;
}

bool PlotCsv::ok() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return file_.good();
}

bool PlotCsv::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_.is_open())
        file_.close();
    return !file_.fail();
}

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
