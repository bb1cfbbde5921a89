#pragma once
// The expenses pane of the accounting tab: the expenses of a period with their total, a form that
// records one, their deletion after a question, and the totals by category.
#include "core/models/expense.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace kestrova {

class ManagerProvider;

class ExpensesPane : public QWidget {
    Q_OBJECT
public:
    explicit ExpensesPane(ManagerProvider& manager, QWidget* parent = nullptr);

    // A scanner's burst in the form is taken back, and its Enter records nothing.
    static inline const QString kScanIsNoExpense =
        QStringLiteral("Code scanné ignoré : saisissez la dépense au clavier");
    // The largest expense a shop records at once: beyond it an amount is a slip (a code, a key
    // held down), refused where it is typed.
    static constexpr double kMaxAmount = 100'000'000;
    static QString amountTooLarge();

    // Labels of a category and of a payment mode; an unknown mode key is written as stored.
    static QString categoryLabel(ExpenseCategory category);
    static QString modeLabel(const QString& mode);
    // The longest leading part of a typed amount that is digits with one decimal point and at most
    // two decimals; blanks are dropped first and a comma counts as the point.
    static QString filterAmount(const QString& text);
    // The amount typed, or none when it does not read as a number.
    static std::optional<double> readAmount(const QString& text);

    QDateTime periodStart() const { return start_; }
    QDateTime periodEnd() const { return end_; }
    // Sets the period as the picker does and loads it.
    void setPeriod(const QDate& first, const QDate& last);
    void setFormDate(const QDate& day);
    void addExpense();
    void deleteExpense(qint64 id);

    // For tests.
    QPushButton* periodButton() const { return periodButton_; }
    QLabel* totalLabel() const { return total_; }
    QPushButton* formDateButton() const { return dateButton_; }
    QComboBox* categoryBox() const { return category_; }
    QLineEdit* labelField() const { return label_; }
    QLineEdit* amountField() const { return amount_; }
    QComboBox* modeBox() const { return mode_; }
    QLineEdit* notesField() const { return notes_; }
    QPushButton* addButton() const { return add_; }
    QTableWidget* table() const { return table_; }
    QLabel* emptyLabel() const { return empty_; }
    QFrame* summaryCard() const { return summary_; }
    // The lines of the summary card: label and amount, TOTAL last.
    QList<QPair<QString, QString>> summaryLines() const;
    // True while the expenses of the period are read (on a worker).
    bool isLoading() const { return loading_ > 0; }

private:
    // Reads the period's expenses on a worker; the newest load shows them and frees the form.
    void load();
    void refresh();
    void pickPeriod();
    void pickFormDate();
    void setBusy(bool busy);

    ManagerProvider& manager_;
    int loading_ = 0;
    QDateTime start_;
    QDateTime end_;
    QDate formDate_;
    bool busy_ = false;

    QPushButton* periodButton_ = nullptr;
    QLabel* total_ = nullptr;
    QPushButton* dateButton_ = nullptr;
    QComboBox* category_ = nullptr;
    QLineEdit* label_ = nullptr;
    QLineEdit* amount_ = nullptr;
    QComboBox* mode_ = nullptr;
    QLineEdit* notes_ = nullptr;
    QPushButton* add_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* empty_ = nullptr;
    QFrame* summary_ = nullptr;
    QVBoxLayout* summaryRows_ = nullptr;
};

} // namespace kestrova
