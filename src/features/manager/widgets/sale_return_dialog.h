#pragma once
// Takes back some or all of a sale's items: the manager ticks lines and sets the quantities, sees
// the refund that will be stored, gives a reason and the manager password. Accepted once the return
// is stored (stock back, a sale returned whole cancelled).
#include "core/database/database_adapter.h"
#include "core/models/sale.h"
#include "core/models/sale_line.h"
#include "core/pricing/refund_pricing.h"
#include "core/repositories/return_repository.h"

#include "features/manager/widgets/sale_dialog_parts.h"
#include "shared/widgets/password_field.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QSet>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kestrova {

class ManagerProvider;

class SaleReturnDialog : public QDialog {
    Q_OBJECT
public:
    // The line shown when a scanner's burst reached the dialog: in the reason, in the password,
    // anywhere else (a quantity, a box, a button).
    static inline const QString kScanIsNoReason = QStringLiteral("Code scanné ignoré : saisissez le motif au clavier");
    static inline const QString kScanIsNoPassword = sale_dialog_parts::kScanIsNoPassword;
    static inline const QString kScanIsNoQuantity =
        QStringLiteral("Code scanné ignoré : saisissez la quantité au clavier");

    SaleReturnDialog(ManagerProvider& manager, const Sale& sale, QWidget* parent = nullptr);

    // 3.0 gives "3", 2.5 gives "2.50".
    static QString formatQty(double quantity);
    // The field's text read as a quantity: "," as ".", 0 when it does not read.
    static double typedQuantity(const QString& text);

    void selectAll();
    void deselectAll();
    void submit();

    bool isLoading() const { return loading_; }
    int lineCount() const { return int(lines_.size()); }
    int selectedCount() const;
    // What the return would refund, as the repository will store it.
    double totalRefund() const;
    QCheckBox* checkBox(int line) const { return rows_.at(line).check; }
    QLineEdit* quantityField(int line) const { return rows_.at(line).quantity; }
    QLabel* soldLabel(int line) const { return rows_.at(line).sold; }
    QLabel* returnedLabel(int line) const { return rows_.at(line).returned; }
    QLabel* refundLabel(int line) const { return rows_.at(line).refund; }
    QWidget* lineRow(int line) const { return rows_.at(line).row; }
    QLabel* totalLabel() const { return total_; }
    QLabel* selectionLabel() const { return selection_; }
    QPlainTextEdit* reasonField() const { return reason_; }
    PasswordField* passwordField() const { return password_; }
    QPushButton* submitButton() const { return submit_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* selectAllButton() const { return selectAll_; }
    QPushButton* deselectAllButton() const { return deselectAll_; }
    QString errorText() const;

private:
    struct LineRow {
        QWidget* row = nullptr;
        QCheckBox* check = nullptr;
        QLabel* title = nullptr;
        QLabel* sold = nullptr;
        QLabel* returned = nullptr;
        QLineEdit* quantity = nullptr;
        QLabel* refund = nullptr;
    };

    void load();
    void buildLines();
    // After the store refused the return: what is already returned, read again (another till may
    // have returned some of the sale since the dialog opened), so the lines show what is left: a
    // line with nothing left closes, a quantity above what is left of a line returned elsewhere
    // comes down to it. Answers the first line whose quantity came down, -1 when none did.
    int reloadReturned();
    // Draws a line as what is left of it says: one with nothing left greyed, its box and field off.
    void showLineState(int line);
    double maxReturnable(int line) const;
    qint64 lineId(int line) const;
    void toggleSelect(int line, bool ticked);
    void onQuantityChanged(int line, const QString& text);
    // The refund of each line as the repository will price this request (0 for a line not sent).
    QList<double> quote(double* total) const;
    void updateTotals();
    void showError(const QString& text);
    QString scanRefusal(const QWidget* field) const;
    void setSubmitting(bool submitting);
    // One entry per selected line whose typed quantity is above 0, in line order.
    QList<ReturnRequestItem> returnRequest() const;

    ManagerProvider& manager_;
    Sale sale_;
    bool loading_ = true;
    QList<SaleLine> lines_;
    QMap<qint64, double> returned_;
    RefundBasis basis_;
    QSet<qint64> selected_;
    QList<LineRow> rows_;

    QStackedWidget* body_;
    QVBoxLayout* linesLayout_;
    QLabel* noLines_;
    QLabel* selection_;
    QLabel* total_;
    QPlainTextEdit* reason_;
    PasswordField* password_;
    QLabel* error_;
    QPushButton* selectAll_;
    QPushButton* deselectAll_;
    QPushButton* cancel_;
    QPushButton* submit_;
};

} // namespace kestrova
