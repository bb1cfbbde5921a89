#pragma once
// The day closing at the till: the day's figures, the cash counted and a note, the closing itself,
// and the closing report. Once the day is closed it shows the stored closing, which the manager may
// correct behind the manager password. Opened by CashierClosingButton over the till.
#include "core/database/database_adapter.h"
#include "core/services/cashier_close_service.h"

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kestrova {

class CashierClosingCashField;
class PosProvider;

class CashierClosingModal : public QDialog {
    Q_OBJECT
public:
    CashierClosingModal(const QString& currency, PosProvider& pos, QWidget* parent = nullptr);

    static constexpr int kMaxWidth = 760;
    static constexpr int kMaxHeight = 720;

    // The warning over the form: "⚠️ Vous avez 3 articles en cours dans le panier — …".
    static QString cartWarning(int lines);

    bool isClosedDay() const { return closed_; }
    // True once this modal stored the day's closing (the till then says so).
    bool validated() const { return validated_; }
    std::optional<Row> todayClosing() const { return closing_; }

    QPushButton* validateButton() const { return validate_; }
    QPushButton* printButton() const { return print_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* closeButton() const { return close_; }
    QToolButton* headerCloseButton() const { return headerClose_; }
    // The form of an open day; null on a closed day.
    CashierClosingCashField* countedField() const { return counted_; }
    QPlainTextEdit* notesField() const { return notes_; }
    QLabel* differenceLabel() const { return difference_; }
    QLabel* warningLabel() const { return warning_; }
    // What the body shows besides the figures: the form's error or the load error.
    QString errorText() const;
    // The body's texts one per line, for tests.
    QStringList bodyTexts() const;

    // Reads the day again: the stored closing, or the figures of the present moment.
    void load();

private:
    void buildClosingForm();
    void buildReadonlySummary();
    void buildLoadError(const QString& message);
    QWidget* startBody();
    void endBody(QWidget* content, const QPointer<QWidget>& previous);
    void showNewFigures(const DayStats& stats, const QString& message);
    void showError(const QString& message);
    void updateWarning();
    void updateDifference();
    void updateActions();
    void fitToContent();
    void validateClosing();
    void editTodayClosing();
    void printReport();

    QString currency_;
    PosProvider& pos_;
    bool closed_ = false;
    bool closingBusy_ = false;
    bool printing_ = false;
    bool validated_ = false;
    std::optional<Row> closing_;
    std::optional<DayStats> stats_;
    QDateTime dayMoment_;  // when the figures of the open day were read: their day is the one closed

    QLabel* closedPill_ = nullptr;
    QToolButton* headerClose_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QLabel* warning_ = nullptr;
    CashierClosingCashField* counted_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QLabel* difference_ = nullptr;
    QLabel* error_ = nullptr;
    QHBoxLayout* actions_ = nullptr;
    QHBoxLayout* mainAction_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* print_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* validate_ = nullptr;
};

} // namespace kestrova
