#include "ApplicationTitle.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace zorel {
namespace {

QString& executableOverride()
{
    static QString path;
    return path;
}

} // namespace

QString ApplicationTitle::fromFilePath(const QString& executablePath)
{
    const QString name = QFileInfo(executablePath).fileName();
    const QString base = name.left(name.indexOf(u'.')); // the whole name when it has no full stop
    if (base.isEmpty())
        return base;
    // The first character keeps its case; a character beyond U+FFFF counts as one.
    const qsizetype first = base.at(0).isHighSurrogate() && base.size() > 1 ? 2 : 1;
    return base.left(first) + base.mid(first).toLower();
}

QString ApplicationTitle::current()
{
    const QString& path = executableOverride();
    return fromFilePath(path.isEmpty() ? QCoreApplication::applicationFilePath() : path);
}

void ApplicationTitle::setExecutablePath(const QString& path)
{
    executableOverride() = path;
}

} // namespace zorel
