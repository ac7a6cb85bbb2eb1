#include "scripts/PlotPane.hpp"

#include "common/SaveWhole.hpp"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLocale>
#include <QPushButton>
#include <QTextStream>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvan::gui {

namespace {

QString csv_number(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Names with a separator, a quote or a line break are quoted, quotes doubled.
QString csv_field(const QString& text)
{
    const auto special = [](QChar c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
    if (std::none_of(text.begin(), text.end(), special))
        return text;
    QString quoted = text;
    quoted.replace('"', QStringLiteral("\"\""));
    return '"' + quoted + '"';
}

QPushButton* add_button(QHBoxLayout* row, const char* name, const QString& text, const QString& tip)
{
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(tip);
    row->addWidget(button);
    return button;
}

// At most MAX_DRAWN_POINTS of them: the lowest and the highest of each run, in their order.
QVector<QPointF> drawn_points(const QVector<QPointF>& points)
{
    constexpr int RUNS = PlotPane::MAX_DRAWN_POINTS / 2;
    const int count = points.size();
    if (count <= PlotPane::MAX_DRAWN_POINTS)
        return points;
    QVector<QPointF> drawn;
    drawn.reserve(PlotPane::MAX_DRAWN_POINTS);
    for (int run = 0; run < RUNS; ++run) {
        const auto begin = points.begin() + static_cast<qint64>(count) * run / RUNS;
        const auto end = points.begin() + static_cast<qint64>(count) * (run + 1) / RUNS;
        const auto [low, high] = std::minmax_element(
            begin, end, [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
        drawn.append(*std::min(low, high));
        drawn.append(*std::max(low, high));
    }
    return drawn;
}

} // namespace

PlotPane::PlotPane(QWidget* parent) : PlotPane(DEFAULT_MAX_POINTS, parent) {}

PlotPane::PlotPane(std::size_t max_points, QWidget* parent)
    : QWidget(parent), max_points_(std::max<std::size_t>(max_points, 1)),
      chart_(new QtCharts::QChart), view_(new QtCharts::QChartView(chart_)),
      x_axis_(new QtCharts::QValueAxis), y_axis_(new QtCharts::QValueAxis),
      keep_box_(new QCheckBox(tr("Keep plot between runs")))
{
    chart_->addAxis(x_axis_, Qt::AlignBottom);
    chart_->addAxis(y_axis_, Qt::AlignLeft);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->setMargins(QMargins(4, 4, 4, 4));
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setObjectName(QStringLiteral("chart_view_"));
    fit_axes();

    auto* buttons = new QHBoxLayout;
    QPushButton* clear_button =
        add_button(buttons, "clear_button_", tr("Clear"), tr("Remove every series"));
    keep_box_->setObjectName(QStringLiteral("keep_plot_box_"));
    keep_box_->setToolTip(tr("Draw each run over the series of the runs before it"));
    buttons->addWidget(keep_box_);
    buttons->addStretch();
    QPushButton* png_button = add_button(buttons, "png_button_", tr("Save as PNG"),
                                         tr("Write the chart as it is shown to an image file"));
    QPushButton* csv_button = add_button(buttons, "csv_button_", tr("Save as CSV"),
                                         tr("Write every point kept as series,x,y lines"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);

    connect(clear_button, &QPushButton::clicked, this, &PlotPane::clear);
    connect(png_button, &QPushButton::clicked, this, &PlotPane::on_png_button_clicked);
    connect(csv_button, &QPushButton::clicked, this, &PlotPane::on_csv_button_clicked);
    redraw_timer_.setSingleShot(true);
    connect(&redraw_timer_, &QTimer::timeout, this, &PlotPane::redraw);
}

// The chart and its series belong to the view, a child of the pane.
PlotPane::~PlotPane() = default;

void PlotPane::add_points(const QString& series, const QVector<QPointF>& points)
{
    auto found = std::find_if(series_.begin(), series_.end(),
                              [&series](const Series& s) { return s.name == series; });
    if (found == series_.end()) {
        auto* line = new QtCharts::QLineSeries;
        line->setName(series);
        chart_->addSeries(line);
        line->attachAxis(x_axis_);
        line->attachAxis(y_axis_);
        series_.push_back({series, {}, line, false});
        found = series_.end() - 1;
    }
    QVector<QPointF>& kept = found->points;
    for (const QPointF& point : points)
        if (std::isfinite(point.x()) && std::isfinite(point.y()))
            kept.append(point);
    if (static_cast<std::size_t>(kept.size()) > max_points_)
        kept.remove(0, kept.size() - static_cast<int>(max_points_));
    found->changed = true;
    if (!redraw_timer_.isActive())
        redraw_timer_.start(REDRAW_PERIOD_MS);
}

void PlotPane::clear()
{
    redraw_timer_.stop();
    chart_->removeAllSeries();
    series_.clear();
    fit_axes();
}

void PlotPane::redraw()
{
    redraw_timer_.stop();
    const bool changed = std::any_of(series_.begin(), series_.end(),
                                     [](const Series& series) { return series.changed; });
    if (!changed)
        return;
    // Axes first: the lines are then laid out once, against their final ranges.
    fit_axes();
    for (Series& series : series_) {
        if (!series.changed)
            continue;
        series.line->replace(drawn_points(series.points));
        series.changed = false;
    }
}

void PlotPane::fit_axes()
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    double left = inf, right = -inf, bottom = inf, top = -inf;
    for (const Series& series : series_)
        for (const QPointF& point : series.points) {
            left = std::min(left, point.x());
            right = std::max(right, point.x());
            bottom = std::min(bottom, point.y());
            top = std::max(top, point.y());
        }
    if (left > right) {
        x_axis_->setRange(0, 1);
        y_axis_->setRange(0, 1);
        return;
    }
    // A single value still needs a span to be drawn in.
    const auto fit = [](QtCharts::QValueAxis* axis, double low, double high) {
        if (low == high) {
            const double margin = std::max(std::abs(low) * 0.05, 1.0);
            low -= margin;
            high += margin;
        }
        axis->setRange(low, high);
        axis->applyNiceNumbers();
    };
    fit(x_axis_, left, right);
    fit(y_axis_, bottom, top);
}

bool PlotPane::save_png(const QString& path)
{
    redraw();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(view_->grab().toImage()))
        return fail(path, writer.errorString());
    return save(path, png);
}

bool PlotPane::save_csv(const QString& path)
{
    QByteArray csv;
    QTextStream out(&csv);
    out.setCodec("UTF-8");
    out << "series,x,y\n";
    for (const Series& series : series_) {
        const QString name = csv_field(series.name);
        for (const QPointF& point : series.points)
            out << name << ',' << csv_number(point.x()) << ',' << csv_number(point.y()) << '\n';
    }
    out.flush();
    return save(path, csv);
}

bool PlotPane::save(const QString& path, const QByteArray& bytes)
{
    const QString why = save_whole(path, bytes);
    return why.isEmpty() || fail(path, why);
}

bool PlotPane::fail(const QString& path, const QString& reason)
{
    Q_EMIT failed(tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), reason));
    return false;
}

void PlotPane::on_png_button_clicked()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save the plot as PNG"), QString(),
                                                      tr("PNG images (*.png);;All files (*)"));
    if (!path.isEmpty())
        save_png(path);
}

void PlotPane::on_csv_button_clicked()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save the plot as CSV"), QString(),
                                                      tr("CSV files (*.csv);;All files (*)"));
    if (!path.isEmpty())
        save_csv(path);
}

} // namespace korvan::gui
