#pragma once
// Corrects a stored cash closing: the cash counted and the note. The day's figures stay as stored;
// the gap follows the typed count. Accepted once the correction is stored, so the opener reloads.
// Also the colour rule of a closing's gap, which the till's closing screen shares.
#include "core/database/database_adapter.h"

#include <QColor>
#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace kestrova {

class CashierClosing;
class CashierClosingCashField;

class EditClosingDialog : public QDialog {
    Q_OBJECT
public:
    explicit EditClosingDialog(const Row& closing, QWidget* parent = nullptr);
    explicit EditClosingDialog(const CashierClosing& closing, QWidget* parent = nullptr);

    // Green below 1, orange from 1 to 100, red above 100 (by the absolute gap, in cents).
    static QColor diffColor(double difference);
    // "+" before a gap of 0 or more; a negative one carries its own minus sign.
    static QString signedAmount(double difference, const QString& symbol);

    double liveDifference() const { return difference_; }
    CashierClosingCashField* countedField() const { return counted_; }
    QPlainTextEdit* notesField() const { return notes_; }
    QLabel* differenceLabel() const { return differenceLabel_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString errorText() const;

    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fitToTheme();
    void showError(const QString& message);
    void onCountedChanged(double counted);
    void save();
    void setSaving(bool saving);

    qint64 id_;
    double expectedCash_;
    double difference_ = 0;
    CashierClosingCashField* counted_;
    QPlainTextEdit* notes_;
    QLabel* differenceLabel_;
    QLabel* error_;
    QWidget* body_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPushButton* cancel_;
    QPushButton* save_;
};

} // namespace kestrova
