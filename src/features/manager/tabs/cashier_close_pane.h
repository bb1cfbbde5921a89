#pragma once
// The cash closing pane of the back office's accounting tab: whether today is closed, the closing
// form with the expected cash and the gap, today's correction and deletion, and the history of the
// last closings with their gaps, each of which can be corrected or deleted.
#include "core/database/database_adapter.h"
#include "core/services/cashier_close_service.h"

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace kestrova {

class CashierClosingCashField;

class CashierClosePane : public QWidget {
    Q_OBJECT
public:
    explicit CashierClosePane(QWidget* parent = nullptr);

    // The gap as a percentage of the expected cash: 100 when nothing is expected and something
    // was counted (0 when nothing was).
    static double gapPercent(double counted, double expected);
    // The hint under the counted field: green below 5 %, orange below 20 %, red from 20 %.
    struct GapHint {
        QColor tint;
        QString text;
    };
    static GapHint gapHint(double counted, double expected);
    // Colour of a stored gap in the history: exactly 0 green, 1000 or more either way red (the
    // line tinted too), orange otherwise.
    static QColor historyColor(double difference);
    // Above this gap a closing asks for confirmation.
    static constexpr double kConfirmPercent = 20;

    // Reads the three results again and rebuilds the pane.
    void reload();

    // For tests.
    bool closedToday() const { return closedToday_; }
    CashierClosingCashField* countedField() const { return counted_; }
    QLineEdit* notesField() const { return notes_; }
    QPushButton* closeButton() const { return closeButton_; }
    QPushButton* editTodayButton() const { return editToday_; }
    QPushButton* deleteTodayButton() const { return deleteToday_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* gapHintLabel() const { return hint_; }
    QLabel* expectedLabel() const { return expected_; }
    QTableWidget* historyTable() const { return history_; }
    // The action buttons of a history line (0: edit, 1: delete).
    QPushButton* historyButton(int row, int which) const;

private:
    void buildStatus(const QString& today);
    void buildTodayActions(const QString& today);
    void buildForm(const QString& today);
    void buildHistory();
    void showFigures();
    void updateGapHint();
    void submitClosing();
    void storeClosing();
    void editClosing(const Row& closing);
    void deleteClosing(qint64 id, const QString& date);

    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
    bool closedToday_ = false;
    std::optional<DayStats> stats_;
    QDateTime dayMoment_;  // when the figures were read: their day is the one the form closes
    Rows closings_;
    bool busy_ = false;

    QLabel* status_ = nullptr;
    QPushButton* editToday_ = nullptr;
    QPushButton* deleteToday_ = nullptr;
    QLabel* expected_ = nullptr;
    CashierClosingCashField* counted_ = nullptr;
    QLineEdit* notes_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* formula_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QTableWidget* history_ = nullptr;
};

} // namespace kestrova
