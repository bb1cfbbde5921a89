/*
 * Converts an expense between its row map, its members and its log text. One table ties each
 * category to its stored French text and its English log name, and the conversions in both
 * directions search it. A text that matches no entry becomes the category other.
 */
#include "core/models/expense.h"

#include "core/models/row_reader.h"

#include <array>

namespace kestrova {

namespace {
struct CategoryName {
    ExpenseCategory category;
    const char* stored;
    const char* name;
};
// A new category needs a row here, or it is stored and logged as other. The row for other must
// stay last, because entry falls back on the last one.
constexpr std::array<CategoryName, 6> kCategories{{
    {ExpenseCategory::rent, "loyer", "rent"},
    {ExpenseCategory::supplier, "fournisseur", "supplier"},
    {ExpenseCategory::salary, "salaire", "salary"},
    {ExpenseCategory::fixedCosts, "charges_fixes", "fixedCosts"},
    {ExpenseCategory::maintenance, "entretien", "maintenance"},
    {ExpenseCategory::other, "autre", "other"},
}};

// The reference points into the constant table, so it stays valid after the call.
const CategoryName& entry(ExpenseCategory category) {
    for (const auto& e : kCategories)
        if (e.category == category) return e;
    return kCategories.back();
}
} // namespace

QString dbValue(ExpenseCategory category) { return QString::fromLatin1(entry(category).stored); }

ExpenseCategory expenseCategoryFromString(const QString& text) {
    // Compares exactly: "loyer" gives rent, but "Loyer" gives other.
    for (const auto& e : kCategories)
        if (text == QLatin1String(e.stored)) return e.category;
    return ExpenseCategory::other;
}

QString logText(ExpenseCategory category) {
    return QStringLiteral("ExpenseCategory.") + QLatin1String(entry(category).name);
}

Expense Expense::fromMap(const QVariantMap& map) {
    const RowReader r(map, "Expense");
    Expense e;
    e.id = r.optionalInteger("id");
    e.date = r.text("date");
    // The key is required, yet an unknown text is accepted as other, and toMap then writes "autre"
    // in its place.
    e.category = expenseCategoryFromString(r.text("category"));
    e.label = r.text("label");
    e.amount = r.number("amount");
    e.paymentMode = r.text("payment_mode");
    e.notes = r.optionalText("notes");
    e.createdAt = r.text("created_at");
    return e;
}

QVariantMap Expense::toMap() const {
    QVariantMap m;
    if (id) m.insert(QStringLiteral("id"), *id);
    m.insert(QStringLiteral("date"), date);
    m.insert(QStringLiteral("category"), dbValue(category));
    m.insert(QStringLiteral("label"), label);
    m.insert(QStringLiteral("amount"), amount);
    m.insert(QStringLiteral("payment_mode"), paymentMode);
    m.insert(QStringLiteral("notes"), nullable(notes));
    m.insert(QStringLiteral("created_at"), createdAt);
    return m;
}

const QStringList& Expense::columns() {
    static const QStringList names{"id", "date", "category", "label", "amount", "payment_mode", "notes", "created_at"};
    return names;
}

QString Expense::toString() const {
    // QString::number keeps six significant digits by default, so an amount of 1234567 shows as
    // 1.23457e+06; this text is not for exact figures.
    return QStringLiteral("Expense(id: %1, date: %2, category: %3, amount: %4)")
        .arg(id ? QString::number(*id) : QStringLiteral("null"), date, dbValue(category), QString::number(amount));
}

} // namespace kestrova
