// Runs local stand-ins of the TecNet and ExpertSupplier services, with sample orders, and a
// small server for the login window's sound files, until it is terminated.
//
//   zorel-standins [--latency MS[+JITTER]] STATE_FILE
//
// --latency makes both providers answer as if they were that far away: every reply waits MS
// milliseconds, plus a random part of up to JITTER.
//
// The credentials the stand-ins accept come from the environment (ZOREL_DEMO_TECNET_USER,
// ZOREL_DEMO_TECNET_PASSWORD, ZOREL_DEMO_EXPERTSUPP_KEY); the addresses they listen on are
// written to STATE_FILE as shell assignments once all three are up.

#include "ExpertSuppStandin.h"
#include "HttpStandin.h"
#include "TecNetStandin.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace zorel::test;

namespace {

QString requiredEnv(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) {
        std::fprintf(stderr, "zorel-standins: %s is not set\n", name);
        std::exit(2);
    }
    return value;
}

// A short silent MP3 frame is enough: nothing plays the files, the login only fetches them.
StandinReply soundFile(const RecordedRequest& request)
{
    if (!request.target.startsWith("/qelSounds/"))
        return StandinReply::withStatus(404, "Not Found", "no such file");
    QByteArray frame("\xFF\xFB\x90\x64", 4);
    frame.append(QByteArray(413, '\0'));
    return StandinReply::text(frame, "audio/mpeg");
}

struct Latency {
    int fixedMs = 0;
    int jitterMs = 0;
};

// "50" or "50+20"; exits on anything else.
Latency parseLatency(const QString& text)
{
    const QStringList parts = text.split(u'+');
    bool fixedOk = false, jitterOk = true;
    Latency l;
    l.fixedMs = parts.value(0).toInt(&fixedOk);
    if (parts.size() == 2)
        l.jitterMs = parts[1].toInt(&jitterOk);
    if (parts.size() > 2 || !fixedOk || !jitterOk || l.fixedMs < 0 || l.jitterMs < 0) {
        std::fprintf(stderr, "zorel-standins: --latency takes MS or MS+JITTER\n");
        std::exit(2);
    }
    return l;
}

} // namespace

int main(int argc, char** argv)
{
    Latency latency;
    if (argc == 4 && QByteArray(argv[1]) == "--latency") {
        latency = parseLatency(QString::fromLocal8Bit(argv[2]));
        argv += 2;
        argc -= 2;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorel-standins [--latency MS[+JITTER]] STATE_FILE\n");
        return 2;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); // the servers' threads inherit the mask

    TecNetStandin tecnet(requiredEnv("ZOREL_DEMO_TECNET_USER"), requiredEnv("ZOREL_DEMO_TECNET_PASSWORD"));
    for (const TecNetStandin::Message& m : tecNetSampleMessages())
        tecnet.addMessage(m);
    tecnet.setLatency(latency.fixedMs, latency.jitterMs);
    tecnet.start();

    ExpertSuppStandin expertsupp(requiredEnv("ZOREL_DEMO_EXPERTSUPP_KEY"));
    for (const ExpertSuppStandin::Document& d : expertSuppSampleDocuments())
        expertsupp.addDocument(d);
    expertsupp.setLatency(latency.fixedMs, latency.jitterMs);
    expertsupp.start();

    HttpStandin sounds(soundFile);

    QFile state(QString::fromLocal8Bit(argv[1]));
    if (!state.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "zorel-standins: cannot write %s\n", argv[1]);
        return 1;
    }
    state.write(QStringLiteral("TECNET_ADDRESS=%1\nEXPERTSUPP_ADDRESS=%2\nSOUNDS_URL=%3\n")
                    .arg(tecnet.address(), expertsupp.baseAddress(), sounds.url("/qelSounds/"))
                    .toUtf8());
    state.close();

    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}
