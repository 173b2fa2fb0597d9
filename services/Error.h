#pragma once

#include <QString>
#include <QByteArray>
#include <exception>
#include <memory>

namespace zorel {

// The program's one error type: the exact message text and, where a layer wraps a
// lower failure, the inner error. The application's handler shows the innermost
// non-empty message.
class Error : public std::exception {
public:
    explicit Error(QString message);
    Error(QString message, const Error& inner);

    const QString& message() const { return message_; }
    const Error* inner() const { return inner_.get(); }
    // The message of the innermost error whose message is not empty.
    QString innermostMessage() const;
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
    std::shared_ptr<const Error> inner_;
};

// An error of the database layer: the server's or libpq's own message, and the SQLSTATE when known.
class DbError : public Error {
public:
    explicit DbError(QString message, QString sqlState = {});
    const QString& sqlState() const { return sqlState_; }

private:
    QString sqlState_;
};

// The text the error box shows: a full stop is added when the last character's code is above '.'.
QString withFullStop(const QString& text);

} // namespace zorel
