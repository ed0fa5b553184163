// The status routines: Delay's passes, SetBarText with nesting, Msg, PM and OpenURL.
#include <QMessageBox>

#include <atomic>
#include <thread>

#include "support/gui_support.h"

using namespace tessaro;
using namespace tessaro::test;

class StatusTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { form_ = MakeWindow(dir_); }
  void cleanup() { form_.reset(); }

  void delayMakesOnePassPer50Milliseconds_data();
  void delayMakesOnePassPer50Milliseconds();
  void delayHandlesPendingEventsOnEveryPass();
  void pmHandlesPendingEventsAndReturns();
  void statusTextShowsDuringTheWaitAndIsClearedAfter();
  void nestedStatusTextsEachShowTheirFullTime();
  void msgShowsAnInformationBox();
  void msgFromAWorkerThreadRunsOnTheGuiThread();
  void openUrlHandsTheAddressToTheDesktop();

 private:
  TempAppDir dir_;
  std::unique_ptr<TMainForm> form_;
};

void StatusTest::delayMakesOnePassPer50Milliseconds_data() {
  QTest::addColumn<int>("ms");
  QTest::addColumn<int>("passes");
  QTest::newRow("status wait") << 2000 << 40;
  QTest::newRow("exit wait") << 350 << 7;
  QTest::newRow("one pass") << 50 << 1;
  QTest::newRow("just over one pass") << 51 << 2;
  QTest::newRow("less than a pass") << 1 << 1;
  QTest::newRow("zero") << 0 << 0;
  QTest::newRow("negative") << -100 << 0;
}

void StatusTest::delayMakesOnePassPer50Milliseconds() {
  QFETCH(int, ms);
  QFETCH(int, passes);
  QCOMPARE(form_->Delay(ms), passes);
}

void StatusTest::delayHandlesPendingEventsOnEveryPass() {
  // A timer that re-arms itself at once runs once per pass (at least), and a queued call
  // posted before the wait runs inside it.
  bool queued = false;
  QMetaObject::invokeMethod(qApp, [&] { queued = true; }, Qt::QueuedConnection);
  int ticks = 0;
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start();
  QCOMPARE(form_->Delay(350), 7);
  timer.stop();
  QVERIFY(queued);
  QVERIFY2(ticks >= 7, qPrintable(QString::number(ticks)));
}

void StatusTest::pmHandlesPendingEventsAndReturns() {
  int calls = 0;
  for (int i = 0; i < 3; ++i) QMetaObject::invokeMethod(qApp, [&] { ++calls; }, Qt::QueuedConnection);
  PM();
  QCOMPARE(calls, 3);
  PM();  // nothing pending: returns at once
  QCOMPARE(calls, 3);
}

void StatusTest::statusTextShowsDuringTheWaitAndIsClearedAfter() {
  QStringList seen;
  QTimer sampler;
  sampler.setInterval(0);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const QString t = form_->RzStatusPane2->text();
    if (seen.isEmpty() || seen.last() != t) seen << t;
  });
  sampler.start();
  form_->SetBarText(QStringLiteral("二维码已生成！"));
  sampler.stop();
  QCOMPARE(seen, QStringList{QStringLiteral("二维码已生成！")});
  QCOMPARE(form_->RzStatusPane2->text(), QString());
}

void StatusTest::nestedStatusTextsEachShowTheirFullTime() {
  // A second text during the first one's wait replaces it, shows for its own full wait,
  // and clears the pane when that ends; the first call then waits out its rest and clears again.
  QStringList log;
  bool innerRan = false;
  QTimer sampler;
  sampler.setInterval(0);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const QString t = QStringLiteral("pane:") + form_->RzStatusPane2->text();
    if (log.isEmpty() || log.last() != t) log << t;
    if (t == "pane:A" && !innerRan) {
      innerRan = true;  // the second text comes while the first one shows
      Soon([&] {
        log << "inner starts";
        form_->SetBarText(QStringLiteral("B"));
        log << "inner returns";
      });
    }
  });
  sampler.start();
  form_->SetBarText(QStringLiteral("A"));
  log << "outer returns";
  sampler.stop();
  QVERIFY(innerRan);
  // The outer call still had passes left after the inner one returned (its wait was not cut short).
  const QStringList expected = {"pane:A", "inner starts", "pane:B", "inner returns", "pane:", "outer returns"};
  QCOMPARE(log, expected);
  QCOMPARE(form_->RzStatusPane2->text(), QString());
}

void StatusTest::msgShowsAnInformationBox() {
  ModalBoxCatcher boxes;
  Msg(QStringLiteral("内容太长，无法生成二维码，请转短网址再生成。"), -1);
  Msg(QStringLiteral("第一行\r\n第二行"), -1);
  QCOMPARE(boxes.count(), 2);
  for (const ModalBox& b : boxes.boxes()) {
    QCOMPARE(b.className, QStringLiteral("QMessageBox"));
    QCOMPARE(b.title, QStringLiteral("Tessaro1.1.0 提醒您"));
    QCOMPARE(b.icon, int(QMessageBox::Information));
    QCOMPARE(b.buttons, 1);
  }
  QCOMPARE(boxes.boxes()[0].text, QStringLiteral("内容太长，无法生成二维码，请转短网址再生成。"));
  QCOMPARE(boxes.boxes()[1].text, QStringLiteral("第一行\n第二行"));
}

void StatusTest::msgFromAWorkerThreadRunsOnTheGuiThread() {
  ModalBoxCatcher boxes;
  std::atomic<bool> done{false};
  QThread* boxThread = nullptr;
  boxes.setOnBox([&](const ModalBox&) { boxThread = QThread::currentThread(); });
  std::thread worker([&] {
    Msg(QStringLiteral("下载失败"), -1);
    done = true;
  });
  QTRY_VERIFY(done.load());
  worker.join();
  QCOMPARE(boxes.count(), 1);
  QCOMPARE(boxes.boxes()[0].text, QStringLiteral("下载失败"));
  QCOMPARE(boxThread, qApp->thread());
}

void StatusTest::openUrlHandsTheAddressToTheDesktop() {
  OpenedUrls urls;
  OpenURL(QString());
  QVERIFY(urls.urls().isEmpty());
  OpenURL(QStringLiteral("https://tessaro.app"));
  OpenURL(QStringLiteral("http://127.0.0.1:8080/a b?c=中"));
  QCOMPARE(urls.urls().size(), 2);
  QCOMPARE(urls.urls()[0], QUrl("https://tessaro.app"));
  QCOMPARE(urls.urls()[1].host(), QStringLiteral("127.0.0.1"));
  QCOMPARE(urls.urls()[1].path(), QStringLiteral("/a b"));
  QCOMPARE(urls.urls()[1].query(QUrl::FullyDecoded), QStringLiteral("c=中"));
}

TESSARO_GUI_TEST_MAIN(StatusTest)
#include "status_test.moc"
