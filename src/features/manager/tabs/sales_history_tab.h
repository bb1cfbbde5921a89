#pragma once
// The back office's sales history: the stored sales newest first, 50 to a page, narrowed by a
// period, a payment mode, an amount range and a customer name; each row opens the sale's detail,
// its reprint, its return or, once cancelled, its deletion; two buttons export the period's report.
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <utility>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTimer;

namespace kestrova {

class ManagerProvider;
class SalesHistoryModel;
struct Sale;

class SalesHistoryTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCustomerNameDelayMs = 300;

    explicit SalesHistoryTab(ManagerProvider& manager, QWidget* parent = nullptr);
    ~SalesHistoryTab() override;

    // The picked period (both days included) becomes the chosen range and the filters are applied.
    void applyDateRange(const QDate& first, const QDate& last);
    // The five filters of the bar, each set on the back office's state (the customer name aside).
    void applyFilters();
    void resetFilters();
    // The period an export covers: the chosen range, else 1 January 2000 to now.
    std::pair<QDateTime, QDateTime> exportPeriod() const;
    void exportPdf();
    void exportExcel();

    // Row actions, by row of the page.
    void showDetail(int row);
    void showReprintDialog(int row);
    void deleteSale(int row);
    void manageReturn(int row);

    SalesHistoryModel* model() const { return model_; }
    QTableView* table() const { return table_; }
    QLabel* countLabel() const { return count_; }
    QPushButton* filterToggle() const { return filterToggle_; }
    QFrame* filterBar() const { return filterBar_; }
    QPushButton* dateButton() const { return dateButton_; }
    QComboBox* modeBox() const { return modeBox_; }
    QLineEdit* minField() const { return minField_; }
    QLineEdit* maxField() const { return maxField_; }
    QLineEdit* customerField() const { return customerField_; }
    QPushButton* resetButton() const { return resetButton_; }
    QPushButton* pdfButton() const { return pdfButton_; }
    QPushButton* excelButton() const { return excelButton_; }
    QPushButton* prevButton() const { return prev_; }
    QPushButton* nextButton() const { return next_; }
    QLabel* pageLabel() const { return pageLabel_; }
    QLabel* emptyLabel() const { return empty_; }
    QWidget* pager() const { return pager_; }
    bool isExporting() const { return exporting_; }
    // The dialog a row action opened and that is still up, or null.
    QDialog* openDialog() const { return dialog_; }
    // The menu of a row's actions (the menu key, Shift+F10 or a right click), or null once closed.
    QMenu* rowMenu() const { return menu_; }
    void showRowMenu(int row, const QPoint& globalPos);

protected:
    // The rows from the keyboard: the arrows choose one, Enter opens its detail, Ctrl+P reprints,
    // Delete asks to delete a cancelled sale, and the menu key lists every action of the row.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void fitHeadingHeight();
    void sizeFilterFields();
    void fitActionsColumn();
    void toggleFilters();
    void pickDateRange();
    void onModeChosen(int index);
    void onCustomerNameEdited();
    void applyCustomerName();
    void setExporting(bool exporting);
    void showBody();
    void showDialog(QDialog* dialog, const QString& successText);
    const Sale* saleAt(int row) const;

    ManagerProvider& manager_;
    SalesHistoryModel* model_;
    QTableView* table_;
    QLabel* count_;
    QPushButton* pdfButton_;
    QPushButton* excelButton_;
    QPushButton* filterToggle_;
    QFrame* filterBar_;
    QPushButton* dateButton_;
    QComboBox* modeBox_;
    QLineEdit* minField_;
    QLineEdit* maxField_;
    QLineEdit* customerField_;
    QPushButton* resetButton_;
    QStackedWidget* body_;
    QLabel* empty_;
    QWidget* pager_;
    QPushButton* prev_;
    QLabel* pageLabel_;
    QPushButton* next_;
    QTimer* customerTimer_;
    QPointer<QDialog> dialog_;
    QPointer<QMenu> menu_;

    std::optional<std::pair<QDate, QDate>> range_;
    std::optional<QString> mode_;
    bool exporting_ = false;
};

} // namespace kestrova
