#pragma once
// The till's product browser: the catalogue as a grid of cards, 100 products at a time in title
// order, with a text filter and a category filter over what has been loaded. A tap on a card hands
// the product's main barcode to the add action and shows a short confirmation; the dialog stays
// open for further taps. The grid is one view over a list model with a painting delegate, so tens
// of thousands of loaded products scroll and filter without a widget per card.
#include "core/models/product.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPropertyAnimation;
class QPushButton;
class QStackedWidget;

namespace kestrova {

class ProductGridModel;

class ProductBrowserDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPageSize = 100;
    static constexpr int kConfirmationMs = 2000;

    using AddAction = std::function<void(const QString& code)>;
    // Reads one page of the catalogue in title order; throws on failure. Defaults to the product
    // repository over the active database.
    using PageLoader = std::function<QList<Product>(int limit, int page)>;

    ProductBrowserDialog(const QString& currencySymbol, AddAction addByCode, QWidget* parent = nullptr,
                         PageLoader loader = {});
    ~ProductBrowserDialog() override;

    // What the grid shows, for tests and for the screen's own checks.
    int shownCount() const;
    QList<Product> shownProducts() const;
    bool offersMore() const { return hasMore_; }
    bool isLoading() const { return loading_; }
    int lastPage() const { return lastPage_; }
    QStringList categories() const { return categories_; }
    std::optional<QString> lastAddedTitle() const { return lastAdded_; }
    // How long the confirmation strip stays, 0 when it is not shown.
    int confirmationLeftMs() const { return confirmationTimer_.isActive() ? confirmationTimer_.remainingTime() : 0; }
    // "progress", "empty" or "grid".
    QString bodyState() const;

    QLineEdit* filterField() const { return filter_; }
    QComboBox* categoryBox() const { return category_; }
    QListView* grid() const { return grid_; }
    QPushButton* closeButton() const { return close_; }
    QFrame* confirmationStrip() const { return strip_; }

    // The actions of a card and of the "Charger plus" cell (a tap on them does the same).
    void addToCart(const Product& product);
    void loadNextPage();

signals:
    // A page finished loading (with or without products) or failed.
    void pageLoaded();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadPage(int page);
    void applyFilter();
    void updateCategories();
    void updateBody();
    void updateGridSize();
    void onActivated(const QModelIndex& index);
    void showConfirmation(const QString& title);
    void hideConfirmation();

    QString currency_;
    AddAction addByCode_;
    PageLoader loader_;

    QList<Product> loaded_;
    QStringList categories_;
    std::optional<QString> category_filter_;
    bool loading_ = true;
    bool hasMore_ = false;
    int lastPage_ = 0;
    std::optional<QString> lastAdded_;
    QTimer confirmationTimer_;

    ProductGridModel* model_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QComboBox* category_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QListView* grid_ = nullptr;
    QFrame* strip_ = nullptr;
    QLabel* stripText_ = nullptr;
    QPropertyAnimation* fade_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace kestrova
