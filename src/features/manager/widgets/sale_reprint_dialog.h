#pragma once
// Prints a stored sale's receipt again, with the mention of a cancelled sale: the receipt printer
// when one is available, else the PDF page the till prints. Accepted only once a printer took it.
#include "core/models/sale.h"
#include "core/models/sale_line.h"

#include <QDialog>
#include <optional>

class QLabel;
class QPushButton;

namespace kestrova {

class ManagerProvider;

class SaleReprintDialog : public QDialog {
    Q_OBJECT
public:
    SaleReprintDialog(ManagerProvider& manager, const Sale& sale, QWidget* parent = nullptr);

    void print();

    QLabel* itemCountLabel() const { return itemCount_; }
    QPushButton* printButton() const { return print_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString errorText() const;

private:
    void showError(const QString& text);
    void setPrinting(bool printing);

    ManagerProvider& manager_;
    Sale sale_;
    std::optional<QList<SaleLine>> lines_;
    QLabel* itemCount_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* print_;
};

} // namespace kestrova
