#pragma once

#include <fstream>
#include <mutex>
#include <string>

namespace korvan::run {

// Plot points as CSV: a "series,x,y" header, then one line a point. A series name with a
// comma, a quote or a line break is quoted, its quotes doubled. Numbers are written in the
// shortest form that reads back to the same double.
class PlotCsv {
public:
    // Creates or empties the file; ok() tells whether that worked.
    explicit PlotCsv(const std::string& path);

    void add(const std::string& series, double x, double y);
    // False once opening or a write has failed.
    bool ok() const;
    // Closes the file; false when it or anything before failed. No point is added after it.
    bool close();
    const std::string& path() const;

    static std::string field(const std::string& text);
    static std::string number(double value);

private:
    const std::string path_;
    mutable std::mutex mutex_;
    std::ofstream file_;
};

} // namespace korvan::run
