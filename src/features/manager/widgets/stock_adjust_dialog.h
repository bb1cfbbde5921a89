#pragma once
// The stock correction of one product: the counted quantity and the reason of the change.
#include <QDialog>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace kestrova {

class StockAdjustDialog : public QDialog {
    Q_OBJECT
public:
    static const QStringList& reasons();
    // The line under the fields when a scan lands in the dialog.
    static inline const QString kScanIsNoQuantity =
        QStringLiteral("Code scanné ignoré : saisissez la quantité au clavier");

    explicit StockAdjustDialog(double currentStock, QWidget* parent = nullptr);

    // Opens the dialog over the window of `over`; `done` gets the quantity read and the reason
    // after "Confirmer", none otherwise (or when the quantity cannot be read).
    static StockAdjustDialog* openOver(QWidget* over, double currentStock,
                                       std::function<void(std::optional<double> quantity, const QString& reason)> done);

    // The current stock as the field starts: 12 for 12.0, 2.5, 0.125 (three decimals at most).
    static QString startText(double stock);
    // The field's quantity; none when it is no number or below 0.
    std::optional<double> quantity() const;
    QString reason() const;
    QLineEdit* quantityField() const { return quantity_; }
    QComboBox* reasonChoice() const { return reason_; }
    // The line shown when a scan was taken back; empty when none is up.
    QString hintText() const;

private:
    void showHint(const QString& text);

    QLineEdit* quantity_;
    QComboBox* reason_;
    QLabel* hint_;
};

} // namespace kestrova
