#pragma once
// The back office's catalogue: the stock summary cards, a search, the product table loaded page by
// page as it scrolls, and the actions on products (create, edit, delete, print a label, export the
// inventory, import products after a preview). It holds no catalogue data of its own: it shows
// ManagerProvider's and calls its operations.
#include "core/models/product.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QAbstractTableModel;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableView;

namespace kestrova {

class ManagerProvider;
class MetricCard;


class ProductsTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSearchDelayMs = 300;
    static constexpr int kPagingMargin = 200;
    static constexpr int kMediumWidth = 800;
    static constexpr int kWideWidth = 1200;

    enum Column { CodeColumn, TitleColumn, PurchaseColumn, RetailColumn, TaxColumn, StockColumn, MinColumn,
                  CategoryColumn, ActionsColumn, ColumnCount };

    explicit ProductsTab(ManagerProvider& manager, QWidget* parent = nullptr);

    void refresh();
    void openCreateDialog();
    void openEditDialog(int index);
    void confirmDelete(int index);
    void printLabel(int index);
    // The buttons pick a folder or a file first; these run the rest.
    void exportInventoryTo(const QString& folder);
    void importFrom(const QString& path);

    // The columns shown at a table width, in order.
    static QList<Column> visibleColumns(int width);
    // The second line of a portion product's designation; empty for any other product.
    static QString portionLine(const Product& product);

    QTableView* table() const { return table_; }
    QLineEdit* searchField() const { return search_; }
    MetricCard* card(int index) const { return cards_.value(index); }
    bool showsEmptyText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onSearchChanged(const QString& text);
    void onScroll(int value);
    void applyColumns();
    void fitColumns();
    void onExportCsv();
    void onImportCsv();

    ManagerProvider& manager_;
    QTimer searchTimer_;
    QString pendingSearch_;
    QList<MetricCard*> cards_;
    QLineEdit* search_;
    QStackedWidget* body_;
    QTableView* table_;
    QAbstractTableModel* model_;
};

} // namespace kestrova
