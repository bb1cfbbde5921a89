/*
 * Loads and updates the display name, writing to the settings before the copy in memory changes
 * and changed() is emitted.
 */
#include "core/providers/app_settings_provider.h"

namespace kestrova {

void AppSettingsProvider::load() {
    displayName_ = config_.getDisplayName();
    emit changed();
}

void AppSettingsProvider::updateDisplayName(const QString& text) {
    QString name = text.trimmed();
    if (name.isEmpty()) name = QStringLiteral("QOR");
    config_.setDisplayName(name);
    displayName_ = name;
    emit changed();
}

} // namespace kestrova
