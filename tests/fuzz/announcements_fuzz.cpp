// The announcements feed.
#include "fuzz/fuzz_target.h"
#include "shell/announcements_service.h"

#include <QDateTime>

using namespace quillsong;

QUILLSONG_FUZZ_TARGET(announcements) {
    const auto feed = Announcements::decode(data);
    if (!feed) return;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    if (const auto shown = Announcements::firstToShow(*feed, {}, now)) (void)Announcements::webLink(shown->url);
}
