#pragma once

#include "DbConnection.h"
#include "IntakeEngine.h"
#include "IntakeJournalTypes.h"

#include <QByteArray>
#include <optional>

namespace zorel::intake {

// What a run off the window's thread takes along, read on the window's thread when it
// starts: where the company database is, who runs it, and the settings that apply.
struct IntakeRunSetup {
    DbConnectionSettings connection;
    RunIdentity who;
    IntakeRunOptions options;
};

// A run of the operator logged in through this company connection, on this machine.
IntakeRunSetup intakeRunFor(Provider provider, const DbConnection& company, const QString& operatorCode);

// Journals a message that the operator removed through "Sterge Mesaj" after the provider
// took the acknowledge or confirmation. Nothing is raised: the provider has already acted.
// Returns what the window shows above the grid, as a run does: the journal's notice when it
// is not available or the write failed (logged too); empty when the row was written.
QString recordDeletion(const IntakeRunSetup& setup, const QString& messageId, const QString& documentType,
                       std::optional<QByteArray> document = std::nullopt);

} // namespace zorel::intake
