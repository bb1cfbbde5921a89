#pragma once
// Sends a stored sale's receipt again to the receipt printer, with the mention of a cancelled sale.
// Accepted once the receipt has been handed over.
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
    // Whether the last print reached the receipt printer; the dialog closes with yes either way.
    bool sent() const { return sent_; }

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
    bool sent_ = false;
    QLabel* itemCount_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* print_;
};

} // namespace kestrova
