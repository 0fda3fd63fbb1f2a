// The termios encoding of line settings. Pseudo-terminals drop parity and character size, so the
// channel tests cannot see them on the line; the encoding is checked here bit by bit.
#include <gtest/gtest.h>

#include <termios.h>

#include "platform/posix/TermiosLine.h"

namespace vrtf::platform {
namespace {

// Every parity and data size is encoded and then decoded; the checks pass only if encoding clears
// the bits the case does not ask for and the decoded line gives the settings back.
TEST(SerialLineTest, ParityDataBitsAndStopBitsMapToTheirFlags) {
  struct Case {
    SerialParity Parity;
    tcflag_t Flags;
  };
  // Mark and Space are sticky parity, CMSPAR together with PARENB; PARODD then picks mark over
  // space.
  const Case cases[] = {{SerialParity::None, 0},
                        {SerialParity::Odd, PARENB | PARODD},
                        {SerialParity::Even, PARENB},
                        {SerialParity::Mark, PARENB | PARODD | CMSPAR},
                        {SerialParity::Space, PARENB | CMSPAR}};
  for (const Case& c : cases) {
    for (uint8_t dataBits : {5, 7, 8}) {
      termios t{};
      t.c_cflag = PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;  // what the port had: only the flow control stays
      t.c_lflag = ICANON | ECHO;
      t.c_iflag = IXON | ICRNL;
      std::string reason;
      ASSERT_TRUE(EncodeLine({57600, dataBits, SerialStopBits::One, c.Parity}, t, reason)) << reason;
      EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.Flags);
      EXPECT_EQ(t.c_cflag & CSIZE, dataBits == 5 ? CS5 : dataBits == 7 ? CS7 : CS8);
      // One stop bit clears CSTOPB, and CLOCAL and CREAD must be set whatever the port had.
      EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS | CLOCAL | CREAD), CRTSCTS | CLOCAL | CREAD);
      EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
      EXPECT_EQ(t.c_iflag & (IXON | ICRNL), static_cast<tcflag_t>(IXON));  // flow control stays as it was
      EXPECT_EQ(cfgetospeed(&t), B57600);
      SerialLine decoded;
      DecodeLine(t, decoded);
      EXPECT_EQ(decoded.Parity, c.Parity);
      EXPECT_EQ(decoded.DataBits, dataBits);
      EXPECT_EQ(decoded.BaudRate, 57600u);
    }
  }
  // The loop only uses one stop bit, so two are checked here for CSTOPB.
  termios t{};
  std::string reason;
  ASSERT_TRUE(EncodeLine({9600, 8, SerialStopBits::Two, SerialParity::None}, t, reason));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
}

// Each refusal returns false with an exact message: 1.5 stop bits, speed 0, a non-standard speed,
// and data sizes outside the CS5 to CS8 that termios has.
TEST(SerialLineTest, SettingsThisSystemCannotDoAreRefusedWithTheReason) {
  struct Case {
    SerialLine Line;
    const char* Reason;
  };
  const Case cases[] = {
      {{9600, 8, SerialStopBits::OneHalf, SerialParity::None}, "1.5 stop bits are not available on this system"},
      {{0, 8, SerialStopBits::One, SerialParity::None}, "speed 0 is not available on this system"},
      {{12345, 8, SerialStopBits::One, SerialParity::None}, "speed 12345 is not available on this system"},
      {{9600, 9, SerialStopBits::One, SerialParity::None}, "9 data bits are not available on this system"},
      {{9600, 4, SerialStopBits::One, SerialParity::None}, "4 data bits are not available on this system"},
  };
  for (const Case& c : cases) {
    termios t{};
    std::string reason;
    EXPECT_FALSE(EncodeLine(c.Line, t, reason));
    EXPECT_EQ(reason, c.Reason);
  }
}

}  // namespace
}  // namespace vrtf::platform
