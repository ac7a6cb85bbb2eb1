#include "control/ChipReadBack.hpp"

#include "control/ControlController.hpp"
#include "control/ControlOptions.hpp"
#include "control/ControlWords.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include <utility>

namespace korvan::gui {

namespace {
constexpr int SPACE_AFTER = 12;
}

ChipReadBack::ChipReadBack(korvan::controller::Control& controller, ControlOptions& options,
                           Show show, QWidget* parent)
    : QWidget(parent), controller_(controller), options_(options), show_(std::move(show)),
      button_(new QPushButton(tr("Read back"))), summary_(new QLabel)
{
    button_->setObjectName("read_back_button_");
    button_->setToolTip(tr("Show what the chip holds: the values the bench last wrote or read, "
                           "reading from the chip the registers it does not know"));
    summary_->setObjectName("chip_marks_");
    auto* layout = new QHBoxLayout(this);
    // Room before whatever follows in the row, the power-down hint beside "Set".
    layout->setContentsMargins(0, 0, SPACE_AFTER, 0);
    layout->addWidget(button_);
    layout->addWidget(summary_);
    connect(button_, &QPushButton::clicked, this, &ChipReadBack::read_back);
    connect(&controller_, &korvan::controller::Control::chip_image_changed, this,
            &ChipReadBack::refresh_marks);
}

void ChipReadBack::read_back()
{
    if (const auto config = controller_.read_back())
        show_(*config);
    refresh_marks();
}

void ChipReadBack::refresh_marks()
{
    const korvan::ChipImage::Words words = controller_.chip_words();
    const korvan::chip::Chip& map = controller_.chip_map();
    RegistersConfig chip{};
    // A map without a field the panel sets is reported when it is used; every option then
    // counts as not what the chip holds.
    configuration_in(map, words, chip);
    const ControlOptions::Marks marks =
        options_.mark(chip, [&](korvan::chip::Register korvan::chip::Chip::*reg) {
            return words[(map.*reg).command()].has_value();
        });
    const auto options = [](int count) {
        return count == 1 ? tr("1 option") : tr("%1 options").arg(count);
    };
    QStringList parts;
    if (marks.unknown > 0)
        parts << tr("%1 not yet written to the chip").arg(options(marks.unknown));
    if (marks.differing > 0)
        parts << tr("%1 not what the chip holds").arg(options(marks.differing));
    summary_->setText(parts.join(QStringLiteral("; ")));
}

} // namespace korvan::gui
