#pragma once
// The back office's "Codes Promo" tab: every promo code of the shop with its status, a search by
// code or business, the form to create or edit a code, and deletion after a confirmation.
#include "core/models/promo_code.h"
#include "core/repositories/promo_code_repository.h"

#include <QColor>
#include <QDateTime>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace kestrova {

class PromoCodesTabScaffold : public QWidget {
    Q_OBJECT
public:
    explicit PromoCodesTabScaffold(QWidget* parent = nullptr);

    struct Status {
        QString text;
        QColor colour;
    };
    // Expired first, whatever the rest; then active with uses left, exhausted, or inactive.
    static Status statusOf(const PromoCode& code, const QDateTime& now);
    // "10.0 %" or "500.00 DA"; "3 / 10" or "3 / ∞"; "dd/MM/yyyy" or "—".
    static QString valueText(const PromoCode& code);
    static QString usesText(const PromoCode& code);
    static QString expiryText(const PromoCode& code);

    bool isLoading() const { return loading_; }
    const QList<PromoCode>& loadedCodes() const { return loaded_; }
    const QList<PromoCode>& shownCodes() const { return shown_; }
    QLineEdit* searchField() const { return search_; }
    QTableView* table() const { return table_; }
    // The grey text shown when no code passes the search, empty while codes are shown.
    QString emptyText() const;

    // Reads every code again, then applies the search.
    void load();
    // The row's actions, as its buttons run them.
    void editCode(int row);
    void deleteCode(int row);
    void createCode();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyFilter();
    void placeButton();

    PromoCodeRepository repository_;
    QList<PromoCode> loaded_;
    QList<PromoCode> shown_;
    bool loading_ = true;

    QLineEdit* search_;
    QStackedWidget* area_;
    QTableView* table_;
    class Model;
    Model* model_;
    QLabel* empty_;
    QPushButton* newButton_;
};

} // namespace kestrova
