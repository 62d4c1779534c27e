// The main of the demo form's tests in a real X server: starts its own Xvfb (1024 x 768 x 24, no
// window manager, so that windows stand where the program puts them), runs the tests on Qt's xcb
// platform against it, and stops the server again, also when a test fails. The tests' pointer
// moves and clicks go through the server's XTEST extension (ServerMouse.h); keys are Qt Test's. The server is started
// with -terminate, so that it also ends when this process dies without stopping it (its last
// client's connection closes). Waits are bounded: the server's start is awaited on its own report
// of its display number (-displayfd), never on a fixed sleep.
//
// Without Xvfb installed the run is skipped (exit code 77; tools/install-deps.sh installs it).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QByteArray>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "controls/Application.h"
#include "tests/controls/demo/ServerMouse.h"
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

constexpr int kEventTimeoutMs = 5000;

// Counts the mouse events the program's windows receive from the window system.
class TMouseEventCounter : public QObject {
 public:
  int Moves = 0;
  int Presses = 0;
  int Releases = 0;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (receiver->isWindowType()) {
      switch (event->type()) {
        case QEvent::MouseMove:
          ++Moves;
          break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
          ++Presses;
          break;
        case QEvent::MouseButtonRelease:
          ++Releases;
          break;
        default:
          break;
      }
    }
    return false;
  }
};

// XTEST's FakeInput request (its wire layout: 36 bytes).
struct TFakeInput {
  uint8_t MajorOpcode;
  uint8_t MinorOpcode = 2;  // X_XTestFakeInput
  uint16_t Length = 9;      // in 4-byte units
  uint8_t Type;             // 4 ButtonPress, 5 ButtonRelease, 6 MotionNotify
  uint8_t Detail;           // the button; for a motion, 0: absolute
  uint16_t Pad0 = 0;
  uint32_t Time = 0;  // now
  uint32_t Root;
  uint32_t Pad1[2] = {0, 0};
  int16_t RootX = 0;
  int16_t RootY = 0;
  uint8_t Pad2[7] = {0, 0, 0, 0, 0, 0, 0};
  uint8_t DeviceId = 0;
};
static_assert(sizeof(TFakeInput) == 36);

// The pointer, driven through XTEST over a connection of its own.
class TXTestMouse final : public IServerMouse {
 public:
  TXTestMouse(const QByteArray& display, TMouseEventCounter& counter) : FCounter(counter) {
    FConnection = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(FConnection)) return;
    FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        FConnection, xcb_query_extension(FConnection, 5, "XTEST"), nullptr);
    if (reply && reply->present) FOpcode = reply->major_opcode;
    std::free(reply);
  }
  ~TXTestMouse() override { xcb_disconnect(FConnection); }
  bool Ready() const { return FOpcode != 0; }

  void Move(QPoint global) override {
    if (QCursor::pos() == global) return;
    const int before = FCounter.Moves;
    Send(6, 0, global);
    WaitFor([&] { return FCounter.Moves > before && QCursor::pos() == global; }, "a move");
  }
  void Press() override {
    const int before = FCounter.Presses;
    Send(4, 1, {});
    WaitFor([&] { return FCounter.Presses > before; }, "a press");
  }
  void Release() override {
    const int before = FCounter.Releases;
    Send(5, 1, {});
    WaitFor([&] { return FCounter.Releases > before; }, "a release");
  }

 private:
  void Send(uint8_t type, uint8_t detail, QPoint p) {
    TFakeInput request;
    request.MajorOpcode = FOpcode;
    request.Type = type;
    request.Detail = detail;
    request.Root = FRoot;
    request.RootX = static_cast<int16_t>(p.x());
    request.RootY = static_cast<int16_t>(p.y());
    // xcb uses the two entries before the request's own.
    struct iovec parts[3];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    const xcb_protocol_request_t protocol = {1, nullptr, 0, 0};
    xcb_send_request(FConnection, XCB_REQUEST_RAW, &parts[2], &protocol);
    // A round trip: the server has handled the request once its answer is back.
    std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
  }
  template <class TCondition>
  static void WaitFor(TCondition condition, const char* what) {
    if (!QTest::qWaitFor(condition, kEventTimeoutMs))
      ADD_FAILURE() << what << " through the X server never reached the program";
  }

  TMouseEventCounter& FCounter;
  xcb_connection_t* FConnection = nullptr;
  xcb_window_t FRoot = 0;
  uint8_t FOpcode = 0;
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
    TMouseEventCounter counter;
    application.installEventFilter(&counter);
    TXTestMouse mouse(display, counter);
    if (!mouse.Ready()) {
      std::fprintf(stderr, "the X server at %s has no XTEST extension\n", display.constData());
      return 1;
    }
    GServerMouse = &mouse;
    result = RUN_ALL_TESTS();
    GServerMouse = nullptr;
  }
  return result;
}
