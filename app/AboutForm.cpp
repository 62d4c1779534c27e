/*
 * Builds the About dialog and two helpers it relies on: ProgramIcon paints the icon in code at
 * several sizes, and VersionText turns a dotted file-version string into the displayed version
 * line. The constructor places every widget at fixed pixel positions and centres the dialog on the
 * primary screen. The version is read only in FormShow, which showEvent calls, so the Version
 * label holds its placeholder text until the dialog is first shown. The mail-address label is a
 * plain QLabel: an event filter on it turns a left-button release into Label6Click, which hands a
 * mailto URL to the services layer.
 */
#include "app/AboutForm.h"

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/Application.h"
#include "app/QtText.h"
#include "app/Services.h"
#include "app/password/PasswordConstants.h"
#include "platform/Convert.h"
#include "platform/ProgramFile.h"

namespace {

constexpr int kAboutWidth = 368;
constexpr int kAboutHeight = 164;

// A seedling on a round bed: the program's icon.
QPixmap DrawIcon(int size) {
  // All drawing uses a 32-unit coordinate space that is then scaled, so one set of coordinates
  // serves every pixmap size: size 16 scales by 0.5 and size 64 by 2.0. The transparent fill keeps
  // the area outside the shapes see-through.
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 32.0, size / 32.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x8B, 0x5A, 0x2B));
  painter.drawEllipse(QRectF(3, 22, 26, 8));
  // The stem is stroked with a 2-unit pen. The leaves after it are filled without an outline,
  // which is why the pen is reset to NoPen.
  painter.setPen(QPen(QColor(0x2E, 0x7D, 0x32), 2));
  painter.drawLine(QPointF(16, 25), QPointF(16, 12));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x4C, 0xAF, 0x50));
  // Each leaf is a closed shape built from two cubic curves that start and end at the same point
  // on the stem.
  QPainterPath left;
  left.moveTo(16, 15);
  left.cubicTo(10, 15, 5, 11, 4, 5);
  left.cubicTo(10, 5, 15, 9, 16, 15);
  painter.drawPath(left);
  QPainterPath right;
  right.moveTo(16, 12);
  right.cubicTo(18, 6, 23, 3, 29, 3);
  right.cubicTo(28, 9, 23, 13, 16, 12);
  painter.drawPath(right);
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  // With several sizes added, Qt can pick the nearest pixmap wherever the icon is drawn instead of
  // scaling one image.
  for (int size : {16, 32, 48, 64}) icon.addPixmap(DrawIcon(size));
  return icon;
}

std::string VersionText(const std::string& fileVersion) {
  // Fields that are never found stay 0, so "2.5" gives major 2, minor 5, release 0 and build 0.
  int parts[4] = {0, 0, 0, 0};
  std::string rest = fileVersion;
  // At most four fields are taken. With "1.2.3.4.5", the fourth pass finds a full stop in "4.5",
  // takes 4, and the trailing "5" is never read.
  for (int taken = 0; taken < 4; ++taken) {
    const size_t stop = rest.find('.');
    // The last field has no full stop after it. An empty remainder (an empty version, or one
    // ending in a dot) converts to the default 0.
    if (stop == std::string::npos) {
      parts[taken] = StrToIntDef(rest, 0);
      break;
    }
    parts[taken] = StrToIntDef(rest.substr(0, stop), 0);
    rest.erase(0, stop + 1);
  }
  // snprintf writes at most sizeof text bytes, truncating the text if the four integers were ever
  // long enough to exceed it.
  char text[96];
  std::snprintf(text, sizeof text, "Version %d.%02d.%02d (build %04d)", parts[0], parts[1],
                parts[2], parts[3]);
  return text;
}

// ExecutableFile is set from the running program's path before the body runs, so FormShow reads
// the program's own version block unless the field is changed before the dialog is shown.
TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent), ExecutableFile(ProgramFileName()) {
  setObjectName("AboutForm");
  setWindowTitle(QStringLiteral("About Sowbrook"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  // A fixed size together with the fixed-size window hint keeps the dialog from being resized.
  setFixedSize(kAboutWidth, kAboutHeight);
  setModal(true);

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(16, 16, 48, 48);
  // The 48-pixel request matches one of the sizes ProgramIcon draws, so the icon is used without
  // rescaling.
  Image1->setPixmap(ProgramIcon().pixmap(48, 48));

  Label1 = new QLabel(QStringLiteral("Sowbrook"), this);
  Label1->setObjectName("Label1");
  QFont title = Label1->font();
  title.setPointSize(title.pointSize() + 5);
  title.setBold(true);
  Label1->setFont(title);
  Label1->setGeometry(80, 14, 272, 28);

  Version = new QLabel(QStringLiteral("Version 1.00.00"), this);
  Version->setObjectName("Version");
  Version->setGeometry(80, 44, 272, 18);

  auto* writtenBy = new QLabel(QStringLiteral("Written by:"), this);
  writtenBy->setObjectName("Label3");
  writtenBy->setGeometry(80, 72, 70, 18);
  auto* maker = new QLabel(QStringLiteral("Brackwell"), this);
  maker->setObjectName("Label4");
  maker->setGeometry(150, 72, 200, 18);
  auto* email = new QLabel(QStringLiteral("Email:"), this);
  email->setObjectName("Label5");
  email->setGeometry(80, 92, 70, 18);
  // Underline, a link colour and a pointing-hand cursor make the label look like a link. The event
  // filter installed at the end of this block supplies the click behaviour that QLabel itself
  // lacks.
  Label6 = new QLabel(ToQString(kHelpDeskAddress), this);
  Label6->setObjectName("Label6");
  Label6->setGeometry(150, 92, 200, 18);
  QFont link = Label6->font();
  link.setUnderline(true);
  Label6->setFont(link);
  QPalette linkColours = Label6->palette();
  linkColours.setColor(QPalette::WindowText, QColor(0, 0, 0xFF));
  Label6->setPalette(linkColours);
  Label6->setCursor(Qt::PointingHandCursor);
  Label6->installEventFilter(this);

  OkBtn = new QPushButton(QStringLiteral("Ok"), this);
  OkBtn->setObjectName("OkBtn");
  OkBtn->setDefault(true);
  // The button ends 16 pixels from the right and 12 from the bottom: its left edge is 368 - 91 =
  // 277 and its right edge 352, its top is 164 - 37 = 127 and its bottom 152.
  OkBtn->setGeometry(kAboutWidth - 91, kAboutHeight - 37, 75, 25);
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);

  // primaryScreen can return null; the dialog then keeps its default position. On a 1920 x 1080
  // screen at the origin, it moves to (776, 458).
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.x() + (area.width() - kAboutWidth) / 2,
         area.y() + (area.height() - kAboutHeight) / 2);
  }
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The base class's show runs first, then the version is read. This happens on every show, so a
  // change to ExecutableFile between shows is picked up.
  RunGuarded([this] { FormShow(); });
}

void TAboutForm::FormShow() {
  Label1->setText(ToQString(kProductName));
  FileVersionInfo1.setExecutableFile(ExecutableFile);
  Version->setText(ToQString(VersionText(FileVersionInfo1.FileVersion)));
}

void TAboutForm::Label6Click() {
  Services().OpenUrl(std::string("mailto:") + kHelpDeskAddress);
}

// Only a left-button release on Label6 is consumed; returning true stops any further handling of
// it. Every other event, and every other watched object, goes to the base filter.
bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Label6 && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    RunGuarded([this] { Label6Click(); });
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
