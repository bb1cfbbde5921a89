#pragma once
// The back office's reports tab: a period (six quick ones or a free range), the report filters,
// the period's figures against the period before, the peak hour and the highest sale, revenue by
// hour and by day, free items, the payment split, the ten best sellers, the day (Z) report and
// the sales report exports.
#include "features/manager/manager_provider.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>
#include <utility>

class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace kestrova {

class SimpleBarChart;

class ReportsTab : public QWidget {
    Q_OBJECT
public:
    explicit ReportsTab(ManagerProvider& manager, QWidget* parent = nullptr);

    // The range of a quick period ("today", "yesterday", "last7", "last30", "month", "prevMonth")
    // at the moment `now`; days are calendar days.
    static std::pair<QDateTime, QDateTime> quickPeriod(const QString& key, const QDateTime& now);
    // "↑ 12% vs période préc. (…)": the arrow and the rounded change, then the previous value.
    static QString changeLine(double percent, const QString& previous);
    // The share of a payment mode in the total, one decimal and "%".
    static QString shareText(double amount, double total);

    void setQuickPeriod(const QString& key);
    // As the picker does: the first day at 00:00 to the end of the last day.
    void setCustomRange(const QDate& first, const QDate& last);
    // Loads the figures of the stored range (or of the given one, which becomes the stored range)
    // behind the progress indicator.
    void refresh();
    void refresh(const QDateTime& start, const QDateTime& end);
    bool isLoading() const { return loading_; }

    // For tests.
    PeriodStats periodSummary() const { return summary_; }
    QList<DailyRevenue> dailyRevenue() const { return daily_; }
    QComboBox* paymentBox() const { return payment_; }
    QLineEdit* minField() const { return min_; }
    QLineEdit* maxField() const { return max_; }
    QPushButton* discountChip() const { return discount_; }
    QPushButton* freeItemsChip() const { return freeChip_; }
    QPushButton* rangeButton() const { return range_; }
    QPushButton* zReportButton() const { return zReport_; }
    QString cardValue(const QString& title) const;
    QString comparisonLine(const QString& title) const;
    SimpleBarChart* hourlyChart() const { return hourly_; }
    SimpleBarChart* dailyChart() const { return dailyChart_; }
    QTableWidget* topTable() const { return top_; }
    QTableWidget* freeItemsTable() const { return freeTable_; }
    QWidget* paymentSection() const { return paymentSection_; }

private:
    void build();
    void showFigures();
    void takeOwnFigures();
    void endLoading();
    void pickCustomRange();
    void applyFilters(bool paymentChanged, bool minChanged, bool maxChanged);
    void exportPdf();
    void exportExcel();

    ManagerProvider& manager_;
    PeriodStats summary_;
    QList<DailyRevenue> daily_;
    bool loading_ = false;

    QStackedWidget* stack_ = nullptr;
    QPushButton* range_ = nullptr;
    QPushButton* zReport_ = nullptr;
    QComboBox* payment_ = nullptr;
    QLineEdit* min_ = nullptr;
    QLineEdit* max_ = nullptr;
    QPushButton* discount_ = nullptr;
    QPushButton* freeChip_ = nullptr;
    QWidget* comparison_ = nullptr;
    QWidget* hourlySection_ = nullptr;
    SimpleBarChart* hourly_ = nullptr;
    QWidget* freeSection_ = nullptr;
    QLabel* freeTitle_ = nullptr;
    QTableWidget* freeTable_ = nullptr;
    QWidget* dailySection_ = nullptr;
    SimpleBarChart* dailyChart_ = nullptr;
    QWidget* paymentSection_ = nullptr;
    QWidget* topSection_ = nullptr;
    QTableWidget* top_ = nullptr;
};

} // namespace kestrova
