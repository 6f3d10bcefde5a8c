// The update feed.
#include "fuzz/fuzz_target.h"
#include "platform/updater/appcast.h"

using namespace quillsong;

QUILLSONG_FUZZ_TARGET(appcast) {
    QString error;
    if (const auto appcast = updater::parseAppcast(data, &error)) (void)updater::newestItem(*appcast);
}
