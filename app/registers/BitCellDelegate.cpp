#include "registers/BitCellDelegate.hpp"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace korvan::gui {

QWidget* BitCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex&) const
{
    auto* editor = new QLineEdit(parent);
    editor->setMaxLength(1);
    editor->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[01]")), editor));
    return editor;
}

void BitCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                   const QModelIndex& index) const
{
    const auto* line = qobject_cast<QLineEdit*>(editor);
    if (line && line->hasAcceptableInput())
        model->setData(index, line->text(), Qt::EditRole);
}

} // namespace korvan::gui
