#pragma once

#include <QStyledItemDelegate>

namespace korvan::gui {

// Edits a cell of the register table that holds one bit: the editor takes a single 0 or 1, and
// nothing else reaches the cell.
class BitCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    // An editor left empty gives the cell nothing.
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
};

} // namespace korvan::gui
