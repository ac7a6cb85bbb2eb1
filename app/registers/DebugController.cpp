#include "registers/DebugController.hpp"

#include "registers/DebugWidget.hpp"
#include "registers/SpiLog.hpp"

#include <korvan/Stand.hpp>

namespace korvan::controller {

Debug::Debug(QObject* parent) : CommonController(parent), image_watch_(stand()->chip_image()) {}

Debug::~Debug() { stand()->board.set_spi_observer(nullptr); }

void Debug::initialize(korvan::gui::DebugWidget& widget)
{
    connect_signals(widget);
    add_registers(widget);
}

korvan::ChipImage::Words Debug::chip_words() const { return image_watch_.words(); }

unsigned char Debug::registers_capacity() const { return stand()->registers_.capacity(); }

void Debug::observe_spi(std::shared_ptr<korvan::gui::SpiLog> log)
{
    stand()->board.set_spi_observer(
        [log = std::move(log)](const korvan::SpiExchange& exchange) { log->record(exchange); });
}

void Debug::connect_signals(korvan::gui::DebugWidget& widget)
{
    connect(this, &Debug::update_register, &widget, &korvan::gui::DebugWidget::update_register);
    connect(this, &Debug::io_error, &widget, &korvan::gui::DebugWidget::io_error);
    connect(&image_watch_, &korvan::gui::ChipImageWatch::changed, &widget,
            [this, &widget] { widget.follow_image(chip_words()); });
}

void Debug::add_registers(korvan::gui::DebugWidget& widget)
{
    for (const korvan::chip::Register* reg : stand()->registers_.registers)
        widget.add_register(*reg);
}

} // namespace korvan::controller
