/*
 * Holds the one set of back office dialogs in a function-local static, null until install() fills
 * it; installing again destroys the previous set.
 */
#include "shared/back_office/back_office_dialogs.h"

namespace kestrova {

namespace {
std::unique_ptr<BackOfficeDialogs>& slot() {
    static std::unique_ptr<BackOfficeDialogs> dialogs;
    return dialogs;
}
} // namespace

BackOfficeDialogs* BackOfficeDialogs::installed() { return slot().get(); }

void BackOfficeDialogs::install(std::unique_ptr<BackOfficeDialogs> dialogs) { slot() = std::move(dialogs); }

} // namespace kestrova
