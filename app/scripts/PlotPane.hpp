#pragma once

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <QtCharts/QChartGlobal>

#include <cstddef>
#include <vector>

class QCheckBox;

QT_CHARTS_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;
QT_CHARTS_END_NAMESPACE

namespace korvan::gui {

// The scripts' live plot: one line per series name, axes fitted to the data, redrawn at most
// every REDRAW_PERIOD_MS however fast points come. Each series keeps its newest points up to
// a bound, so a script that plots for hours holds a window, not its whole history. Points
// with a coordinate that is not finite are left out.
//
// The chart takes long to lay out a line of many points, so a series longer than
// MAX_DRAWN_POINTS is drawn as the lowest and highest point of each run of consecutive
// points: the peaks stay, the line is cheap. Saving as CSV writes every point kept.
class PlotPane : public QWidget {
    Q_OBJECT

public:
    static constexpr int REDRAW_PERIOD_MS = 50;
    static constexpr std::size_t DEFAULT_MAX_POINTS = 100000;
    static constexpr int MAX_DRAWN_POINTS = 2000;

    // max_points: the points each series keeps (at least 1).
    PlotPane(std::size_t max_points, QWidget* parent);
    // With the default bound, as a form creates it.
    explicit PlotPane(QWidget* parent = nullptr);
    ~PlotPane() override;

    QtCharts::QChart* chart() const { return chart_; }
    // "Keep plot between runs", unticked at first: whoever starts runs reads and stores it.
    QCheckBox* keep_box() const { return keep_box_; }

    // The series as a PNG image of the chart, or as CSV lines "series,x,y" (with that header)
    // of every point kept, series by series. A failure is told through failed and gives false.
    bool save_png(const QString& path);
    bool save_csv(const QString& path);

public Q_SLOTS:
    void add_points(const QString& series, const QVector<QPointF>& points);
    void clear();
    // Shows what was added since the last redraw; the timer calls it.
    void redraw();

Q_SIGNALS:
    // What went wrong, with the path and the reason.
    void failed(const QString& reason);

private:
    struct Series {
        QString name;
        QVector<QPointF> points;
        QtCharts::QLineSeries* line;
        bool changed;
    };

    void fit_axes();
    bool save(const QString& path, const QByteArray& bytes);
    bool fail(const QString& path, const QString& reason);
    void on_png_button_clicked();
    void on_csv_button_clicked();

    std::size_t max_points_;
    QtCharts::QChart* chart_;
    QtCharts::QChartView* view_;
    QtCharts::QValueAxis* x_axis_;
    QtCharts::QValueAxis* y_axis_;
    QCheckBox* keep_box_;
    // In the order the series first appeared.
    std::vector<Series> series_;
    QTimer redraw_timer_;
};

} // namespace korvan::gui
