#include "instruments/ValueLabel.hpp"

#include <QLabel>

namespace korvan::gui {

QString no_value() { return QStringLiteral("\u2014"); }

QLabel* value_label(const char* name, const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString identity_text(const std::string& identity)
{
    return identity.empty() ? no_value() : QString::fromStdString(identity);
}

} // namespace korvan::gui
