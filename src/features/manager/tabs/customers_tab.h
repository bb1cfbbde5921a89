#pragma once
// The back office's customers: the customers loaded in ManagerProvider in a table, a delayed search,
// a filter by kind, the creation of an individual or a business, a CSV export of all customers, and
// per row the customer's card, its edit form and its deletion.
#include "core/models/customer.h"

#include <QList>
#include <QTimer>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace kestrova {

class ManagerProvider;

class CustomersTab : public QWidget {
    Q_OBJECT
public:
    enum class KindFilter { All, Individuals, Businesses };
    static constexpr int kSearchDelayMs = 300;

    explicit CustomersTab(ManagerProvider& manager, QWidget* parent = nullptr);

    // "Remise perso" of a row: a business's default discount ("500 DA", "10%", "globale"), an
    // individual's own rate ("5%") or "—".
    static QString discountLabel(const Customer& customer);
    // The customers of the kind, in the loaded order.
    static QList<Customer> filtered(const QList<Customer>& customers, KindFilter filter);

    KindFilter kindFilter() const { return filter_; }
    void setKindFilter(KindFilter filter);
    QList<Customer> shown() const { return shown_; }
    QTableView* table() const { return table_; }
    // Where the row draws its action button `which` (0 card, 1 edit, 2 delete), in the table's viewport.
    QRect actionRect(int row, int which) const;

    // The row's actions, also run by the table's buttons.
    void openDetail(int row);
    void openEdit(int row);
    void confirmDelete(int row);
    void openCreateDialog(ClientType type);
    void exportCsv();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void fitNameColumn();
    void onSearchChanged(const QString& text);
    void deleteCustomer(const Customer& customer);

    class Model;
    ManagerProvider& manager_;
    KindFilter filter_ = KindFilter::All;
    QList<Customer> shown_;
    QTimer searchTimer_;
    QString pendingSearch_;
    bool exporting_ = false;
    bool fitting_ = false;
    int oneLineWidth_ = 0;  // what the columns took with their headings on one line

    QLineEdit* search_ = nullptr;
    QPushButton* csv_ = nullptr;
    QButtonGroup* kinds_ = nullptr;
    QLabel* error_ = nullptr;
    QStackedWidget* area_ = nullptr;
    QLabel* empty_ = nullptr;
    QTableView* table_ = nullptr;
    Model* model_ = nullptr;
};

} // namespace kestrova
