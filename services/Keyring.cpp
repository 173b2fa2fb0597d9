/*
 * Gives blocking read, write and delete calls over QtKeychain jobs, all under one service name.
 * run first checks that a D-Bus session bus can be reached. If one can, it starts the job and
 * waits in a local event loop until the job finishes or the timeout passes. Each call returns an
 * Answer holding the status, the value read, or a problem text.
 */
#include "Keyring.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QUrl>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace zorel {
namespace {

const QString kService = QStringLiteral("Zorel");

// Runs the job in a local event loop; a job abandoned at the timeout deletes itself when it
// ends at last, and its answer then goes nowhere.
template <class JobType>
Keyring::Answer run(JobType* job, const QString& key)
{
    // With no bus, the job is deleted without being started, and asked=false tells the caller that
    // no keyring was asked.
    if (!Keyring::sessionBusPresent()) {
        delete job;
        Keyring::Answer answer;
        answer.problem = QStringLiteral("nu ruleaza nicio sesiune D-Bus");
        answer.asked = false;
        return answer;
    }
    job->setAutoDelete(true);
    job->setKey(key);
    Keyring::Answer answer;
    bool done = false;
    QEventLoop loop;
    // The loop is the connection's context object, so the connection is dropped when loop is
    // destroyed on return. A job that finishes after the timeout therefore cannot write into these
    // gone locals.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job*) {
        done = true;
        switch (job->error()) {
        case QKeychain::NoError:
            answer.status = Keyring::Status::Ok;
            // Only a read answer carries a value. For write and delete jobs this branch is
            // discarded at compile time.
            if constexpr (std::is_same_v<JobType, QKeychain::ReadPasswordJob>)
                answer.value = job->textData();
            break;
        case QKeychain::EntryNotFound:
            answer.status = Keyring::Status::NotFound;
            break;
        default:
            answer.status = Keyring::Status::Unavailable;
            answer.problem = job->errorString();
            break;
        }
        loop.quit();
    });
    QTimer::singleShot(Keyring::timeoutMs(), &loop, &QEventLoop::quit);
    job->start();
    // If the job finished inside start(), quit has already run, and exec would then block until
    // the full timeout. Checking done skips the wait.
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done)
        answer.problem = QStringLiteral("nu a raspuns in %1 secunde").arg(Keyring::timeoutMs() / 1000);
    return answer;
}

} // namespace

Keyring::Answer Keyring::read(const QString& key)
{
    return run(new QKeychain::ReadPasswordJob(kService), key);
}

Keyring::Answer Keyring::write(const QString& key, const QString& value)
{
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setTextData(value);
    return run(job, key);
}

Keyring::Answer Keyring::remove(const QString& key)
{
    return run(new QKeychain::DeletePasswordJob(kService), key);
}

bool Keyring::sessionBusPresent()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const auto socketExists = [](const QString& path) { return QFileInfo(path).exists(); };
    const QString runtimeBus = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    // With no address set, a bus is assumed when $XDG_RUNTIME_DIR/bus exists or DISPLAY is set. If
    // XDG_RUNTIME_DIR is unset, the path checked is "/bus".
    if (address.isEmpty())
        return socketExists(runtimeBus) || qEnvironmentVariableIsSet("DISPLAY");
    // "unix:path=/run/user/1000/bus;tcp:host=...": any entry that may answer will do
    for (const QString& entry : address.split(u';', Qt::SkipEmptyParts)) {
        // A transport other than unix cannot be checked through the file system, so it counts as
        // able to answer.
        if (!entry.startsWith(QLatin1String("unix:")))
            return true;
        bool cannotAnswer = false;
        for (const QString& pair : entry.mid(5).split(u',', Qt::SkipEmptyParts)) {
            const QString name = pair.section(u'=', 0, 0);
            // Values are percent-decoded before the file check, since D-Bus addresses may escape
            // characters that way.
            const QString value = QUrl::fromPercentEncoding(pair.section(u'=', 1).toUtf8());
            // Keys other than path and runtime never rule an entry out.
            if (name == u"path" && !socketExists(value))
                cannotAnswer = true;
            else if (name == u"runtime" && value == u"yes" && !socketExists(runtimeBus))
                cannotAnswer = true;
        }
        if (!cannotAnswer)
            return true;
    }
    return false;
#else
    return true;
#endif
}

int Keyring::timeoutMs()
{
    // long enough for an operator to unlock the keyring at its prompt
    return 30000;
}

} // namespace zorel
