#pragma once
// The back office's stock: the low-stock alerts, then the loaded products with their stock, both
// filtered locally by a search text, and the correction of a product's stock to a counted
// quantity with its reason. It shows ManagerProvider's lists and calls its operations.
#include "core/models/product.h"

#include <QTimer>
#include <QWidget>

class QAbstractListModel;
class QAction;
class QDialog;
class QLineEdit;
class QListView;
class QToolButton;

namespace kestrova {

class ManagerProvider;
class MetricCard;

class StockTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFilterDelayMs = 300;

    explicit StockTab(ManagerProvider& manager, QWidget* parent = nullptr);

    void refresh();
    // The products of the list that match the applied filter; the list itself when it is empty.
    QList<Product> filter(const QList<Product>& list) const;
    QString appliedFilter() const { return filter_; }
    void clearSearch();
    // Reloads the product pages, then the low-stock list; the filter stays.
    void reload();
    QDialog* showAdjustDialog(qint64 productId, double currentStock);
    // The badge of a low row: "-3" for 2 under 5, "-0" at the minimum, "-2.5" for 2.5 under 5.
    static QString shortfallText(const Product& product);

    QLineEdit* searchField() const { return search_; }
    QListView* list() const { return list_; }
    MetricCard* card(int index) const { return cards_.value(index); }
    // The list's section headers as shown, in order.
    QStringList headers() const;
    // Where the row of the list at `row` draws its "Ajuster" button and its stock figure.
    QRect adjustButtonRect(int row) const;
    QRect stockFigureRect(int row) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void onSearchChanged(const QString& text);

    ManagerProvider& manager_;
    QTimer filterTimer_;
    QString typed_;
    QString filter_;
    QList<MetricCard*> cards_;
    QLineEdit* search_;
    QAction* clear_;
    QListView* list_;
    QAbstractListModel* model_;
    QObject* delegate_ = nullptr;
};

} // namespace kestrova
