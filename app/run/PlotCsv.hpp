#pragma once

#include "run/OutputStream.hpp"

#include <string>

namespace korvan::run {

// Plot points as CSV: a "series,x,y" header, then one line a point. A series name with a
// comma, a quote or a line break is quoted, its quotes doubled. Numbers are written in the
// shortest form that reads back to the same double. Any thread may add points.
class PlotCsv {
public:
    // Creates or empties the file and writes its header through: ok() tells whether that
    // worked. failed is told of a failure after that, as OutputStream tells it.
    PlotCsv(const std::string& path, OutputStream::Failed failed);
    ~PlotCsv();

    PlotCsv(const PlotCsv&) = delete;
    PlotCsv& operator=(const PlotCsv&) = delete;

    void add(const std::string& series, double x, double y);
    // False once opening or a write has failed.
    bool ok() const;
    // The errno of that failure; 0 while there is none.
    int error() const;
    // Writes out the points held back; ok().
    bool flush();
    // Closes the file; ok(). No point is added after it.
    bool close();
    const std::string& path() const;

    static std::string field(const std::string& text);
    static std::string number(double value);

private:
    const std::string path_;
    OutputStream stream_;
};

} // namespace korvan::run
