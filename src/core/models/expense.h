#pragma once
// One `expenses` row: money the shop paid out, on a day, in a category.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace kestrova {

enum class ExpenseCategory { rent, supplier, salary, fixedCosts, maintenance, other };

// Stored French texts: "loyer", "fournisseur", "salaire", "charges_fixes", "entretien", "autre".
QString dbValue(ExpenseCategory category);
// Any text outside the six gives other.
ExpenseCategory expenseCategoryFromString(const QString& text);
QString logText(ExpenseCategory category);  // "ExpenseCategory.fixedCosts"

class Expense {
public:
    std::optional<qint64> id;
    QString date;  // the day, "yyyy-MM-dd"
    ExpenseCategory category = ExpenseCategory::other;
    QString label;
    double amount = 0;
    QString paymentMode;  // "cash", "card", "check" or "transfer"
    std::optional<QString> notes;
    QString createdAt;

    // Throws InvalidRecord on a value of the wrong kind or a missing required key.
    static Expense fromMap(const QVariantMap& map);
    QVariantMap toMap() const;
    static const QStringList& columns();

    QString toString() const;
};

} // namespace kestrova
