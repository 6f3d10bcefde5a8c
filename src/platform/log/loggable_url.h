#pragma once
#include <QString>
#include <QUrl>

namespace quillsong {

// Scheme, host and path of an address: the only form in which addresses are logged (a
// query or user info can carry keys, dictionary words or what the user searched for).
QString loggableURL(const QUrl& url);

}  // namespace quillsong
