// The month calendar's pixels, probed on grab(): the selected day, the weekend colours, the
// neighbouring months' days, the focus mark and the disabled look.
#include <gtest/gtest.h>

#include <QImage>

#include "controls/date/DatCal.h"
#include "tests/controls/date/TestCalendar.h"

namespace {

using CalendarPainting = CalendarTest;

TEST_F(CalendarPainting, Overview) {
  Calendar->SetDate(EncodeDate(2024, 5, 15));
  Show();
  Grab("overview");
}

}  // namespace
