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

class QLabel;
class QPushButton;
class QStackedWidget;

namespace kestrova {

class SimpleBarChart;

class BalancePane : public QWidget {
    Q_OBJECT
public:
    explicit BalancePane(ManagerProvider& manager, QWidget* parent = nullptr);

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
    SimpleBarChart* chart() const { return chart_; }
    QList<WeekFigures> weeks() const { return weeks_; }
    bool isLoading() const { return loading_; }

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
    SimpleBarChart* chart_ = nullptr;
};

} // namespace kestrova
