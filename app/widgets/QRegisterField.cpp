#include "widgets/QRegisterField.hpp"

#include <QtGlobal>

namespace {

QRegularExpression digits_pattern(const QString& prefix)
{
    return QRegularExpression(prefix + QString::number(QRegisterField::DEFAULT_LENGTH) + "}$");
}

} // namespace

QRegisterField::QRegisterField(QWidget* parent)
    : QLineEdit(parent), length_(DEFAULT_LENGTH), notation_(HEX), value_(0), validator_(this),
      rendering_(false)
{
    connect(this, &QLineEdit::textChanged, this, &QRegisterField::text_changed);
    validator_.setRegularExpression(get_pattern());
    setValidator(&validator_);
}

void QRegisterField::set_value(qint64 value)
{
    if (accepts(value)) {
        value_ = value;
        Q_EMIT value_changed(value);
    }
    render();
}

qint64 QRegisterField::value() const { return value_; }

void QRegisterField::set_notation(ScaleNotation notation)
{
    notation_ = notation;
    validator_.setRegularExpression(get_pattern());
    setValidator(&validator_);
    // Not guarded: when the digits change, the new text is offered back, which re-announces the
    // unchanged value to whoever shows it elsewhere.
    setText(QString::number(value_, notation_));
}

ScaleNotation QRegisterField::notation() const { return notation_; }

void QRegisterField::set_length(unsigned char length) { length_ = length; }

unsigned char QRegisterField::length() const { return length_; }

void QRegisterField::text_changed(const QString& text)
{
    if (rendering_)
        return;
    bool converted = false;
    const qint64 value = text.toLongLong(&converted, notation_);
    // Digits the pattern allows but too many for 64 bits are out of range for every register;
    // refuse them rather than letting the failed conversion read as 0.
    // The whole text, not a part of it: "$" alone would also match before a final line feed.
    const QRegularExpressionMatch digits = get_pattern().match(text);
    if (!converted && digits.hasMatch() && digits.capturedLength() == text.size()) {
        render();
        return;
    }
    set_value(value);
}

bool QRegisterField::accepts(qint64 value) const
{
    if (value < 0)
        return false;
    // 2^63 and beyond exceed every non-negative qint64; shifting that far is undefined.
    if (length_ >= 63)
        return true;
    return value < (qint64(1) << length_);
}

void QRegisterField::render()
{
    const bool outer = rendering_;
    rendering_ = true;
    setText(QString::number(value_, notation_));
    rendering_ = outer;
}

QRegularExpression QRegisterField::get_pattern() const
{
    switch (notation_) {
    case OCT:
        return get_oct_pattern();
    case DEC:
        return get_dec_pattern();
    case BIN:
        return get_bin_pattern();
    default:
        return get_hex_pattern();
    }
}

QRegularExpression QRegisterField::get_bin_pattern() const { return digits_pattern("^[01]{1,"); }

QRegularExpression QRegisterField::get_oct_pattern() const { return digits_pattern("^[0-7]{1,"); }

QRegularExpression QRegisterField::get_dec_pattern() const { return digits_pattern("^\\d{1,"); }

QRegularExpression QRegisterField::get_hex_pattern() const
{
    return digits_pattern("^[0-9a-fA-F]{1,");
}
