// The main of the demo form's tests in a real X server: starts its own Xvfb (1024 x 768 x 24, no
// window manager, so that windows stand where the program puts them), runs the tests on Qt's xcb
// platform against it, and stops the server again, also when a test fails. The server is started
// with -terminate, so that it also ends when this process dies without stopping it (its last
// client's connection closes). Waits are bounded: the server's start is awaited on its own report
// of its display number (-displayfd), never on a fixed sleep.
//
// Without Xvfb installed the run is skipped (exit code 77; tools/install-deps.sh installs it).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <memory>

#include "controls/Application.h"
#include "tests/support/ControlsFixture.h"

namespace {

constexpr int kSkipped = 77;
constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 10000;

// The server: started by Start, stopped by the destructor (terminate, then kill).
class TXServer {
 public:
  ~TXServer() {
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.terminate();
    if (!FProcess.waitForFinished(kStopTimeoutMs)) {
      FProcess.kill();
      FProcess.waitForFinished(kStopTimeoutMs);
    }
  }
  // The display's name (":N"), or empty when the server did not start in time.
  QByteArray Start(const QString& program) {
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.setStandardErrorFile(QProcess::nullDevice());
    FProcess.start(program, {QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp"), QStringLiteral("-terminate"),
                             QStringLiteral("-displayfd"), QStringLiteral("1")});
    if (!FProcess.waitForStarted(kStartTimeoutMs)) return {};
    QByteArray out;
    while (!out.contains('\n')) {
      if (!FProcess.waitForReadyRead(kStartTimeoutMs)) return {};
      out += FProcess.readAllStandardOutput();
    }
    return ":" + out.trimmed();
  }

 private:
  QProcess FProcess;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (xvfb.isEmpty()) {
    std::fprintf(stderr, "Xvfb is not installed (tools/install-deps.sh): skipped\n");
    return kSkipped;
  }
  TXServer server;
  const QByteArray display = server.Start(xvfb);
  if (display.isEmpty()) {
    std::fprintf(stderr, "Xvfb did not start within %d ms\n", kStartTimeoutMs);
    return 1;
  }
  qputenv("DISPLAY", display);
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("QT_FONT_DPI", "96");
  // No session bus: nothing of the desktop's (portals, accessibility) joins the run.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  QApplication::setDesktopSettingsAware(false);
  int result = 1;
  {
    TApplication application(argc, argv);
    application.Title = "Sowbrook";
    controls_harness::PinAppearance();
    result = RUN_ALL_TESTS();
  }
  return result;
}
