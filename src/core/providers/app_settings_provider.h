#pragma once
// The short display name of the installation, shown in the back office's title.
#include "core/repositories/config_repository.h"

#include <QObject>

namespace kestrova {

class AppSettingsProvider : public QObject {
    Q_OBJECT
public:
    explicit AppSettingsProvider(QObject* parent = nullptr) : QObject(parent) {}

    QString displayName() const { return displayName_; }
    void load();
    // Stores the trimmed name ("QOR" when empty), then shows it; a failure keeps the old name.
    void updateDisplayName(const QString& text);

signals:
    void changed();

private:
    ConfigRepository config_;
    QString displayName_ = QStringLiteral("QOR");
};

} // namespace kestrova
