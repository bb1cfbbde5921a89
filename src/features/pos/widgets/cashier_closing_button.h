#pragma once
// The till's closing pill in the app bar: "🏦 Clôture", green with a tick once today's closing
// exists. It asks whether today is closed when first shown and after each use of its modal, which
// a tap opens over the till.
#include <QPushButton>
#include <QString>

namespace kestrova {

class CashierClosingModal;
class PosProvider;

class CashierClosingButton : public QPushButton {
    Q_OBJECT
public:
    CashierClosingButton(const QString& currency, PosProvider& pos, QWidget* parent = nullptr);

    bool closedToday() const { return closedToday_; }
    // The modal while it is open, for tests.
    CashierClosingModal* modal() const { return modal_; }

    static constexpr int kSuccessMs = 4000;

signals:
    // The modal has closed (the till takes the keyboard back).
    void modalClosed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void applyLook();
    void open();

    QString currency_;
    PosProvider& pos_;
    bool closedToday_ = false;
    bool asked_ = false;
    CashierClosingModal* modal_ = nullptr;
};

} // namespace kestrova
