/*
 * Builds the card once in the constructor, then keeps it current through redraw(), which reads the
 * phone link from the BarcodeTcpService singleton and rewrites the labels, the badge and the
 * button states. redraw() is called by the service's status callback and by the handlers that
 * change allowed_ or syncing_, the two flags the card holds itself. The setting behind the switch
 * is read once, at construction, and written at each toggle. The callback is registered in the
 * constructor and emptied in the destructor, because the service is not owned by the card.
 */
#include "features/manager/widgets/pikora_server_card.h"

#include "core/phone_link/barcode_tcp_service.h"
#include "core/repositories/config_repository.h"
#include "core/utils/errors.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/snack_bar.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {

namespace {
// Plain text, so that a character such as "<" is shown and not parsed as markup. Wrapping is on by
// default; labels that must stay on one line switch it off after the call.
QLabel* plain(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Drawn on a grid of 16 by 16 units that the painter scales to the size asked for: at 32 pixels
// the factor is 2, so the body's 7.6 units become 15.2 pixels and its outline 2.8.
QPixmap phoneIcon(const QColor& colour, int size) {
    QPixmap pixmap(size, size);
    // A new pixmap holds undefined pixels; without this fill they would show around the phone.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    p.setPen(QPen(colour, 1.4));
    p.drawRoundedRect(QRectF(4.2, 1, 7.6, 14), 1.6, 1.6);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(8, 12.8), 0.9, 0.9);
    return pixmap;
}

// A step's number in a blue circle as large as the number at the text size: a fixed circle of 20
// pixels cut its digit at the largest text.
class StepNumber : public QLabel {
public:
    explicit StepNumber(int number) : QLabel(QString::number(number)) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const int side = std::max(20, fontMetrics().height() + 2);
        return {side, side};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette::blue);
        const int side = std::min(width(), height());
        const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
        p.drawEllipse(circle);
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(circle, Qt::AlignCenter, text());
    }
};

// A step of the instructions: its number in a blue circle, then its text.
QWidget* step(int number, const QString& text) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* circle = new StepNumber(number);
    circle->setFont(theme::scaledFont(11, QFont::Bold));
    layout->addWidget(circle);
    auto* label = plain(text);
    label->setFont(theme::scaledFont(13));
    layout->addWidget(label, 1);
    return row;
}
} // namespace

QString PikoraServerCard::formatSyncTime(const QDateTime& at) {
    return at.isValid() ? at.toLocalTime().toString(QStringLiteral("HH:mm")) : QStringLiteral("jamais");
}

// The widgets start without a parent and get one when a layout of the card takes them. Values are
// filled in last: the signals are connected, then the setting is read, then redraw() writes the
// texts that start empty here.
PikoraServerCard::PikoraServerCard(QWidget* parent)
    : QWidget(parent), status_(plain({})), address_(plain({})), copy_(new QPushButton(QStringLiteral("Copier"))),
      badge_(new QFrame), lastSync_(plain({})), salesToday_(plain({})),
      forceSync_(new QPushButton(QStringLiteral("Forcer sync catalogue"))), loading_(plain(QStringLiteral("…"))),
      mobile_(new QCheckBox(QStringLiteral("Autoriser caisse mobile"))) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* intro = plain(QStringLiteral("Connectez l'application Pikora (Android) à ce PC via le réseau WiFi local. Aucune "
                                       "configuration Windows requise."));
    intro->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
    layout->addWidget(intro);
    status_->setObjectName(QStringLiteral("phoneStatus"));
    status_->setFont(theme::scaledFont(14, QFont::Bold));
    layout->addWidget(status_);

    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("addressBox"));
    // The frame is selected by its name because QLabel is itself a QFrame: a bare QFrame rule
    // would give the labels inside the background and the rounded corners too.
    box->setStyleSheet(QStringLiteral("QFrame#addressBox { background: #263238; border-radius: 8px; } QLabel { color: white; }"));
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(14, 10, 14, 10);
    auto* texts = new QVBoxLayout;
    auto* caption = plain(QStringLiteral("Adresse IP du serveur"));
    caption->setFont(theme::scaledFont(11));
    // The box's style sheet styles its labels, so the address's font is given there too.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    address_->setObjectName(QStringLiteral("phoneAddress"));
    // In pixels, as every size of the theme: its fonts have no point size (theirs reads -1).
    address_->setStyleSheet(QStringLiteral("QLabel#phoneAddress { font-family: \"%1\"; font-size: %2px; font-weight: bold; }")
                                .arg(fixed.family())
                                .arg(theme::scaledPixels(18)));
    address_->setWordWrap(false);
    texts->addWidget(caption);
    texts->addWidget(address_);
    auto* wifi = plain(QStringLiteral("📶"));
    wifi->setWordWrap(false);
    wifi->setStyleSheet(QStringLiteral("QLabel { font-size: %1px; }").arg(theme::scaledPixels(20)));
    boxLayout->addWidget(wifi);
    boxLayout->addSpacing(8);
    boxLayout->addLayout(texts, 1);
    copy_->setToolTip(QStringLiteral("Copier l'IP"));
    // In a dialog a push button is auto-default and Enter could press it; this is switched off so
    // that Enter typed elsewhere does not copy the address.
    copy_->setAutoDefault(false);
    boxLayout->addWidget(copy_);
    layout->addWidget(box);
    connect(copy_, &QPushButton::clicked, this, &PikoraServerCard::copyIp);

    // One line at its natural size: a wrapped label guessed its height and cut the text and its icon.
    badge_->setObjectName(QStringLiteral("mobileBadge"));
    badge_->setStyleSheet(QStringLiteral("QFrame#mobileBadge { background: %1; border-radius: 12px; }"
                                         " QLabel { color: white; }")
                              .arg(palette::green.name()));
    auto* badgeLayout = new QHBoxLayout(badge_);
    badgeLayout->setContentsMargins(10, 4, 12, 4);
    badgeLayout->setSpacing(6);
    auto* phone = new QLabel;
    phone->setPixmap(phoneIcon(Qt::white, theme::scaledPixels(16)));
    badgeLayout->addWidget(phone);
    auto* badgeText = new QLabel(QStringLiteral("Mode POS Mobile activé"));
    badgeText->setObjectName(QStringLiteral("mobileBadgeText"));
    badgeText->setTextFormat(Qt::PlainText);
    badgeText->setFont(theme::scaledFont(13, QFont::DemiBold));
    badgeLayout->addWidget(badgeText);
    badge_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(badge_, 0, Qt::AlignLeft);
    auto* syncRow = new QHBoxLayout;
    lastSync_->setWordWrap(false);
    salesToday_->setWordWrap(false);
    syncRow->addWidget(lastSync_, 1);
    syncRow->addWidget(salesToday_);
    layout->addLayout(syncRow);
    forceSync_->setAutoDefault(false);
    layout->addWidget(forceSync_, 0, Qt::AlignLeft);
    connect(forceSync_, &QPushButton::clicked, this, &PikoraServerCard::forceSyncCatalog);

    layout->addWidget(loading_);
    mobile_->setObjectName(QStringLiteral("mobilePosSwitch"));
    // Not offered until the stored setting has been read below; the "…" label stands in for it
    // meanwhile.
    mobile_->hide();
    layout->addWidget(mobile_);
    auto* subtitle = plain(QStringLiteral("Si désactivé, les ventes envoyées depuis Pikora sont refusées."));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
    layout->addWidget(subtitle);
    connect(mobile_, &QCheckBox::toggled, this, &PikoraServerCard::toggleMobilePos);

    auto* how = plain(QStringLiteral("Comment utiliser :"));
    how->setFont(theme::scaledFont(14, QFont::Bold));
    layout->addWidget(how);
    layout->addWidget(step(1, QStringLiteral("Ouvrez Pikora sur votre téléphone Android")));
    layout->addWidget(step(2, QStringLiteral("Entrez l'adresse IP affichée ci-dessus et le port 7878")));
    layout->addWidget(step(3, QStringLiteral("Appuyez sur Connecter — le statut passe au vert")));
    layout->addWidget(step(4, QStringLiteral("Scannez un produit : il s'ajoute directement dans la caisse")));

    // The callback is no signal connection that ends with the card, so it checks a guarded
    // pointer, which reads null once the card is gone.
    QPointer<PikoraServerCard> self(this);
    BarcodeTcpService::instance().setOnStatusChanged([self] {
        if (self) self->redraw();
    });
    try {
        allowed_ = ConfigRepository().getMobilePosEnabled();
        // The toggled signal is already connected: a stored true would otherwise run
        // toggleMobilePos(), which writes the value just read back to the settings.
        const QSignalBlocker quiet(mobile_);
        mobile_->setChecked(allowed_);
        mobile_->show();
        loading_->hide();
    } catch (const std::exception& e) {
        // Unread, the switch is not offered: the spinner stays.
        qWarning().noquote() << QStringLiteral("[Pikora] setting error: ") + errorText(e);
    }
    redraw();
}

PikoraServerCard::~PikoraServerCard() { BarcodeTcpService::instance().setOnStatusChanged({}); }

// A connected phone outranks the running flag, so the three states are connected (green), running
// without a phone (orange) and neither (red). It changes no stored setting and may be called as
// often as needed.
void PikoraServerCard::redraw() {
    BarcodeTcpService& service = BarcodeTcpService::instance();
    const bool connected = service.isPhoneConnected();
    QColor colour = palette::red;
    QString text = QStringLiteral("Serveur arrêté");
    if (connected) {
        colour = palette::green;
        text = QStringLiteral("Téléphone connecté");
    } else if (service.isRunning()) {
        colour = palette::orange;
        text = QStringLiteral("En attente de connexion");
    }
    // statusText() cuts the first two characters off again, so the dot and its space must stay two
    // characters long.
    status_->setText(QStringLiteral("● ") + text);
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    const QString ip = service.localIp();
    address_->setText((ip.isEmpty() ? QStringLiteral("—") : ip) + QStringLiteral("  :  ") +
                      QString::number(BarcodeTcpService::defaultPort));
    copy_->setEnabled(!ip.isEmpty());
    badge_->setVisible(allowed_);
    lastSync_->setText(QStringLiteral("Dernière sync catalogue : ") + formatSyncTime(service.lastCatalogSyncAt()));
    int today = 0;
    // A failed count is logged and shown as 0, so the rest of the card is still refreshed.
    try {
        today = service.mobileSalesToday();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[Pikora] count error: ") + errorText(e);
    }
    salesToday_->setText(QStringLiteral("Ventes mobile aujourd'hui : %1").arg(today));
    forceSync_->setEnabled(connected && !syncing_);
    forceSync_->setText(syncing_ ? QStringLiteral("Synchronisation...") : QStringLiteral("Forcer sync catalogue"));
}

QString PikoraServerCard::statusText() const { return status_->text().mid(2); }
QString PikoraServerCard::addressText() const { return address_->text(); }
QString PikoraServerCard::syncLineText() const { return lastSync_->text(); }
// Asks whether the badge would show if the card did, so the answer holds while the card itself is
// off screen.
bool PikoraServerCard::mobileBadgeShown() const { return badge_->isVisibleTo(this); }

// The screen follows the switch before the write. A failed write is only logged: the switch keeps
// its new position, and the next card built reads the setting again.
void PikoraServerCard::toggleMobilePos(bool allowed) {
    allowed_ = allowed;
    redraw();
    try {
        ConfigRepository().setMobilePosEnabled(allowed);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[Pikora] store error: ") + errorText(e);
    }
}

void PikoraServerCard::forceSyncCatalog() {
    // Drops a call that comes in while a send is still under way, since syncing_ is reset only
    // after the service returns.
    if (syncing_) return;
    syncing_ = true;
    // Greys the button and changes its text before the service is called. The second redraw()
    // restores the text, enables the button if a phone is still connected, and reads the time of
    // the last send anew.
    redraw();
    BarcodeTcpService::instance().forceSyncCatalog();
    syncing_ = false;
    redraw();
}

// Asks the service again and does not read the label, whose text also carries the port or the
// dash. The empty check matters because the address can go between the last redraw() and the
// click.
void PikoraServerCard::copyIp() {
    const QString ip = BarcodeTcpService::instance().localIp();
    if (ip.isEmpty()) return;
    QGuiApplication::clipboard()->setText(ip);
    SnackBar::show(this, QStringLiteral("Adresse IP copiée"), SnackBar::Kind::Success, 2000);
}

} // namespace kestrova
