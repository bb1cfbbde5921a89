#pragma once
// The back office's "Paramètres": one scrolling page of cards, one group of the shop's settings
// each. The display name, the security card, the text size, the discounts, the loyalty rules and
// the till's opening cash are edited here; the other cards host their own panels.
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kestrova {

class AppSettingsProvider;
class BackupSection;
class FontSizeProvider;
class StoreInfoForm;

class SettingsTab : public QWidget {
    Q_OBJECT
public:
    SettingsTab(AppSettingsProvider& appSettings, FontSizeProvider& fontSize,
                std::function<void(const QString& route)> resetTo = {}, QWidget* parent = nullptr);

    enum Field { DisplayName, TillMaximum, BusinessDefault, PointsPerDa, DaPerPoint, MinimumPoints, OpeningCash };
    QLineEdit* field(Field f) const { return fields_.at(f); }
    QList<QPushButton*> saveButtons() const { return saveButtons_; }
    QPushButton* passwordButton() const { return passwordButton_; }
    QPushButton* decreaseButton() const { return decrease_; }
    QPushButton* increaseButton() const { return increase_; }
    QPushButton* resetScaleButton() const { return resetScale_; }
    QString scaleText() const;
    bool isLoading() const;
    QStringList cardTitles() const;
    // The line of the field's card after a scanner's burst was taken back from it, or empty.
    QString scanLineText(Field f) const;

    // What a discount field shows for a stored value: 10 and 12.50.
    static QString discountText(double value);
    // The leading part of `text` that fits the field's pattern.
    static QString keepLeading(Field f, const QString& text);
    // The refusals of a rate, a minimum or an opening cash beyond what a shop can mean.
    static QString pointsPerDaTooLarge();
    static QString daPerPointTooLarge();
    static QString minimumTooLarge();
    static QString openingCashTooLarge();

    void saveDisplayName();
    void saveDiscounts();
    void saveLoyalty();
    void saveOpeningCash();
    void openPasswordChange();

signals:
    // After the loyalty rates are stored: who may redeem points follows the minimum.
    void loyaltySaved();

private:
    void load();
    // `scanRefused`, when given, guards the card's fields against a scanner and tells the line
    // shown after a burst was taken back from the field it gets.
    void addCard(const QString& title, QWidget* content, bool locked = false,
                 std::function<QString(QWidget* field)> scanRefused = {});
    QWidget* labelled(const QString& label, const QString& help, QWidget* field);
    QLineEdit* numberField(Field f, const QString& suffix);
    QPushButton* saveButton(const QString& text);
    void setSaving(bool saving);
    void refreshScale();
    void fail(const QString& message);
    void succeed(const QString& message);

    AppSettingsProvider& appSettings_;
    FontSizeProvider& fontSize_;
    std::function<void(const QString&)> resetTo_;
    QStackedWidget* stack_;
    QVBoxLayout* cards_ = nullptr;
    QList<QLineEdit*> fields_;
    QList<QPushButton*> saveButtons_;
    QStringList cardTitles_;
    QList<QLabel*> scanLines_;
    QPushButton* passwordButton_ = nullptr;
    QPushButton* decrease_ = nullptr;
    QPushButton* increase_ = nullptr;
    QPushButton* resetScale_ = nullptr;
    QLabel* scale_ = nullptr;
    bool saving_ = false;
};

} // namespace kestrova
