#pragma once
// Drives the screen source's area selector (decode/gui/screen_source.h) as a user does: waits
// for it to show, then drags, clicks or presses Esc with simulated input.
#include <QApplication>
#include <QPointer>
#include <QtTest>

#include <functional>

#include "decode/gui/screen_source.h"

namespace tessaro::test {

// The selector on screen, or null.
inline QWidget* ShownRegionSelector() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("RegionSelector") && w->isVisible()) return w;
  return nullptr;
}

// Once the selector shows (checked from the event loop for up to 5 s), runs act on it.
inline void OnRegionSelector(std::function<void(QWidget*)> act) {
  auto tries = std::make_shared<int>(0);
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [act, tries, poll] {
    if (QWidget* w = ShownRegionSelector()) {
      act(w);
      *poll = nullptr;  // breaks the cycle
      return;
    }
    if (++*tries < 500) QTimer::singleShot(10, qApp, [poll] { if (*poll) (*poll)(); });
  };
  QTimer::singleShot(0, qApp, [poll] { (*poll)(); });
}

// A drag with the left button from `from` to `to` (selector coordinates), through a midpoint.
inline void DragOn(QWidget* selector, QPoint from, QPoint to) {
  QTest::mousePress(selector, Qt::LeftButton, {}, from);
  QTest::mouseMove(selector, (from + to) / 2);
  QTest::mouseMove(selector, to);
  QTest::mouseRelease(selector, Qt::LeftButton, {}, to);
}

}  // namespace tessaro::test
