#include "ui/shell/update_notice_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace quillsong {

using Kind = updater::UpdateCheckResult::Kind;

void presentUpdateNoticeInMessageBox(const UpdateNotice& notice, std::function<void()> openDownloadPage) {
    auto* box = new QMessageBox(notice.kind == Kind::failed ? QMessageBox::Warning : QMessageBox::Information,
                                notice.title, notice.text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    if (!notice.downloadPage.isEmpty()) {
        QPushButton* open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        box->setDefaultButton(open);
        QObject::connect(open, &QPushButton::clicked, box, [openDownloadPage] { openDownloadPage(); });
    } else {
        box->addButton(QMessageBox::Ok);
    }
    box->open();
}

}  // namespace quillsong
