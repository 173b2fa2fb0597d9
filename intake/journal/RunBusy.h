#pragma once

#include "Error.h"
#include "IntakeJournalTypes.h"

#include <optional>

namespace zorel::intake {

// Another run holds the provider's lease (or, without the journal, its lock): the message is
// busyMessage()'s text.
class RunLockBusy : public Error {
public:
    using Error::Error;
};

// The text the operator sees when another run holds the lease, naming the holder when known:
// "Preluarea comenzilor TecNet este deja in curs (operator OP1, statia host1, din 15.12.2026 11:02:33)."
QString busyMessage(Provider provider, const std::optional<RunHolder>& holder);

} // namespace zorel::intake
