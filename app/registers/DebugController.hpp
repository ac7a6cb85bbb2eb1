#pragma once

#include "common/ChipImageWatch.hpp"
#include "common/CommonController.hpp"

#include <korvan/ChipImage.hpp>

#include <memory>

namespace korvan::gui {
class DebugWidget;
class SpiLog;
} // namespace korvan::gui

namespace korvan::controller {

// Behind the Debug tab: fills its table from the chip map, carries its register writes and
// reads to the bench (the inherited operations and signals) and has it follow the bench's chip
// image, whoever writes the chip.
class Debug : public CommonController {
    Q_OBJECT

public:
    explicit Debug(QObject* parent = nullptr);
    // Stops feeding the log.
    ~Debug() override;

    // Connects the results and the chip image to the panel, then gives it every register of
    // the chip map.
    void initialize(korvan::gui::DebugWidget& widget);
    korvan::ChipImage::Words chip_words() const;
    // The chip map's register width in bits.
    unsigned char registers_capacity() const;
    // Every SPI exchange of the bench, from any thread, goes to log from now on.
    void observe_spi(std::shared_ptr<korvan::gui::SpiLog> log);

private:
    void connect_signals(korvan::gui::DebugWidget& widget);
    void add_registers(korvan::gui::DebugWidget& widget);

    korvan::gui::ChipImageWatch image_watch_;
};

} // namespace korvan::controller
