// A recorder command's one D-Bus call to the running instance, opened by the `quillsong`
// command (main.cpp) only when it runs a recorder command, so a plain start does not
// load Qt twice.
#include "platform/intents/running_instance.h"
#include "recorder_command.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

extern "C" int quillsong_call_recorder(int argc, char** argv, const char* method, double startedAt) {
    QCoreApplication app(argc, argv);
    QString name = QString::fromLatin1(method);
    QVariantList arguments;
    // A press or release carries the time its process was started, the nearest to the
    // key event, so a slow start or bus cannot turn a tap into a hold.
    if (name == QLatin1String("PressRecorder") || name == QLatin1String("ReleaseRecorder")) {
        name += QLatin1String("At");
        arguments.append(startedAt);
    }
    const quillsong::IntentCallResult result = quillsong::callRunningInstance(name, arguments);
    if (result.ok) {
        if (!result.reply.isEmpty()) std::printf("%s\n", qPrintable(result.reply));
        return 0;
    }
    const bool startsInstance = std::strcmp(method, "ReleaseRecorder") != 0;
    if (result.noInstance && startsInstance) return kRecorderCommandStartsApplication;
    std::fprintf(stderr, "quillsong: the running instance did not answer: %s\n", qPrintable(result.error));
    return 1;
}
