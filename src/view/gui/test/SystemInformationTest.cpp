/*
 * Checks the system report, the widget that shows and copies it, and the OpenGL query that decides
 * whether version 3.2 is there. The report is a flat list of strings, so entries are looked up by
 * exact text, prefix or position. Where the answer depends on the machine, the tests work it out a
 * second way (os-release, sysconf, a context made here) and compare. The OpenGL tests need a
 * display able to give a 3.2 context, and the last one also the application's shared context.
 */
#include "SystemInformation.h"
#include "CheckOpenGLVersion.h"
#include "SystemInformationDisplayWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

namespace
{
TEST(SystemInformation, ReportHasItsFourSectionsInOrder)
{
  const QStringList report = SystemInformation().GetSystemInformation();
  const QStringList headings = { "****Basic OS Information****", "****Detailed OS Information****",
                                 "****Memory Information****", "****OpenGL Information****" };
  // indexOf gives -1 for a missing heading, which is not greater than -1, so an absent heading
  // fails just as one out of order does.
  int previous = -1;
  for (const QString& heading : headings)
  {
    const int at = report.indexOf(heading);
    ASSERT_GT(at, previous) << heading.toStdString();
    // Each section ends with an entry holding one line feed.
    previous = at;
  }
  EXPECT_EQ(report.count("\n"), 4);
  // One term for each section, counting its heading and closing line feed: 4 + 2, 8 + 2, 1 + 2 and
  // 3 + 2 entries.
  EXPECT_EQ(report.size(), 6 + 10 + 3 + 5);
  const QStringList prefixes = { "OS Version: ",
                                 "Major OS Version: ",
                                 "Minor Version: ",
                                 "Micro Version: ",
                                 "Cpu Architecture: ",
                                 "Kernel Type: ",
                                 "Kernel Version: ",
                                 "Machine Host Name: ",
                                 "Product Type: ",
                                 "Product Version: ",
                                 "CPU ABI: ",
                                 "Pretty ProductName: ",
                                 "RAM: ",
                                 "OpenGL Vendor: ",
                                 "OpenGL Version: ",
                                 "OpenGL Renderer: " };
  for (const QString& prefix : prefixes)
  {
    // The anchor matters: "OS Version: " also occurs inside "Major OS Version: ", so an unanchored
    // search would find two entries.
    EXPECT_EQ(report.filter(QRegularExpression("^" + QRegularExpression::escape(prefix))).size(), 1)
      << prefix.toStdString();
  }
  EXPECT_TRUE(report.contains("Kernel Type: linux"));
  // Under Xvfb the off-screen context is Mesa's.
  const QString renderer = report.filter("OpenGL Renderer: ").first();
  EXPECT_NE(renderer, "OpenGL Renderer: not available");
}

// The distribution's own name and version, read here from os-release.
TEST(SystemInformation, NamesTheLinuxDistributionAndItsVersion)
{
  QFile release("/etc/os-release");
  if (!release.open(QIODevice::ReadOnly))
  {
    release.setFileName("/usr/lib/os-release");
    ASSERT_TRUE(release.open(QIODevice::ReadOnly));
  }
  std::map<QString, QString> fields;
  for (const QByteArray& line : release.readAll().split('\n'))
  {
    const int equals = line.indexOf('=');
    if (equals > 0)
    {
      QString value = QString::fromUtf8(line.mid(equals + 1)).trimmed();
      // A quoted value loses its first and last character: "7.2" with its quotes has 5 characters,
      // and mid(1, 3) leaves 7.2.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
      {
        value = value.mid(1, value.size() - 2);
      }
      fields[QString::fromUtf8(line.left(equals))] = value;
    }
  }
  ASSERT_FALSE(fields["PRETTY_NAME"].isEmpty());
  const QStringList report = SystemInformation().GetSystemInformation();
  EXPECT_TRUE(report.contains("OS Version: " + fields["PRETTY_NAME"])) << report.join("|").toStdString();
  // A version 7.2 must give major 7 and minor 2; a bare 7 has no second part, so the report has to
  // say "not given".
  const QStringList version = fields["VERSION_ID"].split('.');
  EXPECT_TRUE(report.contains("Major OS Version: " + version[0])) << report.join("|").toStdString();
  EXPECT_TRUE(report.contains("Minor Version: " + (version.size() > 1 ? version[1] : QString("not given"))));
  // Entry 0 is the heading, so 1 to 4 are the version lines; an unknown number must not show up as
  // -1.
  for (int line = 1; line <= 4; ++line)
  {
    EXPECT_FALSE(report[line].endsWith(": -1")) << report[line].toStdString();
  }
}

TEST(SystemInformation, MemoryLineIsInGibibytesWithTwoDecimals)
{
  // The divisor is 2^30 although the label says GB: 17179869184 / 1073741824 = 16, and 1610612736
  // / 1073741824 = 1.5.
  EXPECT_EQ(SystemInformation::MemoryLine(17179869184ULL), "RAM: 16.00GB");
  EXPECT_EQ(SystemInformation::MemoryLine(1610612736ULL), "RAM: 1.50GB");
  EXPECT_EQ(SystemInformation::MemoryLine(0), "RAM: 0.00GB");
  const std::uint64_t machine =
    static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_TRUE(SystemInformation().GetSystemInformation().contains(SystemInformation::MemoryLine(machine)));
}

TEST(SystemInformationDisplayWidget, ShowsTheReportAndCopiesTheEditedText)
{
  SystemInformationDisplayWidget widget;
  EXPECT_EQ(widget.windowTitle(), "System Information");
  EXPECT_EQ(widget.minimumWidth(), 550);
  EXPECT_FALSE(widget.TextEdit()->isReadOnly());
  widget.SetInformation({ "first line", "second line" });
  widget.ClearInformation();
  widget.SetInformation({ "****Basic OS Information****", "OS Version: test" });
  // Only the second list may show, its entries joined by one line feed with none at the end.
  EXPECT_EQ(widget.TextEdit()->toPlainText(), "****Basic OS Information****\nOS Version: test");
  widget.show();
  // The user edits the report before copying it.
  widget.TextEdit()->moveCursor(QTextCursor::End);
  QTest::keyClicks(widget.TextEdit(), " (edited)");
  QTest::mouseClick(widget.CopyButton(), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), "****Basic OS Information****\nOS Version: test (edited)");
  EXPECT_TRUE(widget.TextEdit()->textCursor().hasSelection());
}

struct VersionCase
{
  int major, minor;
  bool passes;
};

TEST(CheckOpenGLVersion, ThreePointTwoAndLaterPass)
{
  // 3.1 and 3.2 sit on either side of the limit. 4.0 and 4.1 guard against testing the minor
  // number alone, as theirs is below 2.
  const VersionCase cases[] = { { 3, 1, false }, { 3, 2, true },  { 4, 1, true }, { 2, 1, false },
                                { 1, 0, false }, { 3, 0, false }, { 4, 0, true }, { 3, 3, true } };
  for (const VersionCase& c : cases)
  {
    EXPECT_EQ(CheckOpenGLVersion::IsAtLeast_3_2(c.major, c.minor), c.passes) << c.major << "." << c.minor;
  }
}

TEST(CheckOpenGLVersion, MesaUnderXvfbHasOpenGL32)
{
  CheckOpenGLVersion check;
  // Until hasVersion_3_2 runs, the object holds 1.0 and an empty version string; the call fills in
  // the fields checked below.
  EXPECT_EQ(check.majorVersion, 1);
  EXPECT_EQ(check.minorVersion, 0);
  EXPECT_TRUE(check.version.empty());
  ASSERT_TRUE(check.hasVersion_3_2()) << check.version << " / " << check.renderer;
  // Packs the version in one number, 4.5 as 45 and 3.2 as 32, which keeps the order while the
  // minor number is below 10.
  EXPECT_GE(check.majorVersion * 10 + check.minorVersion, 32);
  EXPECT_NE(check.version.find(std::to_string(check.majorVersion) + "." + std::to_string(check.minorVersion)),
            std::string::npos)
    << check.version;
  EXPECT_FALSE(check.renderer.empty());
  EXPECT_FALSE(check.vendor.empty());
  const CheckOpenGLVersion::Strings strings = CheckOpenGLVersion::QueryStrings();
  EXPECT_EQ(strings.version, check.version);
  EXPECT_EQ(strings.renderer, check.renderer);
}
// The strings come from the application's shared context when there is one
// (the program sets the attribute that makes it, as the tests do): they must
// be those of a new context of the default format, whether or not another
// context is current, and the query leaves no context current.
TEST(CheckOpenGLVersion, StringsAreThoseOfANewContextOfTheDefaultFormat)
{
  // Qt makes this context only if Qt::AA_ShareOpenGLContexts is set before the QApplication is
  // constructed.
  ASSERT_NE(QOpenGLContext::globalShareContext(), nullptr);
  QOffscreenSurface surface;
  surface.setFormat(QSurfaceFormat::defaultFormat());
  surface.create();
  QOpenGLContext context;
  context.setFormat(QSurfaceFormat::defaultFormat());
  ASSERT_TRUE(context.create());
  ASSERT_TRUE(context.makeCurrent(&surface));
  // glGetString answers for the current context, so this must be called while context is current;
  // the text is copied because the memory belongs to OpenGL.
  const auto text = [&context](GLenum name)
  { return std::string(reinterpret_cast<const char*>(context.functions()->glGetString(name))); };
  const CheckOpenGLVersion::Strings expected{ text(GL_VERSION), text(GL_RENDERER), text(GL_VENDOR) };
  // The order counts: QueryStrings leaves no context current, so the second pass starts with none.
  // With false first, the context made current above would still be so.
  for (const bool otherCurrent : { true, false })
  {
    if (otherCurrent)
    {
      ASSERT_TRUE(context.makeCurrent(&surface));
    }
    const CheckOpenGLVersion::Strings strings = CheckOpenGLVersion::QueryStrings();
    EXPECT_EQ(strings.version, expected.version) << otherCurrent;
    EXPECT_EQ(strings.renderer, expected.renderer) << otherCurrent;
    EXPECT_EQ(strings.vendor, expected.vendor) << otherCurrent;
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr) << otherCurrent;
    CheckOpenGLVersion check;
    EXPECT_TRUE(check.hasVersion_3_2()) << otherCurrent;
    EXPECT_EQ(check.version, expected.version) << otherCurrent;
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr) << otherCurrent;
  }
}
} // namespace

