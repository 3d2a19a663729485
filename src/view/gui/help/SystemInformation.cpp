/*
 * Collects the machine report in the constructor, section by section, into one list of lines that
 * the getter copies out. The facts come from Qt, sysconf and an OpenGL query, and nothing is read
 * again later, so the report shows the state at construction. Each section opens with a starred
 * heading and closes with an entry holding a line break.
 */
#include "SystemInformation.h"

#include "CheckOpenGLVersion.h"

#include <QOperatingSystemVersion>
#include <QSysInfo>
#include <QVersionNumber>
#include <unistd.h>

SystemInformation::SystemInformation()
{
  const QOperatingSystemVersion os = QOperatingSystemVersion::current();
  QString name = os.name();
  QVector<int> version = { os.majorVersion(), os.minorVersion(), os.microVersion() };
  if (os.type() == QOperatingSystemVersion::Unknown)
  {
    // Qt knows the versions of Windows, macOS and the mobile systems only; on
    // Linux the distribution names itself in os-release, which Qt reads.
    name = QSysInfo::prettyProductName();
    const QVector<int> segments = QVersionNumber::fromString(QSysInfo::productVersion()).segments();
    for (int i = 0; i < version.size(); ++i)
    {
      // Parts the version text lacks become -1, which the lambda below prints as "not given".
      // "22.04" has the segments 22 and 4, so the report reads 22, 4 and not given; a distribution
      // without a numeric version gets "not given" three times.
      version[i] = i < segments.size() ? segments[i] : -1;
    }
  }
  const auto number = [](int value) { return value < 0 ? QStringLiteral("not given") : QString::number(value); };
  m_report << "****Basic OS Information****"
           << "OS Version: " + name << "Major OS Version: " + number(version[0])
           << "Minor Version: " + number(version[1]) << "Micro Version: " + number(version[2]) << "\n";

  m_report << "****Detailed OS Information****"
           << "Cpu Architecture: " + QSysInfo::currentCpuArchitecture() << "Kernel Type: " + QSysInfo::kernelType()
           << "Kernel Version: " + QSysInfo::kernelVersion() << "Machine Host Name: " + QSysInfo::machineHostName()
           << "Product Type: " + QSysInfo::productType() << "Product Version: " + QSysInfo::productVersion()
           << "CPU ABI: " + QSysInfo::buildAbi() << "Pretty ProductName: " + QSysInfo::prettyProductName() << "\n";

  // Physical memory: pages times page size, multiplied as 64-bit integers.
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // sysconf returns -1 when it cannot tell, and then the size is 0 and the line reads "RAM:
  // 0.00GB". The casts come before the product because a 32-bit long would overflow: 1048576 pages
  // of 4096 bytes are already 2^32.
  const std::uint64_t bytes =
    pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
  m_report << "****Memory Information****" << MemoryLine(bytes) << "\n";

  const CheckOpenGLVersion::Strings gl = CheckOpenGLVersion::QueryStrings();
  m_report << "****OpenGL Information****"
           << "OpenGL Vendor: " + QString::fromStdString(gl.vendor)
           << "OpenGL Version: " + QString::fromStdString(gl.version)
           << "OpenGL Renderer: " + QString::fromStdString(gl.renderer) << "\n";
}

QStringList SystemInformation::GetSystemInformation() const
{
  return m_report;
}

QString SystemInformation::MemoryLine(std::uint64_t bytes)
{
  // For example, 16500000000 bytes / 2^30 is about 15.367, shown as "RAM: 15.37GB".
  const double gigabytes = static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0);
  return "RAM: " + QString::number(gigabytes, 'f', 2) + "GB";
}
