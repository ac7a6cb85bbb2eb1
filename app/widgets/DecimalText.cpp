#include "widgets/DecimalText.hpp"

#include <QDoubleSpinBox>
#include <QLocale>

namespace korvan::gui {

std::string decimal_text(const QDoubleSpinBox& box)
{
    const QLocale locale = box.locale();
    QString text = box.cleanText();
    text.remove(locale.groupSeparator());
    text.replace(locale.decimalPoint(), QLatin1Char('.'));
    return text.toStdString();
}

} // namespace korvan::gui
