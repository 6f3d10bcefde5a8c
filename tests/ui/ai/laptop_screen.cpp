// Every test of this folder runs on a 1280 x 800 screen, so that pages open at the
// main window's size and their popovers are checked against a real screen's edges.
#include "support/screenshots.h"

namespace {
const bool kScreen = quillsong::test::useLaptopScreen();
}  // namespace
