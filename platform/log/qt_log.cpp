/*
 * Feeds Qt's messages into the program's log: once installed, Handle maps the message type to a
 * level, drops it if that level is off, and passes the rest to LogWrite as UTF-8.
 */
#include "platform/log/qt_log.h"

#include <QtGlobal>
#include <QString>

#include "platform/log/log.h"

namespace pyr {

namespace {

LogLevel LevelOf(QtMsgType type) {
    switch (type) {
    case QtDebugMsg: return LogLevel::Debug;
    case QtInfoMsg: return LogLevel::Info;
    case QtWarningMsg: return LogLevel::Warning;
    default: return LogLevel::Error;  // critical and fatal
    }
}

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const LogLevel level = LevelOf(type);
    if (!LogEnabled(level)) return;
    const QByteArray text = message.toUtf8();
    // Qt calls its unnamed category "default", so that name is left out.
    if (context.category && qstrcmp(context.category, "default") != 0)
        LogWrite(level, "qt %s: %s", context.category, text.constData());
    else
        LogWrite(level, "qt: %s", text.constData());
}

}  // namespace

void RouteQtMessagesToLog() { qInstallMessageHandler(Handle); }

}  // namespace pyr
