#pragma once

#include <QString>

#include <string>

class QLabel;

namespace korvan::gui {

// What a value label shows while there is no value: a dash.
QString no_value();

// A label for a value the user may want to copy, named for tests, showing text.
QLabel* value_label(const char* name, const QString& text = no_value());

// An instrument's *IDN? answer, or the dash when none was asked or heard.
QString identity_text(const std::string& identity);

} // namespace korvan::gui
