#pragma once

#include <QMetaType>
#include <QtGlobal>

// The radix a register value is shown and typed in; the value is the base handed to every
// number/text conversion, so it must stay the radix itself.
enum ScaleNotation : quint32 { BIN = 2, OCT = 8, DEC = 10, HEX = 16 };

Q_DECLARE_METATYPE(ScaleNotation)
