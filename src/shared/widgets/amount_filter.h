#pragma once
// Amounts typed at the till (a line's rebate, the global discount, the cash given): while typed, a
// field keeps only its longest leading run of digits with at most one decimal point (a comma typed
// becomes one) and two decimals, so a third decimal is refused; the text reads as a number, 0 when
// it cannot be read.
#include <QObject>
#include <QString>

class QLineEdit;

namespace kestrova {

class AmountFilter : public QObject {
    Q_OBJECT
public:
    // The longest leading part of the text that matches ^\d*[.,]?\d{0,2}, its comma written as a point.
    static QString filter(const QString& text);
    // The text as an amount; 0 for an empty or unreadable text.
    static double read(const QString& text);
    // The text of an amount in a field: empty for 0, without decimals when whole, else two decimals
    // (50 is written 50, 12.5 is written 12.50).
    static QString text(double value);
    // Filters every edit of the field as it is typed or pasted, keeping the cursor where it was.
    // The filter lives as long as the field.
    static AmountFilter* attach(QLineEdit* field);

signals:
    // The cashier changed the text; `text` is what the field keeps.
    void edited(const QString& text);

private:
    explicit AmountFilter(QLineEdit* field);
};

} // namespace kestrova
