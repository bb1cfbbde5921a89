#pragma once
// A notice across the top of a page, with its action buttons on the right. It stays until hidden;
// banners shown while one is up wait behind it.
#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

namespace kestrova {

class Banner : public QFrame {
    Q_OBJECT
public:
    struct Action {
        QString label;
        std::function<void()> run;
    };

    // Queues the banner on `host` (the page it lies over), behind the one shown.
    static Banner* show(QWidget* host, const QString& text, const QColor& background,
                        const QList<Action>& actions, bool boldText = false);
    static void clearAll(QWidget* host);
    static void hideCurrent(QWidget* host);
    // The banner on screen over `host`, or null.
    static Banner* current(QWidget* host);

    QString text() const;
    QList<QPushButton*> actionButtons() const { return buttons_; }

private:
    Banner(const QString& text, const QColor& background, const QList<Action>& actions, bool boldText);

    QLabel* label_;
    QList<QPushButton*> buttons_;
};

} // namespace kestrova
