#pragma once
// The balance pane of the accounting tab: a period's revenue with its split by payment mode, its
// expenses, the net result, and revenue against expenses week by week. The revenue is that of the
// report sales, so a filter left set in the reports tab narrows it; expenses are never filtered.
#include "features/manager/manager_provider.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

class QChartView;
class QLabel;
class QPushButton;
class QStackedWidget;
class QBarSeries;

namespace kestrova {

// One week of the chart: "S1", "S2", ... counted from the period's first day.
struct WeekFigures {
    QString week;
    double revenue = 0;
    double expenses = 0;
};

class BalancePane : public QWidget {
    Q_OBJECT
public:
    explicit BalancePane(ManagerProvider& manager, QWidget* parent = nullptr);

    // Seven calendar days a week from the day of start, the last one cut at the day of end; each
    // sale and each expense of the period falls into exactly one week. Throws when an expense total
    // cannot be read.
    static QList<WeekFigures> buildWeeklyData(ManagerProvider& manager, const QDateTime& start, const QDateTime& end);
    // The top of the chart's axis: 1.2 times the largest bar, plus 1.
    static double axisMax(const QList<WeekFigures>& weeks);
    static QString modeLabel(const QString& mode);

    QDateTime periodStart() const { return start_; }
    QDateTime periodEnd() const { return end_; }
    // As the picker does: from the first day at 00:00 to the end of the last day.
    void setPeriod(const QDate& first, const QDate& last);

    // For tests.
    QPushButton* periodButton() const { return periodButton_; }
    QLabel* revenueLabel() const { return revenue_; }
    QLabel* revenueSplitLabel() const { return split_; }
    QLabel* expensesLabel() const { return expenses_; }
    QLabel* netLabel() const { return net_; }
    QLabel* netIcon() const { return netIcon_; }
    QChartView* chartView() const { return chart_; }
    QList<WeekFigures> weeks() const { return weeks_; }

private:
    void load();
    void pickPeriod();
    void showFigures();

    ManagerProvider& manager_;
    QDateTime start_;
    QDateTime end_;
    AccountingBalance balance_;
    QList<WeekFigures> weeks_;
    bool loading_ = false;

    QStackedWidget* stack_ = nullptr;
    QPushButton* periodButton_ = nullptr;
    QLabel* revenue_ = nullptr;
    QLabel* split_ = nullptr;
    QLabel* expenses_ = nullptr;
    QLabel* net_ = nullptr;
    QLabel* netIcon_ = nullptr;
    QLabel* chartTitle_ = nullptr;
    QChartView* chart_ = nullptr;
};

} // namespace kestrova
