// Runs local stand-ins of the TecNet and ExpertSupplier services, with sample orders, and a
// small server for the login window's sound files, until it is terminated.
//
//   zorel-standins STATE_FILE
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorel-standins STATE_FILE\n");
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
    tecnet.start();

    ExpertSuppStandin expertsupp(requiredEnv("ZOREL_DEMO_EXPERTSUPP_KEY"));
    for (const ExpertSuppStandin::Document& d : expertSuppSampleDocuments())
        expertsupp.addDocument(d);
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
