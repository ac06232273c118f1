// SPDX-License-Identifier: MIT
// Drops local files on a window as the desktop would: text/uri-list in a drag-enter and a
// drop event, sent straight to the widget.
#pragma once

#include <QApplication>
#include <QDropEvent>
#include <QList>
#include <QMimeData>
#include <QPointF>
#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace brevoly::test {

// Whether the window took the drag and then the drop.
struct DropAccepted {
  bool Enter = false;
  bool Drop = false;
};

inline DropAccepted SendDrop(QWidget& window, const QStringList& paths) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  mime.setUrls(urls);
  const QPoint at = window.rect().center();
  DropAccepted accepted;
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  accepted.Enter = enter.isAccepted();
  if (!accepted.Enter) return accepted;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  accepted.Drop = drop.isAccepted();
  return accepted;
}

}  // namespace brevoly::test
