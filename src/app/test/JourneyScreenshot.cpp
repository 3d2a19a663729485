#include "JourneyScreenshot.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>

namespace tevra_journey
{
namespace
{
// The rectangle clipped to a screen of the size; empty when it lies outside.
ScreenRectangle Clip(const ScreenRectangle& area, int width, int height)
{
  const int left = std::clamp(area.x, 0, width);
  const int top = std::clamp(area.y, 0, height);
  const int right = std::clamp(area.x + area.width, 0, width);
  const int bottom = std::clamp(area.y + area.height, 0, height);
  return { left, top, std::max(0, right - left), std::max(0, bottom - top) };
}

// The text as the widgets draw it: the application's font at the pixel size
// the screen gives it, dark on light, cut to the ink with a pixel of margin,
// its start shifted right by a fraction of a pixel (a word inside a line lands
// wherever the glyphs before it end, so its ink differs with that fraction).
cv::Mat TextTemplate(const std::string& text, double shift)
{
  QFont font = QGuiApplication::font();
  font.setPixelSize(QFontInfo(QGuiApplication::font()).pixelSize());
  const QString label = QString::fromStdString(text);
  const QFontMetrics metrics(font);
  const QRect ink = metrics.boundingRect(label);
  QImage image(ink.width() + 8, ink.height() + 8, QImage::Format_Grayscale8);
  image.fill(255);
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(4 - ink.x() + shift, 4 - ink.y()), label);
  }
  int left = image.width(), right = -1, top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y)
  {
    const uchar* row = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x)
    {
      if (row[x] < 250)
      {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (right < 0)
  {
    return cv::Mat();
  }
  left = std::max(0, left - 1);
  top = std::max(0, top - 1);
  right = std::min(image.width() - 1, right + 1);
  bottom = std::min(image.height() - 1, bottom + 1);
  cv::Mat whole(image.height(), image.width(), CV_8UC1, const_cast<uchar*>(image.constBits()),
                static_cast<std::size_t>(image.bytesPerLine()));
  return whole(cv::Rect(left, top, right - left + 1, bottom - top + 1)).clone();
}
} // namespace

JourneyScreenshot::JourneyScreenshot(int width, int height, std::vector<std::uint8_t> rgb)
  : mWidth(width), mHeight(height), mRgb(std::move(rgb))
{
}

std::uint8_t JourneyScreenshot::At(int x, int y, int channel) const
{
  return mRgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(mWidth) + static_cast<std::size_t>(x)) * 3 +
              static_cast<std::size_t>(channel)];
}

double JourneyScreenshot::MeanBrightness(const ScreenRectangle& area) const
{
  const ScreenRectangle clipped = Clip(area, mWidth, mHeight);
  if (clipped.width == 0 || clipped.height == 0)
  {
    return 0.0;
  }
  double sum = 0.0;
  for (int y = clipped.y; y < clipped.y + clipped.height; ++y)
  {
    for (int x = clipped.x; x < clipped.x + clipped.width; ++x)
    {
      sum += At(x, y, 0) + At(x, y, 1) + At(x, y, 2);
    }
  }
  return sum / (3.0 * 255.0 * clipped.width * clipped.height);
}

double JourneyScreenshot::ChangedShare(const JourneyScreenshot& other, const ScreenRectangle& area, int tolerance) const
{
  const ScreenRectangle clipped = Clip(area, std::min(mWidth, other.mWidth), std::min(mHeight, other.mHeight));
  if (clipped.width == 0 || clipped.height == 0)
  {
    return 0.0;
  }
  std::size_t changed = 0;
  for (int y = clipped.y; y < clipped.y + clipped.height; ++y)
  {
    for (int x = clipped.x; x < clipped.x + clipped.width; ++x)
    {
      for (int c = 0; c < 3; ++c)
      {
        if (std::abs(At(x, y, c) - other.At(x, y, c)) > tolerance)
        {
          ++changed;
          break;
        }
      }
    }
  }
  return static_cast<double>(changed) / (static_cast<double>(clipped.width) * clipped.height);
}

std::optional<ScreenRectangle> JourneyScreenshot::FindText(const std::string& text, const ScreenRectangle& area) const
{
  const ScreenRectangle clipped = Clip(area, mWidth, mHeight);
  if (clipped.width <= 0 || clipped.height <= 0)
  {
    return std::nullopt;
  }
  cv::Mat gray(clipped.height, clipped.width, CV_8UC1);
  for (int y = 0; y < clipped.height; ++y)
  {
    for (int x = 0; x < clipped.width; ++x)
    {
      const int sx = clipped.x + x, sy = clipped.y + y;
      gray.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>((At(sx, sy, 0) + At(sx, sy, 1) + At(sx, sy, 2)) / 3);
    }
  }
  double best = 0.0;
  std::optional<ScreenRectangle> found;
  for (const double shift : { 0.0, 0.25, 0.5, 0.75 })
  {
    const cv::Mat pattern = TextTemplate(text, shift);
    if (pattern.empty() || clipped.width < pattern.cols || clipped.height < pattern.rows)
    {
      continue;
    }
    cv::Mat score;
    cv::matchTemplate(gray, pattern, score, cv::TM_CCOEFF_NORMED);
    double lowest = 0.0, highest = 0.0;
    cv::Point lowestAt, highestAt;
    cv::minMaxLoc(score, &lowest, &highest, &lowestAt, &highestAt);
    // Light text on a dark theme correlates negatively with the dark-on-light
    // pattern.
    const bool inverted = -lowest > highest;
    const double match = inverted ? -lowest : highest;
    const cv::Point at = inverted ? lowestAt : highestAt;
    // Drawn at the fraction of a pixel where it lies on the screen, a word
    // correlates at 0.97 or more; one that differs in a glyph or two (50x20x5
    // beside 100x50x5) reaches about 0.83.
    if (match >= 0.9 && match > best)
    {
      best = match;
      found = ScreenRectangle{ clipped.x + at.x, clipped.y + at.y, pattern.cols, pattern.rows };
    }
  }
  return found;
}

bool JourneyScreenshot::Save(const std::string& path) const
{
  if (Empty())
  {
    return false;
  }
  const QImage image(mRgb.data(), mWidth, mHeight, 3 * mWidth, QImage::Format_RGB888);
  return image.save(QString::fromStdString(path), "PNG");
}
} // namespace tevra_journey
