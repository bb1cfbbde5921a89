#pragma once
// The till's customer area. While the sale has no customer it is a search field with up to five
// matches under it; once a customer is chosen it is a card with who they are, their points and
// standing discount, a button to take them off the sale and one to pay with points.
#include "core/models/customer.h"

#include <QList>
#include <QTimer>
#include <QWidget>
#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace kestrova {

class PosProvider;

class CustomerSearchWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 300;
    static constexpr int kFocusLossMs = 200;
    static constexpr int kMaxMatches = 5;
    static constexpr int kMinLength = 2;

    // Answers the customers matching a text; throws on failure. Defaults to the customer
    // repository over the active database.
    using SearchFunction = std::function<QList<Customer>(const QString& text)>;

    CustomerSearchWidget(const QString& currencySymbol, PosProvider& pos, QWidget* parent = nullptr,
                         SearchFunction search = {});

    // Redraws from the till state (search or card); connected to its changes.
    void refresh();

    // The standing-discount badge text of a customer, or empty for none ("−10.0%", "−500 DA").
    static QString discountBadge(const Customer& customer);

    QLineEdit* field() const { return field_; }
    QList<Customer> matches() const { return matches_; }
    QList<QPushButton*> matchRows() const { return rows_; }
    bool showsCard() const;
    // The card's parts while it is shown.
    QPushButton* deselectButton() const { return deselect_; }
    // The loyalty button when it is shown, else null.
    QPushButton* loyaltyButton() const;
    QString cardPointsBadge() const;      // empty when hidden
    QString cardDiscountBadge() const;    // empty when hidden
    QColor cardColor() const;
    bool isSearchPending() const { return debounce_.isActive(); }
    // The match the arrow keys stand on, -1 for none.
    int currentMatch() const { return current_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onSearchChanged(const QString& text);
    void onSubmitted();
    // Up, Down, Enter and Escape in the field; true when the key was taken.
    bool handleKey(int key);
    void setCurrent(int index);
    void performSearch(const QString& text);
    void setMatches(const QList<Customer>& matches);
    // The field and the list emptied, no search pending.
    void clearSearch();
    void selectCustomer(const Customer& customer);
    void updateCard(const Customer& customer);
    void updateLoyaltyButton(const Customer& customer);

    QString currency_;
    PosProvider& pos_;
    SearchFunction search_;
    QStackedLayout* pages_ = nullptr;

    QLineEdit* field_ = nullptr;
    QFrame* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QList<QPushButton*> rows_;
    QList<Customer> matches_;
    int current_ = -1;
    QString shownFor_;  // the text whose answer the list shows
    QTimer debounce_;
    QString pendingText_;
    QTimer focusLoss_;

    QFrame* card_ = nullptr;
    QLabel* cardIcon_ = nullptr;
    QLabel* cardName_ = nullptr;
    QLabel* cardType_ = nullptr;
    QLabel* pointsBadge_ = nullptr;
    QLabel* discountBadge_ = nullptr;
    QPushButton* deselect_ = nullptr;
    QPushButton* loyalty_ = nullptr;
};

} // namespace kestrova
