#pragma once
// The day (Z) report: today's sales summary, revenue by hour, the five best sellers of the day and
// the cash the day's closing will expect. It closes nothing and stores nothing; it can be sent to
// the receipt printer as plain lines.
#include "features/manager/widgets/z_report_lines.h"

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;

namespace kestrova {

class ZReportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ZReportDialog(QWidget* parent = nullptr);

    // Its width, unless three figures side by side at a large text scale need more.
    static constexpr int kWidth = 640;

    // Opens the report over the window of `over`; a tap outside closes it.
    static ZReportDialog* showOver(QWidget* over);

    bool isLoading() const { return loading_; }
    const ZReportData& data() const { return data_; }
    QPushButton* printButton() const { return print_; }
    QPushButton* closeButton() const { return close_; }
    // The hourly bars as drawn: 24 values, hour 0 first.
    QList<double> hourlyBars() const;
    QTableWidget* hourlyTable() const { return hourly_; }
    QTableWidget* topTable() const { return top_; }
    // The texts of the summary figures, the cash rows and the empty-list notes, for tests.
    QString figureText(const QString& label) const;
    QStringList emptyNotes() const;

    void print();
    // Shown over a page in the dark theme (the till's): drawn in it.
    bool isDark() const;

private:
    void load();
    void buildReport();
    void fitWidth();

    bool loading_ = true;
    bool printing_ = false;
    ZReportData data_;
    QStackedWidget* stack_;
    QLabel* note_ = nullptr;
    QFrame* rule_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* chart_ = nullptr;
    QTableWidget* hourly_ = nullptr;
    QTableWidget* top_ = nullptr;
    QPushButton* print_;
    QPushButton* close_;
};

} // namespace kestrova
