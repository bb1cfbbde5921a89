#pragma once
// Writes that only the server may take once the shop has one: what the journal does not carry (a
// promo code), and what its replay would lay over what the server decided since (the manager
// password). Either would last in the local file alone, or undo another till's decision.
#include "core/database/database_adapter.h"

#include <QString>

namespace kestrova {

// Throws RuleViolation(reason) when `tx` writes to the local file of a till with a server address
// (its server away, never reached yet, or lost under the transaction: the run again on the file
// comes here again), before anything is written. On the server, or in the file of a shop without
// one, it does nothing. Asked of the store the transaction writes to, never of the mode read
// before it.
void refuseInCopyOfServer(DatabaseAdapter& tx, const QString& reason);

} // namespace kestrova
