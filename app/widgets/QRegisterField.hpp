#pragma once

#include "widgets/ScaleNotation.hpp"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QString>

// A line edit holding one register value of a given width in bits, shown in the current
// notation. The text is always re-rendered from the held value, so the two never disagree.
class QRegisterField : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(ScaleNotation notation READ notation WRITE set_notation)
    Q_PROPERTY(unsigned char length READ length WRITE set_length)

public:
    // Also the digit bound of every input pattern: 64 binary digits is the longest text any
    // register can need.
    static constexpr quint8 DEFAULT_LENGTH = 64;

    explicit QRegisterField(QWidget* parent = nullptr);

    // Takes a value in [0, 2^length); anything else is refused and the held value's text is
    // put back, without a signal.
    void set_value(qint64 value);
    qint64 value() const;

    void set_notation(ScaleNotation notation);
    ScaleNotation notation() const;

    // Only the bound of later values: the held value is not re-checked.
    void set_length(unsigned char length);
    unsigned char length() const;

Q_SIGNALS:
    void value_changed(qint64 value);

private Q_SLOTS:
    void text_changed(const QString& text);

private:
    bool accepts(qint64 value) const;
    void render();

    QRegularExpression get_pattern() const;
    QRegularExpression get_bin_pattern() const;
    QRegularExpression get_oct_pattern() const;
    QRegularExpression get_dec_pattern() const;
    QRegularExpression get_hex_pattern() const;

    quint8 length_;
    ScaleNotation notation_;
    qint64 value_;
    QRegularExpressionValidator validator_;
    // Set while the field rewrites its own text, so that rewrite is not offered back as an edit.
    bool rendering_;
};
