#include "ui/main/application_menu.h"

#include "shell/updater_view_model.h"
#include "ui/common/app_icon.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillsong {

QMenu* makeApplicationMenu(const ApplicationMenuItems& items, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("applicationMenu"));
    QAction* about = menu->addAction(QStringLiteral("About Quillsong"));
    about->setObjectName(QStringLiteral("about"));
    QObject::connect(about, &QAction::triggered, menu, [parent] { showAboutDialog(parent); });

    QAction* check = menu->addAction(QStringLiteral("Check for Updates…"));
    check->setObjectName(QStringLiteral("checkForUpdates"));
    if (UpdaterViewModel* updater = items.updater) {
        check->setEnabled(updater->canCheckForUpdates());
        QObject::connect(updater, &UpdaterViewModel::canCheckForUpdatesChanged, check, &QAction::setEnabled);
        QObject::connect(check, &QAction::triggered, updater, [updater] {
            if (updater->canCheckForUpdates()) updater->checkForUpdates();
        });
    } else {
        check->setEnabled(false);
    }

    if (!items.commands.isEmpty()) {
        menu->addSeparator();
        for (QAction* command : items.commands) menu->addAction(command);
    }
    if (items.quit) {
        menu->addSeparator();
        menu->addAction(items.quit);
    }
    return menu;
}

QDialog* showAboutDialog(QWidget* parent) {
    if (parent) {
        if (auto* open = parent->findChild<QDialog*>(QStringLiteral("aboutDialog"), Qt::FindDirectChildrenOnly)) {
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("aboutDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("About Quillsong"));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(32, 28, 32, 20);
    column->setSpacing(10);

    auto* icon = new QLabel(dialog);
    icon->setPixmap(quillsongIcon().pixmap(72, 72));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* name = new QLabel(QStringLiteral("Quillsong"), dialog);
    name->setObjectName(QStringLiteral("aboutName"));
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    name->setFont(big);
    column->addWidget(name, 0, Qt::AlignHCenter);
    auto* version = new QLabel(QStringLiteral("Version %1").arg(QCoreApplication::applicationVersion()), dialog);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setForegroundRole(QPalette::PlaceholderText);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(version, 0, Qt::AlignHCenter);
    auto* what = new QLabel(QStringLiteral("Dictation for the Linux desktop: press your shortcut, speak, and the text "
                                           "appears where you type. Speech is recognised on this computer, or by "
                                           "the cloud service you choose."),
                            dialog);
    what->setObjectName(QStringLiteral("aboutDescription"));
    what->setWordWrap(true);
    what->setAlignment(Qt::AlignCenter);
    what->setFixedWidth(320);
    column->addWidget(what, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    column->addWidget(buttons);
    column->setSizeConstraint(QLayout::SetFixedSize);
    dialog->show();
    return dialog;
}

}  // namespace quillsong
