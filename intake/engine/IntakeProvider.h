#pragma once

#include "Error.h"
#include "IntakeJournal.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <memory>


namespace zorel::intake {

// One message waiting at a provider, as its list names it (identifier already cut to the
// width of the window's identifier column).
struct IntakeMessage {
    QString id;
    QString type;
};

// A fetched or downloaded order document: the bytes as received and the text that goes to
// the order procedure.
struct FetchedDocument {
    QByteArray raw;
    QString text;
};

// A failure that ends only the message at hand (its row shows the text); the run goes on.
// Any other Error raised by a provider step stops the run with its message.
class RowFailure : public Error {
public:
    explicit RowFailure(QString message, QByteArray raw = {}) : Error(std::move(message)), raw_(std::move(raw)) {}
    // What had been received when the message failed, if anything (kept in the journal).
    const QByteArray& raw() const { return raw_; }

private:
    QByteArray raw_;
};

// A fetch or download that received a body it could not read (not XML, no payload, not UTF-8):
// the run stops with the cause's message, as the cause would have stopped it, and the journal
// keeps the bytes received.
class UnreadableDocument : public Error {
public:
    UnreadableDocument(const Error& cause, QByteArray raw) : Error(cause.message(), cause), raw_(std::move(raw)) {}
    const QByteArray& raw() const { return raw_; }

private:
    QByteArray raw_;
};

// A provider's reply whose status (other than 200) stops the run. The engine may still end only
// the message when another run explains it (a message another run took answers 404).
class ProviderStatusError : public Error {
public:
    ProviderStatusError(QString message, int status) : Error(std::move(message)), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

// The order procedure's outputs.
struct ProcedureResult {
    QDate date; // invalid when the procedure returned none
    QString type;
    QString number;
};

// How an acknowledge or confirmation ended, when it did not stop the run.
struct AckResult {
    bool acknowledged = false; // the provider took it (status 200)
    QString rowText;           // the row's outcome text afterwards
    QString error;             // why it was not taken, for the journal
    int status = 0;            // the provider's status when it answered, and not 200
};

// The requests of one message: fetch, and acknowledge once accepted. Each transport sends
// them over client objects of its own, one request at a time.
class IntakeTransport {
public:
    virtual ~IntakeTransport() = default;

    // Fetches or downloads the message's document. Throws RowFailure to end this message
    // only, any other Error to stop the run.
    virtual FetchedDocument fetch(const IntakeMessage& message) = 0;
    // Acknowledges or confirms an accepted message. Throws an Error to stop the run (the
    // row keeps rowText), where acknowledgeCanStopRun() says so.
    virtual AckResult acknowledge(const IntakeMessage& message, const FetchedDocument& document,
                                  const QString& rowText) = 0;
};

// A transport whose requests are those of a provider object of its own, made over client
// objects of its own.
class ProviderTransport : public IntakeTransport {
public:
    FetchedDocument fetch(const IntakeMessage& message) override { return provider().fetch(message); }
    AckResult acknowledge(const IntakeMessage& message, const FetchedDocument& document, const QString& rowText) override
    {
        return provider().acknowledge(message, document, rowText);
    }

protected:
    virtual IntakeTransport& provider() = 0;
};

// The provider's part of an intake run: the steps whose requests, texts and failure rules
// differ between providers. The engine calls them on its worker thread, one message at a time;
// its own fetch and acknowledge go over the window's client objects.
class IntakeProvider : public IntakeTransport {
public:
    virtual Provider provider() const = 0;
    // The order procedure's call, and how its row is read (a read that fails raises, as a
    // database failure of the call does).
    virtual ProcedureCall procedure() const = 0;
    virtual ProcedureResult readProcedure(const DbQuery& query) const = 0;
    // The row's text once the procedure accepted the order, and once the order turned out
    // to have been accepted by an earlier run (no procedure call this time).
    virtual QString acceptedText(const ProcedureResult& result) const = 0;
    virtual QString alreadyAcceptedText(const ProcedureResult& result) const = 0;

    // Whether a failed acknowledge stops the run. Then no order is accepted while the
    // acknowledge of the one before is under way: the run must be able to stop in between.
    virtual bool acknowledgeCanStopRun() const { return true; }
    // A transport for requests made beside this provider's own, on another thread: client
    // objects of its own with the settings and cookies that the provider's hold now (cookies
    // that its replies set go back to the provider's clients when it is destroyed). Called
    // on the run's thread between requests. nullptr: the provider makes one request at a time.
    virtual std::unique_ptr<IntakeTransport> openTransport() { return nullptr; }
};

} // namespace zorel::intake
