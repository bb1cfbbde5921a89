/*
 * Picks the text shown for a caught failure, going by the exception's runtime type.
 */
#include "features/manager/state_notice.h"

#include "core/utils/errors.h"

namespace kestrova {

QString BackOfficeError::failureMessage(const std::exception& e, const std::optional<QString>& fallback) {
    const bool own = dynamic_cast<const RuleViolation*>(&e) || dynamic_cast<const DatabaseError*>(&e);
    if (fallback && !own) return *fallback;
    QString text = errorText(e);
    const qsizetype at = text.indexOf(QLatin1String("Exception: "));
    // 11 is the length of "Exception: ", its colon and space included.
    if (at >= 0) text.remove(at, 11);
    return text;
}

} // namespace kestrova
