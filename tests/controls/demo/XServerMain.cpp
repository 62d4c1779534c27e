// The main of the demo form's tests in a real X server: starts its own Xvfb (1024 x 768 x 24, no
// window manager, so that windows stand where the program puts them), runs the tests on Qt's xcb
// platform against it, and stops the server again, also when a test fails. The tests' pointer
// moves and clicks and their keys go through the server's XTEST extension (ServerMouse.h). The
// server is started with -terminate, so that it also ends when this process dies without
// stopping it (its last client's connection closes). Waits are bounded: the server's start is
// awaited on its own report of its display number (-displayfd), never on a fixed sleep.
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
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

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

// Counts the mouse and key events the program's windows receive from the window system.
class TInputEventCounter : public QObject {
 public:
  int Moves = 0;
  int Presses = 0;
  int Releases = 0;
  int KeyPresses = 0;
  int KeyReleases = 0;
  QPointer<QWindow> KeyWindow;  // the window of the last key press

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
        case QEvent::KeyPress:
          ++KeyPresses;
          KeyWindow = static_cast<QWindow*>(receiver);
          break;
        case QEvent::KeyRelease:
          ++KeyReleases;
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
  uint8_t Type;             // 2/3 KeyPress/Release, 4/5 ButtonPress/Release, 6 MotionNotify
  uint8_t Detail;           // the keycode or the button; for a motion, 0: absolute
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

// The keysym of a key of the scenarios that has no character; 0 for one it does not know.
uint32_t KeysymOf(Qt::Key key) {
  switch (key) {
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Return: return 0xff0d;
    case Qt::Key_Escape: return 0xff1b;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_Left: return 0xff51;
    case Qt::Key_Up: return 0xff52;
    case Qt::Key_Right: return 0xff53;
    case Qt::Key_Down: return 0xff54;
    case Qt::Key_PageUp: return 0xff55;
    case Qt::Key_PageDown: return 0xff56;
    case Qt::Key_End: return 0xff57;
    case Qt::Key_Backspace: return 0xff08;
    case Qt::Key_Delete: return 0xffff;
    default: return 0;
  }
}
constexpr uint32_t kShiftKeysym = 0xffe1;  // Shift_L

// The pointer and the keyboard, driven through XTEST over a connection of its own. A keysym
// becomes a keycode through the server's own keyboard mapping: the keycode that has it in its
// first column, or in its second (pressed with Shift).
class TXTestInput final : public IServerMouse, public IServerKeyboard {
 public:
  TXTestInput(const QByteArray& display, TInputEventCounter& counter) : FCounter(counter) {
    FConnection = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(FConnection)) return;
    const xcb_setup_t* setup = xcb_get_setup(FConnection);
    FRoot = xcb_setup_roots_iterator(setup).data->root;
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        FConnection, xcb_query_extension(FConnection, 5, "XTEST"), nullptr);
    if (reply && reply->present) FOpcode = reply->major_opcode;
    std::free(reply);
    FMinKeycode = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        FConnection,
        xcb_get_keyboard_mapping(FConnection, setup->min_keycode, static_cast<uint8_t>(count)),
        nullptr);
    if (mapping) {
      FPerKeycode = mapping->keysyms_per_keycode;
      const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
      FKeysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping));
      std::free(mapping);
    }
  }
  ~TXTestInput() override { xcb_disconnect(FConnection); }
  bool Ready() const { return FOpcode != 0 && FPerKeycode > 0; }

  void Key(Qt::Key key) override {
    const uint32_t keysym = KeysymOf(key);
    if (keysym == 0) {
      ADD_FAILURE() << "no keysym for the key " << key;
      return;
    }
    Stroke(keysym);
  }
  void Char(char c) override {
    if (c < 0x20 || c > 0x7e) {
      ADD_FAILURE() << "not a printable ASCII character: " << int(c);
      return;
    }
    Stroke(static_cast<uint32_t>(c));  // Latin-1's keysyms are its codes
  }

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
  // The keycode of `keysym` and whether it needs Shift; keycode 0 when the server has none.
  std::pair<uint8_t, bool> Keycode(uint32_t keysym) const {
    for (int column = 0; column < 2 && column < FPerKeycode; ++column)
      for (size_t i = column; i < FKeysyms.size(); i += FPerKeycode)
        if (FKeysyms[i] == keysym)
          return {static_cast<uint8_t>(FMinKeycode + i / FPerKeycode), column == 1};
    return {0, false};
  }
  void Stroke(uint32_t keysym) {
    const auto [keycode, shifted] = Keycode(keysym);
    if (keycode == 0) {
      ADD_FAILURE() << "the server's keyboard has no key for keysym 0x" << std::hex << keysym;
      return;
    }
    const uint8_t shift = shifted ? Keycode(kShiftKeysym).first : 0;
    if (shifted && shift == 0) {
      ADD_FAILURE() << "the server's keyboard has no Shift";
      return;
    }
    if (shifted) KeyDown(shift);
    KeyDown(keycode);
    KeyUp(keycode);
    if (shifted) KeyUp(shift);
  }
  void KeyDown(uint8_t keycode) {
    const int before = FCounter.KeyPresses;
    Send(2, keycode, {});
    WaitFor([&] { return FCounter.KeyPresses > before; }, "a key press");
    FKeyWindow = FCounter.KeyWindow;
  }
  // The release goes where the focus is: when the press closed its window (Enter on a dialog),
  // no window of the program may hear of it.
  void KeyUp(uint8_t keycode) {
    const int before = FCounter.KeyReleases;
    Send(3, keycode, {});
    WaitFor(
        [&] {
          return FCounter.KeyReleases > before || !FKeyWindow || !FKeyWindow->isVisible();
        },
        "a key release");
  }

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

  TInputEventCounter& FCounter;
  xcb_connection_t* FConnection = nullptr;
  xcb_window_t FRoot = 0;
  uint8_t FOpcode = 0;
  int FMinKeycode = 0;
  int FPerKeycode = 0;
  std::vector<xcb_keysym_t> FKeysyms;  // FPerKeycode a keycode, from FMinKeycode on
  QPointer<QWindow> FKeyWindow;        // the window of the last key press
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
    TControlApplication application(argc, argv);
    application.Title = "Sowbrook";
    controls_harness::PinAppearance();
    TInputEventCounter counter;
    application.installEventFilter(&counter);
    TXTestInput input(display, counter);
    if (!input.Ready()) {
      std::fprintf(stderr, "the X server at %s has no XTEST extension or no keyboard mapping\n",
                   display.constData());
      return 1;
    }
    GServerMouse = &input;
    GServerKeyboard = &input;
    result = RUN_ALL_TESTS();
    GServerMouse = nullptr;
    GServerKeyboard = nullptr;
  }
  return result;
}
