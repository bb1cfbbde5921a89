#pragma once
// The field where an amount of cash is typed at a closing (counted cash): digits with one decimal
// separator and at most two decimals, a comma counting as the point ("12,50" is 12.50); whatever is
// typed or pasted beyond that is dropped. A symbol is shown after the text.
#include "shared/widgets/suffix_line_edit.h"

#include <QColor>
#include <functional>

namespace kestrova {

class CashierClosingCashField : public SuffixLineEdit {
    Q_OBJECT
public:
    explicit CashierClosingCashField(const QString& suffix, QWidget* parent = nullptr);

    // What a closing form says when a scanner's burst was taken back from a field.
    static inline const QString kScanIsNoAmount = QStringLiteral("Code scanné ignoré : saisissez le montant au clavier");
    static inline const QString kScanIsNoNote = QStringLiteral("Code scanné ignoré : saisissez la note au clavier");
    // Keeps a scanner out of a closing form (`form`: its dialog, or its pane): a burst ended by
    // Enter in any of its fields is taken back, nothing is confirmed, and `say` gets the line to
    // show (the amount's, or the note's for a text field other than the amount).
    static void refuseScans(QWidget* form, std::function<void(const QString& line)> say);

    // The longest leading part of the text that matches ^\d*([.,]\d{0,2})?.
    static QString filter(const QString& text);
    // The text as an amount, a comma read as the point; 0 when it does not read as a number
    // (empty, a lone separator).
    static double read(const QString& text);
    // The text a stored amount is shown with: without decimals when whole, else two decimals.
    static QString textOf(double amount);
    // The colour of a closing's gap: green below 1, orange from 1 to 100, red above 100 (by the
    // absolute gap, in cents).
    static QColor gapColor(double difference);
    // A closing's gap as shown: "+" before a gap of 0 or more; a negative one carries its own sign.
    static QString gapText(double difference, const QString& symbol);

    double amount() const { return read(text()); }
    // Why the amount cannot be stored (above 1 000 000 000), or empty when it can.
    QString refusal() const;
    // Whether anything but blanks was typed (a lone separator counts).
    bool isBlank() const { return text().trimmed().isEmpty(); }

signals:
    // The kept text changed (typed, pasted or set).
    void amountChanged(double amount);
};

} // namespace kestrova
