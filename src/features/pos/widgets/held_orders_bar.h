#pragma once
// The strip at the bottom of the till: the held carts as chips, and the button that puts the
// current cart on hold. A tap on a chip brings that cart back; when the current cart has lines the
// cashier first says what becomes of them. Holding, restoring and the limit of five carts belong to
// PosProvider; the bar shows them and asks the question.
#include "core/models/held_order.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QPushButton;

namespace kestrova {

class PosProvider;

class HeldOrdersBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;

    // `hold` puts the current cart on hold (the till passes its own hold, which calls holdCart()).
    HeldOrdersBar(PosProvider& pos, std::function<void()> hold, QWidget* parent = nullptr);

    // Redraws from the till state; connected to its changes.
    void refresh();

    // The chips, in the order the till keeps the held carts, and the hold button (null when not shown).
    QList<QPushButton*> chips() const { return chips_; }
    QPushButton* holdButton() const;
    // The open "Panier actuel non vide" question, or null.
    QDialog* question() const { return question_; }

    // The action of a chip.
    void restoreOrder(const HeldOrder& order);

private:
    void answer(const HeldOrder& order, const QString& choice);
    void restore(qint64 id);

    PosProvider& pos_;
    std::function<void()> hold_;
    QHBoxLayout* chipRow_ = nullptr;
    QList<QPushButton*> chips_;
    QList<std::tuple<qint64, QString, double>> shownChips_;
    QPushButton* holdButton_ = nullptr;
    QPointer<QDialog> question_;
};

} // namespace kestrova
