#pragma once
// Pictures of pages and states for reviewers, under build/screenshots/ of the source tree.
//
//   saveScreenshot(page, QStringLiteral("ai-providers-empty"));  // build/screenshots/ai-providers-empty.png
#include <QImage>
#include <QString>

class QWidget;

namespace quillsong::test {

// The folder the pictures go to (created on first use).
QString screenshotFolder();

// Lays out and paints `widget` (shown or not) over an opaque backdrop and saves it as
// `name`.png. Returns the picture (null when it could not be saved).
QImage saveScreenshot(QWidget* widget, const QString& name);

// The whole screen as it stands: every shown window and popup drawn where it lies, so
// that a popover's place beside its window shows. Saved as `name`.png.
QImage saveScreenScreenshot(const QString& name);

// Gives this test process an offscreen screen of 1280 x 800 (a common laptop) instead of
// the offscreen default, so that windows open at their default size and place and
// popovers are checked against a real screen's edges. Call it from a static initialiser,
// before the application object exists:
//
//   const bool kScreen = quillsong::test::useLaptopScreen();
//
// It does nothing when the process was given a platform already.
bool useLaptopScreen();
inline constexpr int laptopScreenWidth = 1280;
inline constexpr int laptopScreenHeight = 800;

// Registers the application's own resources (icons, badges, sounds) as the application
// does at start, so that pages under test draw what users see.
void useAppResources();

}  // namespace quillsong::test
