#pragma once
// The till's quick search: the cashier types part of a title, main barcode or extra barcode, and
// after a short pause up to 8 matching products drop down under the field. Choosing one hands its
// main barcode to the pick action, the same path as a scanned code. The list floats over the till
// as a child of its window and never takes the focus, so typing goes on in the field.
#include "core/models/product.h"
#include "features/pos/widgets/product_search_runner.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QLineEdit;
class QListView;

namespace kestrova {

class ProductResultsModel;

class ProductSearchWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 300;
    static constexpr int kFocusLossMs = 200;
    static constexpr int kMaxResults = 8;

    using PickAction = std::function<void(const QString& code)>;
    // Answers the products matching a text over the given connection; runs on a worker and throws
    // on failure. Defaults to the product repository's search.
    using SearchFunction = ProductSearchRunner::Search;

    // Idle, a search asked whose answer has not arrived, or the last search failed (the list
    // closes, so that no older text's list stays under the new one; nothing is shown to the
    // cashier).
    enum class SearchState { Idle, Searching, Failed };

    ProductSearchWidget(const QString& currencySymbol, PickAction pick, QWidget* parent = nullptr,
                        SearchFunction search = {});
    ~ProductSearchWidget() override;

    QLineEdit* field() const { return field_; }
    QList<Product> results() const { return results_; }
    bool isDropdownOpen() const;
    // The floating list while it is open, else null.
    QListView* dropdown() const;
    bool isSearchPending() const { return debounce_.isActive(); }
    SearchState searchState() const { return state_; }

    // The action of a chosen row.
    void selectProduct(const Product& product);

signals:
    // The answer of a search was taken (shown, or the list closed for no match) or it failed.
    void searchFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onChanged(const QString& text);
    void onSubmitted();
    void performSearch(const QString& text);
    void onFound(const QList<Product>& found);
    void onFailed(const QString& error);
    void dropRunningSearch();
    void showOverlay();
    void closeOverlay();
    void placeOverlay();

    QString currency_;
    PickAction pick_;
    ProductSearchRunner* runner_ = nullptr;
    SearchState state_ = SearchState::Idle;
    QLineEdit* field_ = nullptr;
    QList<Product> results_;
    QTimer debounce_;
    QString pendingText_;
    QTimer focusLoss_;
    ProductResultsModel* model_ = nullptr;
    QPointer<QWidget> overlay_;
    QListView* list_ = nullptr;
};

} // namespace kestrova
