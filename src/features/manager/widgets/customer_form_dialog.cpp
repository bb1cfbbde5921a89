/*
 * Builds the form that creates a customer or edits one, validates what was typed and stores it
 * through the repository. The constructor lays the fields out in a scroll area with the error line
 * and buttons outside it, then fills them when a customer was given. The company and discount
 * fields exist just for a business, so their pointers stay null for an individual and the code
 * tests the kind before using them. submit() checks the fields, refuses a phone held by someone
 * else, builds the record, stores it and leaves the result in saved_, which openOver() hands to
 * its callback when the dialog finishes. Refusals pass through setError(), usually followed by
 * bringIntoSight(), which moves the keyboard to the field concerned.
 */
#include "features/manager/widgets/customer_form_dialog.h"

#include "core/utils/clock.h"
#include "core/utils/decimal.h"
#include "core/utils/errors.h"
#include "shared/widgets/amount_filter.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/suffix_line_edit.h"
#include "shared/widgets/tap_outside_barrier.h"

#include <QButtonGroup>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    return line;
}

// Plain text keeps Qt from guessing at rich text, and the scaled font follows the theme's text
// scale.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::scaledFont(12));
    label->setStyleSheet(QStringLiteral("color: #616161;"));
    return label;
}

// Blank input becomes no value rather than an empty string: "   " gives none, " abc " gives "abc".
// submit() passes the optional fields through here, so a cleared field erases what was stored.
std::optional<QString> optionalText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

} // namespace

// An empty customer means creation; otherwise edited_ keeps a copy, which submit() later uses both
// as the base of the record and to recognise the customer's own phone number. The type comes from
// the argument and is what gets stored, even over the edited customer's own type.
CustomerFormDialog::CustomerFormDialog(ClientType type, const std::optional<Customer>& customer, QWidget* parent)
    : QDialog(parent), type_(type), edited_(customer) {
    setObjectName(QStringLiteral("customerFormDialog"));
    const bool editing = edited_.has_value();
    const QString title = isBusiness() ? (editing ? QStringLiteral("Modifier l'entreprise") : QStringLiteral("Nouvelle entreprise"))
                                       : (editing ? QStringLiteral("Modifier le client") : QStringLiteral("Nouveau client"));
    setWindowTitle(title);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    auto* icon = new QLabel(this);
    // One colour marks the kind, orange for a business and blue for an individual; the icon and
    // the save button both take it.
    const QColor tone = isBusiness() ? palette::orange : palette::blue;
    icon->setPixmap(icons::pixmap(isBusiness() ? icons::Icon::Business : icons::Icon::Person, tone, 26));
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("formTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(theme::scaledFont(20, QFont::Bold));
    titleRow->addWidget(icon);
    titleRow->addWidget(titleLabel, 1);
    outer->addLayout(titleRow);

    scroll_ = new QScrollArea(this);
    auto* scroll = scroll_;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a stop of Tab itself; it still scrolls the field Tab reaches into sight.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll);
    // The width is fixed so that labels wrap at a known place; the error line below is measured
    // against the same constant.
    content->setFixedWidth(kContentWidth);
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(2);

    if (isBusiness()) {
        company_ = field(QStringLiteral("companyField"), QStringLiteral("Raison sociale *"), content, form);
        taxId_ = field(QStringLiteral("taxIdField"), QStringLiteral("NIF / RC (optionnel)"), content, form);
        form->addSpacing(6);
        form->addWidget(divider(content));
        form->addSpacing(6);
    }
    name_ = field(QStringLiteral("nameField"), QStringLiteral("Nom complet *"), content, form);
    phone_ = field(QStringLiteral("phoneField"), QStringLiteral("Téléphone *"), content, form);
    // A hint for input methods such as on-screen keyboards. It does not filter what a physical
    // keyboard types.
    phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    email_ = field(QStringLiteral("emailField"), QStringLiteral("Email (optionnel)"), content, form);
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    form->addWidget(caption(QStringLiteral("Notes (optionnel)"), content));
    notes_ = new QPlainTextEdit(content);
    notes_->setObjectName(QStringLiteral("notesField"));
    // Tab leaves the notes for the next field instead of inserting a tab character.
    notes_->setTabChangesFocus(true);
    const int line = notes_->fontMetrics().lineSpacing();
    // Two lines of text plus 12 pixels for the frame and margins; longer notes scroll inside the
    // field.
    notes_->setFixedHeight(2 * line + 12);
    form->addWidget(notes_);
    form->addSpacing(6);

    if (isBusiness()) {
        form->addWidget(divider(content));
        form->addWidget(buildDiscountSection(content));
    }

    form->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // The red text stands under the fields, outside what scrolls: it is in sight with the field it
    // names, whichever that is, and its line is kept while it is hidden, so nothing moves when it
    // comes and goes. Its room is that of its longest message, which takes two lines at a large
    // text scale: squeezed into one, it would stand over the fields.
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("formError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #F44336;"));
    QSizePolicy keepRoom = error_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    error_->setSizePolicy(keepRoom);
    // Applies the style before measuring, so that the font metrics below are those the label is
    // drawn with.
    error_->ensurePolished();
    // The height of 100000 is simply more than the text can need: the wrapped text is bounded by
    // the width alone, and the returned rectangle tells how tall it becomes.
    const QRect longest = error_->fontMetrics().boundingRect(QRect(0, 0, kContentWidth, 100000), Qt::TextWordWrap,
                                                             kScanHasNoPlace);
    error_->setMinimumHeight(std::max(error_->fontMetrics().lineSpacing(), longest.height()));
    error_->hide();
    outer->addWidget(error_);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // A push button in a dialog is auto-default unless told otherwise, and would take Enter when
    // focused. Turned off here, Enter goes to the default button, "Sauvegarder".
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    save_ = new QPushButton(QStringLiteral("Sauvegarder"), this);
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setDefault(true);
    save_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; padding: 8px 18px; }"
                                        "QPushButton:disabled { background: #BDBDBD; }")
                             .arg(tone.name()));
    connect(save_, &QPushButton::clicked, this, [this] { submit(); });
    actions->addWidget(cancel);
    actions->addWidget(save_);
    outer->addLayout(actions);

    // Values absent from the record show as empty fields, and submit() turns empty fields back
    // into absent values. The company and tax fields are tested because they are null for an
    // individual.
    if (edited_) {
        name_->setText(edited_->name);
        phone_->setText(edited_->phone.value_or(QString()));
        email_->setText(edited_->email.value_or(QString()));
        notes_->setPlainText(edited_->notes.value_or(QString()));
        if (company_) company_->setText(edited_->companyName.value_or(QString()));
        if (taxId_) taxId_->setText(edited_->taxId.value_or(QString()));
        if (isBusiness()) {
            // The kind goes first: for "none" it clears the value field, and for the others it
            // shows the row and sets the suffix. The dialog is not visible yet, so this does not
            // take the focus.
            setDiscountKind(edited_->defaultDiscountType);
            if (edited_->defaultDiscountValue > 0) value_->setText(discountValueText(edited_->defaultDiscountValue));
        }
    }
    (isBusiness() ? company_ : name_)->setFocus();
    // No field of a customer takes a scanned code: a scan would leave a product's code as a
    // phone number or a discount.
    ScanEnterGuard::install(this, {}, [this](QWidget* field) {
        setError(kScanHasNoPlace);
        // The focused widget may stand outside the scrolled content, a button for instance; then
        // the message alone is shown and the focus stays where it is.
        if (scroll_->widget()->isAncestorOf(field)) bringIntoSight(field);
    });

    // Room for the whole form as it can grow (the "Valeur" field and a line of error shown), so
    // that on a 768-pixel screen nothing of it hides below the fold; kept within the screen, the
    // scroll area takes what does not fit on a smaller one.
    ensurePolished();
    // (A few pixels spare: a label's own margins come on top of its line.)
    int wanted = content->sizeHint().height() + 4;
    // A hidden widget takes no room in its layout's size hint, so the height of the value row is
    // added by hand, with the gap that comes with it.
    if (valueRow_) wanted += valueRow_->sizeHint().height() + form->spacing();
    const QMargins margins = outer->contentsMargins();
    // The height taken by all that surrounds the scroll area: margins, title, error line and
    // buttons. The outer layout holds four items, hence three gaps.
    const int chrome = margins.top() + margins.bottom() + titleRow->sizeHint().height() + error_->minimumHeight() +
                       actions->sizeHint().height() + 3 * outer->spacing();
    const int screenHeight = screen() ? screen()->availableGeometry().height() : 768;
    // With a wanted height of 600, a screen of 768 and 200 around the scroll area, 768 - 200 - 32
    // = 536 is less than 600, so 536 is taken and the rest scrolls. On a very low screen the area
    // still keeps 120 pixels.
    scroll->setMinimumHeight(std::max(120, std::min(wanted, screenHeight - chrome - kScreenMargin)));
    // Room for the vertical scroll bar beside the content, which would otherwise be cut on the
    // right, the horizontal bar being off.
    scroll->setMinimumWidth(kContentWidth + scroll->verticalScrollBar()->sizeHint().width() + 4);
    reading_order::apply(this);
}

void CustomerFormDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog shown selects the whole text of its first field, which scrolls a long company name
    // to its end: the same selection is made from the end back, so the name shows from its start.
    QPointer<CustomerFormDialog> self(this);
    // Deferred to the next turn of the event loop, after the dialog has given its first field the
    // focus and selected its text. The guard covers a dialog destroyed in between.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        auto* edit = qobject_cast<QLineEdit*>(self->focusWidget());
        // Acts just on a line edit whose whole text is selected. A partial selection, an empty
        // field or another kind of widget is left as it is.
        if (!edit || edit->selectedText() != edit->text() || edit->text().isEmpty()) return;
        const int length = int(edit->text().size());
        // A negative length selects backwards and leaves the cursor at the start: for 30
        // characters, setSelection(30, -30) anchors at 30 and puts the cursor at 0, which is the
        // end the field scrolls to.
        edit->setSelection(length, -length);
    });
}

// The focus moves at once, while the scrolling waits for the event loop. A null field does
// neither, which the failure path of submit() relies on.
void CustomerFormDialog::bringIntoSight(QWidget* field) {
    // Once the layout has made room for what just appeared.
    QPointer<CustomerFormDialog> self(this);
    // The field is guarded apart from the dialog, since either could be destroyed before the timer
    // fires.
    QPointer<QWidget> target(field);
    QTimer::singleShot(0, this, [self, target] {
        if (!self) return;
        if (!target) return;
        // Its caption too, which names it; the field itself when both do not fit.
        if (QWidget* above = self->captions_.value(target)) self->scroll_->ensureWidgetVisible(above, 0, 8);
        // Scrolled last, so that when caption and field cannot both fit, the field wins.
        self->scroll_->ensureWidgetVisible(target, 0, 8);
    });
    if (field) field->setFocus(Qt::OtherFocusReason);
}

// Adds a caption with its line edit below and records the pair in captions_, which is how
// bringIntoSight() finds the caption to scroll to. The label is also the accessible name, as no
// buddy links the two.
QLineEdit* CustomerFormDialog::field(const QString& objectName, const QString& label, QWidget* parent, QVBoxLayout* into) {
    QLabel* above = caption(label, parent);
    into->addWidget(above);
    auto* edit = new QLineEdit(parent);
    captions_.insert(edit, above);
    edit->setObjectName(objectName);
    edit->setAccessibleName(label);
    into->addWidget(edit);
    into->addSpacing(4);
    return edit;
}

// Called for a business only. For an individual kindButtons_, valueRow_ and value_ therefore stay
// null, a state setDiscountKind() and submit() both allow for.
QWidget* CustomerFormDialog::buildDiscountSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(6);
    auto* heading = new QLabel(QStringLiteral("Remise par défaut"), section);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(theme::scaledFont(14, QFont::Bold));
    layout->addWidget(heading);
    auto* hint = new QLabel(QStringLiteral("Laissez \"Aucune\" pour utiliser la remise globale entreprise du Back-Office."), section);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setFont(theme::scaledFont(11));
    hint->setStyleSheet(QStringLiteral("color: #757575;"));
    layout->addWidget(hint);

    auto* toggles = new QHBoxLayout;
    toggles->setSpacing(0);
    kindButtons_ = new QButtonGroup(section);
    kindButtons_->setExclusive(true);
    const struct { const char* text; DiscountType kind; const char* name; } kinds[] = {
        {"Aucune", DiscountType::none, "kindNone"}, {"%", DiscountType::percent, "kindPercent"},
        {"DA fixe", DiscountType::fixedDa, "kindFixed"}};
    for (const auto& k : kinds) {
        auto* button = new QPushButton(QString::fromUtf8(k.text), section);
        button->setObjectName(QLatin1String(k.name));
        button->setCheckable(true);
        // Enter pressed on a focused kind goes to the dialog's default button instead of toggling
        // the kind; the space bar still picks it.
        button->setAutoDefault(false);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { border: 1px solid #BDBDBD; padding: 6px 14px; background: white; color: #424242; }"
            "QPushButton:checked { background: #FFE0B2; color: #E65100; border-color: #FF9800; }"));
        // The button's id is the enum value itself, so the click handler below can cast the id
        // straight back to a kind.
        kindButtons_->addButton(button, int(k.kind));
        toggles->addWidget(button, 1);
    }
    kindButtons_->button(int(DiscountType::none))->setChecked(true);
    // idClicked comes from a user's click, not from setChecked(), so setDiscountKind() can check a
    // button without being called again.
    connect(kindButtons_, &QButtonGroup::idClicked, this, [this](int id) { setDiscountKind(DiscountType(id)); });
    layout->addLayout(toggles);

    valueRow_ = new QWidget(section);
    auto* valueLayout = new QVBoxLayout(valueRow_);
    valueLayout->setContentsMargins(0, 4, 0, 0);
    valueLayout->setSpacing(4);
    QLabel* valueCaption = caption(QStringLiteral("Valeur"), valueRow_);
    valueLayout->addWidget(valueCaption);
    value_ = new SuffixLineEdit(valueRow_);
    captions_.insert(value_, valueCaption);
    value_->setObjectName(QStringLiteral("valueField"));
    value_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The same filter class reads the text back in boundedDiscountValue(), so typing and reading
    // follow one set of rules.
    AmountFilter::attach(value_);
    valueLayout->addWidget(value_);
    layout->addWidget(valueRow_);
    valueRow_->hide();
    return section;
}

// Used both by clicks and by code, so it also checks the matching button. Moving between percent
// and a fixed amount keeps the typed number as it is: 80 typed as DA still reads 80 after
// switching to %, and is brought down to 50 on saving.
void CustomerFormDialog::setDiscountKind(DiscountType kind) {
    kind_ = kind;
    if (!kindButtons_) return;
    if (QAbstractButton* b = kindButtons_->button(int(kind))) b->setChecked(true);
    if (kind == DiscountType::none) value_->clear();
    value_->setSuffix(kind == DiscountType::percent ? QStringLiteral("%") : QStringLiteral("DA"));
    const bool withValue = kind != DiscountType::none;
    // isHidden() tells whether the row itself was hidden, whereas isVisible() would also be false
    // while the dialog is not shown yet. Switching from % to DA is no appearance, so it does not
    // move the focus.
    const bool appeared = withValue && valueRow_->isHidden();
    valueRow_->setVisible(withValue);
    if (appeared && isVisible()) bringIntoSight(value_);
}

double CustomerFormDialog::boundedDiscountValue(DiscountType kind, const QString& text) {
    if (kind == DiscountType::none) return 0;
    const double read = AmountFilter::read(text);
    // 80 as a percentage gives 50, 120000 as a fixed amount gives 99999, and a negative number
    // gives 0. The value is adjusted without an error message.
    return std::clamp(read, 0.0, kind == DiscountType::percent ? kMaxPercent : kMaxFixedDa);
}

QString CustomerFormDialog::discountValueText(double value) {
    if (value <= 0) return {};
    if (value == std::floor(value)) return QString::number(qint64(value));
    // The shortest text of the stored value, so that saving unchanged stores the same value.
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

QString CustomerFormDialog::errorText() const { return error_->text(); }

// The text decides the visibility: an empty string hides the line, whose room is kept by its size
// policy.
void CustomerFormDialog::setError(const QString& text) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
}

// busy_ is what makes a second submit() return at once; disabling the button just shows it.
// Whoever sets it must clear it again on each way out that keeps the dialog open.
void CustomerFormDialog::setBusy(bool busy) {
    busy_ = busy;
    save_->setEnabled(!busy);
    save_->setText(busy ? QStringLiteral("…") : QStringLiteral("Sauvegarder"));
}

// The required fields are checked before the form goes busy, so those early returns have nothing
// to undo. The first problem found is the one shown.
bool CustomerFormDialog::submit() {
    if (busy_) return false;
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        setError(QStringLiteral("Le nom est obligatoire"));
        bringIntoSight(name_);
        return false;
    }
    const QString phone = phone_->text().trimmed();
    const QString company = company_ ? company_->text().trimmed() : QString();
    if (isBusiness() && company.isEmpty()) {
        setError(QStringLiteral("La raison sociale est obligatoire"));
        bringIntoSight(company_);
        return false;
    }
    const DiscountType kind = isBusiness() ? kind_ : DiscountType::none;
    // The test on the kind also protects value_, which is null for an individual. The value is 0
    // whenever the kind is "none", whatever the field holds.
    const double value = isBusiness() ? boundedDiscountValue(kind, value_->text()) : 0;

    setBusy(true);
    setError({});
    QPointer<CustomerFormDialog> self(this);
    try {
        if (!phone.isEmpty()) {
            const std::optional<Customer> owner = repository_.findByPhone(phone);
            // Finding the edited customer under its own number is no conflict; in a creation, a
            // match of any kind is.
            if (owner && (!edited_ || owner->id != edited_->id)) {
                setBusy(false);
                setError(QStringLiteral("Ce numéro de téléphone est déjà utilisé"));
                bringIntoSight(phone_);
                return false;
            }
        }
        const QString now = nowIso();
        // An empty phone is stored as no value: the column is unique, and two customers without a
        // phone must both fit.
        const std::optional<QString> storedPhone = phone.isEmpty() ? std::nullopt : std::optional<QString>(phone);
        Customer record;
        if (edited_) {
            // Starting from the full copy carries over what the form does not show, such as the
            // id, the points, the total spent and the creation date. Only the fields assigned
            // below change.
            record = *edited_;
        } else {
            record.loyaltyPoints = 0;
            record.totalSpent = 0;
            record.discountRate = 0;
            record.createdAt = now;
        }
        record.name = name;
        record.phone = storedPhone;
        record.email = optionalText(email_->text());
        record.notes = optionalText(notes_->toPlainText());
        record.clientType = type_;
        record.companyName = isBusiness() ? optionalText(company) : std::nullopt;
        record.taxId = isBusiness() ? optionalText(taxId_->text()) : std::nullopt;
        record.defaultDiscountType = kind;
        record.defaultDiscountValue = value;
        record.updatedAt = now;
        if (edited_) {
            repository_.update(record);
            saved_ = record;
        } else {
            const qint64 id = repository_.create(record);
            // The row is read back because the id is given by the repository, and the record built
            // here does not have it. A missing row is thrown to the handler below and shown like
            // other failures.
            saved_ = repository_.findById(id);
            if (!saved_) throw std::runtime_error("le client enregistré est introuvable");
        }
    } catch (const std::exception& e) {
        // Once the dialog is gone its members may not be touched, so the guard comes before them
        // here and again after the block.
        if (!self) return false;
        setBusy(false);
        setError(QStringLiteral("Erreur : ") + kestrova::errorText(e));
        // No single field is at fault, so the focus stays put; the error line is outside the
        // scroll area and needs no scrolling.
        bringIntoSight(nullptr);
        return false;
    }
    if (!self) return true;
    setBusy(false);
    // accept() closes a dialog that is up and emits finished. One that was never shown just
    // records the result, which does not emit finished, so a callback attached by openOver() is
    // not run.
    if (isVisible()) accept();
    else setResult(QDialog::Accepted);
    return true;
}

CustomerFormDialog* CustomerFormDialog::openOver(QWidget* over, ClientType type, const std::optional<Customer>& customer,
                                                 std::function<void(const std::optional<Customer>&)> done) {
    auto* dialog = new CustomerFormDialog(type, customer, over);
    // Runs when the dialog finishes, while it still exists, and passes on a copy of the stored
    // customer. A result other than Accepted gives none, and an empty callback is skipped.
    const auto finish = [dialog, done = std::move(done)](int result) {
        if (!done) return;
        done(result == QDialog::Accepted ? dialog->savedCustomer() : std::nullopt);
    };
    if (over) {
        dialog->adjustSize();
        TapOutsideBarrier::open(dialog, over, true, finish);
    } else {
        // With no widget to open over there is no barrier, so the dialog deletes itself on
        // closing; callers should not keep the returned pointer beyond that.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::finished, dialog, finish);
        dialog->adjustSize();
        dialog->open();
    }
    return dialog;
}

} // namespace kestrova
