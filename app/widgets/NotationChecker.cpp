#include "widgets/NotationChecker.hpp"

#include "ui_NotationForm.h"

NotationChecker::NotationChecker(QWidget* parent) : QWidget(parent), form_(new Ui_NotationForm)
{
    form_->setupUi(this);

    connect(form_->bin_button_, &QRadioButton::pressed, this, [this] { Q_EMIT change(BIN); });
    connect(form_->oct_button_, &QRadioButton::pressed, this, [this] { Q_EMIT change(OCT); });
    connect(form_->dec_button_, &QRadioButton::pressed, this, [this] { Q_EMIT change(DEC); });
    connect(form_->hex_button_, &QRadioButton::pressed, this, [this] { Q_EMIT change(HEX); });

    // Every register field starts in hexadecimal, so there is nothing to announce here.
    form_->hex_button_->setChecked(true);
}

NotationChecker::~NotationChecker() { delete form_; }
