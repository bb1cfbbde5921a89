#pragma once
// The codes sold at the till without a catalogue product, grouped by code, with the way to complete
// the product the till made for a code in the product form; once saved, the code's records are
// marked as added to stock and its group leaves the list.
#include <QWidget>

class QAbstractListModel;
class QListView;
class QStackedWidget;

namespace kestrova {

class ManagerProvider;

class UnreferencedProductsTab : public QWidget {
    Q_OBJECT
public:
    explicit UnreferencedProductsTab(ManagerProvider& manager, QWidget* parent = nullptr);

    void refresh();
    // The "Ajouter au stock" button of the group of that scanned code.
    void addToStock(const QString& code);
    // The second and third lines of a group's card.
    static QString detailText(const QString& code, double totalQty, double lastUnitPrice, qint64 saleCount);

    QListView* list() const { return list_; }
    bool showsEmptyText() const;
    // Where the card at `row` draws its "Ajouter au stock" button.
    QRect addButtonRect(int row) const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ManagerProvider& manager_;
    bool loadScheduled_ = false;
    QStackedWidget* body_;
    QListView* list_;
    QAbstractListModel* model_;
};

} // namespace kestrova
