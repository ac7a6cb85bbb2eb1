#pragma once

#include <QTimer>
#include <QWidget>

class QHideEvent;
class QShowEvent;

namespace korvan::controller {
class Instruments;
}

namespace korvan::gui {

class BenchHealth;
class GeneratorBox;
class MultimeterBox;

// The "Instruments" tab: the generator and the multimeter side by side (see GeneratorBox and
// MultimeterBox), driven through the Instruments controller. While the tab is shown, what the
// bench knows of them is read again twice a second, so a setting a script made, or a failure
// it met, shows here too.
class InstrumentsWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int REFRESH_PERIOD_MS = 500;

    // health, which shows the bench's failures, must outlive the tab.
    explicit InstrumentsWidget(BenchHealth& health, QWidget* parent = nullptr);
    ~InstrumentsWidget() override;

    korvan::controller::Instruments& controller();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    BenchHealth& health_;
    korvan::controller::Instruments* controller_;
    GeneratorBox* generator_;
    MultimeterBox* multimeter_;
    QTimer refresh_timer_;
};

} // namespace korvan::gui
