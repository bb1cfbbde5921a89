/*
 * Builds a scrolling page of setting cards, fills their fields once from the stored configuration
 * and writes them back one card at a time. The constructor lays out the cards and then calls
 * load(), which turns the stack from the progress bar to the page only when the values were read.
 * What is typed in a number field is first cut to the field's pattern; a save then parses the
 * whole text, refuses what is out of range and only afterwards writes. The save buttons share one
 * flag, so that one save keeps the others out. The list of fields is indexed by the Field enum and
 * must keep its order and length.
 */
#include "features/manager/tabs/settings_tab.h"

#include "core/providers/app_settings_provider.h"
#include "core/providers/font_size_provider.h"
#include "core/repositories/config_repository.h"
#include "core/utils/csv.h"
#include "core/utils/decimal.h"
#include "core/utils/errors.h"
#include "core/utils/validators.h"
#include "features/manager/widgets/back_office_icons.h"
#include "features/manager/widgets/backup_section.h"
#include "features/manager/widgets/change_password_dialog.h"
#include "features/manager/widgets/network_section.h"
#include "features/manager/widgets/pikora_server_card.h"
#include "features/manager/widgets/print_section.h"
#include "features/manager/widgets/scan_line.h"
#include "features/manager/widgets/store_info_form.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/wheel_guard.h"
#include "shared/widgets/suffix_line_edit.h"
#include "shared/widgets/tap_outside_barrier.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace kestrova {

namespace bo = back_office_icons;

namespace {
// Handed to the snack bar with a message: a success gets 2000, an error 4000. The password change
// reports its success with the longer one.
constexpr int kGreenMs = 2000;
constexpr int kRedMs = 4000;

// Plain text keeps a caption with markup characters, such as "<b>", shown as it is written instead
// of being read as rich text. The label has no parent until a layout takes it in.
QLabel* plain(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Where a burst was taken back, the line names what the field wants instead.
QString scanRefusal(const QString& what) {
    // The argument brings its own article, as in "le nom", because it lands in the middle of the
    // sentence.
    return QStringLiteral("Code scanné ignoré : saisissez %1 au clavier").arg(what);
}

// A save disables its button, and Qt hands the keyboard of a disabled widget to the next field,
// selecting its text and scrolling the page to it: the button lets the keyboard go before, and
// takes it back after.
class KeepFocus {
public:
    // Only a button gives the keyboard up. A save started while a text field has it leaves it
    // there, since setSaving() disables no field.
    KeepFocus() : had_(QApplication::focusWidget()) {
        if (qobject_cast<QAbstractButton*>(had_.data())) had_->clearFocus();
    }
    // Runs when the save returns, after setSaving(false): the button must be enabled again by
    // then, or it could not take the keyboard back.
    ~KeepFocus() {
        if (had_ && had_->isEnabled() && QApplication::focusWidget() != had_) had_->setFocus(Qt::OtherFocusReason);
    }

private:
    // Null when nothing had the keyboard, or once the widget is deleted, so the destructor never
    // touches a dead one.
    QPointer<QWidget> had_;
};

// Whole numbers only when the text is one.
std::optional<qint64> parseWhole(const QString& text) {
    // Compiled once, at the first call. A sign, a point or an inner space fails the match, and so
    // does an empty text: "-3" and "12.5" both give nullopt.
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch()) return std::nullopt;
    // Too many digits to read is a number too, and far beyond any bound.
    if (t.size() > 15) return std::numeric_limits<qint64>::max();
    // Fifteen digits at most get here, well within the nineteen a qint64 can hold, so the
    // conversion cannot overflow.
    return t.toLongLong();
}

// A number as parseDecimal reads it; digits too many to read count as beyond every bound.
std::optional<double> readSetting(const QString& text) {
    // Tells a number too long to read from text that is no number. The first becomes infinity,
    // which then fails the caller's upper bound and is reported as "hors limites"; the second
    // stays nullopt and is reported as "invalide".
    static const QRegularExpression plainNumber(QStringLiteral("^\\d+(\\.\\d*)?$"));
    const std::optional<double> value = parseDecimal(text);
    if (!value && plainNumber.match(text.trimmed()).hasMatch()) return std::numeric_limits<double>::infinity();
    return value;
}
} // namespace

// Beyond what a shop can mean, the same bounds as a price or a quantity; the field's pattern lets
// a rate run to any number of digits.
QString SettingsTab::pointsPerDaTooLarge() { return QStringLiteral("Points par DA hors limites (1 000 000 000 au plus)"); }
QString SettingsTab::daPerPointTooLarge() { return QStringLiteral("DA par point hors limites (1 000 000 000 au plus)"); }
QString SettingsTab::minimumTooLarge() { return QStringLiteral("Seuil minimum hors limites (1 000 000 000 au plus)"); }
QString SettingsTab::openingCashTooLarge() { return QStringLiteral("Fond de caisse hors limites (1 000 000 000 au plus)"); }

// A whole value loses its decimals, any other gets two: 10.0 gives "10" and 12.5 gives "12.50".
// The second is longer than keepLeading() lets through, but it stays as shown until the user edits
// the field, and is then cut to "12.5".
QString SettingsTab::discountText(double value) {
    if (std::floor(value) == value) return QString::number(qint64(value));
    return QString::number(value, 'f', 2);
}

// Each pattern is anchored at the start and can match nothing at all, so the match always
// succeeds: "12a4" in a rate field keeps "12", and "-5" keeps an empty text. What is cut is
// dropped without a message; ranges are the business of the save methods.
QString SettingsTab::keepLeading(Field f, const QString& text) {
    // Two digits, a point, one digit, each part optional: 12.5 fits and so does 123, which saving
    // refuses rather than silently keeping 12.
    static const QRegularExpression discount(QStringLiteral("^\\d{0,2}\\.?\\d?"));
    // At most two decimals, so "0.505" becomes "0.50". The digits before the point are not limited
    // here; saveLoyalty() checks the size.
    static const QRegularExpression rate(QStringLiteral("^\\d*(\\.\\d{0,2})?"));
    // Six typed digits stay below the bound saveLoyalty() checks. Text set by load() does not pass
    // through here and may be longer.
    static const QRegularExpression points(QStringLiteral("^\\d{0,6}"));
    static const QRegularExpression cash(QStringLiteral("^\\d{0,8}"));
    const QRegularExpression* pattern = nullptr;
    switch (f) {
    case TillMaximum:
    case BusinessDefault: pattern = &discount; break;
    case PointsPerDa:
    case DaPerPoint: pattern = &rate; break;
    case MinimumPoints: pattern = &points; break;
    case OpeningCash: pattern = &cash; break;
    case DisplayName: return text;
    }
    // The name has already returned, so a pattern is set for each enumerator that gets here. A
    // field added to the enum needs its own case above, or this would dereference null.
    return pattern->match(text).captured(0);
}

// The order of the steps matters: the slots of fields_ must exist before numberField() fills them,
// and load() must come after the last card because it writes to every field. Cards appear on the
// page in the order they are added.
SettingsTab::SettingsTab(AppSettingsProvider& appSettings, FontSizeProvider& fontSize,
                         std::function<void(const QString&)> resetTo, QWidget* parent)
    : QWidget(parent), appSettings_(appSettings), fontSize_(fontSize), resetTo_(std::move(resetTo)),
      stack_(new QStackedWidget) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(stack_);
    auto* progress = new QProgressBar;
    // A range from 0 to 0 makes the bar a busy indicator, without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    auto* loading = new QWidget;
    (new QHBoxLayout(loading))->addWidget(progress, 0, Qt::AlignCenter);
    // The first page of the stack, index 0: isLoading() tests for that number, and load() moves on
    // to index 1, the scroll area added below.
    stack_->addWidget(loading);

    auto* page = new QWidget;
    cards_ = new QVBoxLayout(page);
    cards_->setContentsMargins(24, 16, 24, 24);
    cards_->setSpacing(16);
    auto* scroll = new QScrollArea;
    scroll->setWidget(page);
    // The page takes the width of the viewport, so long captions wrap. Without it, and with the
    // horizontal bar off, a page wider than the window would be out of reach.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stack_->addWidget(scroll);

    // One empty slot per enumerator, so that a field can be stored by its enum value whatever the
    // order of creation. It counts on OpeningCash staying last in the enum; a field added after it
    // would have no slot.
    for (int i = 0; i <= OpeningCash; ++i) fields_.append(nullptr);
    // Made here and not by numberField(), since a name is free text: no pattern, no suffix and no
    // fixed width.
    auto* name = new QLineEdit;
    name->setPlaceholderText(QStringLiteral("Ex: Mon Commerce"));
    name->setObjectName(QStringLiteral("displayNameField"));
    fields_[DisplayName] = name;

    // 1. Général
    auto* general = new QWidget;
    auto* generalLayout = new QVBoxLayout(general);
    generalLayout->setContentsMargins(0, 0, 0, 0);
    generalLayout->addWidget(labelled(QStringLiteral("Nom affiché de l'application"),
                                      QStringLiteral("Personnalisez le nom visible dans l'interface manager."), name));
    auto* saveName = saveButton(QStringLiteral("Sauvegarder"));
    connect(saveName, &QPushButton::clicked, this, &SettingsTab::saveDisplayName);
    generalLayout->addWidget(saveName, 0, Qt::AlignLeft);
    // The card has a single field, so its refusal needn't look at which one was scanned into.
    addCard(QStringLiteral("Général"), general, false, [](QWidget*) { return scanRefusal(QStringLiteral("le nom")); });

    // 2. Sécurité
    auto* security = new QWidget;
    auto* securityLayout = new QVBoxLayout(security);
    securityLayout->setContentsMargins(0, 0, 0, 0);
    passwordButton_ = new QPushButton(bo::make(bo::Icon::Lock, palette::blue, 18), QStringLiteral("Changer le mot de passe admin"));
    passwordButton_->setObjectName(QStringLiteral("changePasswordButton"));
    passwordButton_->setAutoDefault(false);
    connect(passwordButton_, &QPushButton::clicked, this, &SettingsTab::openPasswordChange);
    securityLayout->addWidget(labelled(QStringLiteral("Mot de passe administrateur"),
                                       QStringLiteral("Changez le mot de passe utilisé pour accéder au Back-Office."),
                                       passwordButton_));
    // The flag only draws the padlock beside the title. No refusal is given, as the card has a
    // button and no text field to guard.
    addCard(QStringLiteral("Sécurité"), security, true);

    // 3. Pikora WiFi
    addCard(QStringLiteral("Pikora WiFi"), new PikoraServerCard);

    // 4. Informations du magasin
    addCard(QStringLiteral("Informations du magasin"), new StoreInfoForm);

    // 5. Apparence
    auto* appearance = new QWidget;
    auto* scaleRow = new QHBoxLayout(appearance);
    scaleRow->setContentsMargins(0, 0, 0, 0);
    scaleRow->addWidget(plain(QStringLiteral("Taille du texte :")));
    decrease_ = new QPushButton(QStringLiteral("−"));
    decrease_->setToolTip(QStringLiteral("Réduire"));
    increase_ = new QPushButton(QStringLiteral("+"));
    increase_->setToolTip(QStringLiteral("Agrandir"));
    resetScale_ = new QPushButton(QStringLiteral("Réinitialiser"));
    resetScale_->setProperty("role", "text");
    // Left empty here; refreshScale() puts the text in.
    scale_ = plain({});
    scale_->setFont(theme::scaledFont(14, QFont::Bold));
    for (QPushButton* b : {decrease_, increase_, resetScale_}) b->setAutoDefault(false);
    scaleRow->addWidget(decrease_);
    scaleRow->addWidget(scale_);
    scaleRow->addWidget(increase_);
    scaleRow->addWidget(resetScale_);
    scaleRow->addStretch(1);
    // The buttons talk to the provider alone, and the tab learns the outcome through its changed
    // signal. A scale changed from elsewhere is therefore shown here too.
    connect(decrease_, &QPushButton::clicked, &fontSize_, &FontSizeProvider::decrease);
    connect(increase_, &QPushButton::clicked, &fontSize_, &FontSizeProvider::increase);
    connect(resetScale_, &QPushButton::clicked, &fontSize_, &FontSizeProvider::reset);
    connect(&fontSize_, &FontSizeProvider::changed, this, &SettingsTab::refreshScale);
    // The signal only tells of later changes, so the first label and the state of the step buttons
    // are set by hand. The number fields are not built yet at this point, which is why
    // refreshScale() skips empty slots.
    refreshScale();
    addCard(QStringLiteral("Apparence"), appearance);

    // 6. Remises
    auto* discounts = new QWidget;
    auto* discountsLayout = new QVBoxLayout(discounts);
    discountsLayout->setContentsMargins(0, 0, 0, 0);
    discountsLayout->addWidget(labelled(QStringLiteral("Remise maximum en caisse (%)"),
                                        QStringLiteral("Plafond autorisé pour le caissier. 0 = désactivé."),
                                        numberField(TillMaximum, QStringLiteral("%"))));
    discountsLayout->addWidget(labelled(QStringLiteral("Remise globale clients entreprise (%)"),
                                        QStringLiteral("Appliquée aux entreprises sans remise personnalisée. 0 = désactivé."),
                                        numberField(BusinessDefault, QStringLiteral("%"))));
    auto* saveDiscount = saveButton(QStringLiteral("Sauvegarder remises"));
    connect(saveDiscount, &QPushButton::clicked, this, &SettingsTab::saveDiscounts);
    discountsLayout->addWidget(saveDiscount, 0, Qt::AlignLeft);
    addCard(QStringLiteral("Remises"), discounts, false, [](QWidget*) { return scanRefusal(QStringLiteral("la remise")); });

    // 7. Fidélité client
    auto* loyalty = new QWidget;
    auto* loyaltyLayout = new QVBoxLayout(loyalty);
    loyaltyLayout->setContentsMargins(0, 0, 0, 0);
    loyaltyLayout->addWidget(labelled(QStringLiteral("Points gagnés par DA dépensé"), QStringLiteral("Ex: 1 = 1 point par DA."),
                                      numberField(PointsPerDa, QStringLiteral("pts/DA"))));
    loyaltyLayout->addWidget(labelled(QStringLiteral("Valeur d'un point (en DA)"),
                                      QStringLiteral("Ex: 0.5 = 1 point vaut 0.5 DA de réduction."),
                                      numberField(DaPerPoint, QStringLiteral("DA/pt"))));
    loyaltyLayout->addWidget(labelled(QStringLiteral("Points minimum pour utiliser"),
                                      QStringLiteral("Ex: 100 = au moins 100 points pour activer la réduction."),
                                      numberField(MinimumPoints, QStringLiteral("pts"))));
    auto* saveLoyaltyButton = saveButton(QStringLiteral("Sauvegarder fidélité"));
    connect(saveLoyaltyButton, &QPushButton::clicked, this, &SettingsTab::saveLoyalty);
    loyaltyLayout->addWidget(saveLoyaltyButton, 0, Qt::AlignLeft);
    // Three fields share this card's line, so the refusal depends on the field scanned into. The
    // two tested for are named, and what remains is the points earned per DA.
    addCard(QStringLiteral("Fidélité client"), loyalty, false, [this](QWidget* field) {
        if (field == fields_[DaPerPoint]) return scanRefusal(QStringLiteral("la valeur du point"));
        if (field == fields_[MinimumPoints]) return scanRefusal(QStringLiteral("le seuil"));
        return scanRefusal(QStringLiteral("les points"));
    });

    // 8. Caisse
    auto* till = new QWidget;
    auto* tillLayout = new QVBoxLayout(till);
    tillLayout->setContentsMargins(0, 0, 0, 0);
    tillLayout->addWidget(labelled(QStringLiteral("Fond de caisse par défaut (DA)"),
                                   QStringLiteral("Montant d'ouverture utilisé pour les clôtures de caisse."),
                                   numberField(OpeningCash, QStringLiteral("DA"))));
    auto* saveCash = saveButton(QStringLiteral("Sauvegarder caisse"));
    connect(saveCash, &QPushButton::clicked, this, &SettingsTab::saveOpeningCash);
    tillLayout->addWidget(saveCash, 0, Qt::AlignLeft);
    addCard(QStringLiteral("Caisse"), till, false, [](QWidget*) { return scanRefusal(QStringLiteral("le montant")); });

    // 9. Impression
    addCard(QStringLiteral("Impression"), new PrintSection);

    // 10. Réseau (PostgreSQL)
    addCard(QStringLiteral("Réseau (PostgreSQL)"), new NetworkSection);

    // 11. Sauvegarde & Restauration
    addCard(QStringLiteral("Sauvegarde & Restauration"), new BackupSection(resetTo_));
    // Takes up the height left over, so that the cards stay together at the top of a tall window.
    cards_->addStretch(1);
    // Comes after the last addCard(), when the page has the children to be guarded.
    WheelGuard::guardChildren(page);
    load();
    reading_order::apply(this);
}

// Stays true after a failed load as well, since load() then leaves the progress page in front.
bool SettingsTab::isLoading() const { return stack_->currentIndex() == 0; }

QStringList SettingsTab::cardTitles() const { return cardTitles_; }

QString SettingsTab::scaleText() const { return scale_->text(); }

// Frames the content under a title and a rule. The content comes without a parent: the layouts
// give it to the card and the card to the page, and Qt deletes them together. Without a refusal
// function the card gets neither a scan guard nor a line for it.
void SettingsTab::addCard(const QString& title, QWidget* content, bool locked,
                          std::function<QString(QWidget*)> scanRefused) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("settingsCard"));
    // The rule names the card by its object name because QLabel is a QFrame too: a bare QFrame
    // selector would also draw a border round the labels inside.
    card->setStyleSheet(QStringLiteral("QFrame#settingsCard { border: 1px solid %1; border-radius: 12px; }")
                            .arg(palette::withAlpha(palette::grey, 0.35).name(QColor::HexArgb)));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    auto* heading = new QHBoxLayout;
    if (locked) {
        auto* icon = new QLabel;
        icon->setPixmap(bo::pixmap(bo::Icon::Lock, palette::blue, 20));
        heading->addWidget(icon);
    }
    auto* titleLabel = plain(title);
    titleLabel->setFont(theme::scaledFont(16, QFont::Bold));
    heading->addWidget(titleLabel, 1);
    layout->addLayout(heading);
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    layout->addWidget(rule);
    layout->addWidget(content);
    if (scanRefused) {
        // A scanner's burst in a field of the card would stay there as a number nobody meant, and
        // its Enter must never save the card: it is taken back and the card says so.
        QLabel* line = makeScanLine();
        // Adding the line to this layout makes the card its parent, and scanLineText() relies on
        // that to find the line belonging to a field.
        layout->addWidget(line);
        scanLines_.append(line);
        // The refusal function is moved into the callback, so it must not be used after this
        // statement. The line and the guarded content belong to the same card, which lets the
        // callback keep a bare pointer.
        ScanEnterGuard::install(content, {}, [line, scanRefused = std::move(scanRefused)](QWidget* field) {
            line->setText(scanRefused(field));
            line->show();
        });
        // Told once: the card's next save clears it.
        for (QPushButton* button : content->findChildren<QPushButton*>())
            connect(button, &QPushButton::clicked, line, &QLabel::hide);
    }
    cards_->addWidget(card);
    // Kept in step with the layout, so the list of titles has the order of the page.
    cardTitles_.append(title);
}

// Stacks caption, help and field. The left alignment lets the field keep its own width instead of
// being stretched across the card.
QWidget* SettingsTab::labelled(const QString& label, const QString& help, QWidget* field) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(2);
    auto* caption = plain(label);
    caption->setFont(theme::scaledFont(14, QFont::DemiBold));
    auto* helpLine = plain(help);
    helpLine->setFont(theme::scaledFont(12));
    helpLine->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
    layout->addWidget(caption);
    layout->addWidget(helpLine);
    layout->addWidget(field, 0, Qt::AlignLeft);
    return box;
}

// Stores the field under its enum value, which is how load(), the save methods and refreshScale()
// reach it later.
QLineEdit* SettingsTab::numberField(Field f, const QString& suffix) {
    auto* edit = new SuffixLineEdit;
    edit->setSuffix(suffix);
    // Only a hint for on-screen keyboards; what a keyboard may leave in the field is decided by
    // keepLeading() below.
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    edit->setFixedWidth(theme::scaledPixels(180));
    // textEdited tells of the user's edits only, so the setText() below doesn't come back here and
    // load() can set a text that the pattern would cut. That setText() also sends the cursor to
    // the end, so it runs only when something was cut; otherwise typing in the middle of a number
    // would lose its place.
    connect(edit, &QLineEdit::textEdited, this, [edit, f](const QString& text) {
        const QString kept = keepLeading(f, text);
        if (kept != text) edit->setText(kept);
    });
    fields_[f] = edit;
    return edit;
}

// Being in saveButtons_ is what gets a button disabled during a save. The password and text size
// buttons are not in it and stay usable.
QPushButton* SettingsTab::saveButton(const QString& text) {
    auto* button = new QPushButton(text);
    button->setProperty("role", "primary");
    // Were the tab placed in a dialog, Enter in a field could otherwise press this button and
    // save.
    button->setAutoDefault(false);
    saveButtons_.append(button);
    return button;
}

// Everything is read into locals before the first field is touched, so a read that throws leaves
// no half-filled page: the fields stay empty behind the progress bar and the error goes to the
// log.
void SettingsTab::load() {
    try {
        ConfigRepository config;
        const double tillMaximum = config.getMaxDiscountPercent();
        const double businessDefault = config.getBusinessDefaultDiscountPercent();
        // A key with no stored value shows its default: 1 point per DA, 0.5 DA per point, 100
        // points, 5000 DA. The default is only shown and reaches the store when its card is saved.
        // The texts go into the fields as they are, unparsed.
        const QString pointsPerDa = config.getValue(QStringLiteral("loyalty_points_per_da")).value_or(QStringLiteral("1"));
        const QString daPerPoint = config.getValue(QStringLiteral("loyalty_da_per_point")).value_or(QStringLiteral("0.5"));
        const QString minimum = config.getValue(QStringLiteral("loyalty_min_redeem")).value_or(QStringLiteral("100"));
        const QString cash = config.getValue(QStringLiteral("opening_cash_default")).value_or(QStringLiteral("5000"));
        const QString name = config.getDisplayName();
        fields_[DisplayName]->setText(name);
        fields_[TillMaximum]->setText(discountText(tillMaximum));
        fields_[BusinessDefault]->setText(discountText(businessDefault));
        fields_[PointsPerDa]->setText(pointsPerDa);
        fields_[DaPerPoint]->setText(daPerPoint);
        fields_[MinimumPoints]->setText(minimum);
        fields_[OpeningCash]->setText(cash);
        // Last, so that the page comes into view already filled.
        stack_->setCurrentIndex(1);
    } catch (const std::exception& e) {
        // Nothing is editable over values that were not read.
        qWarning().noquote() << QStringLiteral("[Settings] load error: ") + errorText(e);
    }
}

QString SettingsTab::scanLineText(Field f) const {
    // The line whose card holds the field is the one wanted. isHidden() is asked because it is
    // true only for a line hidden itself, whereas isVisible() would also be false while the whole
    // tab is off screen.
    for (QLabel* line : scanLines_)
        if (line->parentWidget()->isAncestorOf(fields_.at(f))) return line->isHidden() ? QString() : line->text();
    return {};
}

// The flag and the buttons change together. The buttons stop clicks; the flag stops the public
// save methods when they are called directly.
void SettingsTab::setSaving(bool saving) {
    saving_ = saving;
    for (QPushButton* b : std::as_const(saveButtons_)) b->setEnabled(!saving);
}

// Returns nothing, which lets the save methods refuse and leave in one statement, "return
// fail(...)".
void SettingsTab::fail(const QString& message) { SnackBar::show(this, message, SnackBar::Kind::Error, kRedMs); }

void SettingsTab::succeed(const QString& message) { SnackBar::show(this, message, SnackBar::Kind::Success, kGreenMs); }

// Refusals come before anything is changed, so an early return has nothing to undo. The trimmed
// name goes back into the field only once it is stored; after an error the field keeps what was
// typed.
void SettingsTab::saveDisplayName() {
    if (saving_) return;
    const QString name = fields_[DisplayName]->text().trimmed();
    if (name.isEmpty()) return fail(QStringLiteral("Le nom affiché ne peut pas être vide"));
    // Declared before setSaving(true), so that the keyboard is let go while the button is still
    // enabled, and destroyed after setSaving(false), when the button can have it again.
    const KeepFocus keep;
    setSaving(true);
    try {
        appSettings_.updateDisplayName(name);
        fields_[DisplayName]->setText(name);
        succeed(QStringLiteral("Nom affiché sauvegardé"));
    } catch (const std::exception& e) {
        fail(QStringLiteral("Erreur : ") + errorText(e));
    }
    // Reached after a success and after a caught error alike, so a failed save can be tried again.
    setSaving(false);
}

// Both values are checked before either is written, so a bad second one leaves the first unsaved
// too.
void SettingsTab::saveDiscounts() {
    if (saving_) return;
    // The optional is tested first, so an unread text is refused without being dereferenced. Both
    // ends are allowed: 0 and 50 pass, 50.5 does not, nor does the 123 that keepLeading() lets
    // through.
    const auto inRange = [](const std::optional<double>& v) { return v && *v >= 0 && *v <= 50; };
    const std::optional<double> till = parseDecimal(fields_[TillMaximum]->text());
    if (!inRange(till)) return fail(QStringLiteral("Remise caisse : valeur entre 0 et 50 %"));
    const std::optional<double> business = parseDecimal(fields_[BusinessDefault]->text());
    if (!inRange(business)) return fail(QStringLiteral("Remise entreprise : valeur entre 0 et 50 %"));
    const KeepFocus keep;
    setSaving(true);
    try {
        ConfigRepository().writeTogether([&](ConfigRepository& config) {
            config.setMaxDiscountPercent(*till);
            config.setBusinessDefaultDiscountPercent(*business);
        });
        succeed(QStringLiteral("Remises sauvegardées"));
    } catch (const std::exception& e) {
        fail(QStringLiteral("Erreur : ") + errorText(e));
    }
    setSaving(false);
}

// Each text is checked for being a number first and for its size second, so the message tells the
// two apart. Zero is accepted in all three fields. Nothing is written until the last check has
// passed.
void SettingsTab::saveLoyalty() {
    if (saving_) return;
    const std::optional<double> perDa = readSetting(fields_[PointsPerDa]->text());
    if (!perDa || *perDa < 0) return fail(QStringLiteral("Points par DA invalide"));
    // Infinity, which readSetting() gives for a number too long to read, is caught here.
    if (*perDa > validators::kMaxQuantity) return fail(pointsPerDaTooLarge());
    const std::optional<double> perPoint = readSetting(fields_[DaPerPoint]->text());
    if (!perPoint || *perPoint < 0) return fail(QStringLiteral("DA par point invalide"));
    if (*perPoint > validators::kMaxPrice) return fail(daPerPointTooLarge());
    // No test for a negative value is needed: parseWhole() accepts digits only, so "-5" is already
    // nullopt.
    const std::optional<qint64> minimum = parseWhole(fields_[MinimumPoints]->text());
    if (!minimum) return fail(QStringLiteral("Seuil minimum invalide"));
    // Compared as a double because the bound is used as one. The largest qint64, standing for too
    // many digits, becomes about 9.2e18 and is refused here.
    if (double(*minimum) > validators::kMaxQuantity) return fail(minimumTooLarge());
    const KeepFocus keep;
    setSaving(true);
    try {
        ConfigRepository().writeTogether([&](ConfigRepository& config) {
            config.setValue(QStringLiteral("loyalty_points_per_da"), csv::realText(*perDa));
            config.setValue(QStringLiteral("loyalty_da_per_point"), csv::realText(*perPoint));
            config.setValue(QStringLiteral("loyalty_min_redeem"), QString::number(*minimum));
        });
        succeed(QStringLiteral("Fidélité sauvegardée"));
        // Sent only when the writes did not throw. A directly connected slot runs while saving_ is
        // still true, so a save it started on this tab would return at once.
        emit loyaltySaved();
    } catch (const std::exception& e) {
        fail(QStringLiteral("Erreur : ") + errorText(e));
    }
    setSaving(false);
}

void SettingsTab::saveOpeningCash() {
    if (saving_) return;
    const std::optional<double> cash = readSetting(fields_[OpeningCash]->text());
    if (!cash || *cash < 0) return fail(QStringLiteral("Fond de caisse invalide"));
    if (*cash > validators::kMaxPrice) return fail(openingCashTooLarge());
    const KeepFocus keep;
    setSaving(true);
    try {
        // Stored as whole DA, halves rounded away from zero: 1250.5 becomes "1251". The 'f' format
        // is needed because the default one keeps six significant digits and would write 12345678
        // as "1.23457e+07".
        ConfigRepository().setValue(QStringLiteral("opening_cash_default"), QString::number(std::round(*cash), 'f', 0));
        succeed(QStringLiteral("Caisse sauvegardée"));
    } catch (const std::exception& e) {
        fail(QStringLiteral("Erreur : ") + errorText(e));
    }
    setSaving(false);
}

void SettingsTab::refreshScale() {
    scale_->setText(fontSize_.label());
    // The narrow number fields grow with the text, their suffix leaving room for the digits.
    for (int f = TillMaximum; f <= OpeningCash; ++f)
        if (fields_.value(f)) fields_[f]->setFixedWidth(theme::scaledPixels(180));
    // The small margin absorbs the rounding of a fractional scale: a value a hair above kMin
    // counts as being there, and the button doesn't stay enabled with no step left.
    const bool canDecrease = fontSize_.scale() > FontSizeProvider::kMin + 1e-9;
    const bool canIncrease = fontSize_.scale() < FontSizeProvider::kMax - 1e-9;
    // A step button that reaches its bound while it has the keyboard would hand it on to the next
    // button, "Réinitialiser", which one press too many would then run: the keyboard rests on the
    // scale shown instead, where a key does nothing, and Tab goes on from there.
    if ((!canDecrease && decrease_->hasFocus()) || (!canIncrease && increase_->hasFocus())) scale_->setFocus(Qt::OtherFocusReason);
    // Must follow the focus move above, since Qt passes the keyboard on as soon as the widget
    // holding it is disabled.
    decrease_->setEnabled(canDecrease);
    increase_->setEnabled(canIncrease);
}

// The tab only reports the success the dialog signals. The connection has the tab as its context
// and ends with it, so a dialog that outlives the tab calls nothing.
void SettingsTab::openPasswordChange() {
    auto* dialog = new ChangePasswordDialog;
    QPointer<SettingsTab> self(this);
    connect(dialog, &ChangePasswordDialog::passwordChanged, this, [self] {
        if (self) SnackBar::show(self, QStringLiteral("Mot de passe modifié avec succès"), SnackBar::Kind::Success, kRedMs);
    });
    TapOutsideBarrier::open(dialog, this, true);
}

} // namespace kestrova
