// SPDX-License-Identifier: MIT
#include "app/mailhp.h"

#include <QDesktopServices>
#include <QUrl>

namespace brevoly::app {
namespace {

// One request to the desktop's default-handler service; it does not wait for the program
// it starts, and a refusal (no handler, a malformed address) is passed over.
void OpenWithDefaultProgram(const QString& address) {
  (void)QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

}  // namespace

TMailAndHP::TMailAndHP(QObject* owner)
    : QObject(owner), FMailAddress(), FHomePageAddress(QStringLiteral("http://")) {}

void TMailAndHP::SendMail() const {
  OpenWithDefaultProgram(QStringLiteral("mailto:") + FMailAddress);
}

void TMailAndHP::OpenHomePage() const { OpenWithDefaultProgram(FHomePageAddress); }

}  // namespace brevoly::app
