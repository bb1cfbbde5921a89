#pragma once
// The back office's date pickers: one day, or a period from a first to a last day, each limited to
// days from 1 January 2020 to today. The choice is handed to a callback; a cancel or a tap outside
// hands nothing.
#include <QDate>
#include <QDialog>
#include <functional>

class QCalendarWidget;
class QLabel;
class QPushButton;

namespace kestrova {

class PeriodPickerDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QDate kFirstDay{2020, 1, 1};
    static inline const QString kScanIsNoDate =
        QStringLiteral("Code scanné ignoré : choisissez le jour avec les flèches ou la souris");

    // A period: two calendars, the first and the last day; a last day before the first is refused.
    static PeriodPickerDialog* pickRange(QWidget* over, const QDate& first, const QDate& last,
                                         std::function<void(const QDate& first, const QDate& last)> chosen);
    // One day.
    static PeriodPickerDialog* pickDay(QWidget* over, const QDate& day, std::function<void(const QDate& day)> chosen);

    QCalendarWidget* firstCalendar() const { return first_; }
    QCalendarWidget* lastCalendar() const { return last_; }  // null for one day
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    PeriodPickerDialog(bool range, const QDate& first, const QDate& last);
    void updateOk();

    QCalendarWidget* first_ = nullptr;
    QCalendarWidget* last_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* ok_ = nullptr;
};

} // namespace kestrova
